// Geometry state: matrix loads and the modelview stack, matrix inserts, viewport, lights, look-at,
// texture and fog, and records that do not fit in RDRAM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/GeometryState.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;

// Checks the functions that fill the global geometryState, either from records the tests write
// into emulated RDRAM or from plain arguments, by comparing the fields they leave behind. The base
// fixture resets that state before each test, but the steps inside one test build on each other:
// the matrix stack index, the changed flags and the light slots carry over from call to call, so
// their order matters. Expected matrices come from two small helpers, one that fills a matrix and
// one that multiplies in double precision.
constexpr u32 PROJECTION = 1, LOAD = 2, PUSH = 4;

class GeometryStateTest : public GeometryTest {
  protected:
    // A matrix whose elements are exact in 16.16: row r, column c = r - c / 4 + base.
    static void pattern(f32 (&m)[4][4], f32 base) {
        // Steps of a quarter are exact in binary, so a trip through 16.16 loses nothing and tests
        // may compare with memcmp. With base 0.5, row 1, column 2 is 1 - 0.5 + 0.5 = 1.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r][c] = static_cast<f32>(r) - c / 4.0f + base;
    }
    // b x a, the product that puts a after b.
    static void product(const f32 (&a)[4][4], const f32 (&b)[4][4], double (&out)[4][4]) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // Callers pass uninitialised arrays, so each sum has to start from zero here.
                out[i][j] = 0;
                for (int k = 0; k < 4; ++k)
                    out[i][j] += static_cast<double>(b[i][k]) * a[k][j];
            }
    }
};

TEST_F(GeometryStateTest, MatrixLoadsMultipliesAndPushes) {
    f32 a[4][4], b[4][4];
    pattern(a, 0.5f);
    pattern(b, -1.25f);
    scene.writeMatrix(0x1000, a);
    scene.writeMatrix(0x1040, b);

    // With LOAD the record replaces the projection; without it the next record is multiplied onto
    // what is there.
    loadMatrix(0x1000, PROJECTION | LOAD);
    loadMatrix(0x1040, PROJECTION);
    double expected[4][4];
    product(a, b, expected); // the new matrix b is applied first
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(geometryState.projection[i / 4][i % 4], expected[i / 4][i % 4], kTolerance);
    EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);

    // Without PROJECTION the same two records go to the modelview stack. PUSH without LOAD copies
    // the top entry up and multiplies the copy, so entry 1 must equal the product already worked
    // out for the projection.
    loadMatrix(0x1000, LOAD);
    loadMatrix(0x1040, PUSH);
    EXPECT_EQ(geometryState.modelViewIndex, 1u);
    EXPECT_EQ(std::memcmp(geometryState.modelView[0], a, sizeof a), 0); // the pushed entry is kept
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(geometryState.modelView[1][i / 4][i % 4], expected[i / 4][i % 4], kTolerance);
    // Comparing with the whole mask, not with zero, demands that all its bits are set.
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MODELVIEW, GEOMETRY_CHANGED_MODELVIEW);

    // combined = top modelview x projection, computed when the pipeline needs it.
    updateCombinedMatrix();
    double combined[4][4];
    f32 top[4][4];
    std::memcpy(top, geometryState.modelView[1], sizeof top);
    // The helper puts its first argument last, so this is top x projection. Its inputs are float
    // results already, hence the wider tolerance below.
    product(geometryState.projection, top, combined);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(geometryState.combined[i / 4][i % 4], combined[i / 4][i % 4], 1e-3);
    // Updating the combined matrix also clears the flag that asked for it.
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_MATRIX, 0u);
}

TEST_F(GeometryStateTest, ModelviewStackStopsAtItsLimits) {
    f32 a[4][4];
    pattern(a, 2.0f);
    scene.writeMatrix(0x1000, a);
    // One below the last entry: with the fixture's stack size of 32, a single push still fits and
    // the second does not.
    geometryState.modelViewIndex = 30;
    loadMatrix(0x1000, PUSH | LOAD);
    EXPECT_EQ(geometryState.modelViewIndex, 31u);
    loadMatrix(0x1000, PUSH | LOAD); // ignored push: loads into entry 31
    EXPECT_EQ(geometryState.modelViewIndex, 31u);
    EXPECT_EQ(geometryState.modelView[31][3][0], a[3][0]);

    geometryState.modelViewIndex = 2;
    // The limit is the task's own stack size as well as the 32 entries, so index 2 is already full
    // here and the push is refused.
    geometryState.modelViewStackSize = 2;
    loadMatrix(0x1000, PUSH | LOAD); // at the task's stack size
    EXPECT_EQ(geometryState.modelViewIndex, 2u);

    popModelView(3); // three entries at index 2: nothing
    EXPECT_EQ(geometryState.modelViewIndex, 2u);
    // A pop is done in full or not at all: 2 entries from index 2 reach 0, while the 3 above would
    // pass below it and are not cut down to 2.
    popModelView(2);
    EXPECT_EQ(geometryState.modelViewIndex, 0u);
}

TEST_F(GeometryStateTest, MatrixInsertsReplaceHalvesOfFixedPointElements) {
    // An inserted word holds 16-bit halves for two neighbouring elements; element is the first of
    // them, and fraction tells whether their low or their high halves are replaced.
    struct Case {
        u32 offset;
        f32 (*target)[4];
        u32 element;
        bool fraction;
    };
    // Within a matrix, bytes 0 to 31 hold the integer halves and 32 to 63 the fractions, two bytes
    // per element. Offset 8 is thus integer element 4, and 36 is fraction element (36 - 32) / 2 =
    // 2. The combined matrix starts at 0, the modelview at 0xFF80 and the projection at 0xFFC0.
    const Case cases[] = {
        {0xFFC0, geometryState.projection, 0, false},
        {32, geometryState.combined, 0, true},
        {8, geometryState.combined, 4, false},
        {0xFF80 + 36, geometryState.modelView[0], 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        for (int i = 0; i < 16; ++i)
            c.target[i / 4][i % 4] = 1.5f; // 16.16: 0x00018000
        // The high half, 0x0003, goes to the first element and the low half, 0xC000, to the
        // second.
        insertMatrixHalves(c.offset, 0x0003C000);
        const f32 first = c.target[c.element / 4][c.element % 4];
        const f32 second = c.target[(c.element + 1) / 4][(c.element + 1) % 4];
        if (c.fraction) {
            // 0x00018000 becomes 0x00010003, and its neighbour 0x0001C000, which is 1.75.
            EXPECT_EQ(first, 1.0f + 3.0f / 65536.0f);
            EXPECT_EQ(second, 1.0f + 0xC000 / 65536.0f);
        } else {
            // 0x00018000 becomes 0x00038000. The neighbour becomes 0xC0008000, a negative number:
            // -16384 + 0.5 = -16383.5.
            EXPECT_EQ(first, 3.5f);
            EXPECT_EQ(second, static_cast<f32>(static_cast<s32>(0xC0008000) / 65536.0));
        }
    }
    // Offsets that are not whole words or fall between the matrices change nothing.
    geometryState.combined[0][0] = 7.0f;
    // 2 is not a multiple of four, and 0x40 is the first byte past the 64 of the combined matrix.
    insertMatrixHalves(2, 0xFFFFFFFF);
    insertMatrixHalves(0x40, 0xFFFFFFFF);
    EXPECT_EQ(geometryState.combined[0][0], 7.0f);
}

TEST_F(GeometryStateTest, ViewportKeepsANegativeYScaleOnlyForNegativeYMicrocodes) {
    // X and y carry two fraction bits, so 640 means 160 and 480 means 120; z is in 1/1024.
    const s16 scale[4] = {640, -480, 0x1FF, 0};
    const s16 translate[4] = {640, 480, 0x1FF, 0};
    scene.writeViewport(0x1000, scale, translate);
    for (bool negativeY : {true, false}) {
        SCOPED_TRACE(negativeY);
        // This changes the record installed by the fixture; the load has to look at the flag on
        // each call.
        record.negativeY = negativeY;
        loadViewport(0x1000);
        const ViewportState& v = geometryState.viewport;
        EXPECT_EQ(v.vscale[0], 160.0f);
        EXPECT_EQ(v.vscale[1], negativeY ? -120.0f : 120.0f);
        EXPECT_EQ(v.vtrans[1], 120.0f);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.width, 320.0f);
        EXPECT_EQ(v.height, 240.0f);
        // The origin is translation minus scale: 120 - (-120) = 240 with the sign kept, 120 - 120
        // = 0 without it. The height stays 240 in both cases.
        EXPECT_EQ(v.y, negativeY ? 240.0f : 0.0f);
        EXPECT_NEAR(v.nearz, 0.0, kTolerance);
        EXPECT_NEAR(v.farz, 2 * 0x1FF / 1024.0, kTolerance);
        EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_VIEWPORT, 0u);
    }
}

TEST_F(GeometryStateTest, LightRecordsStoreBothReadings) {
    scene.writeLight(0x1000, 255, 51, 0, 0, 0, 64);
    // These bytes go in after writeLight, which lays down the colour and direction around them.
    scene.write8(0x1003, 8);  // constant attenuation
    scene.write8(0x1007, 12); // linear attenuation
    scene.write8(0x100E, 3);  // quadratic attenuation
    // Light numbers start at 1, so light 2 fills index 1 of each array.
    loadLight(2, 0x1000);
    EXPECT_EQ(geometryState.lightColor[1][0], 1.0f);
    EXPECT_NEAR(geometryState.lightColor[1][1], 0.2, kTolerance);
    EXPECT_EQ(geometryState.lightDirection[1][2], 1.0f);
    EXPECT_EQ(geometryState.lightPosition[1][1], 16384.0f); // s16 at 10: bytes 0x40, 0x00
    EXPECT_EQ(geometryState.lightConstantAttenuation[1], 8.0f);
    EXPECT_EQ(geometryState.lightLinearAttenuation[1], 12.0f);
    EXPECT_EQ(geometryState.lightQuadraticAttenuation[1], 3.0f);

    // Light 9 stores nothing but still marks the lights changed.
    std::memset(geometryState.lightColor, 0, sizeof geometryState.lightColor);
    // Cleared so that the exact comparison below shows that no other flag is raised.
    geometryState.changed = 0;
    loadLight(9, 0x1000);
    EXPECT_EQ(geometryState.changed, GEOMETRY_CHANGED_LIGHTS);
    for (const auto& color : geometryState.lightColor)
        EXPECT_EQ(color[0], 0.0f);

    // The colour is packed as RGBA: red is 0x80 = 128 and blue 0x40 = 64.
    setLightColor(3, 0x80FF4000);
    EXPECT_NEAR(geometryState.lightColor[2][0], 128 / 255.0, kTolerance);
    EXPECT_NEAR(geometryState.lightColor[2][2], 64 / 255.0, kTolerance);
    setLightColor(9, 0xFFFFFFFF);
    EXPECT_EQ(geometryState.lightColor[8][0], 0.0f);
}

TEST_F(GeometryStateTest, LookAtYWithoutXOrYTurnsTexgenLookAtOff) {
    // The direction is (0, 0, 100). It is still normalised and stored, but with x and y both zero
    // it switches the look-at off.
    scene.writeLight(0x1000, 0, 0, 0, 0, 0, 100);
    loadLookAt(1, 0x1000);
    EXPECT_EQ(geometryState.lookAtEnabled, 0);
    EXPECT_EQ(geometryState.lookAt[1][2], 1.0f);
    scene.writeLight(0x1010, 0, 0, 0, 0, 3, 4);
    loadLookAt(0, 0x1010);
    // Loading index 0 switches it on again; (0, 3, 4) has length 5, which gives 0.6 and 0.8.
    EXPECT_EQ(geometryState.lookAtEnabled, 1);
    EXPECT_NEAR(geometryState.lookAt[0][1], 0.6, kTolerance);
    EXPECT_NEAR(geometryState.lookAt[0][2], 0.8, kTolerance);
}

TEST_F(GeometryStateTest, TextureOffResetsTheCombinerAndKeepsTheScales) {
    setTexture(1, 6, 0.5f, 0.0f, 1);
    EXPECT_EQ(geometryState.textureScaleS, 0.5f);
    EXPECT_EQ(geometryState.textureScaleT, 1.0f); // a zero scale stands for 1
    EXPECT_EQ(geometryState.textureTiles[0], &rdpState.tiles[6]);
    EXPECT_EQ(geometryState.textureTiles[1], &rdpState.tiles[7]);
    // With the texture off, the new tile and scales are dropped and those of the call before stay.
    setTexture(0, 2, 0.25f, 0.25f, 0);
    EXPECT_EQ(geometryState.textureOn, 0u);
    EXPECT_EQ(geometryState.textureScaleS, 0.5f);
    EXPECT_EQ(geometryState.textureTile, 6u);
    EXPECT_EQ(rdpState.combineMux, 0x00FFFFFFFFFE793Cull);
    EXPECT_NE(rdpState.changed & CHANGED_COMBINE, 0u);

    // Both factors have eight fraction bits: -512 / 256 = -2 and 384 / 256 = 1.5.
    setFogFactors(-512, 384);
    EXPECT_EQ(geometryState.fogMultiplierF, -2.0f);
    EXPECT_EQ(geometryState.fogOffsetF, 1.5f);
}

TEST_F(GeometryStateTest, RecordsThatDoNotFitInRdramAreSkipped) {
    // Each record would end exactly on RDRAM's last byte.
    struct Case {
        const char* name;
        u32 size;
        void (*load)(u32 address);
    };
    const Case cases[] = {
        {"matrix", 64, [](u32 a) { loadMatrix(a, LOAD); }},
        {"combined matrix", 64, [](u32 a) { loadCombinedMatrix(a); }},
        {"viewport", 16, [](u32 a) { loadViewport(a); }},
        {"light", 16, [](u32 a) { loadLight(1, a); }},
        {"look-at", 12, [](u32 a) { loadLookAt(0, a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the matrix this is 0x7FFFC0, whose last byte is 0x7FFFFF. The loaders refuse even
        // that and want one more byte behind the record.
        const u32 address = 0x800000 - c.size;
        for (u32 i = 0; i < c.size; ++i)
            scene.write8(address + i, 0x40);
        GeometryState before;
        // Copied as raw bytes, padding included, because memcmp compares the padding too.
        std::memcpy(&before, &geometryState, sizeof before);
        rsptest::LogWatch log;
        c.load(address);
        EXPECT_EQ(std::memcmp(&before, &geometryState, sizeof before), 0);
        EXPECT_NE(log.added().find("does not fit in RDRAM"), std::string::npos);
        // One byte earlier it fits.
        c.load(address - 1);
        EXPECT_NE(std::memcmp(&before, &geometryState, sizeof before), 0);
        // Drops what the accepted load stored, so the next case and the check after the loop start
        // with clear flags.
        resetGeometryState();
    }
    // A light record is read up to its 16th byte, so 12 bytes at the end are not enough.
    loadLight(1, 0x800000 - 13);
    EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_LIGHTS, 0u);
}

} // namespace
