// HQ2X, HQ2XS, LQ2X, LQ2XS and HQ4X: neighbour tests, the all-alike pattern, edges and symmetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/textures/FilterImages.h"
#include "textures/filters/Hq2x.h"
#include "textures/filters/Hq4x.h"
#include "textures/filters/HqRules.h"

namespace {

using namespace filtertest;

using Scaler = std::function<Image(const Image&)>;

Image run2x(void (*scale)(const uint32_t*, uint32_t, uint32_t*, uint32_t, int32_t, int32_t),
            const Image& in) {
    Image out(in.width * 2, in.height * 2, 0xDEADBEEF);
    scale(in.pixels.data(), in.width * 4, out.pixels.data(), in.width * 8, in.width, in.height);
    return out;
}

Image run4x(const Image& in) {
    Image out(in.width * 4, in.height * 4, 0xDEADBEEF);
    scaleHq4x(in.pixels.data(), out.pixels.data(), in.width, in.height, in.width, in.width * 16);
    return out;
}

struct Variant {
    const char* name;
    Scaler scale;
    int factor;
};

const Variant kVariants[] = {
    {"HQ2X", [](const Image& i) { return run2x(scaleHq2x, i); }, 2},
    {"HQ2XS", [](const Image& i) { return run2x(scaleHq2xS, i); }, 2},
    {"LQ2X", [](const Image& i) { return run2x(scaleLq2x, i); }, 2},
    {"LQ2XS", [](const Image& i) { return run2x(scaleLq2xS, i); }, 2},
    {"HQ4X", run4x, 4},
};

TEST(HqxScalers, MirroredOrRotatedImagesGiveMirroredOrRotatedResults) {
    // Colours that are alike, nearly alike and far apart for each neighbour test.
    const std::vector<uint32_t> palette = {grey(0),           grey(60),          grey(200),
                                           rgba(200, 30, 30), rgba(30, 60, 200), rgba(0, 0, 0, 0),
                                           rgba(24, 0, 0)};
    for (const Variant& v : kVariants)
        for (uint32_t seed = 1; seed <= 6; ++seed) {
            const Image source = randomImage(7, 5, palette, seed);
            const Image scaled = v.scale(source);
            for (int t = 1; t < 8; ++t)
                ASSERT_EQ(v.scale(transform(source, t)), transform(scaled, t))
                    << v.name << " seed " << seed << " transform " << t;
        }
}

TEST(HqxRuleTables, OutputsUseOnlyTheirCornersPixelsAndTheScalersBlends) {
    using hqx::Blend;
    // Neighbourhood positions that touch each corner (top-left, top-right, bottom-left,
    // bottom-right): the centre, the two edge neighbours and the diagonal.
    const std::vector<uint8_t> corner[4] = {{4, 1, 3, 0}, {4, 1, 5, 2}, {4, 7, 3, 6}, {4, 7, 5, 8}};
    auto check = [&](const hqx::Op& op, int k, const std::vector<Blend>& blends) {
        for (uint8_t p : {op.a, op.b, op.c})
            EXPECT_NE(std::find(corner[k].begin(), corner[k].end(), p), corner[k].end());
        EXPECT_NE(std::find(blends.begin(), blends.end(), op.blend), blends.end());
        // The centre takes part, except in an even blend of two neighbours.
        if (op.blend != Blend::B1_1) {
            EXPECT_EQ(op.a, 4);
        }
    };
    const std::vector<Blend> hq2x = {Blend::Copy,   Blend::B3_1,   Blend::B2_1_1, Blend::B3_3_2,
                                     Blend::B5_2_1, Blend::B6_1_1, Blend::B14_1_1};
    const std::vector<Blend> lq2x = {Blend::Copy,   Blend::B3_1,   Blend::B2_1_1,
                                     Blend::B3_3_2, Blend::B6_1_1, Blend::B14_1_1};
    const std::vector<Blend> hq4x = {Blend::Copy, Blend::B3_1,   Blend::B2_1_1, Blend::B7_1,
                                     Blend::B1_1, Blend::B5_2_1, Blend::B6_1_1, Blend::B5_3};
    for (int pattern = 0; pattern < 256; ++pattern)
        for (int k = 0; k < 4; ++k) {
            for (const auto& [table, blends] :
                 {std::pair{&hqx::hq2xTable(), &hq2x}, std::pair{&hqx::lq2xTable(), &lq2x}}) {
                const hqx::Rule& rule = (*table)[pattern][k];
                check(rule.alike, k, *blends);
                check(rule.differ, k, *blends);
            }
            // HQ4X: the 2x2 quarter of the block at that corner.
            const int row0 = k < 2 ? 0 : 2, column0 = (k & 1) ? 2 : 0;
            for (int i = 0; i < 4; ++i) {
                const hqx::Rule& rule =
                    hqx::hq4xTable()[pattern][(row0 + i / 2) * 4 + column0 + i % 2];
                check(rule.alike, k, hq4x);
                check(rule.differ, k, hq4x);
            }
        }
}

TEST(HqxScalers, UniformAndSinglePixelImagesStayFlat) {
    for (const Variant& v : kVariants) {
        const uint32_t c = rgba(12, 200, 77, 9);
        EXPECT_EQ(v.scale(Image(5, 4, c)), Image(5 * v.factor, 4 * v.factor, c)) << v.name;
        EXPECT_EQ(v.scale(Image(1, 1, c)), Image(v.factor, v.factor, c)) << v.name;
    }
}

TEST(Hq2xColorsDiffer, Thresholds) {
    struct Case {
        uint32_t a, b;
        bool differ;
    } cases[] = {
        {grey(40), grey(104), false},           // sum of differences 192
        {grey(40), grey(105), true},            // 195
        {rgba(0, 0, 0), rgba(29, 0, 0), true},  // red against blue 29
        {rgba(0, 0, 0), rgba(28, 0, 0), false}, //
        {rgba(10, 0, 0), rgba(0, 25, 0), true}, // green against red and blue: 60
        {grey(100, 0), grey(100, 255), false},  // alpha ignored
        {rgba(7, 7, 7), rgba(0, 0, 0), false},  // low three bits ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hq2xColorsDiffer(c.a, c.b), c.differ) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(hq2xColorsDiffer(c.b, c.a), c.differ);
    }
}

// A 3x3 neighbourhood whose outer pixels all differ from the centre only a little.
const Image kAlike = fromRows({{grey(41), grey(42), grey(43)},
                               {grey(44), grey(40), grey(45)},
                               {grey(46), grey(47), rgba(41, 46, 40)}});

TEST(Hq2x, AllAlikeNeighboursGiveTheEvenBlends) {
    const Image out = run2x(scaleHq2x, kAlike);
    const uint32_t c1 = kAlike.at(1, 0), c3 = kAlike.at(0, 1), c4 = kAlike.at(1, 1),
                   c5 = kAlike.at(2, 1), c7 = kAlike.at(1, 2);
    EXPECT_EQ(out.at(2, 2), blend({{2, c4}, {1, c1}, {1, c3}}, 2));
    EXPECT_EQ(out.at(3, 2), blend({{2, c4}, {1, c1}, {1, c5}}, 2));
    EXPECT_EQ(out.at(2, 3), blend({{2, c4}, {1, c3}, {1, c7}}, 2));
    EXPECT_EQ(out.at(3, 3), blend({{2, c4}, {1, c5}, {1, c7}}, 2));
}

TEST(Hq2x, EdgesRepeatTheBorderRowsAndColumns) {
    // Rows and columns outside the image repeat its border, so a flat border row and column
    // keep their pixel in the outer corner of the top-left block.
    const Image source = fromRows({{grey(100), grey(100), grey(100)},
                                   {grey(100), grey(0), grey(0)},
                                   {grey(100), grey(0), grey(0)}});
    const Image out = run2x(scaleHq2x, source);
    EXPECT_EQ(out.at(0, 0), grey(100));
    EXPECT_EQ(out.at(5, 5), grey(0));
}

TEST(Hq2xS, BrightnessRangeDecidesWhichNeighboursDiffer) {
    // One neighbour above an otherwise black 3x3 image.
    auto withAbove = [](uint32_t above) {
        Image image(3, 3, rgba(0, 0, 0));
        image.at(1, 0) = above;
        return run2x(scaleHq2xS, image).at(2, 2);
    };
    // (8, 0, 0): brightness range 16, threshold 7: pattern 0, the even 2:1:1 blend.
    EXPECT_EQ(withAbove(rgba(8, 0, 0)),
              blend({{2, rgba(0, 0, 0)}, {1, rgba(8, 0, 0)}, {1, rgba(0, 0, 0)}}, 2));
    // (0, 8, 0): range 24, threshold 10: that neighbour differs and the blend is another.
    EXPECT_NE(withAbove(rgba(0, 8, 0)),
              blend({{2, rgba(0, 0, 0)}, {1, rgba(0, 8, 0)}, {1, rgba(0, 0, 0)}}, 2));
}

TEST(Hq4xYuv, ConversionAndThresholds) {
    EXPECT_EQ(rgbToYuv(grey(0)), 0x008080u);
    EXPECT_EQ(rgbToYuv(rgba(255, 255, 255, 0)), (191u << 16) | (128u << 8) | 128u);
    struct Case {
        uint32_t a, b, differ;
    } cases[] = {
        {grey(0), grey(64), 0},             // Y 0 and 48
        {grey(0), grey(66), 1},             // Y 49
        {rgba(0, 0, 0), rgba(29, 0, 0), 0}, // U 128 and 135, V 128 and 124
        {rgba(0, 0, 0), rgba(32, 0, 0), 1}, // U 136
        {rgba(0, 0, 0), rgba(0, 28, 0), 1}, // V 135
        {grey(90, 0), grey(90, 255), 0},    // alpha ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(yuvColorsDiffer(c.a, c.b), c.differ) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(yuvColorsDiffer(c.b, c.a), c.differ);
    }
}

TEST(Hq4x, AllAlikeNeighboursGiveTheRowByRowBlends) {
    const Image out = run4x(kAlike);
    const uint32_t w2 = kAlike.at(1, 0), w4 = kAlike.at(0, 1), w5 = kAlike.at(1, 1),
                   w6 = kAlike.at(2, 1), w8 = kAlike.at(1, 2);
    auto b211 = [&](uint32_t b, uint32_t c) { return blend({{2, w5}, {1, b}, {1, c}}, 2); };
    auto b521 = [&](uint32_t b, uint32_t c) { return blend({{5, w5}, {2, b}, {1, c}}, 3); };
    auto b611 = [&](uint32_t b, uint32_t c) { return blend({{6, w5}, {1, b}, {1, c}}, 3); };
    const uint32_t expected[4][4] = {
        {b211(w2, w4), b521(w2, w4), b521(w2, w6), b211(w2, w6)},
        {b521(w4, w2), b611(w4, w2), b611(w6, w2), b521(w6, w2)},
        {b521(w4, w8), b611(w4, w8), b611(w6, w8), b521(w6, w8)},
        {b211(w8, w4), b521(w8, w4), b521(w8, w6), b211(w8, w6)},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.at(4 + x, 4 + y), expected[y][x]) << x << "," << y;
}

TEST(Hq4x, AlphaOnlyDifferencesAreAlikeButBlended) {
    Image image(3, 3, grey(100, 0));
    image.at(1, 1) = grey(100, 255);
    const Image out = run4x(image);
    // Alike, so pattern 0: the corner pixel is (2 x 255 + 0 + 0) >> 2 in alpha.
    EXPECT_EQ(out.at(4, 4), grey(100, 127));
}

} // namespace
