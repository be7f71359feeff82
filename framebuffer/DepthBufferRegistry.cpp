// The list of emulated depth buffers.
#include "framebuffer/DepthBufferRegistry.h"

DepthBufferRegistry& DepthBufferRegistry::instance() {
    static DepthBufferRegistry registry;
    return registry;
}

EmulatedDepthBuffer* DepthBufferRegistry::findByAddress(u32 address) {
    for (auto& buffer : buffers)
        if (buffer->address == address)
            return buffer.get();
    return nullptr;
}

void DepthBufferRegistry::selectBuffer(u32 address) {
    EmulatedDepthBuffer* buffer = findByAddress(address);
    if (buffer == nullptr) {
        buffers.push_back(std::make_unique<EmulatedDepthBuffer>());
        buffer = buffers.back().get();
        buffer->address = address;
    }
    current = buffer;
}

void DepthBufferRegistry::markAllCleared(bool value) {
    for (auto& buffer : buffers)
        buffer->cleared = value ? 1 : 0;
}
