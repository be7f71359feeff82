// The window as frame-buffer emulation uses it: its sizes and swap count, the host's requests,
// presenting and the drawer's copies.
#pragma once
#include <atomic>

#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

struct CopyRectParams;

// The display window implements this and the session gives it out; frame-buffer emulation sees
// no more of the window and its drawer than what is here.
class ScreenWindow {
  public:
    static ScreenWindow& instance();
    virtual ~ScreenWindow() = default;

    // Creates the GL context and makes it current on the calling thread.
    virtual bool startContext() = 0;
    virtual void swapWindowBuffers() = 0;
    // Writes the shown picture through the screenshot writer.
    virtual void saveFrontBufferScreenshot() = 0;
    virtual void toggleFullscreen() = 0;
    virtual bool resizeWindow() = 0;
    // The on-screen display, then the swap.
    virtual void presentFrame() = 0;
    // Window pixels per VI pixel; nothing while the VI size is unknown.
    virtual void recomputeScreenScale() = 0;

    // The drawer's GPU objects, rebuilt around a fullscreen switch or a resize.
    virtual void createRenderData() = 0;
    virtual void destroyRenderData() = 0;
    // A textured copy of the source rectangle into the bound draw framebuffer.
    virtual void drawTextureCopyRect(const CopyRectParams& params) = 0;
    // The same copy as a framebuffer blit, drawn when the blit is refused.
    virtual void blitRectWithFallback(const CopyRectParams& params) = 0;
    virtual void drawOnScreenInfo() = 0;

    // Whether the surface drawn into is known to hold black (0, 0, 0, 0) everywhere outside box
    // (left, bottom, right, top, in its rows from the bottom), with nothing drawn on it since it
    // was marked so: a copy that fills the same box then needs no clear around it.
    virtual bool blackOutside(const s32 box[4]) {
        (void)box;
        return false;
    }
    // Marks the surface drawn into as black outside box as of now.
    virtual void markBlackOutside(const s32 box[4]) { (void)box; }

    // Requests raised on host threads and served by the worker's screen update.
    std::atomic<bool> screenshotRequested{false};
    std::atomic<bool> toggleFullscreenRequested{false};
    std::atomic<bool> resizeRequested{false};

    u32 swapCount = 0;
    u32 width = 0;
    u32 height = 0;
    u32 heightOffset = 0;
    u32 screenWidth = 0;
    u32 screenHeight = 0;
    f32 scaleX = 0.0f;
    f32 scaleY = 0.0f;
    graphics::ObjectId defaultFramebuffer;

  protected:
    ScreenWindow() = default;
};
