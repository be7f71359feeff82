// Texture filter modes by name, as the plugin's settings dialog lists them.
#include "tools/host/TextureFilterSettings.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace host {
namespace {

// Turns mode names joined by '+' into settings lines and stores them in the plugin's ini file. One
// table maps each name to a key and a number; the name list and the parser both read it, so a row
// added there is listed and accepted at once. The writer runs the parser first, so a bad name
// leaves the file untouched.
struct Mode {
    const char* name;
    const char* key;
    int value;
};

// Values are the indices of the settings' enhancement and filter lists.
const Mode kModes[] = {
    {"none", "txEnhancementMode", 0},    {"store", "txEnhancementMode", 1},
    {"x2", "txEnhancementMode", 2},      {"x2sai", "txEnhancementMode", 3},
    {"hq2x", "txEnhancementMode", 4},    {"hq2xs", "txEnhancementMode", 5},
    {"lq2x", "txEnhancementMode", 6},    {"lq2xs", "txEnhancementMode", 7},
    {"hq4x", "txEnhancementMode", 8},    {"2xbrz", "txEnhancementMode", 9},
    {"3xbrz", "txEnhancementMode", 10},  {"4xbrz", "txEnhancementMode", 11},
    {"5xbrz", "txEnhancementMode", 12},  {"6xbrz", "txEnhancementMode", 13},
    {"smooth1", "txFilterMode", 1},      {"smooth2", "txFilterMode", 2},
    {"smooth3", "txFilterMode", 3},      {"smooth4", "txFilterMode", 4},
    {"sharp1", "txFilterMode", 5},       {"sharp2", "txFilterMode", 6},
    {"deposterize", "txDeposterize", 1},
};

} // namespace

std::vector<std::string> textureFilterModeNames() {
    std::vector<std::string> names;
    for (const Mode& mode : kModes)
        names.push_back(mode.name);
    return names;
}

bool textureFilterSettingLines(const std::string& modes, std::string& lines) {
    // getline yields no empty name after a trailing '+', so "x2+" would pass as "x2" without this
    // test. A leading or doubled '+' does give an empty name, which the lookup rejects.
    if (modes.empty() || modes.back() == '+')
        return false;
    std::ostringstream out;
    std::istringstream in(modes);
    std::string name;
    while (std::getline(in, name, '+')) {
        const Mode* found = nullptr;
        for (const Mode& mode : kModes)
            if (name == mode.name)
                found = &mode;
        if (found == nullptr)
            return false;
        // "hq4x+sharp1" gives txEnhancementMode=8, then txFilterMode=5. Modes that share a key, as
        // in "x2+hq4x", each get their own line.
        out << "textureFilter\\" << found->key << '=' << found->value << '\n';
    }
    // Assigned only once every name has matched, so on false the caller's string is unchanged.
    lines = out.str();
    return true;
}

bool writeTextureFilterSettings(const std::filesystem::path& folder, const std::string& modes) {
    std::string lines;
    if (!textureFilterSettingLines(modes, lines))
        return false;
    const std::filesystem::path file = folder / "Vantorix.ini";
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        // Another option wrote the file already: its last group is the profile.
        std::ifstream existing(file, std::ios::binary);
        const std::string contents((std::istreambuf_iterator<char>(existing)),
                                   std::istreambuf_iterator<char>());
        std::ofstream out(file, std::ios::binary | std::ios::app);
        // An unfinished last line is ended first, or the first new key would be glued onto it.
        out << (contents.empty() || contents.back() == '\n' ? "" : "\n") << lines;
        return static_cast<bool>(out.flush());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n" << lines;
    return static_cast<bool>(out.flush());
}

} // namespace host
