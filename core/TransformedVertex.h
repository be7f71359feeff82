// The 80-byte vertex record that geometry fills and the drawer consumes.
#pragma once
#include "core/Types.h"

// The drawer hands arrays of these to the graphics back end with a stride of 80
// bytes and fixed attribute offsets, so the field order and sizes are part of the
// interface.
struct TransformedVertex {
    f32 x, y, z, w;                 // clip space, or screen space when `modify` says so
    f32 nx, ny, nz;                 // normal from the vertex record (signed byte / 127)
    f32 unused;                     // keeps the colour at a 16-byte offset
    f32 r, g, b, a;                 // shade colour; eye-space normal with hardware lighting
    f32 flatR, flatG, flatB, flatA; // second colour, filled by the drawer
    f32 s, t;                       // texels before the texture scale
    u32 modify;                     // VERTEX_MODIFY_* bits
    u8 lightCount;                  // lights for hardware lighting in the shader, else 0
    u8 clip;                        // CLIP_* bits
    s16 vertexFlags;                // flag half-word of table-normal vertices; bit 15: not lit
};
static_assert(sizeof(TransformedVertex) == 80, "the back end relies on an 80-byte stride");

// TransformedVertex::modify bits.
constexpr u32 VERTEX_MODIFY_XY = 0x000000FF;    // x and y are screen coordinates
constexpr u32 VERTEX_MODIFY_Z = 0x0000FF00;     // z is a screen depth
constexpr u32 VERTEX_MODIFY_COLOR = 0xFF000000; // colour set by modify-vertex

// TransformedVertex::clip bits.
constexpr u8 CLIP_NEGATIVE_X = 0x01; // x < -w
constexpr u8 CLIP_POSITIVE_X = 0x02; // x > w
constexpr u8 CLIP_NEGATIVE_Y = 0x04; // y < -w
constexpr u8 CLIP_POSITIVE_Y = 0x08; // y > w
constexpr u8 CLIP_W = 0x10;          // w < 0.01
