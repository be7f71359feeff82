// EGL set-up on the surfaceless platform and the flavour matrix of the GL tests.
#include "tests/support/gl/GlContext.h"
#include "renderer/opengl/GlFunctions.h"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdlib>
#include <cstring>

using opengl::gl;

namespace gltest {

namespace {

// Creates one offscreen EGL context per process for the chosen flavour and answers questions about
// it. The flavour comes from the environment, and the first makeContextCurrent builds the display,
// context and pbuffer from it and loads the GL function table; later calls only bind them again.
// All of this lives in the single ContextState behind state(), along with the reason of a failed
// set-up. The extension and pixel helpers go through the GL table, so they need a successful
// makeContextCurrent first.
struct ContextState {
    bool attempted = false;
    bool ok = false;
    std::string reason;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

ContextState& state() {
    static ContextState s;
    return s;
}

// Returns false so that a set-up step can record its reason and leave in one statement.
bool fail(const std::string& why) {
    state().reason = why;
    return false;
}

bool createContext() {
    ContextState& s = state();
    const Flavour& flavour = currentFlavour();
    // The software rasteriser, also when a test program is run by hand on a machine with a GPU.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // Mesa reads its overrides when the first context is made.
    setenv(flavour.gles ? "MESA_GLES_VERSION_OVERRIDE" : "MESA_GL_VERSION_OVERRIDE",
           flavour.versionOverride, 1);
    // Cleared when the flavour has no override, since a value inherited from the shell would
    // change the extensions under test.
    if (flavour.extensionOverride[0] != '\0')
        setenv("MESA_EXTENSION_OVERRIDE", flavour.extensionOverride, 1);
    else
        unsetenv("MESA_EXTENSION_OVERRIDE");
    // Major and minor combine to one number: gl33 gives 33 and gets the GLSL override, gl45 gives
    // 45 and does not.
    if (!flavour.gles && flavour.major * 10 + flavour.minor < 40)
        setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);

    // An extension entry point, so it is looked up at run time and may be null.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr)
        return fail("eglGetPlatformDisplayEXT is missing");
    s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (s.display == EGL_NO_DISPLAY)
        return fail("no surfaceless EGL display");
    EGLint eglMajor = 0, eglMinor = 0;
    if (!eglInitialize(s.display, &eglMajor, &eglMinor))
        return fail("eglInitialize failed");
    // The bound API decides which kind of context eglCreateContext makes, so this must come before
    // it.
    if (!eglBindAPI(flavour.gles ? EGL_OPENGL_ES_API : EGL_OPENGL_API))
        return fail("eglBindAPI failed");

    const EGLint renderable = flavour.gles
                                  ? (flavour.major >= 3 ? EGL_OPENGL_ES3_BIT : EGL_OPENGL_ES2_BIT)
                                  : EGL_OPENGL_BIT;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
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
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig can succeed with no match, hence the check of count as well.
    if (!eglChooseConfig(s.display, configAttribs, &config, 1, &count) || count < 1)
        return fail("no pbuffer config for the flavour");

    std::vector<EGLint> contextAttribs = {EGL_CONTEXT_MAJOR_VERSION, flavour.major,
                                          EGL_CONTEXT_MINOR_VERSION, flavour.minor,
                                          EGL_CONTEXT_OPENGL_DEBUG,  EGL_TRUE};
    // The profile mask applies to desktop GL only, so the ES flavours go without it.
    if (!flavour.gles) {
        contextAttribs.push_back(EGL_CONTEXT_OPENGL_PROFILE_MASK);
        contextAttribs.push_back(EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT);
    }
    contextAttribs.push_back(EGL_NONE);
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttribs.data());
    if (s.context == EGL_NO_CONTEXT)
        return fail("eglCreateContext failed for the flavour");
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 256, EGL_HEIGHT, 256, EGL_NONE};
    // This 256 by 256 pbuffer is the default framebuffer of the tests.
    s.surface = eglCreatePbufferSurface(s.display, config, surfaceAttribs);
    if (s.surface == EGL_NO_SURFACE)
        return fail("eglCreatePbufferSurface failed");
    if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context))
        return fail("eglMakeCurrent failed");
    // Comes after eglMakeCurrent and before the first use of gl, whose entries it fills.
    opengl::loadGlFunctions();
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    if (version == nullptr)
        return fail("no GL_VERSION");
    return true;
}

} // namespace

// The order matters in one place: the first entry is the default of currentFlavour.
const std::vector<Flavour>& flavours() {
    static const std::vector<Flavour> table = {
        {"gl45", false, 4, 5, "4.5", ""},
        {"gl33", false, 3, 3, "3.3",
         "-GL_ARB_buffer_storage -GL_ARB_texture_storage -GL_ARB_shader_image_load_store "
         "-GL_ARB_texture_barrier -GL_ARB_get_program_binary"},
        {"gles32", true, 3, 2, "3.2", ""},
        {"gles30", true, 3, 0, "3.0", ""},
        {"gles20", true, 2, 0, "2.0", ""},
    };
    return table;
}

const Flavour& currentFlavour() {
    // Chosen once per process, so later changes of the variable have no effect. An unset or
    // unknown name gives gl45. The pointer stays valid because the table is static and constant.
    static const Flavour* chosen = [] {
        const char* wanted = std::getenv("VANTORIX_GL_FLAVOUR");
        for (const Flavour& flavour : flavours())
            if (wanted != nullptr && std::strcmp(wanted, flavour.name) == 0)
                return &flavour;
        return &flavours().front();
    }();
    return *chosen;
}

bool makeContextCurrent() {
    ContextState& s = state();
    // Set-up is tried only once: after a failure each later call returns false at once, and
    // failureReason keeps the first cause.
    if (!s.attempted) {
        s.attempted = true;
        s.ok = createContext();
        return s.ok;
    }
    return s.ok && eglMakeCurrent(s.display, s.surface, s.surface, s.context);
}

const std::string& failureReason() {
    return state().reason;
}

void releaseContext() {
    // Only unbinds; the context and surface stay, so makeContextCurrent can bind them again.
    ContextState& s = state();
    if (s.ok)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool contextHasExtension(const char* name) {
    const Flavour& flavour = currentFlavour();
    // ES 2.0 has no indexed extension query, only one space-separated string. The padding makes a
    // name match as a whole word: GL_OES_depth_texture is not found inside
    // GL_OES_depth_texture_cube_map.
    if (flavour.gles && flavour.major == 2) {
        const auto* list = reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS));
        const std::string padded = " " + std::string(list ? list : "") + " ";
        return padded.find(std::string(" ") + name + " ") != std::string::npos;
    }
    GLint count = 0;
    gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, i));
        if (extension != nullptr && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

// Never starts the set-up itself, and stays true after releaseContext.
bool contextReady() {
    return state().attempted && state().ok;
}

std::vector<u8> readPixelsRGBA(s32 x, s32 y, s32 width, s32 height) {
    // Four bytes per pixel, so 2 by 3 pixels take 24 bytes. GL returns the bottom row first.
    std::vector<u8> pixels(size_t(width) * height * 4, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

u32 readPixel(s32 x, s32 y) {
    const std::vector<u8> p = readPixelsRGBA(x, y, 1, 1);
    // Red lands in the lowest byte: opaque red (255, 0, 0, 255) becomes 0xFF0000FF.
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

} // namespace gltest
