// Naming, loading and saving the per-game groups of "Vantorix.custom.ini".
#include "settings/CustomSettings.h"

#include <QSettings>
#include <QStringList>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsKeys.h"

namespace {

// Adler-32 of RFC 1950, but with both sums started at 0xFFFF.
u32 nameChecksum(const unsigned char* bytes, size_t length) {
    constexpr u32 modulus = 65521;
    constexpr size_t blockLength = 5552;
    u64 a = 0xFFFF, b = 0xFFFF;
    for (size_t start = 0; start < length; start += blockLength) {
        const size_t end = std::min(length, start + blockLength);
        for (size_t i = start; i < end; ++i) {
            a += bytes[i];
            b += a;
        }
        a %= modulus;
        b %= modulus;
    }
    return static_cast<u32>(b << 16 | a);
}

// The profile's values, as loadSettings gives them, for the saver to compare with.
SettingsRecord loadProfileRecord(const QString& folder) {
    SettingsRecord profile;
    profile.restoreDefaults();
    // restoreDefaults leaves these two alone, and a profile may lack their keys.
    profile.onScreenDisplay.showInternalResolution = 0;
    profile.onScreenDisplay.showRenderingResolution = 0;
    swapSettings(profile, currentSettings);
    loadSettings(folder);
    swapSettings(profile, currentSettings);
    return profile;
}

} // namespace

QString customSettingsFilePath(const QString& folder) {
    return folder + QString::fromLatin1("/Vantorix.custom.ini");
}

QString customSettingsGroupName(const char* romName) {
    const char* name = romName != nullptr ? romName : "";
    const size_t length = std::strlen(name);
    const auto* bytes = reinterpret_cast<const unsigned char*>(name);
    bool plain = true;
    for (size_t i = 0; i < length; ++i)
        plain = plain && bytes[i] < 0x80 && bytes[i] != '/' && bytes[i] != '\\';
    if (plain)
        return QString::fromLatin1(name, static_cast<int>(length)).toUpper();
    return QString::number(nameChecksum(bytes, length), 16).toUpper();
}

void loadCustomSettings(const QString& folder, const char* romName) {
    const QString group = customSettingsGroupName(romName);
    if (group.isEmpty())
        return;
    const std::unique_ptr<QSettings> settings = openSettingsFile(customSettingsFilePath(folder));
    if (!settings || !settings->childGroups().contains(group, Qt::CaseSensitive))
        return;
    settings->beginGroup(group);
    readSettingsKeys(*settings);
    settings->endGroup();
    // The group holds no version key, so the read left 0.
    currentSettings.version = SETTINGS_VERSION;
}

bool writeCustomSettings(const QString& folder, const char* romName) {
    const QString group = customSettingsGroupName(romName);
    if (group.isEmpty()) {
        logMessage(LOG_LEVEL_ERROR,
                   "Per-game settings need the game's name; nothing was written\n");
        return false;
    }
    const SettingsRecord profile = loadProfileRecord(folder);

    bool written = false;
    {
        const std::unique_ptr<QSettings> settings =
            openSettingsFile(customSettingsFilePath(folder));
        if (!settings)
            return false;
        settings->beginGroup(group);
        // The field of each key is read from the file with the value to save as
        // its default, so only a key the group holds can differ from it.
        SettingsRecord stored = currentSettings;
        for (const SettingsKey& key : settingsKeys()) {
            if (!key.perGame)
                continue;
            bool write = !settingsFieldsEqual(currentSettings, profile, key);
            if (!write) {
                readSettingsKey(*settings, key, stored);
                write = !settingsFieldsEqual(stored, profile, key);
            }
            if (write)
                settings->setValue(settingsKeyName(key), settingsKeyValue(currentSettings, key));
        }
        settings->endGroup();
        written = commitSettingsFile(*settings);
    }

    std::vector<const SettingsKey*> profileKeys;
    for (const SettingsKey& key : settingsKeys())
        if (!key.perGame && !settingsFieldsEqual(currentSettings, profile, key))
            profileKeys.push_back(&key);
    const bool translationChanged = currentSettings.translation != profile.translation;
    const bool profileWritten = writeProfileKeys(folder, profileKeys, translationChanged);
    return written && profileWritten;
}
