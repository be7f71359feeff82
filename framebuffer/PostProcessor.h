// The post-processing passes run on the finished frame before it is shown.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "core/Types.h"

struct FrameBuffer;
struct TextureCacheEntry;
namespace graphics {
class ShaderProgram;
}

// Gamma correction, FXAA and orientation correction: each enabled pass draws the frame into the
// post-processor's own frame buffer with its program and hands that buffer to the next pass.
// The drawer's render data makes the programs and the pass list; the screen output runs them.
class PostProcessor {
  public:
    using Pass = std::function<FrameBuffer*(PostProcessor&, FrameBuffer*)>;

    static PostProcessor& instance();

    FrameBuffer* gammaCorrectionPass(FrameBuffer* source);
    FrameBuffer* fxaaPass(FrameBuffer* source);
    FrameBuffer* orientationCorrectionPass(FrameBuffer* source);
    FrameBuffer* runPass(FrameBuffer* source, graphics::ShaderProgram* program);
    void createResultBuffer(const FrameBuffer& source);

    // Every pass in order on the buffer; the buffer itself when none is registered or enabled.
    FrameBuffer* process(FrameBuffer* buffer);
    // Takes the programs and registers gamma always, FXAA and orientation correction as the
    // settings have them (render data start).
    void init(std::unique_ptr<graphics::ShaderProgram> gamma,
              std::unique_ptr<graphics::ShaderProgram> fxaa,
              std::unique_ptr<graphics::ShaderProgram> orientation);
    // Empties the pass list and deletes the programs and the result buffer.
    void destroy();

    std::unique_ptr<graphics::ShaderProgram> gammaCorrectionProgram;
    std::unique_ptr<graphics::ShaderProgram> orientationCorrectionProgram;
    std::unique_ptr<graphics::ShaderProgram> fxaaProgram;
    std::unique_ptr<FrameBuffer> postprocessingBuffer;
    TextureCacheEntry* sourceTexture = nullptr;
    std::vector<Pass> passes;
};
