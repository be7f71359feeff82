// The VI's output size, PAL and interlace state as read from the VI registers.
#pragma once
#include "core/Types.h"

struct VideoInterfaceState {
    u32 width = 0;
    u32 lastWidth = 0;
    u32 height = 0;
    u32 realHeight = 0;
    f32 rwidth = 0.0f;
    f32 rheight = 0.0f;
    u32 lastOrigin = 0xFFFFFFFF;
    u8 interlaced = 0;
    u8 pal = 0;
};

VideoInterfaceState& sessionViState();
inline VideoInterfaceState& viState = sessionViState();
