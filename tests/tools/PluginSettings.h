// The settings file that the loaded-plugin tests put beside the plugin, and one frame of a bundled
// scene through that plugin.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace testsupport {

// The user profile with the given setting lines (each ending in a newline), shader storage off.
inline void writePluginSettings(const std::filesystem::path& folder,
                                const std::string& lines = "") {
    writeFile(folder / "Vantorix.ini", "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n" +
                                           lines + "generalEmulation\\enableShadersStorage=0\n");
}

// A display list that runs out of time for building pipelines (first compiles are slow while
// Mesa's shader cache is cold) leaves draws in new states for a later list, but each list builds
// at least one new draw state and one program.  A frame of a handful of states drawn this many
// times over is complete on its last run, however slow the compiles.
inline constexpr int LISTS_TO_BUILD_A_FRAME = 12;

// Runs the display list already written for the task LISTS_TO_BUILD_A_FRAME times, each followed
// by a screen update.  Only for lists that draw the same picture each time they run.
inline void runUntilBuilt(host::GraphicsHost& gfx) {
    for (int i = 0; i < LISTS_TO_BUILD_A_FRAME; ++i) {
        gfx.processDList();
        gfx.updateScreen();
    }
}

struct SceneFrame {
    host::SceneInfo info;
    std::vector<uint8_t> rgb; // rows top first
    int width = 0;
    int height = 0;
};

// Loads the plugin of the folder, runs one frame of the scene (RomOpen, the scene's lists,
// UpdateScreen), reads the screen back and closes the ROM.
inline SceneFrame runSceneFrame(const std::filesystem::path& folder, const std::string& scene) {
    SceneFrame frame;
    host::GraphicsHost gfx;
    EXPECT_TRUE(gfx.load(folder / std::filesystem::path(vantorixPluginFile()).filename()))
        << gfx.error();
    EXPECT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    EXPECT_TRUE(host::buildScene(scene, gfx, &frame.info)) << scene;
    gfx.processDList();
    gfx.updateScreen();
    EXPECT_TRUE(gfx.readScreen(frame.rgb, frame.width, frame.height));
    gfx.romClosed();
    return frame;
}

} // namespace testsupport
