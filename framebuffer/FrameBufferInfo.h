// What the host learns of and reads from the emulated frame buffers.
#pragma once
#include "core/Types.h"
#include "framebuffer/FrameBuffer.h"

struct HostFbWriteTracker {
    FrameBuffer* written[6] = {};
    FrameBuffer* copied[6] = {};
};

HostFbWriteTracker& sessionFbWriteTracker();
inline HostFbWriteTracker& fbWriteTracker = sessionFbWriteTracker();
u8& sessionFbInfoRequested();
inline u8& fbInfoRequested = sessionFbInfoRequested();

// Empties both lists of fbWriteTracker and clears fbInfoRequested.
void resetFrameBufferInfo();
// Copies the frame buffer holding the address into RDRAM for a host read.
void handleFBRead(u32 address);
