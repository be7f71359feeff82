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

class DepthBufferRegistry {
public:
    static DepthBufferRegistry& instance();

    std::list<std::unique_ptr<EmulatedDepthBuffer>> buffers;
    EmulatedDepthBuffer* current = nullptr;
};
