// The list of emulated colour buffers.
#pragma once
#include <list>
#include <memory>

#include "framebuffer/FrameBuffer.h"

// A stand-in that keeps the RDRAM ranges of the colour images; the GPU side comes later.
class FrameBufferRegistry {
  public:
    static FrameBufferRegistry& instance();

    // The first buffer in list order with startAddress <= address <= endAddress, or null.
    FrameBuffer* findBufferContaining(u32 address);
    // Finds or creates the buffer for a colour image and makes it current.
    void selectBuffer(u32 address, u32 format, u32 size, u32 width, bool colorFrameBuffer);
    // Primitives reached screen line y.
    void markDrawn(f32 y);
    // Removes the first buffer that starts at the address.
    void deleteBufferAt(u32 address);
    // Deletes the buffers that overlap the current one.
    void removeOverlaps();

    std::list<std::unique_ptr<FrameBuffer>> buffers;
    FrameBuffer* current = nullptr;
    FrameBuffer* pendingCopy = nullptr;
};
