// Reads what the plugin appended to its "vantorix.log" since a point in a test.
#pragma once
#include <filesystem>
#include <string>

#include "core/PluginFolder.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// Lines that the plugin appended to its log since construction.
class LogWatch {
  public:
    LogWatch() : m_path(std::filesystem::path(narrowPath(pluginFolder())) / "vantorix.log") {
        std::error_code ec;
        m_start = std::filesystem::exists(m_path, ec) ? std::filesystem::file_size(m_path, ec) : 0;
    }
    std::string added() const {
        const std::string all = readFile(m_path);
        return all.size() > m_start ? all.substr(m_start) : std::string();
    }

  private:
    std::filesystem::path m_path;
    uintmax_t m_start = 0;
};

} // namespace testsupport
