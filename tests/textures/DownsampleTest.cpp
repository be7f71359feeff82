// The down-sampler: its refusals, output size and centres, and its filter taps seen through
// single bright pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/textures/FilterImages.h"
#include "textures/filters/TextureFilters.h"

namespace {

using namespace filtertest;

// A malloc'ed copy, as the pack loader hands images over.
uint32_t* heapCopy(const Image& image) {
    auto* block = static_cast<uint32_t*>(std::malloc(image.pixels.size() * 4));
    std::memcpy(block, image.pixels.data(), image.pixels.size() * 4);
    return block;
}

struct Shrunk {
    bool ok;
    Image image;
};

Shrunk shrink(const Image& source, int step) {
    uint32_t* pixels = heapCopy(source);
    int32_t w = source.width, h = source.height;
    const bool ok = downsampleImage(pixels, w, h, step);
    Shrunk result{ok, Image(w, h)};
    std::memcpy(result.image.pixels.data(), pixels, size_t(w) * h * 4);
    std::free(pixels);
    return result;
}

TEST(DownsampleImage, RefusesWithoutChangingAnything) {
    const Image source(10, 10, grey(9));
    for (int step : {0, 1, -3}) {
        const Shrunk r = shrink(source, step);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.image, source);
    }
    // A size below the step would leave no row (or column): refused, not a 0-high texture.
    for (auto [w, h] : {std::pair{5000, 1}, {1, 5000}, {3, 9}}) {
        const Shrunk r = shrink(Image(w, h, grey(1)), 4);
        EXPECT_FALSE(r.ok) << w << "x" << h;
        EXPECT_EQ(r.image, Image(w, h, grey(1)));
    }
    uint32_t* none = nullptr;
    int32_t w = 8, h = 8;
    EXPECT_FALSE(downsampleImage(none, w, h, 2));
    EXPECT_EQ(w, 8);
}

TEST(DownsampleImage, UniformImagesKeepTheirValue) {
    for (uint32_t colour : {grey(200, 255), rgba(255, 0, 17, 128), grey(1, 0)})
        for (int step : {2, 3, 8}) {
            const Shrunk r = shrink(Image(40, 24, colour), step);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.image, Image(40 / step, 24 / step, colour)) << std::hex << colour << step;
        }
}

TEST(DownsampleImage, OutputPixelsAreCentredOnEveryStepthSourcePixel) {
    // 10 x 10 by 3: centres at rows and columns 0, 3 and 6; the tap of weight 1/3 at (3, 6)
    // reaches output (1, 2) only (the others are zeros of the sinc), as 200 / 3 / 3.
    Image source(10, 10, rgba(0, 0, 0, 0));
    source.at(3, 6) = rgba(200, 0, 0, 0);
    const Shrunk r = shrink(source, 3);
    ASSERT_TRUE(r.ok);
    Image expected(3, 3, 0);
    expected.at(1, 2) = rgba(22, 0, 0, 0);
    EXPECT_EQ(r.image, expected);
}

TEST(DownsampleImage, StepTwoTaps) {
    // weight[0] = 0.5, weight[1] = 0.31285, weight[2] about 0, weight[3] = -0.09056, and all
    // taps sum to about 1.0022. Each case: background, one pixel of 200 that many rows below
    // output row 2's centre (row 4), the value at output (2, 2) (source column 4).
    struct Case {
        uint32_t background;
        int rowsBelow;
        uint32_t expected;
    } cases[] = {
        {0, 0, 50},   // 200 x 0.5 = 100, x 0.5
        {0, 1, 31},   // 200 x 0.31285 = 62.57 -> 62, x 0.5
        {0, 2, 0},    // a zero of the sinc
        {100, 3, 95}, // 100 x 1.0022 - 9.056 = 91.16 -> 91; 0.5 x 91 + 0.5022 x 100 = 95.7
        {0, 3, 0},    // a negative sum is clamped to 0
    };
    for (const Case& c : cases) {
        Image source(20, 20, grey(c.background, 0));
        source.at(4, 4 + c.rowsBelow) = grey(200, 0);
        const Shrunk r = shrink(source, 2);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(channelOf(r.image.at(2, 2), 0), c.expected) << c.background << " " << c.rowsBelow;
        // The same, turned on its side.
        const Shrunk turned = shrink(transform(source, 4), 2);
        EXPECT_EQ(channelOf(turned.image.at(2, 2), 1), c.expected);
    }
}

TEST(DownsampleImage, OvershootIsClampedBeforeTheSecondPass) {
    // A bright band over black overshoots above 255 right at it, then rings below 0 beside it.
    Image source(16, 16, grey(0));
    for (int x = 0; x < 16; ++x)
        for (int y = 8; y < 16; ++y)
            source.at(x, y) = grey(255);
    const Shrunk r = shrink(source, 2);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.image.at(3, 7), grey(255));
    EXPECT_EQ(r.image.at(3, 3), grey(0)); // centred two rows above the band
}

} // namespace
