// Storage of the geometry state and segmented-address translation.
#include "core/GeometryState.h"

#include "core/HostGlobals.h"

GeometryState geometryState;

u32 translateSegmentedAddress(u32 address) {
    return (geometryState.segments[(address >> 24) & 0x0F] + (address & rdramAddressMask)) & rdramAddressMask;
}
