// The compact-vertex family of types 9 and 10, type 22's texture-matrix commands, type 19's
// texture-load macros and the line commands of types 3, 4 and 5.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/RdpState.h"
#include "core/Tmem.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;

class VariantFamiliesTest : public GeometryTest {
  protected:
    // A 10-byte compact vertex: s16 x, y, z, then r, g, b, a at byte 6.
    void writeCompactVertex(u32 address, s16 x, s16 y, s16 z, u8 tag) {
        scene.write16(address, static_cast<u16>(x));
        scene.write16(address + 2, static_cast<u16>(y));
        scene.write16(address + 4, static_cast<u16>(z));
        scene.write8(address + 6, tag);
        scene.write8(address + 7, 0);
        scene.write8(address + 8, 0);
        scene.write8(address + 9, 255);
    }
    // Records tagged first, first + 1, ... by their red byte.
    void writeTaggedVertices(u32 address, u32 count, u8 first) {
        for (u32 i = 0; i < count; ++i)
            writeCompactVertex(address + 10 * i, static_cast<s16>(i), 0, 0,
                               static_cast<u8>(first + i));
    }
    // The tags of slots 0..n-1 (0 where nothing was loaded).
    std::vector<int> tags(u32 n) {
        std::vector<int> t;
        for (u32 k = 0; k < n; ++k)
            t.push_back(static_cast<int>(std::lround(slot(k).r * 255)));
        return t;
    }
    void identityProjection() {
        std::memset(geometryState.projection, 0, sizeof geometryState.projection);
        for (int i = 0; i < 4; ++i)
            geometryState.projection[i][i] = 1.0f;
        geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    }
};

// --- types 9 and 10 ---

TEST_F(VariantFamiliesTest, CompactVerticesContinueAfterTheLastSlot) {
    writeTaggedVertices(0x1000, 8, 1);  // tags 1..8
    writeTaggedVertices(0x1100, 8, 21); // tags 21..28
    struct Step {
        u32 w0, w1;
        std::vector<int> slots; // tags of slots 0..9 afterwards
    };
    struct Case {
        u32 type;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {MICROCODE_TYPE9,
         {
             // Four vertices (field 3 + 1) from slot 0.
             {0x04180000, 0x1000, {1, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
             // Bit 16: two more after the last slot.
             {0x04090000, 0x1100, {1, 2, 3, 4, 21, 22, 0, 0, 0, 0}},
             // Bit 16 with a first-slot field of 2: after the cursor, two further on.
             {0x04010400, 0x1100, {1, 2, 3, 4, 21, 22, 0, 0, 21, 0}},
             // Without bit 16: from slot 0 again.
             {0x04000000, 0x1100, {21, 2, 3, 4, 21, 22, 0, 0, 21, 0}},
         }},
        {MICROCODE_TYPE10,
         {
             {0x04180000, 0x1000, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0}}, // field 3: three vertices
             {0x04090000, 0x1100, {1, 2, 3, 21, 0, 0, 0, 0, 0, 0}},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        install(c.type);
        std::memset(vertexArrays.vertices, 0, sizeof vertexArrays.vertices);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(::testing::Message() << std::hex << s.w0);
            run(s.w0, s.w1);
            EXPECT_EQ(tags(10), s.slots);
        }
    }

    // A DMA triangle list starts the slots again.
    install(MICROCODE_TYPE9);
    run(0x04180000, 0x1000);
    run(0x05000000, 0x1000); // no triangles
    EXPECT_EQ(geometryState.vertexCursor, 0u);
}

TEST_F(VariantFamiliesTest, CompactVerticesWithTheVertexOffsetMode) {
    install(MICROCODE_TYPE9);
    identityProjection();
    writeTaggedVertices(0x1000, 4, 1);
    run(0xBC000002, 1); // vertex offset mode on
    EXPECT_EQ(geometryState.vertexOffsetMode, 1u);
    geomtest::placeVertex(slot(0), 100, 200, 300, 1);
    geometryState.vertexCursor = 7;
    run(0x04090000, 0x1000); // bit 16: slot 1, whatever the cursor
    EXPECT_EQ(tags(4), (std::vector<int>{0, 1, 2, 0}));
    // Each gets slot 0's clip position added.
    EXPECT_NEAR(slot(1).x, 0 + 100, kTolerance);
    EXPECT_NEAR(slot(2).x, 1 + 100, kTolerance);
    EXPECT_NEAR(slot(2).y, 200, kTolerance);
    EXPECT_NEAR(slot(2).w, 2, kTolerance);
    EXPECT_EQ(geometryState.vertexCursor, 3u);
}

TEST_F(VariantFamiliesTest, CompactMatrixWithOffsetAndTarget) {
    install(MICROCODE_TYPE9);
    EXPECT_EQ(geometryState.matrixAddressOffset, 0u);
    const float b[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    const float m[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {1, 0, 4, 0}, {0, 0, 0, 1}};
    std::memcpy(geometryState.modelView[0], b, sizeof b);
    scene.writeMatrix(0x2100, m);
    run(0xBF000100, 0x00000050); // matrix offset 0x100, vertex offset 0x50
    EXPECT_EQ(geometryState.matrixAddressOffset, 0x100u);
    EXPECT_EQ(geometryState.vertexAddressOffset, 0x50u);

    // k = 2 and bit 23: modelView[2] = M x modelView[0]; the projection becomes the identity.
    geometryState.changed = 0;
    run(0x01820040, 0x2000);
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double e = 0;
            for (int k = 0; k < 4; ++k)
                e += static_cast<double>(m[i][k]) * b[k][j];
            EXPECT_NEAR(geometryState.modelView[2][i][j], e, kTolerance) << i << j;
            EXPECT_EQ(geometryState.projection[i][j], i == j ? 1.0f : 0.0f);
        }
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MODELVIEW, GEOMETRY_CHANGED_MODELVIEW);

    // k = 0: the target from bits 22..23, and M as it is (bit 23 counts only with k).
    run(0x01C00040, 0x2000);
    EXPECT_EQ(geometryState.modelViewIndex, 3u);
    EXPECT_EQ(geometryState.modelView[3][2][0], 1.0f);
    EXPECT_EQ(geometryState.modelView[3][3][0], 0.0f);
    // Another length: nothing.
    run(0x01010030, 0x2000);
    EXPECT_EQ(geometryState.modelViewIndex, 3u);

    // Move word 10 picks the current entry.
    run(0xBC00000A, 1u << 6);
    EXPECT_EQ(geometryState.modelViewIndex, 1u);
}

TEST_F(VariantFamiliesTest, CompactAddressOffsetsAreCheckedAfterTheyAreAdded) {
    install(MICROCODE_TYPE9);
    const u32 end = rdramAddressMask + 1;
    // What a wrapped-round address would read: a matrix and vertices at the start of RDRAM.
    const float m[4][4] = {{5, 0, 0, 0}, {0, 5, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}};
    scene.writeMatrix(0xC0, m);
    writeTaggedVertices(0x10, 4, 9);
    run(0xBF000100, 0x00000100);

    const float before = geometryState.modelView[1][0][0];
    rsptest::LogWatch log;
    run(0x01010040, end - 0x40); // fits alone, not with the offset
    EXPECT_EQ(geometryState.modelView[1][0][0], before);
    EXPECT_EQ(geometryState.modelViewIndex, 0u);
    run(0x04180000, end - 0xF0); // 40 bytes fit before the end, not 0x100 further on
    EXPECT_EQ(tags(4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_NE(log.added().find("does not fit"), std::string::npos);

    // Inside RDRAM the offset is added.
    writeTaggedVertices(0x3100, 4, 31);
    run(0x04180000, 0x3000);
    EXPECT_EQ(tags(4), (std::vector<int>{31, 32, 33, 34}));
}

TEST_F(VariantFamiliesTest, CompactTableAndOtherCommands) {
    install(MICROCODE_TYPE10);
    const MicrocodeConstants& k = microcodeConstants;
    EXPECT_EQ(k.opTri1, -1);
    EXPECT_EQ(k.opTri2, -1);
    EXPECT_EQ(k.opQuad, 0xB5);
    EXPECT_EQ(k.opRdpHalf1, 0xB4);
    EXPECT_EQ(k.matrixPushBit, 4);
    EXPECT_EQ(k.cullBothBits, 0x3000);
    EXPECT_EQ(commandTable.dlStackSize, 10);
    EXPECT_FALSE(commandTable.hwLightingSupported);
    for (u8 op : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xB3, 0xB4,
                  0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBE, 0xBF})
        EXPECT_NE(commandTable.handlers[op], commandNoOp) << std::hex << int(op);
    for (u8 op : {0x08, 0x09, 0xB1, 0xB2, 0xBD})
        EXPECT_EQ(commandTable.handlers[op], commandNoOp) << std::hex << int(op);

    geometryState.segments[1] = 0x4000;
    geometryState.textureAddressOffset = 9;
    run(0x02000000, 0x01000010);
    EXPECT_EQ(geometryState.textureAddressTable, 0x4010u);
    EXPECT_EQ(geometryState.textureAddressOffset, 0u);

    scene.writeCommands(0x5000, {{0xB8000000, 0}});
    rspState.pcIndex = 0;
    rspState.dlCount = -1;
    run(0x07020000, 0x5000); // counted call of 2 + 1 commands
    EXPECT_EQ(rspState.pcIndex, 1u);
    EXPECT_EQ(rspState.dlCount, 3);

    // Quad with divisor 10.
    for (u32 s = 0; s < 8; ++s)
        geomtest::placeVertex(slot(s), 0.1f * s, 0.05f * s, 0, 1);
    run(0xB5000000, 0x0A141E28);
    const auto drawn = sink.allTriangles();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].a, 1u);
    EXPECT_EQ(drawn[1].c, 4u);
}

// --- type 22 ---

TEST_F(VariantFamiliesTest, Type22TextureMatrixCommands) {
    install(MICROCODE_F3DAM);
    run(0xD7001A03, 0x80004000);
    EXPECT_EQ(geometryState.texCoordMatrix.m0, 0x4000u);
    EXPECT_EQ(geometryState.texCoordMatrix.m1, 0x8000u);
    EXPECT_EQ(geometryState.textureScaleS, 1.0f); // the scale halves are the matrix
    EXPECT_EQ(geometryState.textureTile, 2u);
    EXPECT_EQ(geometryState.textureOn, 1u);

    setFogFactors(3, 4);
    run(0xDB08000C, 0x00200040); // offsets; the fog stays
    EXPECT_EQ(geometryState.texCoordMatrix.offsets, 0x00200040);
    EXPECT_EQ(geometryState.fogMultiplier, 3);
    run(0xDB080010, 0x00008000); // m2 low, m3 high
    EXPECT_EQ(geometryState.texCoordMatrix.m2, 0x8000u);
    EXPECT_EQ(geometryState.texCoordMatrix.m3, 0u);
    run(0xDB080004, 0x12345678); // other offsets: nothing
    EXPECT_EQ(geometryState.texCoordMatrix.offsets, 0x00200040);
    run(0xDB080000, 0xFF000100); // offset 0: the fog
    EXPECT_EQ(geometryState.fogMultiplier, -256);
    EXPECT_NEAR(geometryState.fogOffsetF, 1.0, kTolerance);
    run(0xDB020000, 24); // other indices: the family's move word
    EXPECT_EQ(geometryState.numLights, 1u);

    // The vertex command maps s and t through the matrix: s' = s, t' = t here, plus the offsets.
    run(0xD7000003, 0x00008000); // m0 = 0x8000, m1 = 0: s' from t
    run(0xDB080010, 0x80000000); // m2 = 0, m3 = 0x8000: t' from s
    scene.writeVertex(0x1000, 0, 0, 0, 64, 160, 0, 0, 0, 255);
    run(0x01001002, 0x1000); // one vertex into slot 0
    // s' = t + 0x20, t' = s + 0x40, each / 32.
    EXPECT_EQ(slot(0).s, (160 + 0x20) / 32.0f);
    EXPECT_EQ(slot(0).t, (64 + 0x40) / 32.0f);
}

// --- type 19 ---

TEST_F(VariantFamiliesTest, Type19TextureLoadMacros) {
    install(MICROCODE_F3DTEXA);
    for (u32 i = 0; i < 32; ++i)
        scene.write32(0x300000 + 4 * i, 0x11111111u * (i % 15 + 1));
    std::memset(tmemImage, 0, sizeof tmemImage);
    run(0xB503F800, 0x00300000); // lrs 0x3F, dxt 0x800
    EXPECT_EQ(rdpState.textureImage.address, 0x300000u);
    EXPECT_EQ(rdpState.textureImage.format, 0u);
    EXPECT_EQ(rdpState.textureImage.size, 2u);
    EXPECT_EQ(rdpState.textureImage.width, 1u);
    const TileDescriptor& t7 = rdpState.tiles[7];
    EXPECT_EQ(t7.format, 0u);
    EXPECT_EQ(t7.size, 2u);
    EXPECT_EQ(t7.line, 0u);
    EXPECT_EQ(t7.tmem, 0u);
    EXPECT_EQ(t7.imageAddress, 0x300000u);
    EXPECT_EQ(lastLoadBlock[0], 0x33000000u);
    EXPECT_EQ(lastLoadBlock[1], 0x2703F800u);
    bool loaded = false;
    for (u32 i = 0; i < 32; ++i)
        loaded = loaded || tmemWords()[i] != 0;
    EXPECT_TRUE(loaded);

    // Tile 0: colour-indexed 4-bit at TMEM 0, line from the top byte of w1, palette from w0.
    run(0xBE500000, 0x0203C07C);
    const TileDescriptor& t0 = rdpState.tiles[0];
    EXPECT_EQ(t0.format, 2u);
    EXPECT_EQ(t0.size, 0u);
    EXPECT_EQ(t0.line, 2u);
    EXPECT_EQ(t0.tmem, 0u);
    EXPECT_EQ(t0.palette, 5u);
    EXPECT_EQ(t0.uls, 0u);
    EXPECT_EQ(t0.lrs, 0x03Cu >> 2);
    EXPECT_EQ(t0.lrt, 0x07Cu >> 2);
}

// --- line commands ---

TEST_F(VariantFamiliesTest, LineCommandsOfTypes3To5) {
    struct Case {
        u32 type, w0, w1;
        bool drawn;
        f32 width;
        u32 a, b;
    };
    const Case cases[] = {
        {MICROCODE_TYPE3, 0xB5000000, 0x00140A04, true, 3.5f, 2, 1}, // bytes 1, 2 / 10
        {MICROCODE_L3D_V1, 0xB5000000, 3u << 17 | 5u << 9 | 1, true, 2.0f, 3, 5},
        {MICROCODE_L3D_V2, 0x08000000 | 3u << 17 | 5u << 9 | 0xFF, 0, true, 1.5f, 3, 5},
        {MICROCODE_L3D_V2, 0x08000000 | 7u << 17 | 9u << 9 | 0x03, 0, true, 3.5f, 7, 9},
        // Slots past the vertex buffer hold nothing of this list.
        {MICROCODE_L3D_V1, 0xB5000000, 100u << 17 | 5u << 9, false, 0, 0, 0},
        {MICROCODE_L3D_V2, 0x08000000 | 3u << 17 | 80u << 9, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.w0 << " " << c.w1);
        install(c.type);
        sink.lines.clear();
        run(c.w0, c.w1);
        if (!c.drawn) {
            EXPECT_TRUE(sink.lines.empty());
            continue;
        }
        ASSERT_EQ(sink.lines.size(), 1u);
        EXPECT_EQ(sink.lines[0].width, c.width);
        EXPECT_EQ(sink.lines[0].a, c.a);
        EXPECT_EQ(sink.lines[0].b, c.b);
    }
}

} // namespace
