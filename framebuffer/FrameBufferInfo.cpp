// Host frame-buffer reads.
#include "framebuffer/FrameBufferInfo.h"

void resetFrameBufferInfo() {
    fbWriteTracker = HostFbWriteTracker{};
    fbInfoRequested = 0;
}

void handleFBRead(u32) {}
