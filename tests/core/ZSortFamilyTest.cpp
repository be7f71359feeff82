// The z-sort microcode (type 15) through the interpreter: object lists and their sub-list cache,
// screen vertices, the point transform and lighting into DMEM, and commands whose DMEM or RDRAM
// ranges leave their blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/ucodes/ListWorkBudget.h"
#include "core/ucodes/ZSortFamily.h"
#include "tests/core/GuardedMemoryTest.h"

namespace {

using guardtest::kList;
using guardtest::kRdramSize;
using host::SceneCommand;

constexpr uint32_t kObjects = 0x210000;
constexpr uint32_t kSubList = 0x211000;
constexpr uint32_t kViewport = 0x212000;
constexpr uint32_t kMatrix = 0x212100;

int& subListRuns() {
    static int runs = 0;
    return runs;
}
void countRun(u32, u32) {
    ++subListRuns();
}

class ZSortTest : public guardtest::GuardedMemoryTest {
  protected:
    void SetUp() override {
        GuardedMemoryTest::SetUp();
        installForList(MICROCODE_ZSORTP);
        subListRuns() = 0;
    }
    // Runs the commands, then the end of the list.
    void runList(std::vector<SceneCommand> commands) {
        commands.push_back({0xDF000000, 0});
        g->writeCommands(kList, commands);
        // A test opcode that the sub-lists use to show that they ran.
        commandTable.handlers[0x10] = countRun;
        processDisplayList();
    }
    void screenVertex(uint32_t at, int16_t x, int16_t y, uint32_t rgba) {
        g->write16(at, static_cast<uint16_t>(x));
        g->write16(at + 2, static_cast<uint16_t>(y));
        g->write32(at + 4, rgba);
    }
    // The viewport 640 x 480 quarter pixels wide and high around (640, 480) and an identity
    // combined matrix, through the move-mem command.
    std::vector<SceneCommand> viewportAndIdentity() {
        const int16_t scale[4] = {640, 480, 511, 0};
        const int16_t translate[4] = {640, 480, 511, 0};
        g->writeViewport(kViewport, scale, translate);
        g->writeIdentityMatrix(kMatrix);
        return {{0xDC00000C, kViewport}, {0xDC000008, kMatrix}};
    }
    std::vector<uint8_t> dmemCopy() const { return {data.data(), data.data() + 4096}; }
};

TEST_F(ZSortTest, ObjectListsDrawInOrderAndRunEachSubListOnceInARow) {
    g->writeCommands(kSubList, {{0x10000000, 0}, {0xDF000000, 0}});
    // A quad (type 3), a triangle (type 1) and a textured triangle (type 2) with the same first
    // sub-list, and an object of type 5 that draws nothing.
    const uint32_t quad = kObjects, tri = kObjects + 0x40, textured = kObjects + 0x80,
                   none = kObjects + 0x100;
    g->write32(quad, tri | 1);
    g->write32(quad + 4, kSubList);
    for (uint32_t i = 0; i < 4; ++i)
        screenVertex(quad + 8 + 8 * i, static_cast<int16_t>(4 * i), 8, 0xFF800000 | i);
    g->write32(tri, none | 5);
    g->write32(tri + 4, kSubList);
    g->write32(none, textured | 2);
    g->write32(textured, 0);
    g->write32(textured + 4, kSubList);
    const int32_t q[3] = {0, 2, -1};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t v = textured + 16 + 16 * i;
        screenVertex(v, 0, 0, 0x00FF00FF);
        g->write16(v + 8, 64);
        g->write16(v + 10, static_cast<uint16_t>(-128));
        g->write32(v + 12, static_cast<uint32_t>(q[i]));
    }

    runList({{0x80000000 | quad | 3, 0}});

    EXPECT_EQ(subListRuns(), 1);
    ASSERT_EQ(sink.screenTriangles.size(), 3u);
    const auto& strip = sink.screenTriangles[0];
    EXPECT_EQ(strip.mode, PRIMITIVE_TRIANGLE_STRIP);
    ASSERT_EQ(strip.vertices.size(), 4u);
    EXPECT_FLOAT_EQ(strip.vertices[3].x, 3.0f);
    EXPECT_FLOAT_EQ(strip.vertices[3].y, 2.0f);
    EXPECT_FLOAT_EQ(strip.vertices[3].r, 1.0f);
    EXPECT_FLOAT_EQ(strip.vertices[3].g, 128 / 255.0f);
    EXPECT_FLOAT_EQ(strip.vertices[3].a, 3 / 255.0f);
    EXPECT_FLOAT_EQ(strip.vertices[3].w, 1.0f);
    EXPECT_EQ(sink.screenTriangles[1].vertices.size(), 3u);
    const auto& tex = sink.screenTriangles[2].vertices;
    ASSERT_EQ(tex.size(), 3u);
    EXPECT_EQ(tex[0].w, 69273664.0f);
    EXPECT_EQ(tex[1].w, 34636832.0f);
    EXPECT_FLOAT_EQ(tex[2].w, static_cast<f32>(-0x7FFFFFFF) / 31.0f);
    // Other-mode H bit 19, which each list start sets: 1/32 per unit.
    EXPECT_FLOAT_EQ(tex[0].s, 2.0f);
    EXPECT_FLOAT_EQ(tex[0].t, -4.0f);

    // Each draw command starts with an empty cache; with bit 19 cleared, 1/64 per unit.
    sink.screenTriangles.clear();
    runList({{0xE3001301, 0}, {0x80000000 | quad | 3, 0}, {0x80000000 | textured | 2, 0}});
    EXPECT_EQ(subListRuns(), 3);
    EXPECT_FLOAT_EQ(sink.screenTriangles.back().vertices[0].s, 1.0f);
}

TEST_F(ZSortTest, SubListsStopAtTheirEndAndTextureRectanglesTakeTheWordsBehindThem) {
    g->writeCommands(kSubList, {{0xF7000000, 0x11223344},
                                {0xE4000000 | (40 << 12) | 40, (8 << 12) | 8},
                                {0xB4000000, 0x00200040},
                                {0xB3000000, 0x04000400},
                                {0xDF000000, 0},
                                {0xF7000000, 0x55667788}});
    runList({{0x81000000, kSubList}});
    EXPECT_EQ(rdpState.fillColor.raw, 0x11223344u);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    EXPECT_EQ(sink.texturedRects[0].s, 0x20);
    EXPECT_EQ(sink.texturedRects[0].t, 0x40);
    EXPECT_EQ(rspState.processingRdpList, 0);
}

TEST_F(ZSortTest, CyclicObjectChainsAndSelfStartingSubListsEnd) {
    // An object that is its own successor, and a sub-list that runs itself and draws the list.
    g->write32(kObjects, kObjects | 5);
    g->writeCommands(kSubList, {{0x10000000, 0},
                                {0x81000000, kSubList},
                                {0x80000000 | (kObjects + 0x40), 0},
                                {0xDF000000, 0}});
    g->write32(kObjects + 0x40, (kObjects + 0x40) | 0);
    testsupport::LogWatch log;
    runList({{0x80000000 | kObjects | 5, 0}, {0x81000000, kSubList}});
    EXPECT_EQ(subListRuns(), static_cast<int>(ZSORT_MAX_NESTING));
    EXPECT_NE(log.added().find("ran past"), std::string::npos);
    EXPECT_NE(log.added().find("nested deeper"), std::string::npos);
    EXPECT_EQ(zsortNesting(), 0u);
}

TEST_F(ZSortTest, AListSpendsABoundedAmountOfWorkInSubListsAndObjects) {
    // Two state objects in a cycle, each with a sub-list of 1000 commands the other does not share.
    for (uint32_t list = 0; list < 2; ++list) {
        std::vector<SceneCommand> commands(1000, {0x10000000, 0});
        commands.push_back({0xDF000000, 0});
        g->writeCommands(kSubList + 0x2000 * list, commands);
        g->write32(kObjects + 0x40 * list, kObjects + 0x40 * (1 - list));
        g->write32(kObjects + 0x40 * list + 4, kSubList + 0x2000 * list);
    }
    testsupport::LogWatch log;
    runList({{0x80000000 | kObjects, 0}, {0x80000000 | kObjects, 0}});
    EXPECT_GT(subListRuns(), 1000000);
    EXPECT_LE(subListRuns(), static_cast<int>(LIST_WORK_BUDGET));
    EXPECT_NE(log.added().find("the rest of it is skipped"), std::string::npos);
    // The next list has a budget of its own.
    subListRuns() = 0;
    runList({{0x81000000, kSubList}});
    EXPECT_EQ(subListRuns(), 1000);
}

TEST_F(ZSortTest, PointsTransformIntoScreenRecords) {
    // The point (0, 0, 0) at DMEM 0x100, its record to DMEM 0x200 (fields 0x500 and 0x600).
    std::vector<SceneCommand> list = viewportAndIdentity();
    list.push_back({0xD6000000, (0x500 << 12) | 0x600});
    runList(list);
    EXPECT_EQ(g->readDmem32(0x200), 0x028001E0u);
    EXPECT_EQ(g->readDmem32(0x204), 0x04210842u);
    EXPECT_EQ(g->readDmem32(0x208), 0u);
    EXPECT_EQ(g->readDmem32(0x20C), 1u);
    // The viewport form set the screen factors and the common reset.
    EXPECT_FLOAT_EQ(zsortState.screenFactors[0], 640.0f);
    EXPECT_FLOAT_EQ(zsortState.screenFactors[3], 480.0f);
    EXPECT_EQ(geometryState.geometryMode & 0x204u, 0x204u);
}

TEST_F(ZSortTest, MatricesMultiplyByTheirCodes) {
    const float scale[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}};
    const float move[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    g->writeMatrix(kMatrix, scale);
    g->writeMatrix(kMatrix + 64, move);
    // Modelview (4) times projection (6) into the combined matrix (8); code 9 is no matrix.
    runList({{0xDC000004, kMatrix},
             {0xDC000006, kMatrix + 64},
             {0xD5000004, 0x00060008},
             {0xD5000009, 0x00060004}});
    const float expected[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {1, 2, 3, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_FLOAT_EQ(geometryState.combined[i][j], expected[i][j]) << i << j;
    EXPECT_FLOAT_EQ(geometryState.modelView[0][0][0], 2.0f);
}

TEST_F(ZSortTest, LightCountsOfTwelveOrMoreKeepTheLightsThereAre) {
    // Ambient at DMEM 0x100 (field 0x500), then the light records.
    const auto block = [&](uint32_t lights) {
        for (uint32_t i = 0; i < 0x400; ++i)
            data.data()[(0x100 + i) ^ 3] = 0;
        for (uint32_t c = 0; c < 3; ++c)
            data.data()[(0x100 + c) ^ 3] = static_cast<uint8_t>(10 + c);
        for (uint32_t i = 0; i < 20; ++i)
            data.data()[(0x108 + 24 * i) ^ 3] = static_cast<uint8_t>(100 + i);
        // Look-at vectors after `lights` records: (0, 127, 0) and (127, 127, 0).
        data.data()[(0x100 + 16 + 24 * lights + 1) ^ 3] = 127;
        data.data()[(0x100 + 40 + 24 * lights) ^ 3] = 127;
        data.data()[(0x100 + 40 + 24 * lights + 1) ^ 3] = 127;
    };
    block(3);
    runList({{0xD1000000, (2 << 12) | 0x500}});
    EXPECT_EQ(geometryState.numLights, 3u);
    EXPECT_FLOAT_EQ(geometryState.lightColor[2][0], 102 / 255.0f);
    EXPECT_FLOAT_EQ(geometryState.lightColor[3][0], 10 / 255.0f);
    EXPECT_EQ(geometryState.lookAtEnabled, 1);
    EXPECT_FLOAT_EQ(geometryState.lookAt[0][1], 1.0f);

    // A count field of 32 (33 lights) keeps three lights and reads only those.
    block(33);
    for (auto& color : geometryState.lightColor)
        color[0] = -1.0f;
    runList({{0xD1000000, (32 << 12) | 0x500}});
    EXPECT_EQ(geometryState.numLights, 3u);
    EXPECT_FLOAT_EQ(geometryState.lightColor[2][0], 102 / 255.0f);
    EXPECT_FLOAT_EQ(geometryState.lightColor[3][0], 10 / 255.0f);
    EXPECT_FLOAT_EQ(geometryState.lightColor[4][0], -1.0f);
}

TEST_F(ZSortTest, VerticesAreLitInSoftwareEvenWithHardwareLighting) {
    currentSettings.generalEmulation.enableHWLighting = 1;
    ASSERT_TRUE(commandTable.hwLightingSupported);
    geometryState.projection[0][0] = geometryState.projection[1][1] = 1.0f;
    geometryState.projection[2][2] = geometryState.projection[3][3] = 1.0f;
    // One light (150, 100, 50) from +z, ambient 25; look-at off (its second vector has x = 0).
    const uint8_t lights[] = {25, 25, 25, 0, 0, 0, 0, 0, 150, 100, 50, 0, 0, 0, 0, 0, 0, 0, 127};
    for (uint32_t i = 0; i < sizeof lights; ++i)
        data.data()[(0x100 + i) ^ 3] = lights[i];
    // Normal (0, 0, 127) at DMEM 0x300, colour (128, 128, 128, 200) at 0x310; outputs at 0x320
    // and 0x330.
    data.data()[(0x302) ^ 3] = 127;
    for (uint32_t c = 0; c < 4; ++c)
        data.data()[(0x310 + c) ^ 3] = c < 3 ? 128 : 200;
    runList({{0xD1000000, 0x500}, {0xD2000000 | (0x710 << 12) | 0x700, (0x720 << 12) | 0x730}});
    // (light + ambient) / 255 x 128 / 255, as bytes: 175, 125 and 75 of 255, scaled by 128.
    EXPECT_EQ(data.data()[0x320 ^ 3], 87);
    EXPECT_EQ(data.data()[0x321 ^ 3], 62);
    EXPECT_EQ(data.data()[0x322 ^ 3], 37);
    EXPECT_NEAR(data.data()[0x323 ^ 3], 200, 1);
    // The normal seen through the projection is (0, 0, 1): s = t = 512, times 32.
    EXPECT_EQ(dmem16(0x330), 0x4000);
    EXPECT_EQ(dmem16(0x332), 0x4000);
    currentSettings.generalEmulation.enableHWLighting = 0;
}

TEST_F(ZSortTest, DmaCopiesBetweenRdramAndDmem) {
    const uint8_t bytes[17] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    g->writeBytes(kObjects, bytes, sizeof bytes);
    // 2 x 8 + 1 bytes into DMEM 0x40 x 8, then back out to RDRAM.
    runList({{0xDC000000 | (2 << 15) | (0x40 << 6), kObjects},
             {0xDC000001 | (2 << 15) | (0x40 << 6), kObjects + 0x100}});
    for (uint32_t i = 0; i < 17; ++i) {
        EXPECT_EQ(data.data()[(0x200 + i) ^ 3], bytes[i]);
        EXPECT_EQ(g->read8(kObjects + 0x100 + i), bytes[i]);
    }
    EXPECT_EQ(data.data()[0x211 ^ 3], 0);
}

TEST_F(ZSortTest, CommandsWhoseRangesLeaveDmemOrRdramChangeNothing) {
    struct Case {
        const char* what;
        SceneCommand command;
    };
    const Case cases[] = {
        {"points into a negative offset", {0xD6000000, (0x500 << 12) | 0x3F0}},
        {"256 points past the end", {0xD6000000, 0xFF000000 | (0x500 << 12) | 0xC00}},
        {"points from a negative offset", {0xD6000000, (0x100 << 12) | 0x600}},
        {"normals from a negative offset",
         {0xD2000000 | (0x500 << 12) | 0x300, 0xFF000000 | (0x500 << 12) | 0x500}},
        {"light colours out to a negative offset",
         {0xD2000000 | (0x500 << 12) | 0x500, (0x000 << 12) | 0x500}},
        {"look-at vectors past the end", {0xD1000000, (199 << 12) | 0xF00}},
        {"lights at a negative offset", {0xD1000000, 0x010}},
        {"DMA of 4089 bytes", {0xDC000000 | (0x1FF << 15) | (1 << 6), kObjects}},
        {"DMA at the end of DMEM", {0xDC000000 | (1 << 15) | (0x1FF << 6), kObjects}},
        {"DMA out past RDRAM", {0xDC000001 | (2 << 15), kRdramSize - 8}},
        {"matrix past RDRAM", {0xDC000004, kRdramSize - 32}},
        {"viewport past RDRAM", {0xDC00000C, kRdramSize - 8}},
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
        const std::vector<uint8_t> before = dmemCopy();
        const std::vector<uint8_t> ramBefore(ram.data() + kRdramSize - 0x1000,
                                             ram.data() + kRdramSize);
        const f32 modelView = geometryState.modelView[0][0][0];
        runList({c.command});
        EXPECT_TRUE(dmemCopy() == before);
        EXPECT_TRUE(
            std::equal(ramBefore.begin(), ramBefore.end(), ram.data() + kRdramSize - 0x1000));
        EXPECT_EQ(geometryState.modelView[0][0][0], modelView);
    }
}

} // namespace
