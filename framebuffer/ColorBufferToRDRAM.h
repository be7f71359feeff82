// Copies between GPU colour and depth buffers and emulated RDRAM.
#pragma once
#include "core/Types.h"

// Not built yet: nothing is copied back, RDRAM keeps what the CPU wrote.
class ColorBufferToRDRAM {
  public:
    static ColorBufferToRDRAM& instance();
    // Copies the colour buffer that holds the address back into RDRAM.
    void copyChecked(u32 address, bool synchronous);
};

// Writes the buffer queued in FrameBufferRegistry::pendingRDRAMCopy, or else the depth buffer, into
// RDRAM for the CPU; false when nothing could be written.
bool copyDepthBufferToRDRAM(u32 colorImageAddress);
