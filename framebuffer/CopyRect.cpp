// Rectangle copies between textures and framebuffers through the graphics back end.
#include <memory>

#include "core/GeometryState.h"
#include "core/RdpState.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/GpuAccess.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

namespace fbcopy {

namespace {

struct OwnCopyProgram {
    std::unique_ptr<graphics::ShaderProgram> program;
    const graphics::ContextImpl* madeFor = nullptr;
};

OwnCopyProgram& ownCopyProgram() {
    static OwnCopyProgram own;
    return own;
}

} // namespace

graphics::ShaderProgram* copyProgram() {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr)
        return nullptr;
    if (graphics::ShaderProgram* shared =
            CombinerProgramRegistry::instance().texrectCopyProgram.get())
        return shared;
    OwnCopyProgram& own = ownCopyProgram();
    if (own.madeFor != gpu) {
        // A program of an earlier context is gone with it; only forget it.
        (void)own.program.release();
        own.program.reset(gpu->createTexrectCopyShader());
        own.madeFor = gpu;
    }
    return own.program.get();
}

void releaseCopyProgram() {
    OwnCopyProgram& own = ownCopyProgram();
    if (own.madeFor != nullptr && own.madeFor == fbgpu::context())
        own.program.reset();
    else
        (void)own.program.release();
    own.madeFor = nullptr;
}

void drawTextureCopyRect(const CopyRectParams& p) {
    graphics::ContextImpl* gpu = fbgpu::context();
    TextureCacheEntry* texture = p.textures[0];
    if (gpu == nullptr || texture == nullptr || p.srcWidth <= 0 || p.srcHeight <= 0 ||
        p.dstWidth <= 0 || p.dstHeight <= 0)
        return;
    graphics::ShaderProgram* program = p.program != nullptr ? p.program : copyProgram();
    if (program == nullptr)
        return;

    gpu->setCapabilityEnabled(SCISSOR_TEST, false);
    gpu->setCapabilityEnabled(DEPTH_TEST, false);
    gpu->setCapabilityEnabled(BLEND, false);
    gpu->setCapabilityEnabled(CULL_FACE, false);
    gpu->setViewport(0, 0, p.dstWidth, p.dstHeight);
    program->activate();

    graphics::TextureBindParams bind;
    bind.handle = graphics::ObjectId(texture->name);
    bind.textureUnitIndex = 0;
    bind.target = TEXTURE_2D;
    gpu->bindTexture(bind);
    if (p.filter != 0xFFFFFFFFu) {
        graphics::TextureSamplingParams sampling;
        sampling.handle = bind.handle;
        sampling.target = TEXTURE_2D;
        sampling.magFilter = p.filter;
        sampling.minFilter = p.filter;
        gpu->setTextureParameters(sampling);
    }

    const f32 sx0 = static_cast<f32>(p.invertX ? p.srcX1 : p.srcX0) / p.srcWidth;
    const f32 sx1 = static_cast<f32>(p.invertX ? p.srcX0 : p.srcX1) / p.srcWidth;
    const f32 sy0 = static_cast<f32>(p.invertY ? p.srcY1 : p.srcY0) / p.srcHeight;
    const f32 sy1 = static_cast<f32>(p.invertY ? p.srcY0 : p.srcY1) / p.srcHeight;
    const f32 x0 = 2.0f * p.dstX0 / p.dstWidth - 1.0f;
    const f32 x1 = 2.0f * p.dstX1 / p.dstWidth - 1.0f;
    const f32 y0 = 2.0f * p.dstY0 / p.dstHeight - 1.0f;
    const f32 y1 = 2.0f * p.dstY1 / p.dstHeight - 1.0f;
    RectVertex corners[4];
    corners[0] = {x0, y0, 0.0f, 1.0f, sx0, sy0, sx0, sy0};
    corners[1] = {x1, y0, 0.0f, 1.0f, sx1, sy0, sx1, sy0};
    corners[2] = {x0, y1, 0.0f, 1.0f, sx0, sy1, sx0, sy1};
    corners[3] = {x1, y1, 0.0f, 1.0f, sx1, sy1, sx1, sy1};
    graphics::RectDrawParams draw;
    draw.mode = TRIANGLE_STRIP;
    draw.texrect = true;
    draw.verticesCount = 4;
    draw.vertices = corners;
    draw.combiner = program;
    gpu->drawRects(draw);

    // The drawer brings its own program, viewport and render state back before its next draw.
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_SCISSOR | CHANGED_COMBINE;
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT;
    N64TextureCache::instance().boundTextures[0] = nullptr;
}

void blitRectWithFallback(const CopyRectParams& p) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr)
        return;
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = p.readBuffer;
    blit.drawBuffer = p.drawBuffer;
    blit.srcX0 = p.invertX ? p.srcX1 : p.srcX0;
    blit.srcX1 = p.invertX ? p.srcX0 : p.srcX1;
    blit.srcY0 = p.invertY ? p.srcY1 : p.srcY0;
    blit.srcY1 = p.invertY ? p.srcY0 : p.srcY1;
    blit.dstX0 = p.dstX0;
    blit.dstY0 = p.dstY0;
    blit.dstX1 = p.dstX1;
    blit.dstY1 = p.dstY1;
    blit.mask = p.mask;
    blit.filter = p.filter;
    if (gpu->blitFramebuffers(blit))
        return;
    gpu->bindFramebuffer(READ_FRAMEBUFFER, p.readBuffer);
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, p.drawBuffer);
    drawTextureCopyRect(p);
}

} // namespace fbcopy
