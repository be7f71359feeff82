// Texture packs and dumps through the loaded plugin: the bundled pack replaces the textured
// scene's texture on screen, and the dump hotkey, pressed in a real X server, writes the texture
// under the name the pack uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/textures/HiresTestFiles.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

namespace fs = std::filesystem;
using hirestest::Picture;
using hirestest::Rgba;

const fs::path PACKS = fs::path(VANTORIX_SOURCE_DIR) / "tools" / "host" / "packs";
const std::string TITLE = "VANTORIX SCENE";

// The one image of the bundled pack (named by the texture's checksum).
fs::path packImage() {
    for (const auto& entry : fs::directory_iterator(PACKS / TITLE))
        if (entry.path().extension() == ".png")
            return entry.path();
    return {};
}

int expand5(int v) {
    return (v << 3) | (v >> 2);
}

// The scene's own texel as the N64 shows it.
Rgba sceneTexel(int x, int y) {
    const uint16_t v = host::textured::texel(x, y);
    return {static_cast<uint8_t>(expand5(v >> 11)), static_cast<uint8_t>(expand5((v >> 6) & 31)),
            static_cast<uint8_t>(expand5((v >> 1) & 31)), 255};
}

class HiresHostTest : public ::testing::Test {
  protected:
    // Draws the textured scene once and reads the window back.
    void draw(const std::string& settings) {
        testsupport::writePluginSettings(folder.path(), settings);
        host::GraphicsHost gfx;
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
        ASSERT_TRUE(host::buildScene("textured", gfx));
        gfx.processDList();
        gfx.updateScreen();
        ASSERT_TRUE(gfx.readScreen(rgb, width, height));
        gfx.romClosed();
        ASSERT_EQ(width, 640);
    }
    // Every window pixel of the rectangle against the texel of a size x size image that covers
    // it; the count of pixels that differ.
    template <typename Texel> int wrongPixels(int size, Texel texelAt) {
        using namespace host::textured;
        int wrong = 0;
        const int windowSize = RECT_SIZE * 2;
        for (int py = 0; py < windowSize; ++py)
            for (int px = 0; px < windowSize; ++px) {
                const Rgba want = texelAt(px * size / windowSize, py * size / windowSize);
                const size_t i =
                    (static_cast<size_t>(RECT_Y * 2 + py) * width + RECT_X * 2 + px) * 3;
                if (rgb[i] != want.r || rgb[i + 1] != want.g || rgb[i + 2] != want.b)
                    ++wrong;
            }
        return wrong;
    }
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

TEST_F(HiresHostTest, ThePackImageReplacesTheTextureOnScreen) {
    const fs::path image = packImage();
    ASSERT_FALSE(image.empty());
    Picture pack = hirestest::readPngFile(image);
    ASSERT_EQ(pack.width, 64);

    draw("");
    EXPECT_EQ(wrongPixels(host::textured::TEXTURE_SIZE, sceneTexel), 0) << "without packs";

    draw("textureFilter\\txHiresEnable=1\ntextureFilter\\txPath=\"" + PACKS.string() + "\"\n");
    EXPECT_EQ(wrongPixels(64, [&](int x, int y) { return pack.at(x, y); }), 0) << "with the pack";
}

// Runs the host program; its exit status.
int runHost(const std::string& arguments) {
    const std::string command = std::string("'") + VANTORIX_HOST_PROGRAM + "' --plugin '" +
                                testsupport::vantorixPluginFile() + "' --scene textured " +
                                arguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
}

TEST_F(HiresHostTest, TheDumpHotkeyWritesTheTextureUnderItsPackName) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed: the dump hotkey needs an X server";
    testsupport::TempDir dumps;
    const fs::path folder = dumps.path() / "with key";
    // Under xvfb-run: the host program focuses its window and presses D for the first frame.
    // -a looks for a free display from -n on; starting apart from other programs that run
    // xvfb-run at the same time keeps them from picking the same number.
    const std::string command =
        "xvfb-run -a -n " + std::to_string(200 + getpid() % 700) + " '" + VANTORIX_HOST_PROGRAM +
        "' --plugin '" + testsupport::vantorixPluginFile() +
        "' --scene textured --window --frames 1 --dump '" + folder.string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const fs::path dumped = folder / TITLE / "Brackwin" / packImage().filename();
    ASSERT_TRUE(fs::exists(dumped)) << dumped;
    const Picture picture = hirestest::readPngFile(dumped);
    ASSERT_EQ(picture.width, host::textured::TEXTURE_SIZE);
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Rgba want = sceneTexel(x, y);
            const Rgba got = const_cast<Picture&>(picture).at(x, y);
            wrong += got.r != want.r || got.g != want.g || got.b != want.b || got.a != 255;
        }
    EXPECT_EQ(wrong, 0);

    // Dumping switched on in the settings, but no key pressed: nothing is written.
    const fs::path without = dumps.path() / "without key";
    ASSERT_EQ(runHost("--frames 2 --dump '" + without.string() + "'"), 0);
    EXPECT_FALSE(fs::exists(without / TITLE / "Brackwin"));
}

} // namespace
