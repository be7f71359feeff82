// The emulated depth buffers, the N64 depth conversion table and the depth look-up texture.
#include "framebuffer/DepthBufferRegistry.h"

#include <algorithm>
#include <vector>

#include "core/GameHacks.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

// Keeps the GPU depth buffers that stand for the game's depth images, and converts depth values to
// the N64's 16-bit form. The registry holds its buffers in a list ordered by last use: selecting
// an address finds or makes a buffer, moves it to the front, attaches it to the frame buffer and
// then trims the list from the back. Frame buffers and the registry's current pointer refer to
// these buffers without owning them, so the pointers are cleared before a buffer is deleted. Each
// buffer makes its textures on demand and hands out resolved or copied depth, with flags that say
// whether those are up to date. The conversion table is filled once at construction and later
// uploaded as a look-up texture.
u16 n64DepthWord(u32 depth18) {
    depth18 &= 0x3FFFF;
    u32 exponent = 0;
    // The exponent is the number of leading one bits, up to 7, so values near the far end keep
    // more of their low bits.
    while (exponent < 7 && (depth18 & (0x20000u >> exponent)) != 0)
        ++exponent;
    // The 11 bits after the leading ones and the zero that ends them; exponents 6 and 7 both use
    // the lowest 11 bits. Depth 0x1FFFF gives exponent 0 and mantissa 0x7FF, so 0x1FFC; 0x20000
    // gives exponent 1 and mantissa 0, so 0x2000; 0x3FFFF gives 0xFFFC. The order of depths is
    // kept across the steps.
    const u32 mantissa = (depth18 >> (6 - std::min<u32>(exponent, 6))) & 0x7FF;
    return static_cast<u16>(((exponent << 11) | mantissa) << 2);
}

DepthBufferRegistry::DepthBufferRegistry() : depthConversionTable(new u16[DEPTH_TABLE_SIZE]) {
    for (u32 i = 0; i < DEPTH_TABLE_SIZE; ++i)
        depthConversionTable[i] = n64DepthWord(i);
}

DepthBufferRegistry::~DepthBufferRegistry() {
    buffers.clear();
}

// Matches a buffer's start address exactly; an address inside a buffer is not found. selectBuffer
// turns such an address into the frame buffer's start first.
EmulatedDepthBuffer* DepthBufferRegistry::findByAddress(u32 address) {
    for (auto& buffer : buffers)
        if (buffer->address == address)
            return buffer.get();
    return nullptr;
}

// The new buffer goes to the front as the most recently used. Its address and width are still to
// be set by the caller, followed by initDepthBufferTexture. The pointer stays good while the list
// is reordered, since the list moves owners and not the buffers.
EmulatedDepthBuffer* DepthBufferRegistry::addBuffer() {
    buffers.push_front(std::make_unique<EmulatedDepthBuffer>());
    buffers.front()->copyFramebuffer = fbgpu::createFramebuffer();
    return buffers.front().get();
}

// Accepts null, so that the result of findByAddress can be passed on unchecked.
void DepthBufferRegistry::removeBuffer(EmulatedDepthBuffer* buffer) {
    if (buffer == nullptr)
        return;
    // Several frame buffers may share one depth buffer, so the search does not stop at the first
    // match.
    for (auto& frameBuffer : FrameBufferRegistry::instance().allBuffers())
        if (frameBuffer->depthBuffer == buffer)
            frameBuffer->depthBuffer = nullptr;
    if (current == buffer)
        current = nullptr;
    // The buffer is destroyed here, once no frame buffer and not the current pointer refer to it.
    buffers.remove_if([buffer](const auto& held) { return held.get() == buffer; });
}

// Deletes from the back of the list, where the least recently used buffers are, until the limit is
// met. The current buffer is passed over wherever it stands.
void DepthBufferRegistry::enforceLimits() {
    while (buffers.size() > maxBuffers) {
        EmulatedDepthBuffer* victim = nullptr;
        for (auto it = buffers.rbegin(); it != buffers.rend() && victim == nullptr; ++it)
            if (it->get() != current)
                victim = it->get();
        // Nothing but the current buffer is left to delete, and without this return the loop would
        // never end.
        if (victim == nullptr)
            return;
        // The message is given for the first deletion only, as a game over the limit could cause
        // one at many selections.
        if (!limitReported) {
            limitReported = true;
            logMessage(LOG_LEVEL_NOTICE,
                       "More than %zu depth buffers: the least recently used are deleted (first "
                       "at 0x%08x)\n",
                       maxBuffers, victim->address);
        }
        removeBuffer(victim);
    }
}

// Makes the depth buffer for an address ready and attaches it. Without frame buffer emulation one
// buffer is made on the first successful call and kept; with it, the buffer is looked up, remade
// if its width no longer fits, and counted as the latest used.
void DepthBufferRegistry::selectBuffer(u32 address) {
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    if (fbe.enable == 0) {
        if (!buffers.empty())
            return;
        FrameBuffer* frameBuffer = frameBuffers.findBufferContaining(viState.width * 2);
        if (frameBuffer == nullptr)
            return;
        EmulatedDepthBuffer* buffer = addBuffer();
        buffer->address = address;
        buffer->width = frameBuffer->width;
        buffer->initDepthBufferTexture(frameBuffer);
        // Set just around the attach call, which takes no argument. Afterwards no buffer is
        // current in this mode, and the list being non-empty makes later calls return at once.
        current = buffer;
        frameBuffers.attachDepthBuffer();
        current = nullptr;
        return;
    }

    FrameBuffer* frameBuffer = frameBuffers.findBufferContaining(address);
    if (frameBuffer != nullptr)
        frameBuffer->isDepthBuffer = 1;
    // An address in the middle of a frame buffer stands for the depth buffer at that frame
    // buffer's start. Otherwise the address itself is looked up.
    EmulatedDepthBuffer* candidate = frameBuffer != nullptr && frameBuffer->startAddress != address
                                         ? findByAddress(frameBuffer->startAddress)
                                         : findByAddress(address);
    // A buffer made for another width is remade (at this address) for this frame buffer.
    if (frameBuffer != nullptr && candidate != nullptr && candidate->width != frameBuffer->width)
        candidate = nullptr;
    if (candidate == nullptr) {
        // Removing an entry with the same address first keeps the list at one buffer per address.
        removeBuffer(findByAddress(address));
        candidate = addBuffer();
        candidate->address = address;
        // Without a frame buffer the VI width is taken, the same width that viDepthSize starts
        // from.
        candidate->width = frameBuffer != nullptr ? frameBuffer->width : viState.width;
        candidate->initDepthBufferTexture(frameBuffer);
    } else {
        for (auto it = buffers.begin(); it != buffers.end(); ++it)
            if (it->get() == candidate) {
                // Splicing moves the list node to the front without making or destroying a buffer.
                // This order is what enforceLimits goes by.
                buffers.splice(buffers.begin(), buffers, it);
                break;
            }
    }
    // Read after the removal above, which may have deleted the buffer that was current and set the
    // pointer to null. Taken any earlier, it could point to a deleted buffer.
    EmulatedDepthBuffer* previous = current;
    current = candidate;
    frameBuffers.attachDepthBuffer();
    if (frameBuffer == nullptr &&
        (currentSettings.generalEmulation.gameHacks & GameHack::ClearDepthOutsideFrameBuffers) != 0)
        clearCurrent();
    // The candidate was current for the attach and the clear. It stays so only if it is the depth
    // image the RDP is set to; otherwise the earlier one comes back.
    if (candidate->address != rdpState.depthImageAddress)
        current = previous;
    // Comes last, when the current buffer is settled, since that is the one spared from deletion.
    enforceLimits();
}

// The flag goes to the registry's current buffer even without a graphics context. The GPU clear
// that follows acts on what is bound, or on the depth images of the current frame buffer, which
// may belong to another depth buffer.
void DepthBufferRegistry::clearCurrent() {
    if (current != nullptr)
        current->cleared = 1;
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr)
        return;
    // Ordinary depth testing uses the attached depth buffer, so a plain depth clear is enough.
    if (fbe.enable == 0 || fbe.N64DepthCompare == 0) {
        gpu->clearDepthBuffer();
        return;
    }
    FrameBuffer* frameBuffer = FrameBufferRegistry::instance().current;
    if (frameBuffer == nullptr || frameBuffer->depthBuffer == nullptr)
        return;
    EmulatedDepthBuffer* depth = frameBuffer->depthBuffer;
    // With N64 depth compare the depths live in colour textures, so they are cleared as colours:
    // red 1.0 is the far end of the depth range. Depth and delta depth have a framebuffer each and
    // need a clear each.
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, depth->depthImageZFramebuffer);
    gpu->clearColorBuffer(1.0f, 0.0f, 0.0f, 0.0f);
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, depth->depthImageDeltaZFramebuffer);
    gpu->clearColorBuffer(1.0f, 0.0f, 0.0f, 0.0f);
    // The clears left a depth image bound for drawing, and later draws would land in it.
    FrameBufferRegistry::instance().bindCurrent();
}

void DepthBufferRegistry::markAllCleared(bool value) {
    for (auto& buffer : buffers)
        buffer->cleared = value ? 1 : 0;
}

void DepthBufferRegistry::deleteAll() {
    // Frame buffers of any width may still point at these buffers.
    for (auto& frameBuffer : FrameBufferRegistry::instance().allBuffers())
        frameBuffer->depthBuffer = nullptr;
    current = nullptr;
    buffers.clear();
}

// After the clear, depth writing is set from bit 0x20 of otherModeL, so that the draws that follow
// use the game's own setting.
void clearCurrentDepthAndWriteMask() {
    DepthBufferRegistry::instance().clearCurrent();
    if (graphics::ContextImpl* gpu = fbgpu::context())
        gpu->setDepthWriteEnabled((rdpState.otherModeL & 0x20) != 0);
}

// ---- EmulatedDepthBuffer ----

EmulatedDepthBuffer::~EmulatedDepthBuffer() {
    // A renderbuffer exists only where depth textures are not supported, and it can be deleted
    // only while there is a context.
    if (graphics::ContextImpl* gpu = fbgpu::context();
        gpu != nullptr && !depthRenderbuffer.isNull())
        gpu->deleteRenderbuffer(depthRenderbuffer);
    fbgpu::deleteFramebuffer(copyFramebuffer);
    fbgpu::deleteFramebuffer(depthImageZFramebuffer);
    fbgpu::deleteFramebuffer(depthImageDeltaZFramebuffer);
    fbgpu::releaseTexture(depthImageZTexture);
    fbgpu::releaseTexture(depthImageDeltaZTexture);
    fbgpu::releaseTexture(depthTexture);
    fbgpu::releaseTexture(resolveTexture);
    fbgpu::releaseTexture(copyTexture);
}

namespace {

// The depth size without a frame buffer: from the VI width and the rendering scale.
void viDepthSize(u32& width, u32& height) {
    // With a factor of 2 and a VI width of 320 the depth buffer is 640 wide, and its height
    // doubles likewise. With factor 0 the window's width is used and the height is scaled by
    // scaleX: 240 lines at 3.0 give 720.
    const s32 factor = currentSettings.frameBufferEmulation.nativeResFactor;
    const u32 textureHeight = heightForWidth(static_cast<u16>(viState.width));
    if (factor != 0) {
        width = static_cast<u32>(factor) * viState.width;
        height = textureHeight * static_cast<u32>(factor);
    } else {
        const ScreenWindow& window = ScreenWindow::instance();
        width = window.width;
        height = static_cast<u32>(static_cast<f32>(textureHeight) * window.scaleX);
    }
}

} // namespace

// Makes only what is still missing, so calling it again does not replace textures already there.
// The result is a depth texture where the backend has them, else a renderbuffer, and with
// multisampling also a single-sample texture to resolve into.
void EmulatedDepthBuffer::initDepthBufferTexture(FrameBuffer* frameBuffer) {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* f = fbgpu::formats();
    if (gpu == nullptr || f == nullptr)
        return;
    const bool msaa = currentSettings.video.multisampling != 0;
    if (graphicsFeatures[graphics::BackendFeature::DEPTH_TEXTURES]) {
        if (depthTexture == nullptr) {
            depthTexture = fbgpu::createTexture(msaa);
            initDepthTexture(frameBuffer, depthTexture, msaa);
        }
    } else if (depthRenderbuffer.isNull()) {
        u32 w = 0, h = 0;
        // The depth storage takes the size of the colour texture, so that both cover the same area
        // when attached to one framebuffer.
        if (frameBuffer != nullptr && frameBuffer->colorTexture != nullptr) {
            w = frameBuffer->colorTexture->width;
            h = frameBuffer->colorTexture->height;
        } else {
            viDepthSize(w, h);
        }
        depthRenderbufferWidth = w;
        depthRenderbuffer = gpu->createRenderbuffer();
        graphics::RenderbufferInitParams init;
        init.handle = depthRenderbuffer;
        init.target = RENDERBUFFER;
        init.internalFormat = f->depthInternalFormat;
        init.width = w;
        init.height = h;
        gpu->initRenderbuffer(init);
    }
    if (msaa && resolveTexture == nullptr) {
        resolveTexture = fbgpu::createTexture(false);
        initDepthTexture(frameBuffer, resolveTexture, false);
    }
}

// Fills in the cache entry and then allocates storage without contents. Width and height are in
// texels of the scaled texture, while the clamp sizes are in N64 pixels: a 320-wide buffer drawn
// at 4 times has a width of 1280 and a clamp width of 320.
void EmulatedDepthBuffer::initDepthTexture(FrameBuffer* frameBuffer, TextureCacheEntry* entry,
                                           bool multisampled) {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* f = fbgpu::formats();
    if (gpu == nullptr || f == nullptr || entry == nullptr)
        return;
    u32 w = 0, h = 0;
    if (frameBuffer != nullptr && frameBuffer->colorTexture != nullptr) {
        w = frameBuffer->colorTexture->width;
        h = frameBuffer->colorTexture->height;
        entry->clampWidth = static_cast<u16>(frameBuffer->width);
        entry->clampHeight = heightForWidth(static_cast<u16>(frameBuffer->width));
        entry->address = frameBuffer->startAddress;
    } else {
        viDepthSize(w, h);
        entry->clampWidth = static_cast<u16>(viState.width);
        entry->clampHeight = heightForWidth(static_cast<u16>(viState.width));
        entry->address = rdpState.depthImageAddress;
    }
    entry->width = entry->realWidth = static_cast<u16>(w);
    entry->height = entry->realHeight = static_cast<u16>(h);
    entry->size = 2;
    entry->format = 0;
    entry->clampS = entry->clampT = 1;
    entry->maskS = entry->maskT = 0;
    entry->mirrorS = entry->mirrorT = 0;
    // The values 2 and 1 tell multisampled from plain textures; depthTextureCopy tests for 2 to
    // pick the resolved colour texture.
    entry->frameBufferTexture = multisampled ? 2 : 1;
    entry->textureBytes = w * h * f->depthFormatBytes;

    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(entry->name);
    init.msaaLevel = multisampled ? static_cast<u32>(currentSettings.video.multisampling) : 0;
    init.width = w;
    init.height = h;
    init.format = f->depthFormat;
    init.internalFormat = f->depthInternalFormat;
    init.dataType = f->depthType;
    gpu->initTexture2D(init);
    // Multisampled textures have no filter or wrap settings to make, as they are read by sample.
    if (multisampled)
        return;
    fbgpu::setNearestSampling(gpu, init.handle);
}

// Unlike initDepthTexture, this needs a frame buffer with a colour texture and does nothing
// without one. The depths are kept in a colour format and attached as colour, which is why
// clearCurrent clears them with a colour clear.
void EmulatedDepthBuffer::initDepthImageTexture(FrameBuffer* frameBuffer, TextureCacheEntry* entry,
                                                graphics::ObjectId framebuffer) {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* f = fbgpu::formats();
    if (gpu == nullptr || f == nullptr || entry == nullptr || frameBuffer == nullptr ||
        frameBuffer->colorTexture == nullptr)
        return;
    const u32 w = frameBuffer->colorTexture->width;
    const u32 h = frameBuffer->colorTexture->height;
    entry->width = entry->realWidth = static_cast<u16>(w);
    entry->height = entry->realHeight = static_cast<u16>(h);
    entry->clampWidth = static_cast<u16>(frameBuffer->width);
    entry->clampHeight = static_cast<u16>(frameBuffer->height);
    entry->address = frameBuffer->startAddress;
    entry->size = 2;
    entry->format = 0;
    entry->clampS = entry->clampT = 1;
    entry->maskS = entry->maskT = 0;
    entry->mirrorS = entry->mirrorT = 0;
    entry->frameBufferTexture = 1;
    entry->textureBytes = w * h * f->depthImageFormatBytes;

    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(entry->name);
    init.width = w;
    init.height = h;
    init.format = f->depthImageFormat;
    init.internalFormat = f->depthImageInternalFormat;
    init.dataType = f->depthImageType;
    gpu->initTexture2D(init);
    fbgpu::setNearestSampling(gpu, init.handle);
    fbgpu::attachTexture(gpu, framebuffer, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D,
                         init.handle);
}

void EmulatedDepthBuffer::attachToFramebuffer(graphics::ObjectId framebuffer, u32 target) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr)
        return;
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = framebuffer;
    attach.bufferTarget = target;
    attach.attachment = DEPTH_ATTACHMENT;
    if (graphicsFeatures[graphics::BackendFeature::DEPTH_TEXTURES]) {
        attach.textureTarget =
            currentSettings.video.multisampling != 0 ? TEXTURE_2D_MULTISAMPLE : TEXTURE_2D;
        // Name 0 detaches whatever depth texture the framebuffer had before.
        attach.textureHandle =
            graphics::ObjectId(depthTexture != nullptr ? depthTexture->name : 0u);
    } else {
        attach.textureTarget = RENDERBUFFER;
        attach.textureHandle = depthRenderbuffer;
    }
    gpu->attachFramebufferTarget(attach);
    // Drawing into the newly attached buffer makes earlier copies stale, so the next request for a
    // copied or resolved texture blits again.
    copied = 0;
    resolved = 0;
}

// Without multisampling the depth texture can be sampled as it is. Otherwise the samples are
// resolved at the first request and the result is handed out again until attachToFramebuffer
// clears the flag.
TextureCacheEntry* EmulatedDepthBuffer::resolvedDepthTexture(FrameBuffer* frameBuffer) {
    if (currentSettings.video.multisampling == 0)
        return depthTexture;
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || frameBuffer == nullptr || resolveTexture == nullptr ||
        depthTexture == nullptr)
        return resolveTexture;
    if (resolved == 0) {
        // The resolve texture must be the depth attachment of the destination before the blit,
        // because a blit goes between framebuffers and not textures.
        fbgpu::attachTexture(gpu, frameBuffer->resolveFbo, DRAW_FRAMEBUFFER, DEPTH_ATTACHMENT,
                             TEXTURE_2D, graphics::ObjectId(resolveTexture->name));
        graphics::FramebufferBlitParams blit;
        blit.readBuffer = frameBuffer->fbo;
        blit.drawBuffer = frameBuffer->resolveFbo;
        blit.srcX1 = depthTexture->realWidth;
        blit.srcY1 = depthTexture->realHeight;
        blit.dstX1 = resolveTexture->realWidth;
        blit.dstY1 = resolveTexture->realHeight;
        blit.mask = DEPTH_BUFFER_BIT;
        // Depth can only be blitted with nearest filtering.
        blit.filter = NEAREST;
        gpu->blitFramebuffers(blit);
        // The blit needs its own bindings, so drawing is directed back to the frame buffer
        // afterwards.
        gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
        gpu->bindFramebuffer(DRAW_FRAMEBUFFER, frameBuffer->fbo);
        resolved = 1;
    }
    return resolveTexture;
}

// Gives a texture that can be sampled while the original stays attached for depth testing. The
// copy is made once and reused until the next attach; if the inputs are missing, whatever
// copyTexture holds is returned, which may be null.
TextureCacheEntry* EmulatedDepthBuffer::depthTextureCopy(FrameBuffer* frameBuffer) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || frameBuffer == nullptr || depthTexture == nullptr)
        return copyTexture;
    if (copied != 0)
        return copyTexture;
    if (copyTexture == nullptr) {
        copyTexture = fbgpu::createTexture(false);
        initDepthTexture(frameBuffer, copyTexture, false);
    }
    if (copyTexture == nullptr)
        return nullptr;
    TextureCacheEntry* color = frameBuffer->colorTexture;
    // The depth copy has a single sample per pixel, and the attachments of one framebuffer must
    // agree in sample count, so a multisampled colour texture gives way to its resolved one.
    if (color != nullptr && color->frameBufferTexture == 2)
        color = frameBuffer->resolveTexture;
    fbgpu::attachTexture(gpu, copyFramebuffer, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D,
                         graphics::ObjectId(color != nullptr ? color->name : 0u));
    fbgpu::attachTexture(gpu, copyFramebuffer, DRAW_FRAMEBUFFER, DEPTH_ATTACHMENT, TEXTURE_2D,
                         graphics::ObjectId(copyTexture->name));
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = frameBuffer->fbo;
    blit.drawBuffer = copyFramebuffer;
    blit.srcX1 = blit.dstX1 = depthTexture->realWidth;
    blit.srcY1 = blit.dstY1 = depthTexture->realHeight;
    // Only depth is copied; the colour attachment keeps its contents.
    blit.mask = DEPTH_BUFFER_BIT;
    blit.filter = NEAREST;
    gpu->blitFramebuffers(blit);
    gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, frameBuffer->fbo);
    copied = 1;
    return copyTexture;
}

// Uploads the registry's conversion table so that shaders can look up the N64 depth word. It does
// nothing on backends without integer textures, and a repeated call replaces the earlier texture.
void createDepthLUTTexture() {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* f = fbgpu::formats();
    if (gpu == nullptr || f == nullptr ||
        !graphicsFeatures[graphics::BackendFeature::INTEGER_TEXTURES])
        return;
    const DepthBufferRegistry& registry = DepthBufferRegistry::instance();
    // The 16-bit table entries are widened to 32 bits for the upload.
    std::vector<u32> texels(DepthBufferRegistry::DEPTH_TABLE_SIZE);
    for (u32 i = 0; i < DepthBufferRegistry::DEPTH_TABLE_SIZE; ++i)
        texels[i] = registry.depthConversionTable[i];
    fbgpu::releaseTexture(depthLUTTexture);
    depthLUTTexture = fbgpu::createTexture(false);
    if (depthLUTTexture == nullptr)
        return;
    TextureCacheEntry& entry = *depthLUTTexture;
    // 512 by 512 is 262144 texels, one for each 18-bit depth. Depth i sits in column i % 512 of
    // row i / 512, so 0x20000 is the first texel of row 256.
    entry.realWidth = entry.realHeight = 512;
    entry.format = 3;
    entry.clampS = entry.clampT = 1;
    entry.maskS = entry.maskT = 0;
    entry.mirrorS = entry.mirrorT = 0;
    entry.frameBufferTexture = 1;
    entry.textureBytes = 512 * 512 * f->lutFormatBytes;

    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(entry.name);
    init.width = 512;
    init.height = 512;
    init.format = f->lutFormat;
    init.internalFormat = f->lutInternalFormat;
    init.dataType = f->lutType;
    init.data = texels.data();
    gpu->initTexture2D(init);
    graphics::TextureSamplingParams sampling;
    sampling.handle = init.handle;
    sampling.textureUnitIndex = TEXTURE_UNIT_ZLUT;
    sampling.target = TEXTURE_2D;
    // A texel is a packed exponent and mantissa, so a blend of two neighbours would mean nothing,
    // and integer textures cannot be filtered linearly.
    sampling.magFilter = NEAREST;
    sampling.minFilter = NEAREST;
    sampling.wrapS = CLAMP_TO_EDGE;
    sampling.wrapT = CLAMP_TO_EDGE;
    gpu->setTextureParameters(sampling);
}
