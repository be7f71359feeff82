// The profiles of "Vantorix.ini": listing, switching, adding and removing them.
#pragma once
#include <QString>
#include <QStringList>

// Each operation takes the plugin folder ('/' separators, no trailing '/') and
// opens the folder's "Vantorix.ini" for its own use.  A profile name must be a
// top-level group: names that are empty or hold '/' or '\' are refused with a
// log line and change nothing.

// The names of the file's top-level groups; empty for a missing or unreadable file.
QStringList getProfiles(const QString& folder);

// The root `profile`; "User" when it is missing or names no possible group.
QString getCurrentProfile(const QString& folder);

// Makes `name` the current profile and loads it into currentSettings.  A profile
// without a group starts from the defaults (the load writes it).  False when the
// name is refused or the file could not be written; currentSettings then stays.
bool changeProfile(const QString& folder, const QString& name);

// Makes `name` the current profile holding the values of currentSettings, in one
// write.  An existing group of that name is overwritten key by key.
bool addProfile(const QString& folder, const QString& name);

// Removes the group `name` with all its keys; the root `profile` stays.  A name
// without a group leaves the file untouched and counts as done.
bool removeProfile(const QString& folder, const QString& name);
