// Geometry state: segments, matrices, lights, viewport and fog.
#pragma once
#include "core/Types.h"

struct GeometryState {
    u32 segments[16] = {};
};

extern GeometryState geometryState;

// (segment base + (address & rdramAddressMask)) & rdramAddressMask, the segment in bits 24-27.
u32 translateSegmentedAddress(u32 address);
