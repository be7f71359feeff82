// The mesh microcode (type 25) through the interpreter: patch triangles and their depth order,
// edge collapse and morph, short 3 x 3 blocks, the quad, command lengths and list calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/ucodes/ChunkedState.h"
#include "tests/core/ChunkedTestSupport.h"

namespace {

using chunkedtest::ChunkedListTest;
using chunkedtest::kList;
using chunkedtest::PatchBlock;
using host::SceneCommand;

// Runs short display lists through the interpreter under the type 25 microcode and compares the
// triangles, vertex slots and state that come out. Tests write point heights and colours to RDRAM,
// set matrices, then run a list with a patch, quad or other command in it. A probe command placed
// behind it records where the list pointer stands, which shows how many bytes the command took and
// at which call level the list goes on. The loops reuse one fixture, so the sink and the probe's
// records are cleared between cases where they are compared.
constexpr u32 kHeights = 0x300000;
constexpr u32 kColors = 0x300100;
// Opcode of the probe: tests overwrite its entry in the handler table with recordCommand.
constexpr u32 OP_RECORD = 0x10;
// Geometry mode bits, which the lists set through the 0xB7 command.
constexpr u32 SMOOTH = 0x200, SHADE = 0x4;

// x' = x / 10, y' = y / 1024, z' = sign × z, w = 1.
const f32 (&flatProjection(f32 zSign = 1.0f))[4][4] {
    // Static so that the returned reference outlives the call. Each call overwrites the same
    // matrix, so only the latest result may be in use.
    static f32 m[4][4];
    const f32 values[4][4] = {
        {0.1f, 0, 0, 0}, {0, 1.0f / 1024, 0, 0}, {0, 0, zSign, 0}, {0, 0, 0, 1}};
    std::memcpy(m, values, sizeof m);
    return m;
}

// One run of the probe: the list pointer, already past the probe itself, and the call level it ran
// at.
struct Seen {
    u32 pc, level;
};
// Handlers are plain functions and cannot reach the fixture, so the records live in a static. It
// outlasts a test and has to be cleared by hand.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
void recordCommand(u32, u32) {
    // The pointer has moved on by the probe's own eight bytes, which is why expected addresses
    // contain an extra 8.
    seen().push_back({rspState.pcStack[rspState.pcIndex], rspState.pcIndex});
}

// The 32 grid triangles in the order the microcode lists them.
const std::array<std::array<u32, 3>, 32> grid = {
    {{0, 6, 1},    {0, 5, 6},    {1, 7, 2},    {1, 6, 7},    {2, 8, 3},    {5, 11, 6},
     {2, 7, 8},    {5, 10, 11},  {3, 9, 4},    {3, 8, 9},    {6, 12, 7},   {6, 11, 12},
     {10, 16, 11}, {7, 13, 8},   {10, 15, 16}, {7, 12, 13},  {8, 14, 9},   {11, 17, 12},
     {8, 13, 14},  {11, 16, 17}, {15, 21, 16}, {12, 18, 13}, {15, 20, 21}, {12, 17, 18},
     {13, 19, 14}, {16, 22, 17}, {16, 21, 22}, {13, 18, 19}, {17, 23, 18}, {17, 22, 23},
     {18, 24, 19}, {18, 23, 24}}};

// Adds to the chunked-list fixture what the patch tests share: the point data, a default grid
// block, and a list made of mode, patch, probe and end.
class MeshFamilyTest : public ChunkedListTest {
  protected:
    void SetUp() override {
        ChunkedListTest::SetUp();
        useType(MICROCODE_TYPE25);
        seen().clear();
    }
    // Heights (signed bytes) and colours of the 25 points.
    void writePoints(const std::array<s8, 25>& heights, const std::array<u32, 25>& colors) {
        // Heights are one byte per point and colours four, so the blocks take 25 and 100 bytes and
        // do not meet.
        for (u32 k = 0; k < 25; ++k) {
            scene.write8(kHeights + k, static_cast<u8>(heights[k]));
            scene.write32(kColors + 4 * k, colors[k]);
        }
    }
    // The mode comes first because the patch is drawn under the mode in force when it runs; the
    // probe comes last, so it also shows that the list went on after the patch.
    void runPatch(const PatchBlock& block, u32 geometryMode) {
        std::vector<SceneCommand> list = {{0xB7000000, geometryMode}};
        const std::vector<SceneCommand> patch = block.commands();
        list.insert(list.end(), patch.begin(), patch.end());
        list.push_back({OP_RECORD << 24, 0});
        list.push_back({0xB8000000, 0});
        commandTable.handlers[OP_RECORD] = recordCommand;
        runList(list);
    }
    // Columns run from x = -2 to 2, which the flat projection turns into -0.2 to 0.2, well inside
    // w = 1.
    PatchBlock gridPatch() const {
        PatchBlock b;
        b.heights = kHeights;
        b.colors = kColors;
        b.x0 = -2;
        b.spacing = 1;
        return b;
    }
};

TEST_F(MeshFamilyTest, PatchTrianglesAreSortedByDepthKeyLargestFirst) {
    struct Case {
        const char* name;
        f32 depthScale, depthOffset;
        bool smooth;
    };
    // Near the top, three depths of up to 2^31 - 1 add up past 32 bits.
    const Case cases[] = {{"flat, smooth", 0, 0.5f, true},
                          {"flat, not smooth", 0, 0.5f, false},
                          {"tilted", 1, 0, true},
                          {"tilted towards the viewer", -3, 100, true},
                          {"near the top of the key range", 12124, 16384, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.pendingTriangles.clear();
        sink.flushedBatches.clear();
        // All heights and colours are zero, so depth varies with the row alone.
        writePoints({}, {});
        setMatrices(flatProjection());
        // Set directly rather than through a viewport record, to reach scales and offsets of any
        // size.
        geometryState.viewport.vscale[2] = c.depthScale;
        geometryState.viewport.vtrans[2] = c.depthOffset;
        runPatch(gridPatch(), SHADE | (c.smooth ? SMOOTH : 0));

        // Vertex v lies in row j = v % 5 at model z = j; its depth is worked out in doubles.
        const auto depth = [&](u32 v) {
            return static_cast<s64>(
                std::trunc((static_cast<f64>(v % 5) * c.depthScale + c.depthOffset) * 32768.0));
        };
        std::vector<std::pair<s64, std::array<u32, 3>>> expected;
        // The key is the integer mean of three depths. With scale 1 and offset 0, triangle 0, 6, 1
        // lies on rows 0, 1, 1 and gets (0 + 32768 + 32768) / 3 = 21845.
        for (const auto& t : grid)
            expected.push_back({(depth(t[0]) + depth(t[1]) + depth(t[2])) / 3, t});
        // The sort must be stable: triangles with equal keys keep their grid order, and in the
        // flat cases, where all keys are equal, the result is the grid list itself.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::array<u32, 3>> order;
        for (const auto& e : expected)
            order.push_back(e.second);
        EXPECT_EQ(sink.triangleSlots(), order);
        // Smooth shading draws the patch at its end; without it every triangle is drawn alone.
        EXPECT_EQ(sink.flushedBatches.size(), c.smooth ? 1u : 32u);
        ASSERT_EQ(seen().size(), 1u);
        // The three parts are the mode command, the probe and the patch.
        EXPECT_EQ(seen().back().pc, kList + 8 + 8 + 40) << "the patch takes 40 bytes";
        seen().clear();
    }
}

TEST_F(MeshFamilyTest, EdgeCollapseAndMorphMoveTheEdgePoints) {
    // Each case gives the weight and flag for the edge at row 0 and what its two odd points must
    // become.
    struct Case {
        const char* name;
        u8 flagA;
        u16 weightA;
        s16 height1, height3; // model heights of points 1 and 3
        u8 red1;              // red of point 1
        size_t triangles;
    };
    // Row 0 heights 0, 16, 64, 80, 128 (bytes 0, 1, 4, 5, 8); reds 10, 200, 21.
    const Case cases[] = {
        {"collapse", 1, 0, 32, 96, 15, 34},
        {"morph halfway", 0, 0x8000, 24, 88, (200 * 32768 + ((31 * 32768) >> 1)) >> 16, 32},
        {"no weight", 0, 0, 16, 80, 200, 32},
        {"collapse then morph", 1, 0x8000, 32, 96, 15, 34},
        {"flag of the other grid size", 2, 0, 16, 80, 200, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.pendingTriangles.clear();
        sink.flushedBatches.clear();
        std::array<s8, 25> heights{};
        // A height byte counts for 16 model units, so 1, 4, 5 and 8 stand for 16, 64, 80 and 128.
        heights[0] = 0, heights[1] = 1, heights[2] = 4, heights[3] = 5, heights[4] = 8;
        std::array<u32, 25> colors{};
        // Red is the top byte: 0x0A = 10, 0xC8 = 200 and 0x15 = 21.
        colors[0] = 0x0A141E28, colors[1] = 0xC8000000, colors[2] = 0x15293D51;
        writePoints(heights, colors);
        setMatrices(flatProjection());
        PatchBlock block = gridPatch();
        // Flag 2 and weight 3 both act on the edge at row 0, the one whose points were given
        // heights above.
        block.flags[2] = c.flagA;
        block.weights[3] = c.weightA;
        runPatch(block, SHADE | SMOOTH);
        // Point 1 (column 1, row 0) is vertex 5, point 3 vertex 15; y comes out negated and scaled.
        EXPECT_FLOAT_EQ(-slot(5).y * 1024, c.height1);
        // Point 3 lies between points 2 and 4, so it is checked against their mean, independently
        // of point 1.
        EXPECT_FLOAT_EQ(-slot(15).y * 1024, c.height3);
        EXPECT_NEAR(slot(5).r, c.red1 / 255.0, 1e-6);
        EXPECT_EQ(sink.triangleSlots().size(), c.triangles);
        // A collapsed edge gets two more triangles, each joining a moved point to the edge points
        // on both sides of it. They make 34 out of 32.
        if (c.flagA == 1) {
            const auto slots = sink.triangleSlots();
            EXPECT_NE(std::find(slots.begin(), slots.end(), std::array<u32, 3>{0, 10, 5}),
                      slots.end());
            EXPECT_NE(std::find(slots.begin(), slots.end(), std::array<u32, 3>{10, 20, 15}),
                      slots.end());
            // The collapsed colour: the floor of the means of 0x0A141E28 and 0x15293D51.
            EXPECT_NEAR(slot(5).g, 30 / 255.0, 1e-6);
            // Alpha is (0x28 + 0x51) / 2 = (40 + 81) / 2 = 60.5, cut to 60.
            EXPECT_NEAR(slot(5).a, 60 / 255.0, 1e-6);
        }
    }
}

TEST_F(MeshFamilyTest, TexCoordsOfTheGridRunFromTheFarRow) {
    writePoints({}, {});
    setMatrices(flatProjection());
    geometryState.texCoordScaleInt = 0x00010001; // unit scale for s and t
    PatchBlock block = gridPatch();
    // With a step of 32, four steps are 128, or 8 after the division by 16. S grows with the
    // column while t falls with the row.
    block.step = 32;
    runPatch(block, SHADE | SMOOTH);
    // Vertex 0 (column 0, row 0) takes (0, 4T), vertex 24 (4T, 0), in 1/16 texels.
    EXPECT_FLOAT_EQ(slot(0).s, 0.0f);
    EXPECT_FLOAT_EQ(slot(0).t, 4 * 32 / 16.0f);
    EXPECT_FLOAT_EQ(slot(24).s, 4 * 32 / 16.0f);
    EXPECT_FLOAT_EQ(slot(24).t, 0.0f);
}

TEST_F(MeshFamilyTest, SmallPatchReadsTheRowsItsBlockSizesCover) {
    struct Case {
        const char* name;
        u16 heightSize, colorSize;
        u32 heightRows, colorRows;
    };
    // Sizes are in bytes: 25 heights of one byte, 100 for 25 colours of four. With sizes of 0, two
    // rows of heights and one of colours are still read.
    const Case cases[] = {{"whole blocks", 25, 100, 3, 3}, {"short blocks", 0, 0, 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.pendingTriangles.clear();
        sink.flushedBatches.clear();
        // Every point of the 5 x 5 blocks holds something, so rows left out show as zero.
        std::array<s8, 25> heights;
        std::array<u32, 25> colors;
        // A height byte of 3 comes out as 48, so zero can only mean a row that was not read.
        heights.fill(3);
        colors.fill(0x80808080);
        writePoints(heights, colors);
        setMatrices(flatProjection());
        PatchBlock block = gridPatch();
        // Size 1 selects the 3 x 3 grid: four cells of two triangles make the 8 expected below.
        block.size = 1;
        block.heightSize = c.heightSize;
        block.colorSize = c.colorSize;
        runPatch(block, SHADE | SMOOTH);
        EXPECT_EQ(sink.triangleSlots().size(), 8u);
        // Vertex 3i + j is the point of column i, row j.
        for (u32 j = 0; j < 3; ++j) {
            SCOPED_TRACE(j);
            // Rows beyond the block are drawn with height zero and not dropped, so the triangle
            // count is the same in both cases.
            EXPECT_FLOAT_EQ(-slot(j).y * 1024, j < c.heightRows ? 48.0f : 0.0f);
            EXPECT_FLOAT_EQ(slot(j).r, j < c.colorRows ? 128 / 255.0f : 0.0f);
        }
    }
}

TEST_F(MeshFamilyTest, QuadAddsItsDeeperHalfFirst) {
    struct Case {
        f32 zSign;
        std::vector<std::array<u32, 3>> triangles;
    };
    // Turning the sign of z swaps which half is deeper, and the order of the two triangles with
    // it.
    const Case cases[] = {{1.0f, {{0, 1, 3}, {0, 3, 2}}}, {-1.0f, {{0, 3, 2}, {0, 1, 3}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zSign);
        sink.pendingTriangles.clear();
        sink.flushedBatches.clear();
        setMatrices(flatProjection(c.zSign));
        PatchBlock block = gridPatch();
        block.sub = 2;
        block.step = 32;
        // The quad carries its heights and colours in the command, so the words holding the grid's
        // addresses are overwritten here.
        std::vector<u32> words = block.words();
        // Two 16-bit heights to a word: 0x10 = 16 for V0 and 0x20 = 32 for V1.
        words[1] = 0x00100020; // heights of V0 and V1
        words[2] = 0x00300040; // V2 and V3
        // Words 3 to 6 are the RGBA colours of V0 to V3: red, green, blue and white, all opaque.
        words[3] = 0xFF0000FF;
        words[4] = 0x00FF00FF;
        words[5] = 0x0000FFFF;
        words[6] = 0xFFFFFFFF;
        std::vector<SceneCommand> list = {{0xB7000000, SHADE | SMOOTH},
                                          {0x03820000, 0}, // texture-coordinate scale: 1
                                          {0, 0x00010001},
                                          {0, 0}};
        // Two words make one eight-byte command, so the block must have an even number of words.
        for (size_t i = 0; i < words.size(); i += 2)
            list.push_back({words[i], words[i + 1]});
        list.push_back({0xB8000000, 0});
        runList(list);
        EXPECT_EQ(sink.triangleSlots(), c.triangles);
        // Smooth shading is on, so both halves go out in one draw.
        EXPECT_EQ(sink.flushedBatches.size(), 1u);
        const f32 heights[4] = {16, 32, 48, 64};
        for (u32 k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(-slot(k).y * 1024, heights[k]);
        EXPECT_FLOAT_EQ(slot(1).g, 1.0f);
        EXPECT_FLOAT_EQ(slot(1).r, 0.0f);
        // V0 (0, T), V1 (T, T), V2 (0, 0), V3 (T, 0) in 1/16 texels.
        EXPECT_FLOAT_EQ(slot(0).t, 2.0f);
        EXPECT_FLOAT_EQ(slot(1).s, 2.0f);
        EXPECT_FLOAT_EQ(slot(2).t, 0.0f);
        EXPECT_FLOAT_EQ(slot(3).s, 2.0f);
    }
}

TEST_F(MeshFamilyTest, CommandsTakeTheirInlineBytes) {
    struct Case {
        const char* name;
        u32 w0, w1;
        u32 length;
    };
    // Bit 1 of the first word adds 16 bytes of texture data to triangles and quads, taking them
    // from 16 to 32. The matrix and move word cases have no inline data and take just their own 8.
    const Case cases[] = {
        {"patch", 0x05000300, 0, 40},
        {"inline data", 0x03000000, 0, 24},
        {"inline viewport", 0x03800000, 0, 24},
        {"sprite", 0xBD000000, 0, 24},
        {"other mode L", 0xB3000000, 0, 16},
        {"other mode H", 0xBE000000, 0, 16},
        {"triangle", 0xBF000000, 0, 16},
        {"textured triangle", 0xBF000002, 0, 32},
        {"quad", 0xB4000000, 0, 16},
        {"textured quad", 0xB4000002, 0, 32},
        {"matrix", 0x01000040, 0x300000, 8},
        {"move word", 0xBC000004, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen().clear();
        commandTable.handlers[OP_RECORD] = recordCommand;
        std::vector<SceneCommand> list = {{c.w0, c.w1}};
        // Starts at 8 because the command itself is the first eight bytes; a 40-byte patch needs
        // four fillers.
        for (u32 i = 8; i < c.length; i += 8)
            list.push_back({0, 0});
        list.push_back({OP_RECORD << 24, 0});
        list.push_back({0xB8000000, 0});
        runList(list);
        // A command that took too many bytes would step over the probe and leave nothing recorded.
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen()[0].pc, kList + 8 + c.length);
    }
}

TEST_F(MeshFamilyTest, InlineViewportAndOtherModeWords) {
    const s16 scale[4] = {640, 480, 511, 0}, translate[4] = {640, 480, 511, 0};
    rdpState.otherModeH = 0x00F0000F;
    std::vector<SceneCommand> list = {{0x03800000, 0}};
    // The low half goes through u16 so that a negative value could not spread its sign bits over
    // the high half.
    list.push_back({static_cast<u32>(scale[0]) << 16 | static_cast<u16>(scale[1]),
                    static_cast<u32>(scale[2]) << 16 | static_cast<u16>(scale[3])});
    list.push_back({static_cast<u32>(translate[0]) << 16 | static_cast<u16>(translate[1]),
                    static_cast<u32>(translate[2]) << 16 | static_cast<u16>(translate[3])});
    list.push_back({0xBE000000, 0x00001100}); // other mode H = w1 | (mask & mode)
    list.push_back({0x000000F0, 0});
    list.push_back({0xB8000000, 0});
    runList(list);
    // The address kept is that of the translation: eight bytes of command and eight of scale come
    // before it.
    EXPECT_EQ(chunkedState.meshViewportAddress, kList + 8 + 8);
    EXPECT_FLOAT_EQ(geometryState.viewport.vscale[0], 160.0f);
    EXPECT_FLOAT_EQ(geometryState.viewport.vscale[1], 120.0f);
    // The mask selects which old bits stay. 0xF0 & 0x00F0000F is 0, so the result is just 0x1100.
    EXPECT_EQ(rdpState.otherModeH, 0x00001100u | (0x000000F0u & 0x00F0000Fu));
}

TEST_F(MeshFamilyTest, RefusedCallKeepsTheCallersNextChunk) {
    constexpr u32 chunk = 0x280000;
    // depth sets how deep the calls are nested when the refused one is made, 0 being the top list.
    struct Case {
        const char* name;
        u32 depth; // lists called before the refused call
        u32 target;
    };
    // After nine calls the tenth level is in use, and a call to a target that is itself valid must
    // then be refused.
    const Case cases[] = {{"target outside RDRAM", 0, 0x00FFFFF8}, {"call stack full", 9, kList}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen().clear();
        commandTable.handlers[OP_RECORD] = recordCommand;
        // Lists 0 .. depth - 1 call the next; the deepest one makes the refused call and then
        // moves on to its next chunk.
        for (u32 k = 0; k < c.depth; ++k)
            writeList(kList + 0x100 * k, {{0x06000000, kList + 0x100 * (k + 1)}, {0xB8000000, 0}});
        // The lists are 0x100 apart, ample for two commands each. Only the deepest has a next
        // chunk, and 0xB5 moves on to it; had the refused call replaced that address, the probe
        // would not be reached.
        writeList(kList + 0x100 * c.depth, {{0x06000000, c.target}, {0xB5000000, 0}}, chunk);
        writeList(chunk, {{OP_RECORD << 24, 0}, {0xB8000000, 0}});
        processDisplayList();
        ASSERT_EQ(seen().size(), 1u);
        EXPECT_EQ(seen()[0].pc, chunk + 8);
        // The level is unchanged, so the refused call has pushed nothing.
        EXPECT_EQ(seen()[0].level, c.depth);
        // The end commands have unwound all the callers.
        EXPECT_EQ(rspState.pcIndex, 0u);
    }
}

TEST_F(MeshFamilyTest, BlocksOutsideRdramDrawNothingAndTheListGoesOn) {
    struct Case {
        const char* name;
        u32 heights, colors;
    };
    // The colour block starts inside RDRAM, but only 64 bytes are left before 8 MB and 25 colours
    // need 100. A start in range is thus not enough.
    const Case cases[] = {{"heights", 0xFFFFF0, kColors},
                          {"colours", kHeights, 0x7FFFC0},
                          {"both past 8 MB", 0x900000, 0xA00000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.pendingTriangles.clear();
        sink.flushedBatches.clear();
        seen().clear();
        rsptest::LogWatch log;
        PatchBlock block = gridPatch();
        block.heights = c.heights;
        block.colors = c.colors;
        runPatch(block, SHADE | SMOOTH);
        EXPECT_TRUE(sink.triangleSlots().empty());
        // The probe still runs, so the patch's inline bytes are stepped over although nothing is
        // drawn.
        EXPECT_EQ(seen().size(), 1u);
        EXPECT_NE(log.added().find("outside RDRAM"), std::string::npos);
    }
}

TEST_F(MeshFamilyTest, TrianglesTakeColoursFromTheTableAndDrawWhenTheRunEnds) {
    constexpr u32 table = 0x310000;
    // Red, green and blue, then grey, four bytes each, so the inline offsets 0, 4, 8 and 12 pick
    // them in that order.
    writeWords(table, {0xFF000080, 0x00FF0080, 0x0000FF80, 0x80808080});
    for (u32 k = 0; k < 4; ++k)
        geomtest::placeVertex(slot(k), 0.1f * k, 0.2f, 0.5f, 1.0f);
    // The triangle and the quad follow each other directly, so their vertices gather in one list,
    // which is drawn when the end command breaks the run.
    runList({{0xB7000000, SHADE | SMOOTH},
             {0x02000000, table},
             {0xBF000000, 0x0000050A}, // vertices 0, 1, 2 (bytes 2, 1, 0 over 5)
             {0x00000408, 0},          // colour offsets 0, 4, 8 (bytes 2, 1, 0)
             {0xB4000000, 0x0F00050A}, // the quad 0, 1, 2, 3
             {0x0C000804, 0},          // offsets 0, 8, 4, 12
             {0xB8000000, 0}});
    ASSERT_EQ(sink.triangleLists.size(), 1u) << "one draw once no triangle follows";
    const auto& v = sink.triangleLists[0].vertices;
    // Three vertices from the triangle and six from the quad's two halves.
    ASSERT_EQ(v.size(), 9u);
    EXPECT_FLOAT_EQ(v[0].r, 1.0f);
    EXPECT_FLOAT_EQ(v[1].g, 1.0f);
    EXPECT_FLOAT_EQ(v[2].b, 1.0f);
    // The quad's second corner took offset 8 (blue), its third offset 4 (green).
    EXPECT_FLOAT_EQ(v[4].b, 1.0f);
    EXPECT_FLOAT_EQ(v[5].g, 1.0f);
    // The quad's last corner took offset 12, the grey entry, where red is 0x80 = 128.
    EXPECT_FLOAT_EQ(v[8].r, 128 / 255.0f);
}

} // namespace
