// Filling the combiner programs' record from the texture cache, the frame-buffer list, the VI and
// the window.
#include "plugin/ShaderStateSource.h"

#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "textures/N64TextureCache.h"

namespace {

// Passed to the combiner programs as a callback, so the lookup runs against the buffer list as it
// stands when they ask, not when the record was filled.
bool registryHasBufferAt(u32 address) {
    return FrameBufferRegistry::instance().findBufferStartingAt(address) != nullptr;
}

// On false, width and height keep whatever the caller had in them, so the result must be tested
// before they are used. A buffer without a color texture counts as a miss.
bool textureSizeAt(u32 address, u32& width, u32& height) {
    const FrameBuffer* buffer = FrameBufferRegistry::instance().findBufferContaining(address);
    if (!buffer || !buffer->colorTexture)
        return false;
    width = buffer->colorTexture->realWidth;
    height = buffer->colorTexture->realHeight;
    return true;
}

// For an empty slot just the present flag is written; the other fields keep their old contents and
// mean nothing until present is true.
void copyBound(const TextureCacheEntry* from, glsl::EmulatedState::BoundTexture& to) {
    to.present = from != nullptr;
    if (!from)
        return;
    to.frameBufferTexture = from->frameBufferTexture;
    to.size = from->size;
    to.realWidth = from->realWidth;
    to.realHeight = from->realHeight;
    to.tileScaleS = from->tileScaleS;
    to.tileScaleT = from->tileScaleT;
    to.scaleS = from->scaleS;
    to.scaleT = from->scaleT;
    to.offsetS = from->offsetS;
    to.offsetT = from->offsetT;
}

} // namespace

void ShaderStateSource::fillUpperState(glsl::EmulatedState& s) {
    s.viWidth = viState.width;
    s.viInterlaced = viState.interlaced;
    s.viPal = viState.pal;
    s.swapCount = DisplayWindow::instance().swapCount;

    const N64TextureCache& cache = N64TextureCache::instance();
    copyBound(cache.boundTextures[0], s.bound[0]);
    copyBound(cache.boundTextures[1], s.bound[1]);

    s.frameBufferStartsAt = registryHasBufferAt;
    s.frameBufferTextureSizeAt = textureSizeAt;
    const FrameBuffer* current = FrameBufferRegistry::instance().current;
    // With no current buffer the width and scale below are left as they were, so a reader has to
    // check this flag first.
    s.hasCurrentFrameBuffer = current != nullptr;
    // The N64 depth compare of the combiner programs works on the current buffer's depth image.
    s.currentFrameBufferHasDepth = current != nullptr && current->depthBuffer != nullptr;
    if (current) {
        s.currentFrameBufferWidth = current->width;
        s.currentFrameBufferScale = current->scale;
    }
}
