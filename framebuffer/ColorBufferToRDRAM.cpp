// Copies between GPU buffers and emulated RDRAM (stand-ins until the GPU side exists).
#include "framebuffer/ColorBufferToRDRAM.h"

ColorBufferToRDRAM& ColorBufferToRDRAM::instance() {
    static ColorBufferToRDRAM copier;
    return copier;
}

void ColorBufferToRDRAM::copyChecked(u32, bool) {}

void copyDepthBufferToRDRAM(u32) {}
