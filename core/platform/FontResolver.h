// The one font lookup of the plugin: settings name a font file, the system's font configuration
// finds it.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct FontFile {
    std::string family; // the first family name the font configuration gives
    std::string path;   // absolute path
};

// The TrueType files (".ttf") the system's font configuration knows, ordered by
// file name with case ignored.
std::vector<FontFile> trueTypeFontFiles();

// The font file for a settings name such as "arial.ttf": an absolute path that
// exists is used as it is; else a known font file of that name; else the font
// configuration's best match for the name without ".ttf" (so "arial.ttf" finds
// Arial or its metric-compatible stand-in); else DejaVu Sans.  Empty when not
// even that is installed.
std::string resolveFontFile(const std::string& name);

} // namespace platform
