// The settings, dialog and screenshot entry points of the graphics plugin.
#pragma once
#include "include/host_plugin_api.h"

extern "C" {
// Resets the configuration record (keeping the game hack bits) and reads "Vantorix.ini" of the
// folder.
HOST_EXPORT void LoadConfig(const wchar_t* folder);
// Overwrites the keys held by the ROM's group of "Vantorix.custom.ini".
HOST_EXPORT void LoadCustomRomSettings(const wchar_t* folder, const char* romName);
// Runs the configuration dialog; true when it was closed with OK.
HOST_EXPORT bool RunConfig(const wchar_t* folder, const char* romName);
// Runs the about dialog; returns 0.
HOST_EXPORT int RunAbout(const wchar_t* folder);
// Writes an RGB888 picture (bottom row first, rows padded to 4 bytes) under the first free
// numbered name.
HOST_EXPORT void SaveScreenshot(const wchar_t* folder, const char* romName, int width, int height,
                                const unsigned char* pixels);
}

// The dialogs, run on the calling thread inside an application object made for the run.
void showSettingsDialog(const wchar_t* folder, const char* romName, bool* accepted);
void showAboutDialog(const wchar_t* folder);
