// Listing, switching, adding and removing the profiles of "Vantorix.ini".
#include "settings/Profiles.h"

#include <QSettings>
#include <memory>

#include "core/Log.h"
#include "settings/SettingsFile.h"

namespace {

// Manages the profiles kept as top-level groups of one settings file, with the root key "profile"
// naming the current one. Every operation opens the file afresh, and the calls that take a name
// pass it through this check first, so a refused name never reaches QSettings. Only switching
// reloads currentSettings, and only after its commit succeeded.
bool acceptedName(const QString& name, const char* operation) {
    if (isTopLevelGroupName(name))
        return true;
    logMessage(LOG_LEVEL_ERROR,
               "%s: \"%s\" cannot name a profile (it is empty or holds '/' or '\\'); nothing "
               "changed\n",
               operation, name.toUtf8().constData());
    return false;
}

} // namespace

QStringList getProfiles(const QString& folder) {
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
    // The root key "profile" is a key, not a group, so it does not show up in this list.
    return settings ? settings->childGroups() : QStringList();
}

QString getCurrentProfile(const QString& folder) {
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
    return settings ? currentProfileName(*settings) : defaultProfileName;
}

bool changeProfile(const QString& folder, const QString& name) {
    if (!acceptedName(name, "changeProfile"))
        return false;
    {
        // The inner block destroys this QSettings before loadSettings runs, so the load works from
        // the committed file and not beside a second open object.
        const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
        if (!settings)
            return false;
        settings->setValue(QString::fromLatin1("profile"), name);
        if (!commitSettingsFile(*settings))
            return false;
    }
    loadSettings(folder);
    return true;
}

bool addProfile(const QString& folder, const QString& name) {
    if (!acceptedName(name, "addProfile"))
        return false;
    return writeSettingsToProfile(folder, name);
}

bool removeProfile(const QString& folder, const QString& name) {
    // QSettings reads an empty name as every key of the file.
    if (!acceptedName(name, "removeProfile"))
        return false;
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
    if (!settings)
        return false;
    // Case matters: "user" does not match "User" and returns here without a write.
    if (!settings->childGroups().contains(name, Qt::CaseSensitive))
        return true;
    settings->remove(name);
    return commitSettingsFile(*settings);
}
