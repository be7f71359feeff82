// The GL-error trap, the test fixture, a render target and small programs of the rendering tests.
#include "tests/support/gl/GlHarness.h"
#include "renderer/opengl/GlFunctions.h"
#include <EGL/egl.h>
#include <cstdlib>
#include <filesystem>
#include <string>

using opengl::gl;

namespace gltest {

namespace {

// Only errors and messages of high severity fail the test; the rest, such as performance hints,
// are dropped here.
void APIENTRY debugCallback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                            const GLchar* message, const void*) {
    if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH)
        ADD_FAILURE() << "GL error reported through debug output: " << message;
}

void installDebugCallback() {
    using Callback = void(APIENTRY*)(GLDEBUGPROC, const void*);
    using Control = void(APIENTRY*)(GLenum, GLenum, GLenum, GLsizei, const GLuint*, GLboolean);
    // The KHR suffix belongs to the GLES form of the debug entry points. If either lookup gives
    // null, no callback is installed and errors surface through expectNoGlErrors alone.
    const bool gles = currentFlavour().gles;
    auto callback = reinterpret_cast<Callback>(
        eglGetProcAddress(gles ? "glDebugMessageCallbackKHR" : "glDebugMessageCallback"));
    auto control = reinterpret_cast<Control>(
        eglGetProcAddress(gles ? "glDebugMessageControlKHR" : "glDebugMessageControl"));
    if (callback == nullptr || control == nullptr)
        return;
    gl.Enable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the offending GL call, on the calling thread, so
    // the failure lands in the test that made that call.
    gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // With no ids given, the rule covers all messages. Low-severity ones start out disabled in GL,
    // so the selection is left to debugCallback.
    control(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    callback(debugCallback, nullptr);
}

// Mesa does not compile a shader that it finds in its disk cache, and then its compiler warnings
// never reach the debug callback: a warning would fail a test on a cold cache only.  Each test
// process therefore gets an empty cache of its own (program binaries stay available), removed
// when the process ends.
class EmptyShaderCache {
  public:
    EmptyShaderCache() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vantorix-gltest-XXXXXX").string();
        // mkdtemp fills in the X's of pattern in place, so m_dir may take the name only
        // afterwards. On failure m_dir stays empty and the environment is left as it was.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_dir = pattern;
        setenv("MESA_SHADER_CACHE_DIR", m_dir.c_str(), 1);
    }
    ~EmptyShaderCache() {
        // The error_code overload keeps a failed removal from throwing out of a destructor at
        // process exit.
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }
    EmptyShaderCache(const EmptyShaderCache&) = delete;
    EmptyShaderCache& operator=(const EmptyShaderCache&) = delete;

  private:
    std::string m_dir;
};

// Made before the first context, so that the cache's removal runs after Mesa's own exit
// handlers have finished its cache writer.
void useEmptyShaderCache() {
    // Constructed by the first SetUp; later calls do nothing. Exit handlers and static destructors
    // run in reverse order of registration, so this must come before Mesa registers its own.
    static EmptyShaderCache cache;
}

} // namespace

// GL can hold more than one error flag, so one GetError call is not enough. The limit of 16 ends
// the loop if GetError keeps returning an error.
void expectNoGlErrors(const char* where) {
    for (int i = 0; i < 16; ++i) {
        const GLenum error = gl.GetError();
        if (error == GL_NO_ERROR)
            return;
        ADD_FAILURE() << "GL error 0x" << std::hex << error << " pending at " << where;
    }
}

// Needs a current context. The framebuffer bound before is bound again at the end, so a test must
// bind name() itself before drawing; the renderbuffer binding is left at 0.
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

// The context must still be current. Deleting a framebuffer that is bound turns its binding back
// to 0.
RenderTarget::~RenderTarget() {
    gl.DeleteFramebuffers(1, &m_fbo);
    gl.DeleteRenderbuffers(1, &m_color);
    gl.DeleteRenderbuffers(1, &m_depth);
}

// The order matters: the cache directory must be in the environment before Mesa starts, and the
// callback lookup needs the context. GTEST_SKIP returns from here, so a skipped test reaches no GL
// call.
void GlTest::SetUp() {
    useEmptyShaderCache();
    if (!makeContextCurrent())
        GTEST_SKIP() << "GL flavour " << currentFlavour().name
                     << " unavailable: " << failureReason();
    installDebugCallback();
    expectNoGlErrors("test start");
}

void GlTest::TearDown() {
    // GoogleTest runs TearDown even after SetUp has skipped, when there may be no context to ask.
    if (contextReady()) {
        gl.Finish();
        expectNoGlErrors("test end");
    }
}

namespace {
// Must come first in the source, since #version may only follow comments and blanks. The macros
// let one shader body serve both GLSL styles: IN is attribute or varying in version 100 and in
// elsewhere.
std::string glslHeader(bool fragment) {
    const Flavour& f = currentFlavour();
    if (f.gles && f.major == 2)
        return fragment ? "#version 100\nprecision mediump float;\n#define IN varying\n"
                          "#define OUT_COLOR gl_FragColor\n"
                        : "#version 100\n#define IN attribute\n#define OUT varying\n";
    // Flavours share the lower version: gles30 and gles32 get 300 es, gl33 and gl45 get 330 core.
    std::string header = f.gles ? "#version 300 es\n" : "#version 330 core\n";
    if (fragment)
        return header + "precision mediump float;\n#define IN in\nout vec4 fragColor;\n"
                        "#define OUT_COLOR fragColor\n";
    return header + "#define IN in\n#define OUT out\n";
}

// Returns the shader name even when compiling failed; the link then fails too, and link turns that
// into 0.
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
    // Attribute locations take effect at the next link, so they are bound before LinkProgram.
    for (const auto& [location, name] : attributes)
        gl.BindAttribLocation(program, location, name);
    gl.LinkProgram(program);
    // An attached shader is only marked for deletion and goes away with the program, so this holds
    // for both outcomes below.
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
        // Uniform4f writes to the program in use. The colour stays stored in the program, so
        // drawing needs no further uniform call; afterwards no program is in use.
        gl.UseProgram(program);
        gl.Uniform4f(gl.GetUniformLocation(program, "uColor"), r, g, b, a);
        gl.UseProgram(0);
    }
    return program;
}

void deleteProgram(u32 program) {
    // 0 is what a failed build returns, so tests can pass their result on unchecked.
    if (program != 0)
        gl.DeleteProgram(program);
}

} // namespace gltest
