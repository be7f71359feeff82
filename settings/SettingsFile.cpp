// Loading, migrating, repairing and writing the profiles of "Vantorix.ini".
#include "settings/SettingsFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QSettings>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

// Qt turns "@Variant(" values into objects while it parses the file, and some of
// them (pixmaps and other paint devices) end the whole process when no GUI
// application exists, which a plugin never has.  The variants this file holds are
// the font colour and the gamma level, so a file with any other variant, or with an
// escape that could spell the '@' of one, is refused before Qt sees it.
bool holdsForeignVariant(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false; // a missing or unreadable file is handled by the usual checks
    constexpr qint64 kLargestSettingsFile = 4 << 20;
    if (file.size() > kLargestSettingsFile)
        return true;
    const QByteArray raw = file.readAll();
    struct Decoded {
        u32 value;
        bool escaped;
        bool long_; // an escape longer than any the colour needs
    };
    std::vector<Decoded> text;
    text.reserve(static_cast<size_t>(raw.size()));
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c != '\\' || i + 1 >= raw.size()) {
            text.push_back({static_cast<u8>(c), false, false});
            ++i;
            continue;
        }
        const char e = raw[i + 1];
        const bool hex = e == 'x' || e == 'X';
        const bool octal = e >= '0' && e <= '7';
        if (!hex && !octal) {
            text.push_back({static_cast<u8>(e), true, false});
            i += 2;
            continue;
        }
        // Every prefix of the digits is looked at, whatever length the reader takes.
        int j = hex ? i + 2 : i + 1;
        u32 value = 0;
        int digits = 0;
        bool spellsAt = false;
        for (; j < raw.size(); ++j) {
            const int d =
                hex ? hexValue(raw[j]) : (raw[j] >= '0' && raw[j] <= '7' ? raw[j] - '0' : -1);
            if (d < 0)
                break;
            value = std::min<u32>((value << (hex ? 4 : 3)) | static_cast<u32>(d), 0x10FFFF);
            ++digits;
            spellsAt = spellsAt || value == '@';
        }
        if (spellsAt)
            return true;
        text.push_back({value, true, digits > (hex ? 2 : 3)});
        i = j;
    }
    static const char marker[] = "@Variant(";
    constexpr size_t markerLength = sizeof marker - 1;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k].value != '@')
            continue;
        if (text[k].escaped)
            return true;
        size_t m = 0;
        while (m < markerLength && k + m < text.size() &&
               text[k + m].value == static_cast<u8>(marker[m]))
            ++m;
        if (m < markerLength)
            continue;
        if (k + markerLength + 4 > text.size())
            return true;
        u32 type = 0;
        for (size_t n = 0; n < 4; ++n) {
            const Decoded& byte = text[k + markerLength + n];
            if (byte.value > 0xFF || byte.long_)
                return true;
            type = type << 8 | byte.value;
        }
        // Qt stores a float under its older type number 135.
        if (type != static_cast<u32>(QMetaType::QColor) &&
            type != static_cast<u32>(QMetaType::Float) && type != 135)
            return true;
    }
    return false;
}

// Refuses a file before Qt parses it; true when it may be handed to QSettings.
bool safeToParse(const QString& path) {
    if (!holdsForeignVariant(path))
        return true;
    logMessage(LOG_LEVEL_ERROR,
               "%s holds a value this plugin never writes; the defaults are used and the file is "
               "left as it is\n",
               path.toUtf8().constData());
    return false;
}

} // namespace

QString settingsFilePath(const QString& folder) {
    return folder + QString::fromLatin1("/Vantorix.ini");
}

void loadSettings(const QString& folder) {
    SettingsRecord& record = currentSettings;
    const u32 gameHacks = record.generalEmulation.gameHacks;
    if (!safeToParse(settingsFilePath(folder))) {
        record.restoreDefaults();
        record.generalEmulation.gameHacks = gameHacks;
        return;
    }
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
    if (!safeToParse(settingsFilePath(folder)))
        return false;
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

bool isTopLevelGroupName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// A name that cannot be a top-level group (empty, or holding a group separator)
// would make a removal reach other groups, so such a name is replaced by the
// default profile.
QString currentProfileName(QSettings& settings) {
    const QString name =
        settings.value(QString::fromLatin1("profile"), defaultProfileName).toString();
    if (isTopLevelGroupName(name))
        return name;
    logMessage(LOG_LEVEL_ERROR,
               "%s: the root profile \"%s\" names no group; profile \"%s\" is used\n",
               fileNameOf(settings).constData(), name.toUtf8().constData(),
               defaultProfileName.toUtf8().constData());
    return defaultProfileName;
}

std::unique_ptr<QSettings> openSettingsFile(const QString& path) {
    if (!safeToParse(path))
        return nullptr;
    auto settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    requireAtomicWrites(*settings);
    if (contentsKnown(*settings))
        return settings;
    logMessage(LOG_LEVEL_ERROR, "%s could not be read (%s); it is left as it is\n",
               fileNameOf(*settings).constData(), unknownReason(*settings));
    return nullptr;
}

bool commitSettingsFile(QSettings& settings) {
    return commit(settings);
}

bool writeSettingsToProfile(const QString& folder, const QString& profile) {
    if (!isTopLevelGroupName(profile)) {
        logMessage(LOG_LEVEL_ERROR,
                   "\"%s\" cannot name a profile (it is empty or holds '/' or '\\'); nothing "
                   "was written\n",
                   profile.toUtf8().constData());
        return false;
    }
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
    if (!settings)
        return false;
    settings->setValue(QString::fromLatin1("profile"), profile);
    writeRecord(*settings, profile);
    return commit(*settings);
}

bool writeProfileKeys(const QString& folder, std::span<const SettingsKey* const> keys,
                      bool translation) {
    if (keys.empty() && !translation)
        return true;
    const std::unique_ptr<QSettings> settings = openSettingsFile(settingsFilePath(folder));
    if (!settings)
        return false;
    if (translation)
        settings->setValue(QString::fromLatin1("translation"),
                           QString::fromStdString(currentSettings.translation));
    settings->beginGroup(currentProfileName(*settings));
    for (const SettingsKey* key : keys)
        settings->setValue(settingsKeyName(*key), settingsKeyValue(currentSettings, *key));
    settings->endGroup();
    return commit(*settings);
}
