// The copier that uploads host-written RDRAM colour data into a frame buffer.
#include "framebuffer/RDRAMToColorBuffer.h"

RDRAMToColorBuffer& RDRAMToColorBuffer::instance() {
    static RDRAMToColorBuffer copier;
    return copier;
}
