// The display modes a full-screen window can use, and whether an X display can be reached.
#pragma once
#include <functional>
#include <vector>

#include "core/Types.h"

namespace platform {

struct DisplayMode {
    u32 bitsPerPixel = 0;
    u32 width = 0;
    u32 height = 0;
    u32 refresh = 0; // Hz; 0 when unknown
};

// The modes of the default screen in the order the system lists them: XRandR's
// modes of the connected outputs where an X display can be opened, else a fixed
// list of common 32-bit modes at 60 Hz.
std::vector<DisplayMode> displayModes();

// Replaces the source of displayModes (tests); an empty function restores the system's.
void setDisplayModeSource(std::function<std::vector<DisplayMode>()> source);

// True when the X display named by DISPLAY accepts a connection.
bool x11DisplayReachable();

} // namespace platform
