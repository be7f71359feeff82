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
