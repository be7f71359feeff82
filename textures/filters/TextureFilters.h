// Texture enhancement and filtering passes of the hi-res texture library.
#pragma once
#include "core/Types.h"

// Option-word fields the filters read.
constexpr u32 kTextureFilterMask = 0xFF;
constexpr u32 kEnhancementModeMask = 0xF00;
constexpr u32 kDeposterizeBit = 0x1000;

// How many times wider and higher the destination of one pass is for these options (1 when
// only a smoothing or sharpening filter runs).
s32 textureFilterFactor(u32 options);

// One enhancement or filtering pass over width x height RGBA8 pixels (each at least 4) into a
// destination of (width x factor) x (height x factor) pixels. threadIndex selects the caller's
// scratch buffers in WorkBufferPool (0 on the caller's own thread).
void applyTextureFilter(const u32* source, s32 width, s32 height, u32* destination, u32 options,
                        u32 threadIndex);
// The same, with the destination's room in pixels, which debug builds check.
void applyTextureFilter(const u32* source, s32 width, s32 height, u32* destination,
                        size_t destinationCapacity, u32 options, u32 threadIndex);

// Builds what the passes share between threads (the xBRZ colour table, for any xBRZ factor);
// call it on the caller's thread before starting stripe threads. False when memory runs out
// (xBRZ passes then enlarge without smoothing).
bool prepareTextureFilters(u32 options);

// Shrinks a malloc'ed width x height image by an integer step in both directions; on success the
// old block is freed and replaced. False (nothing changed) on a null image, a step below 2, a
// result with no pixels or when memory runs out.
bool downsampleImage(u32*& pixels, s32& width, s32& height, s32 step);
