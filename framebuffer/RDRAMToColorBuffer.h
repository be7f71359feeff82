// The copier that uploads host-written RDRAM colour data into a frame buffer.
#pragma once
#include <vector>

#include "framebuffer/FrameBuffer.h"

// Holds the buffer and the written addresses the upload works from; the upload itself is not built
// yet and leaves the GPU buffer as it is.
class RDRAMToColorBuffer {
  public:
    static RDRAMToColorBuffer& instance();

    // Would bring `lines` lines of the buffer's RDRAM image into its colour texture.
    void refreshFromRDRAM(u32 lines, bool fullAlpha);

    FrameBuffer* buffer = nullptr;
    std::vector<u32> writtenAddresses;
};
