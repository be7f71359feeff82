// The parts of the display window that do not depend on the window system: start-up, aspect and
// scale.
#include "renderer/DisplayWindow.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>

#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/PluginFolder.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/drawer/TextDrawer.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/OpenGLContext.h"

// Opens and closes the graphics, presents frames and works out the drawing area and its scale.
// openGraphics has to succeed before presentFrame or showProgressMessage draws anything.
// updateDrawingArea sets the width and height that recomputeScreenScale divides by the VI size, so
// the area comes first. Progress messages go through presentFrame like game frames.
void showWindowSystemError(const char* message) {
    logMessage(LOG_LEVEL_ERROR, "%s\n", message);
    std::fprintf(stderr, "Vantorix: %s\n", message);
}

void DisplayWindow::openGraphics() {
    // Graphics still open from before are closed in order, so that no program outlives its back
    // end.
    if (m_graphicsOpen || m_drawer.hasRenderData() || gfxContext.isInitialized())
        closeGraphics();
    m_graphicsOpen = startContext();
    if (!m_graphicsOpen)
        return; // without a context every later GL call would go nowhere
    defaultFramebuffer = getDefaultFramebuffer();
    // The back end is made on the context that startContext left current, and the drawer's render
    // data is then made through the back end.
    gfxContext.open(opengl::createContext());
    m_drawer.createRenderData();
    swapCount = 0;
}

void DisplayWindow::closeGraphics() {
    m_drawer.destroyRenderData();
    gfxContext.destroy();
    stopContext();
}

void DisplayWindow::presentFrame() {
    if (!m_graphicsOpen)
        return;
    m_drawer.drawOnScreenInfo();
    swapWindowBuffers();
    // A new frame starts from the reset other modes unless the game is known to rely on the old
    // ones.
    if (rspState.processingRdpList == 0) {
        // The two halves are guarded by separate hack bits, so a game can keep one and have the
        // other reset. While an RDP list is being processed neither is touched.
        const u32 hacks = currentSettings.generalEmulation.gameHacks;
        if ((hacks & GameHack::KeepOtherModeLowAtSwap) == 0)
            rdpState.otherModeL = 0;
        if ((hacks & GameHack::KeepOtherModeHighAtSwap) == 0)
            rdpState.otherModeH = 0xCFF;
    }
    ++swapCount;
}

// A 640 pixel wide area over a VI width of 320 gives scaleX 2. An unknown VI size would divide by
// zero, so the old scale is kept.
void DisplayWindow::recomputeScreenScale() {
    if (viState.width == 0 || viState.height == 0)
        return;
    scaleX = static_cast<f32>(width) / static_cast<f32>(viState.width);
    scaleY = static_cast<f32>(height) / static_cast<f32>(viState.height);
}

void DisplayWindow::updateDrawingArea() {
    const u32 w = screenWidth, h = screenHeight;
    adjustScreen = false;
    // num/den is height over width. For 3/4, a 1920x1080 window gives a = 1440, which is above
    // 1080, so the area is 1440x1080. An 800x800 window gives a = 600 and b = 1066, so it is
    // 800x600. The middle case takes the whole window when the ratio already fits, as with
    // 640x480.
    auto fit = [&](u32 num, u32 den) {
        const u32 a = w * num / den, b = h * den / num;
        if (a > h) {
            width = b;
            height = h;
        } else if (b <= w) {
            width = w;
            height = h;
        } else {
            width = w;
            height = a;
        }
    };
    switch (currentSettings.frameBufferEmulation.aspect) {
    case 1:
        fit(3, 4);
        break;
    case 2:
        fit(9, 16);
        break;
    case 3:
        width = w;
        height = h;
        // Only a window wider than 4:3 is adjusted: 1920x1080 gives 1440 / 1920 = 0.75.
        if (w * 3 / 4 > h) {
            adjustScreen = true;
            adjustScale = static_cast<f32>(h * 4 / 3) / static_cast<f32>(w);
        }
        break;
    default:
        width = w;
        height = h;
        break;
    }
}

// The image must be wider than the viewport and cover more than about 98% of the VI width, at
// least 314 pixels for 320. Equal side margins rule it out: x 40 and width 240 add up to 320 in a
// 320 pixel image.
bool DisplayWindow::isAdjustScreenActive() const {
    const u32 imageWidth = rdpState.colorImage.width;
    const ViewportState& viewport = geometryState.viewport;
    return adjustScreen && static_cast<f32>(imageWidth) > viewport.width &&
           static_cast<u32>(viewport.x * 2.0f + viewport.width) != imageWidth &&
           imageWidth > viState.width * 98 / 100;
}

void showProgressMessage(const wchar_t* format, ...) {
    wchar_t text[4096];
    va_list args;
    va_start(args, format);
    const int written = std::vswprintf(text, 4096, format != nullptr ? format : L"", args);
    va_end(args);
    // A text that does not fit makes vswprintf fail, and the buffer can't be relied on then. The
    // window is still cleared and presented.
    if (written < 0)
        text[0] = L'\0';
    DisplayWindow& window = DisplayWindow::instance();
    if (!window.graphicsOpen() || !gfxContext.isInitialized())
        return;
    const std::string narrow = narrowPath(text);
    if (!narrow.empty())
        logMessage(LOG_LEVEL_DEBUG, "%s\n", narrow.c_str());
    graphics::ContextImpl& context = *gfxContext.implementation;
    const FrameBuffer* current = FrameBufferRegistry::instance().current;
    // The message belongs in the window, so a current frame buffer is unbound for drawing here and
    // bound again after the swap.
    if (current != nullptr)
        context.bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, window.defaultFramebuffer);
    context.clearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);
    if (!narrow.empty()) {
        window.drawer().drawingState = DrawingState::None;
        TextDrawer::renderText(narrow.c_str(), -0.9f, 0.0f);
    }
    window.presentFrame();
    if (current != nullptr)
        context.bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, current->fbo);
}
