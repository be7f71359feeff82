// The 2D microcodes through the loaded plugin: a background drawn in strips against the same
// background in one piece, and YUV objects next to the end of a 4 MiB RDRAM.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"
#include "tools/host/Scenes.h"

namespace {

using host::SceneCommand;

// Runs the bundled 2D scene with the given background mode and reads the screen back.
std::vector<uint8_t> drawSpritesScene(int bgMode, int& width, int& height) {
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    testsupport::writePluginSettings(folder.path(),
                                     "graphics2D\\bgMode=" + std::to_string(bgMode) + "\n");
    host::GraphicsHost gfx;
    std::vector<uint8_t> rgb;
    if (!gfx.load(folder.pluginPath()) || gfx.initiateGFX() != 1)
        return rgb;
    gfx.romOpen();
    if (host::buildScene("sprites-2d", gfx)) {
        testsupport::runUntilBuilt(gfx);
        gfx.readScreen(rgb, width, height);
    }
    gfx.romClosed();
    return rgb;
}

TEST(Sprites2DHost, BackgroundInStripsMatchesTheOnePieceDraw) {
    int width = 0, height = 0, width1 = 0, height1 = 0;
    const std::vector<uint8_t> strips = drawSpritesScene(1, width, height);
    const std::vector<uint8_t> onePiece = drawSpritesScene(0, width1, height1);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    ASSERT_EQ(width1, width);
    ASSERT_EQ(strips.size(), onePiece.size());
    // The background's sky is not black: both draws show it.
    const size_t sky = (3 * static_cast<size_t>(width) * 40 + 3 * 320);
    EXPECT_GT(strips[sky + 2], 100);
    EXPECT_GT(onePiece[sky + 2], 100);
    // Point-sampled at unit scale, every strip texel lands where the one-piece draw puts it.  The
    // one piece spans 320 pixels with texels 0 to 319 and so drifts by up to one texel (2 pixels
    // of the 640 x 480 picture) towards its far edges; the 5-bit channels widen by shifting in one
    // path and by bit replication in the other, up to 7 levels apart.  A missing or misplaced
    // strip matches nothing within that reach.
    const auto matches = [&](int x, int y) {
        const size_t i = 3 * (static_cast<size_t>(y) * width + x);
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const int u = x + dx, v = y + dy;
                if (u < 0 || v < 0 || u >= width || v >= height)
                    continue;
                const size_t j = 3 * (static_cast<size_t>(v) * width + u);
                bool same = true;
                for (int c = 0; c < 3; ++c)
                    same = same && std::abs(int(strips[i + c]) - int(onePiece[j + c])) <= 7;
                if (same)
                    return true;
            }
        return false;
    };
    // The VI crops the picture's edges (8 pixels left, 7 right, 6 rows at the top): the drifted
    // one-piece texels there may be cut away.
    int unmatched = 0;
    for (int y = 10; y < height - 10; ++y)
        for (int x = 10; x < width - 10; ++x)
            unmatched += matches(x, y) ? 0 : 1;
    EXPECT_EQ(unmatched, 0);
}

TEST(Sprites2DHost, YuvObjectsAtTheEndOfASmallRdramStayInside) {
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHostOptions options;
    options.smallRdramWithGuard = true;
    options.romTitle = "OgreBattle64"; // the per-game bit that writes YUV objects into RDRAM
    host::GraphicsHost gfx(options);
    ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
    ASSERT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    ASSERT_EQ(gfx.rdramSize(), 0x400000u);
    host::SceneBuilder scene(gfx);
    host::SceneTask task;
    // A 320 x 240 colour image whose last byte is RDRAM's last byte, and a scissor that reaches
    scene.writeMicrocodeTask(task, 0,
                             host::signatureText({{4, "Gfx ucode"}, {14, "S2D"}, {21, "1.05"}}));
    // past the image's bottom.
    constexpr uint32_t width = 320, height = 240;
    const uint32_t image = 0x400000 - width * height * 2;
    constexpr uint32_t source = 0x300000, records = 0x310000;
    for (uint32_t i = 0; i < 128; ++i)
        scene.write32(source + 4 * i, 0x80FF8000);
    // Sprite records: (-2, -3) at the image's start, and (310, 236) at its lower-right corner.
    const int16_t places[2][2] = {{-8, -12}, {310 * 4, 236 * 4}};
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t at = records + 24 * k;
        const uint16_t halves[] = {static_cast<uint16_t>(places[k][0]),
                                   0x400,
                                   16 << 5,
                                   0,
                                   static_cast<uint16_t>(places[k][1]),
                                   0x400,
                                   16 << 5,
                                   0,
                                   4,
                                   0};
        for (uint32_t i = 0; i < 10; ++i)
            scene.write16(at + 2 * i, halves[i]);
        scene.write32(at + 20, 0x01020000); // YUV, 16-bit
    }
    scene.writeCommands(task.displayList, {
                                              {0xFF10013F, image},
                                              {0xED000000, (width * 4) << 12 | (250 * 4)},
                                              {0xFD500000, source}, // texture image: YUV 16-bit
                                              {0xB2000000, records},
                                              {0xB2000000, records + 24},
                                              {0xE9000000, 0},
                                              {0xB8000000, 0},
                                          });
    gfx.processDList(); // the guard page after RDRAM would end the process on a stray write
    EXPECT_EQ(gfx.reg(host::MI_INTR) & 0x20u, 0x20u);
    // Pixel (0, 0) is an even column of the block: Y 0x00 gives black with alpha (0x0001); pixel
    // (319, 239) is column 9 of the second block, odd: Y 0xFF gives white (0xFFFF).
    const auto hostHalf = [&](uint32_t offset) {
        uint16_t value;
        std::memcpy(&value, gfx.rdram() + offset, 2);
        return value;
    };
    EXPECT_EQ(hostHalf(image), 0x0001u);
    EXPECT_EQ(hostHalf(0x400000 - 2), 0xFFFFu);
    gfx.romClosed();
}

} // namespace
