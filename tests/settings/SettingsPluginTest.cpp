// The settings file as the loaded Vantorix.so handles it at ROM start, in its own plugin folder.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <clocale>
#include <filesystem>
#include <string>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace {

class SettingsPluginTest : public ::testing::Test {
  protected:
    // Members are destroyed in reverse order, so the host goes away before the folder that holds
    // the loaded plugin.
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;

    // A failed load is fatal here, so the test body does not run without a plugin.
    void SetUp() override { ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error(); }
    std::filesystem::path ini() const { return folder.path() / "Vantorix.ini"; }
    void runRom() {
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
        gfx.romClosed();
    }
};

TEST_F(SettingsPluginTest, RomOpenCreatesTheFileInThePluginFolder) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The locale name is copied into a string because a later setlocale call may overwrite the
    // returned buffer.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    runRom();
    // The plugin shares this process, so a changed directory or locale would leak into the host.
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);

    ASSERT_TRUE(std::filesystem::exists(ini()));
    QSettings file(QString::fromStdString(ini().string()), QSettings::IniFormat);
    // Keys without a group live in the ini file's [General] section, which childGroups does not
    // list.
    EXPECT_EQ(file.value("version").toString(), "26");
    EXPECT_EQ(file.value("profile").toString(), "User");
    EXPECT_EQ(file.childGroups(), QStringList{"User"});
    EXPECT_EQ(file.value("User/version").toString(), "26");
    EXPECT_EQ(file.value("User/textureFilter/txPath").toString(),
              QString::fromStdString(folder.path().string() + "/hires_texture"));
}

TEST_F(SettingsPluginTest, RomOpenMigratesAnOldFile) {
    // The old layout keeps video at the top level. The file must exist before the ROM opens, as
    // that is when it is migrated.
    testsupport::writeFile(ini(), "[General]\nversion=22\ntranslation=x.qm\n"
                                  "[video]\nwindowedWidth=800\n");
    runRom();
    QSettings file(QString::fromStdString(ini().string()), QSettings::IniFormat);
    // Only User remains, so the old video group was moved, not just copied.
    EXPECT_EQ(file.childGroups(), QStringList{"User"});
    EXPECT_EQ(file.value("translation").toString(), "x.qm");
    EXPECT_EQ(file.value("User/video/windowedWidth").toString(), "800");
}

} // namespace
