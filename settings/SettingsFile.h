// "Vantorix.ini": loading the current profile into the configuration record and writing it back.
#pragma once
#include <QString>
#include <memory>
#include <span>

class QSettings;
struct SettingsKey;

// The profile that a fresh or migrated file starts with.
extern const QString defaultProfileName;

// The path of "Vantorix.ini" in the folder ('/' separators, no trailing '/').
QString settingsFilePath(const QString& folder);

// Resets currentSettings to its defaults (keeping the game hack bits) and loads
// the current profile of the folder's file.  Migrates the old flat layout into
// profile "User" and rewrites a missing or outdated profile; a current profile
// is only read.  A file that cannot be read is left untouched and the defaults
// stay; every failure is logged.
void loadSettings(const QString& folder);

// Writes currentSettings into the current profile of the folder's file, through
// a temporary file and a rename.  False, with a log line, when the file could
// not be read or written; the file on disk is then unchanged.
bool writeSettings(const QString& folder);

// True when the name can be a top-level group: not empty, and without '/' or '\',
// which QSettings reads as group separators.
bool isTopLevelGroupName(const QString& name);

// The root `profile` of an open "Vantorix.ini": "User" when it is missing or
// cannot name a top-level group (logged).
QString currentProfileName(QSettings& settings);

// Opens a settings file for reading and writing (writes go through a temporary
// file and a rename).  Null, with a log line, when the file may not be handed to
// Qt or its contents are unknown; such a file must be left as it is.
std::unique_ptr<QSettings> openSettingsFile(const QString& path);
// Writes the pending changes; false with a log line when they could not be written.
bool commitSettingsFile(QSettings& settings);

// Makes `profile` the current profile and writes currentSettings into it, in one
// write.  False, with a log line, for a name that cannot be a top-level group or
// when the file could not be read or written.
bool writeSettingsToProfile(const QString& folder, const QString& profile);

// Writes the given keys of currentSettings into the current profile, and the
// root `translation` when asked; every other key stays as it is.
bool writeProfileKeys(const QString& folder, std::span<const SettingsKey* const> keys,
                      bool translation);
