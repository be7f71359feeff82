// The bundled scenes that the host program runs.
#pragma once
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

// Names of the bundled scenes; the first is the default.
std::vector<std::string> sceneNames();
// Lays the named scene's task, display lists and data into the host's memory; false for an unknown
// name.
bool buildScene(const std::string& name, GraphicsHost& host, SceneInfo* info = nullptr);

} // namespace host
