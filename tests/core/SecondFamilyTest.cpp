// The second command family: a display list through the interpreter, its command decodings, the
// per-type tables and the per-type handlers of types 13, 21 and 23.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/DisplayList.h"
#include "core/ucodes/SecondFamily.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;
using host::SceneCommand;

class SecondFamilyTest : public GeometryTest {
  protected:
    void SetUp() override {
        GeometryTest::SetUp();
        install(MICROCODE_F3DZEX_B);
    }
    // A record of the type with the H variant flag, installed afresh.
    void installVariantH(u32 type) {
        record = MicrocodeRecord{};
        record.type = type;
        record.variantH = true;
        commandTable.currentMicrocode = nullptr;
        installMicrocode(record);
    }
    // Sixteen vertices whose s coordinate numbers them 1, 2, ...
    void writeNumberedVertices(u32 address, u32 count) {
        for (u32 i = 0; i < count; ++i)
            scene.writeVertex(address + 16 * i, 0, 0, 0, static_cast<s16>(32 * (i + 1)), 0, 0, 0, 0,
                              0);
    }
    // The slots 0..79 that hold a loaded vertex, by their number (0 where none).
    std::vector<int> loadedNumbers() {
        std::vector<int> numbers;
        for (u32 k = 0; k < VERTEX_SLOTS; ++k)
            numbers.push_back(static_cast<int>(slot(k).s));
        return numbers;
    }
};

TEST_F(SecondFamilyTest, ListOfALitTriangleThroughTheInterpreter) {
    scene.writeMicrocodeData(
        0x101000, 0x800,
        host::signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {28, "x"}, {31, "2"}, {34, "0"}}));
    scene.writeTask(host::SceneTask{});
    commandTable.currentMicrocode = nullptr;
    rspState.microcodeAddress = rspState.microcodeDataAddress = 0;

    const float projection[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    const float modelView[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, -4, -50, 1}};
    scene.writeMatrix(0x110000, projection);
    scene.writeMatrix(0x110040, modelView);
    scene.writeScreenViewport(0x110080, 320, 240);
    scene.writeLight(0x1100A0, 255, 128, 0, 0, 0, 127);
    scene.writeLight(0x1100C0, 32, 48, 64, 0, 0, 0);
    scene.writeVertex(0x110100, 0, 0, 0, 32, 64, 0, 0, 127, 255);
    scene.writeVertex(0x110110, 10, 0, 0, 0, 0, 0, 0, 127, 255);
    scene.writeVertex(0x110120, 0, 10, 0, 0, 0, 127, 0, 0, 255);
    scene.writeCommands(0x200000, {
                                      {0xDA380007, 0x00110000}, // projection, load
                                      {0xDA380003, 0x00110040}, // modelview, load, no push
                                      {0xDC080008, 0x00110080}, // viewport
                                      {0xDB020000, 24},         // one light
                                      {0xDC08060A, 0x001100A0}, // light 1 (offset 48)
                                      {0xDC08090A, 0x001100C0}, // light 2: ambient (offset 72)
                                      {0xD9000000, 0x00220004}, // lighting, smooth, shade
                                      {0x01003006, 0x00110100}, // three vertices into 0..2
                                      {0x05000204, 0},          // triangle 0, 1, 2
                                      {0xDF000000, 0},
                                  });
    processDisplayList();
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    EXPECT_EQ(commandTable.currentMicrocode->type, MICROCODE_F3DZEX_B);
    EXPECT_EQ(rspState.pcStack[0], 0x200000u + 10 * 8);
    EXPECT_EQ(geometryState.modelViewIndex, 0u);
    EXPECT_EQ(geometryState.numLights, 1u);
    EXPECT_EQ(geometryState.projection[3][2], -2.0f);

    // The eye looks down -z; the vertices sit 50 units away after the move.
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const double x = (i == 1 ? 10 : 0) + 5.0, y = (i == 2 ? 10 : 0) - 4.0, z = -50.0;
        EXPECT_NEAR(slot(i).x, 2 * x, kTolerance);
        EXPECT_NEAR(slot(i).y, 2 * y, kTolerance);
        EXPECT_NEAR(slot(i).z, -z - 2, kTolerance);
        EXPECT_NEAR(slot(i).w, -z, kTolerance);
    }
    // Normal along +z faces the light: ambient + light; normal along +x only the ambient.
    EXPECT_NEAR(slot(0).r, 1.0, kTolerance);
    EXPECT_NEAR(slot(0).g, std::min(48 / 255.0 + 128 / 255.0, 1.0), kTolerance);
    EXPECT_NEAR(slot(2).b, 64 / 255.0, kTolerance);
    EXPECT_EQ(slot(0).s, 1.0f);
    EXPECT_EQ(slot(0).t, 2.0f);

    const auto drawn = sink.allTriangles();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].a, 0u);
    EXPECT_EQ(drawn[0].b, 1u);
    EXPECT_EQ(drawn[0].c, 2u);
}

TEST_F(SecondFamilyTest, VertexCommandsAndTheirSlotRange) {
    writeNumberedVertices(0x1000, 40);
    struct Case {
        u32 type, w0;
        int first, count; // -1: nothing loaded
    };
    const Case cases[] = {
        {MICROCODE_F3DZEX_B, 0x01020040, 0, 32}, // n = 0x20, first = 0x20 - 0x20
        {MICROCODE_F3D_V2, 0x01003010, 5, 3},    // n = 3, end slot 8
        {MICROCODE_F3DZEX_A, 0x010280A0, 0x50 - 0x28, 0x28},
        // A first slot below 0 passes the end check but lies before the array.
        {MICROCODE_F3DZEX_B, 0x01020020, -1, 0},
        {MICROCODE_F3DAM, 0x01020020, -1, 0},
        {MICROCODE_TYPE13, 0x01020020, -1, 0},
        {MICROCODE_F3DZEX_B, 0x010100A2, -1, 0}, // slots 65..80: past slot 79
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.w0);
        install(c.type);
        std::memset(vertexArrays.vertices, 0, sizeof vertexArrays.vertices);
        rsptest::LogWatch log;
        run(c.w0, 0x1000);
        std::vector<int> expected(VERTEX_SLOTS, 0);
        for (int k = 0; k < c.count; ++k)
            expected[static_cast<size_t>(c.first + k)] = k + 1;
        EXPECT_EQ(loadedNumbers(), expected);
        if (c.first < 0) {
            EXPECT_NE(log.added().find("Using Vertex outside buffer"), std::string::npos);
        }
        for (u32 k = VERTEX_SLOTS; k < VERTEX_BUFFER_SIZE; ++k)
            ASSERT_EQ(slot(k).s, 0.0f) << k;
    }
}

TEST_F(SecondFamilyTest, MatrixPushBitArrivesInverted) {
    const float a[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, 0, 0, 1}};
    scene.writeMatrix(0x2000, a);
    geometryState.modelViewIndex = 0;
    run(0xDA380002, 0x2000); // byte 2 ^ 1 = 3: load, push
    EXPECT_EQ(geometryState.modelViewIndex, 1u);
    EXPECT_EQ(geometryState.modelView[1][3][0], 7.0f);
    run(0xDA380003, 0x2000); // load, no push
    EXPECT_EQ(geometryState.modelViewIndex, 1u);
    run(0xDA380000, 0x2000); // byte 0: multiply and push
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    EXPECT_EQ(geometryState.modelView[2][3][0], 14.0f);
    run(0xDA380001, 0x2000); // byte 1: multiply in place
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    EXPECT_EQ(geometryState.modelView[2][3][0], 21.0f);

    // Pop: w1 / 64 entries, only when that many lie above the bottom.
    run(0xD8380002, 3 * 64);
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    run(0xD8380002, 0);
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    run(0xD8380002, 2 * 64);
    EXPECT_EQ(geometryState.modelViewIndex, 0u);
}

TEST_F(SecondFamilyTest, MoveWordAndMoveMem) {
    run(0xDB020000, 2 * 24);
    EXPECT_EQ(geometryState.numLights, 2u);
    run(0xDB020000, 12 * 24); // twelve lights: ignored
    EXPECT_EQ(geometryState.numLights, 2u);
    run(0xDB06000C, 0x12345678); // segment (0x0C & 0x3C) / 4 = 3
    EXPECT_EQ(geometryState.segments[3], 0x345678u);
    run(0xDB040000, 0x0000FFFB);
    EXPECT_EQ(geometryState.clipRatio, 5u);
    run(0xDB0A0030, 0x00FF0000); // light colour at offset 48: light 3
    EXPECT_EQ(geometryState.lightColor[2][1], 1.0f);
    run(0xDB080000, 0x01000080);
    EXPECT_EQ(geometryState.fogMultiplier, 0x100);
    EXPECT_EQ(geometryState.fogOffset, 0x80);

    // Move word 12: zero asks for a new `combined` before the next vertex, non-zero keeps it.
    geometryState.changed = 0;
    run(0xDB0C0000, 0);
    EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);
    run(0xDB0C0000, 1);
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);

    // Move mem 14 loads `combined` and skips the one command that carries it.
    const float m[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    scene.writeMatrix(0x2000, m);
    rspState.pcIndex = 0;
    rspState.pcStack[0] = 0x3008;
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    run(0xDC08000E, 0x2000);
    EXPECT_EQ(rspState.pcStack[0], 0x3008u + 8);
    EXPECT_EQ(geometryState.combined[1][2], 7.0f);
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);

    // Records 24 bytes apart: look-at X at 0, look-at Y at 24, light 1 at 48.
    scene.writeLight(0x2100, 10, 20, 30, 0, 127, 0);
    run(0xDC08030A, 0x2100); // offset 24: look-at Y
    EXPECT_NEAR(geometryState.lookAt[1][1], 1.0, kTolerance);
    run(0xDC080C0A, 0x2100); // offset 96: c = 4, light 3
    EXPECT_NEAR(geometryState.lightColor[2][2], 30 / 255.0, kTolerance);
}

TEST_F(SecondFamilyTest, CountedListAndItsVariantHForm) {
    scene.writeCommands(0x4000, {{0xDF000000, 0}});
    rspState.pcIndex = 0;
    rspState.dlCount = -1;
    run(0xD5000003, 0x4000);
    EXPECT_EQ(rspState.pcIndex, 1u);
    EXPECT_EQ(rspState.pcStack[1], 0x4000u);
    EXPECT_EQ(rspState.dlCount, 4);

    // The H variant: 1 recomputes `combined` at once; the list stack stays as it is.
    installVariantH(MICROCODE_F3DZEX_B);
    rspState.pcIndex = 0;
    rspState.dlCount = -1;
    const float p[4][4] = {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}};
    std::memcpy(geometryState.projection, p, sizeof p);
    std::memset(geometryState.modelView[0], 0, sizeof geometryState.modelView[0]);
    for (int i = 0; i < 4; ++i)
        geometryState.modelView[0][i][i] = 1.0f;
    geometryState.modelView[0][3][0] = 5.0f;
    geometryState.modelViewIndex = 0;
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    run(0xD5000001, 0x4000);
    EXPECT_EQ(rspState.pcIndex, 0u);
    EXPECT_EQ(rspState.dlCount, -1);
    EXPECT_EQ(geometryState.combined[3][0], 10.0f); // (5, 0, 0, 1) x projection
    EXPECT_EQ(geometryState.combined[1][1], 3.0f);
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);
    geometryState.combined[3][0] = 0;
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    run(0xD5000002, 0x4000); // any other count: nothing
    EXPECT_EQ(geometryState.combined[3][0], 0.0f);
    EXPECT_EQ(rspState.pcIndex, 0u);
}

TEST_F(SecondFamilyTest, StateCommands) {
    rdpState.otherModeH = 0xFFFFFFFF;
    run(0xE3001201, 0x00002000); // L = 1 + 1 = 2, S = 31 - 18 - 1 = 12: bits 12..13
    EXPECT_EQ(rdpState.otherModeH, 0xFFFFEFFFu);
    rdpState.otherModeL = 0;
    run(0xE200001E, 0x00FFFFF8); // L = 31, S = 31 - 0 - 30 = 1
    EXPECT_EQ(rdpState.otherModeL, 0x00FFFFF8u);
    run(0xE2001F1F, 0x3); // S = 31 - 31 - 31 below 0: 0, L = 32
    EXPECT_EQ(rdpState.otherModeL, 0x3u);

    run(0xD7001A03, 0x80004000); // level 3, tile 2, on = (w0 >> 1) & 0x7F
    EXPECT_EQ(geometryState.textureLevel, 3u);
    EXPECT_EQ(geometryState.textureTile, 2u);
    EXPECT_EQ(geometryState.textureOn, 1u);
    EXPECT_EQ(geometryState.textureScaleS, 0.5f);
    EXPECT_EQ(geometryState.textureScaleT, 0.25f);

    geometryState.geometryMode = 0x00FF00FF;
    run(0xD900FFFF, 0x00200000); // keep the low 16 bits, set smooth shading
    EXPECT_EQ(geometryState.geometryMode, 0x002000FFu);

    geometryState.segments[2] = 0x100;
    run(0xD6000000, 0x02000040);
    EXPECT_EQ(geometryState.texgenAlphaTable, 0x140u);

    // List call and branch, end list.
    rspState.pcIndex = 0;
    run(0xDE000000, 0x4000);
    EXPECT_EQ(rspState.pcIndex, 1u);
    run(0xDF000000, 0);
    EXPECT_EQ(rspState.pcIndex, 0u);
    run(0xDE010000, 0x4000);
    EXPECT_EQ(rspState.pcIndex, 0u);
    EXPECT_EQ(rspState.pcStack[0], 0x4000u);

    run(0xE1000000, 0x00123456);
    EXPECT_EQ(rdpState.rdpHalf1, 0x00123456u);
    run(0xF1000000, 0x00ABCDEF);
    EXPECT_EQ(rdpState.rdpHalf2, 0x00ABCDEFu);
}

TEST_F(SecondFamilyTest, TriangleCommands) {
    for (u32 k = 0; k < 32; ++k)
        geomtest::placeVertex(slot(k), 0.01f * k, 0.02f * k, 0, 1);
    const u32 tri4W0 = 0x10000000 | 1u << 23 | 2u << 18 | 1u << 15 | 4u << 10 | 5u << 5 | 6u;
    const u32 tri4W1 = 3u << 30 | 7u << 25 | 8u << 20 | 9u << 15 | 10u << 10 | 11u << 5 | 12u;
    const geomtest::TriangleCase cases[] = {
        {MICROCODE_F3DZEX_B, 0x05020406, 0, {{1, 2, 3}}},
        {MICROCODE_F3D_V2, 0x06020406, 0x00080A0C, {{1, 2, 3}, {4, 5, 6}}},
        {MICROCODE_F3DZEX_A, 0x07020406, 0x00080A0C, {{1, 2, 3}, {4, 5, 6}}},
        // 5-bit slots; the third of the first triangle joins w0 bits 15.. and w1 bits 30..31.
        {MICROCODE_TYPE13, tri4W0, tri4W1, {{1, 2, 7}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        // The low opcode bits are part of the first slot: 0x13 adds 6 to it.
        {MICROCODE_TYPE13,
         tri4W0 | 0x03000000,
         tri4W1,
         {{7, 2, 7}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}},
        {MICROCODE_L3D_V2, 0x05020406, 0, {}},
    };
    expectTriangles(cases);

    // With smooth shading a following triangle command keeps the batch open.
    install(MICROCODE_F3DZEX_B);
    sink.flushedBatches.clear();
    sink.pendingTriangles.clear();
    geometryState.geometryMode = 0x200000;
    run(0x05020406, 0, 0x06);
    EXPECT_TRUE(sink.flushedBatches.empty());
    run(0x05020406, 0, 0xDF);
    EXPECT_EQ(sink.flushedBatches.size(), 1u);
}

TEST_F(SecondFamilyTest, PerTypeTablesAndConstants) {
    install(MICROCODE_F3DZEX_B);
    const CommandHandler branchSecondForm = commandTable.handlers[0x04];
    install(MICROCODE_F3D_V2);
    const CommandHandler branchBaseForm = commandTable.handlers[0x04];
    ASSERT_NE(branchSecondForm, branchBaseForm);

    struct Case {
        u32 type;
        bool triangles, line, tri4, branchSecond;
        s32 dlStackSize;
        bool hwLighting;
    };
    const Case cases[] = {
        {MICROCODE_F3DZEX_A, true, false, false, true, 18, true},
        {MICROCODE_F3DZEX_B, true, false, false, true, 18, false},
        {MICROCODE_F3D_V2, true, false, false, false, 18, true},
        {MICROCODE_L3D_V2, false, true, false, false, 18, false},
        {MICROCODE_TYPE13, true, false, true, false, 18, false},
        {MICROCODE_TYPE21, true, false, false, false, 18, false},
        {MICROCODE_F3DAM, true, false, false, false, 18, true},
        {MICROCODE_F3DFLX, true, false, false, false, 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        install(c.type);
        const MicrocodeConstants& k = microcodeConstants;
        EXPECT_EQ(k.opTri1, c.triangles ? 5 : -1);
        EXPECT_EQ(k.opTri2, c.triangles ? 6 : -1);
        EXPECT_EQ(k.opQuad, c.triangles ? 7 : -1);
        EXPECT_EQ(k.opRdpHalf1, 0xE1);
        EXPECT_EQ(k.opRdpHalf2, 0xF1);
        EXPECT_EQ(k.matrixProjectionBit, 4);
        EXPECT_EQ(k.matrixPushBit, 1);
        EXPECT_EQ(k.smoothShadingBit, 0x200000);
        EXPECT_EQ(k.cullFrontBit, 0x200);
        EXPECT_EQ(k.cullBothBits, 0x600);
        EXPECT_EQ(commandTable.dlStackSize, c.dlStackSize);
        EXPECT_EQ(commandTable.hwLightingSupported, c.hwLighting);
        EXPECT_EQ(type13Microcode, c.type == MICROCODE_TYPE13);
        EXPECT_EQ(commandTable.handlers[0x04], c.branchSecond ? branchSecondForm : branchBaseForm);
        for (u8 op : {0x05, 0x06, 0x07})
            EXPECT_EQ(commandTable.handlers[op] != commandNoOp, c.triangles) << int(op);
        EXPECT_EQ(commandTable.handlers[0x08] != commandNoOp, c.line);
        for (u32 op = 0x10; op <= 0x1F; ++op)
            EXPECT_EQ(commandTable.handlers[op] != commandNoOp, c.tri4) << op;
        for (u8 op : {0x00, 0x09, 0xB8, 0xBF, 0xD3, 0xD4})
            EXPECT_EQ(commandTable.handlers[op], commandNoOp) << std::hex << int(op);
        for (u8 op : {0x01, 0x02, 0x03, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE,
                      0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xF1})
            EXPECT_NE(commandTable.handlers[op], commandNoOp) << std::hex << int(op);
    }
}

// --- type 13 ---

TEST_F(SecondFamilyTest, Type13PointLightParameters) {
    install(MICROCODE_TYPE13);
    f32* p = geometryState.pointLightParams;
    run(0xDB100004, 0xFFFE0003); // k = 2, integers: elements 2, 3
    EXPECT_EQ(p[2], -2.0f);
    EXPECT_EQ(p[3], 3.0f);
    run(0xDB100014, 0x80004000); // k = 2, fractions: elements 6, 7; scales 14, 15
    EXPECT_EQ(p[6], 0.5f);
    EXPECT_EQ(p[7], 0.25f);
    EXPECT_EQ(p[14], -1.5f);
    EXPECT_EQ(p[15], 3.25f);
    run(0xDB100020, 0x00070008); // k = 0, offsets: elements 8, 9
    EXPECT_EQ(p[8], 7.0f);
    EXPECT_EQ(p[9], 8.0f);
    run(0xDB100028, 0x00010001); // bit 3 set: nothing
    EXPECT_EQ(p[8], 7.0f);

    // k = 3 would write elements 3 and 4 (and 15 and 16, past the array): refused.
    const std::vector<f32> before(p, p + 16);
    for (u32 sel : {0x00u, 0x10u, 0x20u}) {
        rsptest::LogWatch log;
        run(0xDB100006 | sel, 0x00090009);
        EXPECT_EQ(std::vector<f32>(p, p + 16), before) << sel;
        EXPECT_NE(log.added().find("Point-light parameters"), std::string::npos);
    }

    run(0xDB020000, 3 * 48);
    EXPECT_EQ(geometryState.numLights, 3u);
    run(0xDB060034, 0x00ABCDEF); // segment (0x34 >> 2) & 0xF = 13
    EXPECT_EQ(geometryState.segments[13], 0xABCDEFu);
    run(0xDD000000, 0);
    EXPECT_EQ(geometryState.pointLightMode, 1u);
    run(0xDC08000E, 0x00012340);
    EXPECT_EQ(geometryState.normalTable, 0x12340u);
}

TEST_F(SecondFamilyTest, Type13LightRecordIsLoadedOnlyWhenItFitsWhole) {
    install(MICROCODE_TYPE13);
    // 48-byte record: colour 0..2, direction 8..10, attenuation 12, position 32..39.
    auto writeRecord = [&](u32 a) {
        scene.write8(a + 0, 255);
        scene.write8(a + 1, 51);
        scene.write8(a + 2, 0);
        scene.write8(a + 8, 0);
        scene.write8(a + 9, 0x81); // -127
        scene.write8(a + 10, 0);
        scene.write8(a + 12, 40);
        const s16 position[4] = {100, -200, 300, 1};
        for (u32 k = 0; k < 4; ++k)
            scene.write16(a + 32 + 2 * k, static_cast<u16>(position[k]));
    };
    writeRecord(0x3000);
    run(0xDC08120A, 0x3000); // c = 0x12 / 6 = 3: light entry 1
    EXPECT_NEAR(geometryState.lightColor[1][1], 0.2, kTolerance);
    EXPECT_NEAR(geometryState.lightDirection[1][1], -1.0, kTolerance);
    EXPECT_EQ(geometryState.lightPosition[1][0], 100.0f);
    EXPECT_EQ(geometryState.lightPosition[1][3], 1.0f);
    EXPECT_EQ(geometryState.lightConstantAttenuation[1], 2.5f);

    // The first 12 bytes fit before the end of RDRAM, the position does not.
    const u32 nearEnd = rdramAddressMask + 1 - 24;
    for (u32 k = 0; k < 12; ++k)
        scene.write8(nearEnd + k, 0x7F);
    rsptest::LogWatch log;
    run(0xDC08180A, nearEnd); // c = 4: entry 2
    EXPECT_EQ(geometryState.lightColor[2][0], 0.0f);
    EXPECT_EQ(geometryState.lightPosition[2][0], 0.0f);
    EXPECT_NE(log.added().find("does not fit"), std::string::npos);
}

// --- types 21 and 23 ---

TEST_F(SecondFamilyTest, Type21PointLightSlots) {
    install(MICROCODE_TYPE21);
    const u32 record = 0x3000;
    const s16 position[3] = {-10, 20, 30};
    for (u32 k = 0; k < 3; ++k)
        scene.write16(record + 2 * k, static_cast<u16>(position[k]));
    scene.write8(record + 6, 255);
    scene.write8(record + 7, 0);
    scene.write8(record + 8, 51);
    scene.write16(record + 10, static_cast<u16>(-3));
    scene.write16(record + 12, 0x8000);
    scene.write16(record + 14, 7);

    struct Case {
        u32 offsetByte;
        int slot; // -1: nothing loaded
    };
    // Bytes 10 and 11 lie before the first point light at 96: no slot.
    const Case cases[] = {{10, -1}, {11, -1}, {12, 2}, {14, 3}, {26, 9}, {28, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetByte);
        resetGeometryState();
        run(0xDC08000A | c.offsetByte << 8, record);
        EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_LIGHTS, 0u);
        for (int s = 0; s < static_cast<int>(LIGHT_ENTRIES); ++s) {
            const bool filled = s == c.slot;
            EXPECT_EQ(geometryState.lightPosition[s][0], filled ? -10.0f : 0.0f) << s;
            EXPECT_EQ(geometryState.lightColor[s][0], filled ? 1.0f : 0.0f) << s;
        }
        if (c.slot >= 0) {
            const int s = c.slot;
            EXPECT_EQ(geometryState.lightPosition[s][2], 30.0f);
            EXPECT_NEAR(geometryState.lightColor[s][2], 0.2, kTolerance);
            EXPECT_EQ(geometryState.lightConstantAttenuation[s], -3.0f);
            EXPECT_EQ(geometryState.lightLinearAttenuation[s], 0.5f);
            EXPECT_EQ(geometryState.lightQuadraticAttenuation[s], 7.0f);
        }
    }
    // Offset bytes below 10 are the ordinary look-at and light records.
    scene.writeLight(0x3100, 0, 255, 0, 0, 0, 0);
    run(0xDC08060A, 0x3100);
    EXPECT_EQ(geometryState.lightColor[0][1], 1.0f);

    // A record that runs past the end of RDRAM is not read.
    resetGeometryState();
    rsptest::LogWatch log;
    run(0xDC080C0A, rdramAddressMask + 1 - 8);
    EXPECT_EQ(geometryState.lightColor[2][0], 0.0f);
    EXPECT_NE(log.added().find("does not fit"), std::string::npos);
}

TEST_F(SecondFamilyTest, Type23LookAtAndLights) {
    install(MICROCODE_F3DFLX);
    const u32 record = 0x3000;
    scene.write16(record + 8, 0x0300);
    scene.write16(record + 10, 0);
    scene.write16(record + 12, static_cast<u16>(-0x0400));
    geometryState.lookAtEnabled = 0;
    run(0xDC08030A, record); // offset 24: the 16-bit look-at into look-at X
    EXPECT_NEAR(geometryState.lookAt[0][0], 0.6, kTolerance);
    EXPECT_NEAR(geometryState.lookAt[0][2], -0.8, kTolerance);
    EXPECT_EQ(geometryState.lookAtEnabled, 1u);
    EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_LOOKAT, 0u);

    // Other offsets: light number byte / 3 - 1.
    scene.writeLight(0x3100, 0, 0, 255, 0, 0, 0);
    run(0xDC08090A, 0x3100); // 9 / 3 - 1: light 2
    EXPECT_EQ(geometryState.lightColor[1][2], 1.0f);

    // A look-at record that runs past the end of RDRAM is not read.
    const f32 before = geometryState.lookAt[0][0];
    rsptest::LogWatch log;
    run(0xDC08040A, rdramAddressMask + 1 - 12);
    EXPECT_EQ(geometryState.lookAt[0][0], before);
    EXPECT_NE(log.added().find("does not fit"), std::string::npos);
}

} // namespace
