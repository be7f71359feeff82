// The argument record of the rectangle copies between textures and framebuffers.
#pragma once
#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

struct TextureCacheEntry;
namespace graphics {
class ShaderProgram;
}

struct CopyRectParams {
    s32 srcX0 = 0, srcY0 = 0;
    s32 srcX1 = 0, srcY1 = 0;        // set by the caller
    s32 srcWidth = 0, srcHeight = 0; // size of the source texture, set by the caller
    s32 dstX0 = 0, dstY0 = 0;
    s32 dstX1 = 0, dstY1 = 0;        // set by the caller
    s32 dstWidth = 0, dstHeight = 0; // size of the destination, set by the caller
    u8 invertX = 0, invertY = 0;     // mirror the source in x or y
    TextureCacheEntry* textures[2] = {nullptr, nullptr};
    graphics::ShaderProgram* program = nullptr;
    u32 filter = 0xFFFFFFFFu;
    graphics::ObjectId readBuffer;
    graphics::ObjectId drawBuffer;
    u32 mask = 0xFFFFFFFFu;
    u8 blend = 0; // the textured copy is alpha-blended over the target
    // The program copies texels unchanged (the plain copy program) and readBuffer holds
    // textures[0] and drawBuffer the target: a copy of one texel per pixel may be a blit.
    u8 plainCopy = 0;
};

namespace fbcopy {

// Frees the copy program made here (before the graphics context goes).
void releaseCopyProgram();
// The texture-rectangle copy program: the shared one that the installed source gives, else one
// made here; null without a context.
graphics::ShaderProgram* copyProgram();
// Where the shared copy program comes from (the combiner programs own it); null for none.
void setSharedCopyProgramSource(graphics::ShaderProgram* (*source)());

} // namespace fbcopy
