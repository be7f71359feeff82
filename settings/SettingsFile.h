// "Vantorix.ini": loading the current profile into the configuration record and writing it back.
#pragma once
#include <QString>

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
