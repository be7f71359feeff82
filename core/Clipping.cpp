// Rejection of triangles outside the view or outside the rejection box.
#include "core/Clipping.h"

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/RdpState.h"

// Keeps a cached screen box around the scissor and tests projected triangle corners against it.
// The box is recomputed only while its changed flag is set, so code that alters the scissor or
// clip ratio must raise that flag.
void updateRejectionBox() {
    if ((rdpState.changed & CHANGED_REJECT_BOX) == 0)
        return;
    const RdpScissor& s = rdpState.scissor;
    // A ratio of 2 gives k = 0.5, so a scissor from 0 to 320 widens to -160 to 480.
    const f32 k = (static_cast<f32>(geometryState.clipRatio) - 1.0f) * 0.5f;
    rejectionBox.x0 = s.ulx - (s.lrx - s.ulx) * k;
    rejectionBox.x1 = s.lrx + (s.lrx - s.ulx) * k;
    rejectionBox.y0 = s.uly - (s.lry - s.uly) * k;
    rejectionBox.y1 = s.lry + (s.lry - s.uly) * k;
    rdpState.changed &= ~CHANGED_REJECT_BOX;
}

bool rejectedByBox(const TransformedVertex& a, const TransformedVertex& b,
                   const TransformedVertex& c) {
    const MicrocodeRecord* microcode = commandTable.currentMicrocode;
    if (microcode == nullptr || !microcode->rejection || geometryState.clipRatio < 2)
        return false;
    updateRejectionBox();
    const ViewportState& v = geometryState.viewport;
    const f32 sign = microcode->negativeY ? -1.0f : 1.0f;
    // One corner outside is enough to reject, even if the triangle reaches into the view.
    for (const TransformedVertex* corner : {&a, &b, &c}) {
        const f32 sx = corner->x / corner->w * v.vscale[0] + v.vtrans[0];
        const f32 sy = corner->y / corner->w * v.vscale[1] * sign + v.vtrans[1];
        if (sx < rejectionBox.x0 || sx > rejectionBox.x1 || sy < rejectionBox.y0 ||
            sy > rejectionBox.y1)
            return true;
    }
    return false;
}
