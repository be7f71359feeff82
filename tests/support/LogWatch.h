// Reads what the plugin appended to its "vantorix.log" since a point in a test.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/Log.h"
#include "tests/support/TestSupport.h"

namespace testsupport {

// The log file of this test process.  ctest runs the cases of one program as processes side
// by side, all beside the same executable: each gets a log folder of its own on first use, so
// that a check that a line was logged once (or not at all) never sees another process's line.
inline std::filesystem::path processLogFile() {
    static const std::filesystem::path file = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorix-log-XXXXXX");
        if (mkdtemp(pattern.data()) != nullptr) {
            setLogFolder(pattern);
            static const std::string folder = pattern;
            atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(folder, ec);
            });
        }
        return std::filesystem::path(logFilePath());
    }();
    return file;
}

// Lines that the plugin appended to its log since construction.
class LogWatch {
  public:
    LogWatch() : m_path(processLogFile()) {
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
