// 2xSaI: its rules on a lone pixel, the collapsed border and the size limit.
#include <gtest/gtest.h>

#include "tests/textures/FilterImages.h"
#include "textures/filters/Scale2xSaI.h"

namespace {

using namespace filtertest;

// Feeds small in-memory images to the 2xSaI scaler and compares the doubled result pixel by pixel
// or as a whole image. Output buffers start out filled with a sentinel colour, so a call that
// writes nothing can be told from one that writes a wrong colour. Source pixel (x, y) owns the 2 x
// 2 output block that starts at (2x, 2y), and the expected positions follow from that.
constexpr uint32_t SENTINEL = 0xDEADBEEF;

Image scaled(const Image& in) {
    Image out(in.width * 2, in.height * 2, SENTINEL);
    scale2xSaI(in.pixels.data(), out.pixels.data(), in.width, in.height, in.width);
    return out;
}

TEST(Scale2xSaI, LonePixelInAField) {
    const uint32_t X = rgba(250, 10, 10), Y = rgba(10, 10, 250);
    Image source(7, 7, Y);
    source.at(3, 3) = X;
    const Image out = scaled(source);
    for (int by = 0; by < 7; ++by)
        for (int bx = 0; bx < 7; ++bx) {
            uint32_t block[4] = {Y, Y, Y, Y};
            if (bx == 3 && by == 3)
                block[0] = X; // (X, Y / Y, Y)
            if (bx == 3 && by == 2)
                block[2] = X; // the block above: (Y, Y / X, Y)
            // Walks the block row by row: i = 2 gives offset (0, 1), so block[2] is the lower left
            // pixel.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(out.at(2 * bx + (i & 1), 2 * by + i / 2), block[i])
                    << bx << "," << by << " pixel " << i;
        }
}

TEST(Scale2xSaI, UniformBorderRowsAndColumnsStayTheirColour) {
    const std::vector<uint32_t> palette = {grey(0), grey(255), rgba(200, 0, 0), rgba(0, 90, 0)};
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        Image source = randomImage(6, 6, palette, seed);
        const uint32_t top = rgba(1, 2, 3), left = rgba(4, 5, 6);
        for (int x = 0; x < 6; ++x)
            source.at(x, 0) = top;
        // Starts at row 1 so that the corner keeps the top colour, which output rows 0 and 1
        // expect across their full width.
        for (int y = 1; y < 6; ++y)
            source.at(0, y) = left;
        const Image out = scaled(source);
        for (int x = 0; x < 12; ++x)
            for (int y : {0, 1})
                EXPECT_EQ(out.at(x, y), top) << x << "," << y;
        for (int y = 2; y < 12; ++y)
            for (int x : {0, 1})
                EXPECT_EQ(out.at(x, y), left) << x << "," << y;
    }
}

TEST(Scale2xSaI, SmallAndOversizedImages) {
    EXPECT_EQ(scaled(Image(1, 1, grey(77))), Image(2, 2, grey(77)));
    EXPECT_EQ(scaled(Image(9, 9, grey(5, 6))), Image(18, 18, grey(5, 6)));
    // Sizes beyond the scaler's 16-bit counters are refused.
    const Image wide(65536, 1, grey(1));
    EXPECT_EQ(scaled(wide), Image(131072, 2, SENTINEL));
    Image none(2, 2, SENTINEL);
    // A zero width must leave the buffer untouched too, although both pointers are valid.
    scale2xSaI(wide.pixels.data(), none.pixels.data(), 0, 1, 0);
    EXPECT_EQ(none, Image(2, 2, SENTINEL));
}

} // namespace
