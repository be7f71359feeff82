// The bundled scenes that the host program runs.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/PluginHost.h"

namespace host {

// What a scene laid out, for the host program to report.
struct SceneInfo {
    std::string microcode; // how its microcode is recognised
    int commands = 0;      // display-list commands written
    int lists = 0;         // display lists written
    // What the emulated CPU does after each display list (null: nothing).
    std::function<void(GraphicsHost&)> afterList;
};

// The textured scene: a 16 x 16 RGBA 16-bit texture in RDRAM drawn point-sampled on a
// 128 x 128 texture rectangle at N64 pixel (96, 56); its VI registers show the 320 x 240 picture
// uncropped, two window pixels for each N64 pixel.
namespace textured {
constexpr uint32_t TEXTURE = 0x00500000;
constexpr int TEXTURE_SIZE = 16;
constexpr int RECT_X = 96, RECT_Y = 56, RECT_SIZE = 128;
// Texel (x, y) as an N64 RGBA5551 value: squares of 4 x 4 texels in orange and blue.
uint16_t texel(int x, int y);
} // namespace textured

// Names of the bundled scenes; the first is the default.
std::vector<std::string> sceneNames();
// Lays the named scene's task, display lists and data into the host's memory; false for an unknown
// name.
bool buildScene(const std::string& name, GraphicsHost& host, SceneInfo* info = nullptr);

} // namespace host
