// The window and GL-context owner; its drawer is the one through which every primitive is drawn.
#pragma once
#include <atomic>

#include "core/Types.h"
#include "core/VertexBuffers.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/ObjectId.h"

struct TextureCacheEntry;

// The drawing surface of the plugin: the host's window (or an off-screen surface
// when the host gives none), the GL context made on it, the drawing area after
// the aspect rule, and the host's fullscreen, resize and screenshot requests.
// Everything but instance() and the request flags runs on the worker thread.
class DisplayWindow {
  public:
    static DisplayWindow& instance();
    virtual ~DisplayWindow() = default;

    // Creates the GL context and makes it current on the calling thread.
    virtual bool startContext() = 0;
    virtual void stopContext() = 0;
    virtual void swapWindowBuffers() = 0;
    // Writes the shown picture through the screenshot writer.
    virtual void saveFrontBufferScreenshot() = 0;
    virtual void saveFramebufferScreenshot(graphics::ObjectId framebuffer,
                                           TextureCacheEntry* texture) = 0;
    virtual void toggleFullscreen() = 0;
    virtual bool resizeWindow() = 0;
    // width x height x 3 bytes (BGR, bottom row first) from the C allocator; the caller frees it.
    virtual void readScreen(void** dest, s32* width, s32* height) = 0;
    virtual graphics::ObjectId getDefaultFramebuffer() = 0;

    // Worker start-up: the context, the graphics back end and the drawer's render data.
    void openGraphics();
    // The reverse of openGraphics: render data, then the back end, then the context.
    void closeGraphics();
    // The on-screen display, then the swap.
    void presentFrame();
    // Window pixels per VI pixel; nothing while the VI size is unknown.
    void recomputeScreenScale();
    // The aspect rule: the drawing area inside screenWidth x screenHeight.
    void updateDrawingArea();
    bool isAdjustScreenActive() const;

    bool isFullscreen() const { return fullscreen; }
    bool graphicsOpen() const { return m_graphicsOpen; }
    PrimitiveDrawer& drawer() { return m_drawer; }

    // Requests raised on host threads and served by the worker's screen update.
    std::atomic<bool> screenshotRequested{false};
    std::atomic<bool> toggleFullscreenRequested{false};
    std::atomic<bool> resizeRequested{false};

    bool fullscreen = false;
    // The "adjust" aspect mode is one value, read by the vertex pipeline and modify-vertex too;
    // these are the window's names for it (written by updateDrawingArea).
    // (Bound through the session's accessor: the window is built with the session, maybe before
    // the screenAdjust reference itself is bound.)
    bool& adjustScreen = sessionScreenAdjust().adjustScreen;
    f32& adjustScale = sessionScreenAdjust().adjustScale;
    u32 swapCount = 0;
    u32 width = 0;
    u32 height = 0;
    u32 heightOffset = 0;
    u32 screenWidth = 0;
    u32 screenHeight = 0;
    f32 scaleX = 0.0f;
    f32 scaleY = 0.0f;
    wchar_t screenshotFolder[260] = {};
    graphics::ObjectId defaultFramebuffer;

  protected:
    DisplayWindow() = default;
    bool m_graphicsOpen = false;

  private:
    PrimitiveDrawer m_drawer;
};

// Clears the window, shows one line of text and presents it (used while caches load).
void showProgressMessage(const wchar_t* format, ...);

// Shows a fatal window-system error: an error line in the log and on the standard error stream.
void showWindowSystemError(const char* message);
