// The SDL plugin's settings store: defaults, the file it writes, what it keeps and how it fails.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "config.h"
#include "gui.h"
#include "sdl_input.h"
#include "tests/sdl_input/CommaLocale.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// The 41 keys at their defaults, in the order a fresh file holds them.
const char* const kDefaultKeys = "deadzone=0.050000\n"
                                 "outer_edge=0.950000\n"
                                 "range=80\n"
                                 "is_clamped=0\n"
                                 "a2d_threshold=0.250000\n"
                                 "a_primary=1\na_secondary=2\n"
                                 "b_primary=3\nb_secondary=4\n"
                                 "z_primary=24\nz_secondary=0\n"
                                 "l_primary=10\nl_secondary=0\n"
                                 "r_primary=25\nr_secondary=11\n"
                                 "start_primary=7\nstart_secondary=0\n"
                                 "dup_primary=12\ndup_secondary=0\n"
                                 "ddown_primary=13\nddown_secondary=0\n"
                                 "dleft_primary=14\ndleft_secondary=0\n"
                                 "dright_primary=15\ndright_secondary=0\n"
                                 "cup_primary=23\ncup_secondary=0\n"
                                 "cdown_primary=19\ncdown_secondary=0\n"
                                 "cleft_primary=22\ncleft_secondary=0\n"
                                 "cright_primary=18\ncright_secondary=0\n"
                                 "up_primary=21\nup_secondary=0\n"
                                 "down_primary=17\ndown_secondary=0\n"
                                 "left_primary=20\nleft_secondary=0\n"
                                 "right_primary=16\nright_secondary=0\n";

// A text that ini_save ends: an empty line, then the NUL that is written with it.
std::string ending() {
    return std::string("\n") + '\0';
}

// Each test keeps its settings in a fresh folder with a "Config" folder, as the plugin's load
// leaves its own folder.
class SettingsStore : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(m_dir.path() / "Config");
        config_set_folder((m_dir.path().string() + "/").c_str());
        recursive_lock_create(&critical_section);
        std::memset(&concfg, 0, sizeof concfg);
        logbuf[0] = '\0';
    }
    void TearDown() override {
        config_deinit();
        recursive_lock_delete(&critical_section);
        config_set_folder("");
    }
    static void writeConfig(const std::string& text) { testsupport::writeFile(configpath, text); }
    static std::string readConfig() { return testsupport::readFile(configpath); }
    // The log line's start for the settings file, e.g. "Saved config file " + the path.
    static std::string aboutTheFile(const char* what) { return what + std::string(configpath); }
    static bool logged(const std::string& text) {
        return std::strstr(logbuf, text.c_str()) != nullptr;
    }

    testsupport::TempDir m_dir;
};

TEST_F(SettingsStore, FreshStartSavesEveryKeyAtItsDefault) {
    config_initialize();
    EXPECT_FALSE(fs::exists(configpath)) << "loading alone writes nothing";
    EXPECT_EQ(fs::path(configpath), m_dir.path() / "Config/Marlocke's SDL Input.ini");
    EXPECT_TRUE(logged(aboutTheFile("Unable to open config file ") + ": "));
    EXPECT_FLOAT_EQ(concfg.deadzone, 0.05f);
    EXPECT_EQ(concfg.r.secondary, 11);

    ASSERT_EQ(config_save(), 1);
    EXPECT_EQ(readConfig(), std::string("[controller_0]\n") + kDefaultKeys + ending());
    EXPECT_TRUE(logged(aboutTheFile("Saved config file ")));
    EXPECT_FALSE(fs::exists(std::string(configpath) + ".tmp"));
}

TEST_F(SettingsStore, KeepsWhatItDoesNotKnowAndAppendsWhatIsMissing) {
    // Upper-case section, an unknown key and section, UTF-8 text: all written back in place.
    writeConfig("; a comment, which the document does not keep\n"
                "[other]\nname=Gr\xc3\xbc\xc3\x9f"
                "e\n"
                "[CONTROLLER_0]\nextra key=1\nrange=100\n");
    config_initialize();
    EXPECT_EQ(concfg.range, 100);
    EXPECT_FLOAT_EQ(concfg.outer_edge, 0.95f);

    ASSERT_EQ(config_save(), 1);
    std::string keys = kDefaultKeys;
    keys.erase(keys.find("range=80\n"), 9);
    EXPECT_EQ(readConfig(), "[other]\nname=Gr\xc3\xbc\xc3\x9f"
                            "e\n\n[CONTROLLER_0]\nextra key=1\nrange=100\n" +
                                keys + ending());
}

struct ValueCase {
    const char* text;
    float deadzone;
    int32_t range;
    int32_t aPrimary;
};
void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.text;
}

class SettingsValues : public SettingsStore, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(SettingsValues, ReadWithTheCLibraryRules) {
    const ValueCase& c = GetParam();
    writeConfig(std::string("[controller_0]\n") + c.text);
    config_initialize();
    if (std::isnan(c.deadzone))
        EXPECT_TRUE(std::isnan(concfg.deadzone));
    else
        EXPECT_FLOAT_EQ(concfg.deadzone, c.deadzone);
    EXPECT_EQ(concfg.range, c.range);
    EXPECT_EQ(concfg.a.primary, c.aPrimary);
}

INSTANTIATE_TEST_SUITE_P(
    Values, SettingsValues,
    ::testing::Values(ValueCase{"range=abc\ndeadzone=1e-1\n", 0.1f, 0, 1},
                      ValueCase{"range=16777217\ndeadzone=  0.5junk\n", 0.5f, 16777217, 1},
                      ValueCase{"range=99999999999\na_primary=-99999999999\n", 0.05f, INT32_MAX,
                                INT32_MIN},
                      ValueCase{"deadzone=nan\na_primary=4294967295\n", NAN, 80, INT32_MAX},
                      ValueCase{"a_primary=99\nrange=-5\n", 0.05f, -5, 99},
                      // Truncated in the middle of a key, and bytes that are no text at all.
                      ValueCase{"range=7\ndeadz", 0.05f, 7, 1},
                      ValueCase{"\x01\xff\xfe=\x80\n[\n]]]\nrange=\n", 0.05f, 0, 1}));

// A host may run in a decimal-comma locale; the file keeps the decimal point both ways, and the
// host's locale stays as it was.
TEST_F(SettingsStore, NumbersKeepTheDecimalPointUnderADecimalCommaLocale) {
    sdltest::CommaLocale comma;
    ASSERT_EQ(comma.activate(), "");
    writeConfig("[controller_0]\ndeadzone=0.100000\nouter_edge=0.900000\n");
    config_initialize();
    EXPECT_FLOAT_EQ(concfg.deadzone, 0.1f);
    EXPECT_FLOAT_EQ(concfg.outer_edge, 0.9f);

    concfg.a2d_threshold = 0.5f;
    ASSERT_EQ(config_save(), 1);
    const std::string text = readConfig();
    EXPECT_NE(text.find("\ndeadzone=0.100000\nouter_edge=0.900000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\na2d_threshold=0.500000\n"), std::string::npos) << text;
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

// A file that an editor saved with a UTF-8 byte-order mark keeps its first section.
TEST_F(SettingsStore, AByteOrderMarkDoesNotHideTheFirstSection) {
    writeConfig("\xEF\xBB\xBF[controller_0]\nrange=100");
    config_initialize();
    EXPECT_EQ(concfg.range, 100);
    ASSERT_EQ(config_save(), 1);
    std::string keys = kDefaultKeys;
    keys.erase(keys.find("range=80\n"), 9);
    EXPECT_EQ(readConfig(), "[controller_0]\nrange=100\n" + keys + ending());
}

TEST_F(SettingsStore, ReloadReplacesOnlyTheKeysTheFileHolds) {
    writeConfig("[controller_0]\nrange=3\n");
    config_initialize();
    concfg.range = 9;
    concfg.deadzone = 0.5f;
    config_load();
    EXPECT_EQ(concfg.range, 3);
    EXPECT_FLOAT_EQ(concfg.deadzone, 0.5f);
}

TEST_F(SettingsStore, AnEmptyFileIsAnEmptyDocument) {
    writeConfig("");
    config_initialize();
    EXPECT_TRUE(logged(aboutTheFile("Loaded config file ")));
    EXPECT_EQ(concfg.range, 80);
}

// A save that cannot complete reports failure and leaves the old file as it was.
TEST_F(SettingsStore, AFailedSaveKeepsTheOldFile) {
    const std::string old = "[controller_0]\nrange=42\n";
    const std::string temp = std::string(configpath) + ".tmp";
    struct Blocker {
        const char* what;
        void (*make)(const std::string& temp);
    };
    const Blocker blockers[] = {
        {"the device is full", [](const std::string& t) { fs::create_symlink("/dev/full", t); }},
        {"the temporary name is taken by a folder",
         [](const std::string& t) { fs::create_directory(t); }},
    };
    for (const Blocker& blocker : blockers) {
        SCOPED_TRACE(blocker.what);
        writeConfig(old);
        config_initialize();
        concfg.range = 5;
        blocker.make(temp);
        logbuf[0] = '\0';
        EXPECT_EQ(config_save(), 0);
        EXPECT_EQ(readConfig(), old);
        EXPECT_TRUE(logged(aboutTheFile("Unable to save config file ") + ": "));
        EXPECT_EQ(std::strstr(logbuf, "Saved config file"), nullptr);
        EXPECT_EQ(concfg.range, 5) << "the record keeps the edit";
        fs::remove_all(temp);
        config_deinit();
    }

    fs::remove_all(m_dir.path() / "Config");
    config_initialize();
    EXPECT_EQ(config_save(), 0) << "no Config folder";
}

} // namespace
