// Trivial rejection of triangles: clip codes and the rejection box of the rejection microcodes.
#pragma once
#include "core/TransformedVertex.h"
#include "core/Types.h"

// The screen box outside which a rejection microcode drops triangles; it grows
// with the clip ratio around the scissor and starts at zero.
struct RejectionBox {
    f32 x0, y0, x1, y1;
};

RejectionBox& sessionRejectionBox();
inline RejectionBox& rejectionBox = sessionRejectionBox();

// True when all three vertices lie outside one clip plane.
inline bool outsideOnePlane(const TransformedVertex& a, const TransformedVertex& b,
                            const TransformedVertex& c) {
    return (a.clip & b.clip & c.clip) != 0;
}

// Recomputes the box from the scissor and the clip ratio when the scissor changed.
void updateRejectionBox();

// True when the current microcode rejects triangles, the clip ratio is at least
// 2 and a corner's screen position lies outside the rejection box.
bool rejectedByBox(const TransformedVertex& a, const TransformedVertex& b,
                   const TransformedVertex& c);
