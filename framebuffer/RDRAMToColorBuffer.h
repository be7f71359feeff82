// The copier that uploads host-written RDRAM colour data into a frame buffer.
#pragma once
#include <vector>

#include "framebuffer/FrameBuffer.h"

class RDRAMToColorBuffer {
public:
    static RDRAMToColorBuffer& instance();

    FrameBuffer* currentBuffer = nullptr;
    std::vector<u32> writtenAddresses;
};
