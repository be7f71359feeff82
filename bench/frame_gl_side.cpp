// The minimal GL program of bench_frame: the triangles and rectangles of each timed frame drawn
// with one pass-through program, at twice the picture size in a frame buffer, then copied into
// the window surface and read back, as a frame of the plugin ends.
#include "bench/FrameGlSide.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "bench/FrameScenes.h"
#include "renderer/opengl/DisplayWindowEGL.h"
#include "renderer/opengl/GlFunctions.h"
#include "tests/support/gl/GlContext.h"

using opengl::gl;

namespace benchgl {

namespace {

constexpr int kWidth = 640, kHeight = 480;

// Ten floats, 40 bytes: position at byte 0, colour at 16 and texture coordinates at 32, as the
// attribute pointers in frameMilliseconds expect. The three kinds of frame share this layout, and
// s and t matter only to the textured one.
struct Vertex {
    float x, y, z, w;
    float r, g, b, a;
    float s, t;
};

// The sphere of the bundled scene in clip space, lit on the CPU once.
std::vector<Vertex> sphereTriangles() {
    constexpr int rings = 12, segments = 12;
    constexpr double pi = 3.14159265358979323846, radius = 100.0;
    const double light[3] = {0.57735, 0.57735, 0.57735};
    auto vertex = [&](int ring, int segment) {
        const double theta = pi * ring / rings, phi = 2.0 * pi * segment / segments;
        const double n[3] = {std::sin(theta) * std::cos(phi), std::cos(theta),
                             std::sin(theta) * std::sin(phi)};
        const double d = std::max(0.0, n[0] * light[0] + n[1] * light[1] + n[2] * light[2]);
        // A normal along +x gives x = 100 / 160 = 0.625, and one along +z gives z = -0.5, nearer
        // in GL's depth range. The texture coordinates stay 0 because the sphere is drawn from its
        // colours.
        return Vertex{static_cast<float>(radius * n[0] / 160),
                      static_cast<float>(radius * n[1] / 120),
                      static_cast<float>(-radius * n[2] / 200),
                      1.0f,
                      static_cast<float>((40 + 255 * d) / 255),
                      static_cast<float>((40 + 230 * d) / 255),
                      static_cast<float>((70 + 180 * d) / 255),
                      1.0f,
                      0.0f,
                      0.0f};
    };
    std::vector<Vertex> out;
    for (int ring = 0; ring < rings; ++ring)
        for (int segment = 0; segment < segments; ++segment) {
            const Vertex a = vertex(ring, segment), b = vertex(ring, segment + 1),
                         c = vertex(ring + 1, segment), d = vertex(ring + 1, segment + 1);
            out.insert(out.end(), {a, c, b, b, c, d});
        }
    return out;
}

// Builds two triangles for each cell of the mesh grid, scaling positions by half the picture size
// and colours from 0-255 to 0-1. The cells need one more point than their number in each
// direction, so meshVertex is also called with column kMeshColumns and row kMeshRows.
std::vector<Vertex> meshTriangles() {
    using namespace benchscene;
    auto vertex = [](int column, int row) {
        const MeshVertex v = meshVertex(column, row);
        return Vertex{v.x / 160.0f, v.y / 120.0f, -v.z / 200.0f, 1.0f, v.r / 255.0f,
                      v.g / 255.0f, v.b / 255.0f, 1.0f,          0.0f, 0.0f};
    };
    std::vector<Vertex> out;
    for (int row = 0; row < kMeshRows; ++row)
        for (int column = 0; column < kMeshColumns; ++column) {
            const Vertex a = vertex(column, row), b = vertex(column + 1, row),
                         c = vertex(column, row + 1), d = vertex(column + 1, row + 1);
            out.insert(out.end(), {a, b, c, b, d, c});
        }
    return out;
}

std::vector<Vertex> rectangleTriangles() {
    using namespace benchscene;
    std::vector<Vertex> out;
    for (int i = 0; i < kRectangles; ++i) {
        // The remainder picks the column and the integer quotient the row, so the rectangles fill
        // the picture from left to right and from top to bottom.
        const float x0 = static_cast<float>(i % kRectanglesPerRow * kRectangleSize);
        const float y0 = static_cast<float>(i / kRectanglesPerRow * kRectangleSize);
        auto corner = [&](float dx, float dy) {
            // Picture coordinates start at the top left and clip space has y pointing up, so y is
            // negated: pixel (80, 60) becomes (-0.5, 0.5). The texture coordinates run from 0 to 1
            // over each rectangle, which therefore shows the whole texture.
            return Vertex{(x0 + dx) / 160.0f - 1.0f, 1.0f - (y0 + dy) / 120.0f, 0, 1, 1, 1, 1, 1,
                          dx / kRectangleSize,       dy / kRectangleSize};
        };
        const float size = kRectangleSize;
        const Vertex a = corner(0, 0), b = corner(size, 0), c = corner(0, size),
                     d = corner(size, size);
        out.insert(out.end(), {a, b, c, b, d, c});
    }
    return out;
}

GLuint compile(GLenum type, const std::string& text) {
    const GLuint shader = gl.CreateShader(type);
    // GL takes the address of a pointer, so the text needs a named one. It copies the source
    // during the call, so the string may go away afterwards.
    const char* source = text.c_str();
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    return shader;
}

} // namespace

// Adds up the processor time of all threads in the process, so work in driver threads counts and
// the result can grow faster than wall time. Only the difference of two calls is meaningful: 2 s
// and 500,000,000 ns read as 2500 ms.
double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Draws the named frame, "scene", "mesh" or "texrects", and returns the mean wall and CPU time of
// one frame. On failure it fills error and returns an empty result; on success error is left as it
// was. Both totals are divided by frames, so it must be at least 1. With passes set, each frame
// also does the half-size copy, the packing to BGR and, for the mesh, the clear of a second
// buffer.
FrameTimes frameMilliseconds(const std::string& frame, int frames, std::string& error,
                             bool passes) {
    if (!gltest::makeContextCurrent()) {
        error = gltest::failureReason();
        return {};
    }
    const bool gles = gltest::currentFlavour().gles;
    if (gles && gltest::currentFlavour().major < 3) {
        error = "needs vertex array objects (GL 3.3 or GLES 3)";
        return {};
    }
    const bool textured = frame == "texrects", depth = frame == "mesh";
    std::vector<Vertex> vertices;
    if (frame == "scene")
        vertices = sphereTriangles();
    else if (depth)
        vertices = meshTriangles();
    else if (textured)
        vertices = rectangleTriangles();
    else {
        // The name is checked before any GL object is created, so this return has nothing to
        // delete.
        error = "unknown frame " + frame;
        return {};
    }

    const std::string header =
        gles ? "#version 300 es\nprecision mediump float;\n" : "#version 330 core\n";
    const std::string vs = header + "layout(location = 0) in vec4 aPosition;\n"
                                    "layout(location = 1) in vec4 aColor;\n"
                                    "layout(location = 2) in vec2 aTexCoord;\n"
                                    "out vec4 vColor;\nout vec2 vTexCoord;\n"
                                    "void main() { gl_Position = aPosition; vColor = aColor;"
                                    " vTexCoord = aTexCoord; }\n";
    // The parentheses keep the choice apart from the string additions, which bind tighter. uTex0
    // is never set: a sampler starts at 0, so it reads texture unit 0, where the rectangle texture
    // is bound.
    const std::string fs = header + "in vec4 vColor;\nin vec2 vTexCoord;\nout vec4 fragColor;\n" +
                           (textured ? "uniform sampler2D uTex0;\n"
                                       "void main() { fragColor = texture(uTex0, vTexCoord); }\n"
                                     : "void main() { fragColor = vColor; }\n");
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, compile(GL_VERTEX_SHADER, vs));
    gl.AttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    gl.LinkProgram(program);

    GLuint vao = 0, vbo = 0, fbo = 0, color = 0, depthBuffer = 0, texture = 0;
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(GL_ARRAY_BUFFER, vbo);
    for (GLuint attribute = 0; attribute < 3; ++attribute)
        gl.EnableVertexAttribArray(attribute);
    // The pointers take their data from the buffer bound now, and vbo stays bound to the end, so
    // the upload in drawFrame reaches the same buffer.
    gl.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl.VertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                           reinterpret_cast<const void*>(4 * sizeof(float)));
    gl.VertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                           reinterpret_cast<const void*>(8 * sizeof(float)));
    // A colour texture of the size and a framebuffer drawing into it, left bound.
    const auto colorTarget = [](GLuint& texture, GLuint& framebuffer, int width, int height) {
        // The parameter hides the outer variable texture. The new texture also stays bound to
        // GL_TEXTURE_2D, which replaces whatever the shader was going to sample.
        gl.GenTextures(1, &texture);
        gl.BindTexture(GL_TEXTURE_2D, texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                      nullptr);
        gl.GenFramebuffers(1, &framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    };
    colorTarget(color, fbo, kWidth, kHeight);
    // colorTarget has left fbo bound, so the depth buffer is attached to it. Attachments of the
    // same size keep the whole picture drawable.
    if (depth) {
        gl.GenRenderbuffers(1, &depthBuffer);
        gl.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer);
        gl.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kWidth, kHeight);
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                   depthBuffer);
        gl.Enable(GL_DEPTH_TEST);
        gl.DepthFunc(GL_LESS);
    }
    if (textured) {
        using namespace benchscene;
        std::vector<unsigned char> texels;
        // Each texel holds 5 bits for each colour and 1 bit of alpha. The colours are widened so
        // that 31 becomes 255, and 16 becomes 131 after rounding down: 0xF801 gives 255, 0, 0,
        // 255.
        for (int i = 0; i < kRectangleSize * kRectangleSize; ++i) {
            const uint16_t v = rectangleTexel(i);
            for (int shift : {11, 6, 1})
                texels.push_back(static_cast<unsigned char>((v >> shift & 31) * 255 / 31));
            texels.push_back((v & 1) != 0 ? 255 : 0);
        }
        gl.GenTextures(1, &texture);
        gl.BindTexture(GL_TEXTURE_2D, texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kRectangleSize, kRectangleSize, 0, GL_RGBA,
                      GL_UNSIGNED_BYTE, texels.data());
        // The default minifying filter wants mipmaps, and with only level 0 the texture would be
        // incomplete and not sample its texels. Clamping stops linear filtering from mixing in
        // texels of the opposite edge.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.UseProgram(program);

    // The plugin's passes: a buffer for the depth image drawn as colour, and two half-size copy
    // targets that take turns, each read the frame after it was made.
    constexpr int kCopyWidth = kWidth / 2, kCopyHeight = kHeight / 2;
    // Names stay 0 where a pass isn't used. drawFrame tests depthImageFbo for that, and the
    // deletions at the end ignore 0.
    GLuint depthImageFbo = 0, depthImageColor = 0, copyFbo[2] = {}, copyColor[2] = {};
    // A null fence means that its slot holds no copy waiting to be read. copyNext is the slot the
    // next copy goes into.
    GLsync copyFence[2] = {};
    int copyNext = 0;
    std::vector<unsigned char> copyRows(kCopyWidth * kCopyHeight * 4), bgr(kWidth * kHeight * 3);
    std::vector<uint16_t> rdram(kCopyWidth * kCopyHeight);
    if (passes) {
        if (depth) {
            // This leaves the new frame buffer bound, so the next call attaches the depth buffer
            // to it. Both frame buffers then share one depth buffer, and clearing depth through
            // either clears it for both.
            colorTarget(depthImageColor, depthImageFbo, kWidth, kHeight);
            gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                       depthBuffer);
        }
        for (int i = 0; i < 2; ++i)
            colorTarget(copyColor[i], copyFbo[i], kCopyWidth, kCopyHeight);
        // Creating the copy targets has bound their textures in turn, so the one to be sampled
        // must be bound again.
        if (textured)
            gl.BindTexture(GL_TEXTURE_2D, texture);
    }
    // The older copy is read and packed while the frame is drawn, then this frame's is made.
    const auto copyForRdram = [&] {
        // Hands the draw calls to the GPU now, so it can work on them while the CPU reads and
        // packs the older copy.
        gl.Flush();
        // The exclusive or switches between 0 and 1. The first call finds no fence in slot 1 and
        // writes slot 0, the second reads 0 and writes 1, and the third reads 1 and writes 0.
        const int older = copyNext ^ 1;
        if (copyFence[older] != nullptr) {
            // The wait lasts at most 100,000,000 ns, a tenth of a second. Its result isn't needed
            // for correct pixels, since the read below waits for the copy by itself.
            gl.ClientWaitSync(copyFence[older], GL_SYNC_FLUSH_COMMANDS_BIT, 100000000);
            gl.DeleteSync(copyFence[older]);
            copyFence[older] = nullptr;
            gl.BindFramebuffer(GL_READ_FRAMEBUFFER, copyFbo[older]);
            gl.ReadPixels(0, 0, kCopyWidth, kCopyHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                          copyRows.data());
            for (size_t i = 0; i < rdram.size(); ++i) {
                const unsigned char* p = &copyRows[4 * i];
                // Keeps the top 5 bits of each colour and turns any non-zero alpha into 1: 255,
                // 128, 8, 255 becomes 0xF800 + 0x400 + 2 + 1 = 0xFC03.
                rdram[i] = static_cast<uint16_t>((p[0] >> 3) << 11 | (p[1] >> 3) << 6 |
                                                 (p[2] >> 3) << 1 | (p[3] != 0 ? 1 : 0));
            }
        }
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo[copyNext]);
        gl.BlitFramebuffer(0, 0, kWidth, kHeight, 0, 0, kCopyWidth, kCopyHeight,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The fence must follow the blit, so that waiting for it covers the finished copy.
        copyFence[copyNext] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        copyNext = older;
    };

    std::vector<unsigned char> pixels(kWidth * kHeight * 4);
    auto drawFrame = [&] {
        // True only for the mesh with passes, where the second buffer is cleared to white together
        // with the shared depth.
        if (depthImageFbo != 0) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, depthImageFbo);
            gl.Viewport(0, 0, kWidth, kHeight);
            gl.ClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        }
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.Viewport(0, 0, kWidth, kHeight);
        gl.ClearColor(0.06f, 0.06f, 0.3f, 1.0f);
        // Depth has to be cleared every frame: the same mesh is drawn at the same depths, and
        // GL_LESS would reject equal values left from the frame before.
        gl.Clear(depth ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
        // The vertices are sent every frame, as the plugin sends its transformed ones.
        gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                      vertices.data(), GL_STREAM_DRAW);
        gl.DrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
        if (passes)
            copyForRdram();
        // copyForRdram leaves a copy target bound for drawing, so both bindings are set again
        // here.
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The target rows are swapped, so the top of the picture lands in row 0 of the surface and
        // comes first in the read-back.
        gl.BlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT,
                           GL_LINEAR);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        // BGRA is asked for only on desktop GL, as GLES doesn't promise it for reading. The last
        // argument of packBgrPixels follows the same choice, so the two must change together.
        gl.ReadPixels(0, 0, kWidth, kHeight, passes && !gles ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE,
                      pixels.data());
        if (passes)
            opengl::packBgrPixels(pixels.data(), bgr.data(), bgr.size() / 3, !gles);
    };
    // These untimed frames take in the first-use costs. With passes they also leave a finished
    // slot behind, so each timed frame has an older copy to read.
    for (int i = 0; i < 3; ++i)
        drawFrame();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuMilliseconds();
    for (int i = 0; i < frames; ++i)
        drawFrame();
    // Each frame ends with a read into client memory, which waits for the GPU, so no drawing of
    // the timed frames is left outside this interval.
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    const double cpu = processCpuMilliseconds() - cpuStart;

    // With passes the last frame's copy is never read, so its fence is still held here.
    for (GLsync fence : copyFence)
        if (fence != nullptr)
            gl.DeleteSync(fence);
    gl.DeleteFramebuffers(2, copyFbo);
    gl.DeleteTextures(2, copyColor);
    gl.DeleteFramebuffers(1, &depthImageFbo);
    gl.DeleteTextures(1, &depthImageColor);
    gl.DeleteFramebuffers(1, &fbo);
    gl.DeleteTextures(1, &color);
    gl.DeleteTextures(1, &texture);
    gl.DeleteRenderbuffers(1, &depthBuffer);
    gl.DeleteBuffers(1, &vbo);
    gl.DeleteVertexArrays(1, &vao);
    gl.DeleteProgram(program);
    return {elapsed.count() / frames, cpu / frames};
}

} // namespace benchgl
