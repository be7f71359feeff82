// Driver work-arounds chosen by the renderer string, which the tests rename through the entry-point
// table.
#include "BackendFixture.h"
#include "tests/support/gl/GlCallCounter.h"

using gltest::CallCounter;
using opengl::gl;
using opengl::GlFunctions;

namespace {

// Forwards glGetString but names another renderer.
struct RenamedRenderer {
    // Static because the replacement is called through a plain function pointer. It must hold the
    // real entry before the swap, since every query except the renderer name is forwarded to it.
    static inline PFNGLGETSTRINGPROC original = nullptr;
    static inline const char* renderer = "";
    static const GLubyte* call(GLenum name) {
        if (name == GL_RENDERER)
            return reinterpret_cast<const GLubyte*>(renderer);
        return original(name);
    }
};

// Opens the context under a made-up renderer name, so driver work-arounds can be tested on any
// GPU. Subclasses supply just the name. The tests then count GL calls or read pixels to see
// whether the work-around is active.
class QuirksTest : public BackendTest {
  protected:
    virtual const char* rendererName() const = 0;

    void SetUp() override {
        // Calls the base of BackendTest directly, because the context has to be opened here, under
        // the other name.
        gltest::GlTest::SetUp();
        if (IsSkipped())
            return;
        // Settings are shared by all tests, so they go back to their defaults before the context
        // is opened with them.
        currentSettings.restoreDefaults();
        RenamedRenderer::renderer = rendererName();
        // Has to come before the swap; afterwards this would save the replacement itself, which
        // would then call itself without end.
        RenamedRenderer::original = gl.GetString;
        // The constructor loads the table afresh; the probe runs in open, after the swap.
        auto context = opengl::createContext();
        gl.GetString = &RenamedRenderer::call;
        gfxContext.open(std::move(context));
        // Only the probe inside open sees the made-up name. The settled choice stays in the
        // capabilities, and later queries reach the driver again.
        gl.GetString = RenamedRenderer::original;
        ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    }

    // Returns the framebuffer and hands the texture back through the reference; the caller deletes
    // both. The image is left undefined, so a test must clear or draw before reading.
    graphics::ObjectId makeColorTarget(u32 width, u32 height, graphics::ObjectId& texture) {
        texture = ctx->createTexture(GL_TEXTURE_2D);
        graphics::TextureInitParams init;
        init.handle = texture;
        init.width = width;
        init.height = height;
        init.internalFormat = formats().colorInternalFormat;
        init.format = formats().colorFormat;
        init.dataType = formats().colorType;
        ctx->initTexture2D(init);
        const graphics::ObjectId fbo = ctx->createFramebuffer();
        graphics::FramebufferAttachParams attach;
        attach.bufferHandle = fbo;
        attach.bufferTarget = GL_FRAMEBUFFER;
        attach.attachment = GL_COLOR_ATTACHMENT0;
        attach.textureTarget = GL_TEXTURE_2D;
        attach.textureHandle = texture;
        ctx->attachFramebufferTarget(attach);
        return fbo;
    }
};

// Defines a fixture that differs from QuirksTest by its renderer name alone. The override is
// private, which is no obstacle, as SetUp reaches it through the virtual call.
#define RENDERER_FIXTURE(fixture, name)                                                            \
    class fixture : public QuirksTest {                                                            \
        const char* rendererName() const override { return name; }                                 \
    };
RENDERER_FIXTURE(VideoCoreTest, "VideoCore IV HW")
RENDERER_FIXTURE(PowerVRTest, "PowerVR Rogue GE8320")
RENDERER_FIXTURE(IntelTest, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)")
RENDERER_FIXTURE(Adreno530Test, "Adreno (TM) 530")
#undef RENDERER_FIXTURE

} // namespace

TEST_F(VideoCoreTest, DepthIsClearedBeforeEveryFramebufferBind) {
    // Stops here if the name was not recognised, as the counts below would then fail for a
    // misleading reason.
    ASSERT_EQ(ctx->capabilities().renderer, GlRenderer::VIDEOCORE_IV);
    gltest::RenderTarget target;
    CallCounter<&GlFunctions::Clear> clears;
    CallCounter<&GlFunctions::BindFramebuffer> binds;
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(target.name()));
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(target.name()));
    EXPECT_EQ(clears.calls(), 2); // even when binding the same framebuffer again
    EXPECT_EQ(binds.calls(), 1);
    GLint depthWrites = 0;
    // Clearing depth has no effect while depth writes are off, so the work-around needs them on,
    // and they are expected to be on afterwards.
    gl.GetIntegerv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, 1);
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
}

TEST_F(PowerVRTest, DepthClearFirstClearsWithDepthWritesOff) {
    ASSERT_EQ(ctx->capabilities().renderer, GlRenderer::POWERVR);
    gltest::RenderTarget target;
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(target.name()));
    // Gives the cached depth mask a known value before counting, so that switching it off and on
    // again makes exactly two calls.
    ctx->setDepthWriteEnabled(true);
    CallCounter<&GlFunctions::Clear> clears;
    CallCounter<&GlFunctions::DepthMask> masks;
    ctx->clearDepthBuffer();
    EXPECT_EQ(clears.calls(), 2);
    EXPECT_EQ(masks.calls(), 2); // off for the first clear, on again for the second
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
}

TEST_F(IntelTest, ColourReadsNeverUseBufferStorage) {
    if (!ctx->capabilities().bufferStorage)
        GTEST_SKIP() << "the flavour has no buffer storage anyway";
    // The skip above makes sure that buffer storage is available, so getting the pixel-buffer
    // reader here is due to the renderer name.
    auto reader = ctx->createColorBufferReader(nullptr, 8, 8, 8 * 8 * 4);
    EXPECT_NE(dynamic_cast<opengl::ColorBufferReaderWithPixelBuffer*>(reader.get()), nullptr);
}

TEST_F(Adreno530Test, FloatColourBuffersReadBackAsBytes) {
    if (!isGLES() || isGLES2())
        GTEST_SKIP() << "float colour buffers are an OpenGL ES 3 work-around";
    if (!gltest::contextHasExtension("GL_EXT_color_buffer_float"))
        GTEST_SKIP() << "float colour buffers are not renderable here";
    ASSERT_EQ(formats().colorType, u32(GL_FLOAT));
    // Four channels of 4-byte floats per texel; the reader below is sized from this, 8 x 4 x 16 =
    // 512 bytes.
    ASSERT_EQ(formats().colorFormatBytes, 16u);
    constexpr u32 W = 8, H = 4;
    graphics::ObjectId texture;
    const graphics::ObjectId fbo = makeColorTarget(W, H, texture);
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ctx->clearColorBuffer(1.0f, 0.5f, 0.0f, 1.0f);
    auto reader = ctx->createColorBufferReader(nullptr, W, H, W * H * 16);
    // The source texels take 16 bytes each, but the result has four bytes per pixel, which is how
    // the loop below steps through it.
    const u8* pixels = reader->readPixels(0, 0, W, H, 2, true);
    ASSERT_NE(pixels, nullptr);
    for (u32 i = 0; i < W * H; ++i) {
        // The integer part of value x 255.
        EXPECT_EQ(pixels[i * 4 + 0], 255);
        // 0.5 x 255 is 127.5, cut to 127; rounding to nearest would give 128.
        EXPECT_EQ(pixels[i * 4 + 1], 127);
        EXPECT_EQ(pixels[i * 4 + 2], 0);
        EXPECT_EQ(pixels[i * 4 + 3], 255);
    }
    reader->finishRead();
    reader.reset();
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
    ctx->deleteFramebuffer(fbo);
    ctx->deleteTexture(texture);
}
