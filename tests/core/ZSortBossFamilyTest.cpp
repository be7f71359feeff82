// The z-sort variant (type 24) through the interpreter: the main/sub list hand-over over frames,
// DMEM points and matrices, object draws, the audio commands, and ranges that leave DMEM or RDRAM.
#include <gtest/gtest.h>

#include <vector>

#include "core/ucodes/ZSortBossFamily.h"
#include "tests/core/GuardedMemoryTest.h"

namespace {

using guardtest::kList;
using guardtest::kRdramSize;
using host::SceneCommand;

constexpr uint32_t kSubLists = 0x230000;
constexpr uint32_t kData = 0x240000;
constexpr uint32_t kRdpList = 0x250000;
constexpr uint32_t OP_COUNT = 0x30;

int& rdpRuns() {
    static int runs = 0;
    return runs;
}
void countRun(u32, u32) {
    ++rdpRuns();
}

class ZSortBossTest : public guardtest::GuardedMemoryTest {
  protected:
    void SetUp() override {
        GuardedMemoryTest::SetUp();
        installForList(MICROCODE_ZSORTBOSS);
        rdpRuns() = 0;
    }
    // A new task: its main list at main (and a sub list at sub, 0 for none).
    void startTask(uint32_t main, uint32_t sub) {
        g->writeDmem32(0xFF0, main);
        g->writeDmem32(0xFF8, sub);
    }
    void run() {
        commandTable.handlers[OP_COUNT] = countRun;
        processDisplayList();
    }
    // Runs the commands and the end of the main list as one task without a sub list.
    void runList(std::vector<SceneCommand> commands) {
        commands.push_back({0x02000000, 0});
        g->writeCommands(kList, commands);
        startTask(kList, 0);
        run();
    }
    int16_t dmemS16(uint32_t offset) const { return static_cast<int16_t>(dmem16(offset)); }
};

TEST_F(ZSortBossTest, FramesWithSignalsAndSubListsKeepReadingNewTasks) {
    for (uint32_t frame = 0; frame < 4; ++frame) {
        SCOPED_TRACE(frame);
        const uint32_t main = kList + 0x1000 * frame, sub = kSubLists + 0x1000 * frame;
        g->writeCommands(main, {{0xF7000000, 0x100 + frame},
                                {0x12000000, 0}, // wait for the signal
                                {0xF7000000, 0x200 + frame},
                                {0x02000000, 0}, // end of the main list: on to the sub list
                                {0xF7000000, 0xBAD}});
        g->writeCommands(sub, {{0xF7000000, 0x300 + frame}, {0x1A000000, 0}});
        startTask(main, sub);
        run();
        // Stopped at the signal; the next run answers it and goes on.
        EXPECT_EQ(rdpState.fillColor.raw, 0x100 + frame);
        EXPECT_EQ(rspState.resumePending, 1);
        run();
        EXPECT_EQ(rdpState.fillColor.raw, 0x300 + frame);
        EXPECT_EQ(rspState.resumePending, 0);
        EXPECT_EQ(zsortBossState.mainEnded, 0u);
        EXPECT_EQ(zsortBossState.subEnded, 0u);
        EXPECT_EQ(zsortBossState.waitPending, 0);
    }
    // Without a sub list the end of the main list ends the task.
    for (uint32_t frame = 0; frame < 3; ++frame) {
        const uint32_t main = kList + 0x1000 * frame;
        g->writeCommands(main, {{0xF7000000, 0x400 + frame}, {0x02000000, 0}});
        startTask(main, 0);
        run();
        EXPECT_EQ(rdpState.fillColor.raw, 0x400 + frame);
        EXPECT_EQ(rspState.resumePending, 0);
    }
}

TEST_F(ZSortBossTest, ProjectedPointsClampAtTheDepthFactorWhenWIsZero) {
    const int16_t scale[4] = {640, 480, 511, 0};
    const int16_t translate[4] = {640, 480, 511, 0};
    g->writeViewport(kData, scale, translate);
    const float wZero[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    g->writeMatrix(kData + 0x40, wZero);
    // The point (1, 0, 0) at DMEM 0x100, its record to 0x200; the combined matrix out to RDRAM.
    setDmem16(0x100, 1);
    runList({{0x04000000, kData},
             {0x04000000 | (63 << 12) | 0x8B0, kData + 0x40},
             {0x0C000000, (0x100 << 12) | 0x200},
             {0x04800000 | (63 << 12) | 0x8B0, kData + 0x100}});
    EXPECT_EQ(g->readDmem32(0x200), 0x1B8001E0u);
    EXPECT_EQ(g->readDmem32(0x204), 0x7FFFFFFFu);
    EXPECT_EQ(g->readDmem32(0x208), 0x00010000u);
    EXPECT_EQ(g->readDmem32(0x20C) >> 24, 0x76u);
    // Integer halves then fractions: 1.0 on the diagonal but the last.
    EXPECT_EQ(g->read32(kData + 0x100), 0x00010000u);
    EXPECT_EQ(g->read32(kData + 0x100 + 28), 0u);
    EXPECT_EQ(g->read32(kData + 0x100 + 20), 0x00010000u);
}

TEST_F(ZSortBossTest, ObjectsDrawTexturedPrimitivesAndKeepTheirSubListCache) {
    g->writeCommands(kRdpList, {{OP_COUNT << 24, 0}, {0xDF000000, 0}});
    g->writeCommands(kRdpList + 0x100, {{OP_COUNT << 24, 0}, {0xDF000000, 0}});
    // A textured triangle (type 2), then a triangle of type 1 whose sub-list is not run.
    const uint32_t tri = kData, skipped = kData + 0x80;
    g->write32(tri, skipped | 1);
    g->write32(tri + 4, kRdpList);
    const int32_t q[3] = {0, 0x00FF00FF, 7};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = tri + 16 + 16 * i;
        g->write16(v, static_cast<uint16_t>(8 * i));
        g->write32(v + 4, 0x00FF00FF);
        g->write32(v + 12, static_cast<uint32_t>(q[i]));
    }
    g->write32(skipped, 0);
    g->write32(skipped + 4, kRdpList + 0x100);
    runList({{0x10000000 | tri | 2, 0}, {0x10000000 | tri | 2, 0}});
    EXPECT_EQ(rdpRuns(), 1);
    ASSERT_EQ(sink.screenTriangles.size(), 2u);
    const auto& v = sink.screenTriangles[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[1].x, 2.0f);
    EXPECT_FLOAT_EQ(v[0].w, 214748364.7f); // q = 0: the largest inverse depth over 10
    EXPECT_FLOAT_EQ(v[1].w, 1.0f);         // q equal to the colour word
    EXPECT_FLOAT_EQ(v[2].w, 30678337.8f);  // (0x7FFFFFFF / 7) / 10
}

TEST_F(ZSortBossTest, AdpcmFramesDecodeIntoDmem) {
    const uint8_t frame[9] = {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    g->writeBytes(kData, frame, sizeof frame);
    const uint8_t badFrame[9] = {0x04, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    g->writeBytes(kData + 0x10, badFrame, sizeof badFrame);
    // 13 bytes: one whole frame and four left over.
    runList({{0x24000000 | 13, kData}});
    const int16_t expected[16] = {1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1, 0};
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(dmemS16(0x30 + 2 * i), expected[i]) << i;
    EXPECT_EQ(dmemS16(0x50), 0);

    // Predictor 4 is past the book: nothing is written.
    for (uint32_t i = 0; i < 32; i += 2)
        setDmem16(0x30 + i, 0x5555);
    runList({{0x24000000 | 9, kData + 0x10}});
    for (uint32_t i = 0; i < 32; i += 2)
        EXPECT_EQ(dmem16(0x30 + i), 0x5555) << i;

    // 455 frames of the largest scale and a full book: the output stops at the end of DMEM.
    for (uint32_t i = 0; i < 64; ++i)
        g->write16(kData + 0x100 + 2 * i, 0x7FFF);
    for (uint32_t i = 0; i < 4095; ++i)
        g->write8(kData + 0x1000 + i, i % 9 == 0 ? 0x30 : 0x77);
    runList({{0x22000000 | (kData + 0x100), kData + 0x100}, {0x24000000 | 4095, kData + 0x1000}});
    EXPECT_EQ(zsortBossState.adpcmBook[63], 0x7FFF);
}

TEST_F(ZSortBossTest, ResamplingComputesInSixtyFourBitsAndStaysInDmem) {
    // Step 0 from sample 0 (0x7FFF) onto outputs at 0x400 whose bases are 0x7FFF; gains 0xFFFF, 1.
    setDmem16(0x30, 0x7FFF);
    g->writeDmem32(0x10, 0x400);
    setDmem16(0x904, 0xFFFF);
    setDmem16(0x906, 0x0001);
    for (uint32_t k = 0; k < 4; ++k)
        setDmem16(0x400 + 4 * k, 0x7FFF);
    runList({{0x1C000000, 0x01000000}});
    // (0x7FFF x 65536 + 0xFFFF x 0x7FFF) >> 16 and (0x7FFF x 65536 + 0x7FFF) >> 16.
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(dmem16(0x400 + 4 * k), 0xFFFD) << k;
        EXPECT_EQ(dmem16(0x402 + 4 * k), 0x7FFF) << k;
    }
    EXPECT_EQ(dmem16(0x410), 0);

    // An output cursor at the last word, and a sample index that runs far past DMEM.
    g->writeDmem32(0x10, 0xFFC);
    runList({{0x1C000000, 0x04000000}});
    g->writeDmem32(0x10, 0x400);
    runList({{0x1C000000 | 0xFFFFFF, 0xFFFFFFFF}});
}

TEST_F(ZSortBossTest, StateCommands) {
    // The mask's top byte is always set; the depth factor follows a word to DMEM 16 only before
    // a move-mem; lights past the first are bounded.
    runList({{0xDD123456, 0xAABBCCDD},
             {0x06000010, 20},
             {0x04000000 | (15 << 12) | 0x100, kData},
             {0x06000010, 30},
             {0x00000000, 0},
             {0x18000000, 0x5000}});
    EXPECT_EQ(zsortBossState.mask0, 0xFF123456u);
    EXPECT_EQ(zsortBossState.mask1, 0xAABBCCDDu);
    EXPECT_FLOAT_EQ(zsortBossState.depthFactor, 20.0f);
    EXPECT_EQ(g->readDmem32(16), 30u);
    EXPECT_EQ(geometryState.numLights, 0u);
    runList({{0x18000000, 0x0100}});
    EXPECT_EQ(geometryState.numLights, 1u);
}

TEST_F(ZSortBossTest, CommandsWhoseRangesLeaveDmemOrRdramChangeNothing) {
    struct Case {
        const char* what;
        SceneCommand command;
    };
    const Case cases[] = {
        {"DMA past the end of DMEM", {0x04000000 | (2046 << 12) | 0xF00, kData}},
        {"DMA out past RDRAM", {0x04800000 | (63 << 12) | 0x100, kRdramSize - 32}},
        {"combined matrix out past RDRAM", {0x04800000 | (63 << 12) | 0x8B0, kRdramSize - 32}},
        {"fog table from past RDRAM", {0x04000000 | (2046 << 12) | 0x730, kRdramSize - 64}},
        {"word at the end of DMEM", {0x06000FFE, 0x12345678}},
        {"256 points past the end", {0x0C000000, 0xFF000000 | (0x100 << 12) | 0xF00}},
        {"256 normals past the end", {0x14000F00, 0xFF000100}},
        {"lights past the end", {0x18000000, 0x0FF0}},
        {"Audio1 out past RDRAM", {0x26000000, kRdramSize - 4}},
        {"Audio3 book past RDRAM", {0x22000000 | (kRdramSize - 64), kData}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 4096; ++i)
            data.data()[i] = static_cast<uint8_t>(i * 7);
        g->writeTask([] {
            host::SceneTask task;
            task.displayList = kList;
            return task;
        }());
        g->writeCommands(kList, {c.command, {0x02000000, 0}});
        const std::vector<uint8_t> before(data.data(), data.data() + 4096);
        const std::vector<uint8_t> ramBefore(ram.data() + kRdramSize - 0x1000,
                                             ram.data() + kRdramSize);
        const uint8_t fogBefore = zsortBossState.fogTable[255];
        run();
        EXPECT_TRUE(std::equal(before.begin(), before.end(), data.data()));
        EXPECT_TRUE(
            std::equal(ramBefore.begin(), ramBefore.end(), ram.data() + kRdramSize - 0x1000));
        EXPECT_EQ(zsortBossState.fogTable[255], fogBefore);
    }

    // A fog table of 2047 bytes fills the 256 entries and copies the rest into DMEM.
    for (uint32_t i = 0; i < 2047; ++i)
        g->write8(kData + i, static_cast<uint8_t>(i / 8));
    runList({{0x04000000 | (2046 << 12) | 0x730, kData}});
    EXPECT_EQ(zsortBossState.fogTable[255], 31);
    EXPECT_EQ(data.data()[(0x730 + 2046) ^ 3], 2046 / 8);
}

} // namespace
