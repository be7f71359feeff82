// RDP command decoders: state words, fill rectangles into RDRAM, texture rectangles and the full
// sync.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <utility>

#include "core/Microcode.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "tests/core/RdpTestMemory.h"
#include "tests/support/RecordingPrimitiveSink.h"

using rdptest::RDRAM_SIZE;

namespace {

// Feeds hand-built command words straight to the RDP decoders and checks what they leave in
// rdpState, in the test RDRAM and in a sink that records draw calls. The fixture's helpers pack
// pixel values into command words. A rectangle is decoded against the state set before it, so the
// drawing tests issue colour image, other mode, scissor and fill colour first.
// TextureRectangleWords also places a display-list position, because a texture rectangle takes its
// coordinates and steps from the commands that follow it.
constexpr u32 OTHER_MODE_FILL = 3u << 20;
// The cycle type sits in bits 20 and 21 of the high other-mode word; a high word of 0 selects
// neither fill nor copy.
constexpr u32 OTHER_MODE_COPY = 2u << 20;

// GoogleTest builds a new fixture object for each test, but rdpState, currentSettings and the
// frame buffer registry are globals outside it, so a test sets the state it depends on.
class RdpCommands : public ::testing::Test {
  protected:
    // Frame-buffer emulation on, as by default: colour images become current frame buffers.
    void SetUp() override { currentSettings.frameBufferEmulation.enable = 1; }

    rdptest::RdpTestMemory memory;
    testsupport::RecordingPrimitiveSink sink;

    // The command stores the width minus one, so 64 pixels go in as 63. A width of 0 would wrap to
    // all ones and overwrite the size and opcode bits.
    static void colorImage(u32 size, u32 width, u32 address) {
        rdpSetColorImage(0xFF000000 | size << 19 | (width - 1), address);
    }
    // Each call also sets the low other-mode word to 0.
    static void otherModeH(u32 high) { rdpSetOtherMode(0xEF000000 | high, 0); }
    // Scissor in whole pixels.
    static void scissor(u32 ulx, u32 uly, u32 lrx, u32 lry) {
        // Corners are in quarter pixels, so a right edge of 320 is sent as 1280 in bits 12 and up.
        rdpSetScissor(0xED000000 | (ulx * 4) << 12 | uly * 4, (lrx * 4) << 12 | lry * 4);
    }
    // The lower-right corner goes in the first word and the upper-left in the second. Shifting x
    // by 14 is the same as multiplying by 4 and placing the result at bit 12, so the fraction bits
    // stay zero.
    static void fillRect(u32 ulx, u32 uly, u32 lrx, u32 lry) {
        rdpFillRectangle(0xF6000000 | lrx << 14 | lry << 2, ulx << 14 | uly << 2);
    }
};

TEST_F(RdpCommands, StateDecoders) {
    // The field is a signed 9-bit number that is doubled and incremented: 0x100 reads as -256, and
    // 2 * -256 + 1 gives -511.
    rdpSetConvert(0xEC000000 | 0x100u << 13, 0);
    EXPECT_EQ(rdpState.convert[0], -511);
    // Bit 4 of 0x1F falls on the lowest bit of the 0x0FF field, which is already set. The low four
    // bits are the top of convert[2], and 0xF8000000 supplies its other five.
    rdpSetConvert(0xEC000000 | 0x0FFu << 4 | 0x1F, 0xF8000000 | 0x1AAu << 18 | 0x155u << 9 | 0x0AA);
    EXPECT_EQ(rdpState.convert[1], 2 * 0xFF + 1);
    EXPECT_EQ(rdpState.convert[2], -1); // 9 bits all set across the two words
    EXPECT_EQ(rdpState.convert[3], 2 * (0x1AA - 0x200) + 1);
    // The last two values are neither sign-extended nor doubled: 0x155 has its ninth bit set and
    // still reads as 341.
    EXPECT_EQ(rdpState.convert[4], 0x155);
    EXPECT_EQ(rdpState.convert[5], 0x0AA);

    rdpSetKeyR(0xEB000000, 0x0FF << 16 | 0x80 << 8 | 0x40);
    EXPECT_FLOAT_EQ(rdpState.key.width[0], 255.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.center[0], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.scale[0], 64.0f / 255.0f);
    // Green and blue share one command: both 12-bit widths are in the first word, and the second
    // holds centre and scale, one byte each, green before blue.
    rdpSetKeyGB(0xEA000000 | 0x010u << 12 | 0x020, 0x11223344);
    EXPECT_FLOAT_EQ(rdpState.key.center[1], 0x11 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.scale[1], 0x22 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.width[1], 0x10 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.center[2], 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.scale[2], 0x44 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.key.width[2], 0x20 / 255.0f);

    // Cleared so that the equality check on the flags further down catches an extra flag as well
    // as a missing one.
    rdpState.changed = 0;
    // The two low bytes of the first word scale differently: 0x10 is divided by 32 and gives 0.5,
    // while 0x80 is divided by 255.
    rdpSetPrimColor(0xFA000000 | 0x10 << 8 | 0x80, 0xFF804000);
    EXPECT_FLOAT_EQ(rdpState.primColor.r, 1.0f);
    EXPECT_FLOAT_EQ(rdpState.primColor.g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.primColor.b, 64 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.primColor.a, 0.0f);
    EXPECT_FLOAT_EQ(rdpState.primColor.l, 128 / 255.0f);
    EXPECT_FLOAT_EQ(rdpState.primColor.m, 16 / 32.0f);
    // Every colour the combiner programs read marks its change, so the drawer sends it.
    EXPECT_EQ(rdpState.changed, CHANGED_PRIMCOLOR);
    rdpState.changed = 0;
    rdpSetFogColor(0xF8000000, 0x000000FF);
    rdpSetBlendColor(0xF9000000, 0xFF000000);
    EXPECT_EQ(rdpState.changed, CHANGED_FOGCOLOR | CHANGED_BLENDCOLOR);
    EXPECT_FLOAT_EQ(rdpState.fogColor[3], 1.0f);
    EXPECT_FLOAT_EQ(rdpState.blendColor[0], 1.0f);

    // The low half word 0xFFFF splits into its upper 14 bits, 0x3FFF, and its lower 2 bits, 3.
    rdpSetFillColor(0xF7000000, 0x0000FFFF);
    EXPECT_FLOAT_EQ(rdpState.fillColor.z, 0x3FFF);
    EXPECT_FLOAT_EQ(rdpState.fillColor.dz, 3);
    rdpSetPrimDepth(0xEE000000, 0x40000010);
    EXPECT_FLOAT_EQ(rdpState.primDepth.z, 0.5f);
    EXPECT_FLOAT_EQ(rdpState.primDepth.dz, 16 / 32768.0f);
    // Masked because the fog and blend colour flags are still set from the commands above.
    EXPECT_EQ(rdpState.changed & (CHANGED_FILLCOLOR | CHANGED_PRIMDEPTH),
              CHANGED_FILLCOLOR | CHANGED_PRIMDEPTH);
    rdpState.changed = 0;
    rdpSetEnvColor(0xFB000000, 0x10203040);
    EXPECT_EQ(rdpState.changed, CHANGED_ENVCOLOR);

    rdpState.changed = 0;
    // The opcode byte drops out, and the remaining 24 bits become the upper half of the 64-bit mux
    // value.
    rdpSetCombine(0xFC123456, 0x89ABCDEF);
    EXPECT_EQ(rdpState.combineMux, 0x0012345689ABCDEFull);
    rdpSetOtherMode(0xEFABCDEF, 0x12345678);
    EXPECT_EQ(rdpState.otherModeH, 0xABCDEFu);
    EXPECT_EQ(rdpState.otherModeL, 0x12345678u);
    scissor(8, 4, 320, 240);
    // Three commands have run since the flags were cleared, so this is the union of what combine,
    // other mode and scissor raise.
    EXPECT_EQ(rdpState.changed, CHANGED_COMBINE | 0x83 | CHANGED_SCISSOR | CHANGED_REJECT_BOX);
    EXPECT_FLOAT_EQ(rdpState.scissor.lrx, 320.0f);
    // The raw corner keeps quarter pixels, 4 * 4 = 16, while lrx above is in whole pixels.
    EXPECT_EQ(rdpState.scissor.rawUly, 16);

    // The width field of 63 means 64 texels, which at one byte each also makes 64 bytes per line.
    rdpSetTextureImage(0xFD000000 | IMAGE_FORMAT_CI << 21 | PIXEL_SIZE_8BIT << 19 | 63, 0x00012345);
    EXPECT_EQ(rdpState.textureImage.format, IMAGE_FORMAT_CI);
    EXPECT_EQ(rdpState.textureImage.width, 64u);
    EXPECT_EQ(rdpState.textureImage.bpl, 64u);
    EXPECT_EQ(rdpState.textureImage.address, 0x12345u);

    // Set tile: every field at its own bit position.
    rdpSetTile(0xF5000000 | 2u << 21 | 1u << 19 | 0x123u << 9 | 0x0AB,
               5u << 24 | 0x9u << 20 | 1u << 18 | 0x7u << 14 | 0x3u << 10 | 2u << 8 | 0x5u << 4 |
                   0xC);
    // Bits 24 to 26 of the second word pick the descriptor, here number 5.
    const TileDescriptor& tile = rdpState.tiles[5];
    EXPECT_EQ(tile.format, 2u);
    EXPECT_EQ(tile.size, 1u);
    EXPECT_EQ(tile.line, 0x123u);
    EXPECT_EQ(tile.tmem, 0x0ABu);
    EXPECT_EQ(tile.palette, 9u);
    EXPECT_EQ(tile.cmt, 1u);
    EXPECT_EQ(tile.maskt, 7u);
    EXPECT_EQ(tile.shiftt, 3u);
    EXPECT_EQ(tile.cms, 2u);
    EXPECT_EQ(tile.masks, 5u);
    EXPECT_EQ(tile.shifts, 0xCu);
}

// The words of a w-word-wide colour image that a fill of pixels [ulx, lrx] x [uly, lry] covers.
std::set<std::pair<u32, u32>> coveredWords(u32 pixelsPerWord, u32 ulx, u32 uly, u32 lrx, u32 lry) {
    // Keyed by row and word. The set absorbs the second pixel of a shared word, so 16-bit pixels
    // 10 to 19 give words 5 to 9.
    std::set<std::pair<u32, u32>> words;
    for (u32 y = uly; y <= lry; ++y)
        for (u32 x = ulx; x <= lrx; ++x)
            words.insert({y, x / pixelsPerWord});
    return words;
}

// One fill with its expected outcome. The last covered column is written out by hand, so the check
// does not depend on the clipping it tests.
struct FillCase {
    const char* name;
    u32 size;
    u32 width;
    u32 scissorRight;
    u32 ulx, uly, lrx, lry; // the command's corners
    u32 coveredRight;       // last pixel column that lies inside scissor and image
    f32 color[4];           // decoded fill colour for the word 0xF801F801 or 0x11223344
};

TEST_F(RdpCommands, FillRectangleWritesTheFillWordIntoRdram) {
    // The third case asks for column 40 of a 16-pixel image, so it must stop at 15 or it would run
    // into the next row. In the fourth, the scissor edge at 32 ends the fill at column 31.
    const FillCase cases[] = {
        {"16-bit", PIXEL_SIZE_16BIT, 64, 64, 10, 2, 19, 4, 19, {1.0f, 0.0f, 0.0f, 1.0f}},
        {"32-bit",
         PIXEL_SIZE_32BIT,
         64,
         64,
         3,
         1,
         6,
         3,
         6,
         {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
        {"32-bit past the image's right edge",
         PIXEL_SIZE_32BIT,
         16,
         1000,
         8,
         0,
         40,
         1,
         15,
         {0x11 / 255.0f, 0x22 / 255.0f, 0x33 / 255.0f, 0x44 / 255.0f}},
        {"16-bit past the scissor",
         PIXEL_SIZE_16BIT,
         64,
         32,
         20,
         0,
         63,
         0,
         31,
         {1.0f, 0.0f, 0.0f, 1.0f}},
    };
    constexpr u32 image = 0x10000;
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one RDRAM and one image address. Words left by an earlier case would
        // count as stray writes, because everything outside the fill must read 0.
        std::fill(memory.rdramBytes.begin(), memory.rdramBytes.end(), 0);
        sink.filledRects.clear();
        // A fill word holds two 16-bit pixels or one 32-bit pixel. 0xF801 has five red bits and
        // the alpha bit set, which decodes to opaque red.
        const u32 word = c.size == PIXEL_SIZE_16BIT ? 0xF801F801 : 0x11223344;
        colorImage(c.size, c.width, image);
        otherModeH(OTHER_MODE_FILL);
        scissor(0, 0, c.scissorRight, 200);
        rdpSetFillColor(0xF7000000, word);
        fillRect(c.ulx, c.uly, c.lrx, c.lry);

        const u32 pixelsPerWord = c.size == PIXEL_SIZE_16BIT ? 2 : 1;
        // Only the right edge is clipped here: the scissor's bottom of 200 lies far below every
        // case.
        const auto covered = coveredWords(pixelsPerWord, c.ulx, c.uly, c.coveredRight, c.lry);
        const u32 wordsPerRow = c.width / pixelsPerWord;
        // The lowest filled row is 4, so eight rows also show that nothing is written below the
        // rectangle.
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < wordsPerRow; ++x)
                EXPECT_EQ(memory.read32(image + (y * wordsPerRow + x) * 4),
                          covered.count({y, x}) ? word : 0u)
                    << "row " << y << " word " << x;

        ASSERT_EQ(sink.filledRects.size(), 1u);
        const auto& drawn = sink.filledRects[0];
        // The recorded corner is exclusive and not clipped to the image: the third case gives 41
        // although its image is 16 pixels wide.
        EXPECT_EQ(drawn.lrx, static_cast<s32>(c.lrx + 1))
            << "fill mode covers the lower-right pixel";
        EXPECT_EQ(drawn.lry, static_cast<s32>(c.lry + 1));
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(drawn.fillColor[i], c.color[i]);
        const FrameBuffer* buffer = FrameBufferRegistry::instance().current;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->rdramFilled, 1);
        EXPECT_EQ(buffer->fillColor, word);
        // The end row is exclusive as well, so a fill down to row 4 records 5.
        EXPECT_EQ(buffer->fillY1, c.lry + 1);
    }
}

// The image starts 640 bytes before the end of RDRAM: rows 0 and 1 take 512 bytes, and row 2 has
// only 128 of its 256. The command asks for ten rows.
TEST_F(RdpCommands, FillRectangleKeepsToWholeRowsInsideRdram) {
    // 32-bit rows of 256 bytes; the image's third row is cut by the end of RDRAM.
    const u32 image = RDRAM_SIZE - 2 * 256 - 128;
    colorImage(PIXEL_SIZE_32BIT, 64, image);
    otherModeH(OTHER_MODE_FILL);
    scissor(0, 0, 64, 100);
    rdpSetFillColor(0xF7000000, 0xCAFEF00D);
    // Has to exist before the fill whose log message is looked up at the end.
    rdptest::LogWatch log;
    fillRect(0, 0, 63, 9);
    for (u32 a = image; a < image + 512; a += 4)
        ASSERT_EQ(memory.read32(a), 0xCAFEF00Du) << std::hex << a;
    for (u32 a = image + 512; a < RDRAM_SIZE; a += 4)
        ASSERT_EQ(memory.read32(a), 0u) << "a partial row was written at " << std::hex << a;
    EXPECT_NE(log.added().find("Fill rectangle"), std::string::npos);
}

// Fills trust only the block that the ROM-start probe found writable; any other block is looked
// up in the memory map at each fill, so a read-only page is never written.
TEST_F(RdpCommands, FillRectangleWritesOnlyMemoryKnownToBeWritable) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Mapped directly because mprotect works on whole, page-aligned pages.
    auto* block = static_cast<u8*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    // A stray write to the second page would end the process with a signal instead of failing an
    // expectation.
    ASSERT_EQ(mprotect(block + page, page, PROT_READ), 0);
    // Put back at the end of the test. The checks in between are EXPECT because a failing ASSERT
    // would return at once and leave hostRdram pointing at the block.
    u8* const savedRdram = hostRdram;
    const u32 savedMask = rdramAddressMask;
    hostRdram = block;
    // Size minus one works as a mask because two pages make a power of two: 4096-byte pages give
    // 0x1FFF.
    rdramAddressMask = static_cast<u32>(2 * page - 1);
    // 32-bit rows of 64 bytes: the first page holds page / 64 rows.
    const u32 rowsInPage = static_cast<u32>(page / 64);
    colorImage(PIXEL_SIZE_32BIT, 16, 0);
    otherModeH(OTHER_MODE_FILL);
    // Spans both pages, so the scissor cannot be what keeps the second fill out of the read-only
    // page.
    scissor(0, 0, 16, 2 * rowsInPage);
    rdpSetFillColor(0xF7000000, 0x12345678);
    // With null no block is trusted and the fill relies on the memory map; with the block itself,
    // the first page is trusted.
    for (const u8* probed : {static_cast<const u8*>(nullptr), static_cast<const u8*>(block)}) {
        // Probed: the probe saw only the first page, which is what it trusts.
        rspState.probedRdram = probed;
        rspState.probedRdramSize = static_cast<u32>(page);
        fillRect(0, 0, 15, rowsInPage - 1);
        EXPECT_EQ(memory.read32(0), 0x12345678u);
        EXPECT_EQ(memory.read32(static_cast<u32>(page) - 4), 0x12345678u);
        // Zeroed so that the last word of the page shows whether the next fill wrote anything.
        std::memset(block, 0, page);
        // The first of these two rows is writable, yet the whole fill is dropped, not just the row
        // that reaches too far.
        fillRect(0, rowsInPage - 1, 15, rowsInPage); // reaches into the read-only page
        EXPECT_EQ(memory.read32(static_cast<u32>(page) - 4), 0u) << "nothing of it is written";
    }
    // Restored before munmap, so the globals do not point at unmapped memory.
    hostRdram = savedRdram;
    rdramAddressMask = savedMask;
    rspState.probedRdram = nullptr;
    munmap(block, 2 * page);
}

TEST_F(RdpCommands, FillRectangleOnTheDepthImageClearsTheDepthBuffer) {
    colorImage(PIXEL_SIZE_16BIT, 64, 0x20000);
    // The same address as the colour image, which is what turns the fill into a depth clear.
    rdpSetDepthImage(0xFE000000, 0x20000);
    otherModeH(OTHER_MODE_FILL);
    scissor(0, 0, 64, 64);
    rdpSetFillColor(0xF7000000, 0xFFFCFFFC);
    currentSettings.generalEmulation.useFragmentDepthWrite = 0;
    fillRect(0, 0, 63, 1);
    // The whole call list is compared, so any further recorded call fails too.
    EXPECT_EQ(sink.calls, std::vector<std::string>{"clearCurrentDepthBuffer"});
    EXPECT_EQ(memory.read32(0x20000), 0xFFFCFFFCu) << "the RDRAM fill still happens";
    // Rows are 64 * 2 = 128 bytes and the fill covers rows 0 and 1, so this is the first word of
    // row 2.
    EXPECT_EQ(memory.read32(0x20000 + 2 * 128), 0u);
}

TEST_F(RdpCommands, FillRectangleOutsideFillModeDrawsOnlyThroughTheDrawer) {
    colorImage(PIXEL_SIZE_16BIT, 64, 0x20000);
    otherModeH(0);
    scissor(0, 0, 64, 64);
    rdpSetFillColor(0xF7000000, 0xFFFFFFFF);
    fillRect(4, 6, 8, 6);
    ASSERT_EQ(sink.filledRects.size(), 1u);
    // Outside fill mode the lower-right corner is exclusive, so 8 stays 8.
    EXPECT_EQ(sink.filledRects[0].lrx, 8);
    EXPECT_EQ(sink.filledRects[0].lry, 7) << "a one-line rectangle gets its line";
    EXPECT_FLOAT_EQ(sink.filledRects[0].fillColor[0], 0.0f);
    // Row 6, byte 8 is pixel 4, the rectangle's first pixel. It stays 0 although the fill colour
    // is all ones.
    EXPECT_EQ(memory.read32(0x20000 + 6 * 128 + 8), 0u);

    fillRect(8, 6, 4, 6); // inverted corners
    EXPECT_EQ(sink.filledRects.size(), 1u);
    // The inverted rectangle is counted even though it draws nothing.
    EXPECT_EQ(geometryState.rectangleCount, 2u);
}

// Sets the list position to LIST, where the tests write the commands that follow the rectangle.
// Its SetUp replaces the base version, so the frame-buffer setting is not applied here.
class TextureRectangleWords : public RdpCommands {
  protected:
    static constexpr u32 LIST = 0x3000;
    // A texture rectangle of tile 1 from (8, 4) to (40, 30).
    static constexpr u32 W0 = 0xE4000000 | (40 * 4) << 12 | 30 * 4;
    // Bits 24 to 26 hold the tile, and the upper-left corner follows in quarter pixels.
    static constexpr u32 W1 = 1u << 24 | (8 * 4) << 12 | 4 * 4;
    void SetUp() override {
        rspState.pcStack[0] = LIST;
        rspState.pcIndex = 0;
        microcodeConstants = MicrocodeConstants{};
    }
};

TEST_F(TextureRectangleWords, HalfOneAndHalfTwoFollowingTheRectangleAreConsumed) {
    // The first data word packs s and t as 0x20 and 0x40. The second packs the steps with ten
    // fraction bits, so 0x0400 is 1.0 and 0x0800 is 2.0.
    memory.writeWords(LIST, {0xB4000000, 0x00200040, 0xB3000000, 0x04000800});
    rdpTextureRectangle(W0, W1);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    const TexturedRectParams& p = sink.texturedRects[0];
    EXPECT_FLOAT_EQ(p.ulx, 8.0f);
    EXPECT_FLOAT_EQ(p.uly, 4.0f);
    EXPECT_FLOAT_EQ(p.lrx, 40.0f);
    EXPECT_FLOAT_EQ(p.lry, 30.0f);
    EXPECT_EQ(p.s, 0x20);
    EXPECT_EQ(p.t, 0x40);
    EXPECT_FLOAT_EQ(p.dsdx, 1.0f);
    EXPECT_FLOAT_EQ(p.dtdy, 2.0f);
    EXPECT_FALSE(p.flip);
    EXPECT_TRUE(p.fromRdpCommand);
    // Two commands of 8 bytes are consumed, so the list does not run them again.
    EXPECT_EQ(rspState.pcStack[0], LIST + 16);
    EXPECT_EQ(geometryState.textureTiles[0], &rdpState.tiles[0]) << "the texture tiles come back";
    EXPECT_EQ(geometryState.rectangleCount, 2u);
}

TEST_F(TextureRectangleWords, AHalfTwoAloneGivesZeroCoordinates) {
    memory.writeWords(LIST, {0xB3000000, 0x04000400, 0xB8000000, 0});
    rdpTextureRectangleFlip(W0, W1);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    EXPECT_EQ(sink.texturedRects[0].s, 0);
    EXPECT_EQ(sink.texturedRects[0].t, 0);
    EXPECT_TRUE(sink.texturedRects[0].flip);
    // Only the one matching command is skipped; the 0xB8 command stays next in the list.
    EXPECT_EQ(rspState.pcStack[0], LIST + 8);
}

TEST_F(TextureRectangleWords, CopyModeCoversOneMorePixelAndQuartersDsdx) {
    memory.writeWords(LIST, {0xB4000000, 0, 0xB3000000, 0x10000400});
    otherModeH(OTHER_MODE_COPY);
    // The corner is (41.75, 30.5). Copy mode drops the fraction and adds one, giving 42 and 31,
    // and the step 0x1000, which is 4.0, is divided by four.
    rdpTextureRectangle(0xE4000000 | (41 * 4 + 3) << 12 | (30 * 4 + 2), W1);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    const TexturedRectParams& p = sink.texturedRects[0];
    EXPECT_FLOAT_EQ(p.lrx, 42.0f) << "integer corner plus one";
    EXPECT_FLOAT_EQ(p.lry, 31.0f);
    EXPECT_FLOAT_EQ(p.dsdx, 1.0f);
}

TEST_F(TextureRectangleWords, InvertedCornersAndMissingWordsDrawNothing) {
    memory.writeWords(LIST, {0xB4000000, 0, 0xB3000000, 0x04000400});
    // The right edge of 4 lies left of the rectangle's left edge of 8.
    rdpTextureRectangle(0xE4000000 | (4 * 4) << 12 | 30 * 4, W1);
    EXPECT_TRUE(sink.texturedRects.empty());

    currentSettings.generalEmulation.gameHacks = 0x400;
    memory.writeWords(LIST + 16, {0xE7000000, 0});
    // Set outright, so this step does not depend on how far the rejected rectangle moved the list.
    rspState.pcStack[0] = LIST + 16;
    rdpTextureRectangle(W0, W1);
    EXPECT_TRUE(sink.texturedRects.empty());
    // The command that follows carries no coordinates, yet the position still moves past its 8
    // bytes.
    EXPECT_EQ(rspState.pcStack[0], LIST + 24);

    rspState.pcStack[0] = RDRAM_SIZE - 4; // the words would lie outside RDRAM
    rdpTextureRectangle(W0, W1);
    EXPECT_TRUE(sink.texturedRects.empty());
}

TEST_F(RdpCommands, TextureRectangleCoordinateCorrection) {
    otherModeH(0);
    currentSettings.graphics2D.correctTexrectCoords = 1; // adjacent rectangles close their seams
    // Called directly because command words hold only quarter pixels and could not express 16.3.
    textureRectangle(0, 0.0f, 0.0f, 16.0f, 10.0f, 0, 0, 1.0f, 1.0f, false);
    // The order of these calls matters: the top edge 10.25 snaps to the first rectangle's bottom
    // at 10, then the left edge 16.3 snaps to this one's right edge at 16.
    textureRectangle(0, 0.0f, 10.25f, 16.0f, 20.0f, 0, 0, 1.0f, 1.0f, false);
    textureRectangle(0, 16.3f, 10.0f, 32.0f, 20.0f, 0, 0, 1.0f, 1.0f,
                     false);                             // beside it, a little apart
    currentSettings.graphics2D.correctTexrectCoords = 2; // always a quarter pixel more
    textureRectangle(0, 0.0f, 30.0f, 8.0f, 40.0f, 0, 0, 1.0f, 1.0f, false);
    ASSERT_EQ(sink.texturedRects.size(), 4u);
    EXPECT_FLOAT_EQ(sink.texturedRects[1].uly, 10.0f);
    EXPECT_FLOAT_EQ(sink.texturedRects[2].ulx, 16.0f);
    EXPECT_FLOAT_EQ(sink.texturedRects[3].lrx, 8.25f);
    EXPECT_FLOAT_EQ(sink.texturedRects[3].lry, 40.25f);
}

TEST_F(RdpCommands, FullSyncRaisesTheDpInterrupt) {
    // A bit set beforehand shows that the sync adds its own bit, 0x1 | 0x20 = 0x21, and keeps the
    // others.
    memory.miIntr() = 0x1;
    rdpFullSync(0xE9000000, 0);
    EXPECT_EQ(memory.miIntr(), 0x21u);
    EXPECT_EQ(rdptest::RdpTestMemory::interrupts(), 1);
    EXPECT_EQ(sink.calls, std::vector<std::string>{"drawTexrectBatch"});

    // No expectation follows: the step passes if the call returns with both pointers null.
    hostRegisters.MI_INTR_REG = nullptr;
    checkInterruptsCallback = nullptr;
    rdpFullSync(0xE9000000, 0); // a host without the register or callback
}

TEST_F(RdpCommands, FullSyncSetsTheEndOfTheCurrentFrameBuffer) {
    colorImage(PIXEL_SIZE_16BIT, 320, 0x40000);
    FrameBufferRegistry::instance().current->height = 240;
    rdpFullSync(0xE9000000, 0);
    // The end is inclusive: 0x40000 plus 153600 bytes, minus one, is 0x657FF.
    EXPECT_EQ(FrameBufferRegistry::instance().current->endAddress, 0x40000u + 320 * 240 * 2 - 1);

    // A 640 by 480 image at 4 bytes per pixel needs far more than the 4096 bytes left, so its end
    // is cut to the last byte of RDRAM.
    colorImage(PIXEL_SIZE_32BIT, 640, RDRAM_SIZE - 4096);
    ASSERT_NE(FrameBufferRegistry::instance().current, nullptr);
    FrameBufferRegistry::instance().current->height = 480;
    rdpFullSync(0xE9000000, 0);
    EXPECT_EQ(FrameBufferRegistry::instance().current->endAddress, RDRAM_SIZE - 1)
        << "kept inside RDRAM";
}

} // namespace
