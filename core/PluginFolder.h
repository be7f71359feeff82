// The folder of the plugin file, and conversions between wide and narrow paths.
#pragma once
#include <string>

#include "core/Types.h"

constexpr int PLUGIN_PATH_LENGTH = 260;

// Writes the folder of the plugin file (no trailing '/') into a buffer of 260
// wide characters; a null buffer does nothing.
void getPluginFolder(wchar_t* buffer);
// The same folder as a string.
std::wstring pluginFolder();

// Wide paths stand for the host's UTF-16 paths; they become UTF-8 only at the
// file-system call.
std::string narrowPath(const std::wstring& path);
std::string narrowPath(const wchar_t* path);
std::wstring widePath(const std::string& path);

// A name from the ROM header made fit to be one component of a path: '/', '\\' and control
// characters become '_', ':' becomes '-', and leading dots are dropped.
std::wstring safeFileNamePart(const std::wstring& name);
