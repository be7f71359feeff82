// "Vantorix.custom.ini": the per-game overrides laid over the current profile.
#pragma once
#include <QString>

// The path of "Vantorix.custom.ini" in the folder ('/' separators, no trailing '/').
QString customSettingsFilePath(const QString& folder);

// The group that holds a game's overrides.  A name of plain ASCII is its upper
// case; a name with a byte of 0x80 or more, or with '/' or '\' (which QSettings
// would split into nested groups), is an Adler-32 of its bytes started at
// 0xFFFFFFFF, in upper-case hexadecimal.  A null name counts as empty.
QString customSettingsGroupName(const char* romName);

// Lays the game's group, when the file has one, over currentSettings: the keys
// it holds replace the profile's values, every other field keeps its value, and
// `version` becomes 26.  An empty name or a missing group changes nothing.
void loadCustomSettings(const QString& folder, const char* romName);

// Writes into the game's group every per-game key that differs from the current
// profile or that the group already holds; no key is ever removed, and nothing
// is written when there is nothing to hold.  The keys kept in the profile only
// (the font, the dump mode) and the root translation are written to the current
// profile of "Vantorix.ini" when they differ from it, so that no change is lost.
// currentSettings is unchanged.  False, with a log line, for an empty name or
// when a file could not be read or written.
bool writeCustomSettings(const QString& folder, const char* romName);
