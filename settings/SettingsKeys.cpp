// The settings key table and the reader and writer of one settings group.
#include "settings/SettingsKeys.h"

#include <QColor>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <cwchar>
#include <string>
#include <type_traits>
#include <utility>

#include "core/Log.h"

namespace {

// Maps the fields of a settings record to named keys of a settings file through one table. Each
// entry holds a group, a name, a stored type and a function that finds the field in a given
// record; reading, writing and comparing all switch on that type and cast the untyped field
// pointer to match. This template gives the field type that each stored type requires, and the
// macro below checks it at compile time. Group reads and writes work on currentSettings, inside
// whatever group the caller has opened in the QSettings.
template <SettingsKeyType type> struct FieldOf;
template <> struct FieldOf<SettingsKeyType::UnsignedInteger> { using Type = s32; };
template <> struct FieldOf<SettingsKeyType::Integer> { using Type = s32; };
template <> struct FieldOf<SettingsKeyType::Float> { using Type = f32; };
template <> struct FieldOf<SettingsKeyType::Text> { using Type = std::string; };
template <> struct FieldOf<SettingsKeyType::Path> { using Type = wchar_t[SETTINGS_PATH_LENGTH]; };
template <> struct FieldOf<SettingsKeyType::Colour> {
    using Type = decltype(SettingsRecord::Font::color);
};

// The key name is the field name, so one spelling serves both; the assertion
// keeps the stored type and the field's type together.
#define SETTINGS_KEY_SAVED(group, key, type, perGame)                                              \
    SettingsKey {                                                                                  \
#group, #key, SettingsKeyType::type, [](SettingsRecord& record) -> void* {                 \
            static_assert(std::is_same_v<std::remove_reference_t<decltype(record.group.key)>,      \
                                         FieldOf<SettingsKeyType::type>::Type>);                   \
            return &record.group.key;                                                              \
        }, perGame       \
    }
// Marks the key as one that may also be stored in a game's own group.
#define SETTINGS_KEY(group, key, type) SETTINGS_KEY_SAVED(group, key, type, true)
// Kept in the profile only: a game's group never gets them from the saver.
#define PROFILE_KEY(group, key, type) SETTINGS_KEY_SAVED(group, key, type, false)

// A field listed here is loaded, saved and compared with no further code; a field left out is
// never stored by these functions. The texts are made from the field names, so renaming a field
// also renames its key, and values stored under the old name are no longer found.
const SettingsKey keyTable[] = {
    SETTINGS_KEY(video, windowedWidth, UnsignedInteger),
    SETTINGS_KEY(video, windowedHeight, UnsignedInteger),
    SETTINGS_KEY(video, fullscreenWidth, UnsignedInteger),
    SETTINGS_KEY(video, fullscreenHeight, UnsignedInteger),
    SETTINGS_KEY(video, fullscreenRefresh, UnsignedInteger),
    SETTINGS_KEY(video, fxaa, UnsignedInteger),
    SETTINGS_KEY(video, multisampling, UnsignedInteger),
    SETTINGS_KEY(video, verticalSync, UnsignedInteger),

    SETTINGS_KEY(texture, maxAnisotropy, UnsignedInteger),
    SETTINGS_KEY(texture, bilinearMode, UnsignedInteger),
    SETTINGS_KEY(texture, enableHalosRemoval, UnsignedInteger),
    SETTINGS_KEY(texture, screenShotFormat, UnsignedInteger),

    SETTINGS_KEY(generalEmulation, enableNoise, UnsignedInteger),
    SETTINGS_KEY(generalEmulation, enableLOD, UnsignedInteger),
    SETTINGS_KEY(generalEmulation, enableHWLighting, UnsignedInteger),
    PROFILE_KEY(generalEmulation, enableCustomSettings, UnsignedInteger),
    SETTINGS_KEY(generalEmulation, enableShadersStorage, UnsignedInteger),

    SETTINGS_KEY(graphics2D, correctTexrectCoords, UnsignedInteger),
    SETTINGS_KEY(graphics2D, enableNativeResTexrects, UnsignedInteger),
    SETTINGS_KEY(graphics2D, bgMode, UnsignedInteger),

    SETTINGS_KEY(frameBufferEmulation, enable, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, aspect, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, bufferSwapMode, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, nativeResFactor, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, N64DepthCompare, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, forceDepthBufferClear, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, copyAuxToRDRAM, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, copyToRDRAM, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, copyDepthToRDRAM, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, copyFromRDRAM, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, fbInfoDisabled, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, fbInfoReadColorChunk, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, fbInfoReadDepthChunk, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, enableOverscan, UnsignedInteger),
    SETTINGS_KEY(frameBufferEmulation, overscanPalLeft, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanPalRight, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanPalTop, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanPalBottom, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanNtscLeft, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanNtscRight, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanNtscTop, Integer),
    SETTINGS_KEY(frameBufferEmulation, overscanNtscBottom, Integer),

    SETTINGS_KEY(textureFilter, txFilterMode, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txEnhancementMode, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txDeposterize, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txFilterIgnoreBG, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txCacheSize, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txHiresEnable, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txHiresFullAlphaChannel, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txHresAltCRC, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txDump, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txForce16bpp, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txCacheCompression, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txSaveCache, UnsignedInteger),
    SETTINGS_KEY(textureFilter, txPath, Path),
    SETTINGS_KEY(textureFilter, txCachePath, Path),
    SETTINGS_KEY(textureFilter, txDumpPath, Path),

    PROFILE_KEY(font, name, Text),
    PROFILE_KEY(font, size, UnsignedInteger),
    PROFILE_KEY(font, color, Colour),

    SETTINGS_KEY(gammaCorrection, force, UnsignedInteger),
    SETTINGS_KEY(gammaCorrection, level, Float),

    SETTINGS_KEY(onScreenDisplay, showVIS, UnsignedInteger),
    SETTINGS_KEY(onScreenDisplay, showFPS, UnsignedInteger),
    SETTINGS_KEY(onScreenDisplay, showPercent, UnsignedInteger),
    SETTINGS_KEY(onScreenDisplay, showInternalResolution, UnsignedInteger),
    SETTINGS_KEY(onScreenDisplay, showRenderingResolution, UnsignedInteger),
    SETTINGS_KEY(onScreenDisplay, osdPos, UnsignedInteger),

    PROFILE_KEY(debug, dumpMode, UnsignedInteger),
};

#undef PROFILE_KEY
#undef SETTINGS_KEY
#undef SETTINGS_KEY_SAVED

// Must name every group used in the table above. When the root version is missing or not a number,
// holdsProfiles in SettingsFile.cpp takes any root group outside this list for a profile, so a
// forgotten group would make an old flat file look as if it had profiles.
const char* const groupNames[] = {
    "video",         "texture", "generalEmulation", "graphics2D",      "frameBufferEmulation",
    "textureFilter", "font",    "gammaCorrection",  "onScreenDisplay", "debug",
};

// Keys are built on the heap, not as literals: QSettings caches them beyond the
// plugin's lifetime (see SettingsFile.cpp).
QString fullName(const SettingsKey& key) {
    // The name is relative to the group that is open: "video/fxaa" becomes "User/video/fxaa" after
    // beginGroup("User"), and stays at the root in the old layout.
    return QLatin1String(key.group) + QLatin1Char('/') + QLatin1String(key.name);
}

QString pathText(const wchar_t (&path)[SETTINGS_PATH_LENGTH]) {
    // The bounded length keeps the read inside the array even when no terminator is found in it.
    return QString::fromWCharArray(path, static_cast<int>(wcsnlen(path, SETTINGS_PATH_LENGTH)));
}

void readPath(QSettings& settings, const SettingsKey& key, wchar_t (&field)[SETTINGS_PATH_LENGTH]) {
    // The field's own text is the fallback, so a missing key leaves the path as it was.
    const std::wstring text =
        settings.value(fullName(key), pathText(field)).toString().toStdWString();
    // A longer path cannot be kept whole, and a shortened one would name another
    // folder, so the field keeps what it holds.
    if (text.size() >= SETTINGS_PATH_LENGTH) {
        logMessage(LOG_LEVEL_ERROR,
                   "%s: %s/%s has %zu characters, more than a path may hold (%d); the "
                   "path stays \"%s\"\n",
                   settings.fileName().toUtf8().constData(), key.group, key.name, text.size(),
                   SETTINGS_PATH_LENGTH - 1, pathText(field).toUtf8().constData());
        return;
    }
    // At most SETTINGS_PATH_LENGTH - 1 characters get here, which leaves room for the terminator.
    setSettingsPath(field, text);
}

void readColour(QSettings& settings, const SettingsKey& key, SettingsRecord& record) {
    auto& colour = record.font.color;
    // The fallback takes red, green and blue from the record but is fully opaque, so a missing key
    // sets the alpha to 255 whatever the record held.
    const QVariant value = settings.value(fullName(key), QColor(colour.r, colour.g, colour.b, 255));
    // Qt's stream reader takes a stored colour's colour-model byte as it is, so a hand-made variant
    // can hold a colour whose model is none of QColor's; copying it would load that invalid enum. A
    // stored colour is therefore only read through its accessors, which handle any model.
    const QColor* stored = value.userType() == QMetaType::QColor
                               ? static_cast<const QColor*>(value.constData())
                               : nullptr;
    // A value of another type, such as the text "#ff0000", goes through Qt's conversion. What
    // cannot be converted gives an invalid colour, whose red, green and blue read as 0. The
    // pointer above refers to data inside the variant, so the variant must outlive the reads
    // below.
    const QColor converted = stored == nullptr ? value.value<QColor>() : QColor();
    const QColor& read = stored != nullptr ? *stored : converted;
    colour.r = static_cast<u8>(read.red());
    colour.g = static_cast<u8>(read.green());
    colour.b = static_cast<u8>(read.blue());
    colour.a = static_cast<u8>(read.alpha());
    // The float copy has no key of its own and is derived here from the bytes, so the two agree
    // after each load: a byte of 51 gives 0.2.
    record.font.colorFloat[0] = colour.r / 255.0f;
    record.font.colorFloat[1] = colour.g / 255.0f;
    record.font.colorFloat[2] = colour.b / 255.0f;
    // A stored alpha of 0 would hide the text altogether.
    record.font.colorFloat[3] = colour.a == 0 ? 1.0f : colour.a / 255.0f;
}

} // namespace

// Integer keys are read as signed, as Qt converts them; the unsigned reading is
// kept for text that only fits unsigned, since the writer stores every integer
// field's 32 bits unsigned and a value of 2^31 or more must read back.
s32 settingsIntegerValue(const QVariant& value, bool* ok) {
    // A field of -1 is written as 4294967295 and comes back as -1, because the cast keeps the 32
    // bits. Text that is no number, such as "abc", gives 0.
    bool converted = false;
    s32 result = value.toInt(&converted);
    if (!converted) {
        const uint asUnsigned = value.toUInt(&converted);
        result = converted ? static_cast<s32>(asUnsigned) : 0;
    }
    // The flag tells a stored 0 from an unreadable value, both of which return 0. loadSettings
    // needs that difference for the root version; other callers leave the pointer out.
    if (ok != nullptr)
        *ok = converted;
    return result;
}

// The view refers to a static table, so pointers to its entries, such as those writeProfileKeys
// takes, stay valid as long as the library is loaded.
std::span<const SettingsKey> settingsKeys() {
    return keyTable;
}

std::span<const char* const> settingsGroupNames() {
    return groupNames;
}

QVariant settingsKeyValue(const SettingsRecord& record, const SettingsKey& key) {
    // The accessor takes a record it could change, so the const is cast away here; the field is
    // only read afterwards.
    void* field = key.field(const_cast<SettingsRecord&>(record));
    switch (key.type) {
    case SettingsKeyType::UnsignedInteger:
        // Stored by its bits, so a negative field appears in the file as a large number. The
        // Integer case below keeps the sign, and an overscan of -8 is stored as -8.
        return QVariant(static_cast<quint32>(*static_cast<const s32*>(field)));
    case SettingsKeyType::Integer:
        return QVariant(static_cast<qint32>(*static_cast<const s32*>(field)));
    case SettingsKeyType::Float:
        return QVariant(*static_cast<const f32*>(field));
    case SettingsKeyType::Text:
        return QString::fromStdString(*static_cast<const std::string*>(field));
    case SettingsKeyType::Path:
        return pathText(*static_cast<const wchar_t(*)[SETTINGS_PATH_LENGTH]>(field));
    case SettingsKeyType::Colour: {
        // Read from the record directly instead of through the field pointer, because the colour's
        // struct type has no name to cast to here.
        const auto& colour = record.font.color;
        return QColor(colour.r, colour.g, colour.b, colour.a);
    }
    }
    // An empty variant stands for a type that none of the cases handles.
    return {};
}

// Reads one key over what the record already holds. The present value is passed as the fallback,
// so a missing key changes nothing, apart from the colour's alpha. This lets defaults, a profile
// and a game's group be laid over one another in turn. A number that is present but cannot be
// converted becomes 0 instead of keeping the old value.
void readSettingsKey(QSettings& settings, const SettingsKey& key, SettingsRecord& record) {
    void* field = key.field(record);
    switch (key.type) {
    case SettingsKeyType::UnsignedInteger:
    case SettingsKeyType::Integer: {
        s32& value = *static_cast<s32*>(field);
        value = settingsIntegerValue(settings.value(fullName(key), settingsKeyValue(record, key)));
        break;
    }
    case SettingsKeyType::Float: {
        f32& value = *static_cast<f32*>(field);
        value = settings.value(fullName(key), QVariant(value)).toFloat();
        break;
    }
    case SettingsKeyType::Text: {
        std::string& value = *static_cast<std::string*>(field);
        // The record keeps its text as UTF-8, which is what fromStdString expects, so names
        // outside ASCII survive the trip both ways.
        value = settings.value(fullName(key), QString::fromStdString(value))
                    .toString()
                    .toUtf8()
                    .toStdString();
        break;
    }
    case SettingsKeyType::Path:
        readPath(settings, key, *static_cast<wchar_t(*)[SETTINGS_PATH_LENGTH]>(field));
        break;
    case SettingsKeyType::Colour:
        readColour(settings, key, record);
        break;
    }
}

// The caller chooses the source by opening a profile's group first, or none for the old flat
// layout. Fields without a stored key keep what currentSettings holds, so loadSettings restores
// the defaults before it gets here.
void readSettingsKeys(QSettings& settings) {
    SettingsRecord& record = currentSettings;
    // There is no fallback on purpose of the result: a group without a version reads as 0, so
    // loadProfile does not mistake the record's earlier version for the group's own.
    record.version = settingsIntegerValue(settings.value(QString::fromLatin1("version")));
    for (const SettingsKey& key : keyTable)
        readSettingsKey(settings, key, record);
}

// Compares one field of two records by its stored meaning. Numbers must match exactly, with no
// tolerance for floats.
bool settingsFieldsEqual(const SettingsRecord& a, const SettingsRecord& b, const SettingsKey& key) {
    const void* left = key.field(const_cast<SettingsRecord&>(a));
    const void* right = key.field(const_cast<SettingsRecord&>(b));
    switch (key.type) {
    case SettingsKeyType::UnsignedInteger:
    case SettingsKeyType::Integer:
        return *static_cast<const s32*>(left) == *static_cast<const s32*>(right);
    case SettingsKeyType::Float:
        return *static_cast<const f32*>(left) == *static_cast<const f32*>(right);
    case SettingsKeyType::Text:
        return *static_cast<const std::string*>(left) == *static_cast<const std::string*>(right);
    case SettingsKeyType::Path:
        // Compared as texts, so characters left in the arrays behind the terminator do not make
        // equal paths differ.
        return pathText(*static_cast<const wchar_t(*)[SETTINGS_PATH_LENGTH]>(left)) ==
               pathText(*static_cast<const wchar_t(*)[SETTINGS_PATH_LENGTH]>(right));
    case SettingsKeyType::Colour:
        // The four bytes decide; the float copy is derived from them and is not looked at.
        return a.font.color.r == b.font.color.r && a.font.color.g == b.font.color.g &&
               a.font.color.b == b.font.color.b && a.font.color.a == b.font.color.a;
    }
    // A type without a case counts as different.
    return false;
}

QString settingsKeyName(const SettingsKey& key) {
    return fullName(key);
}

// Writes into the group the caller has opened and removes nothing, so keys outside the table stay.
// That is why loadProfile removes an outdated profile before it is written anew. The changes reach
// the disk for certain only once the caller commits them.
void writeSettingsKeys(QSettings& settings) {
    settings.setValue(QString::fromLatin1("version"),
                      QVariant(static_cast<quint32>(currentSettings.version)));
    for (const SettingsKey& key : keyTable)
        settings.setValue(fullName(key), settingsKeyValue(currentSettings, key));
}

void swapSettings(SettingsRecord& a, SettingsRecord& b) {
    // Each record is moved from before it is assigned again, so no moved-from content is left in
    // either. Moving can hand over the text buffers, but the fixed path arrays inside the record
    // are still copied whole.
    SettingsRecord held = std::move(a);
    a = std::move(b);
    b = std::move(held);
}
