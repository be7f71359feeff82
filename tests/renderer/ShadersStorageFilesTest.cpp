// The shader cache files without GL: names, the settings hash, the keys text and the binary
// file's reader on whole, cut and damaged files.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "plugin/GraphicsSession.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/opengl/ShadersStorage.h"

namespace ss = shaderstorage;

namespace {

class ShadersStorageFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGraphicsSession();
        currentSettings.restoreDefaults();
    }
    static void setRomName(const char* name) {
        std::memset(rspState.romName, 0, sizeof rspState.romName);
        std::strncpy(rspState.romName, name, sizeof rspState.romName - 1);
    }
};

TEST_F(ShadersStorageFilesTest, FileNamesHashTheRomNameAndNameTheFlavour) {
    struct Case {
        const char* rom;
        bool gles;
        const char* extension;
        const char* file;
    };
    // Hashes from the FNV-1a definition (offset basis 0x811c9dc5, prime 0x01000193).
    const Case cases[] = {
        {"SUPER MARIO 64", false, "keys", "Vantorix.61c78802.OpenGL.keys"},
        {"SUPER MARIO 64", false, "shaders", "Vantorix.61c78802.OpenGL.shaders"},
        {"", true, "keys", "Vantorix.811c9dc5.GLES.keys"},
    };
    for (const Case& c : cases) {
        setRomName(c.rom);
        const std::filesystem::path path = ss::getStorageFileName(c.gles, c.extension);
        EXPECT_EQ(path.filename().string(), c.file) << c.rom;
        EXPECT_EQ(path.parent_path().filename().string(), "shaders");
        EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
    }
    // A hash whose top digit is 0 is written without leading zeros: "a" hashes to 0xe40c292c,
    // so search a short name whose hash is below 0x10000000.
    for (char c = 'a'; c <= 'z'; ++c) {
        const char name[2] = {c, 0};
        if (ss::fnv1a(name, 1) >= 0x10000000u)
            continue;
        setRomName(name);
        char want[16];
        std::snprintf(want, sizeof want, ".%x.", ss::fnv1a(name, 1));
        EXPECT_NE(ss::getStorageFileName(false, "keys").find(want), std::string::npos);
    }
}

TEST_F(ShadersStorageFilesTest, SettingsHashOfTheDefaultsAndOfMultisampling) {
    EXPECT_EQ(glsl::getShaderSettingsHash(), 0x132u);
    for (s32 samples : {2, 4}) {
        currentSettings.video.multisampling = samples;
        EXPECT_EQ(glsl::getShaderSettingsHash(), 0x133u) << samples;
    }
}

TEST_F(ShadersStorageFilesTest, CopyAndFillKeysMustHaveEqualCycles) {
    const u64 copy = 2ull << 57, fill = 3ull << 57;
    struct Case {
        u64 key;
        bool usable;
    };
    const Case cases[] = {
        {0x00FFFFFFFFFCF279ull | copy, true}, // the copy program's own words
        {0x00FFFFFFFFFE793Cull | fill, true}, // the fill program's own words
        {0x0012345600ABCDEFull | copy, false},
        {0x00FFFFFF00000000ull | fill, false},
        {0x0012345600ABCDEFull, true},              // one cycle
        {0x0012345600ABCDEFull | 1ull << 57, true}, // two cycles may differ
    };
    for (const Case& c : cases)
        EXPECT_EQ(ss::combinerKeyUsable(c.key), c.usable) << std::hex << c.key;
}

TEST_F(ShadersStorageFilesTest, KeysFileTextRoundTripsAndItsCountIsOnlyABound) {
    const std::vector<CombinerKey> keys = {0x1ull, 0x00FFFFFFFFFE793Cull, 0x0123456789ABCDEFull};
    const std::string text = ss::formatKeysFile(1, keys);
    EXPECT_EQ(text, "0x00000004\n0x00000001\n0x00000003\n0x0000000000000001\n"
                    "0x00fffffffffe793c\n0x0123456789abcdef\n");
    ss::KeysFile file;
    ASSERT_TRUE(ss::parseKeysFile(text, file));
    EXPECT_EQ(file.version, 4u);
    EXPECT_EQ(file.hwLightingSupported, 1u);
    EXPECT_EQ(file.keys, keys);

    // A count of 2^32 - 1 over two key lines reads the two and stops.
    ASSERT_TRUE(ss::parseKeysFile("0x4\n0x0\n0xffffffff\n0x10\n0x20\n", file));
    EXPECT_EQ(file.declaredCount, 0xFFFFFFFFu);
    EXPECT_EQ(file.keys, (std::vector<CombinerKey>{0x10, 0x20}));
    // A line that is no value ends the keys.
    ASSERT_TRUE(ss::parseKeysFile("0x4\n0x0\n0x3\n0x10\nnonsense\n0x30\n", file));
    EXPECT_EQ(file.keys, (std::vector<CombinerKey>{0x10}));
    // A header that is not three values is no keys file.
    for (const char* broken : {"", "0x4\n", "0x4\n0x0\n", "junk\n0x0\n0x0\n", "0x4\n0x0\n-1\n"})
        EXPECT_FALSE(ss::parseKeysFile(broken, file)) << broken;
}

// A binary file of records with small made-up binaries.
std::vector<u8> binaryFile(const ss::BinaryIdentity& id, u32 records, u32 binaryBytes) {
    std::vector<u8> file = ss::formatBinaryHeader(id, records);
    for (u32 r = 0; r < records; ++r) {
        // key low, key high, input flags, fragment features, format, length
        const u32 words[6] = {0x100 + r, 0, 0x606, 0, 0xABC, binaryBytes};
        for (u32 w : words)
            for (int b = 0; b < 4; ++b)
                file.push_back(u8(w >> (8 * b)));
        for (u32 i = 0; i < binaryBytes; ++i)
            file.push_back(u8(r * 16 + i));
    }
    return file;
}

std::vector<CombinerKey> readKeys(const std::vector<u8>& file, const ss::BinaryIdentity& id,
                                  ss::ReadStatus& status) {
    std::vector<CombinerKey> keys;
    status = ss::parseBinaryFile(file.data(), file.size(), id,
                                 [&](const ss::ProgramRecord& r) { keys.push_back(r.key); });
    return keys;
}

TEST_F(ShadersStorageFilesTest, BinaryFileCutAnywhereInItsLastRecordKeepsTheEarlierOnes) {
    const ss::BinaryIdentity id{0x132, "llvmpipe", "4.5 Mesa"};
    const std::vector<u8> file = binaryFile(id, 3, 10);
    ss::ReadStatus status;
    EXPECT_EQ(readKeys(file, id, status), (std::vector<CombinerKey>{0x100, 0x101, 0x102}));
    EXPECT_EQ(status, ss::ReadStatus::Ok);
    const size_t lastRecord = file.size() - (ss::RECORD_HEADER_BYTES + 10);
    for (size_t cut = lastRecord; cut < file.size(); ++cut) {
        const std::vector<u8> part(file.begin(), file.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_EQ(readKeys(part, id, status), (std::vector<CombinerKey>{0x100, 0x101})) << cut;
        EXPECT_EQ(status, ss::ReadStatus::Cut) << cut;
    }
}

TEST_F(ShadersStorageFilesTest, BinaryFileCountsAndLengthsAreCheckedAgainstTheFile) {
    const ss::BinaryIdentity id{0x132, "llvmpipe", "4.5 Mesa"};
    ss::ReadStatus status;
    // A count of 2^32 - 1 over one record: the record, then the end of the file.
    std::vector<u8> file = binaryFile(id, 1, 4);
    const size_t countAt = file.size() - ss::RECORD_HEADER_BYTES - 4 - 4;
    std::memset(file.data() + countAt, 0xFF, 4);
    EXPECT_EQ(readKeys(file, id, status).size(), 1u);
    EXPECT_EQ(status, ss::ReadStatus::Cut);
    // A record length of 0xFFFFFFFF is damage, not a cut.
    file = binaryFile(id, 2, 4);
    std::memset(file.data() + file.size() - 4 - 4, 0xFF, 4);
    EXPECT_EQ(readKeys(file, id, status), (std::vector<CombinerKey>{0x100}));
    EXPECT_EQ(status, ss::ReadStatus::StreamError);
    // So is a renderer length past the end.
    file = binaryFile(id, 1, 4);
    std::memset(file.data() + 8, 0xFF, 4);
    EXPECT_TRUE(readKeys(file, id, status).empty());
    EXPECT_EQ(status, ss::ReadStatus::StreamError);
}

TEST_F(ShadersStorageFilesTest, BinaryFileHeaderMustMatchTheContext) {
    const ss::BinaryIdentity stored{0x132, "ABC", "4.5"};
    const std::vector<u8> file = binaryFile(stored, 1, 4);
    struct Case {
        ss::BinaryIdentity current;
        ss::ReadStatus status;
    };
    const Case cases[] = {
        {{0x132, "ABC", "4.5"}, ss::ReadStatus::Ok},
        {{0x132, "ABCD", "4.5 (Core)"}, ss::ReadStatus::Ok}, // stored strings are prefixes
        {{0x133, "ABC", "4.5"}, ss::ReadStatus::Mismatch},
        {{0x132, "AB", "4.5"}, ss::ReadStatus::Mismatch},
        {{0x132, "XBC", "4.5"}, ss::ReadStatus::Mismatch},
        {{0x132, "ABC", "3.3"}, ss::ReadStatus::Mismatch},
    };
    for (const Case& c : cases) {
        ss::ReadStatus status;
        readKeys(file, c.current, status);
        EXPECT_EQ(status, c.status) << c.current.renderer << " " << c.current.glVersion;
    }
    std::vector<u8> otherVersion = file;
    otherVersion[0] = 37;
    ss::ReadStatus status;
    EXPECT_TRUE(readKeys(otherVersion, stored, status).empty());
    EXPECT_EQ(status, ss::ReadStatus::Mismatch);
}

TEST_F(ShadersStorageFilesTest, FilesAreReplacedWholeThroughATemporaryFile) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vantorix-atomic-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "file").string();
    ASSERT_TRUE(ss::writeFileAtomically(path, "old", 3));
    ASSERT_TRUE(ss::writeFileAtomically(path, "new!", 4));
    EXPECT_EQ(std::filesystem::file_size(path), 4u);
    // Only the file itself stays: the temporary was renamed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
    // A folder that does not exist fails and leaves nothing.
    EXPECT_FALSE(ss::writeFileAtomically((folder / "missing" / "file").string(), "x", 1));
    std::filesystem::remove_all(folder);
}

} // namespace
