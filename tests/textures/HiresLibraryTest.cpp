// The hi-res library through its entry points: texture packs on disk, dumps that re-scan as a
// pack, the caches saved at ROM close and read at the next start, and the enhancement buffers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/PluginFolder.h"
#include "core/platform/Platform.h"
#include "tests/support/TestSupport.h"
#include "tests/textures/HiresTestFiles.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/HiresLibrary.h"
#include "textures/hires/HiresTextureCache.h"
#include "textures/hires/ImageFiles.h"
#include "textures/hires/PackNames.h"
#include "textures/hires/TextureStore.h"

namespace {

using namespace hirestest;
namespace fs = std::filesystem;
using namespace hiresoption;

constexpr u32 PACKS = PACK_KIND_HIRES | FULL_ALPHA;

class HiresLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { fs::create_directories(packFolder()); }
    void TearDown() override { hiresTexShutdown(); }

    fs::path packFolder() const { return dir.path() / "packs" / "GAME"; }
    std::wstring path(const char* name) const { return widePath((dir.path() / name).string()); }
    bool start(u32 options, const wchar_t* ident = L"GAME", s32 maxSize = 256, s32 cacheSize = 0) {
        hiresTexShutdown();
        return hiresTexInit(maxSize, maxSize, 32, options, cacheSize, path("cache").c_str(),
                            path("dump").c_str(), path("packs").c_str(), ident, nullptr);
    }
    // The texture that the pack holds under a checksum, or one of 0 x 0.
    Picture lookup(u64 checksum, u32* format = nullptr) {
        HiresTextureInfo info{};
        if (!hiresTexLookup(0, 0, static_cast<u32>(checksum), static_cast<u32>(checksum >> 32),
                            nullptr, info))
            return Picture(0, 0);
        if (format != nullptr)
            *format = info.format;
        Picture picture(info.width, info.height);
        if (info.format == hiresformat::RGBA8)
            std::memcpy(picture.texels.data(), info.data, picture.texels.size() * 4);
        return picture;
    }
    testsupport::TempDir dir;
};

TEST_F(HiresLibraryTest, AColourImageTakesItsAlphaFromTheRedOfItsSibling) {
    Picture colour(4, 4, {10, 20, 30, 255}), alpha(4, 4, {0x40, 0, 0, 255});
    alpha.at(1, 2) = {0x90, 1, 2, 3};
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#1234abcd#0#3_rgb.png", colour));
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#1234abcd#0#3_a.png", alpha));
    ASSERT_TRUE(start(PACKS));
    u32 format = 0;
    Picture got = lookup(0x1234ABCD, &format);
    ASSERT_EQ(got.width, 4);
    EXPECT_EQ(format, hiresformat::RGBA8);
    EXPECT_EQ(got.at(0, 0).r, 10);
    EXPECT_EQ(got.at(0, 0).a, 0x40);
    EXPECT_EQ(got.at(1, 2).a, 0x90);
}

TEST_F(HiresLibraryTest, NamesAreMatchedWhateverTheirCase) {
    // The palette form of the name: the key holds the palette checksum in its high word.
    ASSERT_TRUE(writePngFile(packFolder() / "Game#1234ABCD#2#1#89ABCDEF_ciByRGBA.png",
                             Picture(4, 2, {1, 2, 3, 255})));
    // Checksum 0 and a ".png" before the end are no pack names.
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#00000000#0#2_all.png", Picture(4, 4)));
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#11111111#0#2_all.png.png", Picture(4, 4)));
    ASSERT_TRUE(writePngFile(packFolder() / "OTHER#22222222#0#2_all.png", Picture(4, 4)));
    ASSERT_TRUE(start(PACKS));
    EXPECT_EQ(lookup(0x89ABCDEF1234ABCDull).width, 4);
    EXPECT_EQ(lookup(0x11111111).width, 0);
    EXPECT_EQ(lookup(0x22222222).width, 0);
}

TEST_F(HiresLibraryTest, PackNameGrammar) {
    struct Case {
        const char* name;
        bool parses;
        u64 key;
        PackImageKind kind;
    } cases[] = {
        {"game#1234abcd#0#3_rgb.png", true, 0x1234ABCD, PackImageKind::ColourAndAlpha},
        {"game#1234abcd#0#3_a.bmp", true, 0x1234ABCD, PackImageKind::ColourAndAlpha},
        {"game#1234abcd#2#1#89abcdef_cibyrgba.png", true, 0x89ABCDEF1234ABCDull,
         PackImageKind::Complete},
        {"game#1234abcd#2#1#89abcdef_allcibyrgba.dds", true, 0x89ABCDEF1234ABCDull,
         PackImageKind::Complete},
        {"game#0000abcd#2#1_ci.bmp", true, 0xABCD, PackImageKind::ColourIndex},
        {"game#1234abcd#0#3_all.bmp", false, 0, {}}, // "_all" needs ".png" or ".dds"
        {"game#1234abcd#0#3_xyz.png", false, 0, {}},
        {"game#1234abc#0#3_all.png", false, 0, {}},
        {"game#1234abcd#0_all.png", false, 0, {}},
        {"xgame#1234abcd#0#3_all.png", false, 0, {}},
        {"game#1234abcd#0#3_all.png.bmp", false, 0, {}},
        {"game#", false, 0, {}},
        {"", false, 0, {}},
    };
    for (const Case& c : cases) {
        const auto parsed = parsePackName(c.name, "game");
        ASSERT_EQ(parsed.has_value(), c.parses) << c.name;
        if (parsed) {
            EXPECT_EQ(parsed->key(), c.key) << c.name;
            EXPECT_EQ(parsed->kind, c.kind) << c.name;
        }
    }
}

TEST_F(HiresLibraryTest, SixteenBitImagesGetOneBitAlphaAndIntensityImagesAlphaFromBrightness) {
    // RGBA 16-bit: the soft texel becomes transparent and takes its opaque neighbours' colour.
    Picture soft(4, 4, {100, 0, 0, 255});
    soft.at(0, 0) = {0, 0, 250, 0x80};
    soft.at(3, 3) = {0, 200, 0, 255};
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#00000001#0#2_all.png", soft));
    // Intensity without alpha: alpha from the mean of the colour.
    Picture grey(4, 4, {30, 60, 90, 255});
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#00000002#4#1_all.png", grey));
    ASSERT_TRUE(start(PACK_KIND_HIRES));
    Picture a = lookup(1);
    ASSERT_EQ(a.width, 4);
    EXPECT_EQ(a.at(0, 0).a, 0);
    EXPECT_EQ(a.at(0, 0).r, 100); // the mean of its three opaque neighbours
    EXPECT_EQ(a.at(0, 0).b, 0);
    EXPECT_EQ(a.at(2, 2).a, 255);
    Picture b = lookup(2);
    ASSERT_EQ(b.width, 4);
    EXPECT_EQ(b.at(1, 1).a, 60);
}

TEST_F(HiresLibraryTest, BmpImagesAndColourIndexImagesWithoutAPalette) {
    // A 3 x 2 BMP of 24 bits: blue, green, red in the file.
    std::vector<uint8_t> bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    writeBytes(packFolder() / "GAME#00000003#0#2_rgb.bmp", bmpBytes(3, 2, 24, bgr));
    // An 8-bit colour-index image: without a palette it can never be drawn, so it is no match.
    writeBytes(packFolder() / "GAME#00000004#2#1_ci.bmp",
               bmpBytes(4, 4, 8, std::vector<uint8_t>(16, 1)));
    ASSERT_TRUE(start(PACKS));
    Picture got = lookup(3);
    ASSERT_EQ(got.width, 3);
    EXPECT_EQ(got.at(0, 0).r, 3);
    EXPECT_EQ(got.at(0, 0).b, 1);
    EXPECT_EQ(got.at(2, 1).r, 18);
    EXPECT_EQ(got.at(2, 1).a, 255);
    EXPECT_EQ(lookup(4).width, 0);
}

TEST_F(HiresLibraryTest, LinkedFoldersAreNotFollowedAndRealOnesAre) {
    fs::create_directories(packFolder() / "sub");
    ASSERT_TRUE(writePngFile(packFolder() / "sub" / "GAME#00000005#0#2_all.png", Picture(4, 4)));
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    ASSERT_TRUE(writePngFile(outside / "GAME#00000006#0#2_all.png", Picture(4, 4)));
    fs::create_directory_symlink(outside, packFolder() / "linked");
    // A loop back up the tree would make a scan that follows links run for ever.
    fs::create_directory_symlink(packFolder(), packFolder() / "sub" / "loop");
    ASSERT_TRUE(start(PACKS));
    EXPECT_EQ(lookup(5).width, 4);
    EXPECT_EQ(lookup(6).width, 0);
}

TEST_F(HiresLibraryTest, DumpsAreNamedByChecksumAndScanAgainAsAPack) {
    ASSERT_TRUE(start(DUMP | PACKS));
    std::vector<u8> texels(8 * 4 * 4);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<u8>(i * 5);
    ASSERT_TRUE(hiresTexDumpTexture(texels.data(), 8, 4, 8, hiresformat::RGBA8, (0 << 8) | 2,
                                    0x1234ABCD, 0));
    const fs::path dumped = dir.path() / "dump" / "GAME" / "Brackwin" / "GAME#1234ABCD#0#2_all.png";
    ASSERT_TRUE(fs::exists(dumped));
    const Picture back = readPngFile(dumped);
    ASSERT_EQ(back.width, 8);
    EXPECT_EQ(0, std::memcmp(back.texels.data(), texels.data(), texels.size()));
    // 16-bit texels are dumped as RGBA8; CI textures carry the palette checksum.
    const std::vector<u16> rgba16(16, 0xF801);
    ASSERT_TRUE(hiresTexDumpTexture(rgba16.data(), 4, 4, 4, hiresformat::RGB5_A1, (2 << 8) | 1,
                                    0xCAFE, 0xBEEF));
    const fs::path ci =
        dir.path() / "dump" / "GAME" / "Brackwin" / "GAME#0000CAFE#2#1#0000BEEF_ciByRGBA.png";
    ASSERT_TRUE(fs::exists(ci));
    EXPECT_EQ(readPngFile(ci).at(3, 3).r, 255);

    // The dump folder as the pack folder: the dumps are the pack.
    hiresTexShutdown();
    ASSERT_TRUE(hiresTexInit(256, 256, 32, PACKS, 0, path("cache").c_str(), path("dump").c_str(),
                             path("dump").c_str(), L"GAME", nullptr));
    Picture replaced = lookup(0x1234ABCD);
    ASSERT_EQ(replaced.width, 8);
    EXPECT_EQ(0, std::memcmp(replaced.texels.data(), texels.data(), texels.size()));
    EXPECT_EQ(lookup(0x0000BEEF0000CAFEull).width, 4);
}

TEST_F(HiresLibraryTest, TitlesNeverLeadOutOfTheFolders) {
    std::vector<u8> texels(4 * 4 * 4, 7);
    // "DEFAULT" is no identifier: nothing is dumped.
    ASSERT_TRUE(start(DUMP, L"DEFAULT"));
    EXPECT_FALSE(hiresTexDumpTexture(texels.data(), 4, 4, 4, hiresformat::RGBA8, 2, 1, 0));
    EXPECT_FALSE(fs::exists(dir.path() / "dump"));

    ASSERT_TRUE(start(DUMP | PACKS | SAVE_PACK_CACHE, L"../../x/..\\y:z\x01"));
    ASSERT_TRUE(hiresTexDumpTexture(texels.data(), 4, 4, 4, hiresformat::RGBA8, 2, 1, 0));
    EXPECT_TRUE(fs::exists(dir.path() / "dump" / "_.._x_.._y-z_" / "Brackwin" /
                           "_.._x_.._y-z_#00000001#0#2_all.png"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find("#00000001#") != std::string::npos) {
            EXPECT_EQ(entry.path().parent_path().parent_path().parent_path(), dir.path() / "dump");
        }
    }
}

TEST_F(HiresLibraryTest, ThePackCacheIsSavedAndReadAtTheNextStartAndAfterAReload) {
    constexpr u32 options = PACKS | SAVE_PACK_CACHE;
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#00000007#0#3_all.png", Picture(4, 4)));
    ASSERT_TRUE(start(options));
    const fs::path cacheFile = dir.path() / "cache" / "GAME_HIRESTEXTURES.htc";
    ASSERT_TRUE(fs::exists(cacheFile)) << "written after the first scan";
    EXPECT_EQ(gunzip(cacheFile).substr(0, 4), std::string("\x00\x00\x02\x40", 4));

    // A new image, then the reload hotkey's call: the cache must be written again at close.
    ASSERT_TRUE(writePngFile(packFolder() / "GAME#00000008#0#3_all.png", Picture(4, 4)));
    ASSERT_TRUE(hiresTexReloadPacks());
    EXPECT_EQ(lookup(8).width, 4);
    EXPECT_TRUE(hiresTexSaveCaches());
    EXPECT_EQ(gunzip(cacheFile).substr(0, 4), std::string("\x00\x00\x02\x40", 4))
        << "the pack kind stays as it was";

    // Next start with the pack folder present but empty: only the cache file can hold them.
    fs::remove_all(packFolder());
    fs::create_directories(packFolder());
    ASSERT_TRUE(start(options));
    EXPECT_EQ(lookup(7).width, 4);
    EXPECT_EQ(lookup(8).width, 4);
    // Other options: the header differs and the file is not used.
    ASSERT_TRUE(start(options | FORCE_16BPP_PACK));
    EXPECT_EQ(lookup(7).width, 0);
}

// Escape goes down after the first pack file.
class EscapeAfterOneFile : public platform::KeyStateProvider {
  public:
    bool pressedSinceLastQuery(int virtualKey) override {
        return virtualKey == 0x1B && ++queries == 2;
    }
    bool hostWindowHasFocus(void*) override { return true; }

  private:
    int queries = 0;
};

TEST_F(HiresLibraryTest, EscapeAbortsTheScanAndThePartialPackIsNeverSaved) {
    for (const char* name : {"GAME#00000001#0#3_all.png", "GAME#00000002#0#3_all.png"})
        ASSERT_TRUE(writePngFile(packFolder() / name, Picture(4, 4)));
    platform::setKeyStateProvider(std::make_unique<EscapeAfterOneFile>());
    ASSERT_TRUE(start(PACKS | SAVE_PACK_CACHE));
    platform::setKeyStateProvider(nullptr);
    EXPECT_EQ(lookup(1).width, 4);
    EXPECT_EQ(lookup(2).width, 0);
    hiresTexSaveCaches();
    EXPECT_FALSE(fs::exists(dir.path() / "cache" / "GAME_HIRESTEXTURES.htc"));
    // The next start scans the packs again, all of them.
    ASSERT_TRUE(start(PACKS | SAVE_PACK_CACHE));
    EXPECT_EQ(lookup(2).width, 4);
}

TEST_F(HiresLibraryTest, FilteredTexturesAreCachedAndTheCacheFileKeepsToItsOptions) {
    constexpr u32 options = 0x3 | SAVE_MEMORY_CACHE; // a smoothing filter
    std::vector<u8> texels(8 * 8 * 4, 9);
    ASSERT_TRUE(start(options, L"GAME", 256, 1 << 20));
    HiresTextureInfo info{};
    ASSERT_TRUE(hiresTexFilter(texels.data(), 8, 8, hiresformat::RGBA8, 0x77, 0, info));
    EXPECT_EQ(info.width, 8);
    EXPECT_NE(info.data, texels.data());
    EXPECT_TRUE(hiresTexSaveCaches());
    ASSERT_TRUE(fs::exists(dir.path() / "cache" / "GAME_MEMORYCACHE.htc"));

    ASSERT_TRUE(start(options, L"GAME", 256, 1 << 20));
    HiresTextureInfo cached{};
    EXPECT_TRUE(hiresTexLookup(0x77, 0, 0, 0, nullptr, cached));
    ASSERT_TRUE(start((options & ~0xFFu) | 0x10, L"GAME", 256, 1 << 20)); // another filter
    EXPECT_FALSE(hiresTexLookup(0x77, 0, 0, 0, nullptr, cached));
}

TEST_F(HiresLibraryTest, TexturesLargerThanTheWorkBuffersAreLeftAsTheyAre) {
    ASSERT_TRUE(start(0x3, L"GAME", 64));
    // A game-sized background of 100 x 100 16-bit texels: 40000 bytes as RGBA8, the buffers hold
    // 64 x 64 texels.
    std::vector<u16> background(100 * 100, 0xFFFF);
    HiresTextureInfo info{};
    EXPECT_FALSE(hiresTexFilter(background.data(), 100, 100, hiresformat::RGB5_A1, 1, 0, info));
    // Below 4 x 4 texels nothing is done: the source comes back.
    std::vector<u8> small(3 * 8 * 4, 1);
    ASSERT_TRUE(hiresTexFilter(small.data(), 3, 8, hiresformat::RGBA8, 2, 0, info));
    EXPECT_EQ(info.data, small.data());
    EXPECT_EQ(info.width, 3);
    // An HQ2X pass doubles the size within the maximum.
    std::vector<u8> texels(16 * 16 * 4, 200);
    ASSERT_TRUE(start(0x300, L"GAME", 64));
    ASSERT_TRUE(hiresTexFilter(texels.data(), 16, 16, hiresformat::RGBA8, 3, 0, info));
    EXPECT_EQ(info.width, 32);
    EXPECT_EQ(info.height, 32);
}

TEST(PackReductionTest, OversizedImagesShrinkByTheLargerRatio) {
    struct {
        s32 width, height, max, factor;
    } cases[] = {{5000, 1000, 4096, 2},
                 {1000, 5000, 4096, 2},
                 {9000, 4100, 4096, 3},
                 {4100, 4100, 4096, 2},
                 {2048, 100, 1024, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(packReductionFactor(c.width, c.height, c.max, c.max), c.factor)
            << c.width << " x " << c.height;
}

TEST(ImageFilesTest, BrokenImagesAreRefused) {
    testsupport::TempDir dir;
    const fs::path file = dir.path() / "image";
    auto readBmpFile = [&](const std::string& bytes) {
        writeBytes(file, bytes);
        std::FILE* f = std::fopen(file.c_str(), "rb");
        s32 w = 0, h = 0;
        u32 format = 0;
        u8* data = readBmp(f, w, h, format);
        std::fclose(f);
        const bool ok = data != nullptr;
        std::free(data);
        return ok;
    };
    const std::string good = bmpBytes(2, 2, 32, std::vector<uint8_t>(16, 9));
    EXPECT_TRUE(readBmpFile(good));
    EXPECT_FALSE(readBmpFile(good.substr(0, good.size() - 1))) << "a short last row";
    std::string patched = good;
    patched[22] = '\xFE'; // height -2: top-down rows
    patched[23] = patched[24] = patched[25] = '\xFF';
    EXPECT_FALSE(readBmpFile(patched));
    patched = good;
    patched[18] = patched[19] = patched[20] = '\xFF'; // width 0x00FFFFFF
    patched[21] = '\0';
    EXPECT_FALSE(readBmpFile(patched));
    patched = good;
    patched[18] = 0; // width 0
    EXPECT_FALSE(readBmpFile(patched));

    // A PNG cut short, and one whose header claims 20000 x 20000 texels.
    ASSERT_TRUE(writePngFile(file, Picture(64, 64)));
    std::string png = testsupport::readFile(file);
    auto readPngBytes = [&](const std::string& bytes) {
        writeBytes(file, bytes);
        std::FILE* f = std::fopen(file.c_str(), "rb");
        s32 w = 0, h = 0;
        u32 format = 0;
        u8* data = readPng(f, w, h, format);
        std::fclose(f);
        const bool ok = data != nullptr;
        std::free(data);
        return ok;
    };
    EXPECT_TRUE(readPngBytes(png));
    EXPECT_FALSE(readPngBytes(png.substr(0, png.size() / 2)));
    std::string claimed = png;
    for (int i : {16, 20}) { // width and height in the header chunk
        claimed[i] = 0;
        claimed[i + 1] = 0;
        claimed[i + 2] = '\x4E';
        claimed[i + 3] = '\x20';
    }
    EXPECT_FALSE(readPngBytes(claimed));
}

} // namespace
