// The copier that uploads host-written RDRAM colour data into a frame buffer.
#include "framebuffer/RDRAMToColorBuffer.h"

void RDRAMToColorBuffer::refreshFromRDRAM(u32, bool) {
    // Nothing is uploaded yet; the written addresses are consumed so they do not pile up.
    writtenAddresses.clear();
    buffer = nullptr;
}
