// The display window: aspect rules, off-screen context, screen reads and window-system failures.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <tuple>
#include <vector>

#include "core/HostGlobals.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/DisplayWindowEGL.h"
#include "renderer/opengl/GlFunctions.h"
#include "tests/support/TestSupport.h"
#include "textures/N64TextureCache.h"

namespace {

// Walks a table of screen sizes and aspect settings through updateDrawingArea. Settings 1 and 2
// fit a 4:3 or 16:9 area inside the screen, limited by whichever side runs out first. Setting 3
// keeps the full screen and asks for an adjustment unless the screen is 4:3 already. The window
// object is shared between tests, so its size fields are set directly and no graphics are opened.
TEST(DisplayWindowArea, AspectRules) {
    struct Case {
        u32 screenWidth, screenHeight;
        s32 aspect;
        u32 width, height;
        bool adjust;
    };
    // For 1024 x 600, setting 1 gives 600 * 4 / 3 = 800 wide and setting 2 gives 1024 * 9 / 16 =
    // 576 high. The 640 x 1000 screen is too narrow for its height, so there the height follows
    // the width: 640 * 3 / 4 = 480. Setting 7 has no rule of its own and must behave like 0, the
    // full screen.
    const Case cases[] = {
        {1024, 600, 1, 800, 600, false},    {1024, 600, 2, 1024, 576, false},
        {1024, 600, 3, 1024, 600, true},    {640, 480, 1, 640, 480, false},
        {640, 480, 3, 640, 480, false},     {1024, 600, 0, 1024, 600, false},
        {1024, 600, 7, 1024, 600, false},   {640, 1000, 1, 640, 480, false},
        {1920, 1080, 2, 1920, 1080, false},
    };
    DisplayWindow& window = DisplayWindow::instance();
    for (const Case& c : cases) {
        currentSettings.frameBufferEmulation.aspect = c.aspect;
        window.screenWidth = c.screenWidth;
        window.screenHeight = c.screenHeight;
        window.updateDrawingArea();
        EXPECT_EQ(window.width, c.width)
            << c.screenWidth << "x" << c.screenHeight << " aspect " << c.aspect;
        EXPECT_EQ(window.height, c.height)
            << c.screenWidth << "x" << c.screenHeight << " aspect " << c.aspect;
        EXPECT_EQ(window.adjustScreen, c.adjust);
        // The vertex pipeline and modify-vertex scale 3D by what the drawer scales 2D by.
        EXPECT_EQ(screenAdjust.adjustScreen, c.adjust);
    }
    // The adjustment scale is the 4:3 width over the real width: 600 * 4 / 3 = 800, and 800 / 1024
    // = 0.78125. The window's copy and the global one must agree.
    currentSettings.frameBufferEmulation.aspect = 3;
    window.screenWidth = 1024;
    window.screenHeight = 600;
    window.updateDrawingArea();
    EXPECT_FLOAT_EQ(window.adjustScale, 0.78125f);
    EXPECT_FLOAT_EQ(screenAdjust.adjustScale, 0.78125f);
    // The window, the settings and screenAdjust outlive this test, so the adjustment is switched
    // off again before others run.
    currentSettings.frameBufferEmulation.aspect = 1;
    window.updateDrawingArea();
    screenAdjust = ScreenAdjust{};
}

// A video size with a zero side cannot be divided by, so the recompute must leave the old scales
// alone until both sides are known.
TEST(DisplayWindowArea, ScaleNeedsAKnownViSize) {
    DisplayWindow& window = DisplayWindow::instance();
    window.width = 640;
    window.height = 480;
    // 1.5 differs from the 2.0 that the later recompute gives, so an untouched scale can be told
    // from a computed one.
    window.scaleX = window.scaleY = 1.5f;
    viState.width = 0;
    viState.height = 240;
    window.recomputeScreenScale();
    EXPECT_FLOAT_EQ(window.scaleX, 1.5f);
    // With both sides known the scales become 640 / 320 and 480 / 240, both 2.
    viState.width = 320;
    window.recomputeScreenScale();
    EXPECT_FLOAT_EQ(window.scaleX, 2.0f);
    EXPECT_FLOAT_EQ(window.scaleY, 2.0f);
}

// Fixture for tests that run the real graphics start-up. Each test begins with default settings
// and empty host window handles, which is what makes openGraphics choose an off-screen surface,
// and ends with the graphics closed.
class OffScreenWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        currentSettings.restoreDefaults();
        hostWindows = {};
    }
    void TearDown() override {
        // Runs even when an ASSERT leaves a test early. Several tests have closed the graphics
        // themselves by then, and one never got them open, so closeGraphics has to accept being
        // called with nothing open.
        DisplayWindow::instance().closeGraphics();
        hostWindows = {};
    }
    // The window opened off-screen at 64 x 48, the drawing area filling it.
    static DisplayWindow& openSmallWindow() {
        // The size and aspect have to be in the settings before openGraphics, since the surface is
        // created from them.
        currentSettings.video.windowedWidth = 64;
        currentSettings.video.windowedHeight = 48;
        currentSettings.frameBufferEmulation.aspect = 0;
        DisplayWindow& window = DisplayWindow::instance();
        window.openGraphics();
        return window;
    }
    // Shows a w x h picture of blue with its bottom-left pixel red.
    static void showBlueWithRedCorner(DisplayWindow& window, int w, int h) {
        using opengl::gl;
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Viewport(0, 0, w, h);
        gl.ClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // A clear ignores the viewport but obeys the scissor box, so a 1 x 1 box at the origin
        // colours just the bottom-left pixel.
        gl.Enable(GL_SCISSOR_TEST);
        gl.Scissor(0, 0, 1, 1);
        gl.ClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
        // Left enabled, the scissor would confine later clears to that one pixel.
        gl.Disable(GL_SCISSOR_TEST);
        // Screen reads return presented frames, so the picture has to be presented before a caller
        // reads it back.
        window.presentFrame();
    }
};

TEST_F(OffScreenWindow, ReadScreenReturnsTheShownPictureAtOddWidths) {
    // A 640-pixel row takes 1920 bytes, a multiple of four, but 1366 and 333 pixels take 4098 and
    // 999. Those two sizes show up any row padding left in the result.
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1366, 768}, std::pair{333, 101}}) {
        currentSettings.video.windowedWidth = w;
        currentSettings.video.windowedHeight = h;
        currentSettings.frameBufferEmulation.aspect = 0;
        DisplayWindow& window = DisplayWindow::instance();
        window.openGraphics();
        ASSERT_TRUE(window.graphicsOpen());
        showBlueWithRedCorner(window, w, h);

        void* pixels = nullptr;
        s32 width = 0, height = 0;
        window.readScreen(&pixels, &width, &height);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, w);
        EXPECT_EQ(height, h);
        const auto* bgr = static_cast<const u8*>(pixels);
        EXPECT_EQ(bgr[0], 0); // first pixel: bottom-left, red, as B, G, R
        EXPECT_EQ(bgr[2], 255);
        // Rows are expected to be tightly packed, so the last pixel of 333 x 101 starts at byte
        // (33633 - 1) * 3 = 100896. Padded rows would put something else there.
        const size_t last = (static_cast<size_t>(w) * h - 1) * 3;
        EXPECT_EQ(bgr[last], 255); // top-right: blue
        EXPECT_EQ(bgr[last + 2], 0);
        // readScreen hands the buffer over to its caller, who releases it with free.
        std::free(pixels);
        window.closeGraphics();
        EXPECT_FALSE(window.graphicsOpen());
    }
}

// Every pixel count (whole groups of four and the rest) and both source orders give blue, green,
// red per pixel, with nothing written past the end.
TEST(ScreenReadPacking, FourBytePixelsBecomeBlueGreenRed) {
    // The counts cover nothing at all, less than one group of four, exactly one group, and groups
    // with one or three pixels left over.
    for (const bool bgra : {false, true})
        for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{7}, size_t{9}}) {
            // The output has one byte more than the pixels need, preset to 0xEE as a guard against
            // writing too far.
            std::vector<u8> in(count * 4), out(count * 3 + 1, 0xEE);
            for (size_t i = 0; i < count; ++i) {
                // Each channel has its own range of values, so a swapped channel or a shifted
                // pixel cannot pass. Pixel 2 in RGBA order goes in as 12, 102, 202, 127 and must
                // come out as 202, 102, 12, with the fourth byte dropped.
                const u8 red = static_cast<u8>(10 + i), green = static_cast<u8>(100 + i),
                         blue = static_cast<u8>(200 + i);
                const u8 pixel[4] = {bgra ? blue : red, green, bgra ? red : blue, 0x7F};
                std::memcpy(&in[4 * i], pixel, 4);
            }
            opengl::packBgrPixels(in.data(), out.data(), count, bgra);
            for (size_t i = 0; i < count; ++i) {
                EXPECT_EQ(out[3 * i], 200 + i) << "pixel " << i << " of " << count;
                EXPECT_EQ(out[3 * i + 1], 100 + i);
                EXPECT_EQ(out[3 * i + 2], 10 + i);
            }
            EXPECT_EQ(out[count * 3], 0xEE);
        }
}

// A pbuffer marked black around a box stays so over the other one's frames; anything drawn on
// the window after the mark, or a new surface, voids it, and drawing off-screen does not.
TEST_F(OffScreenWindow, BlackAroundABoxLastsUntilTheSameSurfaceIsDrawnOn) {
    DisplayWindow& window = openSmallWindow();
    ASSERT_TRUE(window.graphicsOpen());
    namespace gp = graphicsParameters;
    // Binds the default framebuffer for drawing and clears it through gfxContext, so this counts
    // as drawing on whichever pbuffer is current.
    const auto drawOnWindow = [] {
        gfxContext->bindFramebuffer(gp::DRAW_FRAMEBUFFER, graphics::ObjectId{});
        gfxContext->clearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
    };
    // A mark answers only for the box it was made with, so a second box is needed to show that
    // others are refused.
    const s32 box[4] = {4, 2, 60, 46}, whole[4] = {0, 0, 64, 48};
    EXPECT_FALSE(window.blackOutside(box)) << "nothing marked yet";
    window.markBlackOutside(box); // the first pbuffer, A
    EXPECT_TRUE(window.blackOutside(box));
    EXPECT_FALSE(window.blackOutside(whole)) << "another box";
    // The two pbuffers take turns, and each keeps its own mark. From here on the trailing letters
    // name the current one.
    window.swapWindowBuffers(); // B
    EXPECT_FALSE(window.blackOutside(box)) << "B was never marked";
    drawOnWindow();
    window.markBlackOutside(box);
    window.swapWindowBuffers(); // A
    EXPECT_TRUE(window.blackOutside(box)) << "what was drawn went to B";

    // An object framebuffer is not the window, so clearing it must leave A's mark standing.
    graphics::ObjectId offScreen = gfxContext->createFramebuffer();
    gfxContext->bindFramebuffer(gp::DRAW_FRAMEBUFFER, offScreen);
    gfxContext->clearColorBuffer(0.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(window.blackOutside(box)) << "drawn off-screen";
    gfxContext->deleteFramebuffer(offScreen);

    drawOnWindow();
    EXPECT_FALSE(window.blackOutside(box)) << "drawn on A since its mark";
    window.swapWindowBuffers(); // B
    EXPECT_TRUE(window.blackOutside(box)) << "B's mark outlives A's drawing";
    window.swapWindowBuffers(); // A
    EXPECT_FALSE(window.blackOutside(box)) << "the drawing stays on A";

    // A's mark was voided above, so it is made afresh. Otherwise the refusal after the resize
    // would prove nothing about the new surfaces.
    window.markBlackOutside(box);
    ASSERT_TRUE(window.blackOutside(box));
    currentSettings.video.windowedWidth = 80;
    ASSERT_TRUE(window.resizeWindow());
    EXPECT_FALSE(window.blackOutside(box)) << "new surfaces";
}

// The window's clear goes through the call that an off-screen surface honours, also when the
// last framebuffer bound was bound for reading only.
TEST_F(OffScreenWindow, AClearOfTheWindowWorksWhateverIsBoundForReading) {
    DisplayWindow& window = openSmallWindow();
    ASSERT_TRUE(window.graphicsOpen());
    namespace gp = graphicsParameters;
    graphics::ObjectId offScreen = gfxContext->createFramebuffer();
    // The order matters: the window is bound for drawing first and the other framebuffer for
    // reading last. A clear that judged its target by the latest bind would take this for
    // off-screen drawing.
    gfxContext->bindFramebuffer(gp::DRAW_FRAMEBUFFER, graphics::ObjectId{});
    gfxContext->bindFramebuffer(gp::READ_FRAMEBUFFER, offScreen);
    gfxContext->clearColorBuffer(1.0f, 0.0f, 0.0f, 1.0f);
    // ReadPixels takes from the read binding, so the window has to be bound there before its pixel
    // is fetched.
    gfxContext->bindFramebuffer(gp::READ_FRAMEBUFFER, graphics::ObjectId{});
    u8 pixel[4] = {};
    opengl::gl.ReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_EQ(pixel[1], 0);
    EXPECT_EQ(pixel[2], 0);
    gfxContext->deleteFramebuffer(offScreen);
}

// Reads see the frame last presented: not one presented before it, nor what is being drawn for
// the next one, also after the surface changes size.
TEST_F(OffScreenWindow, ReadScreenReturnsTheLastPresentedFrame) {
    using opengl::gl;
    DisplayWindow& window = openSmallWindow();
    ASSERT_TRUE(window.graphicsOpen());
    // Fills the whole back surface without presenting it, so each test step decides when the frame
    // becomes visible.
    const auto draw = [](f32 r, f32 g, f32 b) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.Disable(GL_SCISSOR_TEST);
        gl.ClearColor(r, g, b, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT);
    };
    // Every pixel of the screen read, as B, G, R; -1 when they differ or there is no picture.
    const auto screenColour = [&window](s32 wantWidth, s32 wantHeight) -> s64 {
        void* pixels = nullptr;
        s32 width = 0, height = 0;
        window.readScreen(&pixels, &width, &height);
        EXPECT_EQ(width, wantWidth);
        EXPECT_EQ(height, wantHeight);
        if (pixels == nullptr)
            return -1;
        const auto* bgr = static_cast<const u8*>(pixels);
        // Blue lands in the high byte and red in the low one, so pure blue is 0xFF0000 here and
        // pure red 0x0000FF.
        const s64 first = bgr[0] << 16 | bgr[1] << 8 | bgr[2];
        s64 result = first;
        for (s32 i = 0; i < width * height; ++i)
            if ((bgr[3 * i] << 16 | bgr[3 * i + 1] << 8 | bgr[3 * i + 2]) != first)
                result = -1;
        std::free(pixels);
        return result;
    };
    constexpr s64 GREEN = 0x00FF00, BLUE = 0xFF0000;
    // Two frames of different colours are presented so that both surfaces hold a known picture. A
    // read from the wrong one would give red instead of green.
    draw(1, 0, 0);
    window.presentFrame();
    draw(0, 1, 0);
    window.presentFrame();
    EXPECT_EQ(screenColour(64, 48), GREEN);
    draw(0, 0, 1);
    EXPECT_EQ(screenColour(64, 48), GREEN) << "the frame being drawn is not shown yet";
    // Presenting after the read also shows that reading did not disturb the unfinished blue frame.
    window.presentFrame();
    EXPECT_EQ(screenColour(64, 48), BLUE);

    currentSettings.video.windowedWidth = 80;
    currentSettings.video.windowedHeight = 60;
    ASSERT_TRUE(window.resizeWindow());
    gl.Viewport(0, 0, 80, 60);
    // Repeats the two-frame check on the resized surfaces, where a read still using the old size
    // or old surface would fail.
    draw(1, 0, 0);
    window.presentFrame();
    draw(0, 1, 0);
    window.presentFrame();
    EXPECT_EQ(screenColour(80, 60), GREEN);
    window.closeGraphics();
}

// The screenshot folder as the host gives it, with a trailing separator.
void setScreenshotFolder(const std::filesystem::path& folder) {
    const std::wstring text = folder.wstring() + L"/";
    DisplayWindow& window = DisplayWindow::instance();
    // wcsncpy writes no terminator when the text fills all 259 characters, so the line after it
    // sets one.
    std::wcsncpy(window.screenshotFolder, text.c_str(), 259);
    window.screenshotFolder[259] = L'\0';
}

// Odd widths make RGB rows that need padding; a wide screen with aspect 4:3 leaves
// bars beside the drawing area, and the whole screen is taken.
TEST_F(OffScreenWindow, ScreenshotsHoldTheWholeScreenAtOddWidths) {
    testsupport::TempDir dir;
    setScreenshotFolder(dir.path());
    // The ROM name becomes part of the file name: the first picture is expected as
    // Vantorix_SHOT_000.png and the second, in the same folder, as 001.
    std::strcpy(rspState.romName, "SHOT");
    int number = 0;
    // A 333-pixel RGB row is 999 bytes and needs one more to reach a multiple of four. At 854 x
    // 480 with aspect 1 the drawing area is 480 * 4 / 3 = 640 wide, leaving 214 columns outside it
    // that must still be in the picture.
    for (const auto& [w, h, aspect] : {std::tuple{333, 101, 0}, std::tuple{854, 480, 1}}) {
        currentSettings.video.windowedWidth = w;
        currentSettings.video.windowedHeight = h;
        currentSettings.frameBufferEmulation.aspect = aspect;
        DisplayWindow& window = DisplayWindow::instance();
        window.openGraphics();
        ASSERT_TRUE(window.graphicsOpen());
        showBlueWithRedCorner(window, w, h);

        window.saveFrontBufferScreenshot();
        const std::filesystem::path file =
            dir.path() / ("Vantorix_SHOT_00" + std::to_string(number++) + ".png");
        const QImage image(QString::fromStdString(file.string()));
        ASSERT_FALSE(image.isNull()) << file;
        EXPECT_EQ(image.size(), QSize(w, h));
        // GL counts rows from the bottom and QImage from the top, so the red bottom-left pixel
        // belongs at y = h - 1. A picture saved upside down would have it at y = 0.
        EXPECT_EQ(image.pixel(0, h - 1), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(w - 1, 0), qRgb(0, 0, 255));
        EXPECT_EQ(image.pixel(w / 2, h / 2), qRgb(0, 0, 255));
        window.closeGraphics();
    }
}

TEST_F(OffScreenWindow, FramebufferScreenshotTakesTheTexturesSize) {
    testsupport::TempDir dir;
    setScreenshotFolder(dir.path());
    std::strcpy(rspState.romName, "FB");
    DisplayWindow& window = DisplayWindow::instance();
    window.openGraphics();
    ASSERT_TRUE(window.graphicsOpen());
    using opengl::gl;
    // A 5 x 3 target differs from the window's size, and its 15-byte RGB rows need padding too.
    GLuint texture = 0, framebuffer = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 5, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    gl.Viewport(0, 0, 5, 3);
    gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    // Puts both bindings back to the window, so the check at the end can tell whether the
    // screenshot restored the read binding.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

    TextureCacheEntry entry;
    entry.realWidth = 5;
    entry.realHeight = 3;
    // Without a texture entry there is no size to read, so this call must write no file. The next
    // call therefore gets number 000, and 001 must not exist.
    window.saveFramebufferScreenshot(graphics::ObjectId(framebuffer), nullptr);
    window.saveFramebufferScreenshot(graphics::ObjectId(framebuffer), &entry);
    const QImage image(QString::fromStdString((dir.path() / "Vantorix_FB_000.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(5, 3));
    EXPECT_EQ(image.pixel(4, 2), qRgb(0, 255, 0));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Vantorix_FB_001.png"));
    GLint bound = -1;
    gl.GetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0) << "the read binding is put back";
    // GL objects are deleted while the context is still open.
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
    window.closeGraphics();
}

// Opening twice in a row must leave one working set of graphics, and a single close must then
// release the drawer's render data.
TEST_F(OffScreenWindow, OpeningAgainClosesTheOldGraphicsFirst) {
    DisplayWindow& window = DisplayWindow::instance();
    window.openGraphics();
    ASSERT_TRUE(window.graphicsOpen());
    window.openGraphics(); // programs of the first back end must not outlive it
    EXPECT_TRUE(window.graphicsOpen());
    EXPECT_TRUE(window.drawer().hasRenderData());
    window.closeGraphics();
    EXPECT_FALSE(window.graphicsOpen());
    EXPECT_FALSE(window.drawer().hasRenderData());
}

TEST_F(OffScreenWindow, AMissingWindowFailsWithoutGlCalls) {
    // A window id that names nothing (or no X display at all) ends the start-up with a message.
    hostWindows.mainWindow = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7FFFFFF0));
    DisplayWindow& window = DisplayWindow::instance();
    // The message goes to stderr, so capturing has to begin before the start-up and end before the
    // checks.
    testing::internal::CaptureStderr();
    window.openGraphics();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window.graphicsOpen());
    EXPECT_NE(err.find("Error while getting a device context!"), std::string::npos) << err;
    // Starts as a non-null value so that the check proves readScreen itself writes null when there
    // is no picture.
    void* pixels = reinterpret_cast<void*>(1);
    s32 width = 0, height = 0;
    window.readScreen(&pixels, &width, &height);
    EXPECT_EQ(pixels, nullptr);
    window.presentFrame(); // nothing to present, and no crash
}

} // namespace
