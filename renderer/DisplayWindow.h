// The window and GL-context owner; its drawer is the one through which every primitive is drawn.
#pragma once
#include "core/Types.h"
#include "core/VertexBuffers.h"
#include "framebuffer/ScreenWindow.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/ObjectId.h"

struct TextureCacheEntry;

// The drawing surface of the plugin: the host's window (or an off-screen surface
// when the host gives none), the GL context made on it, the drawing area after
// the aspect rule, and the host's fullscreen, resize and screenshot requests.
// Everything but instance() and the request flags runs on the worker thread.
class DisplayWindow : public ScreenWindow {
  public:
    static DisplayWindow& instance();

    virtual void stopContext() = 0;
    virtual void saveFramebufferScreenshot(graphics::ObjectId framebuffer,
                                           TextureCacheEntry* texture) = 0;
    // width x height x 3 bytes (BGR, bottom row first) from the C allocator; the caller frees it.
    virtual void readScreen(void** dest, s32* width, s32* height) = 0;
    virtual graphics::ObjectId getDefaultFramebuffer() = 0;

    // Worker start-up: the context, the graphics back end and the drawer's render data.
    void openGraphics();
    // The reverse of openGraphics: render data, then the back end, then the context.
    void closeGraphics();
    void presentFrame() override;
    void recomputeScreenScale() override;
    // The frame-buffer layer's way to the drawer.
    void createRenderData() override { m_drawer.createRenderData(); }
    void destroyRenderData() override { m_drawer.destroyRenderData(); }
    void drawTextureCopyRect(const CopyRectParams& params) override {
        m_drawer.drawTextureCopyRect(params);
    }
    void blitRectWithFallback(const CopyRectParams& params) override {
        m_drawer.blitRectWithFallback(params);
    }
    void drawOnScreenInfo() override { m_drawer.drawOnScreenInfo(); }
    // The aspect rule: the drawing area inside screenWidth x screenHeight.
    void updateDrawingArea();
    bool isAdjustScreenActive() const;

    bool isFullscreen() const { return fullscreen; }
    bool graphicsOpen() const { return m_graphicsOpen; }
    PrimitiveDrawer& drawer() { return m_drawer; }

    bool fullscreen = false;
    // The "adjust" aspect mode is one value, read by the vertex pipeline and modify-vertex too;
    // these are the window's names for it (written by updateDrawingArea).
    // (Bound through the session's accessor: the window is built with the session, maybe before
    // the screenAdjust reference itself is bound.)
    bool& adjustScreen = sessionScreenAdjust().adjustScreen;
    f32& adjustScale = sessionScreenAdjust().adjustScale;
    wchar_t screenshotFolder[260] = {};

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
