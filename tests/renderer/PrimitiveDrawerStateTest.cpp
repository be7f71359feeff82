// The primitive drawer's bookkeeping without a GL context: triangle colours, the element buffer
// and the render-mode blend table.
#include <gtest/gtest.h>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "renderer/drawer/BlendMode.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"

namespace {

namespace gp = graphicsParameters;

// The drawer is new for each test, but the state it reads is global, so SetUp writes all of that
// state again.
class DrawerStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // With a context open, the flushes in these tests would issue real draws.
        ASSERT_FALSE(gfxContext.isInitialized());
        currentSettings.restoreDefaults();
        resetGeometryState();
        resetRdpState();
        microcodeConstants = MicrocodeConstants{};
        commandTable.currentMicrocode = nullptr;
        rspState = RspState{};
        // Red differs per slot (0.1, 0.2, 0.3), so a copied colour shows which vertex it came
        // from. The w of 2 makes a product with w differ from the plain value.
        for (u32 slot = 0; slot < 3; ++slot) {
            TransformedVertex& v = vertexArrays.vertices[slot];
            v = TransformedVertex{};
            v.r = 0.1f * (slot + 1);
            v.g = 0.2f * (slot + 1);
            v.b = 0.3f;
            v.a = 1.0f;
            v.w = 2.0f;
        }
        // A red that no vertex has, so the primitive colour cannot be taken for a shade colour.
        rdpState.primColor.r = 0.9f;
        rdpState.primColor.g = 0.8f;
        rdpState.primColor.b = 0.7f;
        rdpState.primColor.a = 0.6f;
    }
    PrimitiveDrawer drawer;
};

TEST_F(DrawerStateTest, TriangleColoursFollowShadeAndSmoothShading) {
    // Read after SetUp has put the default constants back, so it is the same bit the drawer tests.
    const u32 smooth = static_cast<u32>(microcodeConstants.smoothShadingBit);
    struct Case {
        const char* name;
        u32 geometryMode;
        u32 flagByte;
        // Expected red of colour and second colour for each vertex.
        f32 red[3], flatRed[3];
    };
    const Case cases[] = {
        // Without shade the second colour is the primitive colour, even with smooth shading.
        {"unshaded smooth", smooth, 0, {0.1f, 0.2f, 0.3f}, {0.9f, 0.9f, 0.9f}},
        // Flat shading: flag byte 3 picks the first vertex ((3 & 3) mod 3 = 0).
        {"flat, flag 3", GEOMETRY_MODE_SHADE, 3, {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}},
        {"flat, flag 2", GEOMETRY_MODE_SHADE, 2, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}},
        // Smooth shading leaves the colours alone.
        {"smooth", GEOMETRY_MODE_SHADE | smooth, 1, {0.1f, 0.2f, 0.3f}, {0, 0, 0}},
        // So does lighting in the shader.
        {"lit", GEOMETRY_MODE_LIGHTING, 1, {0.1f, 0.2f, 0.3f}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // appendTriangle writes into the vertices, so each case needs fresh ones: a flat case
        // leaves all three reds equal. The cases that expect a second colour of 0 also rely on
        // this reset.
        SetUp();
        geometryState.geometryMode = c.geometryMode;
        // The flag byte is the top byte of the command word: flag 3 gives 0x03000000.
        rspState.w1 = c.flagByte << 24;
        drawer.appendTriangle(0, 1, 2);
        for (u32 slot = 0; slot < 3; ++slot) {
            EXPECT_FLOAT_EQ(vertexArrays.vertices[slot].r, c.red[slot]) << slot;
            EXPECT_FLOAT_EQ(vertexArrays.vertices[slot].flatR, c.flatRed[slot]) << slot;
        }
        // Empties the element buffer, so no case starts with the triangle of the one before.
        drawer.flushTriangles();
    }
}

TEST_F(DrawerStateTest, PrimitiveDepthReplacesTheVertexDepth) {
    // The depth now comes from the primitive: each z becomes 2.0 x 0.25 = 0.5, where the vertices
    // had 0.
    rdpState.otherModeL = OTHER_MODE_L_DEPTH_SOURCE_PRIM;
    rdpState.primDepth.z = 0.25f;
    drawer.appendTriangle(0, 1, 2);
    for (u32 slot = 0; slot < 3; ++slot)
        EXPECT_FLOAT_EQ(vertexArrays.vertices[slot].z, 0.5f); // w x primitive depth
}

TEST_F(DrawerStateTest, ElementBufferFlushesBeforeItOverflowsAndIgnoresBadSlots) {
    // The division rounds down, so a triangle is never split between two buffers: 341 triangles
    // use 1023 elements.
    const u32 perBuffer = PrimitiveDrawer::ELEMENTS_SIZE / 3; // 341 triangles fit
    for (u32 i = 0; i < perBuffer; ++i)
        drawer.appendTriangle(0, 1, 2);
    EXPECT_EQ(drawer.elementsCount, perBuffer * 3);
    // One triangle too many: the full buffer is flushed first and this one starts the next. Its
    // reversed order lets elements[0] = 2 prove that it is the new triangle.
    drawer.appendTriangle(2, 1, 0);
    EXPECT_EQ(drawer.elementsCount, 3u);
    EXPECT_EQ(drawer.elements[0], 2u);
    // VERTEX_BUFFER_SIZE is the first slot past the array. The whole triangle is dropped, so
    // neither the count nor the highest slot changes.
    drawer.appendTriangle(0, 1, VERTEX_BUFFER_SIZE);
    EXPECT_EQ(drawer.elementsCount, 3u);
    EXPECT_EQ(drawer.maxElement, 2u);
    // Without a context nothing is drawn, but the buffer is emptied.
    drawer.flushTriangles();
    EXPECT_EQ(drawer.elementsCount, 0u);
    EXPECT_EQ(drawer.maxElement, 0u);
}

// Without a context the drawer gets no render data and does not become the primitive sink. The
// destroy call must still be harmless then.
TEST_F(DrawerStateTest, RenderDataNeedsAContext) {
    drawer.createRenderData();
    EXPECT_FALSE(drawer.hasRenderData());
    // The cast gives the address of the PrimitiveSink base, which is what primitiveSink() returns
    // a reference to.
    EXPECT_NE(&primitiveSink(), static_cast<PrimitiveSink*>(&drawer));
    drawer.destroyRenderData();
}

TEST(RenderModeBlend, TableOfBlenderWords) {
    struct Case {
        // The cycle type matters as well as the word: 0x0F1A gives ONE, ZERO in one-cycle mode and
        // ZERO, ONE in two-cycle mode.
        u32 word, cycle;
        // Pointers to the parameters, so their values are read at the comparison and not when the
        // table is built.
        const u32 *source, *destination;
    };
    const Case cases[] = {
        {0x0F1A, CYCLE_TYPE_ONE, &gp::ONE, &gp::ZERO},
        {0x0F1A, CYCLE_TYPE_TWO, &gp::ZERO, &gp::ONE},
        {0xC800, CYCLE_TYPE_ONE, &gp::ONE, &gp::ZERO},
        {0xAF50, CYCLE_TYPE_TWO, &gp::ZERO, &gp::ONE},
        {0x055A, CYCLE_TYPE_ONE, &gp::ONE, &gp::ONE},
        {0xC811, CYCLE_TYPE_ONE, &gp::SRC_ALPHA, &gp::DST_ALPHA},
        {0xC912, CYCLE_TYPE_ONE, &gp::SRC_ALPHA, &gp::ONE},
        {0x55F0, CYCLE_TYPE_ONE, &gp::ONE, &gp::SRC_ALPHA},
        {0x5000, CYCLE_TYPE_ONE, &gp::ONE_MINUS_SRC_ALPHA, &gp::SRC_ALPHA},
        {0x5F50, CYCLE_TYPE_ONE, &gp::ZERO, &gp::ONE_MINUS_SRC_ALPHA},
        {0x0050, CYCLE_TYPE_ONE, &gp::SRC_ALPHA, &gp::ONE_MINUS_SRC_ALPHA},
        {0xF550, CYCLE_TYPE_TWO, &gp::SRC_ALPHA, &gp::ONE_MINUS_SRC_ALPHA},
    };
    for (const Case& c : cases) {
        u32 source = 0, destination = 0;
        renderModeBlendFactors(c.word, c.cycle, source, destination);
        // Prints the failing word in hexadecimal, as the table writes it.
        EXPECT_EQ(source, *c.source) << std::hex << c.word;
        EXPECT_EQ(destination, *c.destination) << std::hex << c.word;
    }
}

} // namespace
