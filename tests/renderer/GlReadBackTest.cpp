// Colour-buffer readers and the pixel read buffer return the pixels just rendered.
#include "BackendFixture.h"
#include <functional>
#include <memory>
#include <vector>

using opengl::gl;

namespace {
// Width and height differ, so code that mixes them up cannot pass by luck.
constexpr u32 W = 16, H = 8;

// Gives each test a W x H render target in the colour format and the tools to check readers
// against it. render draws a two-colour picture, expectedRows computes the same picture on the
// CPU, and readers lists the reader variants, so one test body can run over all of them. A test
// ends each read with finishRead before the next one.
class ReadBackTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        makeTarget(formats().colorInternalFormat, formats().colorFormat, formats().colorType);
    }
    void TearDown() override {
        // Both checks matter: a skipped SetUp leaves no texture to free, and the test that
        // destroys the context early sets ctx to null.
        if (ctx != nullptr && !m_texture.isNull()) {
            ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
            ctx->deleteFramebuffer(m_fbo);
            ctx->deleteTexture(m_texture);
        }
        BackendTest::TearDown();
    }

    // May be called again to change the format; the previous target is freed first. The new
    // framebuffer is left bound.
    void makeTarget(u32 internalFormat, u32 format, u32 type) {
        if (!m_texture.isNull()) {
            ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
            ctx->deleteFramebuffer(m_fbo);
            ctx->deleteTexture(m_texture);
        }
        m_texture = ctx->createTexture(GL_TEXTURE_2D);
        graphics::TextureInitParams init;
        init.handle = m_texture;
        init.width = W;
        init.height = H;
        init.internalFormat = internalFormat;
        init.format = format;
        init.dataType = type;
        ctx->initTexture2D(init);
        m_fbo = ctx->createFramebuffer();
        graphics::FramebufferAttachParams attach;
        attach.bufferHandle = m_fbo;
        attach.bufferTarget = GL_FRAMEBUFFER;
        attach.attachment = GL_COLOR_ATTACHMENT0;
        attach.textureTarget = GL_TEXTURE_2D;
        attach.textureHandle = m_texture;
        ctx->attachFramebufferTarget(attach);
    }

    // Left half one colour, right half another, drawn with two scissored clears.
    void render(f32 r, f32 g, f32 b) {
        ctx->bindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        // From the second call on, the scissor of the previous call is still set. The left half
        // gets its colour only because clearColorBuffer is not confined to that rectangle.
        ctx->clearColorBuffer(r, g, b, 1.0f);
        // Limits the raw GL clear that follows to columns 8 to 15.
        ctx->setScissor(W / 2, 0, W / 2, H);
        if (isGLES2()) {
            gl.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            gl.Clear(GL_COLOR_BUFFER_BIT);
            // No real colour has this value, so the next clearColorBuffer cannot match the cache
            // and will send its colour.
            ctx->stateCache()->clearColor[0] = -2.0f; // the cache no longer knows the colour
        } else {
            // This call takes the colour as an argument and leaves GL's stored clear colour alone,
            // so the cache stays correct without a repair.
            const f32 black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            gl.ClearBufferfv(GL_COLOR, 0, black);
        }
    }

    // Builds tightly packed RGBA rows. All rows of the picture are alike, so the result fits a
    // read that starts at any row. A width of 10 gives eight coloured pixels and two black ones
    // per row.
    static std::vector<u8> expectedRows(u8 r, u8 g, u8 b, u32 width, u32 rows) {
        std::vector<u8> pixels;
        for (u32 y = 0; y < rows; ++y)
            for (u32 x = 0; x < width; ++x) {
                const bool left = x < W / 2;
                pixels.insert(pixels.end(),
                              {left ? r : u8(0), left ? g : u8(0), left ? b : u8(0), u8(255)});
            }
        return pixels;
    }

    using Factory = std::function<std::unique_ptr<graphics::ColorBufferReader>()>;
    // The reader variants this flavour can run, by name.
    std::vector<std::pair<const char*, Factory>> readers() {
        // Holds factories and not finished readers, so each is created only when its turn comes,
        // with the settings of that moment.
        std::vector<std::pair<const char*, Factory>> list;
        const u32 bytes = W * H * formats().colorFormatBytes;
        // A shared pointer, copied into the lambdas, which outlive this function.
        const auto cache = ctx->sharedStateCache();
        if (ctx->capabilities().bufferStorage)
            list.push_back({"buffer storage", [=] {
                                return std::make_unique<opengl::ColorBufferReaderWithBufferStorage>(
                                    nullptr, W, H, bytes, cache);
                            }});
        // OpenGL ES 2.0 has no pixel pack buffers.
        if (!isGLES2())
            list.push_back({"pixel buffer", [=] {
                                return std::make_unique<opengl::ColorBufferReaderWithPixelBuffer>(
                                    nullptr, W, H, bytes, cache);
                            }});
        list.push_back({"read pixels", [=] {
                            return std::make_unique<opengl::ColorBufferReaderWithReadPixels>(
                                nullptr, W, H, bytes);
                        }});
        return list;
    }

    graphics::ObjectId m_texture;
    graphics::ObjectId m_fbo;
};

// Null becomes an empty vector, so a failed read shows up as a mismatch and not as a crash.
std::vector<u8> copyOf(const u8* data, size_t bytes) {
    return data ? std::vector<u8>(data, data + bytes) : std::vector<u8>();
}
} // namespace

TEST_F(ReadBackTest, SyncReadsReturnThePixelsJustRendered) {
    for (auto& [name, make] : readers()) {
        SCOPED_TRACE(name);
        auto reader = make();
        render(1.0f, 0.0f, 0.0f);
        EXPECT_EQ(copyOf(reader->readPixels(0, 0, W, H, 2, true), W * H * 4),
                  expectedRows(255, 0, 0, W, H));
        reader->finishRead();
        // A different colour on the same reader, so pixels left over from the first read would be
        // noticed.
        render(0.0f, 1.0f, 0.0f);
        // A narrower rectangle is packed tightly, starting at its first row.
        EXPECT_EQ(copyOf(reader->readPixels(0, 2, W / 2 + 2, 3, 2, true), (W / 2 + 2) * 3 * 4),
                  expectedRows(0, 255, 0, W / 2 + 2, 3));
        reader->finishRead();
    }
}

TEST_F(ReadBackTest, AsynchronousRingReturnsAnEarlierRead) {
    // Set before the readers are created. Together with the false passed to readPixels below, it
    // selects the delayed path.
    currentSettings.frameBufferEmulation.copyToRDRAM = 2;
    for (auto& [name, make] : readers()) {
        if (std::string(name) == "read pixels")
            continue; // always synchronous
        SCOPED_TRACE(name);
        auto reader = make();
        render(0.0f, 0.0f, 1.0f);
        // The second buffer of the ring holds no read yet.
        EXPECT_EQ(copyOf(reader->readPixels(0, 0, W, H, 2, false), W * H * 4),
                  std::vector<u8>(W * H * 4, 0));
        reader->finishRead();
        // Yellow is drawn now, but the read below must return the blue of the previous picture:
        // each read starts a new transfer and hands out the older one.
        render(1.0f, 1.0f, 0.0f);
        EXPECT_EQ(copyOf(reader->readPixels(0, 0, W, H, 2, false), W * H * 4),
                  expectedRows(0, 0, 255, W, H));
        reader->finishRead();
    }
}

TEST_F(ReadBackTest, TallerReadThanTheBufferReturnsOnlyTheRowsThatFit) {
    for (auto& [name, make] : readers()) {
        SCOPED_TRACE(name);
        auto reader = make();
        render(1.0f, 0.0f, 1.0f);
        // Ten times the texture's height: the buffers hold H rows, no more is read or copied.
        const u8* pixels = reader->readPixels(0, 0, W, H * 10, 2, true);
        // Only the 8 rows that fit are compared, 16 x 8 x 4 = 512 bytes; the pointer does not
        // cover the 80 rows asked for.
        EXPECT_EQ(copyOf(pixels, W * H * 4), expectedRows(255, 0, 255, W, H));
        reader->finishRead();
        // Wider than the texture: clamped to its width.
        EXPECT_NE(reader->readPixels(0, 0, W * 4, 1, 2, true), nullptr);
        reader->finishRead();
    }
}

TEST_F(ReadBackTest, EightBitImagesUseTheMonochromeFormats) {
    if (isGLES2())
        GTEST_SKIP() << "the 5-6-5 monochrome read needs a 5-6-5 surface";
    // Replaces the colour target made by SetUp; TearDown frees whichever one is current.
    makeTarget(formats().monochromeInternalFormat, formats().monochromeFormat,
               formats().monochromeType);
    // Desktop GL can read a single channel from any colour buffer, so the value stays GL_RED
    // there. OpenGL ES is asked, which needs the new framebuffer bound, as makeTarget leaves it.
    GLint implFormat = GL_RED;
    if (isGLES())
        gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &implFormat);
    if (implFormat != GL_RED)
        GTEST_SKIP() << "the context does not read single-channel buffers as such";
    ctx->bindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    ctx->clearColorBuffer(0.6f, 0.0f, 0.0f, 1.0f);
    // The buffers are sized for the colour format; a one-byte read fits them easily.
    const u32 bytes = W * H * formats().colorFormatBytes;
    opengl::ColorBufferReaderWithReadPixels reader(nullptr, W, H, bytes);
    const u8* pixels = reader.readPixels(0, 0, W, H, 1, true);
    ASSERT_NE(pixels, nullptr);
    // One byte per pixel, and 0.6 x 255 = 153.
    EXPECT_EQ(copyOf(pixels, W * H), std::vector<u8>(W * H, 153));
}

TEST_F(ReadBackTest, PixelReadBufferMapsAtMostItsSize) {
    if (isGLES2()) {
        // Null is how the context says that it has no pixel buffers, so callers must check for it.
        EXPECT_EQ(ctx->createPixelReadBuffer(W * H * 4), nullptr);
        return;
    }
    render(0.0f, 1.0f, 1.0f);
    auto buffer = ctx->createPixelReadBuffer(W * H * 4);
    ASSERT_NE(buffer, nullptr);
    // The order matters: with the buffer bound, the read goes into it and not to client memory,
    // and the mapping then acts on that same buffer.
    buffer->bind();
    buffer->readPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    // Asks for 4096 bytes of a 512-byte buffer. GL refuses a range that runs past the end and
    // returns null, so the length has to be cut to the buffer's size.
    const void* mapped = buffer->mapRange(0, W * H * 4 * 8);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(copyOf(static_cast<const u8*>(mapped), W * H * 4), expectedRows(0, 255, 255, W, H));
    buffer->unmap();
    buffer->unbind();
}

TEST_F(ReadBackTest, ReadersMayOutliveTheContext) {
    // The copiers that own them are destroyed at process exit, after the context.
    auto reader = ctx->createColorBufferReader(nullptr, W, H, W * H * formats().colorFormatBytes);
    auto buffer = ctx->createPixelReadBuffer(64);
    // The target is freed by hand while the context still exists. Clearing m_texture here and ctx
    // below then keeps TearDown from freeing it again.
    ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
    ctx->deleteFramebuffer(m_fbo);
    ctx->deleteTexture(m_texture);
    m_texture = graphics::ObjectId::Null;
    gfxContext.destroy();
    ctx = nullptr;
    // From here on the destructors run without a context, so they must cope with the GL objects
    // having gone with it.
    reader.reset();
    buffer.reset();
}

namespace {
// Forwards the wait but reports that it timed out.
struct TimingOutWait {
    static inline PFNGLCLIENTWAITSYNCPROC original = nullptr;
    static GLenum call(GLsync sync, GLbitfield flags, GLuint64 timeout) {
        // The real wait still takes place, but its result is dropped, so the caller sees a timeout
        // even for a finished transfer.
        original(sync, flags, timeout);
        return GL_TIMEOUT_EXPIRED;
    }
};
} // namespace

TEST_F(ReadBackTest, FenceThatTimesOutGivesNoData) {
    if (!ctx->capabilities().bufferStorage)
        GTEST_SKIP() << "only the buffer-storage reader waits on fences";
    currentSettings.frameBufferEmulation.copyToRDRAM = 2;
    opengl::ColorBufferReaderWithBufferStorage reader(
        nullptr, W, H, W * H * formats().colorFormatBytes, ctx->sharedStateCache());
    render(1.0f, 0.0f, 0.0f);
    ASSERT_NE(reader.readPixels(0, 0, W, H, 2, false), nullptr); // no fence to wait on yet
    reader.finishRead();
    // Swapped in only after the first read, whose fence is the one the second read waits for.
    TimingOutWait::original = gl.ClientWaitSync;
    gl.ClientWaitSync = &TimingOutWait::call;
    EXPECT_EQ(reader.readPixels(0, 0, W, H, 2, false), nullptr);
    // Restored before finishRead and the reader's destructor, so the fake result reaches only the
    // one read under test.
    gl.ClientWaitSync = TimingOutWait::original;
    reader.finishRead();
}
