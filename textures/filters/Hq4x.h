// The HQ4X enlargement of RGBA8 textures.
#pragma once
#include "core/Types.h"

// Writes 4 x width by 4 x height pixels; destinationLineBytes is 16 x sourcePitch.
void scaleHq4x(const u32* source, u32* destination, s32 width, s32 height, s32 sourcePitch,
               s32 destinationLineBytes);

// Y in bits 16-23, U in bits 8-15, V in bits 0-7 (alpha ignored).
u32 rgbToYuv(u32 pixel);
// 1 when the two pixels differ by HQ4X's thresholds, 0 when they are alike.
u32 yuvColorsDiffer(u32 a, u32 b);
