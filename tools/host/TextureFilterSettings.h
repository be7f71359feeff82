// The host program's texture filter modes and the plugin settings that select them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace host {

// Every mode name: the enhancement modes, the smoothing and sharpening filters, "deposterize".
std::vector<std::string> textureFilterModeNames();

// The settings lines (each "group\key=value" and a newline) for modes joined by '+', e.g.
// "hq4x+sharp1+deposterize"; false for an unknown name.
bool textureFilterSettingLines(const std::string& modes, std::string& lines);

// Writes the plugin's "Vantorix.ini" into the folder with those settings in its profile; when
// the file exists already (another option wrote it), appends them to its last group.
bool writeTextureFilterSettings(const std::filesystem::path& folder, const std::string& modes);

} // namespace host
