// Temporary folders and small file helpers for the tests.
#include "tests/support/TestSupport.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace testsupport {

// Gives tests a private folder that lives as long as its TempDir, a lasting folder for output, and
// whole-file reads and writes in binary mode, so bytes pass through unchanged.
TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantorix-test-XXXXXX").string();
    // mkdtemp replaces the X's in place; on failure the path stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()) != nullptr)
        m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path testOutputFolder() {
    const char* set = getenv("VANTORIX_TEST_OUTPUT");
    // A variable set to an empty string counts as unset.
    std::filesystem::path folder = set != nullptr && set[0] != '\0'
                                       ? std::filesystem::path(set)
                                       : std::filesystem::path(VANTORIX_TEST_OUTPUT_DIR);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& file, const std::string& contents) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
}

} // namespace testsupport
