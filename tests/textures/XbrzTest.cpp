// xBRZ: distances, blends, the documented 2x2 case, stripes and the colour table's memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <vector>

#include "tests/textures/FilterImages.h"
#include "textures/filters/TextureFilters.h"
#include "textures/filters/Xbrz.h"

namespace {

using namespace filtertest;

constexpr uint32_t SENTINEL = 0xDEADBEEF;

// xBRZ names channels by bit position: A 24-31, R 16-23, G 8-15, B 0-7.
constexpr uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

Image scaled(uint32_t factor, const Image& in, XbrzColorFormat format = XBRZ_ARGB, int yFirst = 0,
             int yLast = 0x7FFFFFFF, Image* into = nullptr) {
    Image out(in.width * int(factor), in.height * int(factor), SENTINEL);
    Image& target = into != nullptr ? *into : out;
    const XbrzConfig config;
    EXPECT_TRUE(xbrzScale(factor, in.pixels.data(), target.pixels.data(), in.width, in.height,
                          format, &config, yFirst, yLast));
    return target;
}

TEST(XbrzDistance, TableAndAlpha) {
    const uint32_t black = argb(255, 0, 0, 0), white = argb(255, 255, 255, 255);
    EXPECT_DOUBLE_EQ(xbrzDistanceRgb(black, white), 255.0);
    EXPECT_DOUBLE_EQ(xbrzDistanceRgb(white, black), 255.0);
    EXPECT_DOUBLE_EQ(xbrzDistanceRgb(white, white), 1.0);
    // Halved differences: +2 is seen as 1, -2 as -3.
    EXPECT_NE(xbrzDistanceRgb(0x000002, 0x000000), xbrzDistanceRgb(0x000000, 0x000002));
    EXPECT_DOUBLE_EQ(xbrzDistanceArgb(argb(0, 255, 0, 0), argb(0, 0, 0, 255)), 0.0);
    EXPECT_DOUBLE_EQ(xbrzDistanceArgb(argb(0, 0, 0, 0), black), 255.0);
}

TEST(XbrzBlend, BothFormats) {
    struct Case {
        uint32_t target, colour, m, d;
        XbrzColorFormat format;
        uint32_t expected;
    } cases[] = {
        {argb(255, 0, 0, 0), argb(255, 255, 255, 255), 21, 100, XBRZ_ARGB, argb(255, 53, 53, 53)},
        {argb(255, 0, 0, 0), argb(255, 255, 255, 255), 1, 2, XBRZ_ARGB, argb(255, 127, 127, 127)},
        {argb(0, 9, 9, 9), argb(0, 200, 1, 1), 1, 2, XBRZ_ARGB, 0},
        {argb(255, 40, 50, 60), argb(0, 200, 1, 1), 1, 4, XBRZ_ARGB, argb(191, 40, 50, 60)},
        {argb(255, 0, 0, 0), argb(255, 255, 255, 255), 1, 2, XBRZ_RGB, argb(0, 127, 127, 127)},
    };
    for (const Case& c : cases) {
        uint32_t t = c.target;
        xbrzBlend(t, c.colour, c.m, c.d, c.format);
        EXPECT_EQ(t, c.expected) << std::hex << c.target << " " << c.colour;
    }
}

TEST(XbrzScale, WhiteCornerOfATwoByTwoImage) {
    // One white pixel among black: only its corner that faces the middle of the image is
    // blended (Corner case, with black). At (0, 0) that is its bottom-right corner; at (0, 1)
    // its top-right one, which shows how the kernels are turned.
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
    struct Pixel {
        int x, y;
        uint32_t value;
    };
    struct Case {
        uint32_t factor;
        int whiteX, whiteY;
        std::vector<Pixel> blended;
    } cases[] = {
        {2, 0, 0, {{1, 1, 0xFFC9C9C9}}}, // 255 x 79 / 100
        // 255 x 32 / 100 at the corner, 255 x 91 / 100 beside it.
        {4, 0, 1, {{3, 4, 0xFF515151}, {3, 5, 0xFFE8E8E8}, {2, 4, 0xFFE8E8E8}}},
    };
    for (const Case& c : cases) {
        Image source(2, 2, black);
        source.at(c.whiteX, c.whiteY) = white;
        const int f = int(c.factor);
        Image expected(2 * f, 2 * f, black);
        for (int y = 0; y < f; ++y)
            for (int x = 0; x < f; ++x)
                expected.at(c.whiteX * f + x, c.whiteY * f + y) = white;
        for (const Pixel& p : c.blended)
            expected.at(p.x, p.y) = p.value;
        EXPECT_EQ(scaled(c.factor, source), expected) << "factor " << c.factor;
    }
}

TEST(XbrzScale, ThinImagesAreReplicatedAndBadArgumentsWriteNothing) {
    const Image row = fromRows({{argb(255, 9, 0, 0), argb(255, 0, 200, 0), argb(0, 0, 0, 255)}});
    for (uint32_t factor = 2; factor <= 6; ++factor) {
        const Image out = scaled(factor, row);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                ASSERT_EQ(out.at(x, y), row.at(x / int(factor), 0));
        EXPECT_EQ(scaled(factor, transform(row, 4)), transform(out, 4));
    }
    const Image source(4, 4, argb(255, 1, 2, 3));
    const XbrzConfig config;
    for (auto [factor, format, first, last] : {std::tuple{1u, XBRZ_ARGB, 0, 4},
                                               {7u, XBRZ_ARGB, 0, 4},
                                               {2u, XbrzColorFormat(2), 0, 4},
                                               {2u, XBRZ_ARGB, 3, 3},
                                               {2u, XBRZ_ARGB, 5, 9}}) {
        Image out(24, 24, SENTINEL);
        xbrzScale(factor, source.pixels.data(), out.pixels.data(), 4, 4, format, &config, first,
                  last);
        EXPECT_EQ(out, Image(24, 24, SENTINEL)) << factor << " " << format << " " << first;
    }
}

TEST(XbrzScale, StripesGiveTheWholeImage) {
    const std::vector<uint32_t> palette = {argb(255, 0, 0, 0), argb(255, 255, 255, 255),
                                           argb(255, 200, 30, 30), argb(128, 30, 200, 30),
                                           argb(0, 0, 0, 0)};
    const Image source = randomImage(13, 17, palette, 5);
    for (uint32_t factor = 2; factor <= 6; ++factor) {
        const Image whole = scaled(factor, source);
        for (int k : {1, 4, 8, 16}) {
            Image split(source.width * int(factor), source.height * int(factor), SENTINEL);
            scaled(factor, source, XBRZ_ARGB, k, 0x7FFFFFFF, &split);
            // The lower stripe writes only its own rows.
            for (int y = 0; y < k * int(factor); ++y)
                ASSERT_EQ(split.at(0, y), SENTINEL);
            scaled(factor, source, XBRZ_ARGB, 0, k, &split);
            ASSERT_EQ(split, whole) << "factor " << factor << " split at " << k;
        }
        EXPECT_NE(whole, scaled(factor, source, XBRZ_RGB));
    }
}

TEST(XbrzScale, RgbFormatBlendsWithoutAlpha) {
    const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
    const Image out = scaled(2, fromRows({{white, black}, {black, black}}), XBRZ_RGB);
    EXPECT_EQ(out.at(0, 0), white);
    EXPECT_EQ(out.at(1, 1) >> 24, 0u);
}

#if !defined(__SANITIZE_ADDRESS__)
// In a process with too little address space for the colour table: xBRZ passes are refused and
// the texture is enlarged by copying blocks instead; exits 0 when that holds.
[[noreturn]] void filterWithTooLittleMemory() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (48u << 20);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
    const Image source = fromRows({{0xFFFFFFFF, 0xFF000000}, {0xFF000000, 0xFF000000}});
    Image out(4, 4, SENTINEL);
    const bool prepared = prepareTextureFilters(0x0800);
    applyTextureFilter(source.pixels.data(), 2, 2, out.pixels.data(), 0x0800, 0);
    // Enlarged by copying blocks instead.
    const bool copied = out.at(1, 1) == 0xFFFFFFFF && out.at(3, 3) == 0xFF000000;
    std::exit(!prepared && copied ? 0 : 1);
}
#endif

// Runs in a fresh process (the table must not exist yet) whose address space is too small for it.
TEST(XbrzDeathTest, MissingMemoryForTheColourTableIsNoCrash) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(filterWithTooLittleMemory(), ::testing::ExitedWithCode(0), "");
#endif
}

} // namespace
