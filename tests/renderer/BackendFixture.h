// Fixture of the back-end tests: the OpenGL implementation opened in the graphics holder.
#pragma once
#include "core/SettingsRecord.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/ContextImpl.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlHarness.h"
#include <cstring>

// The 80-byte vertex record as the vertex pipeline lays it out.
struct TestVertex {
    f32 x, y, z, w;
    f32 nx, ny, nz, unused;
    f32 r, g, b, a;
    f32 flatR, flatG, flatB, flatA;
    f32 s, t;
    u32 modify;
    u8 lightCount, clip;
    s16 vertexFlags;
};
static_assert(sizeof(TestVertex) == 80);

inline TestVertex testVertex(f32 x, f32 y, f32 r, f32 g, f32 b) {
    TestVertex v;
    std::memset(&v, 0, sizeof v);
    v.x = x;
    v.y = y;
    v.w = 1.0f;
    v.r = r;
    v.g = g;
    v.b = b;
    v.a = 1.0f;
    return v;
}

inline const TransformedVertex* asTransformed(const TestVertex* v) {
    return reinterpret_cast<const TransformedVertex*>(v);
}

class BackendTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        currentSettings.restoreDefaults();
        prepareSettings();
        gfxContext.open(opengl::createContext());
        ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    }
    void TearDown() override {
        if (ctx != nullptr)
            gfxContext.destroy();
        ctx = nullptr;
        GlTest::TearDown();
    }
    // Settings a test wants before the context probes.
    virtual void prepareSettings() {}

    const graphics::FramebufferTextureFormats& formats() const {
        return *gfxContext.framebufferTextureFormats;
    }

    opengl::ContextImpl* ctx = nullptr;
};
