// The screenshot writer: file names and numbering, PNG and JPEG pictures, and refused input.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/SettingsRecord.h"
#include "settings/ScreenshotWriter.h"
#include "settings/SettingsExports.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Subfolders are listed as entries of their own, next to the files in them. A missing folder gives
// an empty set, just like an empty one.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    if (fs::is_directory(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// A picture whose every pixel differs, bottom row first, rows padded with junk
// that must never show.
struct Picture {
    int width, height;
    size_t stride;
    std::vector<unsigned char> bytes;
    // The stride rounds a row of 3-byte pixels up to a multiple of 4: a width of 5 gives (15 + 3)
    // & ~3 = 16, a width of 4 stays at 12.
    Picture(int w, int h) : width(w), height(h), stride((static_cast<size_t>(w) * 3 + 3) & ~3u) {
        bytes.assign(stride * h, 0xEE);
        for (int row = 0; row < h; ++row)
            for (int x = 0; x < w; ++x) {
                unsigned char* p = &bytes[row * stride + x * 3];
                p[0] = static_cast<unsigned char>(40 * x + 10);
                p[1] = static_cast<unsigned char>(60 * row + 20);
                p[2] = static_cast<unsigned char>(200 - 30 * x);
            }
    }
    // The colour the file must show at (x, y), y counted from the top.
    QRgb expected(int x, int y) const {
        // The buffer starts with the bottom row, so y is turned round: with a height of 3 and a
        // stride of 16, y = 0 reads row 2, which begins at byte 32.
        const unsigned char* p = &bytes[(height - 1 - y) * stride + x * 3];
        return qRgb(p[0], p[1], p[2]);
    }
};

class ScreenshotWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        currentSettings.restoreDefaults();
        // Remembers how long the log is now, so that log() returns just what this test has added.
        logStart = settingstest::logSize();
    }
    // The format lives in the global settings, so a test that chose JPEG must not pass it on.
    void TearDown() override { currentSettings.texture.screenShotFormat = 0; }
    // The folder as the host gives it: with a trailing separator.
    std::wstring shots() const { return (dir.path() / "shots").wstring() + L"/"; }
    fs::path shotsPath() const { return dir.path() / "shots"; }
    void save(const char* rom, const Picture& picture) {
        SaveScreenshot(shots().c_str(), rom, picture.width, picture.height, picture.bytes.data());
    }
    std::string log() const { return settingstest::logSince(logStart); }

    testsupport::TempDir dir;
    std::uintmax_t logStart = 0;
};

TEST_F(ScreenshotWriterTest, NamesFollowTheRomNameAndTakeTheFirstFreeNumber) {
    const Picture picture(4, 2);
    save("MY GAME: PART 2", picture);
    // Spaces turn into underscores and the colon into a semicolon; the three-digit number starts
    // at 000.
    EXPECT_EQ(filesIn(shotsPath()), std::set<std::string>{"Vantorix_MY_GAME;_PART_2_000.png"});

    // With 000 from the first save, and 001 and 003 created here, 002 is the first gap. The writer
    // has to fill it rather than continue after the highest number.
    for (const char* taken : {"001", "003"})
        testsupport::writeFile(
            shotsPath() / ("Vantorix_MY_GAME;_PART_2_" + std::string(taken) + ".png"), "");
    testsupport::writeFile(shotsPath() / "Vantorix_MY_GAME;_PART_2_002.jpg", "");
    save("MY GAME: PART 2", picture);
    EXPECT_TRUE(fs::exists(shotsPath() / "Vantorix_MY_GAME;_PART_2_002.png")) << "jpg files "
                                                                                 "do not count";

    // Numbers are counted per extension: 002.jpg is the one JPEG so far, so the first free number
    // is 000 although PNG files occupy it.
    currentSettings.texture.screenShotFormat = 1;
    save("MY GAME: PART 2", picture);
    EXPECT_TRUE(fs::exists(shotsPath() / "Vantorix_MY_GAME;_PART_2_000.jpg"));
}

TEST_F(ScreenshotWriterTest, RomNamesCannotReachOtherFolders) {
    const Picture picture(2, 2);
    // Separators and control characters each become one underscore, while the UTF-8 bytes of the
    // accented letter stay. A null name leaves the place between the two underscores empty.
    const struct {
        const char* rom;
        const char* file;
    } cases[] = {
        {"../../escape", "Vantorix_.._.._escape_000.png"},
        {"A/B\\C", "Vantorix_A_B_C_000.png"},
        {"tab\there\x01\x7f", "Vantorix_tab_here___000.png"},
        {"Caf\xC3\xA9", "Vantorix_Caf\xC3\xA9_000.png"},
        {nullptr, "Vantorix__000.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        save(c.rom, picture);
        EXPECT_TRUE(fs::exists(shotsPath() / c.file));
    }
    // filesIn counts the "shots" folder itself as one entry, so five pictures make 1 + 5 = 6. A
    // file that escaped into the parent folder would raise the count.
    EXPECT_EQ(filesIn(dir.path()).size(), 1 + std::size(cases)) << "all in the one folder";
}

TEST_F(ScreenshotWriterTest, RowsArePaddedAndTheBottomRowComesFirst) {
    // 5 pixels make rows of 15 bytes in a stride of 16.
    const Picture picture(5, 3);
    ASSERT_EQ(picture.stride, 16u);
    const QString path = writeScreenshot(QString::fromStdWString(shots()), "PAD", picture.width,
                                         picture.height, picture.bytes.data());
    const QImage image(path);
    ASSERT_FALSE(image.isNull()) << path.toStdString();
    ASSERT_EQ(image.size(), QSize(5, 3));
    // Byte 32 is 2 * 16, the start of the third and last buffer row. The literal offsets check the
    // flip without relying on Picture::expected.
    EXPECT_EQ(image.pixel(0, 0), qRgb(picture.bytes[32], picture.bytes[33], picture.bytes[34]))
        << "the first pixel of the last buffer row";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(image.pixel(x, y), picture.expected(x, y)) << x << "," << y;
}

// The writer runs on the worker thread, which has no application object.
TEST_F(ScreenshotWriterTest, JpegIsWrittenFromAPlainThread) {
    currentSettings.texture.screenShotFormat = 1;
    Picture picture(64, 32);
    // One flat grey survives the lossy JPEG compression almost unchanged, which is why the
    // comparison at the end allows a difference of just 4.
    std::fill(picture.bytes.begin(), picture.bytes.end(), 0x80);
    QString path;
    std::thread worker([&] {
        path = writeScreenshot(QString::fromStdWString(shots()), "JPEG", picture.width,
                               picture.height, picture.bytes.data());
    });
    // The join also makes it legal to read path here, as the worker writes to it.
    worker.join();
    ASSERT_TRUE(path.endsWith("Vantorix_JPEG_000.jpg")) << path.toStdString() << "\n" << log();
    const std::string bytes = testsupport::readFile(path.toStdString());
    ASSERT_GE(bytes.size(), 3u);
    // JPEG files begin with these three bytes, so a PNG saved under a .jpg name would be noticed.
    EXPECT_EQ(bytes.substr(0, 3), "\xFF\xD8\xFF");
    const QImage image(path, "jpg");
    ASSERT_EQ(image.size(), QSize(64, 32));
    EXPECT_NEAR(qGreen(image.pixel(10, 10)), 0x80, 4);
}

TEST_F(ScreenshotWriterTest, RefusedInputWritesNothingAndSaysSo) {
    const Picture picture(4, 4);
    // The buffer covers 4 x 4 pixels, 48 bytes, so the huge sizes must be refused before any pixel
    // is read. A width of 1 << 29 gives rows of 1,610,612,736 bytes, which still fit a signed
    // 32-bit integer; two of them, 3,221,225,472 bytes, do not.
    const struct {
        int width, height;
        const unsigned char* pixels;
    } cases[] = {
        {0, 4, picture.bytes.data()},
        {-4, 4, picture.bytes.data()},
        {4, 0, picture.bytes.data()},
        {4, -1, picture.bytes.data()},
        {4, 4, nullptr},
        {0x7FFFFFFF, 4, picture.bytes.data()},
        {1 << 29, 2, picture.bytes.data()},
        {4, 0x7FFFFFFF, picture.bytes.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SaveScreenshot(shots().c_str(), "GAME", c.width, c.height, c.pixels);
    }
    SaveScreenshot(nullptr, "GAME", 4, 4, picture.bytes.data());
    SaveScreenshot(L"", "GAME", 4, 4, picture.bytes.data());
    EXPECT_TRUE(filesIn(dir.path()).empty());
    size_t lines = 0;
    for (size_t at = log().find("Screenshot not written"); at != std::string::npos;
         at = log().find("Screenshot not written", at + 1))
        ++lines;
    // Each refusal must log exactly one line: eight cases and the two calls with an unusable
    // folder make 10.
    EXPECT_EQ(lines, std::size(cases) + 2) << log();
}

TEST_F(ScreenshotWriterTest, FolderIsCreatedAndFailuresLeaveNoFiles) {
    const Picture picture(3, 3);
    const std::wstring nested = (dir.path() / "a" / "b").wstring() + L"/";
    SaveScreenshot(nested.c_str(), "GAME", 3, 3, picture.bytes.data());
    EXPECT_TRUE(fs::exists(dir.path() / "a" / "b" / "Vantorix_GAME_000.png"));

    // Without a trailing separator the folder's last part starts the file name.
    const std::wstring side = (dir.path() / "side").wstring();
    // The folder string is put in front of the file name as it stands, so "side" yields
    // "sideVantorix_GAME_000.png" next to the folder "a".
    SaveScreenshot(side.c_str(), "GAME", 3, 3, picture.bytes.data());
    EXPECT_TRUE(fs::exists(dir.path() / "sideVantorix_GAME_000.png"));

    // A file where the folder should be.
    testsupport::writeFile(dir.path() / "file", "x");
    const std::wstring blocked = (dir.path() / "file").wstring() + L"/";
    SaveScreenshot(blocked.c_str(), "GAME", 3, 3, picture.bytes.data());
    EXPECT_NE(log().find("cannot be created"), std::string::npos) << log();

    fs::create_directories(shotsPath());
    // Takes every number from 000 to 999, so no three-digit number is left. The writer then has to
    // give up without overwriting or adding a file.
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Vantorix_FULL_%03d.png", i);
        testsupport::writeFile(shotsPath() / name, "");
    }
    save("FULL", picture);
    EXPECT_EQ(filesIn(shotsPath()).size(), 1000u);
    EXPECT_NE(log().find("are all taken"), std::string::npos);

    // This part is left out where the folder cannot be made read-only. The picture saved at the
    // start of the test holds 000, so the failing attempt is logged with 001.
    if (settingstest::makeReadOnly(dir.path() / "a" / "b")) {
        SaveScreenshot(nested.c_str(), "GAME", 3, 3, picture.bytes.data());
        // Write access is restored before the checks, so the folder can be removed again when the
        // test ends.
        settingstest::makeWritable(dir.path() / "a" / "b");
        EXPECT_EQ(filesIn(dir.path() / "a" / "b"), std::set<std::string>{"Vantorix_GAME_000.png"});
        EXPECT_NE(log().find("Vantorix_GAME_001.png cannot be created"), std::string::npos)
            << log();
    }
}

} // namespace
