// Copies between GPU buffers and emulated RDRAM (not built yet: they copy nothing).
#include "framebuffer/ColorBufferToRDRAM.h"

ColorBufferToRDRAM& ColorBufferToRDRAM::instance() {
    static ColorBufferToRDRAM copier;
    return copier;
}

void ColorBufferToRDRAM::copyChecked(u32, bool) {}
