// The HQ2X, HQ2XS, LQ2X and LQ2XS enlargements of RGBA8 textures.
#pragma once
#include "core/Types.h"

// Drivers: each writes 2 x width by 2 x height pixels; pitches are in bytes.
void scaleHq2x(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
               s32 width, s32 height);
void scaleHq2xS(const u32* source, u32 sourcePitchBytes, u32* destination,
                u32 destinationPitchBytes, s32 width, s32 height);
void scaleLq2x(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
               s32 width, s32 height);
void scaleLq2xS(const u32* source, u32 sourcePitchBytes, u32* destination,
                u32 destinationPitchBytes, s32 width, s32 height);

// Row kernels: one source row (with the rows above and below it) into two destination rows.
void hq2xRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below, s32 width);
void hq2xSRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
              s32 width);
void lq2xRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below, s32 width);
void lq2xSRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
              s32 width);

// HQ2X's colour test: true when the two pixels' colours (alpha ignored) count as different.
bool hq2xColorsDiffer(u32 a, u32 b);
