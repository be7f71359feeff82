// VI emulation and the screen update.
#include "framebuffer/VideoInterface.h"

#include "core/HostGlobals.h"

VideoInterfaceState viState;
u32 lastDepthCopyFrame = 0xFFFFFFFF;
volatile bool configDialogOpen = false;

void updateVIDimensions() {
    viState.width = readHostRegister(hostRegisters.VI_WIDTH_REG);
    viState.lastOrigin = readHostRegister(hostRegisters.VI_ORIGIN_REG);
}

void handleVIScreenUpdate() {
    if (configDialogOpen)
        return;
    updateVIDimensions();
}
