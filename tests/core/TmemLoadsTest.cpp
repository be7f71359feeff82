// TMEM after load block, load tile and load TLUT, byte for byte, and loads whose source leaves
// RDRAM.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <cstring>
#include <vector>

#include "core/RdpState.h"
#include "core/Tmem.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "tests/core/RdpTestMemory.h"

using rdptest::RDRAM_SIZE;

namespace {

// Loads texture data from emulated RDRAM into TMEM with the block, tile and TLUT commands and
// compares the result with bytes worked out here. The source is filled from pattern and TMEM is
// prefilled with 0xEE, so a stray write shows up as well as a missing one. A load takes its source
// from setTextureImage and its destination and line from setTile, so both must run before it.
// Further cases cover sources that cross the end of RDRAM, a texture that lies in a rendered frame
// buffer, and the mask rules of the tile setters.
constexpr u32 IMAGE = 0x2000;

// The factor 7 is odd, so 256 consecutive offsets give 256 different bytes and a copy shifted by
// less than that cannot match by chance. Offsets 0, 1 and 2 give 3, 10 and 17.
u8 pattern(u32 i) {
    return static_cast<u8>(i * 7 + 3);
}

class TmemLoads : public ::testing::Test {
  protected:
    rdptest::RdpTestMemory memory;

    // The pattern index counts from the start of the image, not from address 0, so expected bytes
    // are written as pattern(offset into the image).
    void fillImage(u32 address, u32 bytes) {
        for (u32 i = 0; i < bytes; ++i)
            memory.write8(address + i, pattern(i));
    }
    // Returns a copy, so a snapshot taken before a load stays unchanged and == compares the whole
    // of TMEM with it.
    std::array<u8, TMEM_SIZE> tmem() const {
        std::array<u8, TMEM_SIZE> copy;
        std::memcpy(copy.data(), tmemImage, TMEM_SIZE);
        return copy;
    }
    // A 32-bit texel read back the way the texture decoder reads a 32-bit tile:
    // high half in the lower bank, low half 0x400 halves above, rows swizzled.
    static u32 readTexel32(u32 tmemWord, u32 line, u32 row, u32 column) {
        const u32 rowStart = tmemWord * 4 + 4 * line * row;
        // XOR 1 swaps the two halves of a 32-bit pair, and XOR 3 on odd rows also swaps the 32-bit
        // words of the 64-bit word. Column 0 of a row starting at half 32 is read at 33 if the row
        // is even and at 35 if it is odd. The mask wraps within the 0x400 halves of the lower
        // bank.
        const u32 k = ((rowStart + column) ^ (row % 2 == 1 ? 3u : 1u)) & 0x3FF;
        const u16 high = tmemHalf(k);        // host order: N64 bytes R, G as a big-endian value
        const u16 low = tmemHalf(k | 0x400); // B, A
        return static_cast<u32>(high) << 16 | low;
    }
};

// Exchanges the two 32-bit halves of the 64-bit word at wordByte. The mask wraps past the end of
// TMEM, so wordByte 0x1000 means byte 0.
void swapHalves(std::array<u8, TMEM_SIZE>& bytes, u32 wordByte) {
    for (u32 b = 0; b < 4; ++b)
        std::swap(bytes[(wordByte + b) & 0xFFF], bytes[(wordByte + 4 + b) & 0xFFF]);
}

struct BlockCase {
    const char* name;
    u32 size;
    u32 texels;
    u32 tmemWord;
    // Fraction of a texture line that one 64-bit word covers, with 0x800 as a whole line. At 0x400
    // the line changes after two words, and at 0 it stays even throughout.
    u32 dxt;
    // Size after rounding up to whole 64-bit words: five 16-bit texels are 10 bytes and load as
    // 16.
    u32 expectedBytes;
    bool (*oddLine)(u32 word); // which 64-bit words the dxt counter puts on odd lines
};

TEST_F(TmemLoads, LoadBlockCopiesBytesAndSwapsTheWordsOfOddLines) {
    // The last row starts at word 0x1FE, or 510, and loads four words: 510, 511, 0 and 1. Words
    // 511 and 1 are the odd ones and get swapped.
    const BlockCase cases[] = {
        {"4-bit, no dxt", PIXEL_SIZE_4BIT, 64, 0, 0, 32, [](u32) { return false; }},
        {"8-bit, dxt one word per line", PIXEL_SIZE_8BIT, 40, 8, 0x800, 40,
         [](u32 n) { return n % 2 == 1; }},
        {"16-bit, dxt two words per line", PIXEL_SIZE_16BIT, 20, 16, 0x400, 40,
         [](u32 n) { return n % 4 >= 2; }},
        {"16-bit, 5 texels round up to a word", PIXEL_SIZE_16BIT, 5, 3, 0, 16,
         [](u32) { return false; }},
        {"8-bit wrapping at the end of TMEM", PIXEL_SIZE_8BIT, 32, 0x1FE, 0x800, 32,
         [](u32 n) { return n % 2 == 1; }},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(tmemImage, 0xEE, TMEM_SIZE);
        fillImage(IMAGE, 256);
        setTextureImage(IMAGE_FORMAT_CI, c.size, 64, IMAGE);
        setTile(IMAGE_FORMAT_CI, c.size, 0, c.tmemWord, 7, 0, 0, 0, 0, 0, 0, 0);
        // Taken after the 0xEE fill, so bytes outside the load are expected to keep that value.
        std::array<u8, TMEM_SIZE> expected = tmem();
        // Lays the bytes down in source order first; the swaps below then exchange halves already
        // in place. In the row at word 8 with dxt 0x800, byte 72 first holds pattern(8) and ends
        // up with pattern(12).
        for (u32 i = 0; i < c.expectedBytes; ++i)
            expected[(c.tmemWord * 8 + i) & 0xFFF] = pattern(i);
        for (u32 n = 0; n < c.expectedBytes / 8; ++n)
            if (c.oddLine(n))
                swapHalves(expected, (c.tmemWord + n) * 8);

        rdpLoadBlock(7, 0, 0, c.texels - 1, c.dxt); // load block counts texels, not 10.2
        EXPECT_EQ(tmem(), expected);
        // The load is recorded under the TMEM word where it starts, with the rounded size.
        EXPECT_EQ(rdpState.loadInfo[c.tmemWord].bytes, c.expectedBytes);
        EXPECT_EQ(rdpState.loadTileIndex, 7u);
        EXPECT_EQ(rdpState.tiles[7].loadType, LOAD_TYPE_BLOCK);
    }
}

TEST_F(TmemLoads, LoadBlockOf32BitTexelsSplitsHalvesBetweenTheBanks) {
    constexpr u32 texels = 8;
    // The 64 bytes after the eight texels hold pattern as well, so an overlong copy would replace
    // the 0xEE checked below.
    fillImage(IMAGE, texels * 4 + 64);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 64, IMAGE);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 4, 0x10, 7, 0, 0, 0, 0, 0, 0, 0);
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    rdpLoadBlock(7, 0, 0, texels - 1, 0);
    for (u32 j = 0; j < texels; ++j)
        EXPECT_EQ(readTexel32(0x10, 4, 0, j), memory.read32(IMAGE + 4 * j)) << "texel " << j;
    // Eight texels fill two 64-bit words of each bank and nothing more.
    const u8* lower = tmemImage + 0x10 * 8;
    // Eight texels are 32 bytes, 16 for each bank, so byte 16 is the first one past the load.
    EXPECT_EQ(lower[16], 0xEE);
    EXPECT_EQ(lower[-1], 0xEE);
    EXPECT_EQ(tmemImage[0x800 + 0x10 * 8 + 16], 0xEE);
}

struct TileCase {
    const char* name;
    u32 size;
    u32 texels;
    u32 rowBytes; // bytes copied per row: padded to a 64-bit word except for 4-bit texels
};

TEST_F(TmemLoads, LoadTileCopiesPaddedRowsAndSwapsOddRows) {
    const TileCase cases[] = {
        {"4-bit, 6 texels", PIXEL_SIZE_4BIT, 6, 3},
        {"8-bit, 5 texels", PIXEL_SIZE_8BIT, 5, 8},
        {"16-bit, 5 texels", PIXEL_SIZE_16BIT, 5, 16},
    };
    constexpr u32 imageWidth = 40, uls = 3, ult = 2, rows = 3, line = 2, tmemWord = 0x20;
    for (const TileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Bytes per image row: the size code doubles the width at each step and the final shift
        // accounts for half-byte texels. A width of 40 gives 20, 40 and 80 bytes for 4, 8 and 16
        // bits.
        const u32 bpl = (imageWidth << c.size) >> 1;
        fillImage(IMAGE, bpl * 8);
        std::memset(tmemImage, 0xEE, TMEM_SIZE);
        setTextureImage(IMAGE_FORMAT_I, c.size, imageWidth, IMAGE);
        setTile(IMAGE_FORMAT_I, c.size, line, tmemWord, 7, 0, 0, 0, 0, 0, 0, 0);
        std::array<u8, TMEM_SIZE> expected = tmem();
        // Source offset of the first texel. For 16 bits it is 6 + 2 * 80 = 166; for 4 bits it is 1
        // + 2 * 20 = 41, since an odd left edge rounds down to a whole byte.
        const u32 first = ((uls << c.size) >> 1) + ult * bpl;
        for (u32 i = 0; i < rows; ++i) {
            const u32 rowByte = (tmemWord + i * line) * 8;
            for (u32 b = 0; b < c.rowBytes; ++b)
                expected[rowByte + b] = pattern(first + i * bpl + b);
            // rowBytes / 8 is 0 for the 3-byte rows of the 4-bit case, so its odd row is expected
            // unswapped.
            if (i % 2 == 1)
                for (u32 w = 0; w < c.rowBytes / 8; ++w)
                    swapHalves(expected, rowByte + 8 * w);
        }
        // Coordinates are 10.2 fixed point and the lower right corner is inclusive: five texels
        // from 3 end at 7, passed as 28.
        loadTile(7, uls << 2, ult << 2, (uls + c.texels - 1) << 2, (ult + rows - 1) << 2);
        EXPECT_EQ(tmem(), expected);
        const TmemLoadInfo& info = rdpState.loadInfo[tmemWord];
        EXPECT_EQ(info.width, c.texels);
        EXPECT_EQ(info.height, rows);
        // The recorded size follows the tile's line, not the bytes copied: 2 * 8 * 3 = 48 even
        // where only 3 bytes per row were written.
        EXPECT_EQ(info.bytes, line * 8 * rows);
        EXPECT_EQ(rdpState.tiles[7].loadType, LOAD_TYPE_TILE);
    }
}

TEST_F(TmemLoads, LoadTileOf32BitTexelsReadsBackThroughTheTexelLayout) {
    constexpr u32 imageWidth = 16, uls = 2, ult = 1, width = 5, rows = 3, line = 2, tmemWord = 0x08;
    fillImage(IMAGE, imageWidth * 4 * 8);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, imageWidth, IMAGE);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, line, tmemWord, 7, 0, 0, 0, 0, 0, 0, 0);
    loadTile(7, uls << 2, ult << 2, (uls + width - 1) << 2, (ult + rows - 1) << 2);
    for (u32 i = 0; i < rows; ++i)
        for (u32 j = 0; j < width; ++j)
            EXPECT_EQ(readTexel32(tmemWord, line, i, j),
                      memory.read32(IMAGE + ((ult + i) * imageWidth + uls + j) * 4))
                << "row " << i << " texel " << j;
    // Doubled because a 32-bit row takes its line in both banks: 2 * 8 * 3 * 2 = 96.
    EXPECT_EQ(rdpState.loadInfo[tmemWord].bytes, line * 8 * rows * 2);
}

// Each entry's hash seeds the next one, so the result depends on the order of the sixteen entries
// as well as on their values.
u32 paletteCrc(const std::vector<u16>& entries, u32 palette) {
    u32 crc = 0xFFFFFFFF;
    for (u32 e = 0; e < 16; ++e) {
        const u16 value = entries[palette * 16 + e];
        // The high byte goes first, as it lies in N64 memory, so the hash does not depend on the
        // host's byte order.
        const u8 bytes[2] = {static_cast<u8>(value >> 8), static_cast<u8>(value)};
        crc = XXH32(bytes, 2, crc);
    }
    return crc;
}

TEST_F(TmemLoads, TlutOf256EntriesFillsAllPalettesAndTheirChecksums) {
    std::vector<u16> entries(256);
    for (u32 e = 0; e < 256; ++e) {
        // Multiplying by 0x0101 puts e into both bytes, so the 256 entries all differ. Entry 1 is
        // 0x0101 ^ 0x8421 = 0x8520.
        entries[e] = static_cast<u16>(e * 0x0101 ^ 0x8421);
        memory.write16(IMAGE + 2 * e, entries[e]);
    }
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 256, IMAGE);
    // TMEM word 0x100 is byte 0x800, the start of the palette half.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, 0x100, 7, 0, 0, 0, 0, 0, 0, 0);
    // Cleared so that the flag checked at the end can only come from this load.
    rdpState.changed = 0;
    loadTLUT(7, 0, 0, 255 << 2, 0);

    for (u32 e = 0; e < 256; ++e) {
        const u8* word = tmemImage + 0x800 + 8 * e;
        u16 host;
        std::memcpy(&host, word, 2);
        // An entry sits high byte first at the start of its own 64-bit word. A little-endian host
        // reads 0x8520 as 0x2085, and the swap restores it.
        EXPECT_EQ(static_cast<u16>(host << 8 | host >> 8), entries[e]) << "entry " << e;
        for (u32 b = 2; b < 8; ++b)
            EXPECT_EQ(word[b], 0xEE) << "entry " << e << " byte " << b;
    }
    // An assertion, so the first changed byte ends the test instead of reporting up to 2048
    // failures.
    for (u32 b = 0; b < 0x800; ++b)
        ASSERT_EQ(tmemImage[b], 0xEE) << "texel half changed at " << b;
    u32 crcs[16];
    for (u32 p = 0; p < 16; ++p) {
        crcs[p] = paletteCrc(entries, p);
        EXPECT_EQ(rdpState.paletteCRC[p], crcs[p]) << "palette " << p;
    }
    // The checksum of the full palette is taken over the sixteen palette checksums, not over the
    // entries again.
    EXPECT_EQ(rdpState.paletteCRC256, XXH32(crcs, sizeof crcs, 0xFFFFFFFF));
    EXPECT_NE(rdpState.changed & CHANGED_TMEM, 0u);
}

TEST_F(TmemLoads, TlutIntoTheTexelHalfDoesNothing) {
    memory.write16(IMAGE, 0x1234);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 256, IMAGE);
    // Word 0xFF is the last one below the palette half, so this is the nearest destination that
    // must be refused.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, 0xFF, 7, 0, 0, 0, 0, 0, 0, 0);
    const auto before = tmem();
    loadTLUT(7, 0, 0, 15 << 2, 0);
    EXPECT_EQ(tmem(), before);
    EXPECT_EQ(rdpState.paletteCRC256, 0u);
}

TEST_F(TmemLoads, TlutRunningPastRdramLoadsOnlyTheEntriesInside) {
    const u32 address = RDRAM_SIZE - 8; // four entries fit
    for (u32 e = 0; e < 4; ++e)
        memory.write16(address + 2 * e, static_cast<u16>(0xA000 + e));
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 16, address);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, 0x100, 7, 0, 0, 0, 0, 0, 0, 0);
    rdptest::LogWatch log;
    loadTLUT(7, 0, 0, 15 << 2, 0);
    for (u32 e = 0; e < 4; ++e) {
        u16 host;
        std::memcpy(&host, tmemImage + 0x800 + 8 * e, 2);
        EXPECT_EQ(static_cast<u16>(host << 8 | host >> 8), 0xA000 + e);
    }
    // The fifth entry would start at RDRAM_SIZE, so its TMEM word keeps the fill.
    EXPECT_EQ(tmemImage[0x800 + 8 * 4], 0xEE);
    EXPECT_NE(log.added().find("Load TLUT"), std::string::npos);
}

TEST_F(TmemLoads, LoadBlockPastRdramLoadsNothing) {
    fillImage(RDRAM_SIZE - 64, 64);
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    const auto before = tmem();
    rdptest::LogWatch log;
    for (u32 size : {PIXEL_SIZE_8BIT, PIXEL_SIZE_32BIT}) {
        setTextureImage(IMAGE_FORMAT_RGBA, size, 64, RDRAM_SIZE - 64);
        setTile(IMAGE_FORMAT_RGBA, size, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0);
        // 128 texels need 128 bytes at 8 bits and 512 at 32 bits, but only 64 are left. A block
        // that does not fit is dropped whole, whereas a TLUT or tile load keeps the part inside.
        rdpLoadBlock(7, 0, 0, 127, 0);
        EXPECT_EQ(tmem(), before) << "size " << size;
    }
    EXPECT_NE(log.added().find("Load block"), std::string::npos);
}

TEST_F(TmemLoads, LoadTilePastRdramStopsAtItsEnd) {
    // 16-bit image of 32 texels a row whose third row crosses the end of RDRAM.
    const u32 bpl = 64;
    const u32 address = RDRAM_SIZE - 2 * bpl - 16;
    fillImage(address, 2 * bpl + 16);
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 32, address);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    rdptest::LogWatch log;
    loadTile(7, 0, 0, 31 << 2, 7 << 2);
    // Rows 0 and 1 whole; row 2 holds the 16 bytes that RDRAM still has (odd rows swapped).
    EXPECT_EQ(tmemImage[0], pattern(0));
    // Row 1 starts at TMEM byte 64 and is swapped, so its first source byte lands four bytes
    // further on.
    EXPECT_EQ(tmemImage[64 + 4], pattern(bpl));
    EXPECT_EQ(tmemImage[128 + 15], pattern(2 * bpl + 15));
    EXPECT_EQ(tmemImage[128 + 16], 0xEE);
    EXPECT_EQ(tmemImage[192], 0xEE);
    EXPECT_NE(log.added().find("Load tile"), std::string::npos);

    // 32-bit rows beyond RDRAM are not read either.
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 1024, RDRAM_SIZE - 4096);
    // A row of 1024 texels at 4 bytes is 4096 bytes, so exactly one row lies between the image
    // address and the end of RDRAM.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    loadTile(7, 0, 0, 15 << 2, 1023 << 2);
    EXPECT_EQ(readTexel32(0, 8, 0, 0), memory.read32(RDRAM_SIZE - 4096));
    // Row 1 starts at half 32, and 32 ^ 3 = 35 is where its first texel would go.
    EXPECT_EQ(tmemHalf(((8 * 4 * 1) ^ 3) & 0x3FF), 0xEEEE); // row 1 lies outside
}

TEST_F(TmemLoads, ATextureInARenderedFrameBufferIsTakenFromTheGpu) {
    currentSettings.frameBufferEmulation.enable = 1;
    constexpr u32 buffer = 0x40000;
    FrameBufferRegistry::instance().selectBuffer(buffer, IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 64,
                                                 false);
    FrameBuffer* frameBuffer = FrameBufferRegistry::instance().current;
    // Nothing has been drawn, so the extent is set by hand. The end address is inclusive: 64 * 32
    // * 2 = 4096 bytes end at 0x40FFF.
    frameBuffer->height = 32;
    frameBuffer->endAddress = buffer + 64 * 32 * 2 - 1;
    // Another colour image takes over, so the first one is a finished picture to sample.
    FrameBufferRegistry::instance().selectBuffer(0x80000, IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 64,
                                                 false);
    fillImage(buffer, 64 * 32 * 2);
    std::memset(tmemImage, 0xEE, TMEM_SIZE);
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 64, buffer);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 16, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    loadTile(7, 0, 4 << 2, 63 << 2, 7 << 2);
    EXPECT_EQ(tmemImage[0], 0xEE) << "nothing is copied into TMEM";
    EXPECT_EQ(rdpState.tiles[7].textureMode, TEXTURE_MODE_FRAMEBUFFER);
    // The tile keeps the start of the buffer although the load begins at row 4; the row is kept in
    // loadUlt, in whole texels.
    EXPECT_EQ(rdpState.tiles[7].frameBufferAddress, buffer);
    EXPECT_EQ(rdpState.tiles[0].textureMode, TEXTURE_MODE_FRAMEBUFFER)
        << "tiles on the same TMEM area follow";
    EXPECT_EQ(frameBuffer->loadType, LOAD_TYPE_TILE);
    EXPECT_EQ(frameBuffer->loadUlt, 4u);

    // The host's own colour frame buffer is dropped, and the texture loads from RDRAM.
    frameBuffer->cfb = 1;
    loadTile(7, 0, 0, 63 << 2, 1 << 2);
    EXPECT_EQ(tmemImage[0], pattern(0));
    EXPECT_EQ(rdpState.tiles[7].textureMode, TEXTURE_MODE_NORMAL);
    // The registry no longer holds the buffer after this load, so frameBuffer must not be used
    // from here on.
    EXPECT_EQ(FrameBufferRegistry::instance().findBufferContaining(buffer), nullptr);
}

TEST_F(TmemLoads, SetTileAndTileSizeMaskRules) {
    // The clamp and mirror fields go in as 1 and come out as 3, because the clamp bit, 2, is
    // added.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 4, 0, 3, 0, 1, 1, 0, 0, 0, 0);
    // A reference into the tile array, so it also shows what the later calls write to tile 3.
    const TileDescriptor& tile = rdpState.tiles[3];
    EXPECT_EQ(tile.cms, 3u) << "mask 0 forces the clamp bit";
    EXPECT_EQ(tile.cmt, 3u);
    EXPECT_EQ(tile.commandMaskS, 0u);

    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 4, 0, 3, 0, 0, 0, 6, 7, 0, 0);
    // The masks of 6 and 7 are cut to what the tile size needs: 16 texels across need 4 bits and 2
    // rows need 1.
    setTileSize(3, 0, 0, 15 << 2, 1 << 2);
    EXPECT_EQ(tile.masks, 4u);
    EXPECT_EQ(tile.commandMaskS, 4u);
    EXPECT_EQ(tile.maskt, 1u);
    EXPECT_EQ(tile.commandMaskT, 1u);
    EXPECT_EQ(tile.lrs, 15u);
    EXPECT_FLOAT_EQ(tile.flrs, 15.0f);
}

} // namespace
