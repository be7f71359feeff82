// Settings, dialog and screenshot entry points.
#include "settings/SettingsExports.h"

#include <QString>
#include <exception>

#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "settings/CustomSettings.h"
#include "settings/ScreenshotWriter.h"
#include "settings/SettingsFile.h"

extern "C" {

// Receives the host's C calls, converts wide-character folders to QString and passes the work to
// the settings, dialog and screenshot code. The loading calls change the shared currentSettings
// record. The loading and screenshot calls turn an exception from that work into a log line, since
// they return nothing that could report it and the caller is reached through a C interface.
void LoadConfig(const wchar_t* folder) {
    try {
        if (folder == nullptr) {
            logMessage(LOG_LEVEL_ERROR, "LoadConfig: no folder given; the defaults are used\n");
            // The game hack bits are not read from the profile, so they are carried across the
            // reset, just as loadSettings does.
            const u32 hacks = currentSettings.generalEmulation.gameHacks;
            currentSettings.restoreDefaults();
            currentSettings.generalEmulation.gameHacks = hacks;
            return;
        }
        loadSettings(QString::fromWCharArray(folder));
    } catch (const std::exception& error) {
        logMessage(LOG_LEVEL_ERROR, "LoadConfig: %s\n", error.what());
    } catch (...) {
        logMessage(LOG_LEVEL_ERROR, "LoadConfig: the settings could not be loaded\n");
    }
}

void LoadCustomRomSettings(const wchar_t* folder, const char* romName) {
    try {
        if (folder == nullptr) {
            logMessage(LOG_LEVEL_ERROR,
                       "LoadCustomRomSettings: no folder given; the profile's settings apply\n");
            return;
        }
        loadCustomSettings(QString::fromWCharArray(folder), romName);
    } catch (const std::exception& error) {
        logMessage(LOG_LEVEL_ERROR, "LoadCustomRomSettings: %s\n", error.what());
    } catch (...) {
        logMessage(LOG_LEVEL_ERROR,
                   "LoadCustomRomSettings: the per-game settings could not be loaded\n");
    }
}

bool RunConfig(const wchar_t* folder, const char* romName) {
    // Starts as false, so the result is true only if the dialog code sets it.
    bool accepted = false;
    showSettingsDialog(folder, romName, &accepted);
    return accepted;
}

int RunAbout(const wchar_t* folder) {
    showAboutDialog(folder);
    return 0;
}

void SaveScreenshot(const wchar_t* folder, const char* romName, int width, int height,
                    const unsigned char* pixels) {
    try {
        // A null folder becomes an empty text, which writeScreenshot refuses with its own log
        // line.
        writeScreenshot(folder != nullptr ? QString::fromWCharArray(folder) : QString(), romName,
                        width, height, pixels);
    } catch (const std::exception& error) {
        logMessage(LOG_LEVEL_ERROR, "SaveScreenshot: %s\n", error.what());
    } catch (...) {
        logMessage(LOG_LEVEL_ERROR, "SaveScreenshot: the screenshot could not be written\n");
    }
}
}
