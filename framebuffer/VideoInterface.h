// VI emulation: output size, PAL and interlace state, and the screen update.
#pragma once
#include "core/Types.h"

struct VideoInterfaceState {
    u32 width = 0;
    s32 height = 0;
    s32 realHeight = 0;
    u32 lastOrigin = 0xFFFFFFFF;
    bool interlaced = false;
    bool pal = false;
};

extern VideoInterfaceState viState;

// The display window's buffer-swap count of the frame whose depth buffer was last copied to RDRAM.
extern u32 lastDepthCopyFrame;

// Set while the settings dialog runs: display lists only raise the DP interrupt
// and the screen update does nothing.
extern volatile bool configDialogOpen;

// Shows the VI's current picture (run by UpdateScreen on the worker).
void handleVIScreenUpdate();
// Recomputes the VI size from the VI registers.
void updateVIDimensions();
