// Shader compilation and program linking through the back end's function table.
#include "renderer/glsl/ShaderCompiler.h"

#include <vector>

#include "core/Log.h"
#include "renderer/opengl/GlFunctions.h"

namespace glsl {

using opengl::gl;

namespace {

// Compiles shaders, links programs and fixes their attribute locations, writing the driver's log
// to the message log on failure. compileSpecialProgram shows the order needed: compile both
// stages, bind locations, attach, link, then release the shaders. A failed compile still yields a
// shader object, so callers learn of the failure from the log or from the link.
std::string shaderLog(u32 shader) {
    GLint length = 0;
    gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length counts the terminating null, so 1 is an empty log.
    if (length <= 1)
        return {};
    std::vector<char> text(size_t(length) + 1, '\0');
    gl.GetShaderInfoLog(shader, length, nullptr, text.data());
    return text.data();
}

std::string programLog(u32 program) {
    GLint length = 0;
    gl.GetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return {};
    std::vector<char> text(size_t(length) + 1, '\0');
    gl.GetProgramInfoLog(program, length, nullptr, text.data());
    return text.data();
}

} // namespace

u32 compileShader(u32 type, const std::string& source, const char* what) {
    const u32 shader = gl.CreateShader(type);
    const char* text = source.c_str();
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    GLint status = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        logMessage(LOG_LEVEL_ERROR, "%s %s shader failed to compile:\n%s\n", what,
                   type == GL_VERTEX_SHADER ? "vertex" : "fragment", shaderLog(shader).c_str());
        // The full source follows the log so that the line numbers in the driver's messages can be
        // looked up.
        logMessage(LOG_LEVEL_ERROR, "%s\n", source.c_str());
    }
    return shader;
}

bool linkProgram(u32 program, const char* what) {
    gl.LinkProgram(program);
    GLint status = GL_FALSE;
    gl.GetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return true;
    logMessage(LOG_LEVEL_ERROR, "%s program failed to link:\n%s\n", what,
               programLog(program).c_str());
    return false;
}

// Must run before linkProgram, since GL applies bound locations only at link time. Rectangles use
// 5 to 7 and triangles 0 to 4, so the two vertex layouts do not overlap.
void bindAttributeLocations(u32 program, bool isRect, bool usesTexture) {
    if (isRect) {
        gl.BindAttribLocation(program, 5, "aRectPosition");
        if (usesTexture) {
            gl.BindAttribLocation(program, 6, "aTexCoord0");
            gl.BindAttribLocation(program, 7, "aTexCoord1");
        }
        return;
    }
    gl.BindAttribLocation(program, 0, "aPosition");
    gl.BindAttribLocation(program, 1, "aColor");
    gl.BindAttribLocation(program, 3, "aNumLights");
    gl.BindAttribLocation(program, 4, "aModify");
    if (usesTexture)
        gl.BindAttribLocation(program, 2, "aTexCoord");
}

u32 compileSpecialProgram(const std::string& vertexText, const std::string& fragmentText,
                          const char* what) {
    const u32 vertex = compileShader(GL_VERTEX_SHADER, vertexText, what);
    const u32 fragment = compileShader(GL_FRAGMENT_SHADER, fragmentText, what);
    const u32 program = gl.CreateProgram();
    // Special programs use the rectangle layout with both texture coordinates; GL ignores a bound
    // name that the shader does not declare.
    bindAttributeLocations(program, true, true);
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    linkProgram(program, what);
    // Shaders still attached are only marked for deletion, and GL frees them once the program
    // goes.
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    return program;
}

} // namespace glsl
