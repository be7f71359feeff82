// "Vantorix.custom.ini": group names, the loader over the profile and the saver's differences.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>
#include <zlib.h>

#include "core/SettingsRecord.h"
#include "settings/CustomSettings.h"
#include "settings/SettingsExports.h"
#include "settings/SettingsKeys.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using settingstest::SettingsFolder;

// zlib's Adler-32 started at 0xFFFFFFFF is the checksum the group names use.
QString zlibName(const std::string& bytes) {
    // The casts only adapt the types: zlib takes unsigned bytes and a uInt length, and the byte
    // count comes from the string, so a long name is summed in full.
    const uLong sum = adler32(0xFFFFFFFFul, reinterpret_cast<const Bytef*>(bytes.data()),
                              static_cast<uInt>(bytes.size()));
    // The hex text has no leading zeros, so its length varies. For the single byte E9 (233), the
    // low half is 65535 + 233 - 65521 = 247 (F7) and the high half is 65535 + 247 - 65521 = 261
    // (105), which gives 10500F7, seven digits instead of eight.
    return QString::number(static_cast<qulonglong>(sum), 16).toUpper();
}

// Fixed strings pin the checksum independently of the helper for two short names; the other
// checksummed rows compare against zlib itself. Slash and backslash count as not plain although
// they are ASCII, and empty and null both give an empty name.
TEST(CustomSettingsGroupName, PlainNamesAreUpperCasedOthersChecksummed) {
    const std::string longName(6000, '\xC1'); // more than one block of the checksum
    const struct {
        const char* name;
        QString expected;
    } cases[] = {
        {"Kite Valley 64", "KITE VALLEY 64"},
        {"\xE9", "10500F7"},
        {"\x83\x7D", "1AD010E"},
        {"Kite\xE9 64", zlibName("Kite\xE9 64")},
        {"MY/GAME", zlibName("MY/GAME")},
        {"..\\GAME", zlibName("..\\GAME")},
        {longName.c_str(), zlibName(longName)},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name == nullptr ? "(null)" : c.name);
        EXPECT_EQ(customSettingsGroupName(c.name), c.expected);
    }
}

// Each test starts with the same values in three places: the "User" profile in the main ini, the
// global currentSettings, and the copy in profile that later comparisons use.
class CustomSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // currentSettings is global, so values left by an earlier test must be cleared before the
        // profile is loaded.
        currentSettings = SettingsRecord();
        // A profile that differs from the defaults, so that its values are told apart.
        folder.writeIni("[General]\nversion=26\nprofile=User\n");
        LoadConfig(folder.wideFolder().c_str());
        currentSettings.video.windowedHeight = 600;
        currentSettings.textureFilter.txCacheSize = 1234;
        // The file must hold the same two values just set in the record, or the saver would see
        // them as changes made for the game. A failed write ends the set-up, and the test body
        // does not run.
        ASSERT_TRUE(writeCustomSettingsBaseline());
        profile = currentSettings;
    }
    // The numbers repeat those SetUp puts in the record, so change both together. The sync comes
    // before the status check so that a failed write shows up in the result.
    bool writeCustomSettingsBaseline() {
        std::unique_ptr<QSettings> ini(folder.open());
        ini->setValue("User/video/windowedHeight", 600u);
        ini->setValue("User/textureFilter/txCacheSize", 1234u);
        ini->sync();
        return ini->status() == QSettings::NoError;
    }
    std::filesystem::path customPath() const { return folder.path() / "Vantorix.custom.ini"; }
    // The text is written raw, not through QSettings, so a test controls the exact escapes and can
    // compare the bytes afterwards.
    void writeCustom(const std::string& text) const { testsupport::writeFile(customPath(), text); }
    std::string customText() const { return testsupport::readFile(customPath()); }
    std::unique_ptr<QSettings> openCustom() const {
        return std::make_unique<QSettings>(QString::fromStdString(customPath().string()),
                                           QSettings::IniFormat);
    }
    bool save(const char* rom) { return writeCustomSettings(folder.folder(), rom); }
    void load(const char* rom) { LoadCustomRomSettings(folder.wideFolder().c_str(), rom); }

    // Every keyed field of the record equals the profile's, apart from the named key.
    void expectProfileValuesBut(const std::string& except) const {
        // The excepted name has the form "group/name", for example "video/windowedWidth". EXPECT
        // lets the loop go on, so one run reports each field that differs.
        for (const SettingsKey& key : settingsKeys()) {
            const std::string name = std::string(key.group) + "/" + key.name;
            if (name != except) {
                EXPECT_TRUE(settingsFieldsEqual(currentSettings, profile, key)) << name;
            }
        }
    }

    SettingsFolder folder;
    SettingsRecord profile;
};

TEST_F(CustomSettingsTest, AGamesGroupOverlaysOnlyTheKeysItHolds) {
    // In ini syntax %20 stands for a space in a section name and the backslash separates nested
    // groups, so this is the key "KITE VALLEY 64/video/windowedWidth".
    writeCustom("[KITE%20VALLEY%2064]\nvideo\\windowedWidth=1024\n");
    // The 5 is a marker: finding 26 afterwards proves that the load read the profile again before
    // laying the game's key over it.
    currentSettings.version = 5;
    load("Kite Valley 64");
    EXPECT_EQ(currentSettings.video.windowedWidth, 1024);
    EXPECT_EQ(currentSettings.version, 26);
    EXPECT_EQ(currentSettings.video.windowedHeight, 600) << "from the main file";
    expectProfileValuesBut("video/windowedWidth");
}

TEST_F(CustomSettingsTest, NoMatchingGroupLeavesTheRecordUntouched) {
    // These are near misses: the right name in lower case, a mere prefix, and a literal slash
    // name, whereas "Kite/Valley" is looked up under its checksum.
    writeCustom("[kite%20valley%2064]\nvideo\\windowedWidth=1024\n"
                "[KITE]\nvideo\\windowedWidth=1024\n[KITE/VALLEY]\nvideo\\windowedWidth=1024\n");
    for (const char* rom : {"Kite Valley 64", "", "Other", "Kite/Valley"}) {
        SCOPED_TRACE(rom);
        // If the marker survives, the main file was not reloaded either, so a game without a group
        // costs the record nothing.
        currentSettings.version = 5;
        load(rom);
        EXPECT_EQ(currentSettings.version, 5);
        EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    }
    load(nullptr);
    LoadCustomRomSettings(nullptr, "Kite");
    EXPECT_EQ(currentSettings.version, 5);
}

TEST_F(CustomSettingsTest, OnlyTheChangedKeyIsWrittenAndTheProfileStays) {
    const std::string mainBefore = folder.iniText();
    setSettingsPath(currentSettings.textureFilter.txCachePath, L"/elsewhere/cache");
    ASSERT_TRUE(save("Kite Valley 64"));

    const std::unique_ptr<QSettings> custom = openCustom();
    // Comparing the whole key list also catches a key written needlessly, which a check of the one
    // value would miss.
    EXPECT_EQ(custom->allKeys(), QStringList{"KITE VALLEY 64/textureFilter/txCachePath"});
    EXPECT_EQ(custom->value("KITE VALLEY 64/textureFilter/txCachePath").toString(),
              "/elsewhere/cache");
    EXPECT_EQ(folder.iniText(), mainBefore);
    EXPECT_EQ(std::wstring(currentSettings.textureFilter.txCachePath), L"/elsewhere/cache")
        << "the values to save stay in the record";

    // Loaded again over the profile, the game gets its path back.
    LoadConfig(folder.wideFolder().c_str());
    // LoadConfig has just put the profile's path back, so the path found next can only come from
    // the custom file.
    load("Kite Valley 64");
    EXPECT_EQ(std::wstring(currentSettings.textureFilter.txCachePath), L"/elsewhere/cache");
    expectProfileValuesBut("textureFilter/txCachePath");
}

TEST_F(CustomSettingsTest, NothingToHoldWritesNothing) {
    ASSERT_TRUE(save("Kite Valley 64"));
    EXPECT_FALSE(std::filesystem::exists(customPath()));

    const std::string other = "[OTHER]\nvideo\\fxaa=1\n";
    // With a file already present, a save without differences must leave other games' groups byte
    // for byte as they were.
    writeCustom(other);
    ASSERT_TRUE(save("Kite Valley 64"));
    EXPECT_EQ(customText(), other);
}

TEST_F(CustomSettingsTest, AnOverrideSetBackToTheProfileKeepsStanding) {
    writeCustom("[KITE]\nvideo\\fxaa=1\n");
    // 0 equals the profile's value, yet the key already exists in the group, so it is overwritten
    // with 0. Skipping it as unchanged would leave the 1 to be loaded next time.
    currentSettings.video.fxaa = 0;
    ASSERT_TRUE(save("Kite"));
    const std::unique_ptr<QSettings> custom = openCustom();
    EXPECT_EQ(custom->allKeys(), QStringList{"KITE/video/fxaa"});
    EXPECT_EQ(custom->value("KITE/video/fxaa").toString(), "0");
}

TEST_F(CustomSettingsTest, NamesWithSeparatorsStayOneGroup) {
    currentSettings.video.fxaa = 1;
    ASSERT_TRUE(save("../KITE\\64"));
    const std::unique_ptr<QSettings> custom = openCustom();
    const QString group = zlibName("../KITE\\64");
    // Used as it stands, the slash would split the name into nested groups; the checksum keeps a
    // single top-level one.
    EXPECT_EQ(custom->childGroups(), QStringList{group});
    EXPECT_EQ(custom->value(group + "/video/fxaa").toString(), "1");

    // Dropping the changed value from memory makes the 1 below prove that loading finds the same
    // group as saving.
    currentSettings = profile;
    load("../KITE\\64");
    EXPECT_EQ(currentSettings.video.fxaa, 1);
}

// The font, the dump mode and the language have no per-game key; they go to the profile.
TEST_F(CustomSettingsTest, ProfileOnlyChangesGoToTheCurrentProfile) {
    currentSettings.video.fxaa = 1;
    currentSettings.font.size = 30;
    currentSettings.debug.dumpMode = 2;
    currentSettings.translation = "vantorix_de.qm";
    ASSERT_TRUE(save("Kite"));

    const std::unique_ptr<QSettings> custom = openCustom();
    EXPECT_EQ(custom->allKeys(), QStringList{"KITE/video/fxaa"});

    std::unique_ptr<QSettings> ini(folder.open());
    EXPECT_EQ(ini->value("User/font/size").toString(), "30");
    EXPECT_EQ(ini->value("User/debug/dumpMode").toString(), "2");
    // The language is stored at the top level, outside the "User" group that holds the font and
    // dump mode.
    EXPECT_EQ(ini->value("translation").toString(), "vantorix_de.qm");
    EXPECT_EQ(ini->value("User/video/fxaa").toString(), "0") << "the game's value stays out";

    // Loading only the profile into a fresh record shows that the three changes persist without
    // the game, while its fxaa does not leak in.
    currentSettings = SettingsRecord();
    LoadConfig(folder.wideFolder().c_str());
    EXPECT_EQ(currentSettings.font.size, 30);
    EXPECT_EQ(currentSettings.translation, "vantorix_de.qm");
    EXPECT_EQ(currentSettings.video.fxaa, 0);
}

// restoreDefaults leaves the two resolution switches alone; the saver's profile
// record starts them at 0 when the profile lacks their keys.
TEST_F(CustomSettingsTest, ResolutionSwitchesCompareWithAStartingValue) {
    // This replaces the ini from SetUp with a "User" group that lacks both switch keys.
    folder.writeIni("[General]\nversion=26\nprofile=User\n[User]\nversion=26\n");
    for (const s32 shown : {0, 1}) {
        SCOPED_TRACE(shown);
        // A key left from an earlier pass would be kept and rewritten, so each pass starts without
        // a custom file.
        std::filesystem::remove(customPath());
        currentSettings = SettingsRecord();
        LoadConfig(folder.wideFolder().c_str());
        currentSettings.onScreenDisplay.showInternalResolution = shown;
        currentSettings.onScreenDisplay.showRenderingResolution = shown;
        ASSERT_TRUE(save("Kite"));
        // Shown as 0, both switches equal the starting 0 and nothing is written; shown as 1, both
        // differ and both keys appear.
        const QStringList expected =
            shown == 0 ? QStringList{}
                       : QStringList{"KITE/onScreenDisplay/showInternalResolution",
                                     "KITE/onScreenDisplay/showRenderingResolution"};
        EXPECT_EQ(openCustom()->allKeys(), expected);
    }
}

TEST_F(CustomSettingsTest, UnreadableFilesAreRefusedAndKept) {
    // The fxaa line is well formed by itself, so the test shows that one unreadable value makes
    // the load and the save refuse the whole file.
    const std::string broken = "[KITE]\nfont\\color=@Variant(\\0\\0\\0\\x49\\x9e\\xff\\0\\0)\n"
                               "video\\fxaa=1\n";
    writeCustom(broken);
    load("Kite");
    EXPECT_EQ(currentSettings.video.fxaa, 0);
    // This gives the saver a real difference to write, so the false result is not just a case of
    // nothing to do.
    currentSettings.video.fxaa = 1;
    EXPECT_FALSE(save("Kite"));
    EXPECT_EQ(customText(), broken);

    // Names that give an empty group name also return false and leave the file's bytes alone.
    EXPECT_FALSE(save(""));
    EXPECT_FALSE(save(nullptr));
    EXPECT_EQ(customText(), broken);
}

} // namespace
