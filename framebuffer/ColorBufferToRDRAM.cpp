// Copies between GPU buffers and emulated RDRAM (not built yet: they copy nothing).
#include "framebuffer/ColorBufferToRDRAM.h"

void ColorBufferToRDRAM::copyChecked(u32, bool) {}
