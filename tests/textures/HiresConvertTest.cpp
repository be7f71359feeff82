// The hi-res library's arithmetic: texel conversion, stripes, checksums, the option word and the
// choice of enhancement scale.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/SettingsRecord.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/HiresLibrary.h"
#include "textures/hires/Stripes.h"
#include "textures/hires/TextureConverter.h"
#include "textures/hires/TextureStore.h"

namespace {

using namespace hiresformat;

std::vector<u8> rgba(std::initializer_list<u8> bytes) {
    return bytes;
}

// Reads texel i low byte first whatever the host's byte order: bytes 0x01, 0xF8 give 0xF801.
u16 at16(const std::vector<u8>& bytes, size_t i) {
    return static_cast<u16>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

struct SixteenBitCase {
    u32 format;
    u16 value;
    u8 r, g, b, a;
};

// Narrow channels widen by repeating their top bits, so full scale stays full: the 4-bit 0x1
// becomes 0x11 and the 5-bit 31 becomes 0xFF. RGB8 texels are packed here as 5-6-5 bits and get
// alpha 0xFF; RGB5_A1 keeps its alpha in the lowest bit.
TEST(TextureConverterTest, SixteenBitTexelsExpandToEightBitChannels) {
    const SixteenBitCase cases[] = {
        {RGBA4, 0x1234, 0x11, 0x22, 0x33, 0x44},
        {RGB5_A1, 0xF801, 0xFF, 0x00, 0x00, 0xFF},
        {RGB5_A1, 0x07C0, 0x00, 0xFF, 0x00, 0x00},
        {RGB8, 0xF800, 0xFF, 0x00, 0x00, 0xFF},
        {RGB8, 0x07E0, 0x00, 0xFF, 0x00, 0xFF},
        {RGB8, 0x0010, 0x00, 0x00, 0x84, 0xFF}, // 16 of 31: (16 << 3) | (16 >> 2)
    };
    TextureConverter converter;
    for (const SixteenBitCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " " << c.value);
        const u8 src[2] = {static_cast<u8>(c.value), static_cast<u8>(c.value >> 8)};
        u8 out[4] = {};
        ASSERT_TRUE(converter.convert(src, out, 1, 1, c.format, RGBA8, true));
        EXPECT_EQ(out[0], c.r);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.b);
        EXPECT_EQ(out[3], c.a);
    }
}

// Red 0xFF fills the top bits of each format. Alpha 0x80 keeps its top bit as 1 in RGB5_A1 and
// becomes 8 in RGBA4, hence 0xF008; RGB8 drops it.
TEST(TextureConverterTest, EightBitTexelsKeepTheirTopBits) {
    TextureConverter converter;
    const std::vector<u8> src = rgba({0xFF, 0, 0, 0x80});
    struct {
        u32 format;
        u16 expected;
    } cases[] = {{RGB5_A1, 0xF801}, {RGB8, 0xF800}, {RGBA4, 0xF008}};
    for (const auto& c : cases) {
        std::vector<u8> out(2);
        ASSERT_TRUE(converter.convert(src.data(), out.data(), 1, 1, RGBA8, c.format, true));
        EXPECT_EQ(at16(out, 0), c.expected) << std::hex << c.format;
    }
}

TEST(TextureConverterTest, AnOddTexelCountIsConvertedToTheLastTexel) {
    TextureConverter converter;
    std::vector<u8> src(25 * 4);
    for (size_t i = 0; i < 25; ++i) {
        src[4 * i] = 0xFF;
        src[4 * i + 3] = 0xFF;
    }
    // The filler makes a texel that was never written read as 0xABAB, which cannot pass for
    // 0xF801.
    std::vector<u8> out(25 * 2, 0xAB);
    ASSERT_TRUE(converter.convert(src.data(), out.data(), 5, 5, RGBA8, RGB5_A1, true));
    for (size_t i = 0; i < 25; ++i)
        EXPECT_EQ(at16(out, i), 0xF801) << "texel " << i;
}

// Same format on both sides, 16 bits to 16 bits, and colour indices without a palette are refused.
// The untouched 0xCD bytes show that the refusal comes before any write.
TEST(TextureConverterTest, UnsupportedPairsWriteNothing) {
    TextureConverter converter;
    std::vector<u8> src(16, 1), out(16, 0xCD);
    EXPECT_FALSE(converter.convert(src.data(), out.data(), 2, 2, RGBA8, RGBA8, true));
    EXPECT_FALSE(converter.convert(src.data(), out.data(), 2, 2, RGBA4, RGB5_A1, true));
    EXPECT_FALSE(converter.convert(src.data(), out.data(), 2, 2, COLOR_INDEX8, RGBA8, true));
    EXPECT_EQ(out, std::vector<u8>(16, 0xCD));
}

TEST(TextureConverterTest, DitheringMixesTheTwoNearestLevels) {
    TextureConverter converter;
    converter.threadCount = 1;
    constexpr int W = 32, H = 32;
    std::vector<u8> src(W * H * 4);
    for (size_t i = 0; i < W * H; ++i) {
        src[4 * i] = src[4 * i + 1] = src[4 * i + 2] = 0x80;
        src[4 * i + 3] = 0xFF;
    }
    std::vector<u8> out(W * H * 2);
    // The last argument is false here to ask for dithering; the tests that expect exact texels
    // pass true.
    ASSERT_TRUE(converter.convert(src.data(), out.data(), W, H, RGBA8, RGB5_A1, false));
    // 0x80 lies between the 5-bit levels 15 (0x7B) and 16 (0x84).
    std::set<u32> reds;
    double sum = 0;
    for (size_t i = 0; i < W * H; ++i) {
        const u32 red = at16(out, i) >> 11;
        reds.insert(red);
        // Widens the level back to 8 bits: 15 gives 123 and 16 gives 132. A mean of 128 within 1.5
        // therefore needs roughly 39 to 72 percent of the texels at level 16.
        sum += (red << 3) | (red >> 2);
    }
    EXPECT_EQ(reds, (std::set<u32>{15, 16}));
    EXPECT_NEAR(sum / (W * H), 128.0, 1.5);
}

TEST(TextureConverterTest, StripesGiveTheSameTexelsAsOnePass) {
    constexpr int W = 16, H = 64;
    std::vector<u8> src(W * H * 4);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<u8>(i * 37 + 11);
    // The thread count must not show in the output. 64 rows are enough for planStripes to split
    // the work among eight threads.
    TextureConverter one, eight;
    one.threadCount = 1;
    eight.threadCount = 8;
    std::vector<u8> a(W * H * 2), b(W * H * 2);
    ASSERT_TRUE(one.convert(src.data(), a.data(), W, H, RGBA8, RGBA4, true));
    ASSERT_TRUE(eight.convert(src.data(), b.data(), W, H, RGBA8, RGBA4, true));
    EXPECT_EQ(a, b);
}

TEST(TextureConverterTest, IndexedTexelsTakeTheirPaletteEntryTurnedToRgba5551) {
    TextureConverter converter;
    u16 palette[256] = {};
    // The alpha bit moves from the bottom to the top and the colour shifts down by one: 0xF801 >>
    // 1 is 0x7C00, and with 0x8000 that makes 0xFC00. Entry 7, alpha alone, becomes 0x8000.
    palette[3] = 0xF801; // an N64 RGBA5551 entry: red, alpha
    palette[7] = 0x0001;
    const u8 indices[4] = {3, 7, 3, 0};
    u16 out[4] = {};
    converter.convertIndexed(indices, out, 2, 2, palette);
    EXPECT_EQ(out[0], 0xFC00);
    EXPECT_EQ(out[1], 0x8000);
    EXPECT_EQ(out[3], 0x0000);
}

struct StripeCase {
    u32 threads;
    s32 height;
    u32 count;
    s32 rows;
};

// One stripe fewer than the threads, each of height / threads rows rounded down to a multiple of
// four: 100 / 4 = 25 gives 24, and the last of three stripes takes 100 - 2 x 24 = 52.
TEST(StripesTest, RowsSplitInWholeMultiplesOfFour) {
    const StripeCase cases[] = {
        {8, 64, 7, 8},   // six stripes of 8 rows and one of 16
        {2, 64, 1, 0},   // two hardware threads: the calling thread only
        {1, 64, 1, 0},   //
        {8, 8, 1, 0},    // too few rows
        {4, 100, 3, 24}, // the last stripe takes 52 rows
    };
    for (const StripeCase& c : cases) {
        const StripePlan plan = planStripes(c.threads, c.height);
        EXPECT_EQ(plan.count, c.count) << c.threads << " threads, " << c.height << " rows";
        // Without a split the row count is not compared, so the zeros in the table are no
        // expectation.
        if (c.count > 1) {
            EXPECT_EQ(plan.rows, c.rows);
        }
    }
    const StripePlan plan = planStripes(8, 64);
    EXPECT_EQ(64 - static_cast<s32>(plan.count - 1) * plan.rows, 16);
}

TEST(StripesTest, EveryStripeRunsOnceAndAThrowingStripeFailsTheCall) {
    // Atomic, because stripes may run on different threads at once.
    std::atomic<u32> ran[7] = {};
    EXPECT_TRUE(runStripes(7, [&](u32 i) { ++ran[i]; }));
    for (auto& r : ran)
        EXPECT_EQ(r.load(), 1u);
    // The exception must not leave runStripes; it comes back as a false result.
    EXPECT_FALSE(runStripes(3, [](u32 i) {
        if (i == 1)
            throw std::runtime_error("stripe");
    }));
}

// Texels read at src as the host holds RDRAM.
ByteRange rangeOf(const std::vector<u8>& bytes) {
    // The range points into the vector, which must outlive it and not be resized meanwhile. Its
    // end is one past the last byte.
    return {bytes.data(), bytes.data() + bytes.size()};
}

TEST(ChecksumTest, RowChecksumOfTheDocumentedExample) {
    const std::vector<u8> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // Words are read from the end of the row to its start, each xored with its byte offset.
    // 0x08070605 ^ 4 = 0x08070601; rotated left by 4 it is 0x80706010, plus 0x04030201 makes
    // 0x84736211. Adding the last word once more gives 0x88766412.
    EXPECT_EQ(rowChecksum(bytes.data(), 4, 1, 2, 8, rangeOf(bytes)), 0x88766412u);
}

TEST(ChecksumTest, ShortRowsReadTheBytesBeforeThemAndZeroBeforeTheMemory) {
    // One 16-bit texel a row: rowBytes 2, so the one word of a row starts 2 bytes before it.
    const std::vector<u8> bytes = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // Row at the very start: bytes -2 and -1 lie before the memory and count as 0.
    {
        const u32 w = 0x22110000u;
        // The offset of the word is rowBytes - 4 = -2, and it takes part in the xor as an unsigned
        // 32-bit value.
        const u32 t = w ^ static_cast<u32>(-2);
        EXPECT_EQ(rowChecksum(bytes.data(), 1, 1, 2, 2, rangeOf(bytes)), t + (t ^ 0u));
    }
    // Row two bytes in: the bytes before it are real memory.
    {
        const u32 w = 0x44332211u;
        const u32 t = w ^ static_cast<u32>(-2);
        EXPECT_EQ(rowChecksum(bytes.data() + 2, 1, 1, 2, 2, rangeOf(bytes)), t + (t ^ 0u));
    }
    // A row past the end: the missing bytes count as 0, nothing is read outside.
    {
        // Four row bytes put the word at offset 0; only 0x55 and 0x66 exist, and the two missing
        // bytes form its upper half.
        const u32 w = 0x00006655u;
        const u32 t = w ^ 0u;
        EXPECT_EQ(rowChecksum(bytes.data() + 4, 2, 1, 2, 4, rangeOf(bytes)), t + (t ^ 0u));
    }
}

TEST(ChecksumTest, FourBitPaletteChecksumCoversTheUsedEntriesOnly) {
    // An 8 x 1 CI4 texture whose largest index is 5.
    std::vector<u8> texels = {0x12, 0x05, 0x34, 0x00};
    std::vector<u8> palette(1024);
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = static_cast<u8>(i * 7 + 1);
    // Two indices share a byte, so the largest index 5 means six palette entries of 2 bytes. The
    // low word of the sum covers the texels, the high word those entries.
    const u64 sum = computeChecksum64(texels.data(), 8, 1, (2 << 8) | 0, 4, palette.data(),
                                      rangeOf(texels), rangeOf(palette));
    EXPECT_EQ(static_cast<u32>(sum), rowChecksum(texels.data(), 8, 1, 0, 4, rangeOf(texels)));
    EXPECT_EQ(static_cast<u32>(sum >> 32),
              rowChecksum(palette.data(), 6, 1, 2, 32, rangeOf(palette)));
    palette[12] ^= 0xFF; // entry 6: unused
    // The format is passed as 0 instead of 2 << 8, and the sum is still expected to be the same.
    EXPECT_EQ(computeChecksum64(texels.data(), 8, 1, 0, 4, palette.data(), rangeOf(texels),
                                rangeOf(palette)),
              sum);
    // Byte 12 stays flipped from before; as entry 6 is unused, the change in the sum comes from
    // entry 5 alone.
    palette[10] ^= 0xFF; // entry 5: used
    EXPECT_NE(computeChecksum64(texels.data(), 8, 1, 0, 4, palette.data(), rangeOf(texels),
                                rangeOf(palette)),
              sum);
    // Without a palette, or for 16-bit texels, only the low word is set.
    EXPECT_EQ(computeChecksum64(texels.data(), 8, 1, 0, 4, nullptr, rangeOf(texels), {}) >> 32, 0u);
}

TEST(HiresOptionsTest, TheSettingsComposeTheOptionWord) {
    // The settings are shared by the whole process, so the test starts from known values and puts
    // them back at the end; otherwise mode 99 would leak into later tests.
    currentSettings.restoreDefaults();
    const u32 defaults = composeHiresOptions();
    EXPECT_EQ(defaults, 0x43C00000u);
    currentSettings.textureFilter.txHiresEnable = 1;
    const u32 packs = composeHiresOptions();
    EXPECT_EQ(packs, 0x43C20000u);
    // Switching packs on adds 0x00020000, which is in the pack header mask but not in the memory
    // header mask, so the memory cache header keeps its value.
    EXPECT_EQ(packs & hiresoption::PACK_HEADER_MASK, 0x40820000u);
    EXPECT_EQ(packs & hiresoption::MEMORY_HEADER_MASK, 0x00400000u);
    struct {
        s32 filter, enhancement;
        u32 bits;
    } cases[] = {{5, 0, 0x10},   {6, 0, 0x20},  {0, 8, 0x500},  {0, 5, 0x600},
                 {0, 13, 0xC00}, {0, 1, 0x000}, {99, 99, 0x000}};
    // Both modes are set in each round, so nothing carries over. The filter lands in bits 4-7 and
    // the enhancement in bits 8-11; the out-of-range 99 gives no bits.
    for (const auto& c : cases) {
        currentSettings.textureFilter.txFilterMode = c.filter;
        currentSettings.textureFilter.txEnhancementMode = c.enhancement;
        EXPECT_EQ(composeHiresOptions() & 0xFFF, c.bits) << c.filter << ", " << c.enhancement;
    }
    currentSettings.restoreDefaults();
}

// A scale is kept while size x scale does not exceed the maximum: 512 x 4 = 2048 just fits, 600 x
// 4 = 2400 does not, but 600 x 2 = 1200 does. 1025 x 2 = 2050 is too large, leaving mode 0 and
// scale 1.
TEST(HiresScaleTest, LargeTexturesFallBackToSmallerScales) {
    struct {
        u32 mode;
        s32 size, max;
        u32 expectedMode;
        s32 scale;
    } cases[] = {
        {0x500, 600, 2048, 0x300, 2},                               // HQ4X falls back to HQ2X
        {0x500, 1100, 2048, 0, 1},                                  // and then to no scaling
        {0x500, 512, 2048, 0x500, 4}, {0xC00, 400, 2048, 0x800, 2}, // 6xBRZ falls back to 2xBRZ
        {0x900, 600, 2048, 0x900, 3}, {0x100, 1025, 2048, 0, 1},    {0x000, 16, 2048, 0, 1},
    };
    for (const auto& c : cases) {
        const HiresScale s = chooseHiresScale(c.mode, c.size, c.size, c.max, c.max);
        EXPECT_EQ(s.mode, c.expectedMode) << std::hex << c.mode << std::dec << " " << c.size;
        EXPECT_EQ(s.scale, c.scale) << std::hex << c.mode << std::dec << " " << c.size;
    }
}

} // namespace
