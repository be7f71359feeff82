// The post-processing passes and their result buffer.
#include "framebuffer/PostProcessor.h"

#include "core/HostGlobals.h"
#include "core/SettingsRecord.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

namespace {

// Runs an image through a list of full-screen shader passes and hands back the buffer holding the
// result. init builds the list from the programs and settings, process feeds what one pass returns
// into the next, and a pass with nothing to do returns its input unchanged. The drawing passes
// share runPass, which draws into one result buffer owned by the processor and rebuilt when the
// source changes shape. Until init has run, or after destroy, process returns its argument as it
// came.
constexpr u32 VI_STATUS_GAMMA = 0x8;

// Whether the result buffer was made for a source of this shape: a source of another width,
// height, scale or texture size needs a new one, or the picture is cut or stretched.
bool sameShape(const FrameBuffer& result, const FrameBuffer& source) {
    // A missing texture on either side counts as a different shape. The exact comparison of scales
    // works because createResultBuffer copies the scale unchanged; going from scale 2 to 3 at
    // width 320 forces a rebuild.
    const TextureCacheEntry* a = result.colorTexture;
    const TextureCacheEntry* b = source.colorTexture;
    return a != nullptr && b != nullptr && result.width == source.width &&
           result.height == source.height && result.scale == source.scale &&
           a->realWidth == b->realWidth && a->realHeight == b->realHeight;
}

} // namespace

PostProcessor& PostProcessor::instance() {
    // Left at exit: its GPU objects go with the render data, before the context.
    static PostProcessor* processor = new PostProcessor;
    return *processor;
}

FrameBuffer* PostProcessor::gammaCorrectionPass(FrameBuffer* source) {
    if (source == nullptr)
        return nullptr;
    // The register is read on every call, so a game can switch gamma on and off between frames:
    // 0x0B has the bit set, 0x03 does not. A nonzero force setting runs the pass whatever the bit
    // says.
    const bool gamma = (readHostRegister(hostRegisters.VI_STATUS_REG) & VI_STATUS_GAMMA) != 0;
    if (!gamma && currentSettings.gammaCorrection.force == 0)
        return source;
    return runPass(source, gammaCorrectionProgram.get());
}

FrameBuffer* PostProcessor::fxaaPass(FrameBuffer* source) {
    if (source == nullptr || currentSettings.video.fxaa == 0)
        return source;
    return runPass(source, fxaaProgram.get());
}

FrameBuffer* PostProcessor::orientationCorrectionPass(FrameBuffer* source) {
    if (source == nullptr || currentSettings.generalEmulation.orientationCorrection == 0)
        return source;
    return runPass(source, orientationCorrectionProgram.get());
}

// The returned pointer is either the source or the processor's own buffer. The caller must not
// delete it, and it dies at the next shape change or destroy.
FrameBuffer* PostProcessor::runPass(FrameBuffer* source, graphics::ShaderProgram* program) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (source == nullptr || program == nullptr || gpu == nullptr ||
        source->colorTexture == nullptr)
        return source;
    if (!postprocessingBuffer || !sameShape(*postprocessingBuffer, *source))
        createResultBuffer(*source);
    // Creation can fail and leave no buffer; the picture then goes on without this effect.
    if (!postprocessingBuffer || postprocessingBuffer->colorTexture == nullptr)
        return source;
    TextureCacheEntry* texture = source->colorTexture;
    // The value 2 marks a multisampled texture, which is resolved first so that the shader reads
    // the resolve texture. If there is none, the original texture stays in use.
    if (texture->frameBufferTexture == 2) {
        source->resolveMSAA(false);
        if (source->resolveTexture != nullptr)
            texture = source->resolveTexture;
    }
    sourceTexture = texture;

    ScreenWindow& window = ScreenWindow::instance();
    gpu->bindFramebuffer(READ_FRAMEBUFFER, window.defaultFramebuffer);
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, postprocessingBuffer->fbo);
    const TextureCacheEntry* result = postprocessingBuffer->colorTexture;
    CopyRectParams copy;
    copy.srcX1 = copy.srcWidth = texture->realWidth;
    copy.srcY1 = copy.srcHeight = texture->realHeight;
    copy.dstX1 = copy.dstWidth = result->realWidth;
    copy.dstY1 = copy.dstHeight = result->realHeight;
    copy.textures[0] = texture;
    copy.program = program;
    copy.filter = NEAREST;
    window.drawTextureCopyRect(copy);
    // Later drawing would land in the result buffer if it stayed bound.
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, window.defaultFramebuffer);
    gpu->unbindShaderProgram();
    return postprocessingBuffer.get();
}

void PostProcessor::createResultBuffer(const FrameBuffer& source) {
    // The old buffer goes first, so every early return below leaves null, which runPass checks
    // for.
    postprocessingBuffer.reset();
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || source.colorTexture == nullptr)
        return;
    auto buffer = std::make_unique<FrameBuffer>();
    buffer->width = source.width;
    buffer->height = source.height;
    buffer->scale = source.scale;
    buffer->fbo = fbgpu::createFramebuffer();
    TextureCacheEntry* texture = fbgpu::createTexture(false);
    if (texture == nullptr)
        return;
    texture->format = 0;
    texture->maskS = texture->maskT = 0;
    texture->mirrorS = texture->mirrorT = 0;
    texture->clampS = texture->clampT = 1;
    texture->frameBufferTexture = 1;
    texture->width = texture->realWidth = source.colorTexture->realWidth;
    texture->height = texture->realHeight = source.colorTexture->realHeight;
    texture->clampWidth = source.colorTexture->clampWidth;
    texture->clampHeight = source.colorTexture->clampHeight;
    // Four bytes per RGBA8 texel: 640 x 480 gives 1,228,800.
    texture->textureBytes = u32(texture->realWidth) * texture->realHeight * 4;
    buffer->colorTexture = texture;

    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(texture->name);
    init.width = texture->realWidth;
    init.height = texture->realHeight;
    init.format = RGBA;
    init.internalFormat = gpu->convertInternalFormat(RGBA8);
    init.dataType = UNSIGNED_BYTE;
    gpu->initTexture2D(init);
    fbgpu::setNearestSampling(gpu, init.handle);
    fbgpu::attachTexture(gpu, buffer->fbo, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D,
                         init.handle);
    // Published only once the texture is allocated and attached, so the member is never half
    // built.
    postprocessingBuffer = std::move(buffer);
}

FrameBuffer* PostProcessor::process(FrameBuffer* buffer) {
    for (Pass& pass : passes)
        buffer = pass(*this, buffer);
    return buffer;
}

void PostProcessor::init(std::unique_ptr<graphics::ShaderProgram> gamma,
                         std::unique_ptr<graphics::ShaderProgram> fxaa,
                         std::unique_ptr<graphics::ShaderProgram> orientation) {
    // Clearing first keeps a repeated init from listing passes twice.
    destroy();
    gammaCorrectionProgram = std::move(gamma);
    passes.emplace_back(&PostProcessor::gammaCorrectionPass);
    // Turning this setting on later needs another init, since the pass is not listed; turning it
    // off works at once, because fxaaPass checks it again.
    if (currentSettings.video.fxaa != 0) {
        fxaaProgram = std::move(fxaa);
        passes.emplace_back(&PostProcessor::fxaaPass);
    }
    if (currentSettings.generalEmulation.orientationCorrection != 0) {
        orientationCorrectionProgram = std::move(orientation);
        passes.emplace_back(&PostProcessor::orientationCorrectionPass);
    }
}

void PostProcessor::destroy() {
    passes.clear();
    gammaCorrectionProgram.reset();
    fxaaProgram.reset();
    orientationCorrectionProgram.reset();
    postprocessingBuffer.reset();
    // This pointer owns nothing and would otherwise outlive its texture.
    sourceTexture = nullptr;
}
