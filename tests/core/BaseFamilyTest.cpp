// The base command family: a whole display list through the interpreter, command decodings, the
// per-type tables and the RDP half commands.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/DisplayList.h"
#include "core/RdpFifo.h"
#include "core/ucodes/BaseFamily.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;
using host::SceneCommand;

// The scene test lets processDisplayList detect the microcode and fetch its commands from RDRAM;
// the other tests work on an installed command table without that detection. The state globals
// keep their values from one run() to the next, so expectations within a test build on each other
// and their order matters.
class BaseFamilyTest : public GeometryTest {
  protected:
    // A type-0 task whose microcode is recognised by its signature text.
    void writeType0Task() {
        scene.writeMicrocodeData(0x101000, 0x800, host::signatureText({{4, "SW Version 2.0G"}}));
        scene.writeTask(host::SceneTask{});
        // With no current microcode and zero addresses, which differ from those of the task, the
        // list start has to detect the microcode instead of keeping the table that an earlier
        // install left.
        commandTable.currentMicrocode = nullptr;
        rspState.microcodeAddress = rspState.microcodeDataAddress = 0;
    }
};

// Reference values in double precision, computed by the test's own arithmetic and not by the
// transform under test. Positions are clip coordinates, before the division by w.
struct ExpectedVertex {
    double x, y, z, w;
    double r, g, b, a;
    double s, t;
    u8 clip;
};

TEST_F(BaseFamilyTest, SceneOfOneLitTriangleGivesTheComputedVertices) {
    writeType0Task();
    const float projection[4][4] = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    // A quarter turn about z, a stretch along z and a move away from the eye.
    const float modelView[4][4] = {
        {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1.5f, 0}, {10, -20, -100, 1}};
    scene.writeMatrix(0x110000, projection);
    scene.writeMatrix(0x110040, modelView);
    scene.writeScreenViewport(0x110080, 320, 240);
    const int lightDirection[3] = {76, 0, 101};
    scene.writeLight(0x1100A0, 255, 128, 0, lightDirection[0], lightDirection[1],
                     lightDirection[2]);
    scene.writeLight(0x1100B0, 32, 48, 64, 0, 0, 0); // ambient
    struct Input {
        s16 x, y, z, s, t;
        s8 n[3];
        u8 a;
    };
    // The normals give a red sum beyond 1, a partly lit vertex and one that the light does not
    // reach. The quarter turn makes y out of x, so x = 2000 leaves the view at the top.
    const Input inputs[3] = {{0, 0, 0, 32, 64, {0, 0, 127}, 255},
                             {50, 0, 0, -96, 160, {90, 0, 90}, 128},
                             {2000, 0, 0, 0, 320, {-127, 0, 0}, 0}};
    for (u32 i = 0; i < 3; ++i) {
        const Input& in = inputs[i];
        scene.writeVertex(0x110100 + 16 * i, in.x, in.y, in.z, in.s, in.t, static_cast<u8>(in.n[0]),
                          static_cast<u8>(in.n[1]), static_cast<u8>(in.n[2]), in.a);
    }
    // State comes before the vertices because they are transformed and lit as they are loaded. The
    // light count is coded as 32 * (n + 1), so 0x40 means one. The vertex command holds the count
    // minus one in bits 20..23 and the size 0x30, three times 16 bytes. Triangle bytes are slots
    // times 10: 0x0A is slot 1 and 0x14 is slot 2.
    scene.writeCommands(0x200000, {
                                      {0x01030040, 0x00110000}, // projection, load
                                      {0x01020040, 0x00110040}, // modelview, load
                                      {0x03800010, 0x00110080}, // viewport
                                      {0xBC000002, 0x80000040}, // one light
                                      {0x03860010, 0x001100A0}, // light 1
                                      {0x03880010, 0x001100B0}, // light 2: the ambient colour
                                      {0xB7000000, 0x00020204}, // lighting, smooth shading, shade
                                      {0x04200030, 0x00110100}, // three vertices into slots 0..2
                                      {0xBF000000, 0x00000A14}, // triangle 0, 1, 2
                                      {0xB8000000, 0},
                                  });
    processDisplayList();
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    EXPECT_EQ(commandTable.currentMicrocode->type, MICROCODE_SW);

    // combined = modelview x projection; a point is a row vector.
    double combined[4][4];
    // The rows come to (0, 2, 0, 0), (-2, 0, 0, 0), (0, 0, -1.5, -1.5) and (20, -40, 98, 100).
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            combined[i][j] = 0;
            for (int k = 0; k < 4; ++k)
                combined[i][j] += static_cast<double>(modelView[i][k]) * projection[k][j];
        }
    // The light direction into model space: each modelview row against the normalised direction.
    double d[3], length = 0;
    for (int c = 0; c < 3; ++c)
        length += lightDirection[c] * lightDirection[c];
    for (int c = 0; c < 3; ++c)
        d[c] = lightDirection[c] / std::sqrt(length);
    double l[3] = {}, lLength = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            l[r] += modelView[r][c] * d[c];
        lLength += l[r] * l[r];
    }
    // The stretch along z leaves l about 1.34 long, near (0, -0.60, 1.20). Without this division
    // the diffuse part would come out a third too bright; the unit vector is about (0, -0.45,
    // 0.89).
    for (double& c : l)
        c /= std::sqrt(lLength);
    const double lightColor[3] = {1.0, 128 / 255.0, 0.0},
                 ambient[3] = {32 / 255.0, 48 / 255.0, 64 / 255.0};

    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Input& in = inputs[i];
        ExpectedVertex e{};
        double clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = in.x * combined[0][j] + in.y * combined[1][j] + in.z * combined[2][j] +
                      combined[3][j];
        e.x = clip[0], e.y = clip[1], e.z = clip[2], e.w = clip[3];
        // Coordinates are compared with w before the division, and a vertex exactly on a plane
        // counts as inside. x = 50 gives y = 2 * 50 - 40 = 60, within w = 100; x = 2000 gives y =
        // 3960 and sets 0x8 alone.
        e.clip = (e.x > e.w ? 0x2 : 0) | (e.x < -e.w ? 0x1 : 0) | (e.y > e.w ? 0x8 : 0) |
                 (e.y < -e.w ? 0x4 : 0) | (e.w < 0.01 ? 0x10 : 0);
        const double n[3] = {in.n[0] / 127.0, in.n[1] / 127.0, in.n[2] / 127.0};
        const double dot = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
        double color[3];
        // A light behind the surface must not darken it, so a negative dot adds nothing. For
        // vertex 0 the dot is about 0.89: red is 0.125 + 0.89, capped at 1, and green is 0.188 +
        // 0.89 * 0.502, about 0.64. The third normal is at a right angle to the light and keeps
        // the ambient colour.
        for (int c = 0; c < 3; ++c)
            color[c] = std::min(ambient[c] + (dot > 0 ? dot * lightColor[c] : 0.0), 1.0);
        e.r = color[0], e.g = color[1], e.b = color[2], e.a = in.a / 255.0;
        // Texture coordinates carry five fraction bits, so -96 becomes -3. Dividing by 32 is exact
        // in binary floating point, which allows the comparison without tolerance below.
        e.s = in.s / 32.0, e.t = in.t / 32.0;

        const TransformedVertex& v = slot(i);
        const double positionTolerance = 1e-5 * std::max(1.0, std::fabs(e.y));
        EXPECT_NEAR(v.x, e.x, positionTolerance);
        EXPECT_NEAR(v.y, e.y, positionTolerance);
        EXPECT_NEAR(v.z, e.z, positionTolerance);
        EXPECT_NEAR(v.w, e.w, positionTolerance);
        EXPECT_NEAR(v.r, e.r, kTolerance);
        EXPECT_NEAR(v.g, e.g, kTolerance);
        EXPECT_NEAR(v.b, e.b, kTolerance);
        EXPECT_NEAR(v.a, e.a, kTolerance);
        EXPECT_EQ(v.s, e.s);
        EXPECT_EQ(v.t, e.t);
        EXPECT_EQ(v.clip, e.clip);
    }
    // The third vertex is above the view, the others inside: the triangle is drawn.
    EXPECT_EQ(slot(2).clip, CLIP_POSITIVE_Y);
    ASSERT_EQ(sink.flushedBatches.size(), 1u);
    ASSERT_EQ(sink.flushedBatches[0].size(), 1u);
    const auto& triangle = sink.flushedBatches[0][0];
    EXPECT_EQ(triangle.a, 0u);
    EXPECT_EQ(triangle.b, 1u);
    EXPECT_EQ(triangle.c, 2u);
    EXPECT_EQ(triangle.vertices[1].x, slot(1).x);
}

TEST_F(BaseFamilyTest, VertexCommandDecodings) {
    // After the division by 32, s numbers the source vertices from 1 to 16, so a slot reveals
    // which vertex it received.
    for (u32 i = 0; i < 16; ++i)
        scene.writeVertex(0x1000 + 16 * i, 0, 0, 0, static_cast<s16>(32 * (i + 1)), 0, 0, 0, 0, 0);
    struct Case {
        u32 type, w0;
        u32 first, count;
    };
    // Worked through: field 15 plus 1 is 16 vertices; 0x2000 >> 10 is 8 and the byte 0x04 >> 1 is
    // slot 2; 0x0600 >> 9 is 3 and 0x19 / 5 is slot 5.
    const Case cases[] = {
        {MICROCODE_SW, 0x04F00000, 0, 16},    // n = field + 1, first from bits 16..19
        {MICROCODE_F3D_V1, 0x04042000, 2, 8}, // n from bits 10..15, first from bits 17..23
        {MICROCODE_TYPE12, 0x04190600, 5, 3}, // n from bits 9..15, first = byte / 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        install(c.type);
        std::memset(vertexArrays.vertices, 0, sizeof vertexArrays.vertices);
        run(c.w0, 0x1000);
        for (u32 k = 0; k < 20; ++k) {
            const bool loaded = k >= c.first && k < c.first + c.count;
            EXPECT_EQ(slot(k).s, loaded ? static_cast<f32>(k - c.first + 1) : 0.0f) << k;
        }
    }
}

TEST_F(BaseFamilyTest, MoveWordAndMoveMem) {
    run(0xBC000002, 0x80000040);
    EXPECT_EQ(geometryState.numLights, 1u);
    run(0xBC000002, 0x80000000); // n = -1: ignored
    EXPECT_EQ(geometryState.numLights, 1u);
    run(0xBC000002, 0x80000000 + (13 << 5)); // 12 lights: ignored
    EXPECT_EQ(geometryState.numLights, 1u);

    run(0xBC000C06, 0x12345678); // segment 3
    EXPECT_EQ(geometryState.segments[3], 0x345678u);
    run(0xBC000004, 0x0000FFFD); // clip ratio |-3|
    EXPECT_EQ(geometryState.clipRatio, 3u);
    run(0xBC00400A, 0xFF000000); // light colour at offset 0x40: light 3
    EXPECT_EQ(geometryState.lightColor[2][0], 1.0f);
    run(0xBC00500A, 0xFF000000); // offset 0x50: not a light
    EXPECT_EQ(geometryState.lightColor[3][0], 0.0f);

    // Type 16 packs the index into bits 8..15 and the offset into bits 0..7.
    install(MICROCODE_TYPE16);
    run(0xBC00040C, 0x00ABCDEF); // segments, offset 12: segment 3
    EXPECT_EQ(geometryState.segments[3], 0xABCDEFu);
    run(0xBC000900, 0x80000040); // 0x900 and above: nothing
    EXPECT_EQ(geometryState.numLights, 1u);

    // Move-mem 0x9E loads combined and skips the three commands that carry it.
    install(MICROCODE_SW);
    const float m[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    scene.writeMatrix(0x2000, m);
    rspState.pcIndex = 0;
    rspState.pcStack[0] = 0x3008;
    // Raised first so that its clearing can be seen. It has to be cleared because a recomputation
    // from modelview and projection would overwrite the product just loaded.
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    run(0x039E0040, 0x2000);
    EXPECT_EQ(rspState.pcStack[0], 0x3008u + 24);
    EXPECT_EQ(geometryState.combined[2][1], 10.0f);
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);

    // Pop: only the modelview (second word 0) and only above the stack's bottom.
    geometryState.modelViewIndex = 1;
    run(0xBD000000, 1);
    EXPECT_EQ(geometryState.modelViewIndex, 1u);
    run(0xBD000000, 0);
    // This pop starts at index 0. The index is unsigned, so lowering it once more would wrap to a
    // huge value.
    run(0xBD000000, 0);
    EXPECT_EQ(geometryState.modelViewIndex, 0u);
}

TEST_F(BaseFamilyTest, TriangleCommandsOfEachLayout) {
    // With w = 1 and coordinates up to 0.15 and 0.30, the sixteen vertices lie inside the view, so
    // no case loses a triangle to clipping.
    for (u32 k = 0; k < 16; ++k)
        geomtest::placeVertex(slot(k), 0.01f * k, 0.02f * k, 0, 1);
    // Type 8 takes two corners from nibbles of the second word and the third from the first word:
    // 0x21 and 3 give 1, 2, 3, and the all-zero slots yield nothing. The other layouts scale the
    // slot number: by 2 in F3D_V1, by 5 in type 12 with the remainder dropped (0x10 / 5 = 3), by
    // 10 in SW. A quad is split between its first and third corners.
    const geomtest::TriangleCase cases[] = {
        {MICROCODE_TYPE8, 0xB1000003, 0x00000021, {{1, 2, 3}}},
        {MICROCODE_TYPE8, 0xB1004321, 0x76543210, {{0, 1, 1}, {2, 3, 2}, {4, 5, 3}, {6, 7, 4}}},
        {MICROCODE_F3D_V1, 0xB1020406, 0x00000604, {{1, 2, 3}, {0, 3, 2}}},
        {MICROCODE_TYPE12, 0xB1000510, 0x000F0A05, {{0, 1, 3}, {3, 2, 1}}},
        {MICROCODE_SW, 0xB5000000, 0x0A141E28, {{1, 2, 3}, {1, 3, 4}}},
        {MICROCODE_F3D_V1, 0xBF000000, 0x00020406, {{1, 2, 3}}},
    };
    expectTriangles(cases);
}

TEST_F(BaseFamilyTest, PerTypeTablesAndConstants) {
    // An opcode of -1 stands for a command that the layout does not have, which is why these
    // fields are signed.
    struct Case {
        u32 type;
        s32 tri1, tri2, tri4, quad, half1, half2, dlStackSize;
        std::vector<u8> empty; // slots the layout leaves to the no-op handler
    };
    const Case cases[] = {
        {MICROCODE_SW, 0xBF, -1, -1, 0xB5, 0xB4, 0xB3, 10, {0xAF, 0xB0, 0xB1, 0xB2, 0x07}},
        {MICROCODE_TYPE14, 0xBF, -1, -1, 0xB5, 0xB4, 0xB3, 10, {0xB1}},
        {MICROCODE_F3D_V1, 0xBF, 0xB1, -1, 0xB5, 0xB4, 0xB3, 18, {0x07}},
        {MICROCODE_TYPE3, -1, -1, -1, -1, 0xB4, 0xB3, 10, {0xBF, 0xB1, 0xAF}},
        {MICROCODE_L3D_V1, -1, -1, -1, -1, 0xB4, 0xB3, 18, {0xBF, 0xB1}},
        {MICROCODE_TYPE8, 0xBF, -1, 0xB1, 0xB5, 0xB4, 0xB3, 10, {0xAF, 0xB2}},
        {MICROCODE_TYPE11, 0xBF, -1, 0xB1, 0xB5, 0xB4, 0xB3, 10, {0xB2, 0x07}},
        {MICROCODE_TYPE12, 0xBF, 0xB1, -1, 0xB5, 0xB3, 0xB2, 10, {0xB4, 0xAF}},
        {MICROCODE_TYPE16, 0xBF, -1, -1, 0xB5, 0xB3, 0xB2, 10, {0xB4, 0xB1}},
        {MICROCODE_F3DTEXA, 0xBF, 0xB1, -1, -1, 0xB4, 0xB3, 18, {0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        install(c.type);
        const MicrocodeConstants& k = microcodeConstants;
        EXPECT_EQ(k.opTri1, c.tri1);
        EXPECT_EQ(k.opTri2, c.tri2);
        EXPECT_EQ(k.opTri4, c.tri4);
        EXPECT_EQ(k.opQuad, c.quad);
        EXPECT_EQ(k.opRdpHalf1, c.half1);
        EXPECT_EQ(k.opRdpHalf2, c.half2);
        EXPECT_EQ(k.smoothShadingBit, 0x200);
        EXPECT_EQ(k.cullBothBits, 0x3000);
        EXPECT_EQ(commandTable.dlStackSize, c.dlStackSize);
        for (u8 op : c.empty)
            EXPECT_EQ(commandTable.handlers[op], commandNoOp) << std::hex << int(op);
        for (u8 op :
             {0x00, 0x01, 0x03, 0x04, 0x06, 0x09, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD})
            EXPECT_NE(commandTable.handlers[op], commandNoOp) << std::hex << int(op);
    }
}

TEST_F(BaseFamilyTest, RdpHalfCommandsAndShiftedOpcodes) {
    // The shifted layout moves both halves down by one, from 0xB4 and 0xB3 to 0xB3 and 0xB2, which
    // leaves 0xB4 without a command.
    install(MICROCODE_SW, false, true, /*shiftedHalves=*/true);
    EXPECT_EQ(commandTable.handlers[0xB4], commandNoOp);
    EXPECT_EQ(microcodeConstants.opRdpHalf1, 0xB3);
    run(0xB3000000, 0x00123456);
    EXPECT_EQ(rdpState.rdpHalf1, 0x00123456u);
    run(0xB2000000, 0x00ABCDEF);
    EXPECT_EQ(rdpState.rdpHalf2, 0x00ABCDEFu);

    // A raw RDP triangle spread over the following commands, one word each, ended by 0xB3.
    install(MICROCODE_SW);
    // Seven commands follow the one given to run(), each with one word in its second half.
    // Together with 0xC8000000 they make eight words, the length of a plain RDP triangle. The
    // address must then stop at 0x4038, on the end command, which is not part of the triangle.
    std::vector<SceneCommand> words;
    for (u32 i = 1; i < 8; ++i)
        words.push_back({i == 7 ? 0xB3000000u : 0xB4000000u, 0x1000 + i});
    words.push_back({0xB8000000, 0});
    scene.writeCommands(0x4000, words);
    rspState.pcIndex = 0;
    rspState.pcStack[0] = 0x4000;
    run(0xB4000000, 0xC8000000);
    EXPECT_EQ(rspState.pcStack[0], 0x4000u + 7 * 8);
    // The gathered words were run once and are used up: a later RDP list starts afresh.
    EXPECT_EQ(rdpFifo.writeIndex, 0u);
    EXPECT_EQ(rdpFifo.readIndex, 0u);
    EXPECT_EQ(rdpFifo.ring[0], 0xC8000000u);
    EXPECT_EQ(rdpFifo.ring[7], 0x1007u);

    // Without an end within the longest RDP command the gathering stops, logged.
    std::vector<SceneCommand> endless(60, SceneCommand{0xB4000000, 0});
    // Sixty commands exceed the 44-word limit and none of them is 0xB3, so the final address shows
    // whether the gathering read on: it may reach 0x5160 at most.
    scene.writeCommands(0x5000, endless);
    rspState.pcStack[0] = 0x5000;
    rsptest::LogWatch log;
    run(0xB4000000, 0xCF000000);
    EXPECT_LE(rdpFifo.writeIndex, RDP_OVERFLOW_WORDS);
    EXPECT_LE(rspState.pcStack[0], 0x5000u + 44 * 8);
    EXPECT_NE(log.added().find("longer than 44 words"), std::string::npos);
}

TEST_F(BaseFamilyTest, TextureOtherModeAndGeometryModeCommands) {
    // The byte 0x1A holds the level above its lowest three bits (0x1A >> 3 = 3) and the tile in
    // them (2). The scales are 16-bit fractions: 0x8000 / 65536 is 0.5.
    run(0xBB001A01, 0x80004000); // level 3, tile 2, on
    EXPECT_EQ(geometryState.textureLevel, 3u);
    EXPECT_EQ(geometryState.textureTile, 2u);
    EXPECT_EQ(geometryState.textureScaleS, 0.5f);
    EXPECT_EQ(geometryState.textureScaleT, 0.25f);
    // This has to run before the cycle type changes below, because the expected value belongs to
    // one-cycle mode: the upper half reads back as 0x0044 instead of 0xC811, while the lower half
    // 0x3078 is stored as given.
    run(0xB900031D, 0xC8113078); // shift 3, length 29 in one-cycle mode
    EXPECT_EQ(rdpState.otherModeL, 0x00443078u);
    run(0xBA001402, 0x00100000); // cycle type two
    EXPECT_EQ(rdpState.otherModeH & 0x300000, 0x100000u);
    run(0xB7000000, 0x00003004);
    run(0xB6000000, 0x00001000);
    EXPECT_EQ(geometryState.geometryMode, 0x2004u);
    run(0x06000000, 0x00200000); // call
    EXPECT_EQ(rspState.pcIndex, 1u);
    run(0xB8000000, 0);
    EXPECT_EQ(rspState.pcIndex, 0u);
}

TEST_F(BaseFamilyTest, RandomCommandsStayInsideTheirBounds) {
    // The fixed seed gives the same sequence on each run, so a failure can be reproduced.
    std::mt19937 random(20261221);
    // Random data where random addresses land: the start of RDRAM and its last 64 KB.
    for (u32 a = 0; a < 0x10000; a += 4) {
        scene.write32(a, random());
        scene.write32(0x7F0000 + a, random());
    }
    const u32 types[] = {MICROCODE_SW,     MICROCODE_F3D_V1, MICROCODE_TYPE3,
                         MICROCODE_L3D_V1, MICROCODE_TYPE8,  MICROCODE_TYPE11,
                         MICROCODE_TYPE12, MICROCODE_TYPE16, MICROCODE_F3DTEXA};
    for (u32 type : types) {
        SCOPED_TRACE(type);
        install(type);
        for (int i = 0; i < 4000; ++i) {
            const u32 opcode = random() % 2 == 0 ? random() % 10 : 0xAF + random() % 17;
            if (opcode == 0xAF)
                continue; // a microcode load would replace the table under test
            const u32 w0 = opcode << 24 | (random() & 0xFFFFFF);
            u32 w1 = random();
            // Half of the second words point into the first 64 KB, a quarter into the last 64 KB
            // and the rest stay arbitrary, so the handlers meet filled memory, the edge of RDRAM
            // and wild addresses.
            if (random() % 2 == 0)
                w1 &= 0x0000FFF0;
            else if (random() % 2 == 0)
                w1 = 0x007F0000 | (w1 & 0xFFFF);
            // Handlers that gather or skip commands start from this address, so each round gets a
            // new one, aligned to 8. The index is in range here because the assertions below end
            // the test as soon as it is not.
            rspState.pcStack[rspState.pcIndex] =
                random() % 2 == 0 ? random() & 0xFFF8 : 0x7F0000 + (random() & 0xFFF8);
            rspState.halt = 0;
            run(w0, w1, random() & 0xFF);
            ASSERT_LT(rspState.pcIndex, RSP_PC_STACK_SIZE);
            ASSERT_LT(geometryState.modelViewIndex, MODELVIEW_STACK_ENTRIES);
            ASSERT_LT(geometryState.numLights, LIGHT_ENTRIES);
        }
        for (u32 k = VERTEX_SLOTS; k < VERTEX_BUFFER_SIZE; ++k)
            ASSERT_EQ(slot(k).w, 0.0f) << k;
        // Call levels and a running command count left by the random commands must not reach the
        // next type.
        rspState.pcIndex = 0;
        rspState.dlCount = -1;
    }
}

} // namespace
