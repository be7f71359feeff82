// The list of emulated colour buffers.
#include "framebuffer/FrameBufferRegistry.h"

FrameBufferRegistry& FrameBufferRegistry::instance() {
    static FrameBufferRegistry registry;
    return registry;
}

FrameBuffer* FrameBufferRegistry::findBufferContaining(u32 address) {
    for (auto& buffer : buffers)
        if (buffer->startAddress <= address && address <= buffer->endAddress)
            return buffer.get();
    return nullptr;
}
