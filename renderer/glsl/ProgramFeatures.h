// The optional pieces of a combiner program's fragment code and which of them a draw needs.
#pragma once
#include "core/Types.h"
#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/ShaderConfig.h"

namespace glsl {

// One bit per piece of fragment code that only some draws need.  A program built with a bit
// holds that piece as it always was, driven by its uniforms, so it draws correctly whether the
// state needs the piece or not; a program built without it has no code for it at all, which is
// what makes the common draw cheap on a fragment-bound rasteriser.
enum ProgramFeature : u32 {
    FEATURE_ALPHA_TEST = 1u << 0,           // alpha compare against the blend alpha
    FEATURE_ALPHA_TEST_NOISE = 1u << 1,     // alpha compare against noise
    FEATURE_CVG_X_ALPHA = 1u << 2,          // coverage times alpha discards the thin fragments
    FEATURE_COLOR_DITHER_NOISE = 1u << 3,   // colour dithered with noise
    FEATURE_ALPHA_DITHER_NOISE = 1u << 4,   // alpha dithered with noise
    FEATURE_BLENDER1 = 1u << 5,             // first blender cycle is not a pass-through
    FEATURE_BLENDER2 = 1u << 6,             // second blender cycle is not a pass-through
    FEATURE_LEGACY_FOG = 1u << 7,           // the legacy blender mixes in fog
    FEATURE_RENDER_TARGET = 1u << 8,        // the depth image is drawn as colour
    FEATURE_DEPTH_WRITE = 1u << 9,          // fragment depth differs from the rasterised depth
    FEATURE_FRAME_BUFFER_TEXELS = 1u << 10, // a tile's texture is a frame buffer: its texel rules
    FEATURE_POINT_TEXELS = 1u << 11,        // a filtered tile's texels are read point-sampled
    FEATURE_FILTERED_TEXELS = 1u << 12,     // a filtered tile's texels are filtered by the program
};
// Every piece: the program as it reads all of this state from uniforms.
inline constexpr u32 ALL_PROGRAM_FEATURES = 0x1FFF;
// The pieces of the texel read, which only a program that reads its texels with the read macro
// (a texture, no mipmaps) holds.  With both filter pieces or neither, the text chooses by
// uTextureFilterMode; no draw needs neither.
inline constexpr u32 TEXEL_READ_FEATURES =
    FEATURE_FRAME_BUFFER_TEXELS | FEATURE_POINT_TEXELS | FEATURE_FILTERED_TEXELS;

struct EmulatedState;

// How the fog applies to this state (the value of uFogUsage): 0 none, 1 fog, 2 the type-22
// microcode's second fog mode; never inside an RDP list.
s32 fogUsage(const EmulatedState& s);

// Whether a draw in this cycle type writes the depth image as colour (uRenderTarget not 0): the
// depth image is the colour image, or a fill writes the depth clear value.
bool drawsDepthImage(const EmulatedState& s, u32 cycle);

// The pieces the text of this key can hold under these settings (the others it never has).
u32 applicableProgramFeatures(CombinerKey key, const ShaderConfig& config);

// The pieces the current emulated state needs from a program of this key (read from
// emulatedState(), which the caller has refreshed, and the GL state the drawer has set).  The
// rules are those by which the uniform groups compute the uniforms that drive each piece.
u32 neededProgramFeatures(CombinerKey key, const ShaderConfig& config);

// features without the texel-read pieces where the program's inputs (its input flags) read no
// texel with the read macro: its text is the same with them or without.
u32 featuresForInputs(u32 features, u32 inputFlags);

// Whether a program built with `built` draws a state that needs `needed` correctly.
inline bool programFeaturesCover(u32 built, u32 needed) {
    return (built & needed) == needed;
}

} // namespace glsl
