// Loading, migrating, repairing and writing the profiles of "Vantorix.ini".
#include "settings/SettingsFile.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "settings/SettingsKeys.h"

// Texts handed to QSettings are built on the heap, never with QStringLiteral:
// Qt keeps them in a process-wide cache that outlives the plugin when the host
// unloads it, and a literal would point into the unloaded library.
const QString defaultProfileName = QString::fromLatin1("User");

namespace {

// Root versions below this one mark the old layout without profiles.
constexpr u32 FIRST_PROFILE_LAYOUT = 23;

const char* statusText(QSettings::Status status) {
    switch (status) {
    case QSettings::NoError:
        return "no error";
    case QSettings::AccessError:
        return "access denied";
    case QSettings::FormatError:
        return "not a valid settings file";
    }
    return "unknown error";
}

QByteArray fileNameOf(const QSettings& settings) {
    return settings.fileName().toUtf8();
}

// Qt writes through a temporary file and a rename only while atomic syncs are
// required; it is the default, and the file must never be left half written.
void requireAtomicWrites(QSettings& settings) {
    settings.setAtomicSyncRequired(true);
}

// Qt keeps each parsed file in a process-wide cache and parses it again only
// when its size or time changes; a later QSettings of an unparsable file then
// reports no error and would rewrite it from nothing.  So the files found
// unparsable are remembered with their size and time, and stay refused until
// either changes.
struct FileStamp {
    qint64 size = 0;
    QDateTime modified;
};
std::mutex unparsableLock;
std::map<QString, FileStamp> unparsableFiles;

// Qt parses the file on the first look at its keys, and only then reports a
// format error; left alone, it would rewrite such a file from what it parsed.
bool unparsable(QSettings& settings) {
    settings.allKeys();
    const QFileInfo file(settings.fileName());
    const FileStamp stamp{file.size(), file.lastModified()};
    const std::lock_guard<std::mutex> hold(unparsableLock);
    if (settings.status() == QSettings::FormatError) {
        unparsableFiles[settings.fileName()] = stamp;
        return true;
    }
    const auto known = unparsableFiles.find(settings.fileName());
    if (known == unparsableFiles.end())
        return false;
    if (file.exists() && known->second.size == stamp.size &&
        known->second.modified == stamp.modified)
        return true;
    unparsableFiles.erase(known);
    return false;
}

// True when the file's contents are known: it parsed, and it exists readable or
// not at all.  Only then may it be rewritten.  An access error alone does not
// count: Qt also reports it when changes it holds for the file from an earlier,
// failed write still cannot be saved, and the reads then show those changes.
bool contentsKnown(QSettings& settings) {
    if (unparsable(settings))
        return false;
    const QFileInfo file(settings.fileName());
    return !file.exists() || (file.isFile() && file.isReadable());
}

const char* unknownReason(QSettings& settings) {
    return unparsable(settings) ? statusText(QSettings::FormatError) : "not a readable file";
}

bool commit(QSettings& settings) {
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    logMessage(LOG_LEVEL_ERROR, "%s could not be written (%s); the file is left as it was\n",
               fileNameOf(settings).constData(), statusText(settings.status()));
    return false;
}

// The group of the root `profile`.  A name that cannot be a top-level group
// (empty, or holding a group separator) would make a removal reach other
// groups, so such a name is replaced by the default profile.
QString currentProfileName(QSettings& settings) {
    const QString name =
        settings.value(QString::fromLatin1("profile"), defaultProfileName).toString();
    if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return name;
    logMessage(LOG_LEVEL_ERROR,
               "%s: the root profile \"%s\" names no group; profile \"%s\" is used\n",
               fileNameOf(settings).constData(), name.toUtf8().constData(),
               defaultProfileName.toUtf8().constData());
    return defaultProfileName;
}

// True when the root holds a group that is not one of the old layout's settings groups.
bool holdsProfiles(QSettings& settings) {
    const auto groupNames = settingsGroupNames();
    const QStringList groups = settings.childGroups();
    return std::any_of(groups.begin(), groups.end(), [&](const QString& group) {
        return std::none_of(groupNames.begin(), groupNames.end(),
                            [&](const char* name) { return group == QLatin1String(name); });
    });
}

void writeRecord(QSettings& settings, const QString& profile) {
    settings.setValue(QString::fromLatin1("version"),
                      QVariant(static_cast<quint32>(currentSettings.version)));
    settings.setValue(QString::fromLatin1("translation"),
                      QString::fromStdString(currentSettings.translation));
    settings.beginGroup(profile);
    writeSettingsKeys(settings);
    settings.endGroup();
}

void migrateOldLayout(QSettings& settings) {
    const bool hadSettings = !settings.allKeys().isEmpty();
    readSettingsKeys(settings);
    currentSettings.version = SETTINGS_VERSION;
    settings.clear();
    settings.setValue(QString::fromLatin1("profile"), defaultProfileName);
    writeRecord(settings, defaultProfileName);
    if (!commit(settings))
        return;
    if (hadSettings)
        logMessage(LOG_LEVEL_NOTICE, "%s: the settings were moved into profile \"%s\"\n",
                   fileNameOf(settings).constData(), defaultProfileName.toUtf8().constData());
    else
        logMessage(LOG_LEVEL_NOTICE, "%s: created with profile \"%s\" and the defaults\n",
                   fileNameOf(settings).constData(), defaultProfileName.toUtf8().constData());
}

void loadProfile(QSettings& settings) {
    const QString profile = currentProfileName(settings);
    const bool exists = settings.childGroups().contains(profile, Qt::CaseSensitive);
    if (exists) {
        settings.beginGroup(profile);
        readSettingsKeys(settings);
        settings.endGroup();
        if (currentSettings.version == SETTINGS_VERSION)
            return;
    }
    const int foundVersion = exists ? currentSettings.version : 0;
    // The profile is written anew from what was read: unknown keys go, missing
    // ones get their defaults.  The name is never empty here, so the removal
    // cannot reach the rest of the file.
    settings.remove(profile);
    currentSettings.version = SETTINGS_VERSION;
    writeRecord(settings, profile);
    if (!commit(settings))
        return;
    if (exists)
        logMessage(LOG_LEVEL_NOTICE, "%s: profile \"%s\" was updated from version %d\n",
                   fileNameOf(settings).constData(), profile.toUtf8().constData(), foundVersion);
    else
        logMessage(LOG_LEVEL_NOTICE, "%s: profile \"%s\" was created with the defaults\n",
                   fileNameOf(settings).constData(), profile.toUtf8().constData());
}

} // namespace

QString settingsFilePath(const QString& folder) {
    return folder + QString::fromLatin1("/Vantorix.ini");
}

void loadSettings(const QString& folder) {
    SettingsRecord& record = currentSettings;
    const u32 gameHacks = record.generalEmulation.gameHacks;
    QSettings settings(settingsFilePath(folder), QSettings::IniFormat);
    requireAtomicWrites(settings);

    if (!contentsKnown(settings)) {
        // Qt would rewrite a file it could not parse from the part it
        // understood; the user's file is worth more than the defaults.
        logMessage(LOG_LEVEL_ERROR,
                   "%s could not be read (%s); the defaults are used and the file is left as it "
                   "is\n",
                   fileNameOf(settings).constData(), unknownReason(settings));
        record.restoreDefaults();
        record.generalEmulation.gameHacks = gameHacks;
        return;
    }

    const QString versionKey = QString::fromLatin1("version");
    bool versionIsNumber = false;
    const u32 rootVersion =
        static_cast<u32>(settingsIntegerValue(settings.value(versionKey, 0), &versionIsNumber));
    const std::string translation =
        settings
            .value(QString::fromLatin1("translation"), QString::fromStdString(record.translation))
            .toString()
            .toUtf8()
            .toStdString();

    record.restoreDefaults();
    record.generalEmulation.gameHacks = gameHacks;
    record.translation = translation;

    bool oldLayout = rootVersion < FIRST_PROFILE_LAYOUT;
    if (oldLayout && (!settings.contains(versionKey) || !versionIsNumber) &&
        holdsProfiles(settings)) {
        // Damaged or edited by hand: taking it for the old layout would delete its profiles.
        logMessage(LOG_LEVEL_ERROR,
                   "%s has profiles but no valid root version; it is read as the current layout\n",
                   fileNameOf(settings).constData());
        oldLayout = false;
    }

    if (oldLayout)
        migrateOldLayout(settings);
    else
        loadProfile(settings);
}

bool writeSettings(const QString& folder) {
    QSettings settings(settingsFilePath(folder), QSettings::IniFormat);
    requireAtomicWrites(settings);
    if (!contentsKnown(settings)) {
        logMessage(LOG_LEVEL_ERROR,
                   "%s could not be read (%s); the settings were not written, the file is left "
                   "as it is\n",
                   fileNameOf(settings).constData(), unknownReason(settings));
        return false;
    }
    writeRecord(settings, currentProfileName(settings));
    return commit(settings);
}
