// Display window: until the EGL window lands, an off-screen stand-in without a GL context.
#include "renderer/DisplayWindow.h"

#include <cstdlib>

#include "core/SettingsRecord.h"

DisplayWindow& DisplayWindow::get() {
    static DisplayWindow window;
    return window;
}

bool DisplayWindow::openGraphics() {
    width = static_cast<u32>(currentSettings.video.windowedWidth);
    height = static_cast<u32>(currentSettings.video.windowedHeight);
    m_graphicsOpen = true;
    m_drawer.createRenderData();
    return true;
}

void DisplayWindow::stopContext() { m_graphicsOpen = false; }

void DisplayWindow::readScreen(void** dest, s32* outWidth, s32* outHeight) {
    if (dest == nullptr || outWidth == nullptr || outHeight == nullptr)
        return;
    *dest = nullptr;
    *outWidth = 0;
    *outHeight = 0;
    if (!m_graphicsOpen || width == 0 || height == 0)
        return;
    *dest = std::calloc(static_cast<size_t>(width) * height, 3);
    if (*dest != nullptr) {
        *outWidth = static_cast<s32>(width);
        *outHeight = static_cast<s32>(height);
    }
}

void DisplayWindow::toggleFullscreen() { m_fullscreen = !m_fullscreen; }
