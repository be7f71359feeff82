// Texture, framebuffer, renderbuffer and blit operations.
#include "renderer/opengl/GlObjects.h"
#include "core/Log.h"

namespace opengl {

// Turns parameter structs into GL calls that name, allocate, fill and wire textures, framebuffers
// and renderbuffers. A texture gets its name first, then storage from one of the two init classes,
// then partial updates and sampling parameters. Binds go through the shared GlStateCache or
// BindingRecord instead of straight to GL, so that the records keep matching the context. Once a
// texture is deleted, reset has to run on the init object, because GL may hand the same name out
// again.
graphics::ObjectId GenTexture::apply(u32) {
    GLuint name = 0;
    gl.GenTextures(1, &name);
    return graphics::ObjectId(name);
}

namespace {
// Any msaaLevel above 0 selects the multisample target; 0 means an ordinary 2D texture.
u32 textureTargetOf(const graphics::TextureInitParams& params) {
    return params.msaaLevel > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}
} // namespace

void Init2DTexImage::apply(const graphics::TextureInitParams& params) {
    m_cache.bindTextureForUpdate(params.textureUnitIndex, textureTargetOf(params),
                                 params.handle.name());
    if (params.msaaLevel > 0) {
        // Multisample textures take no pixel upload, so params.data is not used on this path.
        gl.TexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, params.msaaLevel, params.internalFormat,
                                 params.width, params.height, GL_FALSE);
        return;
    }
    // Allocates and fills one mip level per call; with null data the level gets storage but
    // undefined contents.
    gl.TexImage2D(GL_TEXTURE_2D, params.mipMapLevel, params.internalFormat, params.width,
                  params.height, 0, params.format, params.dataType, params.data);
}

void Init2DTexImage::reset(graphics::ObjectId) {
    // bindTexture skips the GL call when the recorded name matches, so a stale record would leave
    // a new texture with a reused name unbound.
    m_cache.textureBinding = TextureBinding{};
}

// Example: a 64 x 64 texture with two levels. The call for level 0 allocates both levels and
// uploads 64 x 64 texels; the call for level 1, at 32 x 32, finds the entry and only uploads.
void Init2DTexStorage::apply(const graphics::TextureInitParams& params) {
    m_cache.bindTextureForUpdate(params.textureUnitIndex, textureTargetOf(params),
                                 params.handle.name());
    // Width and height are those of this call, whatever its level, so the first call on a texture
    // has to be the one for level 0. A multisample texture counts as one level.
    const Allocation wanted{params.width, params.height, params.internalFormat,
                            params.msaaLevel > 0 ? 1 : params.mipMapLevels, params.msaaLevel};
    auto found = m_allocated.find(params.handle.name());
    if (found == m_allocated.end()) {
        m_allocated.emplace(params.handle.name(), wanted);
        if (params.msaaLevel > 0)
            gl.TexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, params.msaaLevel,
                                       params.internalFormat, params.width, params.height,
                                       GL_FALSE);
        else
            gl.TexStorage2D(GL_TEXTURE_2D, params.mipMapLevels, params.internalFormat, params.width,
                            params.height);
    } else if (params.mipMapLevel == 0 && !(found->second == wanted)) {
        // Immutable storage cannot be allocated again, and an upload of another size would
        // write outside it.
        const Allocation& have = found->second;
        // Only level 0 calls are compared, since smaller levels differ in size from the recorded
        // allocation by nature.
        logMessage(LOG_LEVEL_ERROR,
                   "Texture %u has storage of %u x %u (format 0x%x, %d levels, %u samples); "
                   "%u x %u (format 0x%x, %d levels, %u samples) refused\n",
                   params.handle.name(), have.width, have.height, have.internalFormat, have.levels,
                   have.samples, wanted.width, wanted.height, wanted.internalFormat, wanted.levels,
                   wanted.samples);
        // The texture stays bound here, but its storage and texels are untouched.
        return;
    }
    // Null data means allocate only. Multisample textures are filled by rendering, not by upload.
    if (params.msaaLevel == 0 && params.data != nullptr)
        gl.TexSubImage2D(GL_TEXTURE_2D, params.mipMapLevel, 0, 0, params.width, params.height,
                         params.format, params.dataType, params.data);
}

void Init2DTexStorage::reset(graphics::ObjectId id) {
    m_cache.textureBinding = TextureBinding{};
    // Without this, a new texture under the same name would be taken as allocated and uploaded to
    // with no storage behind it.
    m_allocated.erase(id.name());
}

// Overwrites a rectangle of an existing level. The level must have storage already, and the
// rectangle must lie inside it.
void Update2DTexSubImage::apply(const graphics::TextureUpdateParams& params) {
    m_cache.bindTextureForUpdate(params.textureUnitIndex, GL_TEXTURE_2D, params.handle.name());
    gl.TexSubImage2D(GL_TEXTURE_2D, params.mipMapLevel, params.x, params.y, params.width,
                     params.height, params.format, params.dataType, params.data);
}

// Sends only those parameters that are set and differ from the cached ones. A texture without a
// cache entry gets every set parameter, and its entry is created at the first one sent.
void SetTexParameters::apply(const graphics::TextureSamplingParams& params) {
    const u32 name = params.handle.name();
    auto found = m_cache.textureParameters.find(name);
    // Fixed for the whole call: an entry created midway holds defaults that were never sent to GL,
    // so it must not be used to skip later fields.
    const bool hadEntry = found != m_cache.textureParameters.end();
    m_cache.bindTexture(params.textureUnitIndex, params.target, name);

    TextureParameterCacheEntry* entry = hadEntry ? &found->second : nullptr;
    // Creates the cache entry on first use, so a call that sends nothing leaves none behind.
    auto store = [&]() -> TextureParameterCacheEntry& {
        if (entry == nullptr)
            entry = &m_cache.textureParameters[name];
        return *entry;
    };
    // Pairs a requested value with its GL parameter and the cache member that remembers it, so one
    // loop serves all the integer parameters.
    struct Field {
        u32 value;
        GLenum parameter;
        s32 TextureParameterCacheEntry::*cached;
    };
    const Field fields[] = {
        {params.magFilter, GL_TEXTURE_MAG_FILTER, &TextureParameterCacheEntry::magFilter},
        {params.minFilter, GL_TEXTURE_MIN_FILTER, &TextureParameterCacheEntry::minFilter},
        {params.wrapS, GL_TEXTURE_WRAP_S, &TextureParameterCacheEntry::wrapS},
        {params.wrapT, GL_TEXTURE_WRAP_T, &TextureParameterCacheEntry::wrapT},
        {static_cast<u32>(params.maxMipmapLevel), GL_TEXTURE_MAX_LEVEL,
         &TextureParameterCacheEntry::maxLevel},
    };
    for (const Field& field : fields) {
        if (field.value == graphics::UNSET_PARAMETER)
            continue;
        // Objects constructed with setMaxLevel false never send this parameter.
        if (field.parameter == GL_TEXTURE_MAX_LEVEL && !m_setMaxLevel)
            continue;
        const s32 value = static_cast<s32>(field.value);
        if (hadEntry && entry->*field.cached == value)
            continue;
        // bindTexture returns early, without switching units, when the texture is already bound to
        // its unit. TexParameteri acts on the active unit, so the unit is selected here.
        m_cache.activateTextureUnit(params.textureUnitIndex);
        gl.TexParameteri(params.target, field.parameter, value);
        store().*field.cached = value;
    }
    // Comparing bits recognises the unset marker even if it is a NaN, which == would never match.
    if (!sameBits(params.maxAnisotropy, graphics::TextureSamplingParams::unsetFloat())) {
        // An unordered comparison (NaN) counts as different.
        if (!hadEntry || !(entry->maxAnisotropy == params.maxAnisotropy)) {
            m_cache.activateTextureUnit(params.textureUnitIndex);
            gl.TexParameterf(params.target, GL_TEXTURE_MAX_ANISOTROPY, params.maxAnisotropy);
            store().maxAnisotropy = params.maxAnisotropy;
        }
    }
}

graphics::ObjectId GenFramebuffer::apply() {
    GLuint name = 0;
    gl.GenFramebuffers(1, &name);
    return graphics::ObjectId(name);
}

graphics::ObjectId GenRenderbuffer::apply() {
    GLuint name = 0;
    gl.GenRenderbuffers(1, &name);
    return graphics::ObjectId(name);
}

// Storage goes to the renderbuffer currently bound, hence the bind first. A repeated call replaces
// the storage and its contents.
void RenderbufferStorage::apply(const graphics::RenderbufferInitParams& params) {
    m_binding.bind(params.target, params.handle.name());
    gl.RenderbufferStorage(params.target, params.internalFormat, params.width, params.height);
}

void AddFramebufferTexture2D::apply(const graphics::FramebufferAttachParams& params) {
    m_binding.bind(params.bufferTarget, params.bufferHandle.name());
    // In this case textureHandle holds a renderbuffer name, which needs a different attach call.
    if (params.textureTarget == GL_RENDERBUFFER) {
        gl.FramebufferRenderbuffer(params.bufferTarget, params.attachment, GL_RENDERBUFFER,
                                   params.textureHandle.name());
        return;
    }
    // The final 0 is the mip level: rendering goes to the base level.
    gl.FramebufferTexture2D(params.bufferTarget, params.attachment, params.textureTarget,
                            params.textureHandle.name(), 0);
}

// Returns true once the blit is issued; GL errors are not checked.
bool BlitFramebuffersImpl::apply(const graphics::FramebufferBlitParams& params) {
    m_binding.bind(GL_READ_FRAMEBUFFER, params.readBuffer.name());
    m_binding.bind(GL_DRAW_FRAMEBUFFER, params.drawBuffer.name());
    // The scissor test would clip the pixels written to the draw framebuffer.
    m_cache.setEnabled(GL_SCISSOR_TEST, false);
    // On ADRENO_OTHER both left edges move right by one while the right edges stay: a blit of
    // columns 0 to 320 becomes 1 to 320 in source and destination.
    const s32 shift = m_renderer == GlRenderer::ADRENO_OTHER ? 1 : 0;
    gl.BlitFramebuffer(params.srcX0 + shift, params.srcY0, params.srcX1, params.srcY1,
                       params.dstX0 + shift, params.dstY0, params.dstX1, params.dstY1, params.mask,
                       params.filter);
    // The test is switched on whatever its state was before the call.
    m_cache.setEnabled(GL_SCISSOR_TEST, true);
    return true;
}

} // namespace opengl
