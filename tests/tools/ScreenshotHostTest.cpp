// Screenshots and per-game settings through the loaded plugin: CaptureScreen, the ROM title and
// "Vantorix.custom.ini" beside the plugin.
#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QString>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

namespace fs = std::filesystem;

struct Shot {
    std::vector<uint8_t> shown; // ReadScreen's picture, top row first
    int width = 0, height = 0;
};

class ScreenshotHostTest : public ::testing::Test {
  protected:
    // Runs the lit mesh for two frames with a capture asked for before the second, as a host's
    // screenshot key would.
    Shot run(const std::string& title, const std::string& perGame = {}) {
        testsupport::writePluginSettings(folder.path());
        if (!perGame.empty())
            testsupport::writeFile(folder.path() / "Vantorix.custom.ini", perGame);
        host::GraphicsHostOptions options;
        options.romTitle = title;
        host::GraphicsHost gfx(options);
        Shot shot;
        if (!gfx.load(folder.pluginPath())) {
            ADD_FAILURE() << gfx.error();
            return shot;
        }
        EXPECT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
        EXPECT_TRUE(host::buildScene("lit-mesh", gfx, nullptr));
        for (int frame = 0; frame < 2; ++frame) {
            if (frame == 1)
                gfx.captureScreen(shots.path().string() + "/");
            gfx.processDList();
            gfx.updateScreen();
        }
        EXPECT_TRUE(gfx.readScreen(shot.shown, shot.width, shot.height));
        gfx.romClosed();
        return shot;
    }
    std::string log() const { return testsupport::readFile(folder.path() / "vantorix.log"); }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    testsupport::TempDir shots;
};

TEST_F(ScreenshotHostTest, TheFileHoldsTheShownPictureUnderTheRomTitle) {
    const Shot shot = run("MY GAME: PART 2");
    const fs::path file = shots.path() / "Vantorix_MY_GAME;_PART_2_000.png";
    const QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << file << "\n" << log();
    ASSERT_EQ(image.size(), QSize(shot.width, shot.height));
    int differing = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const uint8_t* p = &shot.shown[(static_cast<size_t>(y) * shot.width + x) * 3];
            differing += image.pixel(x, y) != qRgb(p[0], p[1], p[2]) ? 1 : 0;
        }
    EXPECT_EQ(differing, 0);
}

// The game's group is read at ROM start: its window size and the JPEG format apply, and the
// writer encodes JPEG on the worker thread, which has no application object.
TEST_F(ScreenshotHostTest, PerGameSettingsOfTheTitleApplyAtRomStart) {
    const Shot shot = run("Kite Valley 64", "[KITE%20VALLEY%2064]\nvideo\\windowedWidth=320\n"
                                            "video\\windowedHeight=240\n"
                                            "texture\\screenShotFormat=1\n");
    EXPECT_EQ(shot.width, 320);
    EXPECT_EQ(shot.height, 240);
    const fs::path file = shots.path() / "Vantorix_Kite_Valley_64_000.jpg";
    const QImage image(QString::fromStdString(file.string()), "jpg");
    ASSERT_FALSE(image.isNull()) << file << "\n" << log();
    EXPECT_EQ(image.size(), QSize(320, 240));
}

TEST_F(ScreenshotHostTest, TitlesWithSeparatorsStayInTheirFolderAndGroup) {
    // The group of a name with '/' is its checksum, so the split form is never read.
    const Shot shot = run("../A/B", "[..]\nA\\B\\video\\windowedWidth=320\n");
    EXPECT_EQ(shot.width, 640);
    EXPECT_TRUE(fs::exists(shots.path() / "Vantorix_.._A_B_000.png")) << log();
    EXPECT_EQ(std::distance(fs::directory_iterator(shots.path()), fs::directory_iterator()), 1);
}

} // namespace
