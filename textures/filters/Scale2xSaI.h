// The 2xSaI enlargement of RGBA8 textures.
#pragma once
#include "core/Types.h"

// Writes 2 x width by 2 x height pixels; sourcePitch must equal width. Sizes of 65536 and above
// (which the scaler's 16-bit counters cannot hold) and sizes of 0 write nothing.
void scale2xSaI(const u32* source, u32* destination, s32 width, s32 height, s32 sourcePitch);
