// The picture through the loaded plugin: a fill rectangle drawn into the frame buffer of the colour
// image, shown by UpdateScreen under the VI registers and read back with ReadScreen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

using host::SceneBuilder;
using host::SceneCommand;
using host::SceneTask;

constexpr int WIDTH = 640, HEIGHT = 480;

// A window rectangle, right and bottom edges excluded.
struct Area {
    int x0, y0, x1, y1;
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class ScreenHostTest : public ::testing::Test {
  protected:
    void start(const std::string& ini, const host::GraphicsHostOptions& options = {}) {
        gfx = std::make_unique<host::GraphicsHost>(options);
        if (!ini.empty())
            testsupport::writeFile(folder.path() / "Vantorix.ini",
                                   "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n" +
                                       ini);
        ASSERT_TRUE(gfx->load(folder.pluginPath())) << gfx->error();
        ASSERT_EQ(gfx->initiateGFX(), 1);
        gfx->romOpen();
        scene = std::make_unique<SceneBuilder>(*gfx);
        task.microcodeText = 0x00300000; // away from the colour image at 0x100000
        task.microcodeData = 0x00301000;
        scene->writeTask(task);
        scene->forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // a type-0 microcode
        scene->writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP unrecognised");
    }
    void TearDown() override {
        if (gfx)
            gfx->romClosed();
    }

    // The red fill of the whole 320 x 240 image, then full sync and end.
    std::vector<SceneCommand> redFill(uint32_t colorImage = 0x00100000) {
        return {{0xFF10013F, colorImage}, {0xEF300000, 0},          {0xED000000, 0x005003C0},
                {0xF7000000, 0xF801F801}, {0xF64FC3BC, 0x00000000}, {0xE9000000, 0},
                {0xB8000000, 0}};
    }
    void runAndShow(const std::vector<SceneCommand>& list) {
        scene->writeCommands(task.displayList, list);
        gfx->processDList();
        gfx->updateScreen();
        ASSERT_TRUE(gfx->readScreen(rgb, width, height));
        ASSERT_EQ(width, WIDTH);
        ASSERT_EQ(height, HEIGHT);
    }
    // Counts pixels inside the area that are not pure red and outside it that are not black.
    void expectRedExactlyIn(const Area& area) {
        int wrongInside = 0, wrongOutside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                if (area.contains(x, y))
                    wrongInside += !(p[0] == 255 && p[1] == 0 && p[2] == 0);
                else
                    wrongOutside += !(p[0] == 0 && p[1] == 0 && p[2] == 0);
            }
        EXPECT_EQ(wrongInside, 0);
        EXPECT_EQ(wrongOutside, 0);
    }
    std::string log() const { return testsupport::readFile(folder.path() / "vantorix.log"); }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    std::unique_ptr<host::GraphicsHost> gfx;
    std::unique_ptr<SceneBuilder> scene;
    SceneTask task;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

TEST_F(ScreenHostTest, FillShowsRedInsideTheViCrop) {
    start("");
    // The host's NTSC registers: horizontal 108..748 at x scale 0.5 crop 8 pixels on the left and
    // 7 on the right; vertical 37..511 gives 237 lines from line 0, so 2 x 237 = 474 window rows
    // start at the top and the bottom 6 rows stay black.
    runAndShow(redFill());
    ASSERT_FALSE(HasFatalFailure());
    expectRedExactlyIn({8, 0, WIDTH - 7, 474});
}

TEST_F(ScreenHostTest, RegistersThatCropNothingShowTheWholeArea) {
    start("");
    gfx->reg(host::VI_H_START) = 100u << 16 | 750; // starts left of the screen, ends past it
    gfx->reg(host::VI_V_START) = 34u << 16 | 514;  // 240 lines from the first screen line
    runAndShow(redFill());
    ASSERT_FALSE(HasFatalFailure());
    expectRedExactlyIn({0, 0, WIDTH, HEIGHT});
}

// The off-screen surfaces take turns and keep their pixels, and a surface black around the
// picture is not cleared again: when the picture shrinks from the whole window to the crop, the
// borders turn black on both surfaces, and stay black while the picture stays.
TEST_F(ScreenHostTest, BordersTurnBlackWhenThePictureShrinks) {
    start("");
    gfx->reg(host::VI_H_START) = 100u << 16 | 750;
    gfx->reg(host::VI_V_START) = 34u << 16 | 514;
    for (int frame = 0; frame < 2; ++frame) {
        runAndShow(redFill());
        ASSERT_FALSE(HasFatalFailure());
        expectRedExactlyIn({0, 0, WIDTH, HEIGHT});
    }
    gfx->reg(host::VI_H_START) = 0x006C02EC;
    gfx->reg(host::VI_V_START) = 0x002501FF;
    for (int frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        runAndShow(redFill());
        ASSERT_FALSE(HasFatalFailure());
        expectRedExactlyIn({8, 0, WIDTH - 7, 474});
    }
}

TEST_F(ScreenHostTest, WithoutFrameBufferEmulationTheOneBufferIsShownWhole) {
    start("frameBufferEmulation\\enable=0\n");
    runAndShow(redFill());
    ASSERT_FALSE(HasFatalFailure());
    expectRedExactlyIn({0, 0, WIDTH, HEIGHT});
}

TEST_F(ScreenHostTest, ZeroViWidthOrScaleGivesABlackFrameAndALogLine) {
    start("");
    for (const auto& [viWidth, xScale] : {std::pair<uint32_t, uint32_t>{0, 0x200}, {320, 0}}) {
        gfx->reg(host::VI_WIDTH) = viWidth;
        gfx->reg(host::VI_X_SCALE) = xScale;
        gfx->reg(host::VI_ORIGIN) += 640; // a new origin each time
        runAndShow(redFill());
        ASSERT_FALSE(HasFatalFailure());
        expectRedExactlyIn({0, 0, 0, 0});
    }
    gfx->romClosed();
    gfx.reset();
    EXPECT_NE(log().find("VI width 0 and x scale 512 give no picture"), std::string::npos);
    EXPECT_NE(log().find("VI width 320 and x scale 0 give no picture"), std::string::npos);
}

TEST_F(ScreenHostTest, ColourImageAtTheEndOfRdramWritesNothingPastIt) {
    host::GraphicsHostOptions options;
    options.smallRdramWithGuard = true; // 4 MiB followed by a page without access
    start("", options);
    // 512 bytes before the end: not one 640-byte line fits.
    gfx->reg(host::VI_ORIGIN) = 0x003FFE00;
    runAndShow(redFill(0x003FFE00));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(gfx->reg(host::MI_INTR) & 0x20, 0x20u) << "the list ran to its full sync";
    gfx->romClosed();
    gfx.reset();
    EXPECT_NE(log().find("outside RDRAM"), std::string::npos);
}

TEST_F(ScreenHostTest, DepthImageNarrowerThanTheColourImageIsNotAttached) {
    start("");
    constexpr uint32_t depth = 0x00180000;
    std::vector<SceneCommand> list = {
        {0xFE000000, depth},
        {0xFF10009F, depth}, // 160 wide: the depth buffer is made for that
                             // width
        {0xEF300000, 0},
        {0xED000000, 0x005003C0},
        {0xF7000000, 0xFFFCFFFC},
        {0xF627C3BC, 0},   // 0,0 - 159,239
        {0xB7000000, 0x1}, // z-buffer on
    };
    const std::vector<SceneCommand> fill = redFill();
    list.insert(list.end(), fill.begin(), fill.end());
    runAndShow(list);
    ASSERT_FALSE(HasFatalFailure());
    expectRedExactlyIn({8, 0, WIDTH - 7, 474});
    gfx->romClosed();
    gfx.reset();
    EXPECT_NE(log().find("does not fit the colour image"), std::string::npos);
}

} // namespace
