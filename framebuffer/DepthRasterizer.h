// The software depth renderer: triangles rasterised in fixed point into the RDRAM depth image.
#pragma once
#include "core/TransformedVertex.h"
#include "core/Types.h"

// Projects, culls and clips the triangles (elements[3k..3k+2], or vertices 3k..3k+2 without
// elements; indices at or past vertexCount drop their triangle) and, when software depth is on,
// the depth image is current and depth update is set, draws them into RDRAM keeping the smaller
// depth.  Returns the largest screen y of the triangles that survived, 0 when none did.
f32 rasterizeDepthTriangles(const TransformedVertex* vertices, const u16* elements, u32 count,
                            u32 vertexCount);
// The same, the polygons held back: a thread of their own draws them while the worker goes on,
// and the worker waits for it when RDRAM is next touched where they write, when the host is
// called back, and when the display list ends.
f32 holdDepthTriangles(const TransformedVertex* vertices, const u16* elements, u32 count,
                       u32 vertexCount);
// Drops the held polygons undrawn (a new session).
void discardHeldDepthTriangles();
// Draws what the depth thread holds and ends it; it starts again when next needed.
void stopDepthThread();

namespace depthraster {

// One projected vertex; sz is depth x 32767.
struct ScreenVertex {
    f32 sx, sy, sz;
    u32 outcode;
};
// 16.16 fixed point.
struct FixedVertex {
    s32 x, y, z;
};

// Outcode bits of a projected vertex.
constexpr u32 OUT_LEFT = 1, OUT_RIGHT = 2, OUT_BOTTOM = 4, OUT_TOP = 8;
// Each clip stage can at most double the list; four stages over a quadrilateral.
constexpr u32 MAX_CLIPPED = 64;

// Clips the polygon against the viewport rectangle; returns the count written to out.
u32 clipDepthPolygon(const ScreenVertex* in, u32 count, ScreenVertex* out);
// Draws a convex polygon of fixed vertices with the depth slope dzdx (16.16 per pixel).
void rasterizeDepthPolygon(const FixedVertex* vertices, u32 count, s32 dzdx);
// trunc(value x 65536) saturated to 32 bits; NaN gives 0.
s32 toFixed(f64 value);

} // namespace depthraster
