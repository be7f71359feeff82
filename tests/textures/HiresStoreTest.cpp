// The hi-res library's texture stores and their .htc files: bounds, eviction, and files that are
// truncated, forged or cannot be written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/PluginFolder.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"
#include "tests/textures/HiresTestFiles.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/TextureStore.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

using namespace hirestest;
namespace fs = std::filesystem;

// Fills texture stores through add() or from gzip-packed cache files, then checks what they hold,
// write back and refuse. File tests build records with rgbaRecord(), spoil a field or cut off
// bytes where a bad file is wanted, write them with writeHtc() and read them through the fixture's
// load(). That helper makes a new store on each call, so only the file carries textures from one
// load to the next.
constexpr u32 RGBA8 = hiresformat::RGBA8;

// The dataSize agrees with the dimensions at four bytes per texel: 2 x 2 gives 16. The forging
// test starts from such a record and spoils one field, so that field is what ends the load.
HtcRecord rgbaRecord(uint64_t key, int width, int height, uint8_t fill) {
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    return {key,
            width,
            height,
            RGBA8,
            0x1908,
            0x1401,
            1,
            static_cast<int32_t>(bytes),
            std::string(bytes, static_cast<char>(fill))};
}

class TextureStoreTest : public ::testing::Test {
  protected:
    std::wstring folder() const { return widePath(dir.path().string()); }
    fs::path file() const { return dir.path() / "GAME_MEMORYCACHE.htc"; }
    // A store without compression that loads the file.
    size_t load(u32 header = 7) {
        TextureStore store(0, 0, folder(), L"GAME", nullptr);
        store.loadFile(folder(), L"GAME_MEMORYCACHE.htc", header, false);
        stored = 0;
        for (uint64_t key : {1, 2, 3})
            stored += store.contains(key) ? 1 : 0;
        if (store.contains(1)) {
            HiresTextureInfo info{};
            EXPECT_TRUE(store.get(1, info));
            EXPECT_EQ(static_cast<const u8*>(info.data)[0], 0x11);
        }
        // The count is returned rather than the result of loadFile(), because a load that stops at
        // a bad record still leaves the earlier ones in the store.
        return store.count();
    }
    testsupport::TempDir dir;
    size_t stored = 0;
};

TEST_F(TextureStoreTest, ATruncatedLastRecordKeepsTheRecordsBeforeIt) {
    const std::string first = htcRecordBytes(rgbaRecord(1, 2, 2, 0x11));
    const std::string second = htcRecordBytes(rgbaRecord(2, 4, 2, 0x22));
    const std::string last = htcRecordBytes(rgbaRecord(3, 2, 4, 0x33));
    writeHtc(file(), 7, first + second + last);
    EXPECT_EQ(load(), 3u);
    // The last record is 61 bytes, 29 of fields and 32 of texels, so the cuts run from 0 to 60.
    // Cut 0 ends the file exactly between two records; the others leave part of one.
    for (size_t cut = 0; cut < last.size(); ++cut) {
        writeHtc(file(), 7, first + second + last.substr(0, cut));
        EXPECT_EQ(load(), 2u) << "cut at byte " << cut;
    }
}

TEST_F(TextureStoreTest, ForgedRecordsEndTheLoadWithALogLine) {
    const std::string good = htcRecordBytes(rgbaRecord(1, 2, 2, 0x11));
    HtcRecord negative = rgbaRecord(2, 2, 2, 0x22);
    negative.dataSize = -16;
    HtcRecord huge = rgbaRecord(2, 2, 2, 0x22);
    // 2147483632 is positive and a multiple of 16, so a sign check alone would let it through, yet
    // the record carries only 16 bytes.
    huge.dataSize = 0x7FFFFFF0;
    HtcRecord wrongWidth = rgbaRecord(2, 2, 2, 0x22);
    wrongWidth.width = 64; // the data holds 2 x 2 texels
    HtcRecord zeroKey = rgbaRecord(0, 2, 2, 0x22);
    HtcRecord unknownFormat = rgbaRecord(2, 2, 2, 0x22);
    unknownFormat.format = 0x1234;
    HtcRecord tooWide = rgbaRecord(2, 2, 2, 0x22);
    tooWide.width = 100000;
    HtcRecord compressedWithoutBuffers = rgbaRecord(2, 2, 2, 0x22);
    compressedWithoutBuffers.format |= hiresformat::COMPRESSED_BIT;
    const HtcRecord forged[] = {
        negative, huge, wrongWidth, zeroKey, unknownFormat, tooWide, compressedWithoutBuffers};
    // A sound record behind the forged one, under its own key: if the load skipped the bad record
    // and went on, the count would be 2 instead of 1.
    const std::string after = htcRecordBytes(rgbaRecord(3, 2, 2, 0x33));
    for (const HtcRecord& record : forged) {
        testsupport::LogWatch log;
        writeHtc(file(), 7, good + htcRecordBytes(record) + after);
        EXPECT_EQ(load(), 1u) << "width " << record.width << ", size " << record.dataSize;
        EXPECT_NE(log.added().find("kept the 1 records before it"), std::string::npos)
            << log.added();
    }
}

TEST_F(TextureStoreTest, AFileWithAnotherHeaderIsIgnored) {
    writeHtc(file(), 7, htcRecordBytes(rgbaRecord(1, 2, 2, 0x11)));
    EXPECT_EQ(load(8), 0u);
    EXPECT_EQ(load(7), 1u);
}

TEST_F(TextureStoreTest, SavedFilesLoadBackAndAFailedSaveKeepsTheOldFile) {
    TextureStore store(0, 0, folder(), L"GAME", nullptr);
    EXPECT_FALSE(store.saveFile(folder(), L"GAME_MEMORYCACHE.htc", 7)) << "an empty store";
    std::string texels(16, '\x11');
    HiresTextureInfo info{texels.data(), 2, 2, RGBA8, 0x1908, 0x1401, 1};
    ASSERT_TRUE(store.add(1, info, 0));
    ASSERT_TRUE(store.saveFile(folder(), L"GAME_MEMORYCACHE.htc", 7));
    // The explicit length 4 is needed because a plain C string would end at the first zero byte.
    EXPECT_EQ(gunzip(file()),
              std::string("\x07\0\0\0", 4) + htcRecordBytes(rgbaRecord(1, 2, 2, 0x11)));
    EXPECT_EQ(load(), 1u);

    // A folder in the way of the file: the rename fails, the failure is reported.
    const fs::path blocked = dir.path() / "blocked";
    // The inner folder keeps the target from being empty, so neither a rename nor a plain remove
    // can clear it out of the way.
    fs::create_directories(blocked / "GAME_MEMORYCACHE.htc" / "inside");
    EXPECT_FALSE(store.saveFile(widePath(blocked.string()), L"GAME_MEMORYCACHE.htc", 7));
    EXPECT_TRUE(fs::is_directory(blocked / "GAME_MEMORYCACHE.htc"));
    for (const auto& entry : fs::directory_iterator(blocked))
        EXPECT_EQ(entry.path().filename(), "GAME_MEMORYCACHE.htc") << "no temporary file left";
    // A file in the way of the folder.
    testsupport::writeFile(dir.path() / "plain", "x");
    EXPECT_FALSE(store.saveFile(widePath((dir.path() / "plain").string()), L"GAME.htc", 7));
}

TEST_F(TextureStoreTest, KeysAreKeptOnceAndTheByteLimitEvictsTheOldest) {
    TextureStore store(0, 1000000, folder(), L"GAME", nullptr);
    std::string small(4000, '\x01'), big(1200000, '\x02');
    HiresTextureInfo a{small.data(), 10, 100, RGBA8, 0, 0, 0};
    ASSERT_TRUE(store.add(1, a, 0));
    ASSERT_TRUE(store.add(2, a, 0));
    // This 10 x 100 texture covers only the first 4000 bytes of big. They are 2 where the stored
    // ones are 1, so the byte read below tells which texture key 1 kept.
    HiresTextureInfo other{big.data(), 10, 100, RGBA8, 0, 0, 0};
    EXPECT_FALSE(store.add(1, other, 0)) << "a known key";
    HiresTextureInfo got{};
    ASSERT_TRUE(store.get(1, got));
    EXPECT_EQ(static_cast<const u8*>(got.data)[0], 1);
    // Alone larger than the limit: the store empties first, then keeps it.
    HiresTextureInfo large{big.data(), 500, 600, RGBA8, 0, 0, 0};
    // 500 x 600 x 4 is 1200000 bytes, over the limit of 1000000, while the two earlier textures
    // take 8000 together. Both go, and the stored size ends up above the limit.
    ASSERT_TRUE(store.add(3, large, 0));
    EXPECT_EQ(store.count(), 1u);
    EXPECT_TRUE(store.contains(3));
    EXPECT_EQ(store.storedBytes(), 1200000u);
    EXPECT_FALSE(store.add(0, a, 0)) << "key 0";
}

TEST_F(TextureStoreTest, CompressedRecordsRoundTripThroughTheFile) {
    // The pool is one shared instance and has to be set up before the compressing stores are used;
    // 64 x 64 leaves room for the 32 x 32 texture.
    ASSERT_TRUE(WorkBufferPool::instance().init(64, 64));
    std::vector<u8> texels(32 * 32 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<u8>(i % 7);
    {
        TextureStore store(hiresoption::COMPRESS_MEMORY_CACHE, 0, folder(), L"GAME", nullptr);
        HiresTextureInfo info{texels.data(), 32, 32, RGBA8, 0x1908, 0x1401, 0};
        ASSERT_TRUE(store.add(5, info, 0));
        EXPECT_LT(store.storedBytes(), texels.size());
        ASSERT_TRUE(store.saveFile(folder(), L"GAME_MEMORYCACHE.htc", 9));
    }
    const std::string raw = gunzip(file());
    ASSERT_GE(raw.size(), 4u + 20u);
    // The format follows the 4-byte header at record offset 16, low byte first, so its top byte is
    // at 4 + 19.
    EXPECT_EQ(static_cast<u8>(raw[4 + 19]) & 0x80, 0x80) << "format carries the compressed bit";
    TextureStore loaded(hiresoption::COMPRESS_MEMORY_CACHE, 0, folder(), L"GAME", nullptr);
    ASSERT_TRUE(loaded.loadFile(folder(), L"GAME_MEMORYCACHE.htc", 9, false));
    HiresTextureInfo info{};
    ASSERT_TRUE(loaded.get(5, info));
    EXPECT_EQ(info.format, RGBA8);
    EXPECT_EQ(0, std::memcmp(info.data, texels.data(), texels.size()));
    // A record stored without compression is compressed again by a compressing store.
    HtcRecord plain{6,
                    32,
                    32,
                    RGBA8,
                    0x1908,
                    0x1401,
                    0,
                    static_cast<int32_t>(texels.size()),
                    std::string(texels.begin(), texels.end())};
    writeHtc(file(), 9, htcRecordBytes(plain));
    TextureStore again(hiresoption::COMPRESS_MEMORY_CACHE, 0, folder(), L"GAME", nullptr);
    ASSERT_TRUE(again.loadFile(folder(), L"GAME_MEMORYCACHE.htc", 9, false));
    EXPECT_LT(again.storedBytes(), texels.size());
    ASSERT_TRUE(again.get(6, info));
    EXPECT_EQ(0, std::memcmp(info.data, texels.data(), texels.size()));
    // Releases the shared buffers again, since the forged-record test expects to run without them.
    WorkBufferPool::instance().release();
}

TEST(TextureStoreNamesTest, ColonsInTheIdentifierBecomeDashes) {
    EXPECT_EQ(TextureStore::cacheFileName(L"ZELDA: A", L"_HIRESTEXTURES."),
              L"ZELDA- A_HIRESTEXTURES.htc");
}

} // namespace
