// The OpenGL back end: render state through the cache, objects through the
// operations chosen at init.
#include "renderer/opengl/ContextImpl.h"

#include <algorithm>

#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/SpecialShaders.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFramebufferTextureFormats.h"
#include "renderer/opengl/OpenGLContext.h"
#include "renderer/opengl/ShadersStorage.h"

namespace opengl {

namespace {
// Sits at namespace scope, so every ContextImpl shares it and it survives destroy and init. It
// only grows here, so two equal readings mean that no write to the default framebuffer was counted
// between them.
u64 windowWriteCount = 0;
} // namespace

u64 ContextImpl::windowWrites() {
    return windowWriteCount;
}

// Needs m_stateCache, and must run while the framebuffer being written is still the bound one. An
// unknown binding counts as the default framebuffer, so the total can be too high.
void ContextImpl::noteWrite() const {
    if (defaultFramebufferBound())
        ++windowWriteCount;
}

// The object comes back with its GL functions loaded but without a state cache or operations; init
// has to run before it can set state or draw.
std::unique_ptr<graphics::ContextImpl> createContext() {
    return std::make_unique<ContextImpl>();
}

ContextImpl::ContextImpl() {
    m_glInfo.renderer = GlRenderer::OTHER;
    loadGlFunctions();
}

// The cache goes last because the operations, the drawer and the shader factory data were given
// references or pointers into it.
ContextImpl::~ContextImpl() {
    m_specialShaderFactoryData.reset();
    m_combinerProgramBuilder.reset();
    m_graphicsDrawer.reset();
    m_framebufferTextureFormats.reset();
    m_blitFramebuffersOp.reset();
    m_createPixelReadBufferOp.reset();
    m_addFramebufferRenderTargetOp.reset();
    m_initRenderbufferOp.reset();
    m_createRenderbufferOp.reset();
    m_createFramebufferOp.reset();
    m_setTextureParametersOp.reset();
    m_updateTextureOp.reset();
    m_initTextureOp.reset();
    m_createTextureOp.reset();
    m_stateCache.reset();
}

// Can run again on the same object: each operation is replaced to suit the flavour just detected.
// m_glInfo.init comes before the choices because they all branch on its flags.
void ContextImpl::init() {
    m_clampMode = graphics::ClampMode::DEPTH_CLAMP_OFF;
    m_glInfo.init();
    // OpenGL ES 2.0 has a single framebuffer target, so both global names must stand for
    // GL_FRAMEBUFFER there.
    if (m_glInfo.isGLES2) {
        graphicsParameters::DRAW_FRAMEBUFFER = GL_FRAMEBUFFER;
        graphicsParameters::READ_FRAMEBUFFER = GL_FRAMEBUFFER;
    } else {
        // A context of another flavour after an OpenGL ES 2.0 one gets its own
        // targets back.
        graphicsParameters::DRAW_FRAMEBUFFER = GL_DRAW_FRAMEBUFFER;
        graphicsParameters::READ_FRAMEBUFFER = GL_READ_FRAMEBUFFER;
    }
    // An existing cache is kept, with the state it has recorded. A new one is made only on the
    // first init or after destroy.
    if (!m_stateCache) {
        const s32 version = m_glInfo.version();
        // Per-buffer blend switches need version 32 or the extension on OpenGL ES, and version 30
        // on desktop. ES 3.1 (31) without the extension therefore gets false, while desktop 3.1
        // gets true.
        const bool indexedBlend =
            m_glInfo.isGLESX
                ? version >= 32 || m_glInfo.isExtensionSupported("GL_EXT_draw_buffers_indexed")
                : version >= 30;
        m_stateCache = std::make_shared<GlStateCache>(m_glInfo.isGLESX, indexedBlend);
    }
    GlStateCache& cache = *m_stateCache;

    m_createTextureOp = std::make_unique<GenTexture>();
    if (m_glInfo.textureStorage)
        m_initTextureOp = std::make_unique<Init2DTexStorage>(cache);
    else
        m_initTextureOp = std::make_unique<Init2DTexImage>(cache);
    m_updateTextureOp = std::make_unique<Update2DTexSubImage>(cache);
    m_setTextureParametersOp = std::make_unique<SetTexParameters>(cache, !m_glInfo.isGLES2);

    m_framebufferTextureFormats = makeFramebufferTextureFormats(m_glInfo);

    m_createFramebufferOp = std::make_unique<GenFramebuffer>();
    m_createRenderbufferOp = std::make_unique<GenRenderbuffer>();
    m_initRenderbufferOp = std::make_unique<RenderbufferStorage>(cache.renderbufferBinding);
    m_addFramebufferRenderTargetOp =
        std::make_unique<AddFramebufferTexture2D>(cache.framebufferBinding);

    // The null operation is what makes createPixelReadBuffer return null on OpenGL ES 2.0. The
    // explicit reset drops one left by an earlier init under another flavour.
    if (m_glInfo.isGLES2)
        m_createPixelReadBufferOp.reset();
    else
        m_createPixelReadBufferOp =
            std::make_unique<CreatePixelReadBufferT<PBOReadBuffer>>(m_stateCache);

    // The dummy keeps the pointer non-null, so blitFramebuffers can call it without a check on
    // OpenGL ES 2.0, which has no glBlitFramebuffer.
    if (m_glInfo.isGLES2)
        m_blitFramebuffersOp = std::make_unique<DummyBlitFramebuffers>();
    else
        m_blitFramebuffersOp = std::make_unique<BlitFramebuffersImpl>(cache.framebufferBinding,
                                                                      cache, m_glInfo.renderer);

    // Destroys the old drawer first. Plain assignment would construct the new one while the old
    // one and its GL objects still existed.
    m_graphicsDrawer.reset();
    // Desktop GL takes the buffered drawer unconditionally; OpenGL ES needs both buffer storage
    // and version 32. ES 3.1 with buffer storage still gets the unbuffered drawer.
    if (!m_glInfo.isGLESX || (m_glInfo.bufferStorage && m_glInfo.version() >= 32))
        m_graphicsDrawer = std::make_unique<BufferedDrawer>(m_glInfo, cache);
    else
        m_graphicsDrawer = std::make_unique<UnbufferedDrawer>(m_glInfo, cache);

    // Comes last because the builder and the factory data take the address of the cache's
    // currentProgram field.
    resetCombinerBuilder();
}

// Leaves m_stateCache null. isCapabilityEnabled then answers false, but the setters dereference
// the cache, so init must run before they are used again.
void ContextImpl::destroy() {
    m_createTextureOp.reset();
    m_initTextureOp.reset();
    m_setTextureParametersOp.reset();
    m_createFramebufferOp.reset();
    m_createRenderbufferOp.reset();
    m_initRenderbufferOp.reset();
    m_addFramebufferRenderTargetOp.reset();
    m_graphicsDrawer.reset();
    m_combinerProgramBuilder.reset();
    m_stateCache.reset();
}

// The mode is remembered on every flavour, but on OpenGL ES no GL state follows it, in line with
// isFeatureSupported denying DEPTH_CLAMP there.
void ContextImpl::setClampMode(graphics::ClampMode mode) {
    m_clampMode = mode;
    if (m_glInfo.isGLESX)
        return;
    switch (mode) {
    case graphics::ClampMode::DEPTH_CLAMP_OFF:
        m_stateCache->setEnabled(GL_DEPTH_CLAMP, false);
        m_stateCache->setEnabled(GL_CLIP_DISTANCE0, false);
        break;
    // Depth clamping switches off clipping at both the near and the far plane. Clip distance 0,
    // which the vertex shader supplies, brings back one clipping plane.
    case graphics::ClampMode::DEPTH_CLAMP_WITH_CLIP_PLANE:
        m_stateCache->setEnabled(GL_DEPTH_CLAMP, true);
        m_stateCache->setEnabled(GL_CLIP_DISTANCE0, true);
        break;
    case graphics::ClampMode::DEPTH_CLAMP_ONLY:
        m_stateCache->setEnabled(GL_DEPTH_CLAMP, true);
        m_stateCache->setEnabled(GL_CLIP_DISTANCE0, false);
        break;
    }
}

void ContextImpl::setCapabilityEnabled(u32 capability, bool enable) {
    m_stateCache->setEnabled(capability, enable);
}

// The cached state has three values: 1 for on, 0 for off and negative for unknown. Unknown is
// reported as false, and so is a call made while there is no cache.
bool ContextImpl::isCapabilityEnabled(u32 capability) {
    return m_stateCache && m_stateCache->enableState(capability).state == 1;
}

// The cache decides whether GL is called at all, as in the setters below. Changing this state with
// a direct GL call would leave the cache stale, and a later request for the cached value would be
// skipped.
void ContextImpl::setCullFace(u32 face) {
    if (m_stateCache->cullFace == static_cast<s32>(face))
        return;
    m_stateCache->cullFace = static_cast<s32>(face);
    gl.CullFace(face);
}

void ContextImpl::setDepthWriteEnabled(bool enable) {
    const s32 value = enable ? 1 : 0;
    if (m_stateCache->depthMask == value)
        return;
    m_stateCache->depthMask = value;
    gl.DepthMask(enable ? GL_TRUE : GL_FALSE);
}

void ContextImpl::setDepthFunction(u32 function) {
    if (m_stateCache->depthFunc == static_cast<s32>(function))
        return;
    m_stateCache->depthFunc = static_cast<s32>(function);
    gl.DepthFunc(function);
}

namespace {
// Returns true when at least one element differs, and then stores the whole array, so the caller
// issues one GL call for the group. With {0, 0, 320, 240} cached, a request for {0, 0, 640, 240}
// differs in the third element: all four are stored and glViewport runs.
template <size_t N> bool storeIfChanged(s32 (&cached)[N], const s32 (&values)[N]) {
    bool changed = false;
    for (size_t i = 0; i < N; ++i)
        changed = changed || cached[i] != values[i];
    if (changed)
        for (size_t i = 0; i < N; ++i)
            cached[i] = values[i];
    return changed;
}

// Compares through sameBits instead of !=. Under != a NaN never equals its stored copy, so the GL
// call would be repeated on each request.
bool storeIfChanged(f32 (&cached)[4], const f32 (&values)[4]) {
    bool changed = false;
    for (size_t i = 0; i < 4; ++i)
        changed = changed || !sameBits(cached[i], values[i]);
    if (changed)
        for (size_t i = 0; i < 4; ++i)
            cached[i] = values[i];
    return changed;
}
} // namespace

void ContextImpl::setViewport(s32 x, s32 y, s32 width, s32 height) {
    if (storeIfChanged(m_stateCache->viewport, {x, y, width, height}))
        gl.Viewport(x, y, width, height);
}

void ContextImpl::setScissor(s32 x, s32 y, s32 width, s32 height) {
    if (storeIfChanged(m_stateCache->scissor, {x, y, width, height}))
        gl.Scissor(x, y, width, height);
}

void ContextImpl::setBlendFunction(u32 source, u32 destination) {
    // The casts are required: a u32 variable inside braces does not convert implicitly to the s32
    // elements of the cached array.
    if (storeIfChanged(m_stateCache->blendFunc,
                       {static_cast<s32>(source), static_cast<s32>(destination)}))
        gl.BlendFunc(source, destination);
}

void ContextImpl::setBlendColor(f32 red, f32 green, f32 blue, f32 alpha) {
    if (storeIfChanged(m_stateCache->blendColor, {red, green, blue, alpha}))
        gl.BlendColor(red, green, blue, alpha);
}

// Replaces drawing a full-viewport quad with a scissored clear of the same pixels. False means
// that nothing was touched and the caller still has to draw; true means the work is done. A
// negative depth asks for colour only.
bool ContextImpl::clearViewportAsDrawn(f32 red, f32 green, f32 blue, f32 alpha, f32 depth) {
    GlStateCache& cache = *m_stateCache;
    const s32* v = cache.viewport;
    const s32* s = cache.scissor;
    // Negative means unknown, 0 off and 1 on. The checks below refuse an unknown value, and they
    // look at the scissor box only when the test is on.
    const s32 scissorTest = cache.enableState(GL_SCISSOR_TEST).state;
    const bool defaultFramebuffer = defaultFramebufferBound();
    const bool withDepth = depth >= 0.0f;
    // Only a state this context set itself is known to hold.
    if (v[2] < 0 || v[3] < 0 || scissorTest < 0 || (scissorTest == 1 && (s[2] < 0 || s[3] < 0)) ||
        cache.enableState(GL_BLEND).state != 0)
        return false;
    // With depth, a clear equals the quad only if the quad would pass everywhere and write its
    // depth: test on, function GL_ALWAYS, mask on. The default framebuffer and OpenGL ES 2.0 are
    // refused because the depth goes through glClearBufferfv. Without depth the test must be known
    // to be off, otherwise the quad could lose pixels or write depth.
    if (withDepth ? (defaultFramebuffer || m_glInfo.isGLES2 ||
                     cache.enableState(GL_DEPTH_TEST).state != 1 || cache.depthFunc != GL_ALWAYS ||
                     cache.depthMask != GL_TRUE)
                  : cache.enableState(GL_DEPTH_TEST).state != 0)
        return false;
    s32 x0 = v[0], y0 = v[1];
    // The far edges are computed in 64 bits because origin plus size can exceed the s32 range.
    s64 x1 = s64(v[0]) + v[2], y1 = s64(v[1]) + v[3];
    // Intersects the viewport with the scissor box. Viewport {0, 0, 640, 480} and scissor {600,
    // 400, 100, 100} give x from 600 to 640 and y from 400 to 480, so a 40 by 80 area is cleared.
    if (scissorTest == 1) {
        x0 = std::max(x0, s[0]);
        y0 = std::max(y0, s[1]);
        x1 = std::min(x1, s64(s[0]) + s[2]);
        y1 = std::min(y1, s64(s[1]) + s[3]);
    }
    if (x1 <= x0 || y1 <= y0)
        return true; // the quad would cover no pixel
    // s points into the cache, which the setScissor call below overwrites, so the old box must be
    // copied out first.
    const s32 saved[4] = {s[0], s[1], s[2], s[3]};
    // GL clears ignore the viewport but obey the scissor, so the test has to be on to confine the
    // clear to the computed area.
    cache.setEnabled(GL_SCISSOR_TEST, true);
    setScissor(x0, y0, static_cast<s32>(x1 - x0), static_cast<s32>(y1 - y0));
    clearBoundColor(red, green, blue, alpha);
    if (withDepth)
        gl.ClearBufferfv(GL_DEPTH, 0, &depth);
    // If the test was on, the caller's box is put back. If it was off, only the test is switched
    // off again; the box stays at the cleared area, and the cache records it as such.
    if (scissorTest == 1)
        setScissor(saved[0], saved[1], saved[2], saved[3]);
    else
        cache.setEnabled(GL_SCISSOR_TEST, false);
    return true;
}

// An unknown binding is treated as the default framebuffer. That makes noteWrite count it,
// clearBoundColor use glClear, and clearViewportAsDrawn refuse a depth clear.
bool ContextImpl::defaultFramebufferBound() const {
    const u32 drawn = m_stateCache->framebufferBinding.drawName;
    return drawn == 0 || drawn == UNKNOWN_TARGET;
}

// Obeys whatever scissor state is current, so the caller sets the area. The glClear path goes
// through GL's clear colour, which is cached; glClearBufferfv takes the colour as an argument and
// leaves that cached value alone.
void ContextImpl::clearBoundColor(f32 red, f32 green, f32 blue, f32 alpha) {
    noteWrite();
    // The default framebuffer (or one the cache does not know) is cleared with glClear: the
    // software rasteriser ignores glClearBufferfv on an off-screen surface's buffer.
    if (m_glInfo.isGLES2 || defaultFramebufferBound()) {
        if (storeIfChanged(m_stateCache->clearColor, {red, green, blue, alpha}))
            gl.ClearColor(red, green, blue, alpha);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    } else {
        const f32 color[4] = {red, green, blue, alpha};
        gl.ClearBufferfv(GL_COLOR, 0, color);
    }
}

void ContextImpl::flush() {
    gl.Flush();
}

// Clears the whole buffer, whatever the scissor box. The test is left on afterwards even if it was
// off before, unlike in clearViewportAsDrawn, which restores it.
void ContextImpl::clearColorBuffer(f32 red, f32 green, f32 blue, f32 alpha) {
    m_stateCache->setEnabled(GL_SCISSOR_TEST, false);
    clearBoundColor(red, green, blue, alpha);
    m_stateCache->setEnabled(GL_SCISSOR_TEST, true);
}

void ContextImpl::clearDepthBuffer() {
    m_stateCache->setEnabled(GL_SCISSOR_TEST, false);
    // With the mask off this glClear changes no depth value; on PowerVR it is issued ahead of the
    // real clear below.
    if (m_glInfo.renderer == GlRenderer::POWERVR) {
        setDepthWriteEnabled(false);
        gl.Clear(GL_DEPTH_BUFFER_BIT);
    }
    // glClear obeys the depth mask, so writes must be on or the clear would do nothing. They stay
    // on after the call.
    setDepthWriteEnabled(true);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    noteWrite();
    m_stateCache->setEnabled(GL_SCISSOR_TEST, true);
}

void ContextImpl::setPolygonOffset(f32 factor, f32 units) {
    gl.PolygonOffset(factor, units);
}

graphics::ObjectId ContextImpl::createTexture(u32 target) {
    return m_createTextureOp->apply(target);
}

// GL may give the freed name to a new texture. Parameters still cached under it would then be
// taken for the new texture's, so the entry is erased together with the texture.
void ContextImpl::deleteTexture(graphics::ObjectId texture) {
    const GLuint name = texture.name();
    gl.DeleteTextures(1, &name);
    m_initTextureOp->reset(texture);
    m_stateCache->textureParameters.erase(name);
}

void ContextImpl::initTexture2D(const graphics::TextureInitParams& params) {
    m_initTextureOp->apply(params);
}

void ContextImpl::updateTexture2D(const graphics::TextureUpdateParams& params) {
    m_updateTextureOp->apply(params);
}

void ContextImpl::setTextureParameters(const graphics::TextureSamplingParams& params) {
    m_setTextureParametersOp->apply(params);
}

void ContextImpl::bindTexture(const graphics::TextureBindParams& params) {
    m_stateCache->bindTexture(params.textureUnitIndex, params.target, params.handle.name());
}

void ContextImpl::setUnpackAlignment(s32 alignment) {
    if (m_stateCache->unpackAlignment == alignment)
        return;
    m_stateCache->unpackAlignment = alignment;
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// Asks GL itself and not the cached unpackAlignment, so it also sees a value that was set without
// going through setUnpackAlignment.
s32 ContextImpl::getUnpackAlignment() {
    GLint value = 0;
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    return value;
}

s32 ContextImpl::getMaxTextureSize() {
    GLint value = 0;
    gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    return value;
}

// Binds mip level 0 as a single, non-layered image.
void ContextImpl::bindImageTexture(const graphics::ImageTextureBindParams& params) {
    gl.BindImageTexture(params.imageUnit, params.handle.name(), 0, GL_FALSE, 0, params.accessMode,
                        params.textureFormat);
}

// OpenGL ES 2.0 accepts only unsized internal formats in glTexImage2D, so GL_RGBA4, GL_RGB5_A1 and
// GL_RGBA8 all become GL_RGBA. Other formats pass through unchanged, as does everything on later
// versions.
u32 ContextImpl::convertInternalFormat(u32 internalFormat) {
    if (!m_glInfo.isGLES2)
        return internalFormat;
    switch (internalFormat) {
    case GL_RGB8:
        return GL_RGB;
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_RGBA8:
        return GL_RGBA;
    default:
        return internalFormat;
    }
}

// Does nothing when neither barrier exists; callers can ask isFeatureSupported for
// TEXTURE_BARRIER, which tests the same two flags.
void ContextImpl::textureBarrier() {
    if (m_glInfo.textureBarrier)
        gl.TextureBarrier();
    else if (m_glInfo.textureBarrierNV)
        gl.TextureBarrierNV();
}

// Hands ownership to the caller. A second call returns null until init builds the formats again.
std::unique_ptr<graphics::FramebufferTextureFormats> ContextImpl::takeFramebufferTextureFormats() {
    return std::move(m_framebufferTextureFormats);
}

graphics::ObjectId ContextImpl::createFramebuffer() {
    return m_createFramebufferOp->apply();
}

void ContextImpl::deleteFramebuffer(graphics::ObjectId framebuffer) {
    if (framebuffer.isNull())
        return;
    const GLuint name = framebuffer.name();
    gl.DeleteFramebuffers(1, &name);
    // Deleting a bound framebuffer makes GL fall back to binding 0, and the name may be reused, so
    // the recorded bindings no longer hold.
    m_stateCache->framebufferBinding.reset();
}

void ContextImpl::bindFramebuffer(u32 target, graphics::ObjectId framebuffer) {
    // On VideoCore IV the depth of the framebuffer being left is cleared before the switch. The
    // clear and noteWrite must precede the bind, or they would apply to the new framebuffer. Depth
    // writes remain on.
    if (m_glInfo.renderer == GlRenderer::VIDEOCORE_IV) {
        setDepthWriteEnabled(true);
        gl.Clear(GL_DEPTH_BUFFER_BIT);
        noteWrite();
    }
    m_stateCache->framebufferBinding.bind(target, framebuffer.name());
}

void ContextImpl::attachFramebufferTarget(const graphics::FramebufferAttachParams& params) {
    m_addFramebufferRenderTargetOp->apply(params);
}

graphics::ObjectId ContextImpl::createRenderbuffer() {
    return m_createRenderbufferOp->apply();
}

void ContextImpl::initRenderbuffer(const graphics::RenderbufferInitParams& params) {
    m_initRenderbufferOp->apply(params);
}

void ContextImpl::deleteRenderbuffer(graphics::ObjectId renderbuffer) {
    if (renderbuffer.isNull())
        return;
    const GLuint name = renderbuffer.name();
    gl.DeleteRenderbuffers(1, &name);
    // A name GL may hand out again must bind again.
    m_stateCache->renderbufferBinding.reset();
}

bool ContextImpl::blitFramebuffers(const graphics::FramebufferBlitParams& params) {
    // Tests the blit's own target instead of calling noteWrite, because the draw buffer is named
    // in the parameters and need not be the one bound now.
    if (params.drawBuffer.name() == 0)
        ++windowWriteCount;
    return m_blitFramebuffersOp->apply(params);
}

void ContextImpl::setDrawBuffers(u32 count) {
    static const GLenum attachments[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1,
                                          GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3};
    // The table has four entries, so larger counts are capped: 6 becomes 4. A count of 0 turns off
    // all colour output.
    gl.DrawBuffers(count > 4 ? 4 : count, attachments);
}

// Callers must handle null, which is the answer on OpenGL ES 2.0.
std::unique_ptr<graphics::PixelReadBuffer> ContextImpl::createPixelReadBuffer(size_t sizeInBytes) {
    if (!m_createPixelReadBufferOp)
        return nullptr;
    return m_createPixelReadBufferOp->apply(sizeInBytes);
}

std::unique_ptr<graphics::ColorBufferReader>
ContextImpl::createColorBufferReader(TextureCacheEntry* texture, u32 realWidth, u32 realHeight,
                                     u32 textureBytes) {
    // Buffer storage is preferred, except on Intel, which falls through to the choices below.
    // OpenGL ES 2.0 then gets plain glReadPixels, and everything else goes through a pixel buffer.
    if (m_glInfo.bufferStorage && m_glInfo.renderer != GlRenderer::INTEL)
        return std::make_unique<ColorBufferReaderWithBufferStorage>(texture, realWidth, realHeight,
                                                                    textureBytes, m_stateCache);
    if (m_glInfo.isGLES2)
        return std::make_unique<ColorBufferReaderWithReadPixels>(texture, realWidth, realHeight,
                                                                 textureBytes);
    return std::make_unique<ColorBufferReaderWithPixelBuffer>(texture, realWidth, realHeight,
                                                              textureBytes, m_stateCache);
}

// The combiner builder and the special programs come from the shader generator.
bool ContextImpl::isCombinerBuilderOutdated() {
    // The pointer is null on the first init, and resetCombinerBuilder creates the first builder
    // only if that case is reported as outdated.
    return glsl::isCombinerBuilderOutdated(m_combinerProgramBuilder.get());
}

// Keeps the present builder while it is still current. Otherwise the builder and its factory data
// are replaced together, since the data is filled from that very builder.
void ContextImpl::resetCombinerBuilder() {
    if (!isCombinerBuilderOutdated())
        return;
    auto builder = glsl::createCombinerProgramBuilder(m_glInfo, &m_stateCache->currentProgram);
    auto data = std::make_unique<SpecialShaderFactoryData>();
    // Raw pointers into this object and its cache: the factory data must not be used after either
    // of them is gone.
    data->glInfo = &m_glInfo;
    data->currentProgram = &m_stateCache->currentProgram;
    glsl::fillSpecialShaderFactoryData(*builder, *data);
    m_combinerProgramBuilder = std::move(builder);
    m_specialShaderFactoryData = std::move(data);
}

// Returns null while there is no builder, that is before init and after destroy.
graphics::CombinerProgram* ContextImpl::compileCombinerProgram(const DecodedCombiner& color,
                                                               const DecodedCombiner& alpha,
                                                               const CombinerKey& key) {
    if (!m_combinerProgramBuilder)
        return nullptr;
    return glsl::buildCombinerProgram(*m_combinerProgramBuilder, color, alpha, key);
}

// The storage object lives for this call only and takes its uniform factory from the builder, so
// without a builder nothing is saved and the result is false. loadShadersStorage follows the same
// rule.
bool ContextImpl::saveShadersStorage(const graphics::CombinerProgramMap& programs) {
    if (!m_combinerProgramBuilder)
        return false;
    ShadersStorage storage(m_glInfo, &m_stateCache->currentProgram,
                           m_combinerProgramBuilder->uniformFactory(), isCombinerBuilderOutdated());
    return storage.saveShadersStorage(programs);
}

bool ContextImpl::loadShadersStorage(graphics::CombinerProgramMap& programs) {
    if (!m_combinerProgramBuilder)
        return false;
    ShadersStorage storage(m_glInfo, &m_stateCache->currentProgram,
                           m_combinerProgramBuilder->uniformFactory(), isCombinerBuilderOutdated());
    return storage.loadShadersStorage(programs);
}

// Dereferences the factory data without a check, as the other special shader creators below do, so
// resetCombinerBuilder must have filled it first.
graphics::ShaderProgram* ContextImpl::createShadowMapShader() {
    return glsl::createShadowMapShader(*m_specialShaderFactoryData);
}
graphics::TexrectDrawerShaderProgram* ContextImpl::createTexrectDrawerDrawShader() {
    return glsl::createTexrectDrawerDrawShader(*m_specialShaderFactoryData);
}
graphics::ShaderProgram* ContextImpl::createTexrectDrawerClearShader() {
    return glsl::createTexrectDrawerClearShader(*m_specialShaderFactoryData);
}
graphics::ShaderProgram* ContextImpl::createTexrectCopyShader() {
    return glsl::createTexrectCopyShader(*m_specialShaderFactoryData);
}
graphics::ShaderProgram* ContextImpl::createGammaCorrectionShader() {
    return glsl::createGammaCorrectionShader(*m_specialShaderFactoryData);
}
graphics::ShaderProgram* ContextImpl::createOrientationCorrectionShader() {
    return glsl::createOrientationCorrectionShader(*m_specialShaderFactoryData);
}
graphics::ShaderProgram* ContextImpl::createFXAAShader() {
    return glsl::createFXAAShader(*m_specialShaderFactoryData);
}
graphics::TextDrawerShaderProgram* ContextImpl::createTextDrawerShader() {
    return glsl::createTextDrawerShader(*m_specialShaderFactoryData);
}

// The slot is the one whose address the builder and the special shaders received. It must follow
// glUseProgram(0), or it would still name a program that is no longer in use.
void ContextImpl::unbindShaderProgram() {
    if (m_stateCache->currentProgram == 0)
        return;
    m_stateCache->currentProgram = 0;
    gl.UseProgram(0);
}

// Counted before drawing and whether or not a pixel changes, so a fully clipped triangle on the
// default framebuffer still raises windowWrites.
void ContextImpl::drawTriangles(const graphics::TriangleDrawParams& params) {
    noteWrite();
    m_graphicsDrawer->drawTriangles(params);
}

void ContextImpl::drawRects(const graphics::RectDrawParams& params) {
    noteWrite();
    m_graphicsDrawer->drawRects(params);
}

void ContextImpl::drawLine(f32 width, const TransformedVertex* vertices) {
    noteWrite();
    m_graphicsDrawer->drawLine(width, vertices);
}

f32 ContextImpl::getMaxLineWidth() {
    // Starts at 1.0, the width GL guarantees, so a query that fails and writes nothing still
    // yields a usable maximum.
    GLfloat range[2] = {1.0f, 1.0f};
    gl.GetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    return range[1];
}

bool ContextImpl::isFeatureSupported(graphics::BackendFeature feature) {
    using graphics::BackendFeature;
    switch (feature) {
    case BackendFeature::MULTISAMPLED_TEXTURES:
        return m_glInfo.msaa;
    // False exactly where init installs the dummy blit operation.
    case BackendFeature::FRAMEBUFFER_BLIT:
        return !m_glInfo.isGLES2;
    case BackendFeature::OPENGL_ES:
        return m_glInfo.isGLESX;
    case BackendFeature::DEPTH_TEXTURES:
        return m_glInfo.depthTexture;
    case BackendFeature::PROGRAM_BINARIES:
        return m_glInfo.shaderStorage;
    case BackendFeature::IMAGE_TEXTURES:
        return m_glInfo.imageTextures;
    case BackendFeature::INTEGER_TEXTURES:
        return !m_glInfo.isGLES2;
    case BackendFeature::DEPTH_CLAMP:
        return !m_glInfo.isGLESX;
    case BackendFeature::FRAMEBUFFER_FETCH:
        return m_glInfo.framebufferFetch;
    case BackendFeature::TEXTURE_BARRIER:
        return m_glInfo.textureBarrier || m_glInfo.textureBarrierNV;
    }
    // Reached only for a value outside the listed features, which counts as unsupported.
    return false;
}

} // namespace opengl
