// The vertex pipeline: the four-wide form against the single one, lighting, texgen, clip codes,
// the vertex encodings and loads that do not fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/VertexPipeline.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;

// Runs vertices through the pipeline and reads the results back from shared vertex slots. A test
// sets up the global geometryState, fills slots by hand or from scene memory, calls a loader,
// processVertex, processVertex4 or a lighting function, and compares the slots with each other or
// with hand-worked numbers. Order matters in the setup: matrices first, then lights and look-at
// vectors, because their transformed forms are derived from what is stored at that moment. The
// list given to setMatrix must hold sixteen values, stored row by row.
void setMatrix(f32 (&m)[4][4], std::initializer_list<f32> values) {
    auto it = values.begin();
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = *it++;
}

class VertexPipelineTest : public GeometryTest {
  protected:
    // A rotating, scaling, translating modelview and a perspective-like projection.
    void setMatrices() {
        // Vectors multiply as rows, so the translation (10, -20, -300) sits in the last row. The
        // 1.5 on z makes the matrix more than a rotation, so light directions taken through it
        // must be normalised again.
        setMatrix(geometryState.modelView[0],
                  {0.8f, 0.6f, 0.0f, 0.0f, -0.6f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f, 1.5f, 0.0f, 10.0f,
                   -20.0f, -300.0f, 1.0f});
        // The -1 in the third row makes w the negated eye z. A model z of -5 becomes 1.5 x -5 -
        // 300 = -307.5 in eye space, so w = 307.5.
        setMatrix(geometryState.projection, {1.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.6f, 0.0f, 0.0f, 0.0f,
                                             0.0f, -1.01f, -1.0f, 0.0f, 0.0f, -20.0f, 0.0f});
        // Marks the matrices as replaced, so that the combined matrix is not taken from an earlier
        // setup.
        geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    }
    // Call this after the modelview is set, since the directions are transformed at the end.
    void setLights(u32 count, f32 constantAttenuation = 0.0f) {
        geometryState.numLights = count;
        // The loop runs one past the last light because the slot at index count holds the ambient
        // colour. With count 2, slots 0 and 1 are lights and slot 2 is ambient.
        for (u32 i = 0; i <= count; ++i) {
            geometryState.lightColor[i][0] = 0.1f + 0.07f * i;
            geometryState.lightColor[i][1] = 0.3f;
            geometryState.lightColor[i][2] = 0.9f - 0.05f * i;
            // The angles vary with i so that the lights differ, and the fixed z of 0.5 keeps the
            // length above zero for the division below.
            f32 d[3] = {std::sin(1.0f + i), std::cos(2.0f * i), 0.5f};
            const f32 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int c = 0; c < 3; ++c) {
                geometryState.lightDirection[i][c] = d[c] / length;
                geometryState.lightPosition[i][c] = 40.0f * d[c] + 5.0f * i;
            }
            // Odd lights keep a constant attenuation of 8 whatever the caller passes. Even lights
            // take the argument, and its default of 0 makes them directional under positional
            // lighting.
            geometryState.lightConstantAttenuation[i] = i % 2 == 0 ? constantAttenuation : 8.0f;
            geometryState.lightLinearAttenuation[i] = 3.0f + i;
            geometryState.lightQuadraticAttenuation[i] = 1.0f + 2.0f * i;
        }
        // Has to come last: it works from the directions just stored.
        transformLightDirections();
    }
    // Model data for four slots from first: positions inside and outside the view, assorted
    // normals.
    void fillFour(u32 first) {
        // With the matrices of setMatrices, the first point lands inside the view (x = 7.2, y =
        // 3.2, w = 307.5). The second is off to the left (x = -393.6, w = 289.5), the third is
        // past the right and bottom planes (w = 210), and the fourth is behind the eye (z = 120, w
        // = -120).
        const f32 positions[4][3] = {{10, 20, -5}, {-400, 30, 7}, {120, -900, 60}, {0, 0, 280}};
        const f32 normals[4][3] = {
            {0.0f, 0.0f, 1.0f}, {0.6f, -0.8f, 0.0f}, {-0.3f, 0.4f, 0.866f}, {1.0f, 0.0f, 0.0f}};
        for (u32 k = 0; k < 4; ++k) {
            TransformedVertex& v = slot(first + k);
            // Clears what an earlier case left in the slot; a stale field that processing does not
            // touch would otherwise show up in the byte comparison.
            v = TransformedVertex{};
            v.x = positions[k][0];
            v.y = positions[k][1];
            v.z = positions[k][2];
            v.nx = normals[k][0];
            v.ny = normals[k][1];
            v.nz = normals[k][2];
            // Raw normal bytes, as the loaders store them for hardware lighting; colours otherwise.
            v.r = 0.25f + 0.1f * k;
            v.g = 0.5f;
            v.b = 0.75f - 0.1f * k;
            v.a = 0.5f;
            v.s = 3.0f * k;
            v.t = 7.0f;
            // A value that processing has to replace: tests that expect 0 afterwards would see 99
            // if the write were missed.
            v.lightCount = 99;
            // Bit 15 on the third vertex marks it as unlit for table-normal lighting, so one batch
            // of four mixes vertices that take that lighting with one that does not.
            v.vertexFlags = k == 2 ? static_cast<s16>(0x8000) : 0;
        }
    }
};

// One row of pipeline state. The test copies the fields into geometryState, the settings and the
// microcode record before it processes the vertices.
struct PipelineCase {
    const char* name;
    u32 geometryMode;
    u32 lights;
    f32 constantAttenuation;
    u32 microcodeType;
    bool hwLighting;
    bool lookAtEnabled;
    bool screenAdjust;
    u8 pointLightMode;
};

// Processes the same four vertices one at a time and as a batch, under each row of state, and
// demands identical records.
TEST_F(VertexPipelineTest, FourWideFormGivesTheRecordsOfTheSingleForm) {
    const u32 LIT = GEOMETRY_MODE_LIGHTING, TEXGEN = GEOMETRY_MODE_TEXGEN,
              LINEAR = GEOMETRY_MODE_TEXGEN_LINEAR;
    const u32 POSITIONAL = GEOMETRY_MODE_POSITIONAL_LIGHTING,
              PROXIMITY = GEOMETRY_MODE_PROXIMITY_LIGHTS;
    const PipelineCase cases[] = {
        {"unlit", 0, 0, 0, MICROCODE_SW, false, true, false, 0},
        {"unlit, proximity lights", PROXIMITY, 10, 60.0f, MICROCODE_SW, false, true, false, 0},
        {"one directional light", LIT, 1, 0, MICROCODE_SW, false, true, false, 0},
        {"two directional lights", LIT, 2, 0, MICROCODE_SW, false, true, false, 0},
        {"seven directional lights", LIT, 7, 0, MICROCODE_SW, false, true, false, 0},
        {"hardware lighting", LIT, 3, 0, MICROCODE_SW, true, true, false, 0},
        {"positional light", LIT | POSITIONAL, 2, 20.0f, MICROCODE_SW, false, true, false, 0},
        {"texgen with look-at", LIT | TEXGEN, 2, 0, MICROCODE_SW, false, true, false, 0},
        {"linear texgen without look-at", LIT | TEXGEN | LINEAR, 2, 0, MICROCODE_SW, false, false,
         false, 0},
        {"texgen alpha table", LIT | TEXGEN, 1, 0, MICROCODE_F3DFLX, false, true, false, 0},
        {"table-normal point lights", LIT, 4, 50.0f, MICROCODE_TYPE13, false, true, false, 0},
        {"table-normal mixed lights", LIT | POSITIONAL, 4, 50.0f, MICROCODE_TYPE13, false, true,
         false, 1},
        {"lit with proximity lights", LIT | PROXIMITY, 9, 30.0f, MICROCODE_SW, false, true, false,
         0},
        {"screen adjust", LIT, 1, 0, MICROCODE_SW, false, true, true, 0},
    };
    for (const PipelineCase& c : cases) {
        SCOPED_TRACE(c.name);
        setMatrices();
        geometryState.geometryMode = c.geometryMode;
        setLights(c.lights, c.constantAttenuation);
        geometryState.lookAtEnabled = c.lookAtEnabled ? 1 : 0;
        geometryState.lookAt[0][0] = 0.6f;
        geometryState.lookAt[0][1] = 0.8f;
        // Needs both the new look-at vector and the matrices of this case, so it follows both.
        transformLookAt();
        geometryState.pointLightMode = c.pointLightMode;
        for (int i = 0; i < 16; ++i)
            geometryState.pointLightParams[i] = 0.5f + 0.25f * i;
        // Support is switched on for all rows, so the setting alone decides whether a row uses
        // hardware lighting.
        currentSettings.generalEmulation.enableHWLighting = c.hwLighting ? 1 : 0;
        commandTable.hwLightingSupported = true;
        record.type = c.microcodeType;
        type13Microcode = c.microcodeType == MICROCODE_TYPE13;
        screenAdjust = {c.screenAdjust, 0.75f};
        viState.width = 320;
        rdpState.colorImage.width = 640;
        // Since 7 is odd, i x 7 modulo 256 gives 256 different bytes. A wrong table index
        // therefore gives a wrong alpha: entry 40 holds 280 - 256 = 24, entry 41 holds 31.
        for (int i = 0; i < 256; ++i)
            scene.write8(0x3000 + i, static_cast<u8>(i * 7));
        geometryState.texgenAlphaTable = 0x3000;

        // Slots 0 to 3 and 4 to 7 start with equal contents; the first group goes through the
        // single form and the second through the four-wide one.
        fillFour(0);
        fillFour(4);
        for (u32 k = 0; k < 4; ++k)
            processVertex(k);
        processVertex4(4);
        for (u32 k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            // Compares bytes, not values within a tolerance. Even a last-bit rounding difference
            // or a -0.0 against 0.0 fails, so both forms must do their arithmetic in the same
            // order.
            EXPECT_EQ(0, std::memcmp(&slot(k), &slot(4 + k), sizeof(TransformedVertex)));
        }
        // The same inputs give something different from the unprocessed record.
        EXPECT_NE(slot(0).x, 10.0f);
    }
    // Leaves the flag off for whatever runs next, whichever row ends the table.
    type13Microcode = false;
}

// Recomputes the lighting in double precision from the untransformed lights, so that an error
// shared by both vertex forms would still be found.
TEST_F(VertexPipelineTest, DirectionalLightingMatchesAnIndependentSum) {
    setMatrices();
    geometryState.geometryMode = GEOMETRY_MODE_LIGHTING;
    setLights(2);
    fillFour(0);
    processVertex4(0);
    // Light directions into model space: the modelview's 3 x 3 applied as its transpose.
    const f32(&m)[4][4] = geometryState.modelView[0];
    for (u32 k = 0; k < 4; ++k) {
        // The sum starts from the ambient colour, which is in slot 2 because there are two lights.
        double color[3] = {geometryState.lightColor[2][0], geometryState.lightColor[2][1],
                           geometryState.lightColor[2][2]};
        // Repeats the normals of fillFour, since the slots have been processed by now. The two
        // must be changed together.
        const double n[3] = {k == 0   ? 0.0
                             : k == 1 ? 0.6
                             : k == 2 ? -0.3
                                      : 1.0,
                             k == 0   ? 0.0
                             : k == 1 ? -0.8
                             : k == 2 ? 0.4
                                      : 0.0,
                             k == 0   ? 1.0
                             : k == 2 ? 0.866
                                      : 0.0};
        for (u32 i = 0; i < 2; ++i) {
            const f32* d = geometryState.lightDirection[i];
            double t[3];
            for (int r = 0; r < 3; ++r)
                t[r] = m[r][0] * d[0] + m[r][1] * d[1] + m[r][2] * d[2];
            // The modelview scales z by 1.5, so the transformed direction is not of unit length.
            // For light 0 and the normal (0, 0, 1) the dot product comes to about 0.498.
            const double length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            const double dot = (n[0] * t[0] + n[1] * t[1] + n[2] * t[2]) / length;
            // A light behind the surface adds nothing; without this test it would darken the
            // colour.
            if (dot > 0)
                for (int ch = 0; ch < 3; ++ch)
                    color[ch] += dot * geometryState.lightColor[i][ch];
        }
        SCOPED_TRACE(k);
        // Sums are limited to 1. The first vertex needs this in blue: 0.8 ambient plus 0.498 x 0.9
        // from light 0 is already about 1.25.
        EXPECT_NEAR(slot(k).r, std::min(color[0], 1.0), kTolerance);
        EXPECT_NEAR(slot(k).g, std::min(color[1], 1.0), kTolerance);
        EXPECT_NEAR(slot(k).b, std::min(color[2], 1.0), kTolerance);
        EXPECT_EQ(slot(k).lightCount, 0);
    }
}

// Uses identity matrices so that model and eye space coincide and the distance can be read
// straight from the positions.
TEST_F(VertexPipelineTest, PositionalLightingFollowsDistanceAndTreatsZeroAttenuationAsDirectional) {
    setMatrix(geometryState.modelView[0], {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    setMatrix(geometryState.projection, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    geometryState.numLights = 1;
    const f32 ambient[3] = {0.1f, 0.1f, 0.1f}, light[3] = {0.5f, 0.25f, 1.0f};
    // With numLights at 1, slot 1 is the ambient colour.
    std::memcpy(geometryState.lightColor[1], ambient, sizeof ambient);
    std::memcpy(geometryState.lightColor[0], light, sizeof light);
    // A point light 30 units along +x of a vertex at the origin facing +x.
    geometryState.lightPosition[0][0] = 30.0f;
    // Must not be zero, or the light would be treated as directional and the distance would play
    // no part.
    geometryState.lightConstantAttenuation[0] = 1.0f;
    geometryState.lightLinearAttenuation[0] = 100.0f;
    geometryState.lightQuadraticAttenuation[0] = 40.0f;
    geometryState.lightDirection[0][1] = 1.0f; // points away from the normal: no directional light
    transformLightDirections();
    geometryState.geometryMode = GEOMETRY_MODE_LIGHTING | GEOMETRY_MODE_POSITIONAL_LIGHTING;
    slot(0) = TransformedVertex{};
    slot(0).nx = 1.0f;
    processVertex(0);
    const double f = 30.0; // distance, already whole
    // Here (900 x 40 x 0.125 + 30 x 100 x 2) / 65536 = 10500 / 65536 = 0.160, so k is about 0.862.
    // Red becomes 0.1 + 0.431 = 0.531.
    const double k = 1.0 / ((f * f * 40.0 * 0.125 + f * 100.0 * 2.0) / 65536.0 + 1.0);
    EXPECT_NEAR(slot(0).r, 0.1 + k * 0.5, kTolerance);
    EXPECT_NEAR(slot(0).g, 0.1 + k * 0.25, kTolerance);
    EXPECT_NEAR(slot(0).b, std::min(0.1 + k * 1.0, 1.0), kTolerance);

    // Without a constant attenuation the light is directional again: here it faces away.
    geometryState.lightConstantAttenuation[0] = 0.0f;
    // The first pass overwrote the record, so it is built again before the second.
    slot(0) = TransformedVertex{};
    slot(0).nx = 1.0f;
    processVertex(0);
    // The direction (0, 1, 0) and the normal (1, 0, 0) have a dot product of 0, which leaves the
    // ambient 0.1.
    EXPECT_NEAR(slot(0).r, 0.1, kTolerance);
    EXPECT_NEAR(slot(0).b, 0.1, kTolerance);
}

TEST_F(VertexPipelineTest, ClipCodesMarkEachPlaneAndTheNearW) {
    struct Case {
        f32 x, y, w;
        u8 clip;
    };
    // A point is outside when x or y goes beyond w on either side. At w = -1, zero is both above w
    // and below -w, so all four side codes are set together with CLIP_W. The pair 0.01 and 0.0099
    // pins the near limit: 0.01 itself still passes.
    const Case cases[] = {
        {0.5f, 0.5f, 1.0f, 0},
        {2.0f, 0.0f, 1.0f, CLIP_POSITIVE_X},
        {-2.0f, 0.0f, 1.0f, CLIP_NEGATIVE_X},
        {0.0f, 1.5f, 1.0f, CLIP_POSITIVE_Y},
        {-3.0f, -1.5f, 1.0f, CLIP_NEGATIVE_X | CLIP_NEGATIVE_Y},
        {0.0f, 0.0f, 0.01f, 0},
        {0.0f, 0.0f, 0.0099f, CLIP_W},
        {0.0f, 0.0f, -1.0f,
         CLIP_POSITIVE_X | CLIP_NEGATIVE_X | CLIP_POSITIVE_Y | CLIP_NEGATIVE_Y | CLIP_W},
    };
    for (const Case& c : cases) {
        // combined passes x and y through and takes w from the z of the model.
        setMatrix(geometryState.combined, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0});
        // The flag must be down, or the combined matrix written by hand above would be rebuilt
        // from the modelview and projection.
        geometryState.changed &= ~GEOMETRY_CHANGED_MATRIX;
        // Slots 0 to 3 feed the four-wide form and slot 4 the single one. They are refilled for
        // each case because processing replaces the position.
        for (u32 k = 0; k < 5; ++k) {
            slot(k) = TransformedVertex{};
            slot(k).x = c.x;
            slot(k).y = c.y;
            slot(k).z = c.w;
        }
        processVertex4(0);
        processVertex(4);
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.w);
        EXPECT_EQ(slot(0).clip, c.clip);
        EXPECT_EQ(slot(4).clip, c.clip);
    }
}

// A normal component of 0 gives 512 and a component of 1 gives 1024. The linear and the plain
// mapping meet at these two values, which is why both share their expected numbers.
TEST_F(VertexPipelineTest, TexgenFromTheNormal) {
    struct Case {
        const char* name;
        bool lookAt;
        bool linear;
        f32 s, t;
    };
    // A normal along +x; the default look-at vectors are X = (0, 1, 0) and Y = (1, 0, 0).
    const Case cases[] = {
        {"eye-space normal", false, false, 1024.0f, 512.0f},
        {"eye-space normal, linear", false, true, 1024.0f, 512.0f},
        {"look-at vectors", true, false, 512.0f, 1024.0f},
        {"look-at vectors, linear", true, true, 512.0f, 1024.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings back the default look-at vectors and matrices, so no row depends on the one
        // before it. The change flag is raised next because the matrices were replaced.
        resetGeometryState();
        geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
        geometryState.geometryMode = GEOMETRY_MODE_LIGHTING | GEOMETRY_MODE_TEXGEN |
                                     (c.linear ? GEOMETRY_MODE_TEXGEN_LINEAR : 0);
        geometryState.lookAtEnabled = c.lookAt ? 1 : 0;
        transformLookAt();
        slot(0) = TransformedVertex{};
        slot(0).nx = 1.0f;
        processVertex(0);
        EXPECT_NEAR(slot(0).s, c.s, 0.01);
        EXPECT_NEAR(slot(0).t, c.t, 0.01);
    }
}

TEST_F(VertexPipelineTest, LoadsOutsideTheBufferOrRdramLoadNothing) {
    for (u32 i = 0; i < 16; ++i)
        scene.writeVertex(0x1000 + 16 * i, 100, 200, 300, 32, 64, 255, 255, 255, 255);
    struct Case {
        s32 first, count;
        u32 address;
        bool loads;
        const char* log;
    };
    // The first three rows pin the slot limit: 76 + 5 = 81 is refused and 76 + 4 = 80 is accepted.
    // A negative first slot is refused as a whole, although its second vertex would fall on slot
    // 0.
    const Case cases[] = {
        {76, 5, 0x1000, false, "Using Vertex outside buffer v0=76, n=5\n"},
        {-1, 2, 0x1000, false, "Using Vertex outside buffer v0=-1, n=2\n"},
        {76, 4, 0x1000, true, nullptr},
        // The last record would end on RDRAM's last byte: refused.
        {0, 2, 0x800000 - 32, false, nullptr},
        {0, 2, 0x800000 - 33, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << ", " << c.count << " at " << c.address);
        // The two records for the RDRAM-end cases are written at their own address, as those
        // prepared at 0x1000 do not reach there.
        if (c.address > 0x7FFF00)
            for (u32 i = 0; i < 2; ++i)
                scene.writeVertex(c.address + 16 * i, 100, 200, 300, 32, 64, 255, 255, 255, 255);
        // Zeroes the slots so that a nonzero s can come from this load and not from the previous
        // case.
        std::memset(vertexArrays.vertices, 0, sizeof vertexArrays.vertices);
        rsptest::LogWatch log;
        loadVertices(c.count, c.address, c.first);
        // For a first slot of -1 there is nothing to read at that index, so slot 0 is examined,
        // where the second vertex of a partial load would land.
        const u32 probe = c.first >= 0 ? static_cast<u32>(c.first) : 0;
        // Texture coordinates carry five fraction bits: the stored 32 becomes 32 / 32 = 1.0. The
        // comparison is therefore true exactly when the vertex was loaded.
        EXPECT_EQ(slot(probe).s == 1.0f, c.loads);
        if (c.log != nullptr) {
            EXPECT_NE(log.added().find(c.log), std::string::npos) << log.added();
        }
        // Nothing past the vertex commands' slots is ever written.
        for (u32 k = VERTEX_SLOTS; k < VERTEX_BUFFER_SIZE; ++k)
            ASSERT_EQ(slot(k).w, 0.0f);
    }
}

// Feeds each loader one hand-built record and checks the decoded slot. Each load goes to a
// different slot, so a result cannot be left over from another encoding.
TEST_F(VertexPipelineTest, EncodingsDecodeTheirFields) {
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX; // identity modelview, zero projection
    // Colour-indexed: byte 7 selects a 4-byte colour-table entry.
    geometryState.colorBaseAddress = 0x2000;
    scene.write32(0x2000 + 8, 0x336699CC);
    scene.write16(0x1000, 1);
    scene.write16(0x1002, 2);
    scene.write16(0x1004, 3);
    // The value is a byte offset into the colour table, not an entry number: 8 selects the word at
    // 0x2008.
    scene.write8(0x1007, 8);
    scene.write16(0x1008, static_cast<u16>(-64));
    scene.write16(0x100A, 96);
    loadColorIndexedVertices(1, 0x1000, 3);
    EXPECT_NEAR(slot(3).r, 0x33 / 255.0, kTolerance);
    EXPECT_NEAR(slot(3).b, 0x99 / 255.0, kTolerance);
    EXPECT_NEAR(slot(3).a, 0xCC / 255.0, kTolerance);
    // The coordinates are signed with five fraction bits: -64 / 32 = -2 and 96 / 32 = 3.
    EXPECT_EQ(slot(3).s, -2.0f);
    EXPECT_EQ(slot(3).t, 3.0f);

    // Compact vertices have no texture coordinates: the slot keeps its old ones.
    slot(5).s = 12.5f;
    // The length is passed explicitly because the record contains zero bytes. It holds three
    // big-endian 16-bit coordinates (10, 20, 30) and then four colour bytes.
    scene.writeBytes(0x1100, "\x00\x0A\x00\x14\x00\x1E\x11\x22\x33\x44", 10);
    loadCompactVertices(1, 0x1100, 5);
    EXPECT_EQ(slot(5).s, 12.5f);
    EXPECT_NEAR(slot(5).g, 0x22 / 255.0, kTolerance);
    EXPECT_NEAR(slot(5).a, 0x44 / 255.0, kTolerance);

    // Texture-matrix vertices: s' = (((t m0 + s m1) 2 + 0x8000) >> 16) + S offset, t' likewise.
    geometryState.texCoordMatrix = {0x8000, 0x4000, static_cast<s32>(0x00200040), 0x2000, 0x1000};
    scene.writeVertex(0x1200, 0, 0, 0, 1000, 2000, 1, 2, 3, 4);
    loadTexMatrixVertices(1, 0x1200, 6);
    // The sum is 81920000; doubled, rounded and shifted it gives 2500, so s is (2500 + 32) / 32 =
    // 79.125. For t the result is 625, and (625 + 64) / 32 = 21.53125.
    const long sRaw = ((2000L * 0x8000 + 1000L * 0x4000) * 2 + 0x8000) >> 16;
    const long tRaw = ((1000L * 0x1000 + 2000L * 0x2000) * 2 + 0x8000) >> 16;
    EXPECT_EQ(slot(6).s, (sRaw + 0x20) / 32.0f);
    EXPECT_EQ(slot(6).t, (tRaw + 0x40) / 32.0f);

    // Lit standard vertices carry a normal; hardware lighting also keeps its raw bytes.
    geometryState.geometryMode = GEOMETRY_MODE_LIGHTING;
    currentSettings.generalEmulation.enableHWLighting = 1;
    commandTable.hwLightingSupported = true;
    geometryState.numLights = 2;
    // The last four bytes are now a signed normal (127, -127, 0) and the alpha 200.
    scene.writeVertex(0x1300, 0, 0, 0, 0, 0, 127, static_cast<u8>(-127), 0, 200);
    loadVertices(1, 0x1300, 7);
    EXPECT_NEAR(slot(7).nx, 1.0, kTolerance);
    EXPECT_NEAR(slot(7).ny, -1.0, kTolerance);
    // The normal itself stays at (1, -1, 0), while the copy in the colour fields has unit length:
    // 127 / 179.6 = 0.707.
    EXPECT_NEAR(slot(7).r, 127 / std::sqrt(2.0 * 127 * 127), kTolerance); // raw normal, normalised
    // With hardware lighting the record carries the number of lights; the software-lit vertices
    // elsewhere end with 0.
    EXPECT_EQ(slot(7).lightCount, 2);
    EXPECT_NEAR(slot(7).a, 200 / 255.0, kTolerance);
}

// Covers the path without lighting, where the 99 stored by fillFour must still be replaced.
TEST_F(VertexPipelineTest, UnlitBatchClearsLightCount) {
    fillFour(0);
    processVertex4(0);
    for (u32 k = 0; k < 4; ++k)
        EXPECT_EQ(slot(k).lightCount, 0);
}

TEST_F(VertexPipelineTest, TableNormalProximityAndAlphaTableModels) {
    // Table-normal point light: k = min(attenuation / (|D|^2 x 2 / 65536), 1), colour modulated.
    geometryState.numLights = 2;
    const f32 ambient[3] = {0.25f, 0.25f, 0.25f}, light[3] = {1.0f, 0.5f, 0.0f};
    std::memcpy(geometryState.lightColor[2], ambient, sizeof ambient);
    std::memcpy(geometryState.lightColor[0], light, sizeof light);
    geometryState.lightConstantAttenuation[0] = 0.001f;
    geometryState.pointLightParams[12] = geometryState.pointLightParams[13] =
        geometryState.pointLightParams[14] = 1;
    TransformedVertex v{};
    v.x = 10.0f;
    v.r = v.g = v.b = 0.8f;
    lightTableNormalPoint(v);
    // The light is at the origin and the vertex at x = 10, so |D|^2 is 100 and k = 0.001 / 0.00305
    // = 0.328, below the limit of 1. Red is then 0.8 x (0.25 + 0.328) = 0.462.
    const double k = 0.001 / (100.0 * 2 / 65536);
    EXPECT_NEAR(v.r, 0.8 * (0.25 + k * 1.0), kTolerance);
    EXPECT_NEAR(v.g, 0.8 * (0.25 + k * 0.5), kTolerance);
    EXPECT_NEAR(v.b, 0.8 * 0.25, kTolerance);
    // An unlit vertex (flag bit 15) keeps its colour.
    v.vertexFlags = static_cast<s16>(0x8000);
    v.r = 0.5f;
    lightTableNormalPoint(v);
    // An exact comparison is right here, because the colour must not be touched at all.
    EXPECT_EQ(v.r, 0.5f);

    // Proximity light in slot 2: radius 5 around (1, 1, 1), the vertex at distance 3 (sum of axes).
    geometryState.lightConstantAttenuation[2] = 5.0f;
    geometryState.lightLinearAttenuation[2] = 0.1f;
    for (int c = 0; c < 3; ++c)
        geometryState.lightPosition[2][c] = 1.0f;
    const f32 proximity[3] = {1.0f, 0.5f, 0.0f};
    std::memcpy(geometryState.lightColor[2], proximity, sizeof proximity);
    TransformedVertex p{};
    p.r = 0.9f;
    p.g = 0.1f;
    p.lightCount = 5;
    // The strength is (5 - 3) x 0.1 = 0.2, scaled by each light colour: green goes from 0.1 to 0.1
    // + 0.2 x 0.5 = 0.2. The count of 5 is cleared as well.
    applyProximityLights(p);
    EXPECT_EQ(p.r, 1.0f); // 0.9 + 0.2, limited to 1
    EXPECT_NEAR(p.g, 0.2, kTolerance);
    EXPECT_EQ(p.lightCount, 0);

    // Alpha from the 256-byte table: index 128 + integer part of (n . look-at X) x 128.
    record.type = MICROCODE_F3DFLX;
    for (int i = 0; i < 256; ++i)
        scene.write8(0x3000 + i, static_cast<u8>(255 - i));
    geometryState.texgenAlphaTable = 0x3000;
    geometryState.lookAt[0][0] = 1.0f;
    geometryState.lookAt[0][1] = 0.0f;
    transformLookAt();
    geometryState.geometryMode = GEOMETRY_MODE_LIGHTING | GEOMETRY_MODE_TEXGEN;
    geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    slot(0) = TransformedVertex{};
    slot(0).nx = 0.5f;
    slot(0).s = 3.0f;
    processVertex(0);
    // The dot product is 0.5, so the index is 128 + 64 = 192 and the descending table holds 255 -
    // 192 = 63 there.
    EXPECT_NEAR(slot(0).a, (255 - 192) / 255.0, kTolerance);
    // The coordinate set before processing survives, which shows that the alpha table replaces the
    // usual texgen output.
    EXPECT_EQ(slot(0).s, 3.0f);
}

} // namespace
