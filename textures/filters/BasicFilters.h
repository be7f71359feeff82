// Per-pixel texture filters: sharpening, smoothing, the X2 enlargement and deposterizing.
#pragma once
#include "core/Types.h"

// All images are packed RGBA8 words (pitch = width unless a byte pitch is given); every channel,
// alpha included, is filtered alike. Destinations never overlap sources.

// strength 0x20: "Sharp filtering 2"; anything else: "Sharp filtering 1".
void sharpenFilter(const u32* source, s32 width, s32 height, u32* destination, u32 strength);
// strength 1 to 4: "Smooth filtering 1" to "Smooth filtering 4"; anything else acts as 1.
void smoothFilter(const u32* source, s32 width, s32 height, u32* destination, u32 strength);
// Doubles the image with linear blends towards the right and lower neighbours.
void scaleX2(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
             s32 width, s32 height);
// Smooths steps of at most 8 between flat runs, left/right (rows firstRow to endRow - 1) ...
void deposterizeHorizontal(const u32* source, u32* destination, s32 width, s32 firstRow,
                           s32 endRow);
// ... and above/below.
void deposterizeVertical(const u32* source, u32* destination, s32 width, s32 height, s32 firstRow,
                         s32 endRow);
