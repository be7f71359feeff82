// The object-list microcodes (types 14 and 20) through the interpreter: the walker, objects in
// both forms, RDP sub-lists, the type-20 palette re-issue, and hostile lists next to the end of
// RDRAM.
#include <gtest/gtest.h>

#include <vector>

#include "core/ucodes/ObjListFamily.h"
#include "tests/core/GuardedMemoryTest.h"

namespace {

using guardtest::kList;
using guardtest::kRdramSize;
using host::SceneCommand;

constexpr uint32_t kObject = 0x210000;
constexpr uint32_t kVertices = 0x211000;
constexpr uint32_t kTriangles = 0x212000;
constexpr uint32_t kTable = 0x213000;
constexpr uint32_t kSubList = 0x214000;
constexpr uint32_t kHeader = 0x215000;

class ObjListTest : public guardtest::GuardedMemoryTest {
  protected:
    // An object block: geometry bits, the bytes at +4..+11, its sub-list and other modes, and the
    // identity matrix at +24.
    void writeObject(uint32_t at, uint32_t geometry, const std::vector<uint8_t>& bytes4to11,
                     uint32_t subList, uint32_t modeH = 0, uint32_t modeL = 0) {
        g->write32(at, geometry);
        for (size_t i = 0; i < bytes4to11.size(); ++i)
            g->write8(at + 4 + static_cast<uint32_t>(i), bytes4to11[i]);
        g->write32(at + 12, subList);
        g->write32(at + 16, modeH);
        g->write32(at + 20, modeL);
        g->writeIdentityMatrix(at + 24);
    }
    void writeBytes(uint32_t at, const std::vector<uint8_t>& bytes) {
        g->writeBytes(at, bytes.data(), bytes.size());
    }
};

TEST_F(ObjListTest, AFirstBlockWithoutObjectDrawsNothingAndHalts) {
    for (u32 type : {14u, 20u}) {
        SCOPED_TRACE(type);
        installForList(type);
        // Everything but the object address points somewhere.
        g->writeCommands(kList, {{kHeader, 0}, {kVertices, kTriangles}, {kTable, 0}});
        writeObject(kObject, 0, {0, 3, 1, 0}, 0);
        sink.calls.clear();
        processDisplayList();
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_EQ(rspState.halt, 1);
        EXPECT_EQ(rspState.pcStack[0], kList);
    }
}

TEST_F(ObjListTest, AType14ObjectLoadsItsVerticesAndDrawsItsTriangles) {
    installForList(14);
    g->writeCommands(kList, {{0, kObject}, {kVertices, kTriangles}, {0, 0}, {0, 0}});
    // Tile 3, vertices 0..2 loaded, one triangle, mode 0 (the matrix at +24 is loaded).
    writeObject(kObject, 0, {0, 0, 0, 3, 0, 3, 1, 0}, 0, 0xFF0C0000, 0x00000055);
    g->writeVertex(kVertices, 0, 0, 0, 0, 0, 255, 255, 255, 255);
    g->writeVertex(kVertices + 16, 1, 0, 0, 0, 0, 255, 255, 255, 255);
    g->writeVertex(kVertices + 32, 0, 1, 0, 0, 0, 255, 255, 255, 255);
    writeBytes(kTriangles, {0, 1, 2, 0});
    geometryState.modelView[0][0][0] = 7.0f; // a combined matrix from it would move the vertices
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;

    processDisplayList();

    EXPECT_EQ(geometryState.geometryMode, 0x2205u);
    EXPECT_EQ(geometryState.textureTile, 3u);
    EXPECT_EQ(geometryState.textureTiles[1], &rdpState.tiles[4]);
    EXPECT_EQ(rdpState.otherModeH, 0x0C0000u);
    EXPECT_EQ(rdpState.otherModeL, 0x55u);
    EXPECT_EQ(sink.triangleSlots(), (std::vector<std::array<u32, 3>>{{0, 1, 2}}));
    ASSERT_EQ(sink.flushedBatches.size(), 1u);
    EXPECT_FLOAT_EQ(sink.flushedBatches[0][0].vertices[1].x, 1.0f);
    EXPECT_EQ(rspState.halt, 1);
}

TEST_F(ObjListTest, Type14ScreenVerticesStayInsideTheVertexSlots) {
    installForList(14);
    g->writeCommands(kList, {{0, kObject}, {kVertices, kTriangles}, {0, 0}, {0, 0}});
    // Mode 2 with 255 screen vertices and three triangles, two naming slots past 79.
    writeObject(kObject, 0, {0, 0, 0, 0, 255, 0, 3, 2}, 0);
    const int16_t xy[3][2] = {{40, 80}, {400, 80}, {40, 400}};
    for (uint32_t i = 0; i < 3; ++i) {
        g->write16(kVertices + 16 * i, static_cast<uint16_t>(xy[i][0]));
        g->write16(kVertices + 16 * i + 2, static_cast<uint16_t>(xy[i][1]));
        g->write32(kVertices + 16 * i + 4, 0x00018000); // 1.5
    }
    writeBytes(kTriangles, {0, 1, 2, 0, 0, 1, 200, 0, 79, 80, 1, 0});
    testsupport::LogWatch log;

    processDisplayList();

    ASSERT_EQ(sink.screenTriangles.size(), 1u);
    const auto& drawn = sink.screenTriangles[0];
    EXPECT_EQ(drawn.mode, PRIMITIVE_TRIANGLES);
    ASSERT_EQ(drawn.vertices.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(drawn.vertices[i].x, xy[i][0] / 4.0f);
        EXPECT_FLOAT_EQ(drawn.vertices[i].y, xy[i][1] / 4.0f);
        EXPECT_FLOAT_EQ(drawn.vertices[i].z, 1.5f);
        EXPECT_FLOAT_EQ(drawn.vertices[i].w, 1.0f);
    }
    EXPECT_NE(log.added().find("screen vertices"), std::string::npos);
}

TEST_F(ObjListTest, SubListsEndAtAPairSummingToZeroAndTextureRectanglesTakeTwoWords) {
    installForList(20);
    g->writeCommands(kList, {{kHeader, 0x00FFFF00}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}});
    for (uint32_t i = 0; i < 0x64; i += 4)
        g->write32(kHeader + i, 0);
    g->write32(kHeader + 0x60, kSubList);
    // The object at 0x00FFFF00 lies outside 4 MiB: skipped after the header's sub-list ran.
    g->writeCommands(kSubList, {{0xF7000000, 0x11223344},
                                {0xE4000000 | (40 << 12) | 40, (0u << 24) | (8 << 12) | 8},
                                {0x00200040, 0x04000400}, // s, t and their steps
                                {0xFFFFFFFF, 0x00000001},
                                {0xF7000000, 0x55667788}});

    processDisplayList();

    EXPECT_EQ(rdpState.fillColor.raw, 0x11223344u);
    ASSERT_EQ(sink.texturedRects.size(), 1u);
    EXPECT_EQ(sink.texturedRects[0].s, 0x20);
    EXPECT_EQ(sink.texturedRects[0].t, 0x40);
    EXPECT_EQ(rspState.processingRdpList, 0);
}

TEST_F(ObjListTest, Type20PaletteBytesReissueTheSetTileWithinItsPaletteField) {
    installForList(20);
    g->writeCommands(kList, {{0, kObject}, {kVertices, kTriangles}, {kTable, 0}, {0, 0}, {0, 0}});
    // Colour mode 0, texture coordinates, 3 vertices, 3 triangles, matrix loaded.
    writeObject(kObject, 0, {0, 0, 3, 0, 3, 0, 0, 0}, kSubList);
    // Tile 2 with palette 3.
    g->writeCommands(kSubList, {{0xF5100000, 0x02300000}, {0, 0}});
    for (uint32_t i = 0; i < 3; ++i) {
        g->write16(kVertices + 8 * i, static_cast<uint16_t>(i == 1 ? 1 : 0));
        g->write16(kVertices + 8 * i + 2, static_cast<uint16_t>(i == 2 ? 1 : 0));
    }
    g->write32(kTable + 4 * 3, 0x80402010);
    g->write32(kTable + 4 * 4, 0x00400020);
    g->write32(kTable + 4 * 5, 0x00200040);
    g->write32(kTable + 4 * 6, 0x00000000);
    // Palette 0x13 keeps palette 3; 0x15 switches to 5; the last triangle names slot 3 of 3.
    writeBytes(kTriangles,
               {0, 1, 2, 3, 4, 5, 6, 0x13, 0, 1, 2, 3, 4, 5, 6, 0x15, 0, 1, 3, 3, 4, 5, 6, 0});
    const TileDescriptor tile3Before = rdpState.tiles[3];

    processDisplayList();

    ASSERT_EQ(sink.triangleLists.size(), 2u);
    ASSERT_EQ(sink.triangleLists[0].vertices.size(), 3u);
    ASSERT_EQ(sink.triangleLists[1].vertices.size(), 3u);
    const TransformedVertex& v = sink.triangleLists[0].vertices[0];
    EXPECT_FLOAT_EQ(v.r, 0.5f);
    EXPECT_FLOAT_EQ(v.g, 0.25f);
    EXPECT_FLOAT_EQ(v.b, 0.125f);
    EXPECT_FLOAT_EQ(v.a, 0.0625f);
    EXPECT_FLOAT_EQ(v.s, 2.0f);
    EXPECT_FLOAT_EQ(v.t, 1.0f);
    EXPECT_FLOAT_EQ(sink.triangleLists[0].vertices[1].s, 1.0f);
    EXPECT_FLOAT_EQ(sink.triangleLists[0].vertices[1].t, 2.0f);
    // Re-issued on tile 2 with palette 5; the high nibble did not reach the tile index.
    EXPECT_EQ(rdpState.tiles[2].palette, 5u);
    EXPECT_EQ(rdpState.tiles[3].palette, tile3Before.palette);
    EXPECT_EQ(rdpState.tiles[3].format, tile3Before.format);
    // The record keeps its words with the palette cleared.
    EXPECT_EQ(objectListState.lastSetTileW0, 0xF5100000u);
    EXPECT_EQ(objectListState.lastSetTileW1, 0x02000000u);
}

TEST_F(ObjListTest, Type20TrianglesOfARefusedVertexLoadAreSkipped) {
    installForList(20);
    g->writeCommands(kList, {{0, kObject}, {kVertices, kTriangles}, {kTable, 0}, {0, 0}, {0, 0}});
    // 100 vertices: more than the slots, so the load is refused.
    writeObject(kObject, 0, {1, 1, 100, 0, 2, 0, 0, 0}, 0);
    writeBytes(kTriangles, {0, 1, 2, 0, 0, 0, 0, 0, 90, 91, 99, 0, 0, 0, 0, 0});
    processDisplayList();
    ASSERT_EQ(sink.triangleLists.size(), 1u);
    EXPECT_TRUE(sink.triangleLists[0].vertices.empty());
}

TEST_F(ObjListTest, Type20TrianglesOfAVertexLoadOutsideRdramAreSkipped) {
    struct Case {
        const char* what;
        uint32_t positions;
        uint32_t colours;
    };
    const Case cases[] = {
        {"positions run off the end", kRdramSize - 8, kTable},
        {"colours run off the end", kVertices, kRdramSize - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installForList(20);
        g->writeCommands(kList,
                         {{0, kObject}, {c.positions, kTriangles}, {c.colours, 0}, {0, 0}, {0, 0}});
        // Three vertices, no texture coordinates, one triangle.
        writeObject(kObject, 0, {1, 1, 3, 0, 1, 0, 0, 0}, 0);
        writeBytes(kTriangles, {0, 1, 2, 0, 0, 0, 0, 0});
        // The slots still hold an earlier object's vertices, which this object must not draw.
        for (uint32_t i = 0; i < 3; ++i) {
            vertexArrays.vertices[i] = TransformedVertex{};
            vertexArrays.vertices[i].x = static_cast<f32>(i);
            vertexArrays.vertices[i].w = 1.0f;
        }
        sink.triangleLists.clear();
        processDisplayList();
        ASSERT_EQ(sink.triangleLists.size(), 1u);
        EXPECT_TRUE(sink.triangleLists[0].vertices.empty());
    }
}

TEST_F(ObjListTest, HostileListsEndAtTheEndOfRdram) {
    constexpr uint32_t end = kRdramSize;
    struct Case {
        const char* what;
        u32 type;
        std::vector<SceneCommand> list; // at kList
        uint32_t objectAt;
        std::vector<uint8_t> objectBytes;
        uint32_t subList;
    };
    const Case cases[] = {
        {"object block in the last bytes", 14, {{0, end - 16}, {0, 0}}, end - 16, {0, 0, 0, 0}, 0},
        {"triangles running off the end",
         14,
         {{0, kObject}, {0, end - 6}},
         kObject,
         {0, 0, 0, 0, 0, 0, 255, 0},
         0},
        {"screen vertices running off the end",
         14,
         {{0, kObject}, {end - 24, kTriangles}},
         kObject,
         {0, 0, 0, 0, 255, 0, 255, 2},
         0},
        {"type-20 triangles and table off the end",
         20,
         {{0, kObject}, {0, end - 12}, {end - 2, 0}},
         kObject,
         {0, 0, 3, 0, 255, 0, 0, 0},
         0},
        {"sub-list without an end", 20, {{0, kObject}, {0, 0}, {0, 0}}, kObject, {}, end - 64},
        {"header in the last bytes", 14, {{end - 8, kObject}, {0, 0}}, kObject, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        installForList(c.type);
        g->writeCommands(kList, c.list);
        g->writeCommands(kList + 8 * static_cast<uint32_t>(c.list.size()),
                         {{0, 0}, {0, 0}, {0, 0}});
        if (c.objectAt + 88 <= end)
            writeObject(c.objectAt, 0, c.objectBytes, c.subList);
        for (uint32_t i = 0; i < 255 * 8; i += 4)
            g->write32(kTriangles + i, 0x00010203);
        // A sub-list of fill-colour commands up to the last word of RDRAM.
        for (uint32_t a = end - 64; a < end; a += 8)
            g->writeCommands(a, {{0xF7000000, 0x12345678}});
        processDisplayList();
        EXPECT_EQ(rspState.halt, 1);
        EXPECT_EQ(rspState.processingRdpList, 0);
    }
    // Every entry of a long walk runs a long sub-list: the list's work is bounded.
    installForList(20);
    constexpr uint32_t longList = 0x3A0000, sharedHeader = 0x3B0000;
    std::vector<SceneCommand> fills(8000, {0xF7000000, 0x12345678});
    g->writeCommands(longList, fills);
    for (uint32_t a = kList; a < kList + 24 * 70000; a += 24)
        g->writeCommands(a, {{sharedHeader, 0x00FFFFF0}, {0, 0}, {0, 0}});
    g->write32(sharedHeader + 0x60, longList);
    testsupport::LogWatch log;
    processDisplayList();
    EXPECT_NE(log.added().find("the rest of it is skipped"), std::string::npos);
    EXPECT_EQ(rspState.halt, 1);

    // A walk that never meets an empty block ends at the end of RDRAM.
    installForList(14);
    for (uint32_t a = kList; a < end; a += 16)
        g->writeCommands(a, {{0, 0x00FFFFF0}, {0, 0}});
    processDisplayList();
    EXPECT_EQ(rspState.halt, 1);
}

} // namespace
