// A compiled GPU program that callers activate and update without knowing the shading language.
#pragma once
#include "core/Types.h"
#include <vector>

// The identity of a combiner program: mux words and a few other-mode bits.
using CombinerKey = u64;

namespace graphics {

// Input masks of a program's input-flag word (bit n: combiner input code n is read).
inline constexpr u32 COMBINER_INPUTS_TEXTURE = 0x606;
inline constexpr u32 COMBINER_INPUTS_TILE0 = 0x202;
inline constexpr u32 COMBINER_INPUTS_TILE1 = 0x404;
inline constexpr u32 COMBINER_INPUTS_SHADE = 0x1010;
inline constexpr u32 COMBINER_INPUTS_LOD = 0x4000;
inline constexpr u32 COMBINER_INPUTS_HW_LIGHTING = 0x400000;

class CombinerProgram {
  public:
    virtual ~CombinerProgram() = default;
    virtual void activate() = 0;
    // force sends every uniform even when unchanged.
    virtual void updateUniforms(bool force) = 0;
    virtual const CombinerKey& getKey() const = 0;
    virtual bool usesTexture() const = 0;
    // Index 0 asks for tile 0, any other index for tile 1.
    virtual bool usesTile(s32 index) const = 0;
    virtual bool usesShade() const = 0;
    virtual bool usesLOD() const = 0;
    virtual bool usesHwLighting() const = 0;
    // Appends nothing and answers false when the driver has no binary.
    virtual bool getProgramBinary(std::vector<u8>& output) const = 0;
    // Picks the form of the program that the current state needs, with the emulated state just
    // refreshed; the uniform update before each served draw calls it, once the draw's textures
    // are bound.  A program with a single form has nothing to pick.
    virtual void selectVariant() {}
    // GPU programs this object holds (each form of it is one).
    virtual u32 gpuProgramCount() const { return 1; }
};

} // namespace graphics
