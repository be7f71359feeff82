// The GL enum values callers put into the back end's parameter records, so that no caller spells a
// GL constant.
#pragma once
#include "core/Types.h"

// Each global holds the standard GL value of the constant of the same name (without GL_).
// DRAW_FRAMEBUFFER and READ_FRAMEBUFFER are overwritten with FRAMEBUFFER by an OpenGL ES 2.0
// context's init, because that flavour has no separate read and draw targets.
namespace graphicsParameters {

// The list is written once and applies the macro given as X to each name, so every expansion
// covers the same set. Nothing separates the entries, so X must supply its own punctuation, such
// as a closing semicolon. Each line except the last needs its trailing backslash, and a remark
// inside the list must be a block comment: a line comment would swallow all entries after it,
// because lines are joined before comments are removed. The order carries no meaning for the
// declarations below. A name listed twice would pass as a repeated extern declaration, but would
// fail in an expansion that defines the variables.
#define VANTORIX_GRAPHICS_PARAMETERS(X)                                                            \
    X(DITHER)                                                                                      \
    X(DST_ALPHA)                                                                                   \
    X(LESS)                                                                                        \
    X(ONE_MINUS_CONSTANT_ALPHA)                                                                    \
    X(RG32F)                                                                                       \
    X(LEQUAL)                                                                                      \
    X(RG)                                                                                          \
    X(RG8)                                                                                         \
    X(NEAREST_MIPMAP_NEAREST)                                                                      \
    X(ONE)                                                                                         \
    X(R16F)                                                                                        \
    X(CULL_FACE)                                                                                   \
    X(READ_ONLY)                                                                                   \
    X(TRIANGLES)                                                                                   \
    X(CONSTANT_ALPHA)                                                                              \
    X(UNSIGNED_INT)                                                                                \
    X(ALWAYS)                                                                                      \
    X(FRONT)                                                                                       \
    X(RED)                                                                                         \
    X(FRONT_AND_BACK)                                                                              \
    X(DEPTH_COMPONENT)                                                                             \
    X(DEPTH_COMPONENT24)                                                                           \
    X(LINEAR_MIPMAP_NEAREST)                                                                       \
    X(BACK)                                                                                        \
    X(WRITE_ONLY)                                                                                  \
    X(UNSIGNED_SHORT)                                                                              \
    X(DEPTH_CLAMP)                                                                                 \
    X(CLIP_DISTANCE0)                                                                              \
    X(LUMINANCE)                                                                                   \
    X(POLYGON_OFFSET_FILL)                                                                         \
    X(TRIANGLE_STRIP)                                                                              \
    X(FRAMEBUFFER)                                                                                 \
    X(READ_WRITE)                                                                                  \
    X(COLOR_ATTACHMENT1)                                                                           \
    X(COLOR_ATTACHMENT2)                                                                           \
    X(DEPTH_TEST)                                                                                  \
    X(SCISSOR_TEST)                                                                                \
    X(SRC_ALPHA)                                                                                   \
    X(ONE_MINUS_SRC_ALPHA)                                                                         \
    X(DEPTH_ATTACHMENT)                                                                            \
    X(DEPTH_BUFFER_BIT)                                                                            \
    X(LINEAR)                                                                                      \
    X(NEAREST)                                                                                     \
    X(COLOR_BUFFER_BIT)                                                                            \
    X(RGB)                                                                                         \
    X(MIRRORED_REPEAT)                                                                             \
    X(CLAMP_TO_EDGE)                                                                               \
    X(RGB8)                                                                                        \
    X(UNSIGNED_BYTE)                                                                               \
    X(RGBA)                                                                                        \
    X(UNSIGNED_SHORT_5_5_5_1)                                                                      \
    X(RENDERBUFFER)                                                                                \
    X(TEXTURE_2D_MULTISAMPLE)                                                                      \
    X(BLEND)                                                                                       \
    X(FLOAT)                                                                                       \
    X(DRAW_FRAMEBUFFER)                                                                            \
    X(READ_FRAMEBUFFER)                                                                            \
    X(TEXTURE_2D)                                                                                  \
    X(COLOR_ATTACHMENT0)                                                                           \
    /* Further constants the renderer and frame-buffer emulation pass through the records. */      \
    X(ZERO)                                                                                        \
    X(SRC_COLOR)                                                                                   \
    X(ONE_MINUS_SRC_COLOR)                                                                         \
    X(DST_COLOR)                                                                                   \
    X(ONE_MINUS_DST_COLOR)                                                                         \
    X(ONE_MINUS_DST_ALPHA)                                                                         \
    X(CONSTANT_COLOR)                                                                              \
    X(ONE_MINUS_CONSTANT_COLOR)                                                                    \
    X(NEVER)                                                                                       \
    X(EQUAL)                                                                                       \
    X(GREATER)                                                                                     \
    X(NOTEQUAL)                                                                                    \
    X(GEQUAL)                                                                                      \
    X(LINES)                                                                                       \
    X(TRIANGLE_FAN)                                                                                \
    X(REPEAT)                                                                                      \
    X(LINEAR_MIPMAP_LINEAR)                                                                        \
    X(NEAREST_MIPMAP_LINEAR)                                                                       \
    X(RGBA8)                                                                                       \
    X(RGBA4)                                                                                       \
    X(RGB5_A1)                                                                                     \
    X(RGBA32F)                                                                                     \
    X(R8)                                                                                          \
    X(R32F)                                                                                        \
    X(R32UI)                                                                                       \
    X(RED_INTEGER)                                                                                 \
    X(DEPTH_COMPONENT16)                                                                           \
    X(UNSIGNED_SHORT_5_6_5)                                                                        \
    X(UNSIGNED_SHORT_4_4_4_4)                                                                      \
    X(COLOR_ATTACHMENT3)                                                                           \
    X(STENCIL_BUFFER_BIT)

#define VANTORIX_DECLARE_PARAMETER(name) extern u32 name;
// Expanded inside the namespace, so the globals are reached as graphicsParameters::NAME. Read
// DRAW_FRAMEBUFFER and READ_FRAMEBUFFER when they are used: a copy taken before the context's init
// would keep the old value on OpenGL ES 2.0. After that init both equal FRAMEBUFFER, so code there
// cannot tell the two targets apart by value, and binding through one also replaces what was bound
// through the other.
VANTORIX_GRAPHICS_PARAMETERS(VANTORIX_DECLARE_PARAMETER)
#undef VANTORIX_DECLARE_PARAMETER

// Texture-unit numbers (not GL_TEXTUREi enums; the back end adds GL_TEXTURE0).  Units 0 and 1
// hold the tile textures uTex0 and uTex1.
inline constexpr u32 TEXTURE_UNIT_NOISE = 2;
// Goes into the textureUnitIndex field of the parameter records as the plain number 3, which the
// back end turns into GL_TEXTURE3. Passing the GL enum instead would add the base twice.
inline constexpr u32 TEXTURE_UNIT_DEPTH = 3;
// Each use has its own number because a unit holds one texture per target: binding a second 2D
// texture on unit 4 would displace the first, and a shader sampling that unit would read the wrong
// one.
inline constexpr u32 TEXTURE_UNIT_ZLUT = 4;
// Unlike the globals above, the unit numbers are compile-time constants that no context changes,
// so they are valid before init and can be used in constant expressions.
inline constexpr u32 TEXTURE_UNIT_TLUT = 5;
// This number and the next are consecutive, so TEXTURE_UNIT_MSTEX0 + 1 equals TEXTURE_UNIT_MSTEX1;
// renumbering one without the other would break that relation.
inline constexpr u32 TEXTURE_UNIT_MSTEX0 = 6;
// The highest unit named here. With the tile textures on 0 and 1, the numbers fill 0 to 7, which
// is eight units, the minimum OpenGL ES 2.0 guarantees to a fragment shader. A further unit
// numbered 8 would need a check of the driver's limit on that flavour.
inline constexpr u32 TEXTURE_UNIT_MSTEX1 = 7;

} // namespace graphicsParameters
