// The texture-rectangle copy program that frame-buffer emulation draws its copies with.
#include <memory>

#include "framebuffer/CopyRectParams.h"
#include "framebuffer/GpuAccess.h"
#include "renderer/glsl/CombinerProgramRegistry.h"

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

} // namespace fbcopy
