// One emulated colour image kept as a GPU frame buffer.
#pragma once
#include "core/Types.h"

struct FrameBuffer {
    u32 startAddress = 0;
    u32 endAddress = 0;
    u32 size = 0; // pixel-size code: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    u32 width = 0;
    u32 height = 0;
    u8 isColorFrameBuffer = 0;
    u8 isDepthBuffer = 0;
};
