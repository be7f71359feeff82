// The profiles of "Vantorix.ini": listing, adding, switching and removing, on real files.
#include <gtest/gtest.h>

#include <QSettings>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <string>

#include "core/SettingsRecord.h"
#include "settings/Profiles.h"
#include "settings/SettingsExports.h"
#include "tests/settings/SettingsTestSupport.h"

namespace {

using settingstest::SettingsFolder;

// The lines of one [section] of an INI text, its header included.
std::string sectionOf(const std::string& text, const std::string& name) {
    // The closing bracket and the newline belong to the search text, so "User" does not match a
    // section named "User2".
    const std::string header = "[" + name + "]\n";
    const size_t start = text.find(header);
    if (start == std::string::npos)
        return {};
    size_t end = text.find("\n[", start + header.size());
    // Keeps the newline that was found and stops before the next '['. In "[A]\nx=1\n[B]\n" the
    // match is at 7, so end is 8 and the section is "[A]\nx=1\n". The last section runs to the end
    // of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    return text.substr(start, end - start);
}

class ProfilesTest : public ::testing::Test {
  protected:
    // currentSettings is a global that the exports write to, so values from an earlier test would
    // leak in without this reset.
    void SetUp() override { currentSettings = SettingsRecord(); }
    void loadConfig() { LoadConfig(folder.wideFolder().c_str()); }
    SettingsFolder folder;
};

TEST_F(ProfilesTest, AFreshFileHasTheOneProfileUser) {
    // Asking about a missing file yields an empty list and the name "User" without creating the
    // file; the load below is what creates it.
    EXPECT_TRUE(getProfiles(folder.folder()).isEmpty());
    EXPECT_EQ(getCurrentProfile(folder.folder()), "User");
    EXPECT_FALSE(std::filesystem::exists(folder.iniPath())) << "asking wrote the file";

    loadConfig();
    EXPECT_EQ(getProfiles(folder.folder()), QStringList{"User"});
    EXPECT_EQ(getCurrentProfile(folder.folder()), "User");
}

TEST_F(ProfilesTest, AddedProfileCopiesTheValuesInMemoryAndBecomesCurrent) {
    loadConfig();
    const std::string userBefore = sectionOf(folder.iniText(), "User");
    ASSERT_FALSE(userBefore.empty());

    // The change is made in memory alone. The new profile must pick it up, while the stored User
    // section stays as it was.
    currentSettings.video.windowedWidth = 800;
    EXPECT_TRUE(addProfile(folder.folder(), "Fast"));
    const std::string text = folder.iniText();
    EXPECT_NE(sectionOf(text, "Fast").find("video\\windowedWidth=800\n"), std::string::npos)
        << text;
    EXPECT_NE(sectionOf(text, "General").find("profile=Fast\n"), std::string::npos) << text;
    EXPECT_EQ(sectionOf(text, "User"), userBefore);
    EXPECT_EQ(getProfiles(folder.folder()), (QStringList{"Fast", "User"}));
    EXPECT_EQ(getCurrentProfile(folder.folder()), "Fast");

    EXPECT_TRUE(changeProfile(folder.folder(), "User"));
    // The switch back reads User from the file, so the 800 in memory gives way to the stored 640.
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    EXPECT_EQ(getCurrentProfile(folder.folder()), "User");
    EXPECT_TRUE(changeProfile(folder.folder(), "Fast"));
    EXPECT_EQ(currentSettings.video.windowedWidth, 800);
}

TEST_F(ProfilesTest, SwitchingToANewNameStartsFromTheDefaults) {
    loadConfig();
    currentSettings.video.windowedWidth = 800;
    // Unlike addProfile, a switch to an unknown name does not copy the values in memory: the 800
    // is dropped and the new group is written with the defaults.
    EXPECT_TRUE(changeProfile(folder.folder(), "Fresh"));
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("Fresh/video/windowedWidth").toString(), "640");
    EXPECT_EQ(file->value("Fresh/version").toString(), "26");
    EXPECT_EQ(file->value("profile").toString(), "Fresh");
}

TEST_F(ProfilesTest, RemovalTakesOnlyTheNamedGroupAndKeepsTheRootProfile) {
    loadConfig();
    ASSERT_TRUE(addProfile(folder.folder(), "Fast"));
    const std::string userBefore = sectionOf(folder.iniText(), "User");

    EXPECT_TRUE(removeProfile(folder.folder(), "Fast"));
    const std::string text = folder.iniText();
    EXPECT_EQ(getProfiles(folder.folder()), QStringList{"User"});
    EXPECT_EQ(sectionOf(text, "User"), userBefore);
    // The root entry goes on naming the removed profile. A later load would find no such group and
    // create it with the defaults.
    EXPECT_NE(sectionOf(text, "General").find("profile=Fast\n"), std::string::npos) << text;
}

// QSettings reads an empty name as the whole file and '/' or '\' as nested groups.
TEST_F(ProfilesTest, NamesWithoutAGroupChangeNothing) {
    loadConfig();
    ASSERT_TRUE(addProfile(folder.folder(), "Fast"));
    // This value is never saved, so a stray write would put 1024 into the file and a stray load
    // would replace it in memory.
    currentSettings.video.windowedWidth = 1024;
    const std::string before = folder.iniText();
    // The time stamp also catches a rewrite that happens to produce the same bytes.
    const auto modified = std::filesystem::last_write_time(folder.iniPath());

    // Removing a well-formed name that has no group counts as success, in contrast to the
    // malformed names below, which return false.
    EXPECT_TRUE(removeProfile(folder.folder(), "Nope"));
    for (const QString& name : {QString(), QString("User/video"), QString("Fast\\video"),
                                QString("/"), QString("New/Sub")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(removeProfile(folder.folder(), name));
        EXPECT_FALSE(addProfile(folder.folder(), name));
        EXPECT_FALSE(changeProfile(folder.folder(), name));
    }
    EXPECT_EQ(folder.iniText(), before);
    EXPECT_EQ(std::filesystem::last_write_time(folder.iniPath()), modified);
    EXPECT_EQ(currentSettings.video.windowedWidth, 1024);
}

TEST_F(ProfilesTest, AnUnparsableFileIsNeitherListedNorRewritten) {
    const std::string broken = "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
                               "font\\color=@Variant(\\0\\0\\0\\x49\\x9e\\xff\\0\\0)\n";
    folder.writeIni(broken);
    // The text plainly has a [User] section, yet a file that is refused lists no profile at all.
    EXPECT_TRUE(getProfiles(folder.folder()).isEmpty());
    EXPECT_FALSE(addProfile(folder.folder(), "Fast"));
    EXPECT_FALSE(changeProfile(folder.folder(), "Fast"));
    EXPECT_FALSE(removeProfile(folder.folder(), "User"));
    EXPECT_EQ(folder.iniText(), broken);
}

} // namespace
