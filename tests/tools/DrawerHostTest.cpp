// Display lists drawn by the loaded plugin off-screen and read back through ReadScreen: shaded
// triangles, depth, scissor and viewport.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

using host::SceneBuilder;
using host::SceneCommand;
using host::SceneTask;

// The window is 640 x 480 and the VI 320 x 240: every N64 pixel is 2 x 2 window pixels.
constexpr int WINDOW_WIDTH = 640, WINDOW_HEIGHT = 480, SCALE = 2;
constexpr uint32_t COLOR_IMAGE = 0x00400000, DEPTH_IMAGE = 0x00480000;
constexpr uint32_t PROJECTION = 0x00210000, MODELVIEW = 0x00210040, VIEWPORT = 0x00210080;
constexpr uint32_t VERTICES = 0x00220000;
// Base-family (type 0) commands.
constexpr uint32_t G_MTX = 0x01000000, G_MOVEMEM = 0x03000000, G_VTX = 0x04000000;
constexpr uint32_t G_TRI1 = 0xBF000000, G_SETGEOMETRYMODE = 0xB7000000, G_ENDDL = 0xB8000000;
constexpr uint32_t ZBUFFER = 0x1, SHADE = 0x4, SMOOTH = 0x200;

struct Rgb {
    int r, g, b;
};

struct Vertex {
    int16_t x, y, z;
    Rgb color;
};

uint32_t scissorWord(int x, int y) {
    return static_cast<uint32_t>(x * 4) << 12 | static_cast<uint32_t>(y * 4);
}

class DrawerHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Depth clears go through a fragment-depth rectangle or the GL depth clear.
        testsupport::writePluginSettings(folder.path(),
                                         std::string("generalEmulation\\useFragmentDepthWrite=") +
                                             (fragmentDepthWrite() ? "1" : "0") + "\n");
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.reg(host::VI_ORIGIN) = COLOR_IMAGE;
        gfx.romOpen();

        SceneTask task;
        // A base-family microcode, known by its CRC.
        scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised");
        // x -160..160 and y -120..120 fill the picture; z -1000..1000 is the depth range, +z near.
        const float ortho[4][4] = {
            {1.0f / 160, 0, 0, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, -1.0f / 1000, 0}, {0, 0, 0, 1}};
        scene.writeMatrix(PROJECTION, ortho);
        scene.writeIdentityMatrix(MODELVIEW);
        scene.writeScreenViewport(VIEWPORT, 320, 240);
    }
    void TearDown() override { gfx.romClosed(); }
    virtual bool fragmentDepthWrite() const { return false; }

    // Clears colour and depth, loads the matrices and a whole-picture viewport and scissor.
    std::vector<SceneCommand> frameStart(uint32_t otherModeL) {
        return {
            {0xFE000000, DEPTH_IMAGE},
            {0xFF10013F, DEPTH_IMAGE}, // the depth image as colour image: a depth clear
            {0xED000000, scissorWord(320, 240)},
            {0xEF300000, 0},          // fill cycle
            {0xF7000000, 0xFFFCFFFC}, // the depth clear word
            {0xF64FC3BC, 0},          // 0,0 - 319,239
            {0xFF10013F, COLOR_IMAGE},
            {0xF7000000, 0x00010001}, // black
            {0xF64FC3BC, 0},
            {0xEF000000, otherModeL}, // 1-cycle
            {0xFCFFFFFF, 0xFFFE793C}, // combine: shade
            {G_MTX | 0x030040, PROJECTION},
            {G_MTX | 0x020040, MODELVIEW},
            {G_MOVEMEM | 0x800010, VIEWPORT},
            {G_SETGEOMETRYMODE, SHADE | SMOOTH | ZBUFFER},
        };
    }

    // Writes the vertices and appends their load and one triangle per three of them.
    void addTriangles(std::vector<SceneCommand>& list, const std::vector<Vertex>& vertices) {
        for (size_t i = 0; i < vertices.size(); ++i) {
            const Vertex& v = vertices[i];
            scene.writeVertex(VERTICES + 16 * static_cast<uint32_t>(i), v.x, v.y, v.z, 0, 0,
                              static_cast<uint8_t>(v.color.r), static_cast<uint8_t>(v.color.g),
                              static_cast<uint8_t>(v.color.b), 255);
        }
        const uint32_t n = static_cast<uint32_t>(vertices.size());
        list.push_back({G_VTX | (n - 1) << 20 | n * 16, VERTICES});
        for (uint32_t i = 0; i + 2 < n; i += 3)
            list.push_back({G_TRI1, (i * 10) << 16 | ((i + 1) * 10) << 8 | (i + 2) * 10});
    }

    // Runs the list, shows the frame and reads it back (RGB, top row first).
    void draw(std::vector<SceneCommand> list) {
        list.push_back({0xE9000000, 0}); // full sync
        list.push_back({G_ENDDL, 0});
        scene.writeCommands(SceneTask{}.displayList, list);
        gfx.processDList();
        gfx.updateScreen();
        ASSERT_TRUE(gfx.readScreen(rgb, width, height));
        ASSERT_EQ(width, WINDOW_WIDTH);
        ASSERT_EQ(height, WINDOW_HEIGHT);
    }

    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }

    // The scenes are symmetric about the picture's middle line, so each check holds for the
    // mirrored row as well: the two rows of one N64 line pair must match.
    void expectColor(int x, int y, Rgb want, int tolerance = 2) const {
        for (int row : {y, WINDOW_HEIGHT - 1 - y}) {
            const Rgb got = at(x, row);
            EXPECT_NEAR(got.r, want.r, tolerance) << "at " << x << "," << row;
            EXPECT_NEAR(got.g, want.g, tolerance) << "at " << x << "," << row;
            EXPECT_NEAR(got.b, want.b, tolerance) << "at " << x << "," << row;
        }
    }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
    SceneBuilder scene{gfx};
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255}, BLACK{0, 0, 0};

// Window x of the centre of window pixel px, in N64 model units (x = -160 at the left edge).
double modelX(int px) {
    return (px + 0.5) / SCALE - 160.0;
}

TEST_F(DrawerHostTest, ShadedTriangleShowsItsInterpolatedColours) {
    // Red at the two left corners, green at the right tip: the colour depends on x only.
    std::vector<SceneCommand> list = frameStart(0);
    addTriangles(list, {{-100, -80, 0, RED}, {100, 0, 0, GREEN}, {-100, 80, 0, RED}});
    draw(list);
    ASSERT_FALSE(HasFatalFailure());
    for (int px : {210, 280, 320, 400, 440}) {
        const double t = (modelX(px) + 100.0) / 200.0; // green weight
        const Rgb want{static_cast<int>(std::lround(255 * (1 - t))),
                       static_cast<int>(std::lround(255 * t)), 0};
        // Rows 230..249 lie on the middle line; 180 is within the triangle for x < 0.
        expectColor(px, 236, want);
        if (modelX(px) < 0)
            expectColor(px, 180, want);
    }
    expectColor(100, 240, BLACK); // left of the triangle
    expectColor(560, 240, BLACK); // right of its tip
    expectColor(320, 60, BLACK);  // above (and below) it
}

// Both ways of clearing the depth image.
class DrawerHostDepthTest : public DrawerHostTest, public ::testing::WithParamInterface<bool> {
  protected:
    bool fragmentDepthWrite() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(DepthClears, DrawerHostDepthTest, ::testing::Bool());

TEST_P(DrawerHostDepthTest, NearerOfTwoOverlappingTrianglesShows) {
    constexpr uint32_t depthCompareAndUpdate = 0x30;
    // A far red triangle pointing right and a near blue one pointing left; they overlap in the
    // middle.  Both orders of drawing show the near one there.
    const std::vector<Vertex> far = {
        {-120, -90, -300, RED}, {60, 0, -300, RED}, {-120, 90, -300, RED}};
    const std::vector<Vertex> near = {
        {120, -90, 300, BLUE}, {120, 90, 300, BLUE}, {-60, 0, 300, BLUE}};
    for (bool nearFirst : {false, true}) {
        SCOPED_TRACE(nearFirst ? "near first" : "far first");
        std::vector<SceneCommand> list = frameStart(depthCompareAndUpdate);
        std::vector<Vertex> both = nearFirst ? near : far;
        const std::vector<Vertex>& second = nearFirst ? far : near;
        both.insert(both.end(), second.begin(), second.end());
        addTriangles(list, both);
        draw(list);
        ASSERT_FALSE(HasFatalFailure());
        expectColor(320, 236, BLUE); // the overlap
        expectColor(160, 236, RED);  // the far one alone
        expectColor(480, 236, BLUE); // the near one alone
        expectColor(320, 40, BLACK);
    }
}

TEST_F(DrawerHostTest, ScissorAndViewportCutTheTriangles) {
    // A square over the whole picture, as two triangles.
    const std::vector<Vertex> square = {{-160, -120, 0, GREEN}, {160, -120, 0, GREEN},
                                        {160, 120, 0, GREEN},   {-160, -120, 0, GREEN},
                                        {160, 120, 0, GREEN},   {-160, 120, 0, GREEN}};
    // Scissor x 40..280, lines 60..180 (window 80..560, rows near 120..360: the VI's vertical
    // start may move the picture by a few rows, so the row checks keep a margin).
    std::vector<SceneCommand> list = frameStart(0);
    list.push_back({0xED000000 | scissorWord(40, 60), scissorWord(280, 180)});
    addTriangles(list, square);
    draw(list);
    ASSERT_FALSE(HasFatalFailure());
    expectColor(82, 132, GREEN);
    expectColor(557, 240, GREEN);
    expectColor(77, 240, BLACK);
    expectColor(563, 240, BLACK);
    expectColor(320, 108, BLACK);

    // A viewport of x 80..240 and lines 60..180: the square fills only that area.
    const int16_t scale[4] = {80 * 4, 60 * 4, 0x1FF, 0},
                  translate[4] = {160 * 4, 120 * 4, 0x1FF, 0};
    scene.writeViewport(VIEWPORT, scale, translate);
    list = frameStart(0);
    addTriangles(list, square);
    draw(list);
    ASSERT_FALSE(HasFatalFailure());
    expectColor(162, 132, GREEN);
    expectColor(477, 240, GREEN);
    expectColor(157, 240, BLACK);
    expectColor(483, 240, BLACK);
    expectColor(320, 108, BLACK);
}

} // namespace
