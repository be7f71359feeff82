// N64 texel decoding: converters, fetches, the format table and the TMEM reader's wrap rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Tmem.h"
#include "textures/TexelFormats.h"

namespace {

// Checks N64 texel decoding from the bottom up: colour converters on plain values, then fetchers
// that pick one element out of TMEM, then the table that maps palette mode, size and format to
// fetchers and GL formats, and last the reader that decodes whole tiles. TMEM is a global byte
// array, so the tests that plant bytes in it use a fixture that zeroes it first. Expected colours
// are packed with red in the low byte, while N64 values are written in their own notation and
// swapped before use.
u32 rgba(u32 r, u32 g, u32 b, u32 a) {
    return r | g << 8 | b << 16 | a << 24;
}
// The RGBA5551 converter takes a half-word as it lies in TMEM, high byte first, so a value in N64
// notation is swapped before the call: 0x07C1 becomes 0xC107.
u16 swap16(u16 v) {
    return static_cast<u16>(v << 8 | v >> 8);
}

TEST(TexelConverters, Rgba5551ExpandsByRoundingNotReplication) {
    EXPECT_EQ(convertRGBA5551ToRGBA8888(swap16(0x07C1)), rgba(0, 255, 0, 255));
    // Red 3 tells the two ways of widening apart: 3 * 255 / 31 = 24.7 rounds to 25, while
    // repeating the top bits would give 3 << 3 | 3 >> 2 = 24.
    EXPECT_EQ(convertRGBA5551ToRGBA8888(swap16(3 << 11)), rgba(25, 0, 0, 0));
    EXPECT_EQ(convertRGBA5551ToRGBA8888(swap16(0xFFFF)), rgba(255, 255, 255, 255));
    for (u32 v = 0; v < 32; ++v)
        EXPECT_EQ(five2Eight[v], static_cast<u8>(v * 255.0 / 31.0 + 0.5)) << v;
}

TEST(TexelConverters, IntensityAlphaFromTheTables) {
    // Nibble 0b1011: intensity index 5, alpha bit 1.
    EXPECT_EQ(convertIA31ToRGBA8888(0b1011), rgba(182, 182, 182, 255));
    // Intensity 5 of 7 scales to 182 in 8 bits (5 * 255 / 7 = 182.1) but to 11 in 4 bits (5 * 15 /
    // 7 = 10.7), hence 0xB three times and 0xF for the alpha bit.
    EXPECT_EQ(convertIA31ToRGBA4444(0b1011), 0xBBBF);
    EXPECT_EQ(convertIA31ToRGBA8888(0b1000), rgba(146, 146, 146, 0));
    EXPECT_EQ(convertIA44ToRGBA8888(0x3C), rgba(51, 51, 51, 204));
    EXPECT_EQ(convertI4ToRGBA8888(0x7), rgba(119, 119, 119, 119));
    EXPECT_EQ(convertRGBA8888ToRGBA4444(rgba(0xAB, 0xCD, 0xEF, 0x12)), 0xACE1);
}

class TmemTest : public ::testing::Test {
  protected:
    void SetUp() override { std::memset(tmemImage, 0, TMEM_SIZE); }
    // Palette entries sit in the upper half of TMEM, one per 64-bit word, so entry 0x25 goes to
    // byte 0x800 + 0x128. The fetch tests read the first half-word of that word.
    static void setPalette(u32 entry, u16 n64Value) {
        const u16 host = swap16(n64Value);
        std::memcpy(tmemImage + 0x800 + 8 * entry, &host, 2);
    }
};

TEST_F(TmemTest, FetchesReadTheirElementWithTheOddRowSwizzle) {
    // 4-bit: byte (x >> 1) ^ 4 on odd rows, high nibble for even x.
    tmemImage[1] = 0xA5;
    tmemImage[1 ^ 4] = 0x3C;
    EXPECT_EQ(texelI4To16(tmemImage, 2, 0, 0), 0xAAAAu);
    EXPECT_EQ(texelI4To16(tmemImage, 3, 0, 0), 0x5555u);
    EXPECT_EQ(texelI4To16(tmemImage, 2, 2, 0), 0x3333u);
    // 8-bit and 16-bit elements.
    tmemImage[9] = 0x7F;
    EXPECT_EQ(texelI8To32(tmemImage, 9, 0, 0), rgba(0x7F, 0x7F, 0x7F, 0x7F));
    // A third argument of 2 stands for an odd row and moves the address by 4 bytes at each element
    // size: 8-bit index 13 ^ 4 reads byte 9, and 16-bit index 0 ^ 2 reads the half-word at byte 4.
    EXPECT_EQ(texelI8To32(tmemImage, 13, 2, 0), rgba(0x7F, 0x7F, 0x7F, 0x7F));
    tmemImage[4] = 0x80; // N64 half-word 0x80FF at byte 4: IA16, I 0x80, A 0xFF
    tmemImage[5] = 0xFF;
    EXPECT_EQ(texelIA16To32(tmemImage, 2, 0, 0), rgba(0x80, 0x80, 0x80, 0xFF));
    EXPECT_EQ(texelIA16To32(tmemImage, 0, 2, 0), rgba(0x80, 0x80, 0x80, 0xFF));
    EXPECT_EQ(texelIA16To16(tmemImage, 2, 0, 0), 0x888Fu);
}

TEST_F(TmemTest, PaletteFetches) {
    setPalette(0x25, 0xF801); // red, alpha
    setPalette(0x05, 0x07C1); // green, alpha
    tmemImage[0] = 0x52;      // CI4 texels 5 and 2
    // The last argument is the palette number and supplies the upper four index bits: palette 2
    // with texel 5 reads entry 0x25. The CI8 fetch below has a full 8-bit index and passes 0.
    EXPECT_EQ(texelCI4RGBA16To32(tmemImage, 0, 0, 2), rgba(255, 0, 0, 255));
    EXPECT_EQ(texelCI4RGBA16To16(tmemImage, 0, 0, 2), 0xF801u);
    EXPECT_EQ(texelCI4RGBA16To32(tmemImage, 1, 0, 0), convertRGBA5551ToRGBA8888(0))
        << "entry 2 is empty";
    tmemImage[3] = 0x05;
    EXPECT_EQ(texelCI8RGBA16To32(tmemImage, 3, 0, 0), rgba(0, 255, 0, 255));
    // IA16 palette entry: host low byte intensity, high byte alpha.
    const u16 ia = 0x40C0; // intensity 0xC0, alpha 0x40 as a host word
    std::memcpy(tmemImage + 0x800 + 8 * 0x10, &ia, 2);
    tmemImage[8] = 0x10;
    EXPECT_EQ(texelCI8IA16To32(tmemImage, 8, 0, 0), rgba(0xC0, 0xC0, 0xC0, 0x40));
    // CI16 with an IA16 palette takes its index from the texel's low byte and swaps the entry's
    // roles.
    tmemImage[16] = 0x99;
    tmemImage[17] = 0x10;
    // Element 8 covers bytes 16 and 17. The index is 0x10 from byte 17; the 0x99 in byte 16 would
    // lead to an entry that was never set.
    EXPECT_EQ(texelCI16IA16To32(tmemImage, 8, 0, 0), rgba(0x40, 0x40, 0x40, 0xC0));
    EXPECT_EQ(texelCI16IA16To16(tmemImage, 8, 0, 0), (0x0u << 12) | 0x4u * 0x111u);
}

TEST(TextureFormatTable, RowsFollowTheirBlocks) {
    using namespace texformat;
    struct Case {
        u32 lut, size, format;
        TexelFetcher fetch16, fetch32;
        u32 glType16, autoFormat, lineShift, maxTexels;
    };
    // Fetchers are compared by address. YUV rows hold texelZero because the tile reader decodes
    // YUV by itself, as the YUV test below shows by passing texelZero and still getting colours.
    const Case cases[] = {
        {0, SIZE_4B, FORMAT_I, texelI4To16, texelI4To32, UNSIGNED_SHORT_4_4_4_4, RGBA4, 4, 8192},
        {0, SIZE_8B, FORMAT_CI, texelI8To16, texelI8To32, UNSIGNED_SHORT_4_4_4_4, RGBA8, 3, 4096},
        {0, SIZE_16B, FORMAT_RGBA, texelRGBA16To16, texelRGBA16To32, UNSIGNED_SHORT_5_5_5_1,
         RGB5_A1, 2, 2048},
        {0, SIZE_16B, FORMAT_YUV, texelZero, texelZero, UNSIGNED_SHORT_4_4_4_4, RGBA8, 2, 2048},
        {0, SIZE_16B, FORMAT_I, texelZero, texelZero, UNSIGNED_SHORT_4_4_4_4, RGBA4, 0, 2048},
        {0, SIZE_32B, FORMAT_RGBA, texelRGBA32To16, texelRGBA32To32, UNSIGNED_SHORT_4_4_4_4, RGBA8,
         2, 1024},
        {2, SIZE_4B, FORMAT_CI, texelCI4RGBA16To16, texelCI4RGBA16To32, UNSIGNED_SHORT_5_5_5_1,
         RGB5_A1, 4, 4096},
        {2, SIZE_4B, FORMAT_YUV, texelZero, texelZero, UNSIGNED_SHORT_4_4_4_4, RGBA4, 4, 8192},
        {2, SIZE_16B, FORMAT_RGBA, texelCI16RGBA16To16, texelRGBA16To32, UNSIGNED_SHORT_5_5_5_1,
         RGB5_A1, 2, 2048},
        {2, SIZE_32B, FORMAT_RGBA, texelRGBA32To16, texelRGBA32To32, UNSIGNED_SHORT_4_4_4_4, RGBA8,
         2, 1024},
        {3, SIZE_8B, FORMAT_I, texelCI8IA16To16, texelCI8IA16To32, UNSIGNED_SHORT_4_4_4_4, RGBA8, 3,
         2048},
        {3, SIZE_16B, FORMAT_IA, texelCI16IA16To16, texelCI16IA16To32, UNSIGNED_SHORT_4_4_4_4,
         RGBA8, 2, 2048},
    };
    for (const Case& c : cases) {
        const TextureFormatParams& row = textureFormat(c.lut, c.size, c.format);
        SCOPED_TRACE(testing::Message()
                     << "lut " << c.lut << " size " << c.size << " format " << c.format);
        EXPECT_EQ(row.fetch16, c.fetch16);
        EXPECT_EQ(row.fetch32, c.fetch32);
        EXPECT_EQ(row.glType16, c.glType16);
        EXPECT_EQ(row.autoFormat, c.autoFormat);
        EXPECT_EQ(row.lineShift, c.lineShift);
        EXPECT_EQ(row.maxTexels, c.maxTexels);
        EXPECT_EQ(row.glInternalFormat32, RGBA8);
    }
    // Palette mode 1 decodes exactly as mode 2.
    for (u32 i = 0; i < 20; ++i) {
        // The table holds 20 consecutive rows per palette mode, so 20 + i and 40 + i are the same
        // size and format in modes 1 and 2.
        EXPECT_EQ(textureFormatTable()[20 + i].fetch16, textureFormatTable()[40 + i].fetch16);
        EXPECT_EQ(textureFormatTable()[20 + i].autoFormat, textureFormatTable()[40 + i].autoFormat);
    }
}

TEST(TexelWrap, MaskMirrorAndClamp) {
    const TexelWrap mirror = makeTexelWrap(8, 0, 3, 0, 1);
    // Mirroring lets coordinates run past the tile size of 8 before they fold back: 9 becomes 15 -
    // 9 = 6. Without the mirror flag the same tile stops 9 at 7, as checked further down.
    for (u16 c = 0; c < 16; ++c)
        EXPECT_EQ(mirror.apply(c), c < 8 ? c : 15 - c) << c;
    const TexelWrap wrap = makeTexelWrap(16, 0, 3, 0, 0);
    EXPECT_EQ(wrap.apply(9), 1);
    EXPECT_EQ(wrap.apply(7), 7);
    EXPECT_EQ(makeTexelWrap(8, 0, 3, 0, 0).apply(9), 7)
        << "the clamp to the tile comes before the mask";
    const TexelWrap clamp = makeTexelWrap(8, 5, 3, 1, 0);
    EXPECT_EQ(clamp.apply(6), 4);
    const TexelWrap none = makeTexelWrap(8, 0, 0, 0, 0);
    EXPECT_EQ(none.apply(20), 7);
}

TEST_F(TmemTest, ThirtyTwoBitTilesReadSplitHalvesWithRowSwizzle) {
    // Texel at 16-bit index k: red/green at word k, blue/alpha at word k | 0x400.
    auto put = [](u32 k, u8 r, u8 g, u8 b, u8 a) {
        u16 lo = static_cast<u16>(r | g << 8), hi = static_cast<u16>(b | a << 8);
        std::memcpy(tmemImage + 2 * k, &lo, 2);
        std::memcpy(tmemImage + 2 * (k | 0x400), &hi, 2);
    };
    TmemTexture t;
    t.size = SIZE_32B;
    t.format = FORMAT_RGBA;
    t.width = t.realWidth = 2;
    t.height = t.realHeight = 2;
    t.clampWidth = 2;
    // One line is a 64-bit word, or four 16-bit indices, which is why the second row starts at
    // index 4 below.
    u32 line = 1;
    put(0 ^ 1, 1, 2, 3, 4);
    put(1 ^ 1, 5, 6, 7, 8);
    put((4 + 0) ^ 3, 9, 10, 11, 12); // odd row: (rowStart + s) ^ 3
    put((4 + 1) ^ 3, 13, 14, 15, 16);
    std::vector<u32> out(4);
    // No fetcher is needed here: a 32-bit tile is put together from its two TMEM halves inside the
    // reader.
    readTmemTexels(t, out.data(), texformat::RGBA8, nullptr, line);
    // byteswap16 of each half: the N64 value is red << 8 | green, i.e. bytes G,R,A,B in memory.
    EXPECT_EQ(out[0], rgba(2, 1, 4, 3));
    EXPECT_EQ(out[1], rgba(6, 5, 8, 7));
    EXPECT_EQ(out[2], rgba(10, 9, 12, 11));
    EXPECT_EQ(out[3], rgba(14, 13, 16, 15));
}

TEST_F(TmemTest, GeneralPathWrapsRowsAndColumnsAndStaysInsideTmem) {
    // An 8-bit intensity tile, 4 x 2 texels, mirrored in S.
    for (u32 i = 0; i < 8; ++i)
        tmemImage[i] = static_cast<u8>(0x10 * (i + 1));
    for (u32 i = 0; i < 8; ++i)
        tmemImage[8 + (i ^ 4)] = static_cast<u8>(0x80 + i);
    TmemTexture t;
    t.size = SIZE_8B;
    t.format = FORMAT_I;
    t.width = 4;
    t.height = 2;
    t.realWidth = 8;
    t.realHeight = 2;
    t.maskS = 2;
    t.mirrorS = 1;
    u32 line = 1;
    std::vector<u32> out(16);
    readTmemTexels(t, out.data(), texformat::RGBA8, texelI8To32, line);
    // Mask 2 gives a period of four texels, and the mirror flag reverses the second one: column 5
    // folds to 7 - 5 = 2 and reads 0x30.
    const u8 expectRow0[8] = {0x10, 0x20, 0x30, 0x40, 0x40, 0x30, 0x20, 0x10};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(out[x] & 0xFF, expectRow0[x]) << x;
    EXPECT_EQ(out[8] & 0xFF, 0x80u);
    EXPECT_EQ(out[11] & 0xFF, 0x83u);

    // Rows and columns that would pass the end of TMEM wrap instead of reading beyond it.
    TmemTexture huge;
    huge.size = SIZE_16B;
    huge.format = FORMAT_RGBA;
    // The tile starts at the last of the 512 TMEM words and steps 0x100 words per row, so 64 rows
    // span 32 times the size of TMEM.
    huge.tmem = 0x1FF;
    huge.width = huge.clampWidth = 1024;
    huge.height = huge.clampHeight = 64;
    huge.realWidth = 1024;
    huge.realHeight = 64;
    line = 0x100;
    std::vector<u16> big(1024 * 64);
    readTmemTexels(huge, big.data(), texformat::RGB5_A1, texelRGBA16To16, line);
    SUCCEED();
}

TEST_F(TmemTest, YuvRowsDecodeTexelPairs) {
    const u8 bytes[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::memcpy(tmemImage, bytes, 8);
    TmemTexture t;
    t.size = SIZE_16B;
    t.format = FORMAT_YUV;
    t.width = t.realWidth = 4;
    t.height = t.realHeight = 1;
    u32 line = 1;
    std::vector<u32> out(4);
    readTmemTexels(t, out.data(), texformat::RGBA8, texelZero, line);
    // The reader takes the line by reference and doubles it for YUV, so a caller that uses the
    // variable afterwards sees the new value.
    EXPECT_EQ(line, 2u);
    // Two neighbouring texels share bytes 1 and 3 of their four (0x22 and 0x44) and differ in the
    // third channel, which comes from byte 2 for the first and byte 0 for the second.
    EXPECT_EQ(out[0], rgba(0x44, 0x22, 0x33, 0xFF));
    EXPECT_EQ(out[1], rgba(0x44, 0x22, 0x11, 0xFF));
    EXPECT_EQ(out[2], rgba(0x88, 0x66, 0x77, 0xFF));
    EXPECT_EQ(out[3], rgba(0x88, 0x66, 0x55, 0xFF));
    // YUV yields 32-bit texels even when RGBA4 is asked for, so the destination has to be sized by
    // this answer and not by the requested format.
    EXPECT_TRUE(tmemReaderWrites32(t, texformat::RGBA4));
}

TEST_F(TmemTest, Rgba16WithAPaletteUsesThePaletteOnlyForSixteenBitOutput) {
    setPalette(0x34, 0x003F); // blue, alpha
    tmemImage[0] = 0x34;      // texel N64 value 0x3412: palette index from the high byte
    tmemImage[1] = 0x12;
    const TextureFormatParams& row = textureFormat(2, SIZE_16B, FORMAT_RGBA);
    EXPECT_EQ(row.fetch16(tmemImage, 0, 0, 0), 0x003Fu);
    EXPECT_EQ(row.fetch32(tmemImage, 0, 0, 0), convertRGBA5551ToRGBA8888(swap16(0x3412)));
}

} // namespace
