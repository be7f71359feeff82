// The installed frame-buffer layer.
#include "core/FrameBufferEmulation.h"

namespace {
FrameBufferEmulation emptyEmulation;
// Never null: it starts at the empty layer, and setFrameBufferEmulation turns null into that
// layer, so callers need no check.
FrameBufferEmulation* currentEmulation = &emptyEmulation;
} // namespace

FrameBufferEmulation& frameBufferEmulation() {
    return *currentEmulation;
}

void setFrameBufferEmulation(FrameBufferEmulation* emulation) {
    currentEmulation = emulation != nullptr ? emulation : &emptyEmulation;
}
