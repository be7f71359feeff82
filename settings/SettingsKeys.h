// The table of settings keys shared by every reader and writer of a settings group.
#pragma once
#include <span>

#include "core/SettingsRecord.h"

class QSettings;
class QVariant;
class QString;

// How a key's value is stored in the file.
enum class SettingsKeyType {
    UnsignedInteger, // an s32 field stored as its 32 bits, unsigned
    Integer,         // an s32 field stored signed (the overscan margins)
    Float,           // an f32 field
    Text,            // a UTF-8 std::string field
    Path,            // a wchar_t[SETTINGS_PATH_LENGTH] field
    Colour,          // the font colour with its float copy
};

struct SettingsKey {
    const char* group;
    const char* name;
    SettingsKeyType type;
    // The field of the key in the given record.
    void* (*field)(SettingsRecord& record);
    // Saved per game: a game's group holds the key once it differed from the profile.  The
    // others (the font, the dump mode, the per-game switch itself) live in the profile only.
    bool perGame;
};

// The keys of a settings group below `version`, in the record's order.
std::span<const SettingsKey> settingsKeys();

// The names of the ten groups that hold the keys, in the record's order.
std::span<const char* const> settingsGroupNames();

// An integer key's value as the field holds it: its 32 bits, read signed or
// unsigned; 0 with *ok false when the value is no integer.
s32 settingsIntegerValue(const QVariant& value, bool* ok = nullptr);

// The value of the key's field in the form written to the file.
QVariant settingsKeyValue(const SettingsRecord& record, const SettingsKey& key);

// Reads `version` and every key of the settings object's current group into
// currentSettings.  A missing key leaves its field as it is, except `version`
// (which becomes 0) and the colour's alpha (which becomes 255).
void readSettingsKeys(QSettings& settings);
// Reads one key of the settings object's current group into the record's field,
// with the field's value as the default.
void readSettingsKey(QSettings& settings, const SettingsKey& key, SettingsRecord& record);
// True when the key's field holds the same value in both records (texts and
// paths exactly, the colour by its four bytes).
bool settingsFieldsEqual(const SettingsRecord& a, const SettingsRecord& b, const SettingsKey& key);
// "group/name", the key's name below a settings group.
QString settingsKeyName(const SettingsKey& key);

// Writes `version` and every key of currentSettings into the settings object's
// current group.  Keys the table does not list are left alone.
void writeSettingsKeys(QSettings& settings);

// Exchanges every field of the two records, keyed or not.
void swapSettings(SettingsRecord& a, SettingsRecord& b);
