// The primitive drawer over a real context: triangles, depth, scissor, viewport, fill rectangles,
// wide lines and the GL state it derives from the N64 state.
#include <bit>
#include <cmath>
#include <vector>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VertexBuffers.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/TexrectHooks.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlCallCounter.h"
#include "tests/support/gl/GlHarness.h"
#include "textures/N64TextureCache.h"

using opengl::gl;
using opengl::GlFunctions;

namespace {

// Size of the render target, the VI image and the window alike, so at scale 1 one N64 pixel is one
// window pixel.
constexpr s32 WIDTH = 320, HEIGHT = 240;
// Combine mode "shade" for colour and alpha (mux words w0 & 0xFFFFFF, w1).
constexpr u64 SHADE_MUX = 0x00FFFFFFFFFE793Cull;
// Bits of otherModeL: compare with the depth buffer, and write to it.
constexpr u32 Z_COMPARE = 0x10, Z_UPDATE = 0x20;

// Channels run from 0 to 255. Alpha is carried along, but expectColor does not compare it.
struct Rgba {
    s32 r, g, b, a;
};

// Gives each test a real context, an off-screen target and a drawer, with the global N64 state set
// for shaded one-cycle triangles over the full screen. Tests write that state directly and set the
// matching changed bit themselves, then draw and read pixels or GL state back.
class PrimitiveDrawerGlTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before GL is used.
        if (IsSkipped())
            return;
        // Comes before the settings and state below, so that the reset cannot undo them.
        resetGraphicsSession();
        currentSettings.restoreDefaults();
        currentSettings.frameBufferEmulation.enable = 0;
        currentSettings.generalEmulation.enableShadersStorage = 0;
        viState.width = WIDTH;
        viState.height = HEIGHT;
        viState.pal = viState.interlaced = false;
        DisplayWindow& window = DisplayWindow::instance();
        window.screenWidth = window.width = WIDTH;
        window.screenHeight = window.height = HEIGHT;
        window.scaleX = window.scaleY = 1.0f;
        window.adjustScreen = false;

        // The target and the render data are GL objects, so the context must be open before either
        // is made.
        gfxContext.open(opengl::createContext());
        target = std::make_unique<gltest::RenderTarget>(WIDTH, HEIGHT);
        gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER,
                                    graphics::ObjectId(target->name()));
        drawer.createRenderData();
        ASSERT_TRUE(drawer.hasRenderData());
        // The start-up binds the window framebuffer: draw into the test's target instead.
        gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER,
                                    graphics::ObjectId(target->name()));

        // Distinct colour and depth images: drawing is not a depth-image write.
        rdpState.colorImage.address = 0x100000;
        rdpState.colorImage.width = WIDTH;
        rdpState.depthImageAddress = 0x200000;
        rdpState.combineMux = SHADE_MUX;
        rdpState.otherModeH = 0; // 1-cycle
        rdpState.otherModeL = 0;
        rdpState.scissor.ulx = rdpState.scissor.uly = 0;
        rdpState.scissor.lrx = WIDTH;
        rdpState.scissor.lry = HEIGHT;
        ViewportState& v = geometryState.viewport;
        v = ViewportState{{WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                          {WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                          0,
                          0,
                          WIDTH,
                          HEIGHT,
                          0,
                          1};
        geometryState.geometryMode = GEOMETRY_MODE_SHADE | 0x200; // smooth shading
        // Marks everything as changed, so the first draw derives all its GL state from the values
        // above and nothing is left over from an earlier test.
        rdpState.changed = geometryState.changed = 0xFFFFFFFF;
        gfxContext->clearColorBuffer(0, 0, 0, 0);
        gfxContext->clearDepthBuffer();
    }
    // The budget and the registry are singletons, so limits, clock and seen states changed by one
    // test would reach the next. This also runs after a skipped SetUp, hence the check for an open
    // context before any GL work.
    void TearDown() override {
        PipelineBudget& budget = PipelineBudget::instance();
        budget.endList();
        budget.seen.clear();
        budget.clock = PipelineBudget::threadSeconds;
        budget.secondsPerList = PipelineBudget::DEFAULT_SECONDS_PER_LIST;
        budget.guaranteed = PipelineBudget::GUARANTEED_PER_LIST;
        CombinerProgramRegistry::instance().maxPrograms = CombinerProgramRegistry::MAX_PROGRAMS;
        if (gfxContext.isInitialized()) {
            // Order matters: the render data and the target need the live context, the target is
            // unbound before it is deleted, and the context goes last.
            drawer.destroyRenderData();
            gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER, graphics::ObjectId::Null);
            target.reset();
            gfxContext->unbindShaderProgram();
            gfxContext.destroy();
        }
        GlTest::TearDown();
    }

    // A vertex in clip space (w = 1) with a colour.
    static void setVertex(u32 slot, f32 x, f32 y, f32 z, Rgba c) {
        TransformedVertex& v = vertexArrays.vertices[slot];
        // Clears the fields that are not set below, such as the second colour a previous draw may
        // have written into this slot.
        v = TransformedVertex{};
        v.x = x;
        v.y = y;
        v.z = z;
        v.w = 1.0f;
        v.r = c.r / 255.0f;
        v.g = c.g / 255.0f;
        v.b = c.b / 255.0f;
        v.a = c.a / 255.0f;
    }

    // GL window pixel (x, y from the bottom row).
    static Rgba pixel(s32 x, s32 y) {
        // Starts as zeros, so a read that GL rejects gives black and not stack contents.
        u8 p[4] = {};
        gl.Finish();
        gl.ReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }

    // The tolerance of 2 steps in 255 absorbs rounding in interpolation and in the 8-bit target.
    static void expectColor(s32 x, s32 y, Rgba want, s32 tolerance = 2) {
        const Rgba got = pixel(x, y);
        EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << y;
        EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << y;
    }

    // The colour inside the corners of the scissor box 40..120 x 30..90, black just outside it.
    static void expectOnlyInsideTheScissor(Rgba inside) {
        const Rgba black{0, 0, 0, 0};
        // The first two points lie one pixel inside opposite corners; the other four lie just
        // beyond the left, right, top and bottom edges, one for each.
        expectColor(41, 31, inside);
        expectColor(119, 89, inside);
        expectColor(38, 60, black);
        expectColor(122, 60, black);
        expectColor(80, 28, black);
        expectColor(80, 92, black);
    }

    // The RDP scissor in N64 pixels, x0..x1 and lines y0..y1.
    static void setScissor(f32 x0, f32 y0, f32 x1, f32 y1) {
        rdpState.scissor.ulx = x0;
        rdpState.scissor.uly = y0;
        rdpState.scissor.lrx = x1;
        rdpState.scissor.lry = y1;
        // The fields are written directly, so the flag has to be set here for the next draw to
        // send the new box.
        rdpState.changed |= CHANGED_SCISSOR;
    }

    // Held by pointer because it can be made only once the context is open and must go before the
    // context does.
    std::unique_ptr<gltest::RenderTarget> target;
    PrimitiveDrawer drawer;
};

// Also serves for enables and masks, which GL reports as 0 or 1. A name that GL rejects leaves the
// 0.
GLint glInteger(GLenum name) {
    GLint value = 0;
    gl.GetIntegerv(name, &value);
    return value;
}

constexpr Rgba RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255}, BLUE{0, 0, 255, 255}, BLACK{0, 0, 0, 0};

// The colour that GL's barycentric interpolation gives at a pixel centre, computed from the
// triangle's window positions (the back end flips y: N64 clip y = +1 is window row 0).
Rgba interpolate(const f32 (&clip)[3][2], const Rgba (&colors)[3], s32 px, s32 py) {
    // Window positions: clip x -0.8 gives (0.2 / 2) x 320 = 32, and clip y -0.8 gives (1.8 / 2) x
    // 240 = 216.
    f32 wx[3], wy[3];
    for (int i = 0; i < 3; ++i) {
        wx[i] = (clip[i][0] + 1.0f) / 2.0f * WIDTH;
        wy[i] = (-clip[i][1] + 1.0f) / 2.0f * HEIGHT;
    }
    // GL samples at the pixel centre, half a pixel in from its corner.
    const f32 x = px + 0.5f, y = py + 0.5f;
    // Twice the signed area. The weights below carry the same sign, so it cancels and either
    // winding works; a triangle of zero area would divide by zero.
    const f32 area = (wx[1] - wx[0]) * (wy[2] - wy[0]) - (wx[2] - wx[0]) * (wy[1] - wy[0]);
    // Weights of vertices 1 and 2, with vertex 0 taking the rest. For the first test's triangle
    // the pixel (160, 120) gets about 0.249, 0.253 and 0.497, which is the colour 64, 65, 127. No
    // perspective term is needed, as setVertex gives each vertex w = 1.
    const f32 l1 = ((x - wx[0]) * (wy[2] - wy[0]) - (wx[2] - wx[0]) * (y - wy[0])) / area;
    const f32 l2 = ((wx[1] - wx[0]) * (y - wy[0]) - (x - wx[0]) * (wy[1] - wy[0])) / area;
    const f32 l0 = 1.0f - l1 - l2;
    // The member pointer picks the channel, so one formula serves all four.
    auto mix = [&](s32 Rgba::*channel) {
        return static_cast<s32>(std::lround(l0 * colors[0].*channel + l1 * colors[1].*channel +
                                            l2 * colors[2].*channel));
    };
    return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

TEST_F(PrimitiveDrawerGlTest, ShadedTriangleInterpolatesItsVertexColours) {
    const f32 clip[3][2] = {{-0.8f, -0.8f}, {0.8f, -0.8f}, {0.0f, 0.8f}};
    const Rgba colors[3] = {RED, GREEN, BLUE};
    for (u32 i = 0; i < 3; ++i)
        setVertex(i, clip[i][0], clip[i][1], 0.0f, colors[i]);
    drawer.appendTriangle(0, 1, 2);
    drawer.flushTriangles();
    // A flush must leave nothing pending, or the triangle would be drawn again with the next
    // batch.
    EXPECT_EQ(drawer.elementsCount, 0u);

    // The points take in the middle and places towards each corner, so swapped vertices or colours
    // would show.
    for (auto [x, y] : {std::pair{160, 120}, {100, 190}, {220, 190}, {160, 60}, {60, 200}})
        expectColor(x, y, interpolate(clip, colors, x, y));
    // Outside the triangle: the clear colour.
    expectColor(5, 5, BLACK);
    expectColor(300, 10, BLACK);
}

TEST_F(PrimitiveDrawerGlTest, NearerTriangleShowsWhateverTheDrawingOrder) {
    // Depth testing needs this geometry bit as well as the compare and update bits of the render
    // mode.
    geometryState.geometryMode |= GEOMETRY_MODE_ZBUFFER;
    rdpState.otherModeL = Z_COMPARE | Z_UPDATE;
    // Each triangle is flushed on its own, so the calls are separate draws in the order given. A
    // shift of 0.2 is 32 pixels.
    auto triangle = [&](u32 first, f32 z, Rgba c, f32 shift) {
        setVertex(first, -0.6f + shift, -0.6f, z, c);
        setVertex(first + 1, 0.6f + shift, -0.6f, z, c);
        setVertex(first + 2, shift, 0.6f, z, c);
        drawer.appendTriangle(first, first + 1, first + 2);
        drawer.flushTriangles();
    };
    for (bool nearFirst : {false, true}) {
        SCOPED_TRACE(nearFirst ? "near first" : "far first");
        gfxContext->clearColorBuffer(0, 0, 0, 0);
        // Without this the near depth of the first pass would stay, and the second pass would be
        // tested against it.
        gfxContext->clearDepthBuffer();
        rdpState.changed |= CHANGED_RENDERMODE;
        if (nearFirst) {
            // The smaller z is the nearer one.
            triangle(0, -0.5f, GREEN, 0.2f);
            triangle(3, 0.5f, RED, -0.2f);
        } else {
            triangle(3, 0.5f, RED, -0.2f);
            triangle(0, -0.5f, GREEN, 0.2f);
        }
        expectColor(160, 120, GREEN); // the overlap
        // In row 160 the near triangle starts at about column 117 and the far one ends at about
        // 203, so columns 100 and 220 each lie in just one of them.
        expectColor(100, 160, RED);   // far triangle alone (left)
        expectColor(220, 160, GREEN); // near triangle alone (right)
    }
}

TEST_F(PrimitiveDrawerGlTest, ScissorAndViewportCutTheDrawing) {
    const Rgba c{200, 100, 50, 255};
    // Two triangles that share the diagonal 0-2 and fill clip space, so any pixel left black was
    // cut by the scissor or the viewport.
    auto fullScreenQuad = [&]() {
        setVertex(0, -1, -1, 0, c);
        setVertex(1, 1, -1, 0, c);
        setVertex(2, 1, 1, 0, c);
        setVertex(3, -1, 1, 0, c);
        drawer.appendTriangle(0, 1, 2);
        drawer.appendTriangle(0, 2, 3);
        drawer.flushTriangles();
    };
    // Scissor in N64 pixels: x 40..120, lines 30..90; no vertical flip.
    setScissor(40, 30, 120, 90);
    fullScreenQuad();
    expectOnlyInsideTheScissor(c);

    // A viewport of the right half, lines 0..120: the full-screen quad fills only that.
    gfxContext->clearColorBuffer(0, 0, 0, 0);
    // Opens the scissor to the full image again, so that only the viewport can cut the second
    // quad.
    rdpState.scissor = RdpScissor{};
    rdpState.scissor.lrx = WIDTH;
    rdpState.scissor.lry = HEIGHT;
    rdpState.changed |= CHANGED_SCISSOR;
    ViewportState& v = geometryState.viewport;
    v.vscale[0] = 80;
    v.vtrans[0] = 240;
    v.vscale[1] = 60;
    v.vtrans[1] = 60;
    v.x = 160;
    v.y = 0;
    v.width = 160;
    v.height = 120;
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT;
    fullScreenQuad();
    expectColor(162, 2, c);
    expectColor(318, 118, c);
    expectColor(158, 60, BLACK);
    expectColor(240, 122, BLACK);
}

TEST_F(PrimitiveDrawerGlTest, WindowScaleAppliesToScissorAndViewport) {
    // A 160 x 120 VI shown at scale 2: N64 pixel p covers window pixels 2p and 2p + 1.
    viState.width = WIDTH / 2;
    viState.height = HEIGHT / 2;
    DisplayWindow::instance().scaleX = DisplayWindow::instance().scaleY = 2.0f;
    ViewportState& v = geometryState.viewport;
    v = ViewportState{{80, 60, 0.5f, 0}, {80, 60, 0.5f, 0}, 0, 0, 160, 120, 0, 1};
    // At scale 2 the scissor edge 50 becomes column 100 and the edge 40 becomes row 80, so (99,
    // 79) is the last pixel drawn and columns from 100 and rows from 80 stay black.
    rdpState.scissor.lrx = 50;
    rdpState.scissor.lry = 40;
    rdpState.changed |= CHANGED_SCISSOR;
    const Rgba c{10, 220, 130, 255};
    setVertex(0, -1, -1, 0, c);
    setVertex(1, 1, -1, 0, c);
    setVertex(2, 1, 1, 0, c);
    setVertex(3, -1, 1, 0, c);
    drawer.appendTriangle(0, 1, 2);
    drawer.appendTriangle(0, 2, 3);
    drawer.flushTriangles();
    expectColor(99, 79, c);
    expectColor(101, 40, BLACK);
    expectColor(40, 81, BLACK);
}

TEST_F(PrimitiveDrawerGlTest, ScissorBoxFromTheRdpScissor) {
    u32 viWidthRegister = 640;
    // Points at a local variable, so the pointer must be cleared before the test returns.
    hostRegisters.VI_WIDTH_REG = &viWidthRegister;
    struct Case {
        const char* name;
        f32 ulx, uly, lrx, lry;
        u32 hacks;
        // The expected x, y, width and height. In the plain case 100.5 - 10.25 = 90.25 is cut to a
        // width of 90. In the 512 case the width grows by 640 / 512 = 1.25 and the height shrinks
        // by the same factor, 200 / 1.25 = 160. An inverted scissor gets size 0, not a negative
        // one, which GL would reject.
        GLint box[4];
    };
    const Case cases[] = {
        {"plain", 10.25f, 20, 100.5f, 60, 0, {10, 20, 90, 40}},
        // The per-game bit widens a 512 edge to the VI width and scales the height with it.
        {"512 edge", 0, 0, 512, 200, GameHack::Wide512AtViWidth, {0, 0, 640, 160}},
        {"512 edge without the bit", 0, 0, 512, 200, 0, {0, 0, 512, 200}},
        {"inverted", 100, 50, 40, 20, 0, {100, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        currentSettings.generalEmulation.gameHacks = c.hacks;
        rdpState.scissor.ulx = c.ulx;
        rdpState.scissor.uly = c.uly;
        rdpState.scissor.lrx = c.lrx;
        rdpState.scissor.lry = c.lry;
        // Nothing is drawn: the box is computed without a frame buffer and read straight back from
        // GL.
        drawer.updateScissor(nullptr);
        GLint box[4] = {};
        gl.GetIntegerv(GL_SCISSOR_BOX, box);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box[i], c.box[i]) << i;
    }
    hostRegisters.VI_WIDTH_REG = nullptr;
}

TEST_F(PrimitiveDrawerGlTest, ViewportBoxFromTheN64Viewport) {
    FrameBuffer buffer;
    buffer.width = 320;
    // Scale and offsets differ from each other and from the window's, so the box shows which of
    // them were used and in what order.
    buffer.scale = 1.5f;
    buffer.offsetX = 4;
    buffer.offsetY = 6;
    struct Case {
        const char* name;
        bool frameBuffer, adjust;
        f32 vscale0, vscale1, x, y;
        // At window scale 2, x 10 gives 20 and width 100 gives 200. Mirrored, x is first 110 - 100
        // = 10. For the frame buffer the offset is added before scaling: (10 + 4) x 1.5 = 21 and
        // (20 - 50 + 6) x 1.5 = -36. With adjust, the centre 60 moves to 160 + (60 - 160) x 0.75 =
        // 85, so x is (85 - 50) x 2 = 70.
        GLint box[4];
    };
    const Case cases[] = {
        {"window", false, false, 50, 25, 10, 20, {20, 40, 200, 100}},
        // A negative x scale mirrors the viewport: it starts one width further left.
        {"window, mirrored x", false, false, -50, 25, 110, 20, {20, 40, 200, 100}},
        // The frame buffer adds its offsets and applies the same correction to y.
        {"frame buffer", true, false, 50, -25, 10, 20, {21, -36, 150, 75}},
        // Adjust: the viewport centre moves towards the image centre by the adjust scale.
        {"adjust", false, true, 50, 25, 10, 20, {70, 40, 200, 100}},
    };
    DisplayWindow& window = DisplayWindow::instance();
    window.scaleX = window.scaleY = 2.0f;
    window.adjustScale = 0.75f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry holds a pointer to a local buffer here, so it must be null again before the
        // test ends.
        FrameBufferRegistry::instance().current = c.frameBuffer ? &buffer : nullptr;
        window.adjustScreen = c.adjust;
        ViewportState& v = geometryState.viewport;
        v.vscale[0] = c.vscale0;
        v.vscale[1] = c.vscale1;
        v.x = c.x;
        v.y = c.y;
        v.width = 100;
        v.height = 50;
        drawer.updateViewport();
        // The update clears its own flag, so the next draw does not repeat the work.
        EXPECT_EQ(geometryState.changed & GEOMETRY_CHANGED_VIEWPORT, 0u);
        GLint box[4] = {};
        gl.GetIntegerv(GL_VIEWPORT, box);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(box[i], c.box[i]) << i;
    }
    // Screen-space primitives cover the whole coordinate space of the frame buffer.
    FrameBufferRegistry::instance().current = nullptr;
    buffer.offsetY = 0;
    buffer.scale = 2.0f;
    // The offset is scaled too, 4 x 2 = 8, and the box is the 320 x 240 space at scale 2. The N64
    // viewport plays no part.
    drawer.setScreenSpaceViewport(&buffer);
    GLint box[4] = {};
    gl.GetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], 8);
    EXPECT_EQ(box[1], 0);
    EXPECT_EQ(box[2], 640);
    EXPECT_EQ(box[3], 480);
    // The N64 viewport was replaced in GL, so it is flagged for the next triangles to put it back.
    EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_VIEWPORT, 0u);
}

TEST_F(PrimitiveDrawerGlTest, FillRectangleCoversItsColourImagePixels) {
    // The cycle type occupies bits 20 and 21 of otherModeH.
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20;
    rdpState.fillColor.r = 0.0f;
    rdpState.fillColor.g = 1.0f;
    rdpState.fillColor.b = 1.0f;
    rdpState.fillColor.a = 1.0f;
    rdpState.changed |= CHANGED_CYCLETYPE;
    drawer.drawFilledRect(10, 20, 50, 60);
    expectColor(10, 20, {0, 255, 255, 255});
    expectColor(49, 59, {0, 255, 255, 255});
    expectColor(51, 40, BLACK);
    expectColor(30, 61, BLACK);
    EXPECT_EQ(drawer.drawingState, DrawingState::Rect);
    // A 320-wide PAL image has 290 lines: line 290 is the far edge.
    viState.pal = true;
    drawer.drawFilledRect(0, 0, 320, 290);
    // The far edge in clip space: 2 x 290 / 290 - 1 = 1. With fewer lines assumed, the same
    // rectangle would reach beyond 1.
    EXPECT_FLOAT_EQ(drawer.rectVertices[3].y, 1.0f);
    expectColor(300, 230, {0, 255, 255, 255});
}

// A fill over the whole image is made as a clear, which must still keep to the scissor box.
// (The depth image's clear is seen through the loaded plugin: the depth host tests.)
TEST_F(PrimitiveDrawerGlTest, WholeImageFillKeepsToTheScissorBox) {
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20;
    rdpState.changed |= CHANGED_CYCLETYPE;
    rdpState.fillColor = RdpFillColor{1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0x12345678};
    setScissor(40, 30, 120, 90);
    // Covers all 320 x 240 pixels, more than the scissor allows. A GL clear ignores the viewport
    // and obeys the scissor only while the scissor test is enabled.
    drawer.drawFilledRect(0, 0, WIDTH, HEIGHT);
    expectOnlyInsideTheScissor({255, 0, 255, 255});
}

// A rectangle drawn again with nothing changed sends no state at all; a colour set through its
// setter between two rectangles reaches the second one.
TEST_F(PrimitiveDrawerGlTest, AnUnchangedDrawSendsNoStateAndAChangedColourIsSent) {
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20;
    rdpState.changed |= CHANGED_CYCLETYPE;
    // The setter is what reports the change. The channels are then written by hand, so the
    // expected colour does not depend on how the raw word is decoded.
    const auto setFill = [](f32 r, f32 g, f32 b, u32 raw) {
        setFillColor(raw);
        rdpState.fillColor.r = r;
        rdpState.fillColor.g = g;
        rdpState.fillColor.b = b;
        rdpState.fillColor.a = 1.0f;
    };
    setFill(0.0f, 1.0f, 0.0f, 0x07C107C1);
    // Sends the state once, so the repeats counted below have nothing new to send.
    drawer.drawFilledRect(10, 20, 50, 60);
    expectColor(30, 40, GREEN);
    {
        gltest::CallCounter<&GlFunctions::DrawArrays> draws;
        gltest::CallCounter<&GlFunctions::DrawElements> elementDraws;
        gltest::CallCounter<&GlFunctions::DrawRangeElementsBaseVertex> baseVertexDraws;
        gltest::CallCounter<&GlFunctions::BufferSubData> uploads;
        gltest::CallCounter<&GlFunctions::BufferData> reallocations;
        gltest::CallCounter<&GlFunctions::MapBufferRange> maps;
        gltest::CallCounter<&GlFunctions::UnmapBuffer> unmaps;
        gltest::CallCounter<&GlFunctions::FlushMappedBufferRange> flushes;
        // Counts GL calls of every kind; taking away the draw and buffer calls counted above
        // leaves the state calls.
        gltest::GlCallTally all;
        drawer.drawFilledRect(10, 20, 50, 60);
        drawer.drawFilledRect(10, 20, 50, 60);
        // Over the mapped ring the rectangles are held and join into one draw when anything
        // else reaches GL.
        const bool held = opengl::heldDraw != nullptr;
        opengl::issueHeldDraw();
        // Adds up the draw functions the back end may use, so the test does not depend on which
        // one it picks.
        const int draws2 = draws.calls() + elementDraws.calls() + baseVertexDraws.calls();
        const int drawing = draws2 + uploads.calls() + reallocations.calls() + maps.calls() +
                            unmaps.calls() + flushes.calls();
        // Held rectangles join into one draw; otherwise each of the two is its own.
        EXPECT_EQ(draws2, held ? 1 : 2);
        EXPECT_EQ(static_cast<int>(all.calls()) - drawing, 0) << "state calls for unchanged draws";
    }
    // No changed bit is set by hand here: the setter alone must make the next draw send the
    // colour.
    setFill(0.0f, 0.0f, 1.0f, 0x003F003F);
    drawer.drawFilledRect(10, 20, 50, 60);
    expectColor(30, 40, BLUE);
}

TEST_F(PrimitiveDrawerGlTest, WideLineIsAQuadAroundTheLineInTheProvokingColour) {
    // A limit of 1 makes the line of width 4 too wide for a GL line, so it has to be built as a
    // quad.
    drawer.maxLineWidth = 1.0f;
    // Flat shading: the provoking vertex is slot a + (flag byte & 3), wrapped inside the array.
    geometryState.geometryMode = GEOMETRY_MODE_SHADE;
    rspState.w1 = 0x03000000;
    // The last two slots, so that the provoking index runs past the end and has to wrap.
    const u32 a = VERTEX_BUFFER_SIZE - 2, b = VERTEX_BUFFER_SIZE - 1;
    // Both ends are red and only slot 1 is blue, so a blue line proves that the wrapped slot gave
    // the colour.
    setVertex(a, -0.5f, 0.0f, 0.0f, RED);
    setVertex(b, 0.5f, 0.0f, 0.0f, RED);
    setVertex(1, 0, 0, 0, BLUE);        // slot (254 + 3) mod 256
    drawer.drawLineSegment(4.0f, a, b); // 4 x scale 1 > 1: a quad of half width 2
    // The line runs along window row 120, x 80..240.
    expectColor(160, 120, BLUE);
    // With half width 2 about y = 120, the rows whose centres fall inside are 118 to 121 (118.5 to
    // 121.5). Rows 115 and 124 lie clearly outside.
    expectColor(160, 118, BLUE);
    expectColor(100, 121, BLUE);
    expectColor(160, 124, BLACK);
    expectColor(160, 115, BLACK);
    expectColor(70, 120, BLACK);
    expectColor(250, 120, BLACK);
}

TEST_F(PrimitiveDrawerGlTest, ScreenTrianglesUseScreenCoordinates) {
    // The array must have room for the three vertices before they are written through the index.
    vertexArrays.reserveDmaVertices(3);
    // The long side runs along x + y = 120. Pixel (90, 25) has its centre at 90.5 + 25.5 = 116,
    // just inside, while (90, 90) is far outside.
    const f32 corners[3][2] = {{20, 20}, {100, 20}, {20, 100}}; // N64 pixels
    for (u32 i = 0; i < 3; ++i) {
        TransformedVertex& v = vertexArrays.dmaVertices[i];
        v = TransformedVertex{};
        v.x = corners[i][0];
        v.y = corners[i][1];
        v.w = 1.0f;
        v.r = 1.0f;
        v.g = 1.0f;
        v.a = 1.0f;
    }
    drawer.drawScreenTriangles(3, graphicsParameters::TRIANGLES);
    // N64 line 0 is window row 0: the right angle sits at (20, 20).
    expectColor(25, 25, {255, 255, 0, 255});
    expectColor(90, 25, {255, 255, 0, 255});
    expectColor(90, 90, BLACK);
    expectColor(15, 25, BLACK);
    // The draw writes to the caller's vertices: all bits of modify are set afterwards.
    EXPECT_EQ(vertexArrays.dmaVertices[0].modify, 0xFFFFFFFFu);
}

TEST_F(PrimitiveDrawerGlTest, TextureRectangleMapsTexelsOntoItsPixels) {
    // A 4 x 4 RGBA16 texture in RDRAM: the left two columns red, the right two green.
    std::vector<u8> memory(0x10000, 0);
    // The global points into a local vector, so it is cleared at the end of the test, before the
    // vector is freed.
    hostRdram = memory.data();
    // Size minus one works as an address mask only for a power of two: 0x10000 gives 0xFFFF.
    rdramAddressMask = static_cast<u32>(memory.size() - 1);
    constexpr u32 texture = 0x1000;
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            rdram().write16(texture + 2 * (4 * y + x), x < 2 ? 0xF801 : 0x07C1);
    // The load order counts: the image address and the load tile 7 have to be set before loadTile
    // copies into TMEM. Tile 0 then describes the same TMEM for drawing.
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 4, texture);
    // A line of 1 is one 64-bit word, which is exactly 4 texels of 2 bytes.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    // Tile coordinates are in quarter texels and inclusive: 3 << 2 is texel 3, so 0..3 loads 4
    // texels each way.
    loadTile(7, 0, 0, 3 << 2, 3 << 2);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    setTileSize(0, 0, 0, 3 << 2, 3 << 2);
    // The drawer takes its tiles through these pointers, so they have to point at the tiles just
    // described.
    geometryState.textureTiles[0] = &rdpState.tiles[0];
    geometryState.textureTiles[1] = &rdpState.tiles[1];
    rdpState.otherModeH = CYCLE_TYPE_COPY << 20;
    rdpState.changed = 0xFFFFFFFF;

    // 8 x 8 pixels at (100, 50), half a texel per pixel: every texel covers 2 x 2 pixels.
    TexturedRectParams params;
    params.ulx = 100;
    params.uly = 50;
    params.lrx = 108;
    params.lry = 58;
    params.dsdx = params.dtdy = 0.5f;
    params.fromRdpCommand = true;
    drawer.drawTextureRectangle(params);
    // Shows that the rectangle went through the texture cache and was not just filled with a
    // colour.
    EXPECT_NE(N64TextureCache::instance().boundTextures[0], nullptr);
    expectColor(100, 50, RED);
    expectColor(103, 57, RED);
    // Column 104 is 4 pixels in, and 4 x 0.5 is texel 2, the first green one.
    expectColor(104, 50, {0, 255, 0, 255});
    expectColor(107, 57, {0, 255, 0, 255});
    expectColor(99, 54, BLACK);
    expectColor(108, 54, BLACK);
    expectColor(104, 58, BLACK);

    // Flipped: s runs down the rectangle, so the colours split into rows.
    gfxContext->clearColorBuffer(0, 0, 0, 0);
    params.flip = true;
    drawer.drawTextureRectangle(params);
    expectColor(106, 50, RED);
    expectColor(100, 53, RED);
    expectColor(101, 54, {0, 255, 0, 255});
    expectColor(107, 57, {0, 255, 0, 255});
    // Cleared together, so no later test can read through a pointer to the freed vector.
    hostRdram = nullptr;
    rdramAddressMask = 0;
}

TEST_F(PrimitiveDrawerGlTest, TextureCopyFillsTheDestinationRectangle) {
    // A 4 x 4 texture: left half red, right half green.
    std::vector<u8> texels(4 * 4 * 4);
    // Index i % 4 is the column, so columns 0 and 1 are red. Blue is not written: the vector
    // starts as zeros.
    for (u32 i = 0; i < 16; ++i) {
        const bool left = i % 4 < 2;
        texels[4 * i] = left ? 255 : 0;
        texels[4 * i + 1] = left ? 0 : 255;
        texels[4 * i + 3] = 255;
    }
    TextureCacheEntry source;
    // The test makes this texture name itself and deletes it at the end.
    source.name = gfxContext->createTexture(graphicsParameters::TEXTURE_2D).name();
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(source.name);
    init.width = init.height = 4;
    init.format = graphicsParameters::RGBA;
    init.internalFormat = gfxContext->convertInternalFormat(graphicsParameters::RGBA8);
    init.dataType = graphicsParameters::UNSIGNED_BYTE;
    // GL copies the texels during the call below, so the vector only has to live until then.
    init.data = texels.data();
    gfxContext->initTexture2D(init);

    CopyRectParams copy;
    copy.srcX1 = copy.srcY1 = copy.srcWidth = copy.srcHeight = 4;
    // The target is 40 x 20 pixels, so each texel covers 10 columns and 5 lines and the colours
    // split at column 30.
    copy.dstX0 = 10;
    copy.dstY0 = 20;
    copy.dstX1 = 50;
    copy.dstY1 = 40;
    copy.dstWidth = WIDTH;
    copy.dstHeight = HEIGHT;
    copy.textures[0] = &source;
    // Borrowed from the registry, which stays the owner; the program must not be deleted through
    // this pointer.
    copy.program = CombinerProgramRegistry::instance().texrectCopyProgram.get();
    // Nearest sampling keeps the split sharp, so the columns 29 and 30 have pure colours.
    copy.filter = graphicsParameters::NEAREST;
    ASSERT_NE(copy.program, nullptr);
    drawer.drawTextureCopyRect(copy);
    expectColor(10, 20, RED);
    expectColor(29, 39, RED);
    expectColor(30, 20, GREEN);
    expectColor(49, 39, GREEN);
    expectColor(51, 30, BLACK);
    expectColor(30, 41, BLACK);
    // Scissor and depth test stay as the N64 state wants them after the copy.
    EXPECT_NE(glInteger(GL_SCISSOR_TEST), 0);
    EXPECT_NE(geometryState.changed & GEOMETRY_CHANGED_VIEWPORT, 0u);

    // Mirrored in x: the destination mirrors about the middle, and so do the colours.
    gfxContext->clearColorBuffer(0, 0, 0, 0);
    copy.invertX = 1;
    drawer.drawTextureCopyRect(copy);
    // Column x goes to 319 - x: the red column 10 lands on 309, and column 271 shows the green of
    // column 48. The old place at column 30 stays empty.
    expectColor(309, 30, RED);
    expectColor(271, 30, GREEN);
    expectColor(30, 30, BLACK);
    gfxContext->deleteTexture(graphics::ObjectId(source.name));
}

TEST(TexrectHooks, ChosenByTheRomNameFirstMatchWinning) {
    const auto fog = chooseTexrectHook("BEETLE ADVENTURE");
    const auto depthCopy = chooseTexrectHook("PERFECT DARK");
    const auto tileSkip = chooseTexrectHook("CONKER BFD");
    const auto copy8 = chooseTexrectHook("YOSHI STORY");
    const auto texture400 = chooseTexrectHook("PAPER MARIO");
    ASSERT_NE(fog, nullptr);
    // Hooks are told apart by comparing their pointers; null means that the game has none.
    const PrimitiveDrawer::TexrectHook distinct[] = {fog, depthCopy, tileSkip, copy8, texture400};
    for (size_t i = 0; i < 5; ++i)
        for (size_t j = i + 1; j < 5; ++j)
            EXPECT_NE(distinct[i], distinct[j]) << i << " " << j;
    // This name also holds the whole name that chose tileSkip above, yet the earlier entry wins.
    EXPECT_EQ(chooseTexrectHook("HSV ADVENTURE CONKER BFD"), fog);
    // Different ROM names may share one hook.
    EXPECT_EQ(chooseTexrectHook("Turok_Dinosaur_Hunter"), depthCopy);
    EXPECT_EQ(chooseTexrectHook("mario story"), texture400);
    // Having MARIO in the name is not enough to get the hook of PAPER MARIO.
    EXPECT_EQ(chooseTexrectHook("SUPER MARIO 64"), nullptr);
    EXPECT_EQ(chooseTexrectHook(""), nullptr);
}

// Adds 2 MB of RDRAM to the drawing fixture, for hooks that read or write emulated memory as well
// as the screen.
class TexrectHookTest : public PrimitiveDrawerGlTest {
  protected:
    void SetUp() override {
        PrimitiveDrawerGlTest::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so both outcomes are
        // checked before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        memory.assign(0x200000, 0);
        hostRdram = memory.data();
        // The size is a power of two, so the mask becomes 0x1FFFFF.
        rdramAddressMask = static_cast<u32>(memory.size() - 1);
    }
    void TearDown() override {
        // The globals are cleared while the vector they point into still exists.
        hostRdram = nullptr;
        rdramAddressMask = 0;
        PrimitiveDrawerGlTest::TearDown();
    }
    std::vector<u8> memory;
};

TEST_F(TexrectHookTest, DepthImageRectanglesAreSkippedWithoutDepthCopies) {
    // The hook is tested with depth copies off, the setting under which it drops rectangles that
    // read the depth image.
    currentSettings.frameBufferEmulation.copyDepthToRDRAM = 0;
    drawer.texrectHook = chooseTexrectHook("PERFECT DARK");
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20; // the fill program needs no texture
    rdpState.fillColor = RdpFillColor{1, 1, 1, 1, 0, 0, 0};
    rdpState.textureImage.size = PIXEL_SIZE_16BIT;
    rdpState.textureImage.address = 0x10; // outside the depth image: drawn
    TexturedRectParams params;
    params.ulx = 10;
    params.uly = 10;
    params.lrx = 20;
    params.lry = 20;
    params.dsdx = params.dtdy = 1;
    params.fromRdpCommand = true;
    drawer.drawTextureRectangle(params);
    expectColor(15, 15, {255, 255, 255, 255});

    gfxContext->clearColorBuffer(0, 0, 0, 0);
    // 64 bytes into the depth image, so the texture source now lies in it and the rectangle must
    // leave no pixel.
    rdpState.textureImage.address = rdpState.depthImageAddress + 64;
    drawer.drawTextureRectangle(params);
    expectColor(15, 15, BLACK);
    // Frame-buffer emulation's own rectangles never meet the hook.
    params.fromRdpCommand = false;
    drawer.drawTextureRectangle(params);
    expectColor(15, 15, {255, 255, 255, 255});
}

TEST_F(TexrectHookTest, StatusPaletteIsWrittenIntoTheColourImage) {
    drawer.texrectHook = chooseTexrectHook("PAPER MARIO");
    rdpState.colorImage.address = 0x2000;
    rdpState.textureImage.address = 0x3000;
    // The scissor leaves one row of 16 pixels, one for each palette entry written below.
    rdpState.scissor.lrx = 16;
    rdpState.scissor.lry = 1;
    // Environment red and primitive blue are easy to tell apart in the result: 0xF801 and 0x003F
    // as 5-5-5-1 words.
    setEnvColor(255, 0, 0, 255);
    setPrimColor(0, 0, 255, 255, 0, 0);
    // The palette lies in the upper half of TMEM, from 64-bit word 256, with one entry per word.
    // The index counts 16-bit halves, hence the factor 4: entry 1 is half 1028.
    for (u32 i = 0; i < 16; ++i)
        setTmemHalf((256 + i) * 4, i % 2 == 0 ? 0x0100 : 0x0000);
    TexturedRectParams params;
    params.lrx = 16;
    params.lry = 1;
    params.fromRdpCommand = true;
    drawer.drawTextureRectangle(params);
    // The result is checked in RDRAM, not on the screen. Even pixels, whose entry is 0x0100, get
    // the primitive colour; odd ones, whose entry is 0, get the environment colour.
    for (u32 i = 0; i < 16; ++i)
        EXPECT_EQ(rdram().read16(0x2000 + 2 * i), i % 2 == 0 ? 0x003F : 0xF801) << i;
}

TEST_F(TexrectHookTest, EightBitColourImageGetsTheTextureBytes) {
    drawer.texrectHook = chooseTexrectHook("YOSHI STORY");
    rdpState.colorImage.address = 0x3000;
    rdpState.colorImage.size = PIXEL_SIZE_8BIT;
    rdpState.colorImage.width = 64;
    rdpState.scissor.lry = 240;
    rdpState.tiles[0].line = 8; // 64 bytes a row
    rdpState.tiles[0].tmem = 0;
    // The hook's bytes come from the RDRAM address of the load, so TMEM needs no contents here.
    rdpState.loadInfo[0].address = 0x1000;
    // Three rows of 64 bytes for the three lines of the rectangle. The values run from 1 to 192,
    // so a 0 in the colour image means that nothing was written there.
    for (u32 i = 0; i < 3 * 64; ++i)
        rdram().write8(0x1000 + i, static_cast<u8>(i + 1));
    TexturedRectParams params;
    params.ulx = 4;
    params.uly = 2;
    params.lrx = 12;
    params.lry = 5;
    // Texture coordinates have 5 fraction bits: 2 << 5 = 64 is texel 2.
    params.s = 2 << 5; // texel 2 of each row
    params.fromRdpCommand = true;
    drawer.drawTextureRectangle(params);
    // Scans a larger area than the rectangle, so writes outside it are noticed too.
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const bool inside = y >= 2 && y < 5 && x >= 4 && x < 12;
            // The first pixel (4, 2) takes source byte 2, which holds 3. The last, (11, 4), takes
            // byte 2 x 64 + 9 = 137, which holds 138.
            const u8 want = inside ? static_cast<u8>((y - 2) * 64 + 2 + (x - 4) + 1) : 0;
            EXPECT_EQ(rdram().read8(0x3000 + y * 64 + x), want) << x << "," << y;
        }
}

TEST_F(PrimitiveDrawerGlTest, DepthFunctionFollowsTheDepthMode) {
    struct Case {
        const char* name;
        // Bit 0x4 takes the depth from the primitive, and bits 10 and 11 hold the depth mode from
        // 0 to 3.
        u32 otherModeL;
        f32 primDepth;
        GLint function;
        bool polygonOffset;
    };
    const Case cases[] = {
        {"opaque", Z_COMPARE | Z_UPDATE, 0, GL_LESS, false},
        {"primitive depth 1.0", Z_COMPARE | 0x4, 1.0f, GL_LEQUAL, false},
        {"primitive depth 0.999", Z_COMPARE | 0x4, 0.999f, GL_LESS, false},
        {"interpenetrating", Z_COMPARE | (1u << 10), 0, GL_LEQUAL, false},
        {"transparent", Z_COMPARE | (2u << 10), 0, GL_LESS, false},
        {"decal", Z_COMPARE | (3u << 10), 0, GL_LEQUAL, true},
        {"no compare", Z_UPDATE, 0, GL_ALWAYS, false},
    };
    geometryState.geometryMode |= GEOMETRY_MODE_ZBUFFER;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdpState.otherModeL = c.otherModeL;
        rdpState.primDepth.z = c.primDepth;
        // Each case writes otherModeL directly, so the change must be flagged for the update to
        // take it up.
        rdpState.changed |= CHANGED_RENDERMODE;
        drawer.updateDepthCompare();
        EXPECT_EQ(glInteger(GL_DEPTH_FUNC), c.function);
        EXPECT_EQ(glInteger(GL_POLYGON_OFFSET_FILL) != 0, c.polygonOffset);
        // The test stays enabled even without a compare, because GL writes depth only while it is
        // on. GL_ALWAYS then lets every pixel through.
        EXPECT_TRUE(glInteger(GL_DEPTH_TEST) != 0);
        EXPECT_EQ(glInteger(GL_DEPTH_WRITEMASK) != 0, (c.otherModeL & Z_UPDATE) != 0);
    }
    // Fill mode has no depth test.
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20;
    rdpState.changed |= CHANGED_CYCLETYPE;
    drawer.updateDepthCompare();
    EXPECT_FALSE(glInteger(GL_DEPTH_TEST) != 0);
}

TEST_F(PrimitiveDrawerGlTest, BlendFactorsFollowTheBlenderWord) {
    struct Case {
        const char* name;
        // The blender word is the upper half of otherModeL: 0x00500000 holds the word 0x0050. That
        // word gives a different source factor in one-cycle and two-cycle mode.
        u32 otherModeH, otherModeL;
        bool blend;
        GLint source, destination;
    };
    // force is bit 14 of otherModeL.
    const u32 oneCycle = 0, twoCycle = 1u << 20, force = 0x4000;
    const Case cases[] = {
        // P = pixel, A = shade alpha, M = memory, B = 1 - A: classic transparency.
        {"1-cycle alpha blend", oneCycle, 0x00500000 | force, true, GL_ONE, GL_ONE_MINUS_SRC_ALPHA},
        {"2-cycle 0x0050", twoCycle, 0x00500000, true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
        {"memory colour in both", oneCycle, 0x40400000 | force, true, GL_ZERO, GL_ONE},
        {"fog alpha", oneCycle, 0x00000000 | 0x40000000 | 0x04000000 | force, true, GL_ONE,
         GL_CONSTANT_ALPHA},
        {"no force blend", oneCycle, 0x00000000, false, 0, 0},
        {"memory first without force blend", oneCycle, 0x40000000, true, GL_ZERO, GL_ONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdpState.otherModeH = c.otherModeH;
        rdpState.otherModeL = c.otherModeL;
        drawer.setBlendMode();
        EXPECT_EQ(glInteger(GL_BLEND) != 0, c.blend);
        // The factors have no effect while blending is off, so they are not checked then.
        if (c.blend) {
            EXPECT_EQ(glInteger(GL_BLEND_SRC_RGB), c.source);
            EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), c.destination);
        }
    }
}

TEST_F(PrimitiveDrawerGlTest, CullFaceFollowsTheGeometryMode) {
    // The cull bits are read from the current microcode's constants, not written as fixed numbers.
    const MicrocodeConstants& k = microcodeConstants;
    struct Case {
        u32 bits;
        bool enabled;
        GLint face;
    };
    // The back end's y flip turns N64 back faces into GL front faces.
    const Case cases[] = {{static_cast<u32>(k.cullBackBit), true, GL_FRONT},
                          {static_cast<u32>(k.cullFrontBit), true, GL_BACK},
                          {0, false, 0}};
    for (const Case& c : cases) {
        geometryState.geometryMode = GEOMETRY_MODE_SHADE | c.bits;
        geometryState.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
        // Goes through the full state update for triangles, so the flag set above must be enough
        // to bring the new cull mode to GL.
        drawer.updateStates(DrawingState::Triangle);
        EXPECT_EQ(glInteger(GL_CULL_FACE) != 0, c.enabled) << c.bits;
        if (c.enabled) {
            EXPECT_EQ(glInteger(GL_CULL_FACE_MODE), c.face) << c.bits;
        }
    }
}

// One combine mode throughout while the alpha compare and the blender change between draws: each
// draw runs the form of the program its own state needs, and a form drawn before is reused.
TEST_F(PrimitiveDrawerGlTest, DrawsWhoseFragmentFeaturesChangeDrawTheirOwnState) {
    // Bits of otherModeL; the top two bits select the blender's P input, where 2 is the blend
    // colour.
    constexpr u32 ALPHA_COMPARE = 0x1, FORCE_BLEND = 1u << 14, P_BLEND_COLOR = 2u << 30;
    rdpState.blendColor[0] = 0.0f;
    rdpState.blendColor[1] = 0.0f;
    rdpState.blendColor[2] = 1.0f;
    rdpState.blendColor[3] = 0.5f; // the alpha compare's threshold
    // An alpha of 64 / 255 is about 0.25, below the threshold of 0.5.
    const Rgba faintRed{255, 0, 0, 64};
    struct Step {
        const char* what;
        u32 otherModeL;
        Rgba shade, want;
    } steps[] = {
        {"alpha 0.25 against 0.5 is discarded", ALPHA_COMPARE, faintRed, BLACK},
        {"without the compare it shows", 0, faintRed, {255, 0, 0, 0}},
        // P = blend colour, A = combiner alpha (1), M = combiner colour, B = 1 - A.
        {"forced blend gives the blend colour", FORCE_BLEND | P_BLEND_COLOR, GREEN, BLUE},
        {"not forced, P = combiner colour", 0, GREEN, GREEN},
        {"alpha compare again", ALPHA_COMPARE, faintRed, BLACK},
        {"and forced blend again", FORCE_BLEND | P_BLEND_COLOR, GREEN, BLUE},
    };
    // Six steps share clip x -1..1, so each strip is 2 / 6 wide, about 53 pixels.
    const f32 width = 2.0f / std::size(steps);
    // All strips are drawn before any is read, so the program changes from one draw to the next
    // with no read between them.
    for (u32 i = 0; i < std::size(steps); ++i) {
        rdpState.otherModeL = steps[i].otherModeL;
        rdpState.changed |= CHANGED_RENDERMODE;
        const f32 x0 = -1.0f + width * static_cast<f32>(i), x1 = x0 + width;
        setVertex(0, x0, -1, 0, steps[i].shade);
        setVertex(1, x1, -1, 0, steps[i].shade);
        setVertex(2, x1, 1, 0, steps[i].shade);
        setVertex(3, x0, 1, 0, steps[i].shade);
        drawer.appendTriangle(0, 1, 2);
        drawer.appendTriangle(0, 2, 3);
        drawer.flushTriangles();
    }
    // Rounded down from 53.3 to 53. The sample is taken in the middle of a strip, so the drift
    // does not matter: the last one reads column 291 of a strip that runs from 267 to 320.
    const s32 columns = WIDTH / static_cast<s32>(std::size(steps));
    for (u32 i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        expectColor(static_cast<s32>(i) * columns + columns / 2, HEIGHT / 2, steps[i].want);
    }
    // Three forms (alpha compare, plain, first blender cycle), each compiled once.
    const CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    ASSERT_NE(registry.current, nullptr);
    EXPECT_EQ(registry.current->gpuProgramCount(), 3u);
}

TEST_F(PrimitiveDrawerGlTest, RenderDataCompilesTheCopyAndFillProgramsAndTearsThemDown) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    // The count is exact, so a program added to the start-up changes it.
    EXPECT_EQ(registry.programs.size(), 2u);
    EXPECT_EQ(&primitiveSink(), static_cast<PrimitiveSink*>(&drawer));
    EXPECT_EQ(rdpState.otherModeH & (3u << 20), 0u);
    // The depth-fog program's palette image exists where integer textures do.
    const auto& palette = glsl::emulatedState().shadowMapPalette;
    EXPECT_EQ(palette.buffer != nullptr, graphicsFeatures.integerTextures);
    EXPECT_EQ(!palette.texture.isNull(), graphicsFeatures.integerTextures);
    EXPECT_NE(N64TextureCache::instance().dummyTexture, nullptr);
    // TearDown calls this again for the same drawer, so a second call must do no harm.
    drawer.destroyRenderData();
    EXPECT_EQ(palette.buffer, nullptr);
    EXPECT_TRUE(palette.texture.isNull());
    EXPECT_EQ(N64TextureCache::instance().dummyTexture, nullptr);
    EXPECT_TRUE(N64TextureCache::instance().frameBufferTextureEntries().empty());
    EXPECT_TRUE(registry.programs.empty());
    EXPECT_EQ(registry.current, nullptr);
    // The sink must no longer be this drawer, whose render data is gone.
    EXPECT_NE(&primitiveSink(), static_cast<PrimitiveSink*>(&drawer));
    EXPECT_FALSE(drawer.hasRenderData());
}

TEST_F(PrimitiveDrawerGlTest, PastTheListsPipelineTimeANewDrawStateIsLeftOutUntilTheNextList) {
    PipelineBudget& budget = PipelineBudget::instance();
    rdpState.otherModeH = CYCLE_TYPE_FILL << 20;
    rdpState.fillColor = {};
    rdpState.fillColor.g = rdpState.fillColor.b = rdpState.fillColor.a = 1.0f;
    rdpState.changed |= CHANGED_CYCLETYPE;
    budget.guaranteed = 0; // no state that every list gets
    budget.startList();
    // Set after startList, because starting a list gives it a fresh allowance.
    budget.spent = budget.secondsPerList;
    // A state counted as seen would be drawn even with the time used up, so the set must be empty
    // for this one to be new.
    budget.seen.clear();
    drawer.drawFilledRect(0, 0, 10, 10);
    expectColor(5, 5, BLACK);

    budget.startList();
    // The same state with time to spend. Drawing it also makes it a seen state, which the next
    // step relies on.
    drawer.drawFilledRect(0, 0, 10, 10);
    SCOPED_TRACE("the next list draws it");
    expectColor(5, 5, {0, 255, 255, 255});
    // The time is used up again, but only the position of the rectangle differs, so its state is
    // not new.
    budget.spent = budget.secondsPerList;
    drawer.drawFilledRect(20, 0, 30, 10);
    SCOPED_TRACE("a state drawn before always draws");
    expectColor(25, 5, {0, 255, 255, 255});
    budget.endList();
    // The state is new once more, so what lets it through is the ended list and not the memory of
    // earlier draws.
    budget.seen.clear();
    drawer.drawFilledRect(40, 0, 50, 10);
    SCOPED_TRACE("outside a list nothing is cut");
    expectColor(45, 5, {0, 255, 255, 255});
}

TEST_F(PrimitiveDrawerGlTest, PastTheListsPipelineTimeANewCombineModeUsesTheClosestProgram) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    PipelineBudget& budget = PipelineBudget::instance();
    // Every charge takes a tenth of a second.
    static f64 now = 0.0;
    budget.clock = [] { return now += 0.1; };
    // Room for one charge of 0.1 but not for two: after the second compile the list has spent 0.2.
    budget.secondsPerList = 0.15;
    // Matches the false passed to buildCombinerKey below, so the registry builds the same keys as
    // the test.
    registry.rectangleDraw = 0;
    const u32 otherModeH = 0; // one cycle
    const u32 shadeLow = u32(SHADE_MUX), high = u32(SHADE_MUX >> 32);
    const u32 primLow = 0xFFFFF3F3; // primitive colour in place of shade
    const u32 envLow = 0xFFFFF5F5;  // environment colour
    const CombinerKey shade = buildCombinerKey(shadeLow, high, otherModeH, false);
    const CombinerKey prim = buildCombinerKey(primLow, high, otherModeH, false);
    const CombinerKey env = buildCombinerKey(envLow, high, otherModeH, false);
    // With equal keys no second program would be compiled and the checks below would prove
    // nothing.
    ASSERT_NE(shade, prim);
    ASSERT_NE(prim, env);
    rdpState.otherModeH = otherModeH;

    budget.startList();
    registry.setCombine(shadeLow, high);
    ASSERT_NE(registry.current, nullptr);
    EXPECT_EQ(registry.current->getKey(), shade);
    EXPECT_NEAR(budget.spent, 0.1, 1e-9) << "the compile is charged to the list";
    registry.setCombine(primLow, high);
    EXPECT_EQ(registry.current->getKey(), prim);
    // Counted once the time is gone; the later checks are relative to it.
    const size_t compiled = registry.programs.size();
    ASSERT_TRUE(budget.exhausted());

    registry.setCombine(envLow, high);
    EXPECT_EQ(registry.programs.size(), compiled) << "no compile past the allowance";
    ASSERT_NE(registry.current, nullptr);
    // The distance between two keys is the number of bits in which they differ: 1010 and 0110
    // differ in 1100, so by 2. On a tie the test expects the primitive program.
    const u32 toPrim = std::popcount(env ^ prim), toShade = std::popcount(env ^ shade);
    EXPECT_EQ(registry.current->getKey(), toPrim <= toShade ? prim : shade)
        << "the compiled program nearest to the key";

    budget.startList();
    registry.setCombine(envLow, high);
    EXPECT_EQ(registry.current->getKey(), env) << "the next list compiles it";
    EXPECT_EQ(registry.programs.size(), compiled + 1);

    // Every list compiles one program, however much time it has spent.
    budget.startList();
    // Set after the start of the list, so this list has no time left from the outset and only the
    // guaranteed compile remains.
    budget.spent = budget.secondsPerList;
    const u32 firstLow = 0xFFFFF1F1, secondLow = 0xFFFFF7F7;
    registry.setCombine(firstLow, high);
    EXPECT_EQ(registry.current->getKey(), buildCombinerKey(firstLow, high, otherModeH, false));
    registry.setCombine(secondLow, high);
    // The guaranteed compile is used up, so some other program stands in for this key.
    EXPECT_NE(registry.current->getKey(), buildCombinerKey(secondLow, high, otherModeH, false));
    // One more for the environment key and one for the first key here; the second added none.
    EXPECT_EQ(registry.programs.size(), compiled + 2);
}

// Past the list's pipeline time a state whose form is not compiled draws with a compiled form
// that holds every piece it needs (reading the rest from uniforms, so the pixels are right); the
// next list compiles its own form.
TEST_F(PrimitiveDrawerGlTest, PastTheListsPipelineTimeANewFormDrawsWithACoveringOne) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    PipelineBudget& budget = PipelineBudget::instance();
    rdpState.blendColor[3] = 0.5f;
    const Rgba faintRed{255, 0, 0, 64};
    // Draws one strip of full height and flags the render mode, so that a changed otherModeL is
    // taken up.
    auto quad = [&](f32 x0, f32 x1, Rgba c) {
        rdpState.changed |= CHANGED_RENDERMODE;
        setVertex(0, x0, -1, 0, c);
        setVertex(1, x1, -1, 0, c);
        setVertex(2, x1, 1, 0, c);
        setVertex(3, x0, 1, 0, c);
        drawer.appendTriangle(0, 1, 2);
        drawer.appendTriangle(0, 2, 3);
        drawer.flushTriangles();
    };
    budget.startList();
    rdpState.otherModeL = 0x1; // alpha compare: the alpha 0.25 is discarded
    quad(-1.0f, -0.5f, faintRed);
    ASSERT_NE(registry.current, nullptr);
    // A baseline, since only the difference matters below.
    const u32 forms = registry.current->gpuProgramCount();
    // A list that has spent its time and its one guaranteed compile (not its new draw state).
    budget.startList();
    budget.spent = budget.secondsPerList;
    // With the count equal to the guarantee, no free compile is left in this list.
    budget.compiles = budget.guaranteed;
    rdpState.otherModeL = 0; // no compare: the same colour shows
    // The form with the alpha compare holds more than this state needs, so it can stand in. The
    // strip must still show, which proves that the compare did not act.
    quad(-0.5f, 0.0f, faintRed);
    EXPECT_EQ(registry.current->gpuProgramCount(), forms) << "no compile past the allowance";
    // The strips are 80 columns wide; columns 40, 120 and 200 are the middles of the three.
    expectColor(WIDTH / 8, HEIGHT / 2, BLACK);
    expectColor(3 * WIDTH / 8, HEIGHT / 2, {255, 0, 0, 0});

    budget.startList();
    quad(0.0f, 0.5f, faintRed);
    EXPECT_EQ(registry.current->gpuProgramCount(), forms + 1) << "the next list compiles it";
    expectColor(5 * WIDTH / 8, HEIGHT / 2, {255, 0, 0, 0});
}

TEST_F(PrimitiveDrawerGlTest, PastTheProgramCapTheLeastRecentlyUsedProgramGoes) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    rdpState.otherModeH = 0;
    const u32 high = u32(SHADE_MUX >> 32);
    const u32 lows[] = {u32(SHADE_MUX), 0xFFFFF3F3, 0xFFFFF5F5, 0xFFFFF1F1};
    CombinerKey keys[4];
    // The keys are built beforehand, to look up which programs are still there without making any
    // of them current.
    for (int i = 0; i < 4; ++i)
        keys[i] = buildCombinerKey(lows[i], high, 0, false);
    // The copy and fill programs of the start-up, never current since, go first.
    registry.current = nullptr;
    registry.rectangleDraw = 0;
    // TearDown puts the normal cap back.
    registry.maxPrograms = 2;
    registry.setCombine(lows[0], high);
    registry.setCombine(lows[1], high);
    // Makes the second program the older one. Without this use the first would be removed at the
    // next compile.
    registry.setCombine(lows[0], high); // the first is used again
    // A third program does not fit under the cap of 2, so one has to go.
    registry.setCombine(lows[2], high);
    EXPECT_EQ(registry.programs.size(), registry.maxPrograms);
    EXPECT_EQ(registry.programs.count(keys[1]), 0u) << "the least recently current goes";
    EXPECT_EQ(registry.programs.count(keys[0]), 1u);
    EXPECT_EQ(registry.programs.count(keys[2]), 1u);
    EXPECT_EQ(registry.current->getKey(), keys[2]);
    registry.setCombine(lows[3], high);
    EXPECT_EQ(registry.programs.size(), registry.maxPrograms);
    EXPECT_EQ(registry.current->getKey(), keys[3]);
    // Removal is not final: asking for the key again makes a new program under the same key.
    registry.setCombine(lows[1], high);
    EXPECT_EQ(registry.current->getKey(), keys[1]) << "a deleted program is compiled again";
}

} // namespace
