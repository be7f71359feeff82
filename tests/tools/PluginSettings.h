// The settings file that the loaded-plugin tests put beside the plugin.
#pragma once
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"

namespace testsupport {

// The user profile with the given setting lines (each ending in a newline), shader storage off.
inline void writePluginSettings(const std::filesystem::path& folder,
                                const std::string& lines = "") {
    writeFile(folder / "Vantorix.ini", "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n" +
                                           lines + "generalEmulation\\enableShadersStorage=0\n");
}

} // namespace testsupport
