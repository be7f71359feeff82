// The GPU side of frame-buffer emulation over a real context: colour textures and their depth
// buffers, the depth look-up texture, tile textures and the screen output into a window stand-in.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthBufferToRDRAM.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "include/host_plugin_api.h"
#include "renderer/DisplayWindow.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlHarness.h"
#include "textures/N64TextureCache.h"

namespace {

using opengl::gl;

// One mebibyte, a power of two, so RDRAM_SIZE - 1 = 0xFFFFF serves as the address mask in SetUp.
// The image addresses used by the tests begin below it.
constexpr u32 RDRAM_SIZE = 0x100000;
// Pixels are packed as 0xAABBGGRR. BLACK has alpha 0 as well, so it matches a window cleared to
// all zeroes and not an opaque black, which would read 0xFF000000.
constexpr u32 RED = 0xFF0000FF, BLACK = 0x00000000;

// Gives each test zeroed RDRAM, NTSC video registers, default settings and a fresh graphics
// context that draws to an off-screen 640 x 480 target instead of a window. The registries, the
// window and the settings are shared by the whole process, so what a test changes in them must be
// put back by SetUp or TearDown.
class FrameBufferGlTest : public gltest::GlTest {
  protected:
    // Memory, settings and registers come first, then the GL target and context, then the window's
    // size, and frame-buffer emulation starts last because it runs on top of all of them.
    void SetUp() override {
        GlTest::SetUp();
        // A skip raised in the base SetUp returns from that function only, so it has to be checked
        // here before anything touches GL.
        if (IsSkipped())
            return;
        rdramBytes.assign(RDRAM_SIZE, 0);
        hostRdram = rdramBytes.data();
        rdramAddressMask = RDRAM_SIZE - 1;
        currentSettings.restoreDefaults();
        rdpState = RdpState{};
        geometryState = GeometryState{};
        // Set after geometryState is reset, since that assignment would wipe the pointers. Tests
        // then edit rdpState.tiles and the texture code sees the change through them.
        geometryState.textureTiles[0] = &rdpState.tiles[0];
        geometryState.textureTiles[1] = &rdpState.tiles[1];
        rdpState.scissor.lrx = 320;
        rdpState.scissor.lry = 240;
        // The depth tests select this same address, 0x80000, so the colour image and the depth
        // image agree on which depth buffer is meant.
        rdpState.depthImageAddress = 0x80000;
        hostRegisters = {};
        // The registers are pointers into regs, so a test changes what the video interface reads
        // by writing regs: regs[0] is the status, regs[1] the origin and regs[2] the width.
        hostRegisters.VI_STATUS_REG = &regs[0];
        hostRegisters.VI_ORIGIN_REG = &regs[1];
        hostRegisters.VI_WIDTH_REG = &regs[2];
        hostRegisters.VI_V_CURRENT_LINE_REG = &regs[3];
        hostRegisters.VI_V_SYNC_REG = &regs[4];
        hostRegisters.VI_H_START_REG = &regs[5];
        hostRegisters.VI_V_START_REG = &regs[6];
        hostRegisters.VI_X_SCALE_REG = &regs[7];
        hostRegisters.VI_Y_SCALE_REG = &regs[8];
        viState = VideoInterfaceState{};
        // Works from the registers, so it must follow the pointer set-up above. A test that
        // changes the width in regs[2] calls it again.
        updateVIDimensions();

        // 640 x 480 is twice the 320 x 240 image. The factor 2 that many expected pixel positions
        // rely on comes from here.
        target = std::make_unique<gltest::RenderTarget>(640, 480);
        gfxContext.open(opengl::createContext());
        DisplayWindow& window = DisplayWindow::instance();
        window.width = window.screenWidth = 640;
        window.height = window.screenHeight = 480;
        window.heightOffset = 0;
        window.swapCount = 1;
        // Screen output goes to the target's framebuffer in place of the real default one, which
        // lets windowPixel read back what would have been shown.
        window.defaultFramebuffer = graphics::ObjectId(target->name());
        window.recomputeScreenScale();
        startFrameBufferEmulation();
    }
    // Asynchronous copies on, over a zeroed RDRAM: the first copy is made of a red frame at
    // 0x10000 and the frame is swapped.
    void copyRedAsynchronously() {
        currentSettings.frameBufferEmulation.copyToRDRAM = 2;
        std::fill(rdramBytes.begin(), rdramBytes.end(), 0);
        colorImage(0x10000, 1, 0, 0);
        // A failed ASSERT leaves only this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(ColorBufferToRDRAM::instance().copyChecked(0x10000, false));
        DisplayWindow::instance().swapCount++;
    }

    // Frame-buffer emulation started again with this scale and copy mode, over a zeroed RDRAM.
    void restartWith(s32 nativeFactor, s32 copyMode) {
        // The settings change between stop and start, so the buffers and copy objects used
        // afterwards are made for the new scale and copy mode.
        stopFrameBufferEmulation();
        currentSettings.frameBufferEmulation.nativeResFactor = nativeFactor;
        currentSettings.frameBufferEmulation.copyToRDRAM = copyMode;
        startFrameBufferEmulation();
        // Zeroed after the restart, so that pixels left by an earlier case cannot satisfy the next
        // one's expectations.
        std::fill(rdramBytes.begin(), rdramBytes.end(), 0);
    }
    void TearDown() override {
        // The caps live in process-wide registries. They are restored even when SetUp skipped, so
        // that a lowered cap never reaches another test.
        list().maxBuffers = FrameBufferRegistry::MAX_BUFFERS;
        list().maxBufferBytes = FrameBufferRegistry::MAX_BUFFER_BYTES;
        DepthBufferRegistry::instance().maxBuffers = DepthBufferRegistry::MAX_BUFFERS;
        // The context was never opened if SetUp skipped. Otherwise the GL objects are released and
        // the error state is read while the context still exists, and only then is the context
        // destroyed.
        if (gfxContext.isInitialized()) {
            stopFrameBufferEmulation();
            // Cleared before deleteAll frees the buffers, so that current does not go on pointing
            // at a freed one.
            DepthBufferRegistry::instance().current = nullptr;
            DepthBufferRegistry::instance().deleteAll();
            N64TextureCache::instance().deleteFrameBufferTexture(depthLUTTexture);
            depthLUTTexture = nullptr;
            gltest::expectNoGlErrors("frame-buffer test");
            gfxContext.destroy();
        }
        DisplayWindow::instance().defaultFramebuffer = graphics::ObjectId{};
        target.reset();
        // hostRdram and the register pointers refer to members of this fixture, which is destroyed
        // after each test, so none of them may outlive it.
        hostRdram = nullptr;
        rdramAddressMask = 0;
        hostRegisters = {};
        GlTest::TearDown();
    }

    static FrameBufferRegistry& list() { return FrameBufferRegistry::instance(); }
    // A 320 x 240 colour image at the address, its GPU buffer cleared to the colour.
    FrameBuffer* colorImage(u32 address, f32 r, f32 g, f32 b, u16 width = 320) {
        // The third argument is the pixel size code: 2 selects 16-bit pixels here, and 1 selects
        // 8-bit ones in the test of 8-bit images.
        list().selectBuffer(address, 0, 2, width, false);
        FrameBuffer* buffer = list().current;
        gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, buffer->fbo);
        gfxContext->clearColorBuffer(r, g, b, 1.0f);
        // Records 240 lines as drawn. The clear goes straight to the graphics context, so the
        // registry would not otherwise learn that the buffer has a picture.
        list().markDrawn(240.0f);
        return buffer;
    }
    // Fills lines first .. first + count - 1 of the current buffer (line 0 is GL row 0) with the
    // colour, leaving the GL state as the context's cache knows it (after a clear: no scissor).
    void paintLines(s32 first, s32 count, f32 r, f32 g, f32 b) {
        const f32 scale = list().current->scale;
        GLfloat savedColor[4];
        GLint savedBox[4];
        // The clear colour and scissor box are changed below by direct GL calls that the context's
        // cache does not see. They are saved and put back so that the cached values stay true.
        gl.GetFloatv(GL_COLOR_CLEAR_VALUE, savedColor);
        gl.GetIntegerv(GL_SCISSOR_BOX, savedBox);
        gl.Enable(GL_SCISSOR_TEST);
        // 4096 is wider than the buffers the tests make, so the box limits the rows only.
        gl.Scissor(0, static_cast<GLint>(first * scale), 4096, static_cast<GLsizei>(count * scale));
        gl.ClearColor(r, g, b, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        gl.ClearColor(savedColor[0], savedColor[1], savedColor[2], savedColor[3]);
        gl.Scissor(savedBox[0], savedBox[1], savedBox[2], savedBox[3]);
        gl.Disable(GL_SCISSOR_TEST);
    }
    // One pixel of the window stand-in (bottom row 0) as 0xAABBGGRR.
    u32 windowPixel(s32 x, s32 y) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target->name());
        const u32 pixel = gltest::readPixel(x, y);
        gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, graphics::ObjectId{});
        return pixel;
    }

    // hostRdram points into this vector. SetUp sizes it before taking the address, and it must not
    // be resized while a test runs.
    std::vector<u8> rdramBytes;
    // status, origin, width, current line, v sync, h start, v start, x scale, y scale (NTSC).
    u32 regs[9] = {0x320E, 0x10000, 320, 0, 525, 0x006C02EC, 0x002501FF, 0x200, 0x400};
    // Created before the context is opened and released after it is destroyed.
    std::unique_ptr<gltest::RenderTarget> target;
};

// At the window scale of 2 the 320 x 240 image gets a 640 x 480 texture, while clampWidth and
// height stay in N64 pixels.
TEST_F(FrameBufferGlTest, ColourTexturesFollowTheImageSizeAndScale) {
    FrameBuffer* b = colorImage(0x10000, 1, 0, 0);
    ASSERT_NE(b->colorTexture, nullptr);
    EXPECT_FLOAT_EQ(b->scale, 2.0f) << "the window's horizontal scale";
    EXPECT_EQ(b->colorTexture->realWidth, 640);
    EXPECT_EQ(b->colorTexture->realHeight, 480) << "240 lines, whatever was drawn";
    EXPECT_EQ(b->colorTexture->clampWidth, 320);
    EXPECT_EQ(b->colorTexture->frameBufferTexture, 1u);
    EXPECT_EQ(b->height, 240u);
}

// With a scale of 2 the 237 visible lines fill 474 rows, so in GL's bottom-up order rows 6 to 479
// are red and rows 0 to 5 black. Across, columns 8 to 632 are red, and the probes sit on both
// sides of each of these edges except the top.
TEST_F(FrameBufferGlTest, ScreenOutputShowsTheOriginsBufferInsideTheCrop) {
    colorImage(0x10000, 1, 0, 0);
    handleVIScreenUpdate();
    // 8 cropped pixels left, 7 right; 237 lines x 2 rows from the top, 6 black rows below them.
    const struct {
        s32 x, y;
        u32 color;
    } probes[] = {{8, 6, RED},       {632, 479, RED}, {320, 240, RED}, {7, 100, BLACK},
                  {633, 100, BLACK}, {320, 5, BLACK}, {320, 0, BLACK}};
    for (const auto& p : probes)
        EXPECT_EQ(windowPixel(p.x, p.y), p.color) << p.x << "," << p.y;
    EXPECT_EQ(viState.lastOrigin, 0x10000u);
    // Showing the buffer resets the modified mark that drawing had set.
    EXPECT_EQ(list().findBufferContaining(0x10000)->modified, 0);
}

// The VI places its first line at the top of the screen, with or without the overscan pass: the
// lines the registers leave out (237 of 240 shown) make a black band at the bottom in both modes.
TEST_F(FrameBufferGlTest, BothOutputModesPlaceThePictureWhereTheViSays) {
    // MIXED is a marker that equals none of the expected row colours, so a row that is not uniform
    // always shows up as a difference.
    constexpr u32 BLUE = 0xFFFF0000, MIXED = 0x12345678;
    // Row colours from the window's top; MIXED where a row is not one colour over the middle span.
    const auto shownRows = [&](bool overscanPass) {
        // Emulation is restarted around the change so that the overscan pass is set up, or left
        // out, according to the new setting.
        stopFrameBufferEmulation();
        currentSettings.frameBufferEmulation.enableOverscan = overscanPass ? 1 : 0;
        startFrameBufferEmulation();
        colorImage(0x10000, 0, 0, 1);
        // The top half turns red and the bottom half stays blue, so a picture that is flipped or
        // shifted by a few rows gives different runs.
        paintLines(0, 120, 1, 0, 0);
        // Both passes show the same origin, 0x10000. The remembered origin goes back to the value
        // that stands for nothing shown yet, so the second pass is not taken for a repeat of the
        // first.
        viState.lastOrigin = 0xFFFFFFFF;
        handleVIScreenUpdate();
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, target->name());
        const std::vector<u8> pixels = gltest::readPixelsRGBA(0, 0, 640, 480);
        gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, graphics::ObjectId{});
        std::vector<u32> rows(480);
        for (s32 y = 0; y < 480; ++y) {
            const auto at = [&](s32 x) {
                // GL rows run from the bottom, while rows is indexed from the top. Window row 0 is
                // therefore GL row 479.
                const u8* p = &pixels[(static_cast<size_t>(479 - y) * 640 + x) * 4];
                return static_cast<u32>(p[0]) | p[1] << 8 | p[2] << 16 |
                       static_cast<u32>(p[3]) << 24;
            };
            // Columns 16 to 623 are compared and the outer 16 on each side are left out, because
            // the output crops a few columns there and they would make every row MIXED.
            rows[y] = at(16);
            for (s32 x = 16; x < 624; ++x)
                if (at(x) != rows[y])
                    rows[y] = MIXED;
        }
        return rows;
    };
    // Runs of equal rows, e.g. "0-239:ff0000ff 240-473:ffff0000 474-479:0".
    const auto runs = [](const std::vector<u32>& rows) {
        std::string text;
        // The loop goes one past the last row to close the final run. The size test comes first,
        // so rows[y] is not read at that extra step.
        for (size_t first = 0, y = 1; y <= rows.size(); ++y)
            if (y == rows.size() || rows[y] != rows[first]) {
                char run[48];
                std::snprintf(run, sizeof run, "%zu-%zu:%x ", first, y - 1, rows[first]);
                text += run;
                first = y;
            }
        return text;
    };
    // Lines 0-119 red, 120-236 blue, two window rows each; lines 237-239 are not shown.
    std::vector<u32> expected(480, BLACK);
    // 120 red lines at two rows each end at row 240. The 117 blue lines after them take 234 rows
    // and end at 474, which leaves six black rows.
    std::fill(expected.begin(), expected.begin() + 240, RED);
    std::fill(expected.begin() + 240, expected.begin() + 474, BLUE);

    // The comparison is made on the run text, so a failure prints a short list of row ranges
    // instead of 480 numbers.
    EXPECT_EQ(runs(shownRows(false)), runs(expected)) << "without the overscan pass";
    EXPECT_EQ(runs(shownRows(true)), runs(expected)) << "through the overscan pass with no margins";
}

TEST_F(FrameBufferGlTest, MultisampledBuffersAreResolvedForTheScreen) {
    if (!graphicsFeatures.multisampledTextures)
        GTEST_SKIP() << "no multisampled textures in " << flavourName();
    stopFrameBufferEmulation();
    // Read when emulation starts, hence the stop before and the start after. The buffers made from
    // then on are multisampled.
    currentSettings.video.multisampling = 4;
    startFrameBufferEmulation();
    FrameBuffer* b = colorImage(0x10000, 1, 0, 0);
    ASSERT_NE(b->colorTexture, nullptr);
    // The value 2 marks a multisampled texture, where an ordinary one has 1. Such a texture cannot
    // be shown directly, so the buffer also owns a resolve texture that the screen update fills,
    // leaving resolved at 1.
    EXPECT_EQ(b->colorTexture->frameBufferTexture, 2u);
    ASSERT_NE(b->resolveTexture, nullptr);
    handleVIScreenUpdate();
    EXPECT_EQ(windowPixel(320, 240), RED);
    EXPECT_EQ(windowPixel(4, 240), BLACK);
    EXPECT_EQ(b->resolved, 1);
}

TEST_F(FrameBufferGlTest, N64DepthCompareClearsTheDepthImageTexturesOnly) {
    if (graphicsFeatures.openGLES || !graphicsFeatures.depthTextures)
        GTEST_SKIP() << "float colour targets and depth reads are desktop GL here";
    // Set before the images are selected, so that the depth buffer is created with its two extra
    // depth image textures.
    currentSettings.frameBufferEmulation.N64DepthCompare = 1;
    FrameBuffer* color = colorImage(0x10000, 0, 0, 0);
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    depth.selectBuffer(0x80000);
    EmulatedDepthBuffer* z = depth.current;
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(color->depthBuffer, z);
    ASSERT_NE(z->depthImageZTexture, nullptr);
    ASSERT_NE(z->depthImageDeltaZTexture, nullptr);
    // Both textures are filled with 0.25 first. Reading 1.0 later can then only come from
    // clearCurrent and not from what the textures held when they were made.
    for (graphics::ObjectId fbo : {z->depthImageZFramebuffer, z->depthImageDeltaZFramebuffer}) {
        gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, fbo);
        gfxContext->clearColorBuffer(0.25f, 0, 0, 0);
    }
    gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, color->fbo);
    // The GL depth gets 0.5, which differs from the 1.0 written to the depth images, so a clear
    // that also reached the real depth buffer would be noticed.
    gl.ClearDepthf(0.5f);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    depth.clearCurrent();
    EXPECT_EQ(z->cleared, 1);
    for (graphics::ObjectId fbo : {z->depthImageZFramebuffer, z->depthImageDeltaZFramebuffer}) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo.name());
        float red[4] = {};
        gl.ReadPixels(3, 3, 1, 1, GL_RGBA, GL_FLOAT, red);
        EXPECT_FLOAT_EQ(red[0], 1.0f);
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, color->fbo.name());
    float depthValue = 0;
    gl.ReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depthValue);
    EXPECT_NEAR(depthValue, 0.5f, 1e-3) << "the GL depth is left alone";
    gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, graphics::ObjectId{});
}

// Unlike the test with no margins, this one cuts 8 pixels from each side and 4 lines from top and
// bottom, then stretches the rest over the window. Column 2 is black in the plain output and has
// to be red here.
TEST_F(FrameBufferGlTest, OverscanPassCropsTheMarginsAndFillsTheWindow) {
    stopFrameBufferEmulation();
    currentSettings.frameBufferEmulation.enableOverscan = 1;
    currentSettings.frameBufferEmulation.overscanNtscLeft = 8;
    currentSettings.frameBufferEmulation.overscanNtscRight = 8;
    currentSettings.frameBufferEmulation.overscanNtscTop = 4;
    currentSettings.frameBufferEmulation.overscanNtscBottom = 4;
    startFrameBufferEmulation();
    colorImage(0x10000, 1, 0, 0);
    handleVIScreenUpdate();
    ASSERT_NE(list().overscanTexture, nullptr);
    EXPECT_EQ(list().overscanTexture->realWidth, 640);
    EXPECT_EQ(windowPixel(320, 240), RED);
    EXPECT_EQ(windowPixel(2, 240), RED) << "the left margin is cut away and the rest stretched";
}

TEST_F(FrameBufferGlTest, FirstUpdateWithoutAPictureClearsTheBoundBuffer) {
    regs[0] = 0x3200; // blank: no picture
    gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER,
                                graphics::ObjectId(target->name()));
    // Green is neither the expected result nor a likely leftover, so BLACK at the end proves that
    // the update did clear the buffer.
    gfxContext->clearColorBuffer(0, 1, 0, 1);
    currentSettings.frameBufferEmulation.bufferSwapMode = 3; // never shows
    handleVIScreenUpdate();
    // No picture was shown, so the remembered origin keeps its initial value.
    EXPECT_EQ(viState.lastOrigin, 0xFFFFFFFFu);
    EXPECT_EQ(windowPixel(10, 10), BLACK);
}

TEST_F(FrameBufferGlTest, WithEmulationOffTheOneBufferIsShownCentred) {
    // Without emulation the registry keeps a single buffer for all drawing, which is why the test
    // takes the front of the list instead of looking up an address.
    currentSettings.frameBufferEmulation.enable = 0;
    list().selectBuffer(0x10000, 0, 2, 320, false);
    ASSERT_EQ(list().allBuffers().size(), 1u);
    FrameBuffer* only = list().allBuffers().front().get();
    gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, only->fbo);
    gfxContext->clearColorBuffer(1, 0, 0, 1);
    // Stands for a display list having drawn something. The screen update swaps once and clears
    // the flag.
    rdpState.changed |= CHANGED_RDP_LIST;
    const u32 swaps = DisplayWindow::instance().swapCount;
    handleVIScreenUpdate();
    EXPECT_EQ(DisplayWindow::instance().swapCount, swaps + 1);
    EXPECT_EQ(rdpState.changed & CHANGED_RDP_LIST, 0u);
    // Two opposite corners and the centre are red, so the plain path applies none of the cropping
    // that frame-buffer emulation does at the edges.
    for (auto [x, y] : {std::pair<s32, s32>{0, 0}, {639, 479}, {320, 240}})
        EXPECT_EQ(windowPixel(x, y), RED) << x << "," << y;
}

TEST_F(FrameBufferGlTest, DepthBuffersPairWithColourBuffersOfTheirWidth) {
    FrameBuffer* color = colorImage(0x10000, 0, 0, 0);
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    depth.selectBuffer(0x80000);
    EmulatedDepthBuffer* z = depth.current;
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(color->depthBuffer, z);
    // The depth lives in a texture where the driver supports that and in a renderbuffer otherwise.
    // Either way its real width has to match the colour texture attached beside it.
    if (graphicsFeatures.depthTextures) {
        ASSERT_NE(z->depthTexture, nullptr);
        EXPECT_EQ(z->depthTexture->realWidth, color->colorTexture->realWidth);
    } else {
        EXPECT_EQ(z->depthRenderbufferWidth, color->colorTexture->realWidth);
    }
    depth.selectBuffer(0x80000);
    EXPECT_EQ(depth.current, z) << "the same address and width reuse the buffer";

    // A 160-wide colour image may use the wider depth, except on GLES which wants equal widths.
    FrameBuffer* narrow = colorImage(0x40000, 0, 0, 0, 160);
    EXPECT_EQ(narrow->depthBuffer, graphicsFeatures.openGLES ? nullptr : z);

    // The depth image drawn as a 160-wide colour image remakes its depth buffer for that width.
    colorImage(0x80000, 0, 0, 0, 160);
    ASSERT_NE(depth.current, nullptr);
    // z has been freed by this point. The pointer must not be followed any more, so the checks use
    // depth.current and the colour buffer's link.
    EXPECT_EQ(depth.current->width, 160u);
    EXPECT_EQ(color->depthBuffer, nullptr) << "the old buffer is gone and nothing points at it";
}

TEST_F(FrameBufferGlTest, DefaultSamplingRecordChangesOnlyWhatIsSet) {
    graphics::TextureInitParams init; // one level, no data
    EXPECT_EQ(init.mipMapLevels, 1);
    EXPECT_EQ(init.data, nullptr);
    const graphics::ObjectId texture = gfxContext->createTexture(graphicsParameters::TEXTURE_2D);
    init.handle = texture;
    init.width = init.height = 4;
    init.internalFormat = graphicsParameters::RGBA8;
    init.format = graphicsParameters::RGBA;
    init.dataType = graphicsParameters::UNSIGNED_BYTE;
    gfxContext->initTexture2D(init);
    // The first record sets all four parameters and the second only the filters. GL's own default
    // wrap is REPEAT, so finding MIRRORED_REPEAT at the end shows that the unset fields were
    // skipped and not written as defaults.
    graphics::TextureSamplingParams wrap;
    wrap.handle = texture;
    wrap.target = graphicsParameters::TEXTURE_2D;
    wrap.wrapS = wrap.wrapT = graphicsParameters::MIRRORED_REPEAT;
    wrap.magFilter = wrap.minFilter = graphicsParameters::LINEAR;
    gfxContext->setTextureParameters(wrap);
    graphics::TextureSamplingParams filters;
    filters.handle = texture;
    filters.target = graphicsParameters::TEXTURE_2D;
    filters.magFilter = filters.minFilter = graphicsParameters::NEAREST;
    gfxContext->setTextureParameters(filters);
    GLint value = 0;
    gl.BindTexture(GL_TEXTURE_2D, texture.name());
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_NEAREST);
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);
    gl.GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_MIRRORED_REPEAT);
    gfxContext->deleteTexture(texture);
}

TEST_F(FrameBufferGlTest, DepthLookUpTextureHoldsTheTable) {
    if (!graphicsFeatures.integerTextures)
        GTEST_SKIP() << "no integer textures in " << flavourName();
    createDepthLUTTexture();
    ASSERT_NE(depthLUTTexture, nullptr);
    EXPECT_EQ(depthLUTTexture->realWidth, 512);
    // Textures cannot be read back directly on OpenGL ES, so the table is attached to a
    // framebuffer and read from there.
    GLuint fbo = 0;
    gl.GenFramebuffers(1, &fbo);
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    gl.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                            depthLUTTexture->name, 0);
    ASSERT_EQ(gl.CheckFramebufferStatus(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    // The table is indexed by an 18-bit depth, y * 512 + x, and holds the N64's packed form with a
    // 3-bit exponent and an 11-bit mantissa above two low bits. Texel (0x145, 0x91) is depth
    // 0x12345: exponent 0, mantissa 0x12345 >> 6 = 0x48D, and 0x48D << 2 = 0x1234. The last texel,
    // 0x3FFFF, gives 0xFFFC.
    const struct {
        s32 x, y;
        u32 word;
    } texels[] = {{0, 1, 0x20}, {0x145, 0x91, 0x1234}, {511, 511, 0xFFFC}, {0, 0, 0}};
    for (const auto& t : texels) {
        GLuint rgba[4] = {};
        // An unsigned integer colour buffer can be read only with an integer format.
        // GL_RGBA_INTEGER with GL_UNSIGNED_INT is accepted on every version that has such
        // textures.
        gl.ReadPixels(t.x, t.y, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, rgba);
        EXPECT_EQ(rgba[0], t.word) << t.x << "," << t.y;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl.DeleteFramebuffers(1, &fbo);
    gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, graphics::ObjectId{});
}

TEST_F(FrameBufferGlTest, TileTexturesCarryOffsetsScalesAndWrappingCopies) {
    colorImage(0x10000, 0, 0, 1);
    FrameBuffer* source = list().current;
    colorImage(0x40000, 0, 0, 0); // the source is no longer being drawn into
    TileDescriptor& tile = rdpState.tiles[0];
    // The tile begins 3 lines and 5 pixels into the 320-wide, 16-bit image. The texture code has
    // to recover offsetT = 3 and offsetS = 5 from the address alone.
    tile.imageAddress = 0x10000 + (3 * 320 + 5) * 2;
    tile.uls = 0;
    tile.lrs = 31;
    tile.ult = 0;
    tile.lrt = 15;
    tile.cms = 2; // clamps in S
    tile.cmt = 2;
    // Shift codes 1 to 10 divide the coordinate by 2 to that power, and codes 11 to 15 multiply it
    // by 2 to the power 16 - n: 11 gives 32, 15 gives 2 and 10 gives 1/1024.
    const struct {
        u32 shift;
        f32 scale;
    } shifts[] = {{11, 32.0f}, {15, 2.0f}, {10, 1.0f / 1024}, {0, 1.0f}};
    for (const auto& s : shifts) {
        tile.shifts = s.shift;
        TextureCacheEntry* texture = source->textureForTile(0);
        ASSERT_EQ(texture, source->colorTexture) << "a clamped tile samples the buffer itself";
        EXPECT_FLOAT_EQ(texture->tileScaleS, s.scale) << s.shift;
        EXPECT_FLOAT_EQ(texture->offsetS, 5.0f);
        EXPECT_FLOAT_EQ(texture->offsetT, 3.0f);
        // One N64 pixel covers 2 texels of a texture 640 wide, so it spans 2/640 in normalised
        // coordinates.
        EXPECT_FLOAT_EQ(texture->scaleS, 2.0f / 640);
    }
    // GL can wrap a whole texture but not a rectangle within one. A tile that wraps therefore gets
    // its own copy, 32 pixels wide and 64 texels at scale 2, whereas the clamped tile above could
    // sample the buffer itself.
    tile.cmt = 0; // wraps in T
    TextureCacheEntry* copy = source->textureForTile(0);
    ASSERT_NE(copy, nullptr);
    // The copy is made by a framebuffer blit. Where there is none, the buffer's own texture is
    // returned even for a wrapping tile.
    if (!graphicsFeatures.framebufferBlit) {
        EXPECT_EQ(copy, source->colorTexture);
        return;
    }
    EXPECT_NE(copy, source->colorTexture);
    EXPECT_EQ(copy->clampWidth, 32);
    EXPECT_EQ(copy->realWidth, 64);
    EXPECT_EQ(copy->clampS, 1);
    EXPECT_EQ(copy->clampT, 0);
}

// Random colour and depth images, drawing and VI changes with the GPU side made: buffers stay in
// RDRAM, depth pointers stay on live depth buffers and GL reports no error.
TEST_F(FrameBufferGlTest, RandomImageSequencesKeepTheListsConsistent) {
    // A fixed seed makes the sequence the same on each run, so a failing step number can be
    // reproduced.
    u32 seed = 777;
    auto next = [&seed](u32 range) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so they are shifted
        // out before the remainder is taken.
        return (seed >> 8) % range;
    };
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    for (int step = 0; step < 400; ++step) {
        // Bases lie 0x20000 apart, but a 320 x 240 16-bit image takes 0x25800 bytes, so neighbours
        // overlap. The 0 to 3 extra lines of 640 bytes add images that begin inside others. From
        // the last base a full image would run past the end of RDRAM, which puts the end address
        // check below to work.
        const u32 address = next(8) * 0x20000 + next(4) * 640;
        switch (next(5)) {
        case 0:
        case 1:
            list().selectBuffer(address, 0, static_cast<u16>(2 + next(2)),
                                static_cast<u16>(next(2) == 0 ? 320 : 160 + next(200)), false);
            break;
        case 2:
            rdpState.depthImageAddress = address;
            depth.selectBuffer(address);
            break;
        case 3:
            regs[2] = next(3) == 0 ? 640 : 320;
            regs[1] = address;
            updateVIDimensions();
            break;
        default:
            regs[1] = address;
            handleVIScreenUpdate();
            break;
        }
        for (const auto& buffer : list().allBuffers()) {
            // endAddress is the last byte that belongs to the buffer, so it may equal the mask but
            // not exceed it.
            ASSERT_LE(buffer->endAddress, rdramAddressMask);
            if (buffer->depthBuffer == nullptr)
                continue;
            bool held = false;
            // Only the pointer values are compared. The link may be stale if the test fails, so it
            // is not followed.
            for (const auto& z : depth.allBuffers())
                held = held || z.get() == buffer->depthBuffer;
            ASSERT_TRUE(held) << "step " << step << ": a frame buffer points at a freed depth";
        }
    }
    gltest::expectNoGlErrors("random image sequence");
}

TEST_F(FrameBufferGlTest, ColourImagesAtRandomAddressesKeepTheBuffersWithinTheirCaps) {
    // A 320-wide buffer's colour texture at the window's scale: room for two and a half.
    const u64 oneBuffer = u64(640) * 480 * 4;
    list().maxBuffers = 4;
    list().maxBufferBytes = oneBuffer * 5 / 2;
    // The origin is put on screen first, so the buffer created next at that address counts as the
    // one being shown and must survive every eviction.
    regs[1] = 0x10000;
    handleVIScreenUpdate();
    FrameBuffer* shown = colorImage(0x10000, 0, 1, 0);
    auto held = [](const FrameBuffer* buffer) {
        for (const auto& b : list().allBuffers())
            if (b.get() == buffer)
                return true;
        return false;
    };
    u32 seed = 99;
    auto next = [&seed](u32 range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 60; ++step) {
        // Addresses run from 0x40000 to 0xEF800. The shown image ends at 0x35800, so no image here
        // overlaps it, and losing it could only be the caps' doing.
        const u32 address = 0x40000 + next(0x160) * 0x800;
        const u16 width = static_cast<u16>(next(3) == 0 ? 320 : 8 + next(312));
        // The size code takes all four values, 0 to 3, in turn with narrow and full widths. The
        // checks below allow for a selection that leaves no current buffer.
        list().selectBuffer(address, 0, static_cast<u16>(next(4)), width, false);
        SCOPED_TRACE(step);
        ASSERT_LE(list().allBuffers().size(), 4u);
        ASSERT_LE(list().bufferBytes(), list().maxBufferBytes);
        if (list().current != nullptr) {
            ASSERT_TRUE(held(list().current));
        }
        ASSERT_TRUE(held(shown)) << "the buffer on screen stays";
    }
    // Guards against a registry that meets its caps simply by throwing everything away.
    EXPECT_GE(list().allBuffers().size(), 2u) << "buffers that fit are kept";
    gltest::expectNoGlErrors("colour images past the caps");
}

TEST_F(FrameBufferGlTest, DepthImagesPastTheCapDropTheLeastRecentlySelected) {
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    // With room for three, the order after 0x80000, 0x90000, 0xA0000 and 0x80000 again is 0x90000,
    // 0xA0000, 0x80000 from oldest to newest. Selecting 0xB0000 therefore drops 0x90000.
    depth.maxBuffers = 3;
    FrameBuffer* color = colorImage(0x10000, 0, 0, 0);
    // Sets the RDP's depth image address together with the registry's selection, as a depth image
    // command would, so that the two never disagree.
    auto select = [&](u32 address) {
        rdpState.depthImageAddress = address;
        depth.selectBuffer(address);
        return depth.current;
    };
    EmulatedDepthBuffer* first = select(0x80000);
    select(0x90000);
    select(0xA0000);
    EXPECT_EQ(select(0x80000), first) << "selecting it again makes it the most recent";
    EmulatedDepthBuffer* fourth = select(0xB0000);
    ASSERT_EQ(depth.allBuffers().size(), 3u);
    EXPECT_EQ(depth.findByAddress(0x90000), nullptr) << "the least recently selected goes";
    EXPECT_EQ(depth.findByAddress(0x80000), first);
    EXPECT_NE(depth.findByAddress(0xA0000), nullptr);
    EXPECT_EQ(depth.current, fourth);
    EXPECT_EQ(color->depthBuffer, fourth);
    // Each of these 40 addresses is new and forces another buffer out. After each one, the depth
    // buffer a colour buffer points to must still be in the registry.
    for (u32 i = 0; i < 40; ++i) {
        select(0xC0000 + i * 0x800);
        ASSERT_LE(depth.allBuffers().size(), 3u);
        for (const auto& buffer : list().allBuffers())
            if (buffer->depthBuffer != nullptr) {
                ASSERT_NE(depth.findByAddress(buffer->depthBuffer->address), nullptr);
            }
    }
    gltest::expectNoGlErrors("depth images past the cap");
}

// ---- copies between the GPU and RDRAM ----

namespace copies {

u16 rdram16(u32 address) {
    return rdram().read16(address);
}

// How many half-words of a w x h 16-bit image at the address differ from the word.
u32 halfWordsOtherThan(u32 address, u32 w, u32 h, u16 word) {
    u32 differing = 0;
    for (u32 i = 0; i < w * h; ++i)
        if (rdram16(address + 2 * i) != word)
            ++differing;
    return differing;
}

} // namespace copies

// A 16-bit frame buffer cleared to (255, 128, 8, 1) comes back as 0xFC03 half-words, read
// directly at scale 1, scaled down first at scale 2, and through the read-back ring.
TEST_F(FrameBufferGlTest, ColourBufferCopiesToRdramInItsPixelFormat) {
    const struct {
        s32 nativeFactor;
        s32 copyMode;
    } cases[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.nativeFactor << " mode " << c.copyMode);
        restartWith(c.nativeFactor, c.copyMode);
        list().selectBuffer(0x10000, 0, 2, 320, false);
        FrameBuffer* buffer = list().current;
        ASSERT_NE(buffer, nullptr);
        EXPECT_FLOAT_EQ(buffer->scale, static_cast<f32>(c.nativeFactor));
        gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, buffer->fbo);
        // In 5551 format the components become 255 >> 3 = 31, 128 >> 3 = 16, 8 >> 3 = 1 and alpha
        // 1, which gives 0xF800 + (16 << 6) + (1 << 1) + 1 = 0xFC03. Four different components
        // would reveal swapped channels.
        gfxContext->clearColorBuffer(1.0f, 128 / 255.0f, 8 / 255.0f, 1 / 255.0f);
        list().markDrawn(240.0f);
        ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
        const bool sync = c.copyMode == 1;
        ASSERT_TRUE(copier.copyChecked(0x10000, sync));
        if (!sync) {
            // The ring hands back the rows of the read before; the next frame's copy brings them.
            DisplayWindow::instance().swapCount++;
            ASSERT_TRUE(copier.copyChecked(0x10000, sync));
        }
        EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, 0xFC03), 0u);
        EXPECT_EQ(copies::rdram16(0x10000 + 320 * 240 * 2), 0) << "nothing past the image";
        ASSERT_NE(copier.copyTexture, nullptr);
        // The copy texture has the N64 size whatever the factor is, because a scaled buffer is
        // reduced before it is read.
        EXPECT_EQ(copier.copyTexture->realWidth, 320);
        EXPECT_EQ(copier.copyTexture->realHeight, 240);
        EXPECT_EQ(buffer->copiedToRDRAM, 1);
        EXPECT_TRUE(buffer->matchesRDRAM(true)) << "the copy is recorded as the buffer's RDRAM";
    }
}

// Forwards a fence wait but reports that it timed out.
struct TimingOutWait {
    // GL entry points are plain functions that cannot carry state, so the real function is kept in
    // a static member. A test must fill it before installing call.
    static inline PFNGLCLIENTWAITSYNCPROC original = nullptr;
    static GLenum call(GLsync sync, GLbitfield flags, GLuint64 timeout) {
        // The real wait still runs and its result is dropped, so only the reported outcome differs
        // from normal behaviour.
        original(sync, flags, timeout);
        return GL_TIMEOUT_EXPIRED;
    }
};

// Three frames of red, green and blue: the asynchronous copy brings each frame's picture at the
// next frame's copy (the first brings nothing), the synchronous one the frame's own, whether the
// buffer is read directly (scale 1) or scaled down first (scale 2).
TEST_F(FrameBufferGlTest, AsynchronousCopiesBringThePreviousFrame) {
    // RGBA5551 of opaque red, green and blue.
    constexpr u16 COLOURS[3] = {0xF801, 0x07C1, 0x003F};
    const f32 rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The expected zero in frame 0 of the asynchronous cases also shows that a restart leaves no
    // picture of the case before waiting to be delivered.
    const struct {
        s32 nativeFactor;
        s32 copyMode;
        u16 expected[3];
    } cases[] = {
        {1, 2, {0, COLOURS[0], COLOURS[1]}},
        {2, 2, {0, COLOURS[0], COLOURS[1]}},
        {1, 1, {COLOURS[0], COLOURS[1], COLOURS[2]}},
        {2, 1, {COLOURS[0], COLOURS[1], COLOURS[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.nativeFactor << " mode " << c.copyMode);
        restartWith(c.nativeFactor, c.copyMode);
        for (u32 frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "frame " << frame);
            // Advances the frame before each copy, so that every copy belongs to a frame of its
            // own.
            DisplayWindow::instance().swapCount++;
            colorImage(0x10000, rgb[frame][0], rgb[frame][1], rgb[frame][2]);
            ASSERT_TRUE(ColorBufferToRDRAM::instance().copyChecked(0x10000, c.copyMode == 1));
            EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, c.expected[frame]), 0u);
        }
    }
}

// A copy made for a copy target of another size is never written over the buffer: after the
// change (here from NTSC to PAL lines) the first asynchronous copy brings nothing, the next the
// new frame's picture.
TEST_F(FrameBufferGlTest, AsynchronousCopyAcrossASizeChange) {
    ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
    DisplayWindow& window = DisplayWindow::instance();
    ASSERT_NO_FATAL_FAILURE(copyRedAsynchronously());
    // PAL raises the copy target for a 320-wide image from 240 to 290 lines, so the red copy still
    // waiting has the wrong size. It must be dropped, which leaves the zeroed RDRAM untouched.
    viState.pal = 1;
    colorImage(0x10000, 0, 1, 0);
    ASSERT_TRUE(copier.copyChecked(0x10000, false));
    ASSERT_EQ(copier.copyTexture->realHeight, 290);
    EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, 0), 0u) << "the red NTSC frame";
    window.swapCount++;
    colorImage(0x10000, 0, 0, 1);
    ASSERT_TRUE(copier.copyChecked(0x10000, false));
    // The frame just drawn is blue, but the copy delivers the green one before it. Normal
    // one-frame delay has resumed after the change.
    EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, 0x07C1), 0u);
    viState.pal = 0;
}

// An 8-bit image after a 16-bit one at the same address, both red: each copy mode brings one red
// byte per pixel, on every GL flavour (OpenGL ES reads the RGBA copies only as RGBA), never the
// RGBA rows cut into bytes.
TEST_F(FrameBufferGlTest, EightBitImagesCopyTheirRedAfterASixteenBitOne) {
    for (const s32 mode : {2, 1}) {
        SCOPED_TRACE(testing::Message() << "copy mode " << mode);
        restartWith(currentSettings.frameBufferEmulation.nativeResFactor, mode);
        colorImage(0x10000, 1, 0, 0);
        ASSERT_TRUE(ColorBufferToRDRAM::instance().copyChecked(0x10000, mode == 1));
        DisplayWindow::instance().swapCount++;
        // The same address and width with size code 1 replaces the 16-bit buffer by an 8-bit one,
        // whose pixels are single bytes.
        list().selectBuffer(0x10000, 0, 1, 320, false);
        FrameBuffer* buffer = list().current;
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->size, 1u);
        gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, buffer->fbo);
        gfxContext->clearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
        list().markDrawn(240.0f);
        ASSERT_TRUE(ColorBufferToRDRAM::instance().copyChecked(0x10000, mode == 1));
        u32 notRed = 0;
        // Both images are red, so the byte is 0xFF whichever frame the asynchronous copy delivers.
        // RGBA data cut into bytes would show zeroes for green and blue.
        for (u32 i = 0; i < 320 * 240; ++i)
            notRed += rdram().read8(0x10000 + i) != 0xFF ? 1 : 0;
        EXPECT_EQ(notRed, 0u);
        DisplayWindow::instance().swapCount++;
    }
}

// The wait for the earlier copy is bounded; a copy not finished in time writes nothing rather
// than what the target held before.
TEST_F(FrameBufferGlTest, AsynchronousCopyNotFinishedInTimeWritesNothing) {
    if (isGLES2())
        GTEST_SKIP() << "no fences in OpenGL ES 2.0";
    ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
    DisplayWindow& window = DisplayWindow::instance();
    ASSERT_NO_FATAL_FAILURE(copyRedAsynchronously());
    colorImage(0x10000, 0, 1, 0);
    // The replacement covers exactly one copy and is undone before any check, so a failed
    // expectation cannot leave the false wait installed.
    TimingOutWait::original = gl.ClientWaitSync;
    gl.ClientWaitSync = &TimingOutWait::call;
    const bool copied = copier.copyChecked(0x10000, false);
    gl.ClientWaitSync = TimingOutWait::original;
    EXPECT_FALSE(copied);
    EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, 0), 0u);
    window.swapCount++;
    colorImage(0x10000, 0, 0, 1);
    ASSERT_TRUE(copier.copyChecked(0x10000, false));
    // The copy that timed out had still started reading the green frame, so the next one delivers
    // green. A timeout costs one picture and does not stall the ones after it.
    EXPECT_EQ(copies::halfWordsOtherThan(0x10000, 320, 240, 0x07C1), 0u);
}

TEST_F(FrameBufferGlTest, CopyTexturesComeInThreeWidths) {
    // Widths up to 320 use 320, up to 480 use 480, and larger ones 640. The 320-wide texture has
    // 240 lines, the wider two have 480, and PAL changes these to 290 and 580. The cases 320, 321,
    // 480 and 481 lie on both sides of each limit.
    const struct {
        u32 width;
        u8 pal;
        u16 wantWidth, wantHeight;
    } cases[] = {{320, 0, 320, 240}, {321, 0, 480, 480}, {480, 0, 480, 480}, {481, 0, 640, 480},
                 {640, 0, 640, 480}, {320, 1, 320, 290}, {480, 1, 480, 580}, {640, 1, 640, 580}};
    ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
    for (const auto& c : cases) {
        viState.pal = c.pal;
        // The old objects go first and the width is chosen next, because initBuffers sizes the
        // texture by bufferWidth and the PAL flag.
        copier.destroyBuffers();
        copier.bufferWidth = ColorBufferToRDRAM::chooseBufferWidth(c.width);
        copier.initBuffers();
        ASSERT_NE(copier.copyTexture, nullptr);
        EXPECT_EQ(copier.copyTexture->realWidth, c.wantWidth) << c.width;
        EXPECT_EQ(copier.copyTexture->realHeight, c.wantHeight) << c.width << " pal " << +c.pal;
        EXPECT_NE(copier.reader, nullptr);
    }
    viState.pal = 0;
}

TEST_F(FrameBufferGlTest, DepthBufferCopiesToTheDepthImage) {
    currentSettings.frameBufferEmulation.copyDepthToRDRAM = 1;
    if (graphicsFeatures.openGLES || !graphicsFeatures.depthTextures) {
        EXPECT_EQ(DepthBufferToRDRAM::instance().readBuffer, nullptr);
        EXPECT_FALSE(copyDepthBufferToRDRAM(0x10000)) << "refused where depth cannot be read";
        GTEST_SKIP() << "depth values are read back on desktop GL only";
    }
    FrameBuffer* color = colorImage(0x10000, 0, 0, 0);
    DepthBufferRegistry::instance().selectBuffer(0x80000);
    EmulatedDepthBuffer* z = DepthBufferRegistry::instance().current;
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(color->depthBuffer, z);
    gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, color->fbo);
    // The scissor is switched through the context so that its cache stays right. With it on, the
    // clear could miss part of the buffer and the whole-image check below would fail.
    gfxContext->setCapabilityEnabled(graphicsParameters::SCISSOR_TEST, false);
    gl.ClearDepthf(0.5f);
    gl.Clear(GL_DEPTH_BUFFER_BIT);
    // Puts back GL's default clear depth, so that later clears are not made with 0.5.
    gl.ClearDepthf(1.0f);
    gfxContext->setCapabilityEnabled(graphicsParameters::SCISSOR_TEST, true);
    EXPECT_FALSE(copyDepthBufferToRDRAM(0x10000)) << "not cleared since the list began";
    // Set by hand to stand for a depth clear, the state that clearCurrent leaves behind. The copy
    // is allowed only while the mark is set, and it resets it.
    z->cleared = 1;
    ASSERT_TRUE(copyDepthBufferToRDRAM(0x10000));
    // Half of the 18-bit depth range is 0x20000, the first value with exponent 1 and mantissa 0.
    // In packed form that is 1 << 13 = 0x2000.
    EXPECT_EQ(copies::halfWordsOtherThan(0x80000, 320, 240, 0x2000), 0u);
    EXPECT_EQ(z->cleared, 0);
    EXPECT_FALSE(copyDepthBufferToRDRAM(0x10000)) << "the copy used up the clear";
}

TEST_F(FrameBufferGlTest, RdramImagesAreDrawnOverTheirBuffer) {
    // The 5-bit red 31 widens to 31 << 3 = 0xF8, not 0xFF. This keeps pixels uploaded from RDRAM
    // distinct from a buffer cleared to pure red.
    constexpr u32 BLUE = 0xFFFF0000, RDRAM_RED = 0xFF0000F8;
    FrameBuffer* buffer = colorImage(0x10000, 0, 0, 1);
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    const auto bufferPixel = [&](s32 x, s32 y) {
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, buffer->fbo.name());
        const u32 pixel = gltest::readPixel(x, y);
        gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, graphics::ObjectId{});
        return pixel;
    };
    // Two host-written pixels (one 32-bit word) without full alpha: the rest of the upload is
    // transparent and the buffer keeps its blue there.
    currentSettings.frameBufferEmulation.copyToRDRAM = 0;
    // 0xF801 is red with its alpha bit set. The word covers pixels 0 and 1, which at scale 2 are
    // columns 0 to 3, so column 4 is the first to keep its blue.
    rdram().write32(0x10000, 0xF801F801);
    upload.buffer = buffer;
    upload.recordWrittenAddress(0x10000);
    upload.refreshFromRDRAM(240, false);
    // A refresh lets go of the buffer it worked on, which is why the second upload below has to
    // set it again.
    EXPECT_EQ(upload.buffer, nullptr);
    EXPECT_EQ(bufferPixel(0, 0), RDRAM_RED);
    EXPECT_EQ(bufferPixel(3, 1), RDRAM_RED) << "N64 pixel 1 at scale 2";
    EXPECT_EQ(bufferPixel(4, 0), BLUE);
    EXPECT_EQ(copies::rdram16(0x10000), 0) << "without full alpha the RDRAM image is cleared";

    // The whole image with full alpha replaces every pixel, alpha bit or not.
    for (u32 i = 0; i < 320 * 240; ++i)
        rdram().write16(0x10000 + 2 * i, 0xF800);
    upload.buffer = buffer;
    upload.refreshFromRDRAM(240, true);
    EXPECT_EQ(bufferPixel(100, 300), RDRAM_RED);
    EXPECT_EQ(bufferPixel(639, 479), RDRAM_RED);
    EXPECT_EQ(copies::rdram16(0x10000), 0xF800) << "full alpha keeps RDRAM";
}

TEST_F(FrameBufferGlTest, HostReadsCopyOncePerInfoRequestOrEveryPage) {
    colorImage(0x10000, 1, 0, 0)->updateEndAddress();
    const auto wholeBuffer = [] { return copies::halfWordsOtherThan(0x10000, 320, 240, 0xF801); };
    handleFBRead(0x10000 + 100);
    EXPECT_EQ(wholeBuffer(), 0u);
    EXPECT_EQ(fbWriteTracker.copied[0], list().current);
    // The marker plays the part of later data in RDRAM. If the second read copied again, it would
    // be overwritten with 0xF801.
    rdram().write16(0x10000, 0x1234);
    handleFBRead(0x10000 + 100);
    EXPECT_EQ(copies::rdram16(0x10000), 0x1234) << "copied once until the next info request";
    HostFrameBufferInfo info[6];
    // Asking for the buffer information forgets which buffers were already copied, so the next
    // read copies again.
    fillFrameBufferInfo(info);
    handleFBRead(0x10000 + 100);
    EXPECT_EQ(copies::rdram16(0x10000), 0xF801);

    // Chunk mode copies the page the host reads (from its start) every time.
    currentSettings.frameBufferEmulation.fbInfoReadColorChunk = 1;
    for (u32 round = 0; round < 2; ++round) {
        // The markers are the first and last half-words of the page from 0x11000 to 0x11FFF and
        // the first one after it. The read at 0x11800 falls mid-page, so restoring 0x11000 shows
        // that the copy starts at the page and not at the address read.
        for (const u32 address : {0x11000u, 0x11FFEu, 0x12000u})
            rdram().write16(address, 0x1234);
        DisplayWindow::instance().swapCount++;
        handleFBRead(0x11800);
        EXPECT_EQ(copies::rdram16(0x11000), 0xF801) << round;
        EXPECT_EQ(copies::rdram16(0x11FFE), 0xF801) << round;
        EXPECT_EQ(copies::rdram16(0x12000), 0x1234) << "the next page: " << round;
    }
}

// A page the host cannot write gets no copy, and the read is not recorded as done.
TEST_F(FrameBufferGlTest, AChunkReadOfAReadOnlyPageCopiesNothing) {
    const long page = sysconf(_SC_PAGESIZE);
    // mprotect works on whole pages, which a vector's storage is not aligned to. An anonymous
    // mapping is aligned and starts out zeroed, so it takes the place of RDRAM in this test.
    void* block =
        mmap(nullptr, RDRAM_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    hostRdram = static_cast<u8*>(block);
    colorImage(0x10000, 1, 0, 0)->updateEndAddress();
    currentSettings.frameBufferEmulation.fbInfoReadColorChunk = 1;
    // Rounds down to the host's page size: 0x11000 with 4 KiB pages, 0x10000 with 16 KiB ones.
    // Both lie inside the image at 0x10000.
    const u32 readOnly = 0x11000 & ~static_cast<u32>(page - 1);
    ASSERT_EQ(mprotect(static_cast<u8*>(block) + readOnly, page, PROT_READ), 0);
    handleFBRead(readOnly + 0x10);
    EXPECT_EQ(copies::rdram16(readOnly), 0);
    // With nothing recorded as copied, a later read of this buffer can still bring the picture.
    EXPECT_EQ(fbWriteTracker.copied[0], nullptr);
    mprotect(static_cast<u8*>(block) + readOnly, page, PROT_READ | PROT_WRITE);
    // RDRAM goes back to the fixture's vector before the mapping is removed, so hostRdram never
    // points at unmapped memory.
    hostRdram = rdramBytes.data();
    munmap(block, RDRAM_SIZE);
}

} // namespace
