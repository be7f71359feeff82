// The bundled z-sort scene drawn by the loaded plugin off-screen (type 15 objects of screen
// vertices in quarter pixels), read back through ReadScreen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

TEST(ZSortHost, TheGreenQuadFillsItsRectangle) {
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    testsupport::writePluginSettings(folder.path());
    const testsupport::SceneFrame frame = testsupport::runSceneFrame(folder.path(), "zsort");
    const std::vector<uint8_t>& rgb = frame.rgb;
    const host::SceneInfo& info = frame.info;
    ASSERT_EQ(frame.width, 640);
    ASSERT_EQ(frame.height, 480);
    EXPECT_NE(info.microcode.find("type 15"), std::string::npos);
    const std::string log = testsupport::readFile(folder.path() / "vantorix.log");
    EXPECT_EQ(log.find("not interpreted"), std::string::npos);

    // The quad spans 80..240 x 60..180 of the 320 x 240 image, which the window shows at twice
    // the size: 160..480 x 120..360.  The triangle covers its middle.
    const auto green = [&](int x, int y) {
        const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
        return rgb[i] < 40 && rgb[i + 1] > 200 && rgb[i + 2] < 40;
    };
    struct Point {
        int x, y;
        bool inside;
    };
    const Point points[] = {{164, 124, true},  {476, 124, true},  {164, 356, true},
                            {476, 356, true},  {320, 140, true},  {156, 240, false},
                            {484, 240, false}, {320, 116, false}, {320, 364, false},
                            {320, 280, false}, {40, 40, false}};
    for (const Point& p : points)
        EXPECT_EQ(green(p.x, p.y), p.inside) << p.x << "," << p.y;
    const size_t t = (static_cast<size_t>(280) * 640 + 320) * 3;
    EXPECT_GT(rgb[t], 200) << "the triangle in front is orange";
}

} // namespace
