// The bundled lit mesh drawn by the loaded plugin off-screen through the base and the second
// command family, read back through ReadScreen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

class BundledScenesHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::writePluginSettings(folder.path());
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
    }
    void TearDown() override { gfx.romClosed(); }

    // Lays out the scene, runs its list, shows the frame and reads it back.
    std::vector<uint8_t> render(const std::string& name, host::SceneInfo& info) {
        std::vector<uint8_t> rgb;
        EXPECT_TRUE(host::buildScene(name, gfx, &info));
        gfx.processDList();
        if (info.afterList)
            info.afterList(gfx);
        gfx.updateScreen();
        int width = 0, height = 0;
        EXPECT_TRUE(gfx.readScreen(rgb, width, height));
        EXPECT_EQ(width, 640);
        EXPECT_EQ(height, 480);
        return rgb;
    }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
};

TEST_F(BundledScenesHostTest, SecondFamilyMeshMatchesTheBaseFamilyMesh) {
    host::SceneInfo baseInfo, secondInfo;
    const std::vector<uint8_t> base = render("lit-mesh", baseInfo);
    const std::vector<uint8_t> second = render("lit-mesh-2", secondInfo);
    ASSERT_EQ(base.size(), 640u * 480u * 3u);
    ASSERT_EQ(second.size(), base.size());
    EXPECT_NE(secondInfo.microcode.find("type 18"), std::string::npos);
    // Fewer commands: one vertex load per band and two triangles per command.
    EXPECT_LT(secondInfo.commands, baseInfo.commands);

    const std::string log = testsupport::readFile(folder.path() / "vantorix.log");
    EXPECT_EQ(log.find("unknown ucode"), std::string::npos);
    EXPECT_EQ(log.find("not interpreted"), std::string::npos);

    // The sphere is drawn (lit in the middle, the dark blue fill in the corner) ...
    const auto pixel = [&](const std::vector<uint8_t>& rgb, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    const std::vector<int> middle = pixel(second, 320, 240), corner = pixel(second, 20, 20);
    EXPECT_GT(middle[0], 150) << middle[0];
    EXPECT_LT(corner[0], 40) << corner[0];
    EXPECT_GT(corner[2], corner[0]);
    // ... and every pixel as the base family draws it.
    size_t differing = 0;
    for (size_t i = 0; i < base.size(); ++i)
        differing += base[i] != second[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
}

// The frame-buffer scenes: an auxiliary colour image sampled as a texture, and a frame that the
// CPU writes into RDRAM and reports through FBWrite.  Colours as the scenes write them, at 5 bits
// a channel: the RDP's fills widen a channel v to v x 255 / 31, the RDRAM upload to v x 8.
TEST_F(BundledScenesHostTest, FrameBufferScenesShowTheirPictures) {
    const auto pixel = [](const std::vector<uint8_t>& rgb, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    struct Probe {
        int x, y;
        std::vector<int> rgb;
    };
    const struct {
        const char* scene;
        std::vector<Probe> probes;
    } cases[] = {
        // The aux image enlarged four times at window (64, 144): bars 128 wide, then the checker.
        {"fb-texture",
         {{128, 200, {255, 41, 41}},
          {384, 200, {58, 90, 255}},
          {96, 330, {255, 255, 255}},
          {160, 330, {16, 16, 16}},
          {48, 48, {255, 41, 41}}}},
        // Colour bars over the upper two thirds, a grey ramp below.
        {"cpu-frame",
         {{440, 100, {248, 0, 0}},
          {520, 100, {0, 0, 248}},
          {120, 100, {248, 248, 0}},
          {20, 400, {0, 0, 0}},
          {620, 400, {240, 240, 240}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        gfx.romClosed();
        gfx.romOpen();
        host::SceneInfo info;
        const std::vector<uint8_t> rgb = render(c.scene, info);
        ASSERT_EQ(rgb.size(), 640u * 480u * 3u);
        for (const Probe& p : c.probes)
            EXPECT_EQ(pixel(rgb, p.x, p.y), p.rgb) << p.x << "," << p.y;
    }
}

} // namespace
