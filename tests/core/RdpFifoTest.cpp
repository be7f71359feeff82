// The RDP command FIFO: lists split across calls and across the ring's end, refused ranges, raw
// triangles.
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "core/CommandTable.h"
#include "core/RdpCommands.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/ucodes/CommandFamilies.h"
#include "framebuffer/VideoInterface.h"
#include "tests/core/RdpTestMemory.h"
#include "tests/support/RecordingPrimitiveSink.h"

using rdptest::RDRAM_SIZE;

namespace {

// Runs command lists through the RDP FIFO and checks the recorded draws, rdpState, the ring
// indices and the DPC registers. Most tests write words to the test RDRAM or DMEM and run them as
// a start and end address. The ring keeps unfinished commands between lists, so a command may
// begin in one list and end in the next. The last test sends random words through the FIFO, the
// display-list decoders and the raw triangle set-up.
constexpr u32 LIST = 0x8000;

// The documented raw triangle: major edge on the left, from (10, 0) over (20, 10) to (10, 20).
const std::vector<u32> exampleTriangle = {0x08800050, 0x00280000, 0x00140000, 0xFFFF0000,
                                          0x000A0000, 0x00000000, 0x000A0000, 0x00010000};
// Y values are in quarter pixels and x values in 16.16. The minor edge starts at x = 10 with slope
// 1 and reaches 20 at y = 10, then returns with slope -1 to 10 at y = 20. There both edges meet,
// so the last vertex appears twice.
const std::vector<std::array<f32, 2>> exampleStrip = {
    {10, 0}, {20, 10}, {10, 10}, {10, 20}, {10, 20}};

// The ring itself is the global rdpFifo, not a member, so its contents carry over from one
// runWords call to the next within a test.
class RdpFifo : public ::testing::Test {
  protected:
    rdptest::RdpTestMemory memory;
    testsupport::RecordingPrimitiveSink sink;

    void expectStrip(size_t draw, const std::vector<std::array<f32, 2>>& expected) {
        // Guards the index below. A failing ASSERT leaves only this helper, and the calling test
        // runs on.
        ASSERT_GT(sink.screenTriangles.size(), draw);
        const auto& drawn = sink.screenTriangles[draw];
        EXPECT_EQ(drawn.mode, PRIMITIVE_TRIANGLE_STRIP);
        ASSERT_EQ(drawn.vertices.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_FLOAT_EQ(drawn.vertices[i].x, expected[i][0]) << "vertex " << i;
            EXPECT_FLOAT_EQ(drawn.vertices[i].y, expected[i][1]) << "vertex " << i;
        }
    }
    // Runs the words as one list from RDRAM.
    void runWords(const std::vector<u32>& words, u32 at = LIST) {
        // The returned address lies just past the last word and serves as the exclusive end of the
        // list.
        const u32 end = memory.writeWords(at, words);
        memory.runRdpList(at, end);
    }
};

struct TriangleCase {
    const char* name;
    std::vector<u32> words;
    std::vector<std::array<f32, 2>> strip;
};

TEST_F(RdpFifo, RawTriangleWordsGiveTheirStrips) {
    // In the mirrored case bit 23 of the first word is clear and the edges swap sides. In the flat
    // case the slope of -0.5 takes the right edge from 20 to 10 over 20 lines, and the strip
    // starts with two vertices at y = 0.
    const TriangleCase cases[] = {
        {"documented, major edge left", exampleTriangle, exampleStrip},
        {"mirrored, major edge right",
         {0x08000050, 0x00280000, 0x000A0000, 0x00010000, 0x00140000, 0x00000000, 0x00140000,
          0xFFFF0000},
         {{20, 0}, {10, 10}, {20, 10}, {20, 20}, {20, 20}}},
        {"flat top: yh equals ym, no top vertices",
         {0x08800050, 0x00000000, 0x00140000, 0xFFFF8000, 0x000A0000, 0x00000000, 0x000A0000,
          0x00000000},
         {{20, 0}, {10, 0}, {10, 20}, {10, 20}}},
    };
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets index 0 mean the triangle of the current case.
        sink.screenTriangles.clear();
        runWords(c.words);
        expectStrip(0, c.strip);
    }
    // Both registers have caught up with the end, which tells the host that the list is finished.
    EXPECT_EQ(memory.dpcCurrent(), memory.dpcEnd());
    EXPECT_EQ(memory.dpcStart(), memory.dpcEnd());
    EXPECT_NE(rdpState.changed & CHANGED_RDP_LIST, 0u);
    EXPECT_EQ(rspState.processingRdpList, 0);
}

TEST_F(RdpFifo, ShadedAndTexturedTriangleCarriesItsAttributes) {
    // Shade: r, g, b, a = 255, 128, 0, 255 with no slopes; texture: s = 32.0, t = 16.0, w = 1.0 (no
    // perspective).
    std::vector<u32> words = exampleTriangle;
    // Replaces only the six command bits, so the flag for the major edge's side and the y value
    // survive.
    words[0] = (words[0] & 0xC0FFFFFF) | 0x0E000000;
    std::vector<u32> shade(16, 0);
    // Each word packs the integer parts of two channels, red above green here and blue above alpha
    // next. The zeros that follow are the slopes and fractions.
    shade[0] = 255u << 16 | 128;
    shade[1] = 0u << 16 | 255;
    std::vector<u32> texture(16, 0);
    texture[0] = 32u << 16 | 16;
    texture[1] = 1u << 16;
    // The shade block has to come before the texture block, as the decoder reads them in that
    // order.
    words.insert(words.end(), shade.begin(), shade.end());
    words.insert(words.end(), texture.begin(), texture.end());
    rdpState.otherModeH = 0;
    runWords(words);
    expectStrip(0, exampleStrip);
    // With all slopes zero, every vertex carries the same values.
    for (const TransformedVertex& v : sink.screenTriangles[0].vertices) {
        EXPECT_FLOAT_EQ(v.r, 1.0f);
        EXPECT_FLOAT_EQ(v.g, 128 / 255.0f);
        EXPECT_FLOAT_EQ(v.b, 0.0f);
        EXPECT_FLOAT_EQ(v.a, 1.0f);
        EXPECT_FLOAT_EQ(v.s, 1.0f); // S10.5: 32 is one texel
        EXPECT_FLOAT_EQ(v.t, 0.5f);
        EXPECT_FLOAT_EQ(v.w, 1.0f);
    }
    EXPECT_NE(rdpState.changed & CHANGED_TILE, 0u);
}

TEST_F(RdpFifo, ACommandSplitAcrossTwoListsRunsOnceAndWhole) {
    // A texture rectangle (four words) whose second half arrives with the next list.
    const std::vector<u32> rect = {0xE4000000 | (40 * 4) << 12 | 30 * 4, (8 * 4) << 12 | 4 * 4,
                                   0x00200040, 0x04000400};
    rdptest::LogWatch log;
    // The fill colour is complete and runs at once, while the rectangle has only two of its four
    // words.
    runWords({0xF7000000, 0x12345678, rect[0], rect[1]});
    EXPECT_EQ(rdpState.fillColor.raw, 0x12345678u);
    EXPECT_TRUE(sink.texturedRects.empty());
    // The list counts as consumed even though half a command is still waiting in the ring.
    EXPECT_EQ(memory.dpcCurrent(), memory.dpcEnd());
    EXPECT_NE(log.added().find("waits"), std::string::npos);

    // At another address, so the command can only be completed from the words kept in the ring.
    // Here the last two words are plain data without opcodes of their own.
    runWords({rect[2], rect[3]}, LIST + 0x100);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    EXPECT_EQ(sink.texturedRects[0].s, 0x20);
    EXPECT_EQ(sink.texturedRects[0].t, 0x40);
    EXPECT_FLOAT_EQ(sink.texturedRects[0].lrx, 40.0f);
    EXPECT_EQ(rdpFifo.readIndex, 0u) << "an emptied ring starts over";
    EXPECT_EQ(rdpFifo.writeIndex, 0u);

    // One more list would run any words that had been left behind in the ring.
    runWords({0xE9000000, 0});
    EXPECT_EQ(sink.texturedRects.size(), 1u) << "nothing runs twice";
}

TEST_F(RdpFifo, ALongTriangleCrossingTheRingsEndRunsFromTheOverflowWords) {
    std::vector<u32> words = exampleTriangle;
    words[0] = (words[0] & 0xC0FFFFFF) | 0x0F000000; // shade, texture and depth: 176 bytes
    // 8 edge, 16 shade, 16 texture and 4 depth words make 44, or 176 bytes.
    words.resize(44, 0);
    rdpState.otherModeH = 0;
    // Equal indices mean an empty ring. With one slot left before the end, the first word goes
    // there and the other 43 wrap around.
    rdpFifo.readIndex = rdpFifo.writeIndex = RDP_RING_WORDS - 1;
    runWords(words);
    expectStrip(0, exampleStrip);
    EXPECT_EQ(rdpFifo.readIndex, 0u);
    EXPECT_EQ(rdpFifo.writeIndex, 0u);
}

TEST_F(RdpFifo, EmptyOrBackwardRangesChangeNothing) {
    // A full sync, so a list run by mistake would show up as an interrupt.
    memory.write32(LIST, 0xE9000000);
    for (u32 end : {LIST, LIST - 8}) {
        memory.dpcCurrent() = LIST;
        // Differs from the current address on purpose, to show that a refused range leaves this
        // register alone.
        memory.dpcStart() = 0x1234;
        memory.dpcEnd() = end;
        processRDPList();
        EXPECT_EQ(memory.dpcCurrent(), LIST);
        EXPECT_EQ(memory.dpcStart(), 0x1234u);
        EXPECT_EQ(rdptest::RdpTestMemory::interrupts(), 0);
    }
}

TEST_F(RdpFifo, RangesOutsideTheirMemoryAreRefused) {
    rdptest::LogWatch log;
    // Only the second half lies outside RDRAM, yet the whole list is refused.
    memory.runRdpList(RDRAM_SIZE - 8, RDRAM_SIZE + 8);
    EXPECT_EQ(memory.dpcCurrent(), RDRAM_SIZE + 8) << "the host does not wait for a refused list";
    memory.dpcStatus() = 1;
    // The range crosses the end of the 4 KiB DMEM at 0x1000.
    memory.runRdpList(0xF00, 0x1100);
    EXPECT_EQ(rdptest::RdpTestMemory::interrupts(), 0);
    EXPECT_EQ(rdpFifo.writeIndex, 0u);
    const std::string added = log.added();
    EXPECT_NE(added.find("outside RDRAM"), std::string::npos);
    EXPECT_NE(added.find("outside DMEM"), std::string::npos);
}

TEST_F(RdpFifo, CommandsFromDmemWhenTheStatusSaysSo) {
    u8* dmemBytes = memory.dmemBytes.data();
    const u32 words[] = {0xF7000000, 0x0BADF00D, 0xE9000000, 0};
    for (u32 i = 0; i < 4; ++i)
        std::memcpy(dmemBytes + 0x200 + 4 * i, &words[i], 4);
    memory.dpcStatus() = 1;
    memory.runRdpList(0x200, 0x210);
    EXPECT_EQ(rdpState.fillColor.raw, 0x0BADF00Du);
    EXPECT_EQ(memory.miIntr() & MI_INTR_DP, MI_INTR_DP);
    EXPECT_EQ(rdptest::RdpTestMemory::interrupts(), 1);
}

TEST_F(RdpFifo, WithTheSettingsDialogOpenOnlyTheInterruptIsRaised) {
    memory.writeWords(LIST, {0xF7000000, 0x55555555});
    configDialogOpen = true;
    memory.runRdpList(LIST, LIST + 8);
    // Reset before the checks because the flag is global and would also affect later tests.
    configDialogOpen = false;
    EXPECT_EQ(rdpState.fillColor.raw, 0u);
    // The list is skipped but still reported as finished, so the host does not wait for it.
    EXPECT_EQ(memory.dpcCurrent(), LIST + 8);
    EXPECT_EQ(rdptest::RdpTestMemory::interrupts(), 1);
}

TEST_F(RdpFifo, TheDisplayListTableGetsTheDecodersAndTheInstallResetsTheRing) {
    resetCommandTable();
    // Values other than zero, so the checks at the end can see the reset.
    rdpFifo.readIndex = 5;
    rdpFifo.writeIndex = 9;
    rdpFifo.w2 = 7;
    // As every microcode install does it: through the registry of command families.
    registerBuiltInCommandFamilies();
    installRdpCommands();
    EXPECT_EQ(commandTable.handlers[0xF6], &rdpFillRectangle);
    EXPECT_EQ(commandTable.handlers[0xE4], &rdpTextureRectangle);
    EXPECT_EQ(commandTable.handlers[0xF3], &rdpLoadBlockCommand);
    // These opcodes have no decoder and must get the no-op handler.
    for (u32 op : {0xC0u, 0xC8u, 0xCFu, 0xE6u, 0xE8u, 0xF1u})
        EXPECT_EQ(commandTable.handlers[op], &commandNoOp) << std::hex << op;
    EXPECT_EQ(rdpFifo.readIndex, 0u);
    EXPECT_EQ(rdpFifo.writeIndex, 0u);
    EXPECT_EQ(rdpFifo.w2, 0u);
}

// Random words into the FIFO and the decoders: whatever the game sends, nothing
// is read or written outside RDRAM, DMEM, TMEM or the ring (the sanitizer build
// watches), and every list ends with the DPC registers at the list's end.
TEST_F(RdpFifo, RandomWordsStayInsideEveryMemory) {
    // A fixed seed repeats the same sequence on every run, so a failure can be reproduced.
    std::mt19937 random(0x5EED);
    // Fills the command table that the direct handler calls below go through.
    installRdpCommandDecoders();
    for (int round = 0; round < 2000; ++round) {
        // Ranges from 0 to 95, so empty lists occur too.
        const u32 count = random() % 96;
        const u32 start = (random() % (RDRAM_SIZE / 4)) * 4;
        std::vector<u32> words(count);
        for (u32& word : words) {
            word = static_cast<u32>(random());
            // Steer about half of the commands to the implemented ids.
            if (random() % 2 == 0)
                word = (word & 0xC0FFFFFF) | (0x24 + random() % 28) << 24;
        }
        u32 end = start;
        for (u32 word : words) {
            // Near the end of RDRAM the list is cut short instead of writing past it.
            if (end + 4 > RDRAM_SIZE)
                break;
            memory.write32(end, word);
            end += 4;
        }
        // In about one round in eight the status selects DMEM although the words went to RDRAM, so
        // many of those ranges lie outside DMEM.
        memory.dpcStatus() = random() % 8 == 0 ? 1 : 0;
        // Now and then the end lies 64 bytes further, over words not written this round or past
        // the end of RDRAM.
        memory.runRdpList(start, end + (random() % 16 == 0 ? 64 : 0));
        EXPECT_EQ(memory.dpcCurrent(), memory.dpcEnd());
        // Display-list decoders with random words, outside the FIFO.
        const u32 opcode = 0xE4 + random() % 28;
        // A random list position makes the decoders that fetch following words cope with addresses
        // outside RDRAM.
        rspState.pcStack[0] = static_cast<u32>(random());
        commandTable.handlers[opcode](opcode << 24 | (random() & 0xFFFFFF),
                                      static_cast<u32>(random()));
        // Raw triangles from random words, read from the ring.
        std::array<u32, RDP_OVERFLOW_WORDS> raw;
        for (u32& word : raw)
            word = static_cast<u32>(random());
        setupRawTriangle(raw.data(), random() % 2, random() % 2, random() % 2);
    }
}

} // namespace
