// "Vantorix.ini" through LoadConfig and writeSettings: creation, migration, repair, reads and bad
// files.
#include <gtest/gtest.h>

#include <QColor>
#include <QSettings>
#include <QStringList>
#include <memory>
#include <set>
#include <sys/stat.h>

#include "core/PluginFolder.h"
#include "core/SettingsRecord.h"
#include "settings/SettingsExports.h"
#include "settings/SettingsFile.h"
#include "tests/settings/SettingsTestSupport.h"

namespace {

using settingstest::SettingsFolder;

void loadConfig(const SettingsFolder& folder) {
    LoadConfig(folder.wideFolder().c_str());
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// allKeys descends into nested groups and returns names relative to the group, such as
// "video/windowedWidth". endGroup is needed because the caller goes on using the same object with
// root paths.
QStringList keysOfGroup(QSettings& settings, const QString& group) {
    settings.beginGroup(group);
    QStringList keys = settings.allKeys();
    settings.endGroup();
    return keys;
}

// The three values together show whether a file was touched: the bytes catch new content, the
// inode a replacement by another file, and the modification time a rewrite of the same content in
// place.
struct FileIdentity {
    std::string bytes;
    ino_t inode = 0;
    timespec mtime{};
};

FileIdentity identityOf(const SettingsFolder& folder) {
    FileIdentity id;
    id.bytes = folder.iniText();
    // The keyword struct is required here, because the function stat hides the type of the same
    // name.
    struct stat info {};
    // If the file is missing, inode and time keep their zeros, so two missing files compare as
    // equal.
    if (stat(folder.iniPath().c_str(), &info) == 0) {
        id.inode = info.st_ino;
        id.mtime = info.st_mtim;
    }
    return id;
}

void expectUnchanged(const FileIdentity& before, const SettingsFolder& folder) {
    const FileIdentity after = identityOf(folder);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.mtime.tv_sec, before.mtime.tv_sec);
    EXPECT_EQ(after.mtime.tv_nsec, before.mtime.tv_nsec);
}

class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The load writes into this global and leaves fields without a key alone, so each test
        // starts from a fresh record.
        currentSettings = SettingsRecord();
        logStart = settingstest::logSize();
    }
    // The log lines written since the test began that name this test's folder.
    std::string ownLog() const {
        // Narrows the log twice: to what was added since SetUp, and then to the lines that contain
        // this folder's path. A message that does not name the folder is therefore not found here.
        const std::string text = settingstest::logSince(logStart);
        const std::string name = folder.path().string();
        std::string lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            // A last line without a newline ends at the end of the text; start then moves past it
            // and the loop stops.
            if (end == std::string::npos)
                end = text.size();
            const std::string line = text.substr(start, end - start);
            if (line.find(name) != std::string::npos)
                lines += line + "\n";
            start = end + 1;
        }
        return lines;
    }

    SettingsFolder folder;
    std::uintmax_t logStart = 0;
};

TEST_F(SettingsFileTest, MissingFileIsCreatedWithProfileUserAtTheDefaults) {
    loadConfig(folder);
    // The file is opened after the load and read through a separate QSettings, so these checks see
    // what was stored rather than the record in memory.
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("version").toString(), "26");
    EXPECT_EQ(file->value("profile").toString(), "User");
    EXPECT_TRUE(file->contains("translation"));
    EXPECT_EQ(file->value("translation").toString(), "");
    // childKeys lists the root level alone, so this rules out any further root entry beside the
    // three.
    EXPECT_EQ(sorted(file->childKeys()), (QStringList{"profile", "translation", "version"}));
    EXPECT_EQ(file->childGroups(), QStringList{"User"});
    EXPECT_EQ(file->value("User/version").toString(), "26");
    EXPECT_EQ(keysOfGroup(*file, "User").size(), 70); // version and the 69 keys

    // The default cache path is built from the folder that the plugin knows after the load, so the
    // expected text is put together from the same source.
    const QString folderText = QString::fromStdWString(pluginFolder());
    // Plain INI values come back as strings, whatever the type of the field. The colour is
    // compared as a QColor and the gamma level as a float.
    const struct {
        const char* key;
        QVariant expected;
    } defaults[] = {
        {"User/video/windowedWidth", "640"},
        {"User/texture/bilinearMode", "1"},
        {"User/generalEmulation/enableCustomSettings", "1"},
        {"User/graphics2D/bgMode", "1"},
        {"User/frameBufferEmulation/copyDepthToRDRAM", "2"},
        {"User/frameBufferEmulation/overscanNtscBottom", "0"},
        {"User/textureFilter/txCacheSize", "104857600"},
        {"User/textureFilter/txCachePath", folderText + "/cache"},
        {"User/font/name", "arial.ttf"},
        {"User/font/size", "18"},
        {"User/font/color", QColor(181, 230, 29, 255)},
        {"User/gammaCorrection/level", 2.0f},
        {"User/onScreenDisplay/showRenderingResolution", "0"},
        {"User/onScreenDisplay/osdPos", "8"},
        {"User/debug/dumpMode", "0"},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(file->value(d.key), d.expected) << d.key;

    EXPECT_EQ(currentSettings.version, 26);
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    EXPECT_EQ(currentSettings.textureFilter.txCacheSize, 104857600);
}

TEST_F(SettingsFileTest, OldFlatLayoutMovesIntoProfileUser) {
    // In this layout the setting groups stand at the root and no profile is named. The text also
    // holds a stray root key and a group of its own, neither of which belongs to the settings.
    folder.writeIni("[General]\n"
                    "version=22\n"
                    "translation=vantorix_fr.qm\n"
                    "stray=1\n"
                    "[video]\n"
                    "windowedWidth=800\n"
                    "[frameBufferEmulation]\n"
                    "overscanPalTop=-5\n"
                    "[font]\n"
                    "name=cour.ttf\n"
                    "[Handmade]\n"
                    "k=1\n");
    loadConfig(folder);

    EXPECT_EQ(currentSettings.video.windowedWidth, 800);
    EXPECT_EQ(currentSettings.frameBufferEmulation.overscanPalTop, -5);
    EXPECT_EQ(currentSettings.font.name, "cour.ttf");
    EXPECT_EQ(currentSettings.translation, "vantorix_fr.qm");
    EXPECT_EQ(currentSettings.version, 26);

    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(sorted(file->childKeys()), (QStringList{"profile", "translation", "version"}));
    // The old root groups are gone after their values have moved, and so is the unknown "Handmade"
    // group; the check above shows the same for the key "stray".
    EXPECT_EQ(file->childGroups(), QStringList{"User"});
    EXPECT_EQ(file->value("version").toString(), "26");
    EXPECT_EQ(file->value("profile").toString(), "User");
    EXPECT_EQ(file->value("translation").toString(), "vantorix_fr.qm");
    EXPECT_EQ(file->value("User/version").toString(), "26");
    EXPECT_EQ(file->value("User/video/windowedWidth").toString(), "800");
    EXPECT_EQ(file->value("User/frameBufferEmulation/overscanPalTop").toString(), "-5");
    // A key that the old file did not have is filled in with its default, which brings the group
    // to the full 70.
    EXPECT_EQ(file->value("User/video/windowedHeight").toString(), "480");
    EXPECT_EQ(keysOfGroup(*file, "User").size(), 70);
}

TEST_F(SettingsFileTest, MissingCurrentProfileIsCreatedWithDefaultsBesideTheOthers) {
    folder.writeIni("[General]\nversion=26\nprofile=Fast\n"
                    "[User]\nversion=26\nvideo\\windowedWidth=1024\n");
    loadConfig(folder);

    // The width of 1024 belongs to User. The missing profile Fast starts from the defaults and
    // does not borrow from the profile beside it.
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("profile").toString(), "Fast");
    EXPECT_EQ(sorted(file->childGroups()), (QStringList{"Fast", "User"}));
    EXPECT_EQ(file->value("Fast/version").toString(), "26");
    EXPECT_EQ(file->value("Fast/video/windowedWidth").toString(), "640");
    EXPECT_EQ(keysOfGroup(*file, "Fast").size(), 70);
    // User still has just its two keys, so creating Fast did not fill in or tidy the other group.
    EXPECT_EQ(keysOfGroup(*file, "User"), (QStringList{"version", "video/windowedWidth"}));
    EXPECT_EQ(file->value("User/video/windowedWidth").toString(), "1024");
}

TEST_F(SettingsFileTest, OutdatedProfileKeepsItsValuesAndLosesUnknownKeys) {
    // Version 25 is what triggers the repair: known values are kept, the missing keys are added,
    // and "retired" and "gone/key" are dropped. The root version is current, so the flat-layout
    // migration plays no part.
    folder.writeIni("[General]\nversion=26\nprofile=User\ntranslation=t.qm\n"
                    "[User]\nversion=25\nvideo\\windowedWidth=800\nvideo\\retired=3\n"
                    "gone\\key=1\n"
                    "[Other]\nversion=25\nvideo\\windowedWidth=320\n");
    loadConfig(folder);

    EXPECT_EQ(currentSettings.video.windowedWidth, 800);
    EXPECT_EQ(currentSettings.version, 26);
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("User/version").toString(), "26");
    EXPECT_EQ(file->value("User/video/windowedWidth").toString(), "800");
    EXPECT_FALSE(file->contains("User/video/retired"));
    EXPECT_FALSE(file->contains("User/gone/key"));
    EXPECT_EQ(keysOfGroup(*file, "User").size(), 70);
    // Only the current profile is repaired.
    EXPECT_EQ(keysOfGroup(*file, "Other"), (QStringList{"version", "video/windowedWidth"}));
    EXPECT_EQ(file->value("translation").toString(), "t.qm");
}

TEST_F(SettingsFileTest, CurrentProfileIsOnlyReadAndHandAddedKeysSurviveAWrite) {
    loadConfig(folder);
    {
        // The inner block matters: QSettings writes its changes at the latest when it is
        // destroyed, and that has to happen before the identity of the file is taken.
        std::unique_ptr<QSettings> file(folder.open());
        file->setValue("User/video/windowedWidth", 1024u);
        file->setValue("User/video/handAdded", 7);
        file->setValue("Spare/version", 26);
    }
    const FileIdentity before = identityOf(folder);
    loadConfig(folder);
    EXPECT_EQ(currentSettings.video.windowedWidth, 1024);
    // A profile that is already at version 26 is not repaired, so the unknown key stays and the
    // file is not even rewritten.
    expectUnchanged(before, folder);

    // writeSettings sets the known keys and leaves the rest, so the hand-added key and the Spare
    // group are still there afterwards.
    currentSettings.video.windowedHeight = 600;
    EXPECT_TRUE(writeSettings(folder.folder()));
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("User/video/windowedHeight").toString(), "600");
    EXPECT_EQ(file->value("User/video/windowedWidth").toString(), "1024");
    EXPECT_EQ(file->value("User/video/handAdded").toString(), "7");
    EXPECT_EQ(file->value("Spare/version").toString(), "26");
    // The write replaced the file rather than rewriting it in place.
    EXPECT_NE(identityOf(folder).inode, before.inode);
}

TEST_F(SettingsFileTest, NegativeRootVersionCountsAsTheCurrentLayout) {
    // A version below zero must not be taken for an old layout: there are no root groups to
    // migrate, and the 900 stands in the profile.
    folder.writeIni("[General]\nversion=-1\nprofile=User\n"
                    "[User]\nversion=26\nvideo\\windowedWidth=900\n");
    const FileIdentity before = identityOf(folder);
    loadConfig(folder);
    EXPECT_EQ(currentSettings.video.windowedWidth, 900);
    expectUnchanged(before, folder);
}

TEST_F(SettingsFileTest, FieldsWithoutKeysSurviveALoad) {
    // The two passes differ in the state of the folder: with no file the load has to create one,
    // while in the other pass a first load has already stored a profile at its defaults.
    for (const bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists ? "current file" : "no file");
        SettingsFolder local;
        currentSettings = SettingsRecord();
        if (fileExists)
            LoadConfig(local.wideFolder().c_str());
        currentSettings.generalEmulation.gameHacks = 0x80045;
        currentSettings.texture.anisotropyLevel = 3.5f;
        currentSettings.generalEmulation.orientationCorrection = 1;
        currentSettings.onScreenDisplay.showInternalResolution = 1;
        LoadConfig(local.wideFolder().c_str());
        // These three fields are not stored in the file, so neither the file nor the defaults may
        // overwrite what is in memory.
        EXPECT_EQ(currentSettings.generalEmulation.gameHacks, 0x80045u);
        EXPECT_EQ(currentSettings.texture.anisotropyLevel, 3.5f);
        EXPECT_EQ(currentSettings.generalEmulation.orientationCorrection, 1);
        // Keyed, but not reset: the stored profile's 0 wins.
        EXPECT_EQ(currentSettings.onScreenDisplay.showInternalResolution, fileExists ? 0 : 1);
    }
}

TEST_F(SettingsFileTest, NonAsciiTextAndPathsRoundTrip) {
    loadConfig(folder);
    const std::string fontName = "Schrift-\xC3\x84\xC3\x96-\xE5\x90\x8D.ttf";
    const std::string translation = "vantorix_\xE6\x97\xA5\xE6\x9C\xAC.qm";
    // The path mixes an accented letter, a CJK character and a character outside the basic plane,
    // which takes four bytes in UTF-8.
    const std::wstring path = L"/daten/Textur\u00E9n/\u540D/\U0001F600";
    currentSettings.font.name = fontName;
    currentSettings.translation = translation;
    setSettingsPath(currentSettings.textureFilter.txPath, path);
    ASSERT_TRUE(writeSettings(folder.folder()));

    // With the record reset, the values checked below can come from nowhere but the file.
    currentSettings = SettingsRecord();
    loadConfig(folder);
    EXPECT_EQ(currentSettings.font.name, fontName);
    EXPECT_EQ(currentSettings.translation, translation);
    EXPECT_EQ(std::wstring(currentSettings.textureFilter.txPath), path);
    std::unique_ptr<QSettings> file(folder.open());
    EXPECT_EQ(file->value("User/font/name").toString(), QString::fromUtf8(fontName.c_str()));
}

TEST_F(SettingsFileTest, PathsLongerThanTheFieldKeepTheDefault) {
    // The slash and 258 letters make 259 characters, which are kept. One more makes 260, and that
    // path is refused as a whole instead of being cut off; the default takes its place.
    const std::string fits = "/" + std::string(258, 'a');
    const std::string tooLong = "/" + std::string(259, 'b');
    folder.writeIni("[General]\nversion=26\nprofile=User\n"
                    "[User]\nversion=26\n"
                    "textureFilter\\txPath=" +
                    fits + "\ntextureFilter\\txDumpPath=" + tooLong + "\n");
    loadConfig(folder);
    EXPECT_EQ(std::wstring(currentSettings.textureFilter.txPath), widePath(fits));
    EXPECT_EQ(std::wstring(currentSettings.textureFilter.txDumpPath),
              pluginFolder() + L"/texture_dump");
    // The log has to name the key, so that a user can tell which path was ignored.
    EXPECT_NE(ownLog().find("txDumpPath"), std::string::npos) << ownLog();
}

// Damaged files: each keeps every group the user had and says what went wrong.
TEST_F(SettingsFileTest, DamagedFilesLoseNoProfile) {
    // Expected width 700 means that a stored profile was found despite the damage, 640 that the
    // defaults were used. In the case without a root version User holds 640 and Fast 700, so 700
    // proves that the profile entry is still followed. The last case alone may change the file, as
    // its User group is at version 25 and gets repaired.
    const struct Case {
        const char* name;
        std::string text;
        s32 expectedWidth;   // what the load reads
        bool fileUnchanged;  // else only the current profile may be rewritten
        const char* logText; // a piece of the expected log line
    } cases[] = {
        {"unparsable",
         "[General]\nversion=26\nprofile=User\nno equals sign\n[User]\nversion=26\n"
         "video\\windowedWidth=700\n[Fast]\nversion=26\n",
         640, true, "could not be read"},
        {"empty profile",
         "[General]\nversion=26\nprofile=\n[User]\nversion=26\n"
         "video\\windowedWidth=700\n[Fast]\nversion=26\n",
         700, true, "names no group"},
        {"profile with a separator",
         "[General]\nversion=26\nprofile=User/video\n[User]\nversion=26\n"
         "video\\windowedWidth=700\n[Fast]\nversion=26\n",
         700, true, "names no group"},
        {"no root version",
         "[General]\nprofile=Fast\n[User]\nversion=26\n"
         "video\\windowedWidth=640\n[Fast]\nversion=26\n"
         "video\\windowedWidth=700\n",
         700, true, "no valid root version"},
        {"root version not a number",
         "[General]\nversion=abc\nprofile=User\n[User]\nversion=25\n"
         "video\\windowedWidth=700\n[Fast]\nversion=26\n",
         700, false, "no valid root version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so nothing that was read or cached for one file can
        // influence the next.
        SettingsFolder local;
        local.writeIni(c.text);
        const std::uintmax_t start = settingstest::logSize();
        const FileIdentity before = identityOf(local);
        currentSettings = SettingsRecord();
        LoadConfig(local.wideFolder().c_str());

        EXPECT_EQ(currentSettings.video.windowedWidth, c.expectedWidth);
        // The record carries the current version even when the file itself could not be used.
        EXPECT_EQ(currentSettings.version, 26);
        if (c.fileUnchanged)
            expectUnchanged(before, local);
        std::unique_ptr<QSettings> file(local.open());
        const QStringList groups = file->childGroups();
        // Both groups have to be there after the load, whichever of them was current; this holds
        // for the rewritten file too.
        EXPECT_TRUE(groups.contains("User")) << groups.join(",").toStdString();
        EXPECT_TRUE(groups.contains("Fast")) << groups.join(",").toStdString();
        const std::string log = settingstest::logSince(start);
        EXPECT_NE(log.find(local.path().string()), std::string::npos) << log;
        EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    }
}

TEST_F(SettingsFileTest, WriteToABrokenFileIsRefused) {
    const std::string text = "[General]\nversion=26\nno equals sign\n[User]\nversion=26\n";
    folder.writeIni(text);
    // The record is filled with valid defaults first, so the refusal comes from the broken file
    // and not from empty settings.
    currentSettings.restoreDefaults();
    EXPECT_FALSE(writeSettings(folder.folder()));
    EXPECT_EQ(folder.iniText(), text);
    EXPECT_NE(ownLog().find("not written"), std::string::npos) << ownLog();
}

// Qt hands later readers of an unchanged file its cached parse without the format error; the
// file must stay refused on every load and write, not only the first, until it changes.
TEST_F(SettingsFileTest, UnparsableFileStaysRefusedOnLaterLoadsAndWrites) {
    const std::string text = std::string(1, '\x0e');
    folder.writeIni(text);
    const FileIdentity before = identityOf(folder);
    // The first load meets the format error itself; the second and third are the ones that get
    // Qt's cached parse. The record is reset each time, so the 640 is the result of that very
    // load.
    for (int load = 0; load < 3; ++load) {
        SCOPED_TRACE(load);
        currentSettings = SettingsRecord();
        loadConfig(folder);
        EXPECT_EQ(currentSettings.video.windowedWidth, 640);
        expectUnchanged(before, folder);
    }
    EXPECT_FALSE(writeSettings(folder.folder()));
    expectUnchanged(before, folder);
    // A cached parse without any keys looks like a new, empty file. The word "created" in the log
    // would mean that the load had taken it for one.
    EXPECT_EQ(ownLog().find("created"), std::string::npos) << ownLog();

    // Mended by hand, it is read and written again.
    folder.writeIni("[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
                    "video\\windowedWidth=700\n");
    // The refusal is tied to the state of the file, so changed content has to lift it without a
    // restart.
    loadConfig(folder);
    EXPECT_EQ(currentSettings.video.windowedWidth, 700);
    EXPECT_TRUE(writeSettings(folder.folder()));
}

TEST_F(SettingsFileTest, VariantsOtherThanTheColourAreRefusedBeforeParsing) {
    // A pixmap variant would end the process while Qt parses it without a GUI application.
    const std::string head = "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n";
    // Searching the raw text for "@Variant" would find the first spelling alone. The other three
    // hide a letter or the '@' behind an escape, so the check has to recognise the marker after
    // unescaping.
    const std::string cases[] = {
        "font\\color=@Variant(\\0\\0\\0\\x49\\x9e\\xff\\0\\0)\n", // a bitmap
        "font\\name=\\x40Variant(\\0\\0\\0\\x41\\0)\n",           // '@' as an escape
        "font\\name=\\100Variant(\\0\\0\\0\\x41\\0)\n",           // ... in octal
        "font\\name=a, @V\\x61riant(\\0\\0\\0\\x41\\0)\n",        // inside a list
    };
    for (const std::string& line : cases) {
        SCOPED_TRACE(line);
        // The valid width of 700 is there to show that the file is refused as a whole: 640 below
        // means that not even the good values were taken.
        folder.writeIni(head + "video\\windowedWidth=700\n" + line);
        const FileIdentity before = identityOf(folder);
        currentSettings = SettingsRecord();
        loadConfig(folder);
        EXPECT_EQ(currentSettings.video.windowedWidth, 640) << "defaults";
        expectUnchanged(before, folder);
        // Writing has to be refused too, since it would mean parsing the same file through
        // QSettings.
        EXPECT_FALSE(writeSettings(folder.folder()));
        expectUnchanged(before, folder);
        EXPECT_NE(ownLog().find("holds a value this plugin never writes"), std::string::npos);
    }
    // The colour the plugin writes itself is read as before.
    folder.writeIni(head + "font\\color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x10\\x10"
                           "\\x20\\x20\\x30\\x30\\0\\0)\n");
    currentSettings = SettingsRecord();
    loadConfig(folder);
    // Red and blue are different values, so exchanged channels would be noticed.
    EXPECT_EQ(currentSettings.font.color.r, 0x10);
    EXPECT_EQ(currentSettings.font.color.b, 0x30);
}

TEST_F(SettingsFileTest, NoFolderGivesTheDefaults) {
    currentSettings.generalEmulation.gameHacks = 0x40;
    // A null folder loads no file. The fields with keys get their defaults, and gameHacks, which
    // has no key, keeps its value.
    LoadConfig(nullptr);
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    EXPECT_EQ(currentSettings.generalEmulation.gameHacks, 0x40u);
}

TEST_F(SettingsFileTest, UnwritableFolderReportsTheFailureAndKeepsTheFile) {
    // A folder below a plain file can never be created.
    testsupport::writeFile(folder.path() / "plain", "x");
    const std::wstring impossible = (folder.path() / "plain" / "sub").wstring();
    currentSettings.generalEmulation.gameHacks = 4;
    LoadConfig(impossible.c_str());
    EXPECT_EQ(currentSettings.video.windowedWidth, 640);
    EXPECT_EQ(currentSettings.generalEmulation.gameHacks, 4u);
    // The failure has to reach the caller as false, while the load above still leaves usable
    // defaults in memory.
    EXPECT_FALSE(writeSettings(QString::fromStdWString(impossible)));
    EXPECT_NE(ownLog().find("could not be written"), std::string::npos) << ownLog();

    // An old file in a folder that refuses new files: the migration cannot be
    // saved, the values are still loaded and the file stays as it was.
    const std::string old = "[General]\nversion=22\n[video]\nwindowedWidth=800\n";
    folder.writeIni(old);
    // GTEST_SKIP leaves the test at this point; the checks on the impossible folder have run by
    // then.
    if (!settingstest::makeReadOnly(folder.path()))
        GTEST_SKIP() << "no way to make a folder read-only here";
    const std::uintmax_t start = settingstest::logSize();
    loadConfig(folder);
    // The results are gathered in locals and checked after the folder is writable again, so none
    // of the checks runs while it is still locked.
    const s32 firstWidth = currentSettings.video.windowedWidth;
    const bool written = writeSettings(folder.folder());
    // Without this reset, the 800 of the first load would still be in memory and the second check
    // would prove nothing.
    currentSettings = SettingsRecord();
    loadConfig(folder); // Qt still holds the unsaved migration; it must not cost the values
    const s32 secondWidth = currentSettings.video.windowedWidth;
    settingstest::makeWritable(folder.path());
    EXPECT_EQ(firstWidth, 800);
    EXPECT_EQ(secondWidth, 800);
    EXPECT_FALSE(written);
    // The flat text at version 22 is still there byte for byte, so a later load in a writable
    // folder can migrate it.
    EXPECT_EQ(folder.iniText(), old);
    const std::string log = settingstest::logSince(start);
    EXPECT_NE(log.find(folder.iniPath().string() + " could not be written"), std::string::npos)
        << log;
}

} // namespace
