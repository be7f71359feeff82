// The display-mode source: a fixed list where no X display can be opened, a replacement in tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform/DisplayModes.h"

namespace {

TEST(DisplayModesTest, WithoutADisplayAFixedListOfThirtyTwoBitModesIsOffered) {
    const char* display = std::getenv("DISPLAY");
    // Copied before setenv, because the pointer from getenv may no longer hold the old value once
    // the variable is changed.
    const std::string saved = display != nullptr ? display : "";
    setenv("DISPLAY", ":no-such-display", 1);
    EXPECT_FALSE(platform::x11DisplayReachable());
    const auto modes = platform::displayModes();
    // Restored before the first ASSERT, which would leave the test early and keep the bad display
    // for later tests. An unset variable is unset again, not left as an empty one.
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
    else
        unsetenv("DISPLAY");
    ASSERT_FALSE(modes.empty());
    for (const platform::DisplayMode& mode : modes) {
        EXPECT_EQ(mode.bitsPerPixel, 32u);
        EXPECT_GT(mode.width, 0u);
        EXPECT_GT(mode.height, 0u);
        EXPECT_EQ(mode.refresh, 60u);
    }
}

TEST(DisplayModesTest, AReplacedSourceIsUsedUntilItIsReset) {
    platform::setDisplayModeSource([] {
        return std::vector<platform::DisplayMode>{{16, 320, 240, 50}};
    });
    const auto modes = platform::displayModes();
    // The source is global, so it is reset before the ASSERT can return; modes already holds its
    // own copy.
    platform::setDisplayModeSource({});
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].bitsPerPixel, 16u);
    EXPECT_EQ(modes[0].width, 320u);
}

} // namespace
