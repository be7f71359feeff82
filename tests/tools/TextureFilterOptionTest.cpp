// The host program's texture filter modes reach the plugin's settings record.
#include <gtest/gtest.h>

#include <QString>

#include "core/SettingsRecord.h"
#include "settings/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tools/host/TextureFilterSettings.h"

namespace {

// Checks the path from a mode string to the plugin's settings: writeTextureFilterSettings puts the
// modes into Vantorix.ini in a temporary folder, and loadSettings reads that folder into the
// shared currentSettings, so the write must come before the load. Names joined by '+' set separate
// fields: "hq2xs+sharp1+deposterize" gives enhancement 5, filter 5 and deposterize 1.
TEST(TextureFilterOption, ModesArriveInTheSettings) {
    struct Case {
        const char* modes;
        int enhancement, filter, deposterize;
    } cases[] = {
        {"hq4x", 8, 0, 0},   {"2xbrz", 9, 0, 0},
        {"6xbrz", 13, 0, 0}, {"x2sai", 3, 0, 0},
        {"lq2xs", 7, 0, 0},  {"smooth2", 0, 2, 0},
        {"sharp2", 0, 6, 0}, {"hq2xs+sharp1+deposterize", 5, 5, 1},
    };
    for (const Case& c : cases) {
        // A new folder for each case, because the writer joins an existing file and an earlier
        // case's modes could carry over.
        testsupport::TempDir folder;
        ASSERT_TRUE(host::writeTextureFilterSettings(folder.path(), c.modes)) << c.modes;
        loadSettings(QString::fromStdString(folder.path().string()));
        EXPECT_EQ(currentSettings.textureFilter.txEnhancementMode, c.enhancement) << c.modes;
        EXPECT_EQ(currentSettings.textureFilter.txFilterMode, c.filter) << c.modes;
        EXPECT_EQ(currentSettings.textureFilter.txDeposterize, c.deposterize) << c.modes;
    }
}

TEST(TextureFilterOption, JoinsAFileAnotherOptionWrote) {
    testsupport::TempDir folder;
    // The last line has no newline, so a key simply appended would run into the value 1.
    testsupport::writeFile(folder.path() / "Vantorix.ini",
                           "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
                           "textureFilter\\txHiresEnable=1");
    ASSERT_TRUE(host::writeTextureFilterSettings(folder.path(), "x2"));
    loadSettings(QString::fromStdString(folder.path().string()));
    EXPECT_EQ(currentSettings.textureFilter.txHiresEnable, 1);
    EXPECT_EQ(currentSettings.textureFilter.txEnhancementMode, 2);
}

TEST(TextureFilterOption, UnknownNamesWriteNothing) {
    // "hq4x+" has a valid first name but an empty second one; "HQ4X" differs from an accepted name
    // only in case.
    for (const char* modes : {"hq3x", "", "hq4x+", "HQ4X"}) {
        testsupport::TempDir folder;
        EXPECT_FALSE(host::writeTextureFilterSettings(folder.path(), modes)) << modes;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "Vantorix.ini")) << modes;
    }
}

} // namespace
