// Host frame-buffer reads.
#include "framebuffer/FrameBufferInfo.h"

HostFbWriteTracker fbWriteTracker;
u8 fbInfoRequested = 0;

void resetFrameBufferInfo() {
    fbWriteTracker = HostFbWriteTracker{};
    fbInfoRequested = 0;
}

void handleFBRead(u32) {}
