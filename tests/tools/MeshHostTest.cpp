// The mesh microcode's bundled scene drawn by the loaded plugin off-screen: a quad of four red
// corners over the dark blue fill, read back through ReadScreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

TEST(MeshHost, RedQuadOverTheFill) {
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    testsupport::writePluginSettings(folder.path());
    const testsupport::SceneFrame frame = testsupport::runSceneFrame(folder.path(), "mesh");
    const std::vector<uint8_t>& rgb = frame.rgb;
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    const std::string log = testsupport::readFile(folder.path() / "vantorix.log");
    EXPECT_EQ(log.find("not interpreted"), std::string::npos) << log;

    const auto pixel = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
    };
    // The fill colour 0x1091 of the 16-bit image: 5-bit channels 2, 2 and 8.
    const auto isFill = [](const std::vector<int>& p) {
        return std::abs(p[0] - 16) <= 8 && std::abs(p[1] - 16) <= 8 && std::abs(p[2] - 66) <= 8;
    };
    const auto isRed = [](const std::vector<int>& p) {
        return p[0] >= 240 && p[1] <= 8 && p[2] <= 8;
    };
    // The quad covers 120 x 120 units around the middle: pixels 200..439 by 120..359 of the
    // 640 x 480 picture.
    EXPECT_TRUE(isRed(pixel(320, 240)));
    EXPECT_TRUE(isRed(pixel(205, 125)));
    EXPECT_TRUE(isFill(pixel(190, 110))) << "outside the quad's corner";
    EXPECT_TRUE(isFill(pixel(30, 30)));
}

} // namespace
