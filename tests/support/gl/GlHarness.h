// A real GL context for rendering tests: EGL on Mesa's software rasteriser, one flavour per test
// process.
#pragma once
#include "core/Types.h"
#include "tests/support/gl/GlContext.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gltest {

// Drains glGetError; any error still pending fails the running test.
void expectNoGlErrors(const char* where);

// Fixture: context current, GL entry points loaded (opengl::gl) and a debug-output callback
// installed through which every GL error message fails the running test; a test whose flavour
// cannot be made is skipped.  TearDown fails the test on any GL error left pending.
class GlTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    bool isGLES() const { return currentFlavour().gles; }
    bool isGLES2() const { return currentFlavour().gles && currentFlavour().major == 2; }
    // "gles30" etc.
    std::string flavourName() const { return currentFlavour().name; }
};

// An RGBA8 colour and 16-bit depth framebuffer made with plain GL, to render into in place of the
// pbuffer (whose default framebuffer the software rasteriser does not clear with glClearBuffer).
class RenderTarget {
  public:
    explicit RenderTarget(s32 width = 256, s32 height = 256);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;
    u32 name() const { return m_fbo; }

  private:
    u32 m_fbo = 0, m_color = 0, m_depth = 0;
};

// A small program drawing its colour attribute ("aColor" at 1, "aPosition" at 0 for triangles;
// "aRectPosition" at 5 for rectangles, coloured by a uniform "uColor") in the GLSL of the flavour.
// Returns the GL program name; 0 on failure (the compile log goes to the test's failure).
u32 buildTriangleColorProgram();
u32 buildRectColorProgram(f32 r, f32 g, f32 b, f32 a);
void deleteProgram(u32 program);

} // namespace gltest
