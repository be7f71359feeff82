// The list of emulated colour buffers.
#include "framebuffer/FrameBufferRegistry.h"

#include <algorithm>

#include "core/RdpState.h"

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

void FrameBufferRegistry::selectBuffer(u32 address, u32, u32 size, u32 width,
                                       bool colorFrameBuffer) {
    FrameBuffer* found = nullptr;
    for (auto& buffer : buffers)
        if (buffer->startAddress == address && buffer->width == width && buffer->size == size)
            found = buffer.get();
    if (found == nullptr) {
        deleteBufferAt(address);
        buffers.push_back(std::make_unique<FrameBuffer>());
        found = buffers.back().get();
        found->startAddress = address;
        found->endAddress = address;
        found->width = width;
        found->size = size;
    }
    found->isColorFrameBuffer = colorFrameBuffer ? 1 : 0;
    found->skipCopyToRdram = 0;
    found->rendered = 1;
    current = found;
}

void FrameBufferRegistry::markDrawn(f32 y) {
    rdpState.colorImage.changed = 1;
    u32 line = y > 0.0f ? static_cast<u32>(y) : 0;
    const f32 scissorBottom = rdpState.scissor.lry;
    if (scissorBottom >= 0.0f && line > static_cast<u32>(scissorBottom))
        line = static_cast<u32>(scissorBottom);
    rdpState.colorImage.height = std::max(rdpState.colorImage.height, line);
    if (current != nullptr) {
        current->height = std::max(current->height, rdpState.colorImage.height);
        current->drawnInto = 1;
        current->isColorFrameBuffer = 0;
    }
}

void FrameBufferRegistry::deleteBufferAt(u32 address) {
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        if ((*it)->startAddress != address)
            continue;
        if (current == it->get())
            current = nullptr;
        if (pendingCopy == it->get())
            pendingCopy = nullptr;
        buffers.erase(it);
        return;
    }
}

void FrameBufferRegistry::removeOverlaps() {
    if (current == nullptr)
        return;
    for (auto it = buffers.begin(); it != buffers.end();) {
        FrameBuffer* buffer = it->get();
        const bool overlaps = buffer != current && buffer->startAddress <= current->endAddress &&
                              current->startAddress <= buffer->endAddress;
        if (overlaps) {
            if (pendingCopy == buffer)
                pendingCopy = nullptr;
            it = buffers.erase(it);
        } else {
            ++it;
        }
    }
}
