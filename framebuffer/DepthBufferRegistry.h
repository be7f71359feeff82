// The list of emulated depth buffers.
#pragma once
#include <list>
#include <memory>

#include "core/Types.h"

struct EmulatedDepthBuffer {
    u32 address = 0;
    u32 width = 0;
    u8 cleared = 0;
};

// A stand-in that keeps the depth-image addresses; the GPU side comes later.
class DepthBufferRegistry {
  public:
    static DepthBufferRegistry& instance();

    // Finds or creates the depth buffer for a depth-image address and makes it current.
    void selectBuffer(u32 address);
    // The buffer that starts at the address, or null.
    EmulatedDepthBuffer* findByAddress(u32 address);
    // Sets `cleared` of every depth buffer.
    void markAllCleared(bool value);

    std::list<std::unique_ptr<EmulatedDepthBuffer>> buffers;
    EmulatedDepthBuffer* current = nullptr;
};
