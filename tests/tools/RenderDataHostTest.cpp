// The render data through the loaded plugin: the shader cache between two runs of one game and
// the on-screen display in the read-back picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace fs = std::filesystem;

namespace {

const std::string SETTINGS_HEAD = "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n";

class RenderDataHostTest : public ::testing::Test {
  protected:
    // One run of the game: RomOpen, the lit mesh, the screen update, ReadScreen, RomClosed.
    std::vector<uint8_t> run() { return testsupport::runSceneFrame(folder.path(), "lit-mesh").rgb; }
    std::vector<fs::path> cacheFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.path() / "shaders", ec))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
};

TEST_F(RenderDataHostTest, ASecondRunOfTheGameLoadsItsProgramsFromTheCache) {
    testsupport::writeFile(folder.path() / "Vantorix.ini",
                           SETTINGS_HEAD + "generalEmulation\\enableShadersStorage=1\n");
    const std::vector<uint8_t> first = run();
    const std::vector<fs::path> files = cacheFiles();
    ASSERT_FALSE(files.empty());
    ASSERT_LE(files.size(), 2u);
    EXPECT_EQ(files[0].extension(), ".keys");
    if (files.size() == 2) {
        EXPECT_EQ(files[1].extension(), ".shaders");
    }
    std::vector<std::string> contents;
    std::vector<fs::file_time_type> times;
    for (const fs::path& file : files) {
        contents.push_back(testsupport::readFile(file));
        times.push_back(fs::last_write_time(file));
    }
    // More than the copy and fill programs of the start: the frame's own combiner too.
    EXPECT_GT(std::count(contents[0].begin(), contents[0].end(), '\n'), 3 + 2);

    // The second run finds every program it needs in the cache, so it has nothing to save.
    const std::vector<uint8_t> second = run();
    EXPECT_EQ(second, first);
    ASSERT_EQ(cacheFiles(), files);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(testsupport::readFile(files[i]), contents[i]) << files[i];
        EXPECT_EQ(fs::last_write_time(files[i]), times[i]) << files[i] << " was written again";
    }
}

TEST_F(RenderDataHostTest, OnScreenDisplayDrawsItsLinesInTheFontColour) {
    testsupport::writeFile(
        folder.path() / "Vantorix.ini",
        SETTINGS_HEAD + "generalEmulation\\enableShadersStorage=0\n"
                        "onScreenDisplay\\showFPS=1\nonScreenDisplay\\showInternalResolution=1\n");
    const std::vector<uint8_t> rgb = run();
    ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
    // RGB rows from the top, as the host hands them over: the bottom-left lines are in the last
    // 60 rows.
    size_t fontPixels = 0, elsewhere = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const size_t i = (size_t(y) * 640 + size_t(x)) * 3;
            const bool font = rgb[i] == 181 && rgb[i + 1] == 230 && rgb[i + 2] == 29;
            if (font && y >= 420 && x < 320)
                ++fontPixels;
            else if (font)
                ++elsewhere;
        }
    EXPECT_GT(fontPixels, 100u);
    EXPECT_EQ(elsewhere, 0u);
}

} // namespace
