// The settings key table: stored forms, conversions on reading, round trips and the record swap.
#include <gtest/gtest.h>

#include <QColor>
#include <QSettings>
#include <array>
#include <memory>
#include <set>
#include <string>

#include "core/SettingsRecord.h"
#include "settings/SettingsKeys.h"
#include "tests/settings/SettingsTestSupport.h"

namespace {

using settingstest::SettingsFolder;

// Reads one hand-written group through readSettingsKeys.
void readGroup(const SettingsFolder& folder, const std::string& text) {
    // The text has to be on disk before the QSettings object opens it, and it needs a [Game]
    // section, since the next steps look only there.
    folder.writeIni(text);
    std::unique_ptr<QSettings> file(folder.open());
    file->beginGroup("Game");
    // The values land in the global currentSettings, so a caller sets up that record first and
    // inspects it afterwards.
    readSettingsKeys(*file);
    // Reading enters subgroups such as video. If a beginGroup lacked its endGroup, the group here
    // would be longer than "Game" and later lookups would miss their keys.
    EXPECT_EQ(file->group(), "Game");
}

TEST(SettingsKeys, TableCoversEveryGroupWithUniqueKeys) {
    std::set<std::string> names;
    std::set<std::string> groups;
    for (const SettingsKey& key : settingsKeys()) {
        // The group is part of the name because uniqueness matters per group. A repeated pair
        // collapses in the set, so 69 rows with one duplicate would give 68.
        names.insert(std::string(key.group) + "/" + key.name);
        groups.insert(key.group);
    }
    EXPECT_EQ(names.size(), 69u);
    EXPECT_EQ(groups.size(), 10u);
    for (const char* group : settingsGroupNames())
        EXPECT_TRUE(groups.count(group)) << group;
}

// A game's group gets every key but the per-game switch, the font and the dump mode.
TEST(SettingsKeys, PerGameFlagLeavesOutTheProfileOnlyKeys) {
    std::set<std::string> profileOnly;
    size_t perGame = 0;
    for (const SettingsKey& key : settingsKeys()) {
        if (key.perGame)
            ++perGame;
        else
            profileOnly.insert(std::string(key.group) + "/" + key.name);
    }
    // These 64 and the five names below add up to the 69 unique keys of the table test.
    EXPECT_EQ(perGame, 64u);
    EXPECT_EQ(profileOnly,
              (std::set<std::string>{"generalEmulation/enableCustomSettings", "font/name",
                                     "font/size", "font/color", "debug/dumpMode"}));
}

TEST(SettingsKeys, WrittenFormsFollowTheStoredType) {
    SettingsFolder folder;
    currentSettings = SettingsRecord();
    // A fresh record holds zeros, for example a windowedWidth of 0. The 640 expected in the file
    // comes from this call.
    currentSettings.restoreDefaults();
    currentSettings.frameBufferEmulation.overscanNtscLeft = -5;
    currentSettings.debug.dumpMode = -1; // all 32 bits, written unsigned
    currentSettings.gammaCorrection.level = 2.5f;
    currentSettings.font.color = {1, 2, 3, 0};
    {
        // The inner block destroys the QSettings object, which flushes its changes to disk.
        // Without it, iniText could read the file before the values are there.
        std::unique_ptr<QSettings> file(folder.open());
        file->beginGroup("Game");
        writeSettingsKeys(*file);
    }
    const std::string text = folder.iniText();
    // The closing newline pins the end of each value, so windowedWidth=6400 would not pass for
    // 640. The cache size is 100 * 1024 * 1024 = 104857600.
    for (const char* line : {"txCacheSize=104857600\n", "overscanNtscLeft=-5\n",
                             "dumpMode=4294967295\n", "windowedWidth=640\n", "version=26\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // Float and colour values carry their type in the file.
    EXPECT_NE(text.find("level=@Variant("), std::string::npos) << text;
    EXPECT_NE(text.find("color=@Variant("), std::string::npos) << text;

    // Clearing the record makes sure that the values checked below come from the file and are not
    // left over from writing.
    currentSettings = SettingsRecord();
    std::unique_ptr<QSettings> file(folder.open());
    file->beginGroup("Game");
    readSettingsKeys(*file);
    EXPECT_EQ(currentSettings.frameBufferEmulation.overscanNtscLeft, -5);
    EXPECT_EQ(currentSettings.debug.dumpMode, -1);
    EXPECT_EQ(currentSettings.gammaCorrection.level, 2.5f);
    EXPECT_EQ(currentSettings.font.color.a, 0);
    EXPECT_EQ(currentSettings.font.colorFloat[3], 1.0f); // alpha 0 still shows the text
}

TEST(SettingsKeys, EveryKeyRoundTrips) {
    SettingsFolder folder;
    currentSettings = SettingsRecord();
    // The counter gives each key its own value, so two keys that were mixed up in the table would
    // show as a mismatch.
    int n = 1;
    for (const SettingsKey& key : settingsKeys()) {
        // The field comes back as an untyped pointer, so the key's type must match the real member
        // or the casts below write the wrong bytes.
        void* field = key.field(currentSettings);
        switch (key.type) {
        case SettingsKeyType::UnsignedInteger:
        // Both integer kinds are filled through a signed 32-bit pointer. The first key gets 1 *
        // 1000 - 37 = 963, and the values stay positive, so signedness does not matter here.
        case SettingsKeyType::Integer:
            *static_cast<s32*>(field) = n * 1000 - 37;
            break;
        // A quarter is exact in binary, so the value can be compared for equality after the round
        // trip.
        case SettingsKeyType::Float:
            *static_cast<f32*>(field) = n + 0.25f;
            break;
        case SettingsKeyType::Text:
            *static_cast<std::string*>(field) = "text" + std::to_string(n);
            break;
        // A path is a fixed array inside the record, not a string, so the pointer is cast to the
        // whole array and setSettingsPath fills it.
        case SettingsKeyType::Path:
            setSettingsPath(*static_cast<wchar_t(*)[SETTINGS_PATH_LENGTH]>(field),
                            L"/p/" + std::to_wstring(n));
            break;
        case SettingsKeyType::Colour:
            currentSettings.font.color = {10, 20, 30, 40};
            break;
        }
        ++n;
    }
    currentSettings.version = 26;
    // The copy is taken before the record is cleared and serves as the reference for the
    // comparison.
    const SettingsRecord written = currentSettings;
    {
        std::unique_ptr<QSettings> file(folder.open());
        file->beginGroup("Game");
        writeSettingsKeys(*file);
    }
    currentSettings = SettingsRecord();
    std::unique_ptr<QSettings> file(folder.open());
    file->beginGroup("Game");
    readSettingsKeys(*file);
    EXPECT_EQ(currentSettings.version, 26);
    for (const SettingsKey& key : settingsKeys())
        EXPECT_EQ(settingsKeyValue(currentSettings, key), settingsKeyValue(written, key))
            << key.group << "/" << key.name;
    // The float colour is derived on reading, and the written record never had it filled, so it is
    // checked against the stored alpha of 40, about 0.157.
    EXPECT_FLOAT_EQ(currentSettings.font.colorFloat[3], 40 / 255.0f);
}

TEST(SettingsKeys, ConversionsOnReading) {
    struct Case {
        const char* name;
        // A backslash in an ini key separates groups, so video\windowedWidth is read as
        // Game/video/windowedWidth.
        std::string group; // lines of group "Game"
        void (*check)(const SettingsRecord&);
    };
    const Case cases[] = {
        {"level as plain text", "gammaCorrection\\level=2.5\n",
         [](const SettingsRecord& r) { EXPECT_FLOAT_EQ(r.gammaCorrection.level, 2.5f); }},
        {"level not a number", "gammaCorrection\\level=abc\n",
         [](const SettingsRecord& r) { EXPECT_EQ(r.gammaCorrection.level, 0.0f); }},
        {"integer not a number", "video\\windowedWidth=wide\n",
         [](const SettingsRecord& r) { EXPECT_EQ(r.video.windowedWidth, 0); }},
        {"unsigned beyond 2^31", "textureFilter\\txCacheSize=4000000000\n",
         [](const SettingsRecord& r) {
             // 4000000000 is above 2147483647 and would be -294967296 as a signed value. The cast
             // compares the 32 bits as unsigned.
             EXPECT_EQ(static_cast<u32>(r.textureFilter.txCacheSize), 4000000000u);
         }},
        {"colour as text", "font\\color=#ff8000\n",
         [](const SettingsRecord& r) {
             // The hex pairs ff, 80 and 00 give 255, 128 and 0. The text has no alpha, so the
             // colour is opaque.
             EXPECT_EQ((std::array<int, 4>{r.font.color.r, r.font.color.g, r.font.color.b,
                                           r.font.color.a}),
                       (std::array<int, 4>{255, 128, 0, 255}));
         }},
        {"colour that does not convert", "font\\color=nonsense\n",
         [](const SettingsRecord& r) {
             // A key that is present but unusable replaces the starting colour with opaque black,
             // unlike a missing key, which keeps its rgb.
             EXPECT_EQ((std::array<int, 4>{r.font.color.r, r.font.color.g, r.font.color.b,
                                           r.font.color.a}),
                       (std::array<int, 4>{0, 0, 0, 255}));
             EXPECT_EQ(r.font.colorFloat[0], 0.0f);
             EXPECT_EQ(r.font.colorFloat[3], 1.0f);
         }},
        // Qt reads the colour-model byte as it is; the sanitizer build sees a copy of such a
        // colour.
        {"stored colour with a model QColor does not have",
         "font\\color=@Variant(\\0\\0\\0\\x43\\x9e\\xff\\xff\\xb5\\xb5\\xe6\\xe6"
         "\\x1d\\x1d\\0\\0)\n",
         [](const SettingsRecord& r) { EXPECT_GT(r.font.colorFloat[3], 0.0f); }},
        {"missing colour keeps rgb, alpha becomes 255", "",
         [](const SettingsRecord& r) {
             EXPECT_EQ((std::array<int, 4>{r.font.color.r, r.font.color.g, r.font.color.b,
                                           r.font.color.a}),
                       (std::array<int, 4>{10, 20, 30, 255}));
             // The floats are recomputed even though the file has no colour key: 10 / 255 is about
             // 0.039.
             EXPECT_FLOAT_EQ(r.font.colorFloat[0], 10 / 255.0f);
             EXPECT_FLOAT_EQ(r.font.colorFloat[1], 20 / 255.0f);
             EXPECT_FLOAT_EQ(r.font.colorFloat[2], 30 / 255.0f);
             EXPECT_EQ(r.font.colorFloat[3], 1.0f);
         }},
    };
    // Each case gets its own folder and a reset record, so no result depends on the case before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFolder folder;
        currentSettings = SettingsRecord();
        currentSettings.restoreDefaults();
        // The starting alpha is 0, so an alpha of 255 in a check can only come from reading.
        currentSettings.font.color = {10, 20, 30, 0};
        readGroup(folder, "[Game]\nversion=26\n" + c.group);
        c.check(currentSettings);
    }
}

TEST(SettingsKeys, AGroupWithOneKeyChangesOnlyThatKeyVersionAndColour) {
    SettingsFolder folder;
    currentSettings = SettingsRecord();
    currentSettings.restoreDefaults();
    // This value and the two after it are seeds that the file does not mention, so the test can
    // tell whether reading leaves such fields alone.
    currentSettings.frameBufferEmulation.overscanPalLeft = 3;
    currentSettings.generalEmulation.gameHacks = 0x20;
    currentSettings.font.color = {10, 20, 30, 0};
    // The expected record is copied after the seeds are set, then changed only where reading
    // should have an effect.
    SettingsRecord expected = SettingsRecord(currentSettings);
    expected.video.windowedWidth = 1024;
    // The file has no version line, and a missing version reads as 0 instead of keeping the old
    // number.
    expected.version = 0;
    expected.font.color.a = 255;

    readGroup(folder, "[Game]\nvideo\\windowedWidth=1024\n");
    EXPECT_EQ(currentSettings.version, 0);
    for (const SettingsKey& key : settingsKeys())
        EXPECT_EQ(settingsKeyValue(currentSettings, key), settingsKeyValue(expected, key))
            << key.group << "/" << key.name;
    EXPECT_EQ(currentSettings.generalEmulation.gameHacks, 0x20u);
    EXPECT_EQ(currentSettings.font.colorFloat[3], 1.0f);
}

TEST(SettingsKeys, SwapExchangesEveryField) {
    SettingsRecord a;
    // Only the first record gets defaults. The other stays zeroed, so windowedWidth is 640 against
    // 0 and shows which way the values moved.
    a.restoreDefaults();
    a.generalEmulation.gameHacks = 0x11;
    a.font.name = "a.ttf";
    a.translation = "a.qm";
    a.font.colorFloat[2] = 0.5f;
    // The fields set here cover different storage: a number, strings, a float array and a fixed
    // path array.
    setSettingsPath(a.textureFilter.txPath, L"/a");
    SettingsRecord b;
    b.generalEmulation.gameHacks = 0x22;
    b.font.name = "b.ttf";
    b.translation = "b.qm";
    b.texture.anisotropyLevel = 4.0f;

    swapSettings(a, b);
    EXPECT_EQ(a.generalEmulation.gameHacks, 0x22u);
    EXPECT_EQ(a.font.name, "b.ttf");
    EXPECT_EQ(a.translation, "b.qm");
    EXPECT_EQ(a.texture.anisotropyLevel, 4.0f);
    EXPECT_EQ(a.video.windowedWidth, 0);
    // The second record never had a path, so its empty array must fully replace "/a".
    EXPECT_EQ(a.textureFilter.txPath[0], L'\0');
    EXPECT_EQ(b.generalEmulation.gameHacks, 0x11u);
    EXPECT_EQ(b.font.name, "a.ttf");
    EXPECT_EQ(b.translation, "a.qm");
    EXPECT_EQ(b.font.colorFloat[2], 0.5f);
    EXPECT_EQ(b.video.windowedWidth, 640);
    EXPECT_EQ(std::wstring(b.textureFilter.txPath), L"/a");

    // A second swap must restore both records, which fails if the first one copied a field instead
    // of exchanging it.
    swapSettings(a, b);
    EXPECT_EQ(a.font.name, "a.ttf");
    EXPECT_EQ(a.generalEmulation.gameHacks, 0x11u);
    EXPECT_EQ(b.font.name, "b.ttf");
    EXPECT_EQ(b.texture.anisotropyLevel, 4.0f);
}

} // namespace
