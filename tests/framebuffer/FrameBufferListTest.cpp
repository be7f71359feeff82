// The frame-buffer and depth-buffer lists, their RDRAM bookkeeping, VI decoding and the buffer-swap
// rules, without a GL context (the lists keep their RDRAM side alone then).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"

namespace {

// A power of two, so RDRAM_SIZE - 1 (0xFFFFF) also works as the address mask that SetUp installs.
constexpr u32 RDRAM_SIZE = 0x100000;

// Registers in the order of HostRegisterPointers' VI fields that the tests set.
struct ViRegisters {
    // The defaults describe a plain 320 x 240 NTSC picture. hStart 0x006C02EC runs from 108 to
    // 748, which is 640 pixels, and xScale 0x200 is 0.5 in 10-bit fixed point, giving 320. vStart
    // 0x002501FF runs from 37 to 511 in half lines, which is 237 lines at a yScale of 1.0.
    u32 status = 0x320E, origin = 0x10000, width = 320, currentLine = 0, vSync = 525;
    u32 hStart = 0x006C02EC, vStart = 0x002501FF, xScale = 0x200, yScale = 0x400;
};

// Gives each test its own RDRAM and VI registers. The code under test reaches both through global
// pointers into this object, so a test changes a field of vi or a word of RDRAM and the next call
// sees it.
class FrameBufferList : public ::testing::Test {
  protected:
    // The session reset runs first, so nothing it does can overwrite the values set below it.
    void SetUp() override {
        resetGraphicsSession();
        rdramBytes.assign(RDRAM_SIZE, 0);
        hostRdram = rdramBytes.data();
        rdramAddressMask = RDRAM_SIZE - 1;
        currentSettings.restoreDefaults();
        rdpState.scissor.lrx = 320;
        rdpState.scissor.lry = 240;
        // This gives 0xFFFFF, the last byte of RDRAM, which keeps the depth image away from the
        // colour images that the tests with fixed addresses select.
        rdpState.depthImageAddress = 0xFFFFFFFF & rdramAddressMask;
        hostRegisters.VI_STATUS_REG = &vi.status;
        hostRegisters.VI_ORIGIN_REG = &vi.origin;
        hostRegisters.VI_WIDTH_REG = &vi.width;
        hostRegisters.VI_V_CURRENT_LINE_REG = &vi.currentLine;
        hostRegisters.VI_V_SYNC_REG = &vi.vSync;
        hostRegisters.VI_H_START_REG = &vi.hStart;
        hostRegisters.VI_V_START_REG = &vi.vStart;
        hostRegisters.VI_X_SCALE_REG = &vi.xScale;
        hostRegisters.VI_Y_SCALE_REG = &vi.yScale;
        viState.width = 320;
        viState.height = 240;
        DisplayWindow& window = DisplayWindow::instance();
        window.swapCount = 7;
        window.scaleX = window.scaleY = 1.0f;
    }
    // The registries are emptied while hostRdram is still valid. The globals are cleared
    // afterwards because they point into members of this fixture, which is about to be destroyed.
    void TearDown() override {
        resetRegistries();
        hostRdram = nullptr;
        rdramAddressMask = 0;
        hostRegisters = {};
    }
    // The registries are singletons and outlive a test, so buffers left in them would leak into
    // the next one. Tests that loop over cases also call this between cases. Any FrameBuffer
    // pointer taken before the call is dangling after it.
    static void resetRegistries() {
        FrameBufferRegistry& list = FrameBufferRegistry::instance();
        // Cleared before deleteAll so that neither pointer refers to a deleted buffer, even for a
        // moment.
        list.current = list.pendingRDRAMCopy = nullptr;
        list.deleteAll();
        list.viOutputState = ViOutputState{};
        DepthBufferRegistry::instance().current = nullptr;
        DepthBufferRegistry::instance().deleteAll();
        RDRAMToColorBuffer::instance().buffer = nullptr;
        RDRAMToColorBuffer::instance().writtenAddresses.clear();
    }
    static FrameBufferRegistry& list() { return FrameBufferRegistry::instance(); }
    // A 16-bit colour image as the set-colour-image command makes it.
    static FrameBuffer* select(u32 address, u16 width, u16 size = 2) {
        list().selectBuffer(address, 0, size, width, false);
        return list().current;
    }
    // Both helpers go through rdram() instead of indexing rdramBytes, so the tests do not depend
    // on how words are laid out in the host array.
    void write32(u32 address, u32 value) { rdram().write32(address, value); }
    u32 read32(u32 address) { return rdram().read32(address); }

    // hostRdram points at this vector's storage, so a test may overwrite the bytes but must not
    // resize the vector.
    std::vector<u8> rdramBytes;
    ViRegisters vi;
};

// The table turns an 18-bit depth into a floating-point word: a 3-bit exponent, an 11-bit mantissa
// and two low bits left at zero. For 0x12345 the exponent is 0 and the mantissa is 0x12345 >> 6 =
// 0x48D, which shifted left by 2 gives 0x1234. The other rows sit on exponent boundaries, such as
// 0x20000, where the exponent becomes 1 and the word 0x2000.
TEST(DepthConversion, TableMapsDepthsToN64Words) {
    const DepthBufferRegistry& registry = DepthBufferRegistry::instance();
    const struct {
        u32 depth;
        u16 word;
    } cases[] = {{0, 0x0000},       {0x12345, 0x1234}, {0x1FFFF, 0x1FFC}, {0x20000, 0x2000},
                 {0x30000, 0x4000}, {0x3F000, 0xC000}, {0x3F800, 0xE000}, {0x3FFFF, 0xFFFC}};
    for (const auto& c : cases)
        EXPECT_EQ(registry.depthConversionTable[c.depth], c.word) << std::hex << c.depth;
    // The low two bits of all entries are ORed together, so a single stray bit anywhere in the
    // table makes the final value non-zero and one assertion covers everything.
    u32 lowBits = 0;
    for (u32 i = 0; i < DepthBufferRegistry::DEPTH_TABLE_SIZE; ++i)
        lowBits |= registry.depthConversionTable[i] & 3u;
    EXPECT_EQ(lowBits, 0u);
}

// The line count is half the vStart span times yScale: (511 - 37) / 2 = 237. The height is that
// count stretched slightly and made even, so 237 becomes 240. In the interlaced row a register
// width of 1280 is read as 640, and the 237 lines double to 474.
TEST_F(FrameBufferList, ViDimensionsFromTheRegisters) {
    const struct {
        const char* name;
        u32 status, width, vSync, vStart, xScale, yScale;
        u32 wantWidth, wantRealHeight, wantHeight;
        u8 wantPal;
    } cases[] = {
        {"NTSC 37..511", 0x320E, 320, 525, 37u << 16 | 511, 0x200, 1024, 320, 237, 240, 0},
        {"238 lines stretch to 241, made even", 0x320E, 320, 525, 37u << 16 | 513, 0x200, 1024, 320,
         238, 240, 0},
        {"475 lines stop at 480", 0x320E, 320, 525, 37u << 16 | 987, 0x200, 1024, 320, 480, 480, 0},
        {"PAL 95..671", 0x320E, 320, 625, 95u << 16 | 671, 0x200, 1024, 320, 288, 288, 1},
        {"interlaced 1280 wide", 0x324E, 1280, 525, 37u << 16 | 511, 0x400, 1024, 640, 474, 480, 0},
        {"sync 1575 reads as NTSC", 0x320E, 320, 1575, 37u << 16 | 511, 0x200, 1024, 320, 237, 240,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a blank state, so the width and height of the previous case cannot
        // influence this one. The registers do carry over, which is why every field that varies in
        // the table is assigned below.
        viState = VideoInterfaceState{};
        vi.status = c.status;
        vi.width = c.width;
        vi.vSync = c.vSync;
        vi.vStart = c.vStart;
        vi.xScale = c.xScale;
        vi.yScale = c.yScale;
        updateVIDimensions();
        EXPECT_EQ(viState.width, c.wantWidth);
        EXPECT_EQ(viState.realHeight, c.wantRealHeight);
        EXPECT_EQ(viState.height, c.wantHeight);
        EXPECT_EQ(viState.pal, c.wantPal);
    }
    // Reads what the last row of the table left in the register, so the row with sync 1575 has to
    // stay last.
    EXPECT_EQ(vi.vSync, 2100u) << "1575 is rewritten in the host's register";

    // heightForWidth works from viState alone, so the flags are set by hand here. Widths above 320
    // get the full height, 480 or 580 for PAL, and narrower ones get half of it unless the picture
    // is interlaced.
    viState.interlaced = 0;
    viState.pal = 0;
    EXPECT_EQ(heightForWidth(320), 240);
    EXPECT_EQ(heightForWidth(321), 480);
    viState.pal = 1;
    EXPECT_EQ(heightForWidth(321), 580);
    EXPECT_EQ(heightForWidth(320), 290);
    viState.interlaced = 1;
    EXPECT_EQ(heightForWidth(320), 580);
}

// A start of 108 counts as the left edge of the screen, so the default hStart decodes to 0 with
// all 640 pixels visible.
TEST_F(FrameBufferList, ScreenAreaDecoding) {
    ViOutputState state;
    ViOutputArea area;
    ASSERT_TRUE(state.decode(area));
    EXPECT_EQ(area.hStart, 0);
    EXPECT_EQ(area.visibleWidth, 640);
    EXPECT_EQ(area.leftCrop, 8u);
    EXPECT_EQ(area.rightCrop, 7u);
    EXPECT_EQ(area.vStart, 1);
    EXPECT_EQ(area.visibleLines, 237);
    EXPECT_EQ(area.pal, 0);

    // The span 8 to 748 is 740 pixels. The 100 that lie before 108 are cut off, which leaves 640
    // starting at 0, and the left crop drops from 8 to 0.
    vi.hStart = 8u << 16 | 748; // 100 pixels left of the screen's start
    ASSERT_TRUE(state.decode(area));
    EXPECT_EQ(area.hStart, 0);
    EXPECT_EQ(area.visibleWidth, 640);
    EXPECT_EQ(area.leftCrop, 0u);

    // Each row sets all three registers, so it fails for its own reason and not because of what
    // the row before it left. In the third row start and end are both 108; in the last one the two
    // low status bits, the pixel type, are zero.
    const struct {
        const char* name;
        u32 status, hStart, vSync;
    } failing[] = {
        {"sync 670: 626 active PAL lines", 0x320E, 0x006C02EC, 670},
        {"sync 30: negative active lines", 0x320E, 0x006C02EC, 30},
        {"no width", 0x320E, 0x006C006C, 525},
        {"blank output", 0x320C, 0x006C02EC, 525},
    };
    for (const auto& c : failing) {
        vi.status = c.status;
        vi.hStart = c.hStart;
        vi.vSync = c.vSync;
        EXPECT_FALSE(state.decode(area)) << c.name;
    }
}

TEST_F(FrameBufferList, InterlacedFieldFollowsTheCurrentLineOnceDecided) {
    vi.status = 0x324E;
    // The same state object is used for all three decodes, because it has to remember the parity
    // of the previous current line to notice a change.
    ViOutputState state;
    ViOutputArea area;
    vi.currentLine = 0;
    ASSERT_TRUE(state.decode(area));
    EXPECT_EQ(area.oddField, 0) << "undecided at the first interlaced decode";
    vi.currentLine = 1;
    ASSERT_TRUE(state.decode(area));
    EXPECT_EQ(state.fieldMode, 1) << "the parity changed: the field comes from the current line";
    EXPECT_EQ(area.oddField, 0);
    vi.currentLine = 0;
    ASSERT_TRUE(state.decode(area));
    EXPECT_EQ(area.oddField, 1);
}

TEST_F(FrameBufferList, ColourImagesReuseReplaceOrIgnoreBuffers) {
    FrameBuffer* first = select(0x10000, 320);
    ASSERT_NE(first, nullptr);
    // End addresses are inclusive, hence the - 1: one line of 320 pixels at 2 bytes ends at
    // 0x1027F.
    EXPECT_EQ(first->endAddress, 0x10000u + 640 - 1) << "one line before anything is drawn";
    first->loadUls = 77; // a mark that a new buffer would not carry
    select(0x40000, 320);
    EXPECT_EQ(select(0x10000, 320), first) << "a known address reuses its buffer";
    EXPECT_EQ(first->completed, 1) << "it was left once";

    // The old buffer is deleted here, so first must not be used from now on. The mark in loadUls
    // tells old from new, since the allocator may hand out the same address again and comparing
    // pointers would prove nothing.
    FrameBuffer* wider = select(0x10000, 640);
    ASSERT_NE(wider, nullptr);
    EXPECT_EQ(wider->loadUls, 0u) << "another width replaces the buffer";
    EXPECT_EQ(list().allBuffers().size(), 2u);

    EXPECT_EQ(select(0x80000, 641), wider) << "wider than 640: nothing changes";
    EXPECT_EQ(list().findBufferContaining(0x80000), nullptr);

    currentSettings.generalEmulation.gameHacks = GameHack::Wide512AtViWidth;
    EXPECT_EQ(select(0x90000, 512)->width, 320u) << "the VI width stands in for 512";
    currentSettings.generalEmulation.gameHacks = 0;

    // Size 3 is 32 bits per pixel. Going down to 16 bits keeps the buffer and changes its size
    // field, while going back up makes a new one, which the cleared mark shows.
    FrameBuffer* deep = select(0xA0000, 320, 3);
    EXPECT_EQ(select(0xA0000, 320, 2), deep) << "a smaller pixel size keeps the buffer";
    EXPECT_EQ(deep->size, 2u);
    deep->loadUls = 5;
    EXPECT_EQ(select(0xA0000, 320, 3)->loadUls, 0u) << "a larger pixel size replaces it";

    // No buffer in the list is 123 wide, yet current is cleared all the same. Code that calls this
    // must select a buffer again before it uses current.
    list().deleteBuffersOfWidth(123);
    EXPECT_EQ(list().current, nullptr);
}

// The outer buffer has 240 lines of 640 bytes. An image well inside it becomes a part of it, with
// an offset in pixels and lines: 2 bytes in is offsetX 1. Near the end a new buffer is made
// instead: with 4 lines left the old one is cut back to make room, with 5 left it is deleted.
TEST_F(FrameBufferList, ImagesInsideABufferOfThisFrame) {
    constexpr u32 base = 0x20000, lb = 640;
    const struct {
        const char* name;
        u32 offset;
        bool part;
        u32 offsetX, offsetY;
        bool oldTrimmed;
    } cases[] = {
        {"six lines in, more than five below", 6 * lb, true, 0, 6, false},
        {"two bytes in", 2, true, 1, 0, false},
        {"four lines before the end", 236 * lb, false, 0, 0, true},
        {"five lines before the end", 235 * lb, false, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRegistries();
        FrameBuffer* b = select(base, 320);
        // A freshly selected buffer covers a single line, so it is grown to 240 by hand; the end
        // address follows the height only after updateEndAddress.
        b->height = 240;
        b->updateEndAddress();
        FrameBuffer* got = select(base + c.offset, 320);
        if (c.part) {
            EXPECT_EQ(got, b);
            EXPECT_EQ(b->offsetX, c.offsetX);
            EXPECT_EQ(b->offsetY, c.offsetY);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->startAddress, base + c.offset);
        // Looked up by address because the old buffer may be gone, in which case b must not be
        // read.
        FrameBuffer* old = list().findBufferContaining(base);
        if (c.oldTrimmed) {
            ASSERT_NE(old, nullptr);
            EXPECT_EQ(old->endAddress, base + c.offset - 1);
        } else {
            EXPECT_EQ(old, nullptr) << "the old buffer is deleted";
        }
    }
}

// Two buffers of 100 lines overlap by a given number of bytes. An overlap of 4 whole lines cuts
// the first buffer back to 96 lines. An overlap of 5 lines, or of a part of a line, deletes the
// buffer that is not current.
TEST_F(FrameBufferList, OverlappingBuffersAreTrimmedOrDeleted) {
    constexpr u32 lb = 640, first = 0x30000, bytes = 100 * lb;
    const struct {
        const char* name;
        u32 overlap;
        bool currentFirst; // the current buffer is the one that starts first
        bool trimmed;
    } cases[] = {
        {"other first, four whole lines", 4 * lb, false, true},
        {"other first, five lines", 5 * lb, false, false},
        {"other first, half a line", lb / 2, false, false},
        {"current first, four whole lines", 4 * lb, true, true},
        {"current first, five lines", 5 * lb, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetRegistries();
        // Buffers are put into the list directly, since selecting them through selectBuffer would
        // already resolve the overlap that removeOverlaps is meant to handle. A new buffer goes to
        // the front of the list.
        auto add = [](u32 start) {
            list().addBuffer();
            FrameBuffer* b = list().allBuffers().front().get();
            b->startAddress = start;
            b->endAddress = start + bytes - 1;
            b->width = 320;
            b->size = 2;
            b->height = 100;
            return b;
        };
        FrameBuffer* early = add(first);
        FrameBuffer* late = add(first + bytes - c.overlap);
        FrameBuffer* other = c.currentFirst ? late : early;
        // The addresses are copied beforehand because removeOverlaps may delete other.
        const u32 otherStart = other->startAddress, lateStart = late->startAddress;
        list().current = c.currentFirst ? early : late;
        list().removeOverlaps();
        // Compares against other instead of testing for null: when the later buffer is deleted,
        // the current one still covers its start address and is found in its place. The pointer is
        // compared but not followed, so this holds for a deleted buffer too.
        const bool otherKept = list().findBufferContaining(otherStart) == other;
        EXPECT_EQ(otherKept, c.trimmed);
        if (c.trimmed) {
            EXPECT_EQ(early->endAddress, lateStart - 1) << "the first one is cut back";
        }
        EXPECT_EQ(list().current, c.currentFirst ? early : late) << "current is never deleted";
    }
}

TEST_F(FrameBufferList, MarkedDrawnGrowsTheBufferWithinTheScissor) {
    FrameBuffer* b = select(0x10000, 320);
    // Both flags are raised first so that the test can see markDrawn clear them.
    b->cfb = 1;
    b->copiedToRDRAM = 1;
    list().markDrawn(100.7f);
    EXPECT_EQ(b->height, 100u);
    EXPECT_EQ(b->modified, 1);
    EXPECT_EQ(b->cfb, 0);
    EXPECT_EQ(b->copiedToRDRAM, 0);
    // The limit is scissor.lry, set to 240 in SetUp. The earlier 100.7 was truncated to 100, not
    // rounded.
    list().markDrawn(500.0f);
    EXPECT_EQ(b->height, 240u) << "held to the scissor";
    EXPECT_EQ(rdpState.colorImage.changed, 1u);
}

// A buffer whose width is not the VI width gets marker words at its start instead of a full
// snapshot. 64 x 64 pixels are 8192 bytes and get 40 words, 4 markers and 36 zeros; 1024 bytes get
// one zero after the markers, and 896 bytes get the markers alone.
TEST_F(FrameBufferList, AuxiliaryBuffersWriteMarkersBoundedByRdram) {
    const struct {
        const char* name;
        u32 width, height;
        u32 words; // marker words and zeros written
    } cases[] = {
        {"64 x 64, 8192 bytes", 64, 64, 40},
        {"1 KiB", 64, 8, 5},
        {"under 1000 bytes", 64, 7, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-zero filler makes both the written zeros and the untouched words after them
        // recognisable.
        std::fill(rdramBytes.begin(), rdramBytes.end(), 0xAB);
        FrameBuffer b;
        b.startAddress = 0x50000;
        b.width = c.width;
        b.height = c.height;
        b.size = 2;
        b.saveRDRAMState();
        EXPECT_EQ(b.rdramMarkerWritten, 1);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(read32(0x50000 + 4 * i), RDRAM_MARKER_WORDS[i]);
        for (u32 i = 4; i < c.words; ++i)
            EXPECT_EQ(read32(0x50000 + 4 * i), 0u) << i;
        EXPECT_EQ(read32(0x50000 + 4 * c.words), 0xABABABABu) << "nothing after the zeros";
        EXPECT_TRUE(b.matchesRDRAM(true));
        // Overwrites the third marker; one damaged marker is enough for the buffer to stop
        // matching.
        write32(0x50008, 0);
        EXPECT_FALSE(b.matchesRDRAM(true));
    }

    // Two words before the end of RDRAM only two words can be written.
    std::fill(rdramBytes.begin(), rdramBytes.end(), 0xAB);
    FrameBuffer tail;
    tail.startAddress = RDRAM_SIZE - 8;
    // One line of 4 pixels at 2 bytes is exactly the 8 bytes that remain, so the line fits
    // although the four markers, 16 bytes, do not.
    tail.width = 4;
    tail.height = 1;
    tail.size = 2;
    tail.saveRDRAMState();
    EXPECT_EQ(read32(RDRAM_SIZE - 8), RDRAM_MARKER_WORDS[0]);
    EXPECT_EQ(read32(RDRAM_SIZE - 4), RDRAM_MARKER_WORDS[1]);

    // A buffer whose first line does not fit below the end records nothing.
    FrameBuffer beyond;
    // A line here needs 640 bytes and 200 remain.
    beyond.startAddress = RDRAM_SIZE - 200;
    beyond.width = 320;
    beyond.height = 10;
    beyond.size = 2;
    beyond.saveRDRAMState();
    EXPECT_EQ(beyond.rdramMarkerWritten, 0);
    EXPECT_TRUE(beyond.rdramCopy.empty());
}

TEST_F(FrameBufferList, SnapshotsToleranceAndOneCheckPerFrame) {
    FrameBuffer b;
    b.startAddress = 0x60000;
    b.width = 320; // the VI width: a snapshot, not markers
    b.height = 50;
    b.size = 2;
    b.updateEndAddress();
    for (u32 i = 0; i < 320 * 50 / 2; ++i)
        write32(0x60000 + 4 * i, 0x12340000 + i);
    b.saveRDRAMState();
    ASSERT_EQ(b.rdramCopy.size(), 32000u);
    // The comparison covers as many bytes as the copy holds, so shortening the copy brings the
    // limit down to a number that is easy to step across.
    b.rdramCopy.resize(4000); // 1000 words: fewer than 10 may differ

    // Changes 100 words, ten times the limit, but in the two ignored bits alone.
    for (u32 i = 0; i < 100; ++i)
        write32(0x60000 + 8 * i, read32(0x60000 + 8 * i) ^ 0x00010001); // bits 0 and 16
    EXPECT_TRUE(b.matchesRDRAM(true)) << "bit 0 and bit 16 never count";
    // Nine differing words still pass; the tenth, written after the next check, tips the result.
    for (u32 i = 0; i < 9; ++i)
        write32(0x60000 + 4 * i, 0xFFFFFFFC);
    EXPECT_TRUE(b.matchesRDRAM(true));
    write32(0x60000 + 4 * 9, 0xFFFFFFFC);
    EXPECT_FALSE(b.matchesRDRAM(true));

    // The forced checks above did not use up this frame's look. The second unforced call returns
    // true without comparing, although RDRAM still differs, and a new swapCount makes the next
    // call compare again.
    EXPECT_FALSE(b.matchesRDRAM(false)) << "first unforced check of the frame looks";
    EXPECT_TRUE(b.matchesRDRAM(false)) << "second one in the same frame does not";
    ++DisplayWindow::instance().swapCount;
    EXPECT_FALSE(b.matchesRDRAM(false));
}

TEST_F(FrameBufferList, FillCheckReadsOnlyTheLinesColumns) {
    FrameBuffer b;
    b.startAddress = 0x10000;
    b.width = 320;
    b.height = 240;
    b.size = 2;
    b.updateEndAddress();
    // Each word holds two 16-bit pixels, so 320 x 240 pixels take half as many writes.
    for (u32 i = 0; i < 320 * 240 / 2; ++i)
        write32(0x10000 + 4 * i, 0xF801F801);
    b.rdramFilled = 1;
    b.fillColor = 0xF801F801;
    b.fillX0 = 0;
    b.fillY0 = 0;
    b.fillY1 = 240;
    b.fillX1 = 1000; // more columns than a line holds: the next lines are not read as this one
    EXPECT_TRUE(b.matchesRDRAM(true));
    // 400 words are 800 pixels, two and a half lines, and lie inside the filled area.
    for (u32 i = 0; i < 400; ++i)
        write32(0x10000 + 4 * i, 0);
    EXPECT_FALSE(b.matchesRDRAM(true));
}

// The colour buffer ends at 0x457FF, so 0x70000 lies outside it and 0x20000 + 6400, its tenth line
// counted from zero, lies inside.
TEST_F(FrameBufferList, DepthImagesFindOrMakeTheirBuffers) {
    FrameBuffer* color = select(0x20000, 320);
    color->height = 240;
    color->updateEndAddress();
    rdpState.depthImageAddress = 0x70000;
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    depth.selectBuffer(0x70000);
    EmulatedDepthBuffer* z = depth.current;
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->width, 320u) << "outside every frame buffer: the VI width";
    depth.selectBuffer(0x70000);
    EXPECT_EQ(depth.current, z);
    EXPECT_EQ(depth.allBuffers().size(), 1u);

    depth.selectBuffer(0x20000 + 640 * 10); // inside the colour buffer, not the depth image
    EXPECT_EQ(color->isDepthBuffer, 1);
    EXPECT_EQ(depth.current, z) << "an address other than the depth image leaves current alone";
    EXPECT_EQ(depth.allBuffers().size(), 2u);

    // With emulation off the depth list depends on the single frame buffer of that mode: before it
    // exists no depth buffer is made, and afterwards one is made for the first address and none
    // for the second.
    currentSettings.frameBufferEmulation.enable = 0;
    resetRegistries();
    depth.selectBuffer(0x70000);
    EXPECT_TRUE(depth.allBuffers().empty()) << "no buffer of that mode yet";
    list().selectBuffer(0x20000, 0, 2, 320, false);
    ASSERT_EQ(list().allBuffers().size(), 1u);
    EXPECT_EQ(list().current, nullptr) << "with emulation off the one buffer is never current";
    // The start is the size of one 320-pixel line, not the requested 0x20000.
    EXPECT_EQ(list().allBuffers().front()->startAddress, 640u);
    depth.selectBuffer(0x70000);
    depth.selectBuffer(0x78000);
    EXPECT_EQ(depth.allBuffers().size(), 1u) << "only the first selection makes a buffer";
    EXPECT_EQ(depth.current, nullptr);
}

TEST_F(FrameBufferList, ViWidthChangeLeavesNoPointerToFreedDepthBuffers) {
    // The width of 160 is neither the old nor the new VI width. The buffer has to survive the
    // change because it is read afterwards.
    FrameBuffer* aux = select(0x30000, 160);
    // A local object that is not in the registry; its address alone matters, as a pointer that
    // must be gone after the width change.
    EmulatedDepthBuffer stale;
    aux->depthBuffer = &stale; // as the pairing leaves it on a GPU
    updateVIDimensions();      // 320 wide: unchanged
    vi.width = 640;
    updateVIDimensions();
    EXPECT_EQ(aux->depthBuffer, nullptr);
    EXPECT_TRUE(DepthBufferRegistry::instance().allBuffers().empty());
}

// The full sync drops the auxiliary buffers; nothing that pointed at one may still do so, or the
// next screen update would work on freed memory (the sanitizer build catches that).
TEST_F(FrameBufferList, FullSyncLeavesNoPointerToDroppedAuxiliaryBuffers) {
    currentSettings.frameBufferEmulation.copyAuxToRDRAM = 1;
    // The VI width marks this buffer as the screen, which the full sync keeps; the 160-wide one is
    // auxiliary and also current at that moment.
    FrameBuffer* screen = select(0x10000, 320);
    FrameBuffer* aux = select(0x60000, 160);
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    upload.buffer = aux; // as a screen update leaves it after the CPU wrote into the buffer
    upload.writtenAddresses.push_back(0x60000);
    fbWriteTracker.written[0] = aux;
    fbWriteTracker.copied[1] = aux;
    // The last of the pointers aimed at aux; together with current, each of them is checked for
    // null after the sync.
    list().pendingRDRAMCopy = aux;

    fullSync();
    ASSERT_EQ(list().allBuffers().size(), 1u);
    EXPECT_EQ(list().allBuffers().front().get(), screen);
    EXPECT_EQ(list().current, nullptr);
    EXPECT_EQ(list().pendingRDRAMCopy, nullptr);
    EXPECT_EQ(upload.buffer, nullptr);
    EXPECT_EQ(fbWriteTracker.written[0], nullptr);
    EXPECT_EQ(fbWriteTracker.copied[1], nullptr);

    // The screen update works from the copier's buffer while written addresses are queued.
    handleVIScreenUpdate();
    EXPECT_EQ(viState.lastOrigin, vi.origin);
}

TEST_F(FrameBufferList, ColourImagePastTheEndOfRdramIsIgnored) {
    FrameBuffer* kept = select(0x10000, 320);
    // The address is refused, not wrapped by the mask to 0x100, so the current buffer stays as it
    // was.
    EXPECT_EQ(select(RDRAM_SIZE + 0x100, 320), kept);
    // 1280 bytes remain, two lines. Although the height is set to 240, both the end address and
    // the snapshot stop at the end of RDRAM.
    FrameBuffer* tail = select(RDRAM_SIZE - 640 * 2, 320);
    tail->height = 240;
    tail->updateEndAddress();
    EXPECT_EQ(tail->endAddress, RDRAM_SIZE - 1);
    tail->saveRDRAMState();
    EXPECT_EQ(tail->rdramCopy.size(), 640u * 2) << "the two whole lines that fit";
}

// Mode, CPU write, colour-image change, origin change: whether a picture is shown.
TEST_F(FrameBufferList, BufferSwapModes) {
    const struct {
        s32 mode;
        bool cpuWrite, colorChanged, originChanged;
        bool shown;
    } cases[] = {
        {0, false, false, false, true}, {1, false, true, false, false},
        {1, false, false, true, true},  {1, true, false, false, true},
        {2, false, false, true, false}, {2, false, true, false, true},
        {2, true, false, false, true},  {3, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " cpu " << c.cpuWrite << " color "
                                        << c.colorChanged << " origin " << c.originChanged);
        resetRegistries();
        currentSettings.frameBufferEmulation.bufferSwapMode = c.mode;
        FrameBuffer* shown = select(0x10000, 320);
        shown->height = 240;
        shown->updateEndAddress();
        vi.origin = 0x10000 + 640;
        updateVIDimensions();
        // 0x10000 differs from the current origin by one line, which counts as a change; equal
        // values mean none.
        viState.lastOrigin = c.originChanged ? 0x10000 : vi.origin;
        rdpState.changed = c.cpuWrite ? CHANGED_CPU_FB_WRITE : 0;
        // Set after select, so that whatever the selection left in this field does not decide the
        // case.
        rdpState.colorImage.changed = c.colorChanged ? 1 : 0;
        const u32 before = viState.lastOrigin;
        handleVIScreenUpdate();
        if (c.shown) {
            EXPECT_EQ(viState.lastOrigin, vi.origin);
            EXPECT_EQ(rdpState.colorImage.changed, 0u);
        } else {
            EXPECT_EQ(viState.lastOrigin, before);
            EXPECT_EQ(rdpState.colorImage.changed, c.colorChanged ? 1u : 0u);
        }
    }
}

TEST_F(FrameBufferList, CountersGiveRatesOverHalfSecondWindows) {
    currentSettings.onScreenDisplay.showFPS = 1;
    resetFrameRateCounters();
    ASSERT_EQ(frameRateCounters.active, 1);
    // Equal origins make this update count as an interrupt but not as a new picture.
    viState.lastOrigin = vi.origin;
    handleVIScreenUpdate();
    EXPECT_EQ(frameRateCounters.viCount, 1u) << "the window is still open";
    EXPECT_EQ(frameRateCounters.frameCount, 0u) << "the origin did not change";
    vi.origin += 640;
    handleVIScreenUpdate();
    EXPECT_EQ(frameRateCounters.frameCount, 1u);

    // 59 interrupts and 29 pictures, then one more interrupt a second after the window opened.
    frameRateCounters.viCount = 59;
    frameRateCounters.frameCount = 29;
    // Moving the start of the window back by a second avoids waiting. The update adds its own
    // interrupt, so 60 interrupts and 29 pictures fall into about 1.0 s; the tolerance of 0.5
    // absorbs the time that passes in between.
    frameRateCounters.lastTime = monotonicNanoseconds() - 1000000000ull;
    handleVIScreenUpdate();
    EXPECT_NEAR(frameRateCounters.vis, 60.0f, 0.5f);
    EXPECT_NEAR(frameRateCounters.fps, 29.0f, 0.5f);
    EXPECT_EQ(frameRateCounters.viCount, 0u);
    EXPECT_EQ(frameRateCounters.frameCount, 0u);

    currentSettings.onScreenDisplay.showFPS = 0;
    // The reset has to follow the settings change, as it did when the counters were switched on
    // above.
    resetFrameRateCounters();
    handleVIScreenUpdate();
    EXPECT_EQ(frameRateCounters.viCount, 0u) << "nothing is counted while no statistic is shown";
}

TEST_F(FrameBufferList, ZeroViWidthOrScaleShowsNothingAndKeepsRdram) {
    // A non-zero pattern, so that stray zeros written to RDRAM would show up as well.
    std::fill(rdramBytes.begin(), rdramBytes.end(), 0x5A);
    const std::vector<u8> before = rdramBytes;
    for (auto [width, xScale] : {std::pair<u32, u32>{0, 0x200}, {320, 0}, {0, 0}}) {
        vi.width = width;
        vi.xScale = xScale;
        // A new origin on every pass keeps the update from being skipped as unchanged.
        vi.origin += 8;
        handleVIScreenUpdate();
        // rwidth is the reciprocal of the width, and a width of 0 must give 0 instead of a
        // division by zero.
        EXPECT_EQ(viState.rwidth, width == 0 ? 0.0f : 1.0f / width);
    }
    EXPECT_TRUE(rdramBytes == before);
}

// Random colour and depth images, drawing, VI changes and screen updates: every buffer stays inside
// RDRAM and every pointer into the lists stays valid (the sanitizer build checks the rest).
TEST_F(FrameBufferList, RandomImageSequencesKeepTheListsConsistent) {
    // A fixed seed repeats the same sequence on the next run, so a reported step can be reached
    // again.
    u32 seed = 12345;
    auto next = [&seed](u32 range) {
        seed = seed * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after a few steps, so they are dropped.
        return (seed >> 8) % range;
    };
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    for (int step = 0; step < 3000; ++step) {
        // One address in four or so falls near the end of RDRAM, from 0xFF001 up to RDRAM_SIZE
        // itself, which is already outside. The rest are multiples of 64 over the whole range.
        const u32 address = next(4) == 0 ? RDRAM_SIZE - next(4096) : next(RDRAM_SIZE / 64) * 64;
        switch (next(6)) {
        case 0:
        case 1:
            // Widths run from 1 to 700, so some exceed 640 and are ignored by the list.
            list().selectBuffer(address, 0, static_cast<u16>(next(4)),
                                static_cast<u16>(1 + next(700)), false);
            break;
        case 2:
            rdpState.depthImageAddress = address;
            depth.selectBuffer(address);
            break;
        case 3:
            list().markDrawn(static_cast<f32>(next(300)));
            break;
        case 4:
            vi.width = next(3) == 0 ? 640 : 320;
            vi.origin = address;
            updateVIDimensions();
            break;
        default:
            vi.origin = address;
            handleVIScreenUpdate();
            break;
        }
        // A null current is valid. The checks run after each step, so the step in the message is
        // the one that broke the rule.
        bool currentHeld = list().current == nullptr;
        for (const auto& buffer : list().allBuffers()) {
            ASSERT_LE(buffer->endAddress, rdramAddressMask) << "step " << step;
            currentHeld = currentHeld || buffer.get() == list().current;
            if (buffer->depthBuffer != nullptr) {
                // Searches the registry for the pointer instead of following it, so a freed depth
                // buffer is reported without being read.
                bool held = false;
                for (const auto& z : depth.allBuffers())
                    held = held || z.get() == buffer->depthBuffer;
                ASSERT_TRUE(held) << "step " << step << ": a frame buffer points at a freed depth";
            }
        }
        ASSERT_TRUE(currentHeld) << "step " << step;
        bool depthHeld = depth.current == nullptr;
        for (const auto& z : depth.allBuffers())
            depthHeld = depthHeld || z.get() == depth.current;
        ASSERT_TRUE(depthHeld) << "step " << step;
    }
}

} // namespace
