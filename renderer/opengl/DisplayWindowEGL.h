// The display window over EGL: a window surface on the host's X11 window, or an off-screen pbuffer.
#pragma once
#include <EGL/egl.h>

#include <vector>

#include "renderer/DisplayWindow.h"

namespace opengl {

// Which GL the context is made for: desktop core profile, or GLES 3 or 2.
enum class GlApi { DesktopCore, GLES3, GLES2 };
// From the environment (VANTORIX_GL_API = "gl", "gles3" or "gles2"); desktop by default.
GlApi requestedGlApi();

// pixels 4-byte pixels (RGBA, or BGRA when bgra) as the 3-byte blue, green, red pixels that
// ReadScreen gives, alpha dropped.
void packBgrPixels(const u8* in, u8* out, size_t pixels, bool bgra);

class DisplayWindowEGL final : public DisplayWindow {
  public:
    ~DisplayWindowEGL() override;
    bool startContext() override;
    void stopContext() override;
    void swapWindowBuffers() override;
    void saveFrontBufferScreenshot() override;
    void saveFramebufferScreenshot(graphics::ObjectId framebuffer,
                                   TextureCacheEntry* texture) override;
    void toggleFullscreen() override;
    bool resizeWindow() override;
    void readScreen(void** dest, s32* width, s32* height) override;
    graphics::ObjectId getDefaultFramebuffer() override { return graphics::ObjectId::Null; }
    // Known only for the two pbuffers that take turns, which keep their pixels between frames.
    bool blackOutside(const s32 box[4]) override;
    void markBlackOutside(const s32 box[4]) override;

    bool offScreen() const { return m_xWindow == 0; }

  private:
    bool makeSurface(u32 surfaceWidth, u32 surfaceHeight);
    void resizeFrontBuffer(u32 bufferWidth, u32 bufferHeight);
    bool pbuffersTakeTurns() const { return offScreen() && m_shownSurface != EGL_NO_SURFACE; }
    void destroySurfaces();
    // RGBA rows of the emulated front buffer, bottom row first; BGRA when bgra comes back set.
    // askGl: put the read binding back as GL reports it (screenshots), not as the cache has it.
    bool readFront(u32 x, u32 y, u32 readWidth, u32 readHeight, std::vector<u8>& rgba, bool askGl,
                   bool& bgra);
    void setX11Fullscreen(bool on);

    void* m_xDisplay = nullptr;
    unsigned long m_xWindow = 0;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    GlApi m_api = GlApi::DesktopCore;
    EGLContext m_context = EGL_NO_CONTEXT;
    // The surface drawn into.  Off-screen, a second pbuffer takes turns with it: a swap makes the
    // other one the drawn surface, and the one just finished is what screen reads see, so no
    // frame is copied.  Where the second pbuffer cannot be had, the front-buffer copy below is
    // used.
    EGLSurface m_surface = EGL_NO_SURFACE;
    EGLSurface m_shownSurface = EGL_NO_SURFACE;
    // m_shownSurface holds a presented frame (none before the first swap after it was made).
    bool m_shownValid = false;
    u32 m_surfaceWidth = 0;
    u32 m_surfaceHeight = 0;
    // The emulated front buffer of a window surface: the back buffer is copied here before each
    // swap.
    u32 m_frontFbo = 0;
    u32 m_frontColor = 0;
    u32 m_frontWidth = 0;
    u32 m_frontHeight = 0;
    // ReadScreen's RGBA rows, kept so that a read each frame allocates nothing.
    std::vector<u8> m_screenRead;
    // Per pbuffer: black outside box as of the window-write count writes (rebased when the
    // pbuffer becomes the drawn one again, as the writes between went to the other).
    struct BlackRecord {
        EGLSurface surface = EGL_NO_SURFACE;
        bool black = false;
        s32 box[4] = {};
        u64 writes = 0;
    };
    BlackRecord m_black[2];
    BlackRecord* blackRecord(EGLSurface surface);
};

} // namespace opengl
