// The N64 blender settings translated into the GPU's blend state.
#pragma once
#include "core/Types.h"

// What the translation reads of the emulated state.
struct BlendInputs {
    u32 otherModeL = 0;
    u32 cycleType = 0;
    u32 gameHacks = 0;
    // No texture is on, yet the current combiner program samples one.
    bool untexturedWithTexturingProgram = false;
};

// The GPU blend state to set.
struct BlendState {
    bool enabled = false;
    u32 source = 0;
    u32 destination = 0;
    // The blend colour is the fog colour (the factors use the constant alpha).
    bool fogBlendColor = false;
};

// From the blender fields of the other-mode word.
BlendState blenderBlendState(const BlendInputs& in);
// From the render-mode table of the blender word (the legacy blender).
BlendState renderModeBlendState(const BlendInputs& in);

// Blend factors of the render-mode table for the blender word b (other-mode L bits 16-31) in the
// given cycle type.
void renderModeBlendFactors(u32 b, u32 cycleType, u32& source, u32& destination);
