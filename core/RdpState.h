// The RDP state that display lists and the RDP command FIFO write.
#pragma once
#include "core/Types.h"

// Bits of RdpState::changed.
constexpr u32 CHANGED_COLORBUFFER = 0x0010;
constexpr u32 CHANGED_RDP_LIST = 0x1000;
constexpr u32 CHANGED_CPU_FB_WRITE = 0x2000;

struct RdpState {
    u32 changed = 0;
};

extern RdpState rdpState;
