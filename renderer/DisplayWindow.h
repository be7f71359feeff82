// The window and GL-context owner; its drawer is the one through which every primitive is drawn.
#pragma once
#include "core/Types.h"
#include "renderer/drawer/PrimitiveDrawer.h"

class DisplayWindow {
public:
    static DisplayWindow& get();

    // Creates the graphics context on the calling (worker) thread and the drawer's render data.
    bool openGraphics();
    // Tears the context down.
    void stopContext();
    // Allocates width x height x 3 bytes (BGR, bottom row first) with malloc; the caller frees it.
    void readScreen(void** dest, s32* width, s32* height);
    // Switches between windowed and fullscreen.
    void toggleFullscreen();
    bool isFullscreen() const { return m_fullscreen; }
    bool graphicsOpen() const { return m_graphicsOpen; }

    PrimitiveDrawer& drawer() { return m_drawer; }

    // Requests raised on host threads and served by the worker's screen update.
    volatile bool screenshotRequested = false;
    volatile bool toggleFullscreenRequested = false;
    volatile bool resizeRequested = false;
    wchar_t screenshotFolder[260] = {};

    u32 swapCount = 0;
    u32 width = 0;
    u32 height = 0;
    u32 heightOffset = 0;

private:
    PrimitiveDrawer m_drawer;
    bool m_fullscreen = false;
    bool m_graphicsOpen = false;
};
