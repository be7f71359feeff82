// EGL set-up on the surfaceless platform, the flavour matrix and the GL-error trap of the tests.
#include "tests/support/gl/GlHarness.h"
#include "renderer/opengl/GlFunctions.h"
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <cstdlib>
#include <cstring>

using opengl::gl;

namespace gltest {

namespace {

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

bool fail(const std::string& why) {
    state().reason = why;
    return false;
}

void APIENTRY debugCallback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                            const GLchar* message, const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        ADD_FAILURE() << "GL error reported through debug output: " << message;
}

bool createContext() {
    ContextState& s = state();
    const Flavour& flavour = currentFlavour();
    // Mesa reads its overrides when the first context is made.
    setenv(flavour.gles ? "MESA_GLES_VERSION_OVERRIDE" : "MESA_GL_VERSION_OVERRIDE",
           flavour.versionOverride, 1);
    if (flavour.extensionOverride[0] != '\0')
        setenv("MESA_EXTENSION_OVERRIDE", flavour.extensionOverride, 1);
    else
        unsetenv("MESA_EXTENSION_OVERRIDE");
    if (!flavour.gles && flavour.major * 10 + flavour.minor < 40)
        setenv("MESA_GLSL_VERSION_OVERRIDE", "330", 1);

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
    if (!eglChooseConfig(s.display, configAttribs, &config, 1, &count) || count < 1)
        return fail("no pbuffer config for the flavour");

    std::vector<EGLint> contextAttribs = {EGL_CONTEXT_MAJOR_VERSION, flavour.major,
                                          EGL_CONTEXT_MINOR_VERSION, flavour.minor,
                                          EGL_CONTEXT_OPENGL_DEBUG,  EGL_TRUE};
    if (!flavour.gles) {
        contextAttribs.push_back(EGL_CONTEXT_OPENGL_PROFILE_MASK);
        contextAttribs.push_back(EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT);
    }
    contextAttribs.push_back(EGL_NONE);
    s.context = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttribs.data());
    if (s.context == EGL_NO_CONTEXT)
        return fail("eglCreateContext failed for the flavour");
    const EGLint surfaceAttribs[] = {EGL_WIDTH, 256, EGL_HEIGHT, 256, EGL_NONE};
    s.surface = eglCreatePbufferSurface(s.display, config, surfaceAttribs);
    if (s.surface == EGL_NO_SURFACE)
        return fail("eglCreatePbufferSurface failed");
    if (!eglMakeCurrent(s.display, s.surface, s.surface, s.context))
        return fail("eglMakeCurrent failed");
    opengl::loadGlFunctions();
    const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    if (version == nullptr)
        return fail("no GL_VERSION");
    return true;
}

void installDebugCallback() {
    using Callback = void(APIENTRY*)(GLDEBUGPROC, const void*);
    using Control = void(APIENTRY*)(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean);
    const bool gles = currentFlavour().gles;
    auto callback = reinterpret_cast<Callback>(
        eglGetProcAddress(gles ? "glDebugMessageCallbackKHR" : "glDebugMessageCallback"));
    auto control = reinterpret_cast<Control>(
        eglGetProcAddress(gles ? "glDebugMessageControlKHR" : "glDebugMessageControl"));
    if (callback == nullptr || control == nullptr)
        return;
    gl.Enable(GL_DEBUG_OUTPUT);
    gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    callback(debugCallback, nullptr);
}

} // namespace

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
    ContextState& s = state();
    if (s.ok)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void expectNoGlErrors(const char* where) {
    for (int i = 0; i < 16; ++i) {
        const GLenum error = gl.GetError();
        if (error == GL_NO_ERROR)
            return;
        ADD_FAILURE() << "GL error 0x" << std::hex << error << " pending at " << where;
    }
}

std::vector<u8> readPixelsRGBA(s32 x, s32 y, s32 width, s32 height) {
    std::vector<u8> pixels(size_t(width) * height * 4, 0);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

u32 readPixel(s32 x, s32 y) {
    const std::vector<u8> p = readPixelsRGBA(x, y, 1, 1);
    return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24;
}

RenderTarget::RenderTarget(s32 width, s32 height) {
    GLint previous = 0;
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    gl.GenFramebuffers(1, &m_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    gl.GenRenderbuffers(1, &m_color);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_color);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_color);
    gl.GenRenderbuffers(1, &m_depth);
    gl.BindRenderbuffer(GL_RENDERBUFFER, m_depth);
    gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        ADD_FAILURE() << "the test render target is incomplete";
    gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, previous);
}

RenderTarget::~RenderTarget() {
    gl.DeleteFramebuffers(1, &m_fbo);
    gl.DeleteRenderbuffers(1, &m_color);
    gl.DeleteRenderbuffers(1, &m_depth);
}

void GlTest::SetUp() {
    if (!makeContextCurrent())
        GTEST_SKIP() << "GL flavour " << currentFlavour().name
                     << " unavailable: " << failureReason();
    installDebugCallback();
    expectNoGlErrors("test start");
}

void GlTest::TearDown() {
    if (state().ok) {
        gl.Finish();
        expectNoGlErrors("test end");
    }
}

namespace {
std::string glslHeader(bool fragment) {
    const Flavour& f = currentFlavour();
    if (f.gles && f.major == 2)
        return fragment ? "#version 100\nprecision mediump float;\n#define IN varying\n"
                          "#define OUT_COLOR gl_FragColor\n"
                        : "#version 100\n#define IN attribute\n#define OUT varying\n";
    std::string header = f.gles ? "#version 300 es\n" : "#version 330 core\n";
    if (fragment)
        return header + "precision mediump float;\n#define IN in\nout vec4 fragColor;\n"
                        "#define OUT_COLOR fragColor\n";
    return header + "#define IN in\n#define OUT out\n";
}

u32 compile(GLenum type, const std::string& text) {
    const GLuint shader = gl.CreateShader(type);
    const char* source = text.c_str();
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
        ADD_FAILURE() << "shader compile failed: " << log << "\n" << text;
    }
    return shader;
}

u32 link(const std::string& vertex, const std::string& fragment,
         std::initializer_list<std::pair<u32, const char*>> attributes) {
    const u32 vs = compile(GL_VERTEX_SHADER, glslHeader(false) + vertex);
    const u32 fs = compile(GL_FRAGMENT_SHADER, glslHeader(true) + fragment);
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    for (const auto& [location, name] : attributes)
        gl.BindAttribLocation(program, location, name);
    gl.LinkProgram(program);
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        gl.GetProgramInfoLog(program, sizeof log, nullptr, log);
        ADD_FAILURE() << "program link failed: " << log;
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}
} // namespace

u32 buildTriangleColorProgram() {
    return link("IN vec4 aPosition;\nIN vec4 aColor;\nOUT vec4 vColor;\n"
                "void main() { gl_Position = aPosition; vColor = aColor; }\n",
                "IN vec4 vColor;\nvoid main() { OUT_COLOR = vColor; }\n",
                {{0, "aPosition"}, {1, "aColor"}});
}

u32 buildRectColorProgram(f32 r, f32 g, f32 b, f32 a) {
    const u32 program =
        link("IN vec4 aRectPosition;\nvoid main() { gl_Position = aRectPosition; }\n",
             "uniform vec4 uColor;\nvoid main() { OUT_COLOR = uColor; }\n", {{5, "aRectPosition"}});
    if (program != 0) {
        gl.UseProgram(program);
        gl.Uniform4f(gl.GetUniformLocation(program, "uColor"), r, g, b, a);
        gl.UseProgram(0);
    }
    return program;
}

void deleteProgram(u32 program) {
    if (program != 0)
        gl.DeleteProgram(program);
}

} // namespace gltest
