// Gathering the emulated state for the combiner programs, and writing their changes back.
#include "renderer/glsl/EmulatedState.h"

#include "core/RdpState.h"
#include "framebuffer/FrameBufferRegistry.h"

namespace glsl {
namespace {

bool s_refresh = true;

bool registryHasBufferAt(u32 address) {
    for (const auto& buffer : FrameBufferRegistry::instance().buffers)
        if (buffer && buffer->startAddress == address)
            return true;
    return false;
}

} // namespace

EmulatedState& emulatedState() {
    static EmulatedState state;
    return state;
}

void setEmulatedStateRefresh(bool enabled) {
    s_refresh = enabled;
}

void refreshEmulatedState() {
    if (!s_refresh)
        return;
    EmulatedState& s = emulatedState();
    // The records below are read field by field as their owners provide them.
    s.rdpChanged = rdpState.changed;
    s.frameBufferStartsAt = registryHasBufferAt;
    const FrameBuffer* current = FrameBufferRegistry::instance().current;
    s.hasCurrentFrameBuffer = current != nullptr;
    if (current)
        s.currentFrameBufferWidth = current->width;
}

void clearRdpChangedBits(u32 bits) {
    emulatedState().rdpChanged &= ~bits;
    if (s_refresh)
        rdpState.changed &= ~bits;
}

void setRdpChangedBits(u32 bits) {
    emulatedState().rdpChanged |= bits;
    if (s_refresh)
        rdpState.changed |= bits;
}

void storeCombineMux(u64 mux) {
    emulatedState().combineMux = mux;
}

void clearTileFrameBufferAddress(int tile) {
    emulatedState().textureTiles[tile & 1].frameBufferAddress = 0;
}

} // namespace glsl
