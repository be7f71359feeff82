// VI emulation and the screen update.
#include "framebuffer/VideoInterface.h"

#include "core/HostGlobals.h"

VideoInterfaceState viState;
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
