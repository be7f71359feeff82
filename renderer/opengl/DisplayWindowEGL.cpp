// Display window over EGL: X11 window surfaces, off-screen pbuffers, the emulated front buffer and
// screen reads.
#include "renderer/opengl/DisplayWindowEGL.h"

#include <EGL/eglext.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/ContextImpl.h"
#include "renderer/opengl/GlFunctions.h"
#include "settings/ScreenshotWriter.h"
#include "settings/SettingsExports.h"
#include "textures/N64TextureCache.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace opengl {

GlApi requestedGlApi() {
    const char* api = std::getenv("VANTORIX_GL_API");
    if (api == nullptr)
        return GlApi::DesktopCore;
    const std::string value(api);
    if (value == "gles3")
        return GlApi::GLES3;
    if (value == "gles2")
        return GlApi::GLES2;
    return GlApi::DesktopCore;
}

namespace {

bool xErrorSeen = false;
int recordXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

// True when the id names a window on the display; X errors are caught instead of ending the host.
bool windowExists(Display* display, Window window) {
    xErrorSeen = false;
    auto previous = XSetErrorHandler(recordXError);
    XWindowAttributes attributes;
    const Status ok = XGetWindowAttributes(display, window, &attributes);
    XSync(display, False);
    XSetErrorHandler(previous);
    return ok != 0 && !xErrorSeen;
}

EGLDisplay platformDisplay(EGLenum platform, void* nativeDisplay) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return EGL_NO_DISPLAY;
    return getPlatformDisplay(platform, nativeDisplay, nullptr);
}

} // namespace

// The context is released by the worker at ROM close; at process exit EGL may already be gone.
DisplayWindowEGL::~DisplayWindowEGL() = default;

bool DisplayWindowEGL::startContext() {
    stopContext();
    m_xWindow = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(hostWindows.mainWindow));
    if (m_xWindow != 0) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr || !windowExists(display, m_xWindow)) {
            if (display != nullptr)
                XCloseDisplay(display);
            m_xWindow = 0;
            showWindowSystemError("Error while getting a device context!");
            return false;
        }
        m_xDisplay = display;
        m_display = platformDisplay(EGL_PLATFORM_X11_KHR, display);
    } else {
        m_display = platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    }
    if (m_display == EGL_NO_DISPLAY || eglInitialize(m_display, nullptr, nullptr) != EGL_TRUE) {
        m_display = EGL_NO_DISPLAY;
        showWindowSystemError("Error while getting a device context!");
        stopContext();
        return false;
    }

    const GlApi api = requestedGlApi();
    m_api = api;
    eglBindAPI(api == GlApi::DesktopCore ? EGL_OPENGL_API : EGL_OPENGL_ES_API);
    const EGLint renderable = api == GlApi::DesktopCore ? EGL_OPENGL_BIT
                              : api == GlApi::GLES3     ? EGL_OPENGL_ES3_BIT
                                                        : EGL_OPENGL_ES2_BIT;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       offScreen() ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       renderable,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_NONE};
    EGLint count = 0;
    if (eglChooseConfig(m_display, configAttributes, &m_config, 1, &count) != EGL_TRUE ||
        count == 0) {
        showWindowSystemError("Unable to find a suitable pixel format!");
        stopContext();
        return false;
    }

    EGLint contextAttributes[8];
    int n = 0;
    if (api == GlApi::DesktopCore) {
        contextAttributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
        contextAttributes[n++] = 3;
        contextAttributes[n++] = EGL_CONTEXT_MINOR_VERSION;
        contextAttributes[n++] = 3;
        contextAttributes[n++] = EGL_CONTEXT_OPENGL_PROFILE_MASK;
        contextAttributes[n++] = EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    } else {
        contextAttributes[n++] = EGL_CONTEXT_MAJOR_VERSION;
        contextAttributes[n++] = api == GlApi::GLES3 ? 3 : 2;
    }
    contextAttributes[n] = EGL_NONE;
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        showWindowSystemError("Error while creating OpenGL context!");
        stopContext();
        return false;
    }

    screenWidth = static_cast<u32>(currentSettings.video.windowedWidth);
    screenHeight = static_cast<u32>(currentSettings.video.windowedHeight);
    if (!makeSurface(screenWidth, screenHeight)) {
        showWindowSystemError("Error while making OpenGL context current!");
        stopContext();
        return false;
    }
    loadGlFunctions();
    eglSwapInterval(m_display, currentSettings.video.verticalSync != 0 ? 1 : 0);
    logMessage(LOG_LEVEL_DEBUG, "OpenGL version: %s\n",
               reinterpret_cast<const char*>(gl.GetString(GL_VERSION)));
    return resizeWindow();
}

bool DisplayWindowEGL::makeSurface(u32 surfaceWidth, u32 surfaceHeight) {
    issueHeldDraw(); // before the surface it was drawn for goes
    if (surfaceWidth == 0 || surfaceHeight == 0)
        surfaceWidth = surfaceHeight = 1;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    destroySurfaces();
    if (offScreen()) {
        const EGLint attributes[] = {EGL_WIDTH, static_cast<EGLint>(surfaceWidth), EGL_HEIGHT,
                                     static_cast<EGLint>(surfaceHeight), EGL_NONE};
        m_surface = eglCreatePbufferSurface(m_display, m_config, attributes);
        if (m_surface != EGL_NO_SURFACE) {
            m_shownSurface = eglCreatePbufferSurface(m_display, m_config, attributes);
            if (m_shownSurface == EGL_NO_SURFACE)
                logMessage(LOG_LEVEL_NOTICE,
                           "No second off-screen buffer: each frame is copied to be read back\n");
        }
    } else {
        m_surface = eglCreatePlatformWindowSurface(m_display, m_config, &m_xWindow, nullptr);
    }
    if (m_surface == EGL_NO_SURFACE ||
        eglMakeCurrent(m_display, m_surface, m_surface, m_context) != EGL_TRUE)
        return false;
    m_surfaceWidth = surfaceWidth;
    m_surfaceHeight = surfaceHeight;
    return true;
}

void DisplayWindowEGL::destroySurfaces() {
    for (EGLSurface* surface : {&m_surface, &m_shownSurface}) {
        if (*surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, *surface);
        *surface = EGL_NO_SURFACE;
    }
    m_shownValid = false;
    m_black[0] = m_black[1] = BlackRecord{};
}

DisplayWindowEGL::BlackRecord* DisplayWindowEGL::blackRecord(EGLSurface surface) {
    if (!pbuffersTakeTurns() || !defaultFramebuffer.isNull())
        return nullptr;
    for (BlackRecord& record : m_black)
        if (record.surface == surface)
            return &record;
    for (BlackRecord& record : m_black)
        if (record.surface != m_surface && record.surface != m_shownSurface) {
            record = BlackRecord{};
            record.surface = surface;
            return &record;
        }
    return nullptr;
}

bool DisplayWindowEGL::blackOutside(const s32 box[4]) {
    const BlackRecord* record = blackRecord(m_surface);
    return record != nullptr && record->black &&
           record->writes == opengl::ContextImpl::windowWrites() &&
           std::equal(box, box + 4, record->box);
}

void DisplayWindowEGL::markBlackOutside(const s32 box[4]) {
    if (BlackRecord* record = blackRecord(m_surface)) {
        record->black = true;
        std::copy(box, box + 4, record->box);
        record->writes = opengl::ContextImpl::windowWrites();
    }
}

void DisplayWindowEGL::stopContext() {
    if (m_display != EGL_NO_DISPLAY && eglGetCurrentContext() == m_context)
        issueHeldDraw();
    heldDraw = nullptr;
    if (m_display != EGL_NO_DISPLAY && m_context != EGL_NO_CONTEXT && m_frontFbo != 0 &&
        eglGetCurrentContext() == m_context) {
        gl.DeleteFramebuffers(1, &m_frontFbo);
        gl.DeleteTextures(1, &m_frontColor);
    }
    m_frontFbo = m_frontColor = 0;
    m_frontWidth = m_frontHeight = 0;
    if (m_display != EGL_NO_DISPLAY) {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        destroySurfaces();
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        eglTerminate(m_display);
        eglReleaseThread();
    }
    m_display = EGL_NO_DISPLAY;
    m_surface = m_shownSurface = EGL_NO_SURFACE;
    m_shownValid = false;
    m_context = EGL_NO_CONTEXT;
    if (m_xDisplay != nullptr)
        XCloseDisplay(static_cast<Display*>(m_xDisplay));
    m_xDisplay = nullptr;
    m_graphicsOpen = false;
}

namespace {

// The back end's state cache while the OpenGL back end runs: the window binds through it, so the
// cache stays true and no binding has to be asked of GL (a query that can stall) and restored.
opengl::GlStateCache* backendStateCache() {
    auto* impl = dynamic_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    return impl != nullptr ? impl->stateCache() : nullptr;
}

// Binds a texture to the 2D target of the active unit for the calls that follow; restore (when not
// null) receives what to bind back afterwards, as no cache keeps it.
void bindWindowTexture(GLuint texture, GLint* restore) {
    if (opengl::GlStateCache* cache = backendStateCache()) {
        const s32 active = cache->textureBinding.activeUnit;
        cache->bindTextureForUpdate(active >= 0 ? static_cast<u32>(active) : 0, GL_TEXTURE_2D,
                                    texture);
        return;
    }
    if (restore != nullptr)
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, restore);
    gl.BindTexture(GL_TEXTURE_2D, texture);
}

void restoreWindowTexture(GLint texture) {
    if (backendStateCache() == nullptr)
        gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
}

// The read binding to put back after a window read: the cache's record when it knows it, else
// what GL reports.
struct ReadBinding {
    bool cached = false;
    u32 target = GL_READ_FRAMEBUFFER;
    GLint name = 0;
};

// askGl: the binding to put back is asked of GL, for the reads outside the frame (screenshots),
// which must leave even a binding made past the cache as they found it.
ReadBinding bindReadFramebuffer(GLuint framebuffer, bool askGl = false) {
    ReadBinding previous;
    opengl::GlStateCache* cache = backendStateCache();
    if (!askGl && cache != nullptr && cache->framebufferBinding.target != opengl::UNKNOWN_TARGET) {
        previous.cached = true;
        previous.target = cache->framebufferBinding.target;
        previous.name = static_cast<GLint>(cache->framebufferBinding.name);
        cache->framebufferBinding.bind(GL_READ_FRAMEBUFFER, framebuffer);
        return previous;
    }
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous.name);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    return previous;
}

void restoreReadFramebuffer(const ReadBinding& previous) {
    opengl::GlStateCache* cache = backendStateCache();
    if (previous.cached && cache != nullptr)
        cache->framebufferBinding.bind(previous.target, static_cast<u32>(previous.name));
    else
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous.name));
}

} // namespace

void DisplayWindowEGL::resizeFrontBuffer(u32 bufferWidth, u32 bufferHeight) {
    if (m_frontFbo != 0 && bufferWidth == m_frontWidth && bufferHeight == m_frontHeight)
        return;
    if (m_frontFbo == 0) {
        gl.GenFramebuffers(1, &m_frontFbo);
        gl.GenTextures(1, &m_frontColor);
    }
    GLint boundTexture = 0;
    bindWindowTexture(m_frontColor, &boundTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(bufferWidth),
                  static_cast<GLsizei>(bufferHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const ReadBinding boundRead = bindReadFramebuffer(m_frontFbo);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_frontColor,
                            0);
    restoreReadFramebuffer(boundRead);
    restoreWindowTexture(boundTexture);
    m_frontWidth = bufferWidth;
    m_frontHeight = bufferHeight;
}

void DisplayWindowEGL::swapWindowBuffers() {
    if (m_display == EGL_NO_DISPLAY || m_surface == EGL_NO_SURFACE)
        return;
    issueHeldDraw(); // into the surface being finished
    if (pbuffersTakeTurns()) {
        // What was drawn on the finished pbuffer since it was marked black outside its box
        // voids the mark; the other one's mark holds as of now.
        const u64 writes = opengl::ContextImpl::windowWrites();
        if (BlackRecord* finished = blackRecord(m_surface); finished && finished->writes != writes)
            finished->black = false;
        // Nothing is shown off-screen: the next frame goes into the other pbuffer.
        if (eglMakeCurrent(m_display, m_shownSurface, m_shownSurface, m_context) == EGL_TRUE) {
            std::swap(m_surface, m_shownSurface);
            m_shownValid = true;
            if (BlackRecord* next = blackRecord(m_surface))
                next->writes = writes;
            return;
        }
        m_black[0] = m_black[1] = BlackRecord{};
        logMessage(LOG_LEVEL_NOTICE,
                   "Could not draw into the second off-screen buffer: each frame is copied to be "
                   "read back\n");
        eglDestroySurface(m_display, m_shownSurface);
        m_shownSurface = EGL_NO_SURFACE;
        m_shownValid = false;
    }
    // A window's front buffer cannot be read on GLES (nor a pbuffer's, which has none): keep a
    // copy of what is shown.
    resizeFrontBuffer(m_surfaceWidth, m_surfaceHeight);
    GLint boundTexture = 0;
    const ReadBinding boundRead = bindReadFramebuffer(0);
    bindWindowTexture(m_frontColor, &boundTexture);
    gl.CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(m_frontWidth),
                         static_cast<GLsizei>(m_frontHeight));
    restoreWindowTexture(boundTexture);
    restoreReadFramebuffer(boundRead);
    eglSwapBuffers(m_display, m_surface);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "pixels are packed as little-endian words");

namespace {

u32 loadWord(const u8* p) {
    u32 word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

void storeWord(u8* p, u32 word) {
    std::memcpy(p, &word, sizeof word);
}

template <bool Bgra> void packBgr(const u8* in, u8* out, size_t pixels) {
    // Each pixel as a word holding blue, green and red in its low three bytes.
    const auto bgr = [](u32 pixel) {
        return Bgra ? pixel & 0xFFFFFF : __builtin_bswap32(pixel) >> 8;
    };
    size_t i = 0;
    // Four pixels make three whole words.
    for (; i + 4 <= pixels; i += 4, in += 16, out += 12) {
        const u32 p0 = bgr(loadWord(in)), p1 = bgr(loadWord(in + 4)), p2 = bgr(loadWord(in + 8)),
                  p3 = bgr(loadWord(in + 12));
        storeWord(out, p0 | p1 << 24);
        storeWord(out + 4, p1 >> 8 | p2 << 16);
        storeWord(out + 8, p2 >> 16 | p3 << 8);
    }
    for (; i < pixels; ++i, in += 4, out += 3) {
        const u32 pixel = bgr(loadWord(in));
        out[0] = static_cast<u8>(pixel);
        out[1] = static_cast<u8>(pixel >> 8);
        out[2] = static_cast<u8>(pixel >> 16);
    }
}

} // namespace

void packBgrPixels(const u8* in, u8* out, size_t pixels, bool bgra) {
    if (bgra)
        packBgr<true>(in, out, pixels);
    else
        packBgr<false>(in, out, pixels);
}

namespace {

// Reads w x h pixels at (x, y) of the framebuffer object into rows of w x 4 bytes (RGBA, or BGRA
// when bgra), bottom row first.  Every read of the back end sets its own pack alignment, so it
// is not restored.
void readFramebufferPixels(GLuint framebuffer, u32 x, u32 y, u32 w, u32 h, u8* rgba, bool askGl,
                           bool bgra = false) {
    const ReadBinding boundRead = bindReadFramebuffer(framebuffer, askGl);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                  static_cast<GLsizei>(h), bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    restoreReadFramebuffer(boundRead);
}

// RGBA (or BGRA) rows repacked as the screenshot writer takes them: RGB rows padded to a
// multiple of 4 bytes, bottom row first.  Empty when a row would be too long.
std::vector<u8> screenshotRows(const std::vector<u8>& rgba, u32 w, u32 h, bool bgra = false) {
    const size_t stride = screenshotStride(static_cast<int>(std::min<u32>(w, INT_MAX)));
    std::vector<u8> rows;
    if (stride == 0 || rgba.size() < static_cast<size_t>(w) * h * 4)
        return rows;
    rows.assign(stride * h, 0);
    const size_t red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
    for (u32 row = 0; row < h; ++row)
        for (u32 column = 0; column < w; ++column) {
            const u8* pixel = &rgba[(static_cast<size_t>(row) * w + column) * 4];
            u8* out = &rows[row * stride + column * 3];
            out[0] = pixel[red];
            out[1] = pixel[1];
            out[2] = pixel[blue];
        }
    return rows;
}

} // namespace

bool DisplayWindowEGL::readFront(u32 x, u32 y, u32 readWidth, u32 readHeight, std::vector<u8>& rgba,
                                 bool askGl, bool& bgra) {
    // The shown pbuffer is read as the read surface of the default framebuffer, for this read only.
    issueHeldDraw();
    const bool shownSurface = pbuffersTakeTurns();
    const GLuint framebuffer = shownSurface ? 0 : m_frontFbo;
    const bool available = shownSurface ? m_shownValid : m_frontFbo != 0;
    const u32 frontWidth = shownSurface ? m_surfaceWidth : m_frontWidth;
    const u32 frontHeight = shownSurface ? m_surfaceHeight : m_frontHeight;
    // Desktop GL reads a surface in its own pixel order (BGRA on Mesa), which spares a
    // conversion pass of the read; GLES and the RGBA front texture are read as RGBA.
    bgra = shownSurface && m_api == GlApi::DesktopCore;
    const size_t size = static_cast<size_t>(readWidth) * readHeight * 4;
    // Only what lies inside the front buffer is read; the rest stays black.
    const u32 w = x < frontWidth ? std::min(readWidth, frontWidth - x) : 0;
    const u32 h = y < frontHeight ? std::min(readHeight, frontHeight - y) : 0;
    const bool whole = available && size != 0 && w == readWidth && h == readHeight;
    if (whole)
        rgba.resize(size); // every byte is read: the caller's buffer needs no clearing
    else
        rgba.assign(size, 0);
    if (!available || w == 0 || h == 0)
        return available;
    if (shownSurface &&
        eglMakeCurrent(m_display, m_surface, m_shownSurface, m_context) != EGL_TRUE) {
        logMessage(LOG_LEVEL_ERROR, "The shown off-screen buffer could not be read\n");
        rgba.assign(size, 0);
        return false;
    }
    if (whole) {
        readFramebufferPixels(framebuffer, x, y, w, h, rgba.data(), askGl, bgra);
    } else {
        std::vector<u8> rows(static_cast<size_t>(w) * h * 4);
        readFramebufferPixels(framebuffer, x, y, w, h, rows.data(), askGl, bgra);
        for (u32 row = 0; row < h; ++row)
            std::memcpy(rgba.data() + static_cast<size_t>(row) * readWidth * 4,
                        rows.data() + static_cast<size_t>(row) * w * 4, static_cast<size_t>(w) * 4);
    }
    if (shownSurface)
        eglMakeCurrent(m_display, m_surface, m_surface, m_context);
    return true;
}

void DisplayWindowEGL::readScreen(void** dest, s32* outWidth, s32* outHeight) {
    if (dest == nullptr || outWidth == nullptr || outHeight == nullptr)
        return;
    *outWidth = static_cast<s32>(width);
    *outHeight = static_cast<s32>(height);
    *dest = nullptr;
    if (!m_graphicsOpen || width == 0 || height == 0)
        return;
    auto* pixels = static_cast<u8*>(std::malloc(static_cast<size_t>(width) * height * 3));
    if (pixels == nullptr)
        return;
    std::vector<u8>& rgba = m_screenRead;
    bool bgra = false;
    readFront(0, heightOffset, width, height, rgba, false, bgra);
    packBgrPixels(rgba.data(), pixels, static_cast<size_t>(width) * height, bgra);
    *dest = pixels;
}

// The whole screen is taken, bars around the drawing area included; the rows are
// padded as the writer expects, whatever the width.
void DisplayWindowEGL::saveFrontBufferScreenshot() {
    if (!m_graphicsOpen || screenWidth == 0 || screenHeight == 0)
        return;
    if (screenshotStride(static_cast<int>(std::min<u32>(screenWidth, INT_MAX))) == 0 ||
        screenHeight > static_cast<u32>(INT_MAX)) {
        logMessage(LOG_LEVEL_ERROR, "Screenshot not taken: the screen of %u x %u is too large\n",
                   screenWidth, screenHeight);
        return;
    }
    std::vector<u8> rgba;
    bool bgra = false;
    readFront(0, heightOffset, screenWidth, screenHeight, rgba, true, bgra);
    const std::vector<u8> rows = screenshotRows(rgba, screenWidth, screenHeight, bgra);
    SaveScreenshot(screenshotFolder, rspState.romName, static_cast<int>(screenWidth),
                   static_cast<int>(screenHeight), rows.empty() ? nullptr : rows.data());
}

void DisplayWindowEGL::saveFramebufferScreenshot(graphics::ObjectId framebuffer,
                                                 TextureCacheEntry* texture) {
    if (!m_graphicsOpen || texture == nullptr || texture->realWidth == 0 ||
        texture->realHeight == 0) {
        logMessage(LOG_LEVEL_ERROR,
                   "Frame-buffer screenshot not taken: no open graphics or no texture size\n");
        return;
    }
    const u32 w = texture->realWidth, h = texture->realHeight;
    std::vector<u8> rgba(static_cast<size_t>(w) * h * 4, 0);
    readFramebufferPixels(framebuffer.name(), 0, 0, w, h, rgba.data(), true);
    const std::vector<u8> rows = screenshotRows(rgba, w, h);
    SaveScreenshot(screenshotFolder, rspState.romName, static_cast<int>(w), static_cast<int>(h),
                   rows.empty() ? nullptr : rows.data());
}

void DisplayWindowEGL::setX11Fullscreen(bool on) {
    auto* display = static_cast<Display*>(m_xDisplay);
    if (display == nullptr)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = m_xWindow;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = on ? 1 : 0; // add or remove
    event.xclient.data.l[1] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void DisplayWindowEGL::toggleFullscreen() {
    fullscreen = !fullscreen;
    setX11Fullscreen(fullscreen);
    resizeWindow();
}

bool DisplayWindowEGL::resizeWindow() {
    if (fullscreen) {
        screenWidth = static_cast<u32>(currentSettings.video.fullscreenWidth);
        screenHeight = static_cast<u32>(currentSettings.video.fullscreenHeight);
    } else {
        screenWidth = static_cast<u32>(currentSettings.video.windowedWidth);
        screenHeight = static_cast<u32>(currentSettings.video.windowedHeight);
    }
    // An X11 host has no status bar inside our surface.
    heightOffset = 0;
    updateDrawingArea();
    if (m_display == EGL_NO_DISPLAY)
        return false;
    if (offScreen()) {
        if (screenWidth != m_surfaceWidth || screenHeight != m_surfaceHeight)
            return makeSurface(screenWidth, screenHeight);
        return true;
    }
    auto* display = static_cast<Display*>(m_xDisplay);
    if (!fullscreen)
        XResizeWindow(display, m_xWindow, screenWidth, screenHeight);
    XSync(display, False);
    m_surfaceWidth = screenWidth;
    m_surfaceHeight = screenHeight;
    return true;
}

} // namespace opengl
