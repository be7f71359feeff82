// The drawer's render data over a real context: the glyph atlas and text drawer, the on-screen
// display's placement, the noise textures and the programs made at start.
#include <algorithm>
#include <filesystem>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/PostProcessor.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/NoiseBuffers.h"
#include "renderer/drawer/TextDrawer.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/LogWatch.h"
#include "tests/support/gl/GlHarness.h"
#include "textures/N64TextureCache.h"

using opengl::gl;

namespace {

// Drives the drawer on a real OpenGL context and checks the result by reading pixels back from a
// render target the size of the window. The fixture opens the context, creates the target, names
// it as the window's default framebuffer and builds the render data; tests then draw and inspect
// colours or the box of lit pixels. Expected glyph sizes come from a second FreeType face on the
// same font file, so the drawer is not checked against itself. Settings, registers and the window
// are shared globals, so they must be set before the render data is built or the pass is run, and
// GL objects must go before the context does.
constexpr s32 WIDTH = 320, HEIGHT = 240;
const char* const DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr u64 SHADE_MUX = 0x00FFFFFFFFFE793Cull;

struct Rgb {
    s32 r, g, b;
    bool operator==(const Rgb&) const = default;
};

// The fixture font opened with FreeType here, for metrics computed apart from the drawer.
struct Face {
    // If the font cannot be opened, face keeps its null initialiser, which is what the destructor
    // tests for.
    Face() {
        FT_Init_FreeType(&library);
        FT_New_Face(library, DEJAVU, 0, &face);
    }
    // The face goes first: FT_Done_FreeType also destroys the faces still open in the library, so
    // the reverse order would free it twice.
    ~Face() {
        if (face)
            FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // Advance, bitmap width and rows, left and top bearing of c at the size.
    std::array<s32, 5> metrics(char c, s32 size) const {
        // Width 0 means the same as the height. This resizes the shared face, so each call sets
        // the size again instead of relying on the last one.
        FT_Set_Pixel_Sizes(face, 0, size);
        // FT_LOAD_RENDER makes FreeType rasterise the glyph; without it the bitmap's width and
        // rows would not be those of a drawn image.
        FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER);
        const FT_GlyphSlot g = face->glyph;
        // The advance is in 1/64 pixel, so 704 >> 6 gives 11. Values are copied out because the
        // next FT_Load_Char overwrites the glyph slot.
        return {s32(g->advance.x >> 6), s32(g->bitmap.width), s32(g->bitmap.rows), g->bitmap_left,
                g->bitmap_top};
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

class RenderDataTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        // A skip inside the base SetUp returns from that function alone, so it has to be tested
        // here before a context is opened.
        if (IsSkipped())
            return;
        resetGraphicsSession();
        currentSettings.restoreDefaults();
        currentSettings.frameBufferEmulation.enable = 0;
        currentSettings.generalEmulation.enableShadersStorage = 0;
        // The same file that Face opens, so its metrics can be compared with what the drawer puts
        // on screen.
        currentSettings.font.name = DEJAVU;
        viState.width = WIDTH;
        viState.height = HEIGHT;
        DisplayWindow& window = DisplayWindow::instance();
        // Window and target have the same size and the scale is 1, so a clip unit is 160 pixels
        // across and 120 up, with no further scaling in the expected positions.
        window.screenWidth = window.width = WIDTH;
        window.screenHeight = window.height = HEIGHT;
        window.scaleX = window.scaleY = 1.0f;
        gfxContext.open(opengl::createContext());
        // Needs the open context, because it creates GL objects.
        target = std::make_unique<gltest::RenderTarget>(WIDTH, HEIGHT);
        window.defaultFramebuffer = graphics::ObjectId(target->name());
        start();
    }
    void TearDown() override {
        PipelineBudget::instance().seen.clear();
        // TearDown also runs after a skipped SetUp, when there is no context and nothing to
        // release.
        if (gfxContext.isInitialized()) {
            drawer.destroyRenderData();
            DisplayWindow::instance().defaultFramebuffer = graphics::ObjectId::Null;
            gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER, graphics::ObjectId::Null);
            // Released by hand while the context still exists: as a fixture member it would
            // otherwise be destroyed after TearDown, with the context already gone.
            target.reset();
            gfxContext->unbindShaderProgram();
            gfxContext.destroy();
        }
        GlTest::TearDown();
    }
    void start() {
        drawer.createRenderData();
        // A failed ASSERT leaves start() alone; the calling test carries on with the failure
        // recorded.
        ASSERT_TRUE(drawer.hasRenderData());
        // Comes before the clear, since glClear is limited by the scissor box and writes to the
        // bound framebuffer.
        bindTarget();
        gfxContext->clearColorBuffer(0, 0, 0, 0);
    }
    // Sets the framebuffer, viewport and scissor together, so that drawing and clearing cover the
    // whole target whatever state earlier work left.
    void bindTarget() {
        gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER,
                                    graphics::ObjectId(target->name()));
        gfxContext->setViewport(0, 0, WIDTH, HEIGHT);
        gfxContext->setScissor(0, 0, WIDTH, HEIGHT);
    }
    // Reads the framebuffer bound for reading, bottom row first, as 320 x 240 x 4 = 307200 bytes.
    // Rows of four-byte pixels need no padding, so at() can index them directly.
    static std::vector<u8> pixels() {
        std::vector<u8> p(size_t(WIDTH) * HEIGHT * 4);
        gl.Finish();
        gl.ReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // Pixel (80, 120) starts at byte (120 x 320 + 80) x 4 = 153920. Alpha is dropped, and x and y
    // must lie inside the window.
    static Rgb at(const std::vector<u8>& p, s32 x, s32 y) {
        const size_t i = (size_t(y) * WIDTH + x) * 4;
        return {p[i], p[i + 1], p[i + 2]};
    }
    // Columns and rows (GL rows, from the bottom) of the lit pixels: {x0, x1, y0, y1}, or
    // x0 > x1 when none is lit.
    static std::array<s32, 4> litBox(const std::vector<u8>& p) {
        // Starts inside out, so the first lit pixel sets all four edges; a black image leaves
        // {320, -1, 240, -1}.
        std::array<s32, 4> box{WIDTH, -1, HEIGHT, -1};
        for (s32 y = 0; y < HEIGHT; ++y)
            for (s32 x = 0; x < WIDTH; ++x)
                if (!(at(p, x, y) == Rgb{0, 0, 0})) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::max(box[1], x);
                    box[2] = std::min(box[2], y);
                    box[3] = std::max(box[3], y);
                }
        return box;
    }

    std::unique_ptr<gltest::RenderTarget> target;
    PrimitiveDrawer drawer;
    Face face;
};

TEST_F(RenderDataTest, ZeroDrawsInTheFontColourInsideItsBox) {
    ASSERT_NE(TextDrawer::atlas(), nullptr);
    const auto [ax, bw, bh, bl, bt] = face.metrics('0', currentSettings.font.size);
    // Baseline start at window pixel (80, 120): clip (-0.5, 0).
    TextDrawer::renderText("0", -0.5f, 0.0f);
    const std::vector<u8> p = pixels();
    // Rows count upwards, so the top bearing is added to the baseline and the bitmap hangs down
    // from there. left and bottom are inside the glyph, the right edge and top are just outside.
    const s32 left = 80 + bl, top = 120 + bt, bottom = top - bh;
    // The colour expected at full coverage. Partly covered edge pixels blend towards the black
    // background, so no channel may exceed it.
    const Rgb font{181, 230, 29};
    // Without this the loop would also pass on a window where nothing was drawn.
    bool full = false;
    for (s32 y = 0; y < HEIGHT; ++y)
        for (s32 x = 0; x < WIDTH; ++x) {
            const Rgb c = at(p, x, y);
            const bool inside = x >= left && x < left + bw && y >= bottom && y < top;
            if (!inside) {
                ASSERT_EQ(c, (Rgb{0, 0, 0})) << "outside the glyph at " << x << "," << y;
            }
            ASSERT_LE(c.r, font.r);
            ASSERT_LE(c.g, font.g);
            ASSERT_LE(c.b, font.b);
            full = full || c == font;
        }
    EXPECT_TRUE(full) << "no fully covered pixel reads the font colour";
    (void)ax;
}

TEST_F(RenderDataTest, TextSizesInClipUnits) {
    const s32 size = currentSettings.font.size;
    const auto zero = face.metrics('0', size);
    const auto space = face.metrics(' ', size);
    struct Case {
        const char* text;
        f32 width, height;
    };
    // Clip space is 2 units across, so one pixel is 2 / 320 = 0.00625 wide and 2 / 240 = 0.00833
    // high.
    const f32 sx = 2.0f / WIDTH, sy = 2.0f / HEIGHT;
    // The width is the sum of the advances plus the last glyph's bitmap width. "0" therefore
    // counts both its advance and its bitmap, while "0" followed by two empty glyphs counts just
    // the advance, because the last bitmap is 0 wide.
    const Case cases[] = {
        {"0", f32(zero[0] + zero[1]) * sx, f32(zero[2]) * sy},
        {"   ", f32(3 * space[0]) * sx, 0.0f}, // spaces advance only
        {"", 0.0f, 0.0f},
        {"\xC3\xA9\xFF", 0.0f, 0.0f}, // beyond ASCII: empty glyphs
        {"0\xC3\xA9", f32(zero[0]) * sx, f32(zero[2]) * sy},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows up an output that was never written, even where 0 is expected.
        f32 w = -1, h = -1;
        TextDrawer::getTextSize(c.text, w, h);
        EXPECT_FLOAT_EQ(w, c.width) << c.text;
        EXPECT_FLOAT_EQ(h, c.height) << c.text;
        // Only visible glyphs draw: these strings leave the window black, yet set the state.
        if (c.height == 0.0f) {
            // Switched off first, so finding it on afterwards proves that renderText set it even
            // with nothing to draw.
            gfxContext->setCapabilityEnabled(graphicsParameters::BLEND, false);
            TextDrawer::renderText(c.text, -0.5f, 0.0f);
            EXPECT_TRUE(gfxContext->isCapabilityEnabled(graphicsParameters::BLEND)) << c.text;
            EXPECT_GT(litBox(pixels())[0], litBox(pixels())[1]) << c.text;
        }
    }
}

TEST_F(RenderDataTest, AtlasRowsEndBeforeTheirLimitAndGlyphsDoNotOverlap) {
    for (s32 size : {18, 60}) {
        struct Placed {
            s32 x, y, w, h;
        };
        std::vector<Placed> placed;
        GlyphAtlasLayout layout;
        // The first callback accepts whatever it is given and the second records where each bitmap
        // would go, so the layout is tested without a texture.
        ASSERT_TRUE(layoutGlyphAtlas(
            face.face, size, 4096, layout, [](s32, s32) { return true; },
            [&](const FT_Bitmap& b, s32 x, s32 y) {
                placed.push_back({x, y, s32(b.width), s32(b.rows)});
            }));
        s32 tallest = 0;
        for (const Placed& a : placed) {
            // One more pixel beyond the glyph's right edge must still fall short of the row limit.
            EXPECT_LT(a.x + a.w + 1, GLYPH_ATLAS_ROW_LIMIT);
            EXPECT_LE(a.x + a.w, layout.width);
            EXPECT_LE(a.y + a.h, layout.height);
            tallest = std::max(tallest, a.h);
            for (const Placed& b : placed) {
                // Compares addresses, not contents, so a glyph skips itself but not another one
                // placed at the same spot.
                if (&a != &b) {
                    // Two boxes are apart if one ends at or before the other's start on either
                    // axis: x 0 to 10 and x 11 to 20 pass because 10 <= 11.
                    EXPECT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y ||
                                b.y + b.h <= a.y);
                }
            }
        }
        // At 60 pixels the glyphs take more than one row.
        if (size == 60) {
            EXPECT_GT(layout.height, tallest);
        }
        // Codes below 32 stay empty.
        EXPECT_EQ(layout.glyphs[10].ax, 0.0f);
    }
}

TEST_F(RenderDataTest, UnusableFontSizesGiveNoAtlas) {
    for (s32 size : {0, -5, 100000}) {
        // Created before the rebuild, so the message logged by start() counts as added; a fresh
        // one per size keeps an earlier message from satisfying the check.
        testsupport::LogWatch log;
        currentSettings.font.size = size;
        // SetUp has already built render data at the default size, so it must be rebuilt for the
        // new size to count. start() still requires render data: a font failure costs the text,
        // not the rest.
        drawer.destroyRenderData();
        start();
        EXPECT_EQ(TextDrawer::atlas(), nullptr) << size;
        EXPECT_NE(log.added().find("no on-screen text"), std::string::npos) << size;
        // Nothing draws and nothing measures.
        drawer.drawOnScreenInfo();
        f32 w = 1, h = 1;
        TextDrawer::getTextSize("0", w, h);
        EXPECT_EQ(w, 0.0f);
        EXPECT_EQ(h, 0.0f);
    }
}

TEST_F(RenderDataTest, OnScreenLinesArePlacedByTheirPosition) {
    currentSettings.onScreenDisplay.showFPS = 1;
    // The measured width: every advance plus the last bitmap's width.
    const s32 size = currentSettings.font.size;
    // Follows the same rule as getTextSize. It counts the last advance as well as the last bitmap,
    // so it is an upper bound for the ink.
    s32 textWidth = 0;
    for (char ch : std::string("0 FPS"))
        textWidth += face.metrics(ch, size)[0];
    textWidth += face.metrics('S', size)[1];
    // Centred lines start at -w / 2: the ink of "0" begins its left bearing further right.
    const f64 centredInk = WIDTH / 2.0 - textWidth / 2.0 + face.metrics('0', size)[3];
    struct Case {
        s32 osdPos;
        bool top;
        s32 centre; // 1: centred, -1: not
        bool left;
    };
    // One bit per position. A row that is neither centred nor left is expected at the right edge.
    const Case cases[] = {{1, true, -1, true},  {2, true, 1, false},   {4, true, -1, false},
                          {8, false, -1, true}, {16, false, 1, false}, {32, false, -1, false}};
    for (const Case& c : cases) {
        currentSettings.onScreenDisplay.osdPos = c.osdPos;
        // Wipes the previous line, which would otherwise widen the lit box of this one.
        bindTarget();
        gfxContext->clearColorBuffer(0, 0, 0, 0);
        drawer.drawOnScreenInfo();
        const auto box = litBox(pixels());
        ASSERT_LE(box[0], box[1]) << c.osdPos;
        // With a text width of 60 and a left bearing of 1, the ink would start at 160 - 30 + 1 =
        // 131; one pixel is allowed for rounding.
        if (c.centre >= 0)
            EXPECT_NEAR(box[0], centredInk, 1.0) << c.osdPos;
        else if (c.left)
            EXPECT_LT(box[0], 20) << c.osdPos;
        else
            EXPECT_GT(box[1], WIDTH - 30) << c.osdPos;
        EXPECT_LE(box[1] - box[0], textWidth + 2);
        // Rows count from the bottom, so a top line must light a row above 200 and a bottom line
        // one below 40.
        if (c.top)
            EXPECT_GT(box[3], HEIGHT - 40) << c.osdPos;
        else
            EXPECT_LT(box[2], 40) << c.osdPos;
    }
}

TEST_F(RenderDataTest, NoiseTexturesComeFromBuffersFilledOnce) {
    NoiseBuffers& buffers = noiseBuffers();
    for (const std::vector<u8>& b : buffers)
        ASSERT_EQ(b.size(), NOISE_BUFFER_BYTES);
    // Flipping the bits guarantees a value different from the one filled in, so the mark survives
    // the restart only if the buffer is left alone.
    buffers[0][0] ^= 0xFF;
    const std::vector<u8> before = buffers[0];
    drawer.destroyRenderData();
    start();
    EXPECT_EQ(buffers[0], before) << "the second start filled the buffers again";
}

TEST_F(RenderDataTest, WithoutStoredProgramsOnlyCopyAndFillAreCompiled) {
    const auto& programs = CombinerProgramRegistry::instance().programs;
    ASSERT_EQ(programs.size(), 2u);
    // The registry is walked in its own order, so the cycle types are collected and sorted before
    // the comparison.
    std::vector<s32> cycles;
    for (const auto& entry : programs)
        cycles.push_back(combinerKeyCycleType(entry.first));
    std::sort(cycles.begin(), cycles.end());
    EXPECT_EQ(cycles, (std::vector<s32>{CombinerCycle::COPY, CombinerCycle::FILL}));
}

// Draws a full-window shaded rectangle (white, alpha 0.5) with the mux and other-mode low word;
// the share of pixels drawn and the number of distinct red values.
std::pair<f64, size_t> drawNoiseRectangle(PrimitiveDrawer& drawer, u64 mux, u32 otherModeL) {
    rdpState.colorImage.address = 0x100000;
    rdpState.colorImage.width = WIDTH;
    rdpState.depthImageAddress = 0x200000;
    rdpState.combineMux = mux;
    rdpState.otherModeH = 0; // 1-cycle
    rdpState.otherModeL = otherModeL;
    rdpState.scissor.lrx = WIDTH;
    rdpState.scissor.lry = HEIGHT;
    // Half the window as both scale and offset maps clip x -1 to -160 + 160 = 0 and x 1 to 320, so
    // the rectangle covers the window.
    geometryState.viewport = ViewportState{{WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                                           {WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                                           0,
                                           0,
                                           WIDTH,
                                           HEIGHT,
                                           0,
                                           1};
    geometryState.geometryMode = GEOMETRY_MODE_SHADE | 0x200;
    // The state above is written straight into the globals, so every change bit is raised to have
    // the drawer take it up.
    rdpState.changed = geometryState.changed = 0xFFFFFFFF;
    const f32 corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (u32 i = 0; i < 4; ++i) {
        TransformedVertex& t = vertexArrays.vertices[i];
        t = TransformedVertex{};
        t.x = corners[i][0];
        t.y = corners[i][1];
        t.w = 1.0f;
        t.r = t.g = t.b = 1.0f;
        t.a = 0.5f;
    }
    // The two triangles share the edge between vertices 1 and 2 and wind the same way, so they
    // tile the window and face the same side.
    drawer.appendTriangle(0, 1, 2);
    drawer.appendTriangle(1, 3, 2);
    // The triangles must be flushed before the read below, or they could still be waiting in the
    // batch.
    drawer.flushTriangles();
    std::vector<u8> p(size_t(WIDTH) * HEIGHT * 4);
    gl.Finish();
    gl.ReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    // Counts by red alone: shade is white and the target was cleared to black, so red 0 marks a
    // discarded pixel. Black also counts as one of the distinct reds.
    size_t drawn = 0;
    std::vector<bool> reds(256);
    for (size_t i = 0; i < p.size(); i += 4) {
        drawn += p[i] > 0 ? 1 : 0;
        reds[p[i]] = true;
    }
    return {f64(drawn) / (WIDTH * HEIGHT), size_t(std::count(reds.begin(), reds.end(), true))};
}

// Alpha compare against noise (dither compare): the noise texture discards about half the
// pixels of alpha 0.5, where a flat 0.5 would discard none.
TEST_F(RenderDataTest, AlphaDitherCompareDiscardsAgainstTheNoiseTexture) {
    if (isGLES2())
        GTEST_SKIP() << "no noise dither on OpenGL ES 2.0";
    const auto [share, reds] = drawNoiseRectangle(drawer, SHADE_MUX, 3);
    // Of 76800 pixels, between 23040 and 53760 must survive; the wide margin leaves room for the
    // noise's uneven spread.
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.7);
    (void)reds;
}

// A combiner of colour (NOISE - 0) x SHADE + 0 over white shade: the pixels take the noise
// texture's many values, not one grey.
TEST_F(RenderDataTest, CombinerReadingNoiseShowsTheNoiseTexture) {
    if (isGLES2())
        GTEST_SKIP() << "no noise texture fetch on OpenGL ES 2.0";
    constexpr u64 NOISE_MUX = 0x00727EE4FFFFF9FCull;
    const auto [share, reds] = drawNoiseRectangle(drawer, NOISE_MUX, 0);
    // A flat grey would give one red value, or two with black showing through.
    EXPECT_GT(reds, 32u);
    (void)share;
}

// A frame buffer of one colour, width x lines pixels, as the screen output hands it over.
std::unique_ptr<FrameBuffer> solidBuffer(u32 width, u32 lines, u8 grey) {
    auto buffer = std::make_unique<FrameBuffer>();
    buffer->width = width;
    buffer->height = lines;
    buffer->scale = 1.0f;
    buffer->fbo = gfxContext->createFramebuffer();
    TextureCacheEntry* texture = N64TextureCache::instance().createFrameBufferTexture(false);
    texture->width = texture->realWidth = static_cast<u16>(width);
    texture->height = texture->realHeight = static_cast<u16>(lines);
    texture->frameBufferTexture = 1;
    buffer->colorTexture = texture;
    // Alpha gets the grey value too. The vector must stay alive until initTexture2D has read it
    // through init.data.
    const std::vector<u8> pixels(size_t(width) * lines * 4, grey);
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(texture->name);
    init.width = width;
    init.height = lines;
    init.format = graphicsParameters::RGBA;
    init.internalFormat = gfxContext->convertInternalFormat(graphicsParameters::RGBA8);
    init.dataType = graphicsParameters::UNSIGNED_BYTE;
    init.data = pixels.data();
    gfxContext->initTexture2D(init);
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = buffer->fbo;
    attach.bufferTarget = graphicsParameters::DRAW_FRAMEBUFFER;
    attach.attachment = graphicsParameters::COLOR_ATTACHMENT0;
    attach.textureTarget = graphicsParameters::TEXTURE_2D;
    attach.textureHandle = init.handle;
    gfxContext->attachFramebufferTarget(attach);
    return buffer;
}

TEST_F(RenderDataTest, PassesThatAreOffHandTheirInputOn) {
    PostProcessor& post = PostProcessor::instance();
    ASSERT_EQ(post.passes.size(), 1u); // gamma only with the default settings
    EXPECT_EQ(post.process(nullptr), nullptr);
    // The checks below compare pointers, so a pass that is off must return the very same buffer,
    // not an equal copy.
    auto buffer = solidBuffer(64, 48, 0x40);
    // No VI gamma bit, no forced gamma.
    EXPECT_EQ(post.process(buffer.get()), buffer.get());
    EXPECT_EQ(post.gammaCorrectionPass(nullptr), nullptr);
    EXPECT_EQ(post.fxaaPass(buffer.get()), buffer.get());
    EXPECT_EQ(post.orientationCorrectionPass(buffer.get()), buffer.get());
}

TEST_F(RenderDataTest, GammaPassDrawsIntoAResultBufferOfTheSourceShape) {
    u32 status = 0x8; // the VI's gamma bit
    // The registers keep a pointer to this local, so it is cleared at the end of the test before
    // status goes out of scope.
    hostRegisters.VI_STATUS_REG = &status;
    PostProcessor& post = PostProcessor::instance();
    // The second size forces a taller result buffer; the third repeats the shape, so it covers a
    // call where the size has not changed.
    for (u32 lines : {240u, 480u, 480u}) {
        auto source = solidBuffer(320, lines, 0x40);
        FrameBuffer* result = post.process(source.get());
        ASSERT_NE(result, source.get());
        ASSERT_NE(result, nullptr);
        // 240 lines, then 480 lines of the same width: the result buffer follows the height.
        EXPECT_EQ(result->colorTexture->realWidth, 320);
        EXPECT_EQ(result->colorTexture->realHeight, lines);
        EXPECT_EQ(result->height, lines);
        // glReadPixels takes its pixels from the read framebuffer, so the result must be bound
        // there and not just for drawing.
        gfxContext->bindFramebuffer(graphicsParameters::READ_FRAMEBUFFER, result->fbo);
        u8 p[4] = {};
        gl.Finish();
        // The top line too: a result cut to 240 lines would have none there.
        gl.ReadPixels(10, lines - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        // (0x40 / 255) ^ (1 / 2) = 0.5009...: 128.
        EXPECT_NEAR(p[0], 128, 1) << lines;
        // 0.50098 x 255 = 127.75, which rounds to 128; the tolerance of 1 allows for other
        // rounding.
        EXPECT_NEAR(p[1], 128, 1) << lines;
    }
    hostRegisters.VI_STATUS_REG = nullptr;
}

} // namespace
