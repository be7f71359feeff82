// The list of emulated colour buffers.
#pragma once
#include <list>
#include <memory>

#include "framebuffer/FrameBuffer.h"

class FrameBufferRegistry {
public:
    static FrameBufferRegistry& instance();

    // The first buffer in list order with startAddress <= address <= endAddress, or null.
    FrameBuffer* findBufferContaining(u32 address);

    std::list<std::unique_ptr<FrameBuffer>> buffers;
    FrameBuffer* current = nullptr;
};
