// The bundled scene's triangles drawn by a minimal GL program: the 320 x 240 picture at twice its
// size in a frame buffer, a clear for the fill rectangle, 288 lit sphere triangles, a copy into
// the window surface and a read-back of it.  The baseline of bench_frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "renderer/opengl/GlFunctions.h"
#include "tests/support/gl/GlContext.h"

using opengl::gl;

namespace {

// Eight floats with no padding, 32 bytes in all. The attribute pointers in the benchmark take the
// position at byte 0 and the colour at byte 16, so a change of field order or type must be made
// there too.
struct ColoredVertex {
    float x, y, z, w;
    float r, g, b, a;
};

// The sphere of the bundled scene in clip space, lit on the CPU once.
std::vector<ColoredVertex> sphereTriangles() {
    // 12 x 12 patches of two triangles give 864 vertices. The patches touching a pole have two
    // corners at the same point, so one of their two triangles has practically no area.
    constexpr int rings = 12, segments = 12;
    constexpr double pi = 3.14159265358979323846, radius = 100.0;
    const double light[3] = {0.57735, 0.57735, 0.57735};
    auto vertex = [&](int ring, int segment) {
        const double theta = pi * ring / rings, phi = 2.0 * pi * segment / segments;
        const double n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)};
        // The light vector has a length of about 1, so d is the cosine between normal and light.
        // Normals facing away would give a negative value and are held at 0, which leaves only the
        // ambient part of the colour.
        const double d = std::max(0.0, n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
        // Half the 320 x 240 picture maps to 1 in clip space: with radius 100 the sphere reaches
        // 100 / 160 = 0.625 across and 100 / 120 = 0.83 up. A red of (40 + 255) / 255 = 1.16 at
        // full light is clamped when it is stored in the RGBA8 target.
        return ColoredVertex{
            static_cast<float>(radius * n[0] / 160),  static_cast<float>(radius * n[1] / 120),
            static_cast<float>(-radius * n[2] / 200), 1.0f,
            static_cast<float>((40 + 255 * d) / 255), static_cast<float>((40 + 230 * d) / 255),
            static_cast<float>((70 + 180 * d) / 255), 1.0f};
    };
    std::vector<ColoredVertex> out;
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const ColoredVertex a = vertex(ring, segment), b = vertex(ring, segment + 1),
                                c = vertex(ring + 1, segment), d = vertex(ring + 1, segment + 1);
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    return out;
}

// The null length array makes GL read the text up to its terminating zero.
GLuint compile(GLenum type, const char* text) {
    const GLuint shader = gl.CreateShader(type);
    gl.ShaderSource(shader, 1, &text, nullptr);
    gl.CompileShader(shader);
    return shader;
}

void BM_SceneTrianglesInMinimalGl(benchmark::State& state) {
    if (!gltest::makeContextCurrent()) {
        state.SkipWithError(gltest::failureReason().c_str());
        return;
    }
    const bool gles = gltest::currentFlavour().gles;
    // The program relies on vertex array objects, explicit attribute locations and a frame buffer
    // blit, which GLES 2 lacks in its core.
    if (gles && gltest::currentFlavour().major < 3) {
        state.SkipWithError("needs vertex arrays objects (GL 3.3 or GLES 3)");
        return;
    }
    // The version directive has to come first in a shader, so this is put in front of both texts.
    // GLES has no default float precision in fragment shaders, hence the extra line there.
    const char* header =
        gles ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
    const std::string vs = std::string(header) +
                           "layout(location = 0) in vec4 aPosition;\n"
                           "layout(location = 1) in vec4 aColor;\n"
                           "out vec4 vColor;\n"
                           "void main() { gl_Position = aPosition; vColor = aColor; }\n";
    const std::string fs = std::string(header) + "in vec4 vColor;\nout vec4 fragColor;\n"
                                                 "void main() { fragColor = vColor; }\n";
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, compile(GL_VERTEX_SHADER, vs.c_str()));
    gl.AttachShader(program, compile(GL_FRAGMENT_SHADER, fs.c_str()));
    gl.LinkProgram(program);

    const std::vector<ColoredVertex> triangles = sphereTriangles();
    GLuint vao = 0, vbo = 0, fbo = 0, color = 0;
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    // Each pointer records the buffer bound at this moment, so vbo must be bound first. Giving
    // that buffer new storage in the loop keeps the pointers valid.
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(ColoredVertex), nullptr);
    gl.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ColoredVertex),
                           reinterpret_cast<const void*>(4 * sizeof(float)));
    gl.GenTextures(1, &color);
    gl.BindTexture(GL_TEXTURE_2D, color);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 640, 480, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    gl.UseProgram(program);
    std::vector<unsigned char> pixels(640 * 480 * 4);
    for (auto _ : state) {
        // The previous iteration left the window surface bound for reading and drawing.
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.Viewport(0, 0, 640, 480);
        gl.ClearColor(0.06f, 0.06f, 0.3f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // The vertices are sent every frame, as the plugin sends its transformed ones.
        gl.BufferData(GL_ARRAY_BUFFER, triangles.size() * sizeof(ColoredVertex), triangles.data(),
                      GL_STREAM_DRAW);
        gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size()));
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The swapped target rows, 480 to 0, turn the picture upside down, and both areas are the
        // same size.
        gl.BlitFramebuffer(0, 0, 640, 480, 0, 480, 640, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // Reading into client memory waits for the drawing to finish, so the GPU's work falls
        // inside the timed iteration.
        gl.ReadPixels(0, 0, 640, 480, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &color);
    gl.DeleteBuffers(1, &vbo);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteProgram(program);
    state.SetItemsProcessed(state.iterations());
}
// Wall time is used because CPU time would miss what is spent waiting for the GPU.
BENCHMARK(BM_SceneTrianglesInMinimalGl)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
