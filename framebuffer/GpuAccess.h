// GPU access of frame-buffer emulation: every call is skipped while no graphics context is open,
// so the emulation core can keep its RDRAM bookkeeping before (and without) a window.
#pragma once
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"

struct TextureCacheEntry;

namespace fbgpu {

// The back end, or null while no context is open.
inline graphics::ContextImpl* context() {
    return gfxContext.implementation.get();
}

// Formats of the open context, or null.
inline const graphics::FramebufferTextureFormats* formats() {
    return gfxContext.implementation ? gfxContext.framebufferTextureFormats.get() : nullptr;
}

inline graphics::ObjectId createFramebuffer() {
    graphics::ContextImpl* gpu = context();
    return gpu != nullptr ? gpu->createFramebuffer() : graphics::ObjectId{};
}

inline void deleteFramebuffer(graphics::ObjectId& framebuffer) {
    if (graphics::ContextImpl* gpu = context(); gpu != nullptr && !framebuffer.isNull())
        gpu->deleteFramebuffer(framebuffer);
    framebuffer = graphics::ObjectId{};
}

inline void bindFramebuffer(u32 target, graphics::ObjectId framebuffer) {
    if (graphics::ContextImpl* gpu = context())
        gpu->bindFramebuffer(target, framebuffer);
}

inline void clearColor(f32 r, f32 g, f32 b, f32 a) {
    if (graphics::ContextImpl* gpu = context())
        gpu->clearColorBuffer(r, g, b, a);
}

// Point sampling on a texture: frame-buffer images are never filtered.
inline void setNearestSampling(graphics::ContextImpl* gpu, graphics::ObjectId texture,
                               u32 unit = 0) {
    graphics::TextureSamplingParams sampling;
    sampling.handle = texture;
    sampling.textureUnitIndex = unit;
    sampling.target = graphicsParameters::TEXTURE_2D;
    sampling.magFilter = graphicsParameters::NEAREST;
    sampling.minFilter = graphicsParameters::NEAREST;
    gpu->setTextureParameters(sampling);
}

// Attaches a texture to one attachment point of a framebuffer.
inline void attachTexture(graphics::ContextImpl* gpu, graphics::ObjectId framebuffer,
                          u32 bufferTarget, u32 attachment, u32 textureTarget,
                          graphics::ObjectId texture) {
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = framebuffer;
    attach.bufferTarget = bufferTarget;
    attach.attachment = attachment;
    attach.textureTarget = textureTarget;
    attach.textureHandle = texture;
    gpu->attachFramebufferTarget(attach);
}

// A frame-buffer texture of the texture cache, or null without a context.
TextureCacheEntry* createTexture(bool multisampled);
// Returns the texture to the cache and nulls the pointer.
void releaseTexture(TextureCacheEntry*& entry);
// Lays out a frame-buffer texture as clamped 16-bit RGBA of realWidth x realHeight texels and
// allocates it in the colour format with linear sampling.
void initColorTexture(graphics::ContextImpl* gpu,
                      const graphics::FramebufferTextureFormats& formats, TextureCacheEntry& t,
                      u16 realWidth, u16 realHeight);

// The window framebuffer id of the display window.
graphics::ObjectId windowFramebuffer();

} // namespace fbgpu
