// Defaults of the configuration record and the derived rules.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "core/PluginFolder.h"
#include "core/SettingsRecord.h"

namespace {

// Checks what restoreDefaults writes into a settings record and which fields it leaves alone, then
// the adjustments applyDerivedSettings makes to the global currentSettings. The default cases use
// a local record, while the derived rules run on the global one, so inputs are written there
// before the call and results read back after it. The last two cases cover the folder lookup on
// which the default texture paths are built, and the conversion between UTF-8 and wide paths.
TEST(SettingsRecord, DefaultsBuildPathsAndFontColour) {
    SettingsRecord record;
    record.restoreDefaults();
    const std::wstring folder = pluginFolder();
    EXPECT_EQ(std::wstring(record.textureFilter.txPath), folder + L"/hires_texture");
    EXPECT_EQ(std::wstring(record.textureFilter.txCachePath), folder + L"/cache");
    EXPECT_EQ(std::wstring(record.textureFilter.txDumpPath), folder + L"/texture_dump");
    EXPECT_FLOAT_EQ(record.font.colorFloat[0], 181.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.font.colorFloat[1], 230.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.font.colorFloat[2], 29.0f / 255.0f);
    EXPECT_FLOAT_EQ(record.font.colorFloat[3], 1.0f);
    EXPECT_EQ(record.version, 26);
    EXPECT_EQ(record.textureFilter.txCacheSize, 104857600);
    EXPECT_EQ(record.font.name, "arial.ttf");
    EXPECT_EQ(record.onScreenDisplay.osdPos, 8);
    EXPECT_FLOAT_EQ(record.gammaCorrection.level, 2.0f);
}

// The fields are seeded first, so a value that survives proves restoreDefaults did not write that
// field, while gameHacks must go from 0x55 to 0.
TEST(SettingsRecord, DefaultsClearHacksButKeepUnkeyedDisplayFields) {
    SettingsRecord record;
    record.generalEmulation.gameHacks = 0x55;
    record.frameBufferEmulation.overscanPalLeft = 7;
    record.frameBufferEmulation.overscanNtscBottom = -3;
    record.onScreenDisplay.showInternalResolution = 1;
    record.onScreenDisplay.showRenderingResolution = 1;
    record.translation = "vantorix_de.qm";
    record.restoreDefaults();
    EXPECT_EQ(record.generalEmulation.gameHacks, 0u);
    EXPECT_EQ(record.frameBufferEmulation.overscanPalLeft, 7);
    EXPECT_EQ(record.frameBufferEmulation.overscanNtscBottom, -3);
    EXPECT_EQ(record.onScreenDisplay.showInternalResolution, 1);
    EXPECT_EQ(record.onScreenDisplay.showRenderingResolution, 1);
    EXPECT_EQ(record.translation, "vantorix_de.qm");
}

TEST(SettingsRecord, DerivedRules) {
    struct Case {
        int fbEnable, depthCompare, nativeRes, nativeTexrects, correct;
        int multisampling, expectMultisampling, expectNativeTexrects, expectCorrect;
    };
    // Rows three and four differ only in nativeResFactor: 1 clears enableNativeResTexrects, 2
    // leaves it at 1, and both take correctTexrectCoords from 2 to 0.
    const Case cases[] = {
        {1, 1, 0, 0, 1, 4, 0, 0, 1}, // N64 depth compare turns multisampling off
        {0, 1, 0, 0, 1, 4, 4, 0, 1}, // ... only with frame-buffer emulation on
        {1, 0, 1, 1, 2, 0, 0, 0, 0}, // native resolution: both texrect switches off
        {1, 0, 2, 1, 2, 0, 0, 1, 0}, // native-res texrects need no correction
        {1, 0, 0, 0, 2, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        // applyDerivedSettings writes into the record it reads, so each row starts again from the
        // defaults.
        currentSettings.restoreDefaults();
        currentSettings.frameBufferEmulation.enable = c.fbEnable;
        currentSettings.frameBufferEmulation.N64DepthCompare = c.depthCompare;
        currentSettings.frameBufferEmulation.nativeResFactor = c.nativeRes;
        currentSettings.graphics2D.enableNativeResTexrects = c.nativeTexrects;
        currentSettings.graphics2D.correctTexrectCoords = c.correct;
        currentSettings.video.multisampling = c.multisampling;
        applyDerivedSettings();
        EXPECT_EQ(currentSettings.video.multisampling, c.expectMultisampling);
        EXPECT_EQ(currentSettings.graphics2D.enableNativeResTexrects, c.expectNativeTexrects);
        EXPECT_EQ(currentSettings.graphics2D.correctTexrectCoords, c.expectCorrect);
    }
}

TEST(PluginFolder, IsTheFolderOfOurOwnFileWithoutTrailingSlash) {
    wchar_t buffer[PLUGIN_PATH_LENGTH];
    getPluginFolder(buffer);
    const std::wstring folder(buffer);
    // An assertion rather than an expectation, because back() on an empty string is undefined.
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), L'/');
    EXPECT_EQ(folder.find(L'\\'), std::wstring::npos);
    getPluginFolder(nullptr); // does nothing
}

TEST(PluginFolder, WidePathsRoundTripUtf8) {
    const std::string utf8 = "/tmp/f\xC3\xBCr/\xE6\x97\xA5\xF0\x9F\x98\x80";
    EXPECT_EQ(narrowPath(widePath(utf8)), utf8);
    // One wchar_t per character: five for "/tmp/", three for the next name, one slash and two more
    // characters make 11. With 16-bit units the last one, a four-byte sequence, would take two and
    // give 12.
    EXPECT_EQ(widePath(utf8).size(), 11u);
}

} // namespace
