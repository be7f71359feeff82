// Finding the file of a font named by the settings.
#pragma once
#include <string>

namespace platform {

// The font file for a settings name such as "arial.ttf": an absolute path that exists as it is;
// otherwise the system's own font lookup for that family (which gives a metric-compatible
// stand-in where the font itself is missing); else DejaVu Sans.  Empty when none of these
// exists.
std::string resolveFontFile(const std::string& name);

} // namespace platform
