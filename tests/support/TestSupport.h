// Helpers shared by the test programs: temporary folders and the paths of the built plugins.
#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// A fresh temporary folder, removed with everything in it at the end of its scope.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// The folder where tests leave pictures for a person to look at: $VANTORIX_TEST_OUTPUT, else
// test-output in the build tree; created when missing.
std::filesystem::path testOutputFolder();

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& contents);

inline const char* vantorixPluginFile() {
    return VANTORIX_PLUGIN_FILE;
}
inline const char* sdlInputPluginFile() {
    return SDL_INPUT_PLUGIN_FILE;
}
inline const char* rawAdapterPluginFile() {
    return RAW_ADAPTER_PLUGIN_FILE;
}

} // namespace testsupport
