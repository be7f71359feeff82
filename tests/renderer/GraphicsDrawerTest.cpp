// Both vertex submitters draw triangles, lines and rectangles where the vertices say.
#include "BackendFixture.h"
#include "core/CommandTable.h"
#include "tests/support/gl/GlCallCounter.h"
#include <memory>
#include <vector>

using gltest::CallCounter;
using opengl::gl;
using opengl::GlFunctions;

namespace {

// A combiner program stand-in over a real GL program.
class TestProgram : public graphics::CombinerProgram {
  public:
    TestProgram(u32 program, bool shade, bool texture)
        : m_program(program), m_shade(shade), m_texture(texture) {}
    void activate() override { gl.UseProgram(m_program); }
    void updateUniforms(bool) override {}
    const CombinerKey& getKey() const override { return m_key; }
    bool usesTexture() const override { return m_texture; }
    bool usesTile(s32) const override { return m_texture; }
    bool usesShade() const override { return m_shade; }
    bool usesLOD() const override { return false; }
    bool usesHwLighting() const override { return false; }
    bool getProgramBinary(std::vector<u8>&) const override { return false; }

  private:
    u32 m_program;
    bool m_shade, m_texture;
    CombinerKey m_key = 0;
};

constexpr s32 SIZE = 64;
constexpr u32 RED = 0xFF0000FFu, GREEN = 0xFF00FF00u, BLUE = 0xFFFF0000u, BLACK = 0xFF000000u;

class DrawerTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped())
            return;
        m_triangleProgram = gltest::buildTriangleColorProgram();
        m_rectProgram = gltest::buildRectColorProgram(0.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_NE(m_triangleProgram, 0u);
        ASSERT_NE(m_rectProgram, 0u);
        m_target = std::make_unique<gltest::RenderTarget>();
        ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(m_target->name()));
        ctx->setViewport(0, 0, SIZE, SIZE);
        ctx->setScissor(0, 0, 256, 256);
        ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    }
    void TearDown() override {
        if (ctx != nullptr) {
            gl.UseProgram(0);
            gltest::deleteProgram(m_triangleProgram);
            gltest::deleteProgram(m_rectProgram);
            ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
            m_target.reset();
        }
        BackendTest::TearDown();
    }

    // A triangle covering the lower-left half of the viewport in clip space.
    void drawLowerLeftTriangle(TestProgram& program, bool flat, bool indexed) {
        TestVertex v[3] = {testVertex(-1, -1, 1, 0, 0), testVertex(1, -1, 1, 0, 0),
                           testVertex(-1, 1, 1, 0, 0)};
        for (TestVertex& vertex : v) {
            vertex.flatG = 1.0f;
            vertex.flatA = 1.0f;
        }
        const u16 indices[3] = {0, 1, 2};
        program.activate();
        graphics::TriangleDrawParams params;
        params.mode = GL_TRIANGLES;
        params.elementsType = GL_UNSIGNED_SHORT;
        params.verticesCount = 3;
        params.elementsCount = indexed ? 3 : 0;
        params.flatColors = flat;
        params.vertices = asTransformed(v);
        params.elements = indexed ? indices : nullptr;
        params.combiner = &program;
        ctx->drawTriangles(params);
    }

    // The indexed triangle list of count vertices and the three indices.
    void drawIndexed(TestProgram& program, TestVertex* vertices, u32 count, const u16* indices) {
        graphics::TriangleDrawParams params;
        params.mode = GL_TRIANGLES;
        params.elementsType = GL_UNSIGNED_SHORT;
        params.verticesCount = count;
        params.elementsCount = 3;
        params.vertices = asTransformed(vertices);
        params.elements = indices;
        params.combiner = &program;
        ctx->drawTriangles(params);
    }

    // The rectangle (x0, y0)-(x1, y1) in clip space as a strip.
    static std::vector<RectVertex> rect(f32 x0, f32 y0, f32 x1, f32 y1) {
        return {RectVertex{x0, y0, 0, 1, 0, 0, 0, 0}, RectVertex{x1, y0, 0, 1, 1, 0, 0, 0},
                RectVertex{x0, y1, 0, 1, 0, 1, 0, 0}, RectVertex{x1, y1, 0, 1, 1, 1, 0, 0}};
    }

    void drawRect(const std::vector<RectVertex>& vertices, TestProgram& program) {
        program.activate();
        graphics::RectDrawParams params;
        params.mode = GL_TRIANGLE_STRIP;
        params.texrect = false;
        params.verticesCount = static_cast<u32>(vertices.size());
        params.vertices = vertices.data();
        params.combiner = &program;
        ctx->drawRects(params);
    }

    std::unique_ptr<gltest::RenderTarget> m_target;
    u32 m_triangleProgram = 0;
    u32 m_rectProgram = 0;
};

} // namespace

TEST_F(DrawerTest, TriangleLandsWhereItsVerticesSay) {
    TestProgram program(m_triangleProgram, true, false);
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "arrays");
        ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
        drawLowerLeftTriangle(program, false, indexed);
        EXPECT_EQ(gltest::readPixel(8, 8), RED);                 // inside, near the right angle
        EXPECT_EQ(gltest::readPixel(SIZE - 8, SIZE - 8), BLACK); // beyond the hypotenuse
        EXPECT_EQ(gltest::readPixel(SIZE + 8, 8), BLACK);        // outside the viewport
    }
}

TEST_F(DrawerTest, FlatColoursSendTheSecondColour) {
    TestProgram program(m_triangleProgram, true, false);
    drawLowerLeftTriangle(program, true, false);
    EXPECT_EQ(gltest::readPixel(8, 8), 0xFF00FF00u | 0xFF000000u);
}

TEST_F(DrawerTest, RectangleLandsWhereItsVerticesSay) {
    TestProgram program(m_rectProgram, false, false);
    drawRect(rect(0.0f, 0.0f, 1.0f, 1.0f), program); // upper-right quarter
    EXPECT_EQ(gltest::readPixel(SIZE * 3 / 4, SIZE * 3 / 4), BLUE);
    EXPECT_EQ(gltest::readPixel(SIZE / 4, SIZE / 4), BLACK);
    EXPECT_EQ(gltest::readPixel(SIZE / 4, SIZE * 3 / 4), BLACK);
    // A second rectangle after a triangle: both submit through their own attributes.
    TestProgram triangles(m_triangleProgram, true, false);
    drawLowerLeftTriangle(triangles, false, true);
    drawRect(rect(-1.0f, 0.5f, -0.5f, 1.0f), program);
    EXPECT_EQ(gltest::readPixel(4, 4), RED);
    EXPECT_EQ(gltest::readPixel(4, SIZE - 4), BLUE);
    EXPECT_EQ(gltest::readPixel(SIZE * 3 / 4, SIZE * 3 / 4), BLUE);
}

// Over the mapped ring, rectangles that follow one another are held and reach GL as one draw,
// issued before whatever reaches GL next: here a scissor set between the eighth and ninth of
// sixteen cells clips only the last eight (their top row), and the read after them sees the
// rest.
TEST_F(DrawerTest, RectanglesInARowJoinIntoOneDrawIssuedBeforeTheNextCall) {
    TestProgram program(m_rectProgram, false, false);
    program.activate();
    CallCounter<&GlFunctions::DrawArrays> draws;
    CallCounter<&GlFunctions::DrawRangeElementsBaseVertex> joined;
    // As the drawer sends an unchanged rectangle: no program activation between them.
    const auto cell = [&](int i) {
        const f32 x = -1.0f + 0.5f * static_cast<f32>(i % 4), y = -1.0f + 0.5f * (i / 4);
        const std::vector<RectVertex> vertices = rect(x, y, x + 0.5f, y + 0.5f);
        graphics::RectDrawParams params;
        params.mode = GL_TRIANGLE_STRIP;
        params.verticesCount = 4;
        params.vertices = vertices.data();
        params.combiner = &program;
        ctx->drawRects(params);
    };
    for (int i = 0; i < 8; ++i)
        cell(i);
    const bool held = opengl::heldDraw != nullptr;
    // Rows 1 and 2 of cells only: drawn after it, the first run would lose its row 0.
    ctx->setScissor(0, SIZE / 4, SIZE, SIZE / 2);
    for (int i = 8; i < 16; ++i)
        cell(i);
    for (int i = 0; i < 16; ++i) {
        const s32 x = (i % 4) * SIZE / 4 + SIZE / 8, y = (i / 4) * SIZE / 4 + SIZE / 8;
        EXPECT_EQ(gltest::readPixel(x, y), i < 12 ? BLUE : BLACK) << "cell " << i;
    }
    if (held)
        EXPECT_EQ(draws.calls() + joined.calls(), 2) << "two runs of eight";
    else
        EXPECT_EQ(draws.calls(), 16);
    ctx->setScissor(0, 0, 256, 256);
}

// Indexed triangle lists in a row join the same way, each list's indices moved to the base of
// the run: four lists, one triangle in each quarter of the viewport, all land where they should.
TEST_F(DrawerTest, TriangleListsInARowJoinWithTheirIndicesMoved) {
    TestProgram program(m_triangleProgram, true, false);
    program.activate();
    CallCounter<&GlFunctions::DrawRangeElementsBaseVertex> draws;
    CallCounter<&GlFunctions::DrawElements> unbufferedDraws;
    const f32 corners[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};
    for (const auto& corner : corners) {
        const f32 x = corner[0], y = corner[1];
        // Spare vertices first, so that the indices do not start at 0.
        TestVertex v[5] = {testVertex(9, 9, 0, 0, 1), testVertex(9, 9, 0, 0, 1),
                           testVertex(x, y, 1, 0, 0), testVertex(x + 1, y, 1, 0, 0),
                           testVertex(x, y + 1, 1, 0, 0)};
        const u16 indices[3] = {2, 3, 4};
        drawIndexed(program, v, 5, indices);
    }
    const bool held = opengl::heldDraw != nullptr;
    for (const auto& corner : corners) {
        const s32 x = static_cast<s32>((corner[0] + 1) * SIZE / 2) + 4;
        const s32 y = static_cast<s32>((corner[1] + 1) * SIZE / 2) + 4;
        EXPECT_EQ(gltest::readPixel(x, y), RED) << x << "," << y;
    }
    EXPECT_EQ(draws.calls() + unbufferedDraws.calls(), held ? 1 : 4);
}

TEST_F(DrawerTest, LineIsDrawnBetweenItsTwoVertices) {
    TestProgram program(m_triangleProgram, true, false);
    program.activate();
    // A horizontal line across the middle row of the viewport.
    const f32 y = (2.0f * 32.5f) / SIZE - 1.0f;
    TestVertex v[2] = {testVertex(-1, y, 0, 1, 0), testVertex(1, y, 0, 1, 0)};
    ctx->drawLine(1.0f, asTransformed(v));
    EXPECT_EQ(gltest::readPixel(20, 32), GREEN);
    EXPECT_EQ(gltest::readPixel(20, 40), BLACK);
}

TEST_F(DrawerTest, ManyVerticesGrowThePackingBuffer) {
    TestProgram program(m_triangleProgram, true, false);
    program.activate();
    // 300 vertices: 99 degenerate triangles, then the real one last.
    std::vector<TestVertex> v(300, testVertex(0, 0, 0, 0, 1));
    v[297] = testVertex(-1, -1, 1, 0, 0);
    v[298] = testVertex(1, -1, 1, 0, 0);
    v[299] = testVertex(-1, 1, 1, 0, 0);
    graphics::TriangleDrawParams params;
    params.mode = GL_TRIANGLES;
    params.verticesCount = 300;
    params.vertices = asTransformed(v.data());
    params.combiner = &program;
    ctx->drawTriangles(params);
    EXPECT_EQ(gltest::readPixel(8, 8), RED);
}

TEST_F(DrawerTest, RepeatedRectanglesUploadOnceWithoutBufferStorage) {
    auto* buffered = dynamic_cast<opengl::BufferedDrawer*>(ctx->drawer());
    if (buffered == nullptr || ctx->capabilities().bufferStorage)
        GTEST_SKIP() << "only the buffered drawer without buffer storage reuses rectangle data";
    TestProgram program(m_rectProgram, false, false);
    const auto quad = rect(0.0f, 0.0f, 1.0f, 1.0f);
    drawRect(quad, program);
    const u32 pos = buffered->rectangleBuffer().pos;
    CallCounter<&GlFunctions::MapBufferRange> maps;
    CallCounter<&GlFunctions::DrawArrays> draws;
    drawRect(quad, program);
    EXPECT_EQ(maps.calls(), 0);
    EXPECT_EQ(draws.calls(), 1);
    EXPECT_EQ(buffered->rectangleBuffer().pos, pos);
    EXPECT_EQ(gltest::readPixel(SIZE * 3 / 4, SIZE * 3 / 4), BLUE);
}

TEST_F(DrawerTest, RingRestartsWhenDataWouldReachItsEnd) {
    auto* buffered = dynamic_cast<opengl::BufferedDrawer*>(ctx->drawer());
    if (buffered == nullptr)
        GTEST_SKIP() << "the unbuffered drawer has no ring";
    TestProgram program(m_rectProgram, false, false);
    drawRect(rect(0.0f, 0.0f, 1.0f, 1.0f), program); // 4 vertices, 128 bytes
    ASSERT_EQ(buffered->rectangleBuffer().pos, 128u);
    // Exactly up to the end of the ring: it starts over.
    const u32 fill = (opengl::BufferedDrawer::BUFFER_SIZE - 128) / sizeof(RectVertex);
    std::vector<RectVertex> degenerate(fill, RectVertex{});
    ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    program.activate();
    graphics::RectDrawParams params;
    params.mode = GL_TRIANGLES;
    params.verticesCount = fill - fill % 3;
    degenerate.resize(params.verticesCount);
    // The last triangle is real, so the draw is seen to use the data just written.
    degenerate[params.verticesCount - 3] = RectVertex{-1, -1, 0, 1, 0, 0, 0, 0};
    degenerate[params.verticesCount - 2] = RectVertex{1, -1, 0, 1, 0, 0, 0, 0};
    degenerate[params.verticesCount - 1] = RectVertex{-1, 1, 0, 1, 0, 0, 0, 0};
    params.vertices = degenerate.data();
    params.combiner = &program;
    ctx->drawRects(params);
    if (params.verticesCount * sizeof(RectVertex) + 128 < opengl::BufferedDrawer::BUFFER_SIZE) {
        EXPECT_EQ(buffered->rectangleBuffer().pos, 128u + params.verticesCount * 32);
    }
    EXPECT_EQ(gltest::readPixel(8, 8), BLUE);

    // Exactly the remaining bytes: the write restarts at the beginning.
    const u32 before = buffered->rectangleBuffer().pos;
    const u32 rest = (opengl::BufferedDrawer::BUFFER_SIZE - before) / sizeof(RectVertex);
    std::vector<RectVertex> tail(rest, RectVertex{});
    params.verticesCount = rest;
    params.vertices = tail.data();
    params.mode = GL_POINTS;
    ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    ctx->drawRects(params);
    EXPECT_EQ(buffered->rectangleBuffer().pos, rest * 32u);
}

TEST_F(DrawerTest, RingSegmentsAreFencedBeforeTheyAreWrittenAgain) {
    // The overwrite itself cannot be seen on a software rasteriser; the fences can.
    auto* buffered = dynamic_cast<opengl::BufferedDrawer*>(ctx->drawer());
    if (buffered == nullptr)
        GTEST_SKIP() << "the unbuffered drawer has no ring";
    const opengl::StreamingBuffer& ring = buffered->rectangleBuffer();
    constexpr u32 RING = opengl::BufferedDrawer::BUFFER_SIZE;
    constexpr u32 SEGMENT = RING / opengl::StreamingBuffer::SEGMENTS;
    TestProgram program(m_rectProgram, false, false);
    // Points at w = 0 draw nothing; the tag keeps each filler's bytes apart from the others.
    auto fill = [&](u32 bytes, f32 tag) {
        const std::vector<RectVertex> filler(bytes / sizeof(RectVertex),
                                             RectVertex{tag, 0, 0, 0, 0, 0, 0, 0});
        program.activate();
        graphics::RectDrawParams params;
        params.mode = GL_POINTS;
        params.verticesCount = static_cast<u32>(filler.size());
        params.vertices = filler.data();
        params.combiner = &program;
        ctx->drawRects(params);
    };
    CallCounter<&GlFunctions::FenceSync> fences;
    CallCounter<&GlFunctions::ClientWaitSync> waits;

    const std::vector<RectVertex> corner = rect(-1.0f, -1.0f, 0.0f, 0.0f); // 128 bytes
    drawRect(corner, program);
    fill(SEGMENT - 128, 1.0f);
    ASSERT_EQ(ring.pos, SEGMENT);
    EXPECT_EQ(fences.calls(), 0) << "segment 0 is still being written";
    fill(128, 2.0f);
    EXPECT_EQ(fences.calls(), 1) << "segment 0 is left: fenced after the draws from it";
    EXPECT_NE(ring.fences[0], nullptr);

    // Without buffer storage the same rectangle is drawn again from segment 0, whose fence
    // must then come after this draw too.
    const bool reused = ring.data == nullptr;
    ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    drawRect(corner, program);
    EXPECT_EQ(gltest::readPixel(8, 8), BLUE);
    EXPECT_EQ(fences.calls(), reused ? 2 : 1);

    // Up to the end of the ring, then a write that starts over in segment 0: segments 1 to 3
    // are fenced, and the GPU's reads of segment 0 are waited for before it is written.
    const int before = fences.calls();
    fill(RING - 32 - ring.pos, 3.0f);
    EXPECT_EQ(waits.calls(), 0);
    fill(32, 4.0f);
    EXPECT_EQ(ring.pos, 32u);
    EXPECT_EQ(waits.calls(), 1);
    EXPECT_EQ(fences.calls(), before + 3);
    EXPECT_EQ(ring.fences[0], nullptr) << "waited for and released";
    for (u32 s = 1; s < opengl::StreamingBuffer::SEGMENTS; ++s)
        EXPECT_NE(ring.fences[s], nullptr) << s;
}

TEST_F(DrawerTest, DataLargerThanTheRingIsRefused) {
    auto* buffered = dynamic_cast<opengl::BufferedDrawer*>(ctx->drawer());
    if (buffered == nullptr)
        GTEST_SKIP() << "the unbuffered drawer has no ring";
    TestProgram program(m_rectProgram, false, false);
    program.activate();
    std::vector<RectVertex> huge(opengl::BufferedDrawer::BUFFER_SIZE / sizeof(RectVertex) + 6);
    graphics::RectDrawParams params;
    params.mode = GL_TRIANGLES;
    params.verticesCount = static_cast<u32>(huge.size());
    params.vertices = huge.data();
    params.combiner = &program;
    CallCounter<&GlFunctions::DrawArrays> draws;
    ctx->drawRects(params);
    EXPECT_EQ(draws.calls(), 0);
    EXPECT_EQ(buffered->rectangleBuffer().pos, 0u);
}

TEST_F(DrawerTest, LightCountIsSentOnlyWithHardwareLighting) {
    TestProgram program(m_triangleProgram, true, false);
    CallCounter<&GlFunctions::VertexAttrib1f> lights;
    currentSettings.generalEmulation.enableHWLighting = 0;
    commandTable.hwLightingSupported = 1;
    drawLowerLeftTriangle(program, false, false);
    EXPECT_EQ(lights.calls(), 0);
    currentSettings.generalEmulation.enableHWLighting = 1;
    drawLowerLeftTriangle(program, false, true);
    EXPECT_EQ(lights.calls(), 1);
    commandTable.hwLightingSupported = 0;
    drawLowerLeftTriangle(program, false, true);
    EXPECT_EQ(lights.calls(), 1);
    currentSettings.generalEmulation.enableHWLighting = 0;
}

TEST_F(DrawerTest, IndexPastTheVerticesSkipsTheDraw) {
    TestProgram program(m_triangleProgram, true, false);
    program.activate();
    TestVertex v[3] = {testVertex(-1, -1, 1, 0, 0), testVertex(1, -1, 1, 0, 0),
                       testVertex(-1, 1, 1, 0, 0)};
    const u16 indices[3] = {0, 1, 3};
    CallCounter<&GlFunctions::DrawElements> elements;
    CallCounter<&GlFunctions::DrawRangeElementsBaseVertex> ranged;
    drawIndexed(program, v, 3, indices);
    opengl::issueHeldDraw();
    EXPECT_EQ(elements.calls() + ranged.calls(), 0);
    EXPECT_EQ(gltest::readPixel(8, 8), BLACK);
}
