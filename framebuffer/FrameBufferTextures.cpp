// Textures for tiles that sample frame buffers: the buffer's own texture, a copy or a tile region.
#include "framebuffer/FrameBufferTextures.h"

#include "core/GeometryState.h"
#include "core/RdpState.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "renderer/graphics/GraphicsContext.h"
#include "textures/N64TextureCache.h"

TextureCacheEntry* frameBufferTileTexture(u32 t, u32 textureMode, u32 address) {
    FrameBuffer* buffer = FrameBufferRegistry::instance().findBufferStartingAt(address);
    if (buffer == nullptr)
        return nullptr;
    if (textureMode == TEXTURE_MODE_FRAMEBUFFER) {
        // A buffer without a texture to sample (a depth image on a back end without depth
        // textures) samples the dummy, not whatever the tile had before.
        TextureCacheEntry* texture = buffer->textureForTile(t);
        return texture != nullptr ? texture : N64TextureCache::instance().dummyTexture;
    }
    TextureCacheEntry* entry = buffer->colorTexture;
    // The buffer being drawn into is sampled behind a barrier, or through a copy.
    if (entry != nullptr && buffer == FrameBufferRegistry::instance().current) {
        if (graphicsFeatures[graphics::BackendFeature::TEXTURE_BARRIER])
            gfxContext->textureBarrier();
        else if (graphicsFeatures[graphics::BackendFeature::FRAMEBUFFER_BLIT])
            entry = buffer->copyColorTexture();
    }
    if (entry != nullptr) {
        entry->scaleS = entry->realWidth != 0 ? buffer->scale / entry->realWidth : 0.0f;
        entry->scaleT = entry->realHeight != 0 ? buffer->scale / entry->realHeight : 0.0f;
        entry->tileScaleS = entry->tileScaleT = 1.0f;
        entry->offsetS = geometryState.bgImage.imageX;
        entry->offsetT = geometryState.bgImage.imageY;
    }
    return entry;
}
