// The filter dispatcher and the per-pixel filters (sharpen, smooth, X2, deposterize) in plain
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "tests/textures/FilterImages.h"
#include "textures/filters/BasicFilters.h"
#include "textures/filters/TextureFilters.h"
#include "textures/filters/Xbrz.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

using namespace filtertest;

// Fills each destination before a filter runs, so a pixel the filter never wrote stands out in the
// comparison.
constexpr uint32_t SENTINEL = 0xDEADBEEF;

// Runs the dispatcher on a whole image in one call. The destination is sized by the factor for the
// given options and starts as SENTINEL, so options that run no routine return an image still full
// of it.
Image filtered(const Image& source, uint32_t options, uint32_t thread = 0) {
    const int f = textureFilterFactor(options);
    Image out(source.width * f, source.height * f, SENTINEL);
    applyTextureFilter(source.pixels.data(), source.width, source.height, out.pixels.data(),
                       out.pixels.size(), options, thread);
    return out;
}

// The work buffers belong to a process-wide pool, so each test sets them up and releases them
// again rather than leaning on an earlier test. If init fails, the fatal assertion keeps the test
// body from running.
class TextureFilters : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(WorkBufferPool::instance().init(64, 64)); }
    void TearDown() override { WorkBufferPool::instance().release(); }
};

// The two reddish entries differ by 4 in red and green, a step small enough for deposterizing to
// blend, while black and white give hard edges.
const std::vector<uint32_t> kPalette = {grey(0), grey(255), rgba(200, 40, 40), rgba(40, 200, 40),
                                        rgba(204, 44, 40, 128)};

TEST_F(TextureFilters, EveryModeKeepsAUniformImageUniformAtItsSize) {
    // Four different channel values, so swapped or dropped channels would show.
    const uint32_t colour = rgba(90, 160, 30, 200);
    const Image source(8, 8, colour);
    // Bits 8 to 11 select a scaling mode, the low byte selects a same-size filter and 0x1000 adds
    // deposterizing. The last three entries combine that bit with a scaler or a filter.
    const uint32_t options[] = {0x100,          0x200,          0x300,         0x400, 0x500, 0x600,
                                0x700,          0x800,          0x900,         0xA00, 0xB00, 0xC00,
                                0x001,          0x002,          0x003,         0x004, 0x010, 0x020,
                                0x1000 | 0x300, 0x1000 | 0x010, 0x1000 | 0xC00};
    for (uint32_t option : options) {
        const Image out = filtered(source, option);
        const int f = textureFilterFactor(option);
        EXPECT_EQ(out, Image(8 * f, 8 * f, colour)) << std::hex << option;
    }
}

TEST_F(TextureFilters, DispatchRunsOneRoutineOrNothing) {
    const Image source = randomImage(12, 10, kPalette, 7);
    // 2xBRZ with sharpening: only the scaler runs in this pass.
    Image xbrz(24, 20, SENTINEL);
    // A default config and a row range ending far past row 10 ask for the whole image, which is
    // what the dispatcher must match.
    const XbrzConfig config;
    ASSERT_TRUE(xbrzScale(2, source.pixels.data(), xbrz.pixels.data(), 12, 10, XBRZ_ARGB, &config,
                          0, 0x7FFFFFFF));
    EXPECT_EQ(filtered(source, 0x0810), xbrz);
    // An unassigned mode falls through to the filter byte.
    Image smooth(12, 10, SENTINEL);
    // Strength 1 is the low digit of 0x0D01. The comparison also needs mode 0xD to have factor 1,
    // since the expected image keeps the 12x10 size.
    smoothFilter(source.pixels.data(), 12, 10, smooth.pixels.data(), 1);
    EXPECT_EQ(filtered(source, 0x0D01), smooth);
    // An unknown filter, and deposterizing alone, write nothing.
    EXPECT_EQ(filtered(source, 0x0005), Image(12, 10, SENTINEL));
    EXPECT_EQ(filtered(source, 0x1000), Image(12, 10, SENTINEL));
}

TEST(TextureFiltersDeathTest, DebugBuildsCheckTheDestinationsRoom) {
#ifdef NDEBUG
    // With NDEBUG the assertion is compiled out, so the call would not stop and the death test
    // could not pass.
    GTEST_SKIP() << "the check is a debug-build assertion";
#else
    const Image source(4, 4, grey(3));
    // Mode 0x300 doubles both sides: 4x4 pixels become 8x8 = 64, and this buffer holds 63.
    std::vector<uint32_t> small(4 * 4 * 4 - 1);
    EXPECT_DEATH(
        applyTextureFilter(source.pixels.data(), 4, 4, small.data(), small.size(), 0x300, 0),
        "destination too small");
#endif
}

TEST_F(TextureFilters, DeposterizingRunsFirstAndIsSkippedWithoutWorkBuffers) {
    // Steps of 4 between flat runs: the deposterized source is smoother than the plain one.
    Image source(16, 8);
    // Columns 0-3 are 100, 4-7 are 104, and so on up to 112. At the first step the horizontal rule
    // turns 100, 100, 104, 104 into 100, 102, 102, 104, so the scaler gets a different source.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            source.at(x, y) = grey(100 + 4 * (x / 4));
    const Image plain = filtered(source, 0x300);
    EXPECT_NE(filtered(source, 0x1300), plain);
    // Thread index 99 has no work buffers: the pass runs on the source as it is.
    EXPECT_EQ(filtered(source, 0x1300, 99), plain);
}

TEST_F(TextureFilters, StripeEdgesAreImageEdges) {
    // Random pixels from strongly different colours make it all but certain that filtering rows 31
    // and 32 changes something.
    const Image source = randomImage(16, 64, {grey(0), grey(200), rgba(10, 90, 250)}, 3);
    Image out(16, 64, SENTINEL);
    for (int stripe = 0; stripe < 2; ++stripe) {
        // Counted in pixels: stripe 1 starts at 32 rows * 16 = 512 in both images, because
        // sharpening keeps the size.
        const size_t offset = size_t(stripe) * 32 * 16;
        applyTextureFilter(source.pixels.data() + offset, 16, 32, out.pixels.data() + offset, 0x10,
                           stripe);
    }
    const Image whole = filtered(source, 0x10);
    // Row 31 ends stripe 0 and row 32 starts stripe 1. Each call sees only its own 32 rows, so
    // both are copied as border rows.
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(out.at(x, 31), source.at(x, 31));
        EXPECT_EQ(out.at(x, 32), source.at(x, 32));
    }
    EXPECT_NE(whole, out); // in one call rows 31 and 32 are interior rows
    // Sharpening reaches one row up and down, so rows next to the stripe borders already have all
    // their neighbours inside the stripe and match the single call.
    for (int y : {1, 30, 33, 62})
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(out.at(x, y), whole.at(x, y)) << x << "," << y;
}

TEST_F(TextureFilters, EightStripeThreadsGiveWhatOneThreadGives) {
    const Image source = randomImage(16, 64, kPalette, 9);
    // Three of the four options deposterize first and so use the work buffers of their thread
    // index; 0x0B00 scales without that pass.
    for (uint32_t options : {0x1800u, 0x1500u, 0x0B00u, 0x1020u}) {
        const int f = textureFilterFactor(options);
        // A stripe is 8 rows of 16 pixels. Its target grows by the factor in both directions, so
        // with factor 2 it takes 128 * 4 = 512 pixels.
        const size_t sourceStripe = 8 * 16, targetStripe = sourceStripe * f * f;
        Image sequential(16 * f, 64 * f, SENTINEL), threaded(16 * f, 64 * f, SENTINEL);
        // The reference run uses the same stripes and indices, so both results have the same
        // stripe edges and only the concurrency differs.
        for (uint32_t s = 0; s < 8; ++s)
            applyTextureFilter(source.pixels.data() + s * sourceStripe, 16, 8,
                               sequential.pixels.data() + s * targetStripe, options, s);
        std::vector<std::thread> threads;
        // The stripe number is captured by value because the loop goes on changing it. The images
        // are captured by reference and outlive the threads, which are joined before the
        // comparison.
        for (uint32_t s = 0; s < 8; ++s)
            threads.emplace_back([&, s] {
                applyTextureFilter(source.pixels.data() + s * sourceStripe, 16, 8,
                                   threaded.pixels.data() + s * targetStripe, options, s);
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(threaded, sequential) << std::hex << options;
        // Equality alone would also hold if both runs left the same pixels unwritten.
        EXPECT_EQ(std::count(threaded.pixels.begin(), threaded.pixels.end(), SENTINEL), 0);
    }
}

// A 3x3 image: centre c among neighbours n; the filtered centre.
uint32_t sharpenedCentre(uint32_t c, uint32_t n, uint32_t strength) {
    const Image source = fromRows({{n, n, n}, {n, c, n}, {n, n, n}});
    Image out(3, 3, SENTINEL);
    sharpenFilter(source.pixels.data(), 3, 3, out.pixels.data(), strength);
    // Index 4 is the centre. The other eight lie on the border and must come through unchanged.
    for (int i : {0, 1, 2, 3, 5, 6, 7, 8})
        EXPECT_EQ(out.pixels[i], n);
    return out.at(1, 1);
}

// Strength 0x10 gives c + (c - mean) and 0x20 gives c + 2 * (c - mean), each channel on its own
// and limited to 255. With centre 50 and mean 10 that is 90 and 130. A channel below the mean is
// kept, not lowered.
TEST(SharpenFilter, RaisesChannelsAboveTheirNeighboursMean) {
    struct Case {
        uint32_t centre, neighbour, strength, expected;
    } cases[] = {
        {rgba(200, 0, 0, 0), rgba(0, 0, 0, 0), 0x10, rgba(255, 0, 0, 0)}, // 400 limited
        {grey(0), grey(200), 0x10, grey(0)},                              // below: kept
        {grey(50, 50), grey(10, 10), 0x10, grey(90, 90)},                 // (800 - 80) >> 3
        {grey(50, 50), grey(10, 10), 0x20, grey(130, 130)},               // (600 - 80) >> 2
        {grey(50, 50), grey(10, 10), 0x30, grey(90, 90)},                 // unknown: as 1
        {rgba(10, 10, 10, 200), rgba(10, 10, 10, 0), 0x10, rgba(10, 10, 10, 255)}, // alpha too
    };
    for (const Case& c : cases)
        EXPECT_EQ(sharpenedCentre(c.centre, c.neighbour, c.strength), c.expected)
            << std::hex << c.centre << " " << c.neighbour << " " << c.strength;
}

TEST(SmoothFilter, KernelsAndTheRowsTheyLeave) {
    // Strength 1 and 2 filter odd interior rows across the whole width.
    const Image column = fromRows(
        {{grey(0), grey(16)}, {grey(80), grey(8)}, {grey(160), grey(40)}, {grey(240), grey(0)}});
    // 7 is an unassigned strength and must act like 1.
    for (uint32_t strength : {1u, 2u, 7u}) {
        Image out(2, 4, SENTINEL);
        smoothFilter(column.pixels.data(), 2, 4, out.pixels.data(), strength);
        // The weights are 1, 6, 1 over 8, or 1, 2, 1 over 4. The left column is a straight ramp
        // and gives 80 either way; the right one tells them apart: (16 + 48 + 40) >> 3 = 13
        // against (16 + 16 + 40) >> 2 = 18.
        const int centre = strength == 2 ? 2 : 6, shift = strength == 2 ? 2 : 3;
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(out.at(x, 1), blend({{1, column.at(x, 0)},
                                           {uint32_t(centre), column.at(x, 1)},
                                           {1, column.at(x, 2)}},
                                          shift));
            // Row 2 is an interior row but an even one, so it is copied just like the first and
            // last rows.
            for (int y : {0, 2, 3})
                EXPECT_EQ(out.at(x, y), column.at(x, y));
        }
    }
    // Strength 3 and 4: only the centre of a 3x3 image changes.
    const Image square = fromRows({{grey(16), grey(32), grey(48)},
                                   {grey(64), grey(160), grey(80)},
                                   {grey(96), grey(112), grey(128)}});
    const uint32_t corners = 16 + 48 + 96 + 128, edges = 32 + 64 + 80 + 112;
    // Both sums are 288 and the weights add up to 16. Strength 3 gives (576 + 1280) >> 4 = 116,
    // strength 4 gives (288 + 576 + 640) >> 4 = 94.
    for (auto [strength, expected] : {std::pair{3u, (corners + edges + 8 * 160) >> 4},
                                      {4u, (corners + 2 * edges + 4 * 160) >> 4}}) {
        Image out(3, 3, SENTINEL);
        smoothFilter(square.pixels.data(), 3, 3, out.pixels.data(), strength);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(out.pixels[i], i == 4 ? grey(expected) : square.pixels[i]) << strength;
    }
}

TEST(ScaleX2, BlendsTowardsRightAndLowerNeighbours) {
    const Image source = fromRows({{grey(0, 0), grey(100, 100)}, {grey(200, 200), grey(40, 40)}});
    Image out(4, 4, SENTINEL);
    // The 8 and 16 are row pitches in bytes: 2 and 4 pixels of 4 bytes.
    scaleX2(source.pixels.data(), 8, out.pixels.data(), 16, 2, 2);
    // Each source pixel becomes a 2x2 block: itself, its mean with the right neighbour, its mean
    // with the lower one, and the mean of all four, as in (0 + 100 + 200 + 40) / 4 = 85. At the
    // right and bottom edges the pixel stands in for the neighbour it lacks.
    const uint32_t rows[4][4] = {
        {0, 50, 100, 100}, {100, 85, 70, 70}, {200, 120, 40, 40}, {200, 120, 40, 40}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(out.at(x, y), grey(rows[y][x], rows[y][x])) << x << "," << y;
    // Zero height writes nothing.
    Image untouched(4, 4, SENTINEL);
    scaleX2(source.pixels.data(), 8, untouched.pixels.data(), 16, 2, 0);
    EXPECT_EQ(untouched, Image(4, 4, SENTINEL));
}

TEST(Deposterize, SmoothsSmallStepsBetweenFlatRuns) {
    // The centre c moves to the mean of a and b only if it equals exactly one of them and differs
    // from the other by at most 8. So a step of 6 gives 103, a step of 9 is kept, and so are an
    // even ramp (100, 104, 108) and a lone peak (100, 108, 100).
    struct Case {
        uint32_t a, c, b, expected;
    } cases[] = {
        {100, 100, 106, 103}, {100, 100, 109, 100}, {100, 104, 108, 104},
        {100, 100, 100, 100}, {108, 100, 100, 104}, {100, 108, 100, 108},
    };
    for (const Case& k : cases) {
        // Green stays 0 while the other channels change, which shows that channels are judged
        // separately.
        const uint32_t a = rgba(k.a, 0, k.a, k.a), c = rgba(k.c, 0, k.c, k.c),
                       b = rgba(k.b, 0, k.b, k.b);
        const uint32_t expected = rgba(k.expected, 0, k.expected, k.expected);
        const Image row = fromRows({{a, c, b}});
        Image out(3, 1, SENTINEL);
        deposterizeHorizontal(row.pixels.data(), out.pixels.data(), 3, 0, 1);
        EXPECT_EQ(out, fromRows({{a, expected, b}})) << k.a << " " << k.c << " " << k.b;
        // The same three pixels stacked must give the same result from the vertical pass, with the
        // end rows copied.
        const Image column = fromRows({{a}, {c}, {b}});
        Image outColumn(1, 3, SENTINEL);
        deposterizeVertical(column.pixels.data(), outColumn.pixels.data(), 1, 3, 0, 3);
        EXPECT_EQ(outColumn, fromRows({{a}, {expected}, {b}}));
    }
    // An empty row range writes nothing.
    const Image row = fromRows({{grey(1), grey(2), grey(3)}});
    Image out(3, 1, SENTINEL);
    deposterizeHorizontal(row.pixels.data(), out.pixels.data(), 3, 1, 1);
    EXPECT_EQ(out, Image(3, 1, SENTINEL));
}

// A block of pixels whose last one lies just before a page without access.
class GuardedPixels {
  public:
    explicit GuardedPixels(size_t count) {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // Rounds the pixel bytes up to whole pages; one more page is mapped behind them as the
        // guard. With 4096-byte pages, 500 pixels take 2000 bytes, so 4096 + 4096 are mapped.
        const size_t bytes = (count * 4 + page - 1) / page * page;
        m_size = bytes + page;
        m_base = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(m_base, MAP_FAILED);
        mprotect(static_cast<char*>(m_base) + bytes, page, PROT_NONE);
        // Counts back from the guard page, so the block ends exactly where access ends and
        // touching even one pixel too far faults at once. In the example above the data starts at
        // byte 2096.
        m_pixels = reinterpret_cast<uint32_t*>(static_cast<char*>(m_base) + bytes) - count;
    }
    ~GuardedPixels() { munmap(m_base, m_size); }
    uint32_t* data() { return m_pixels; }

  private:
    void* m_base = nullptr;
    size_t m_size = 0;
    uint32_t* m_pixels = nullptr;
};

// The rule worked out channel by channel, for the expected values.
uint32_t deposterized(uint32_t above, uint32_t centre, uint32_t below) {
    uint32_t result = 0;
    for (int ch = 0; ch < 4; ++ch) {
        // Signed values, so that the differences below can go negative before std::abs.
        const int a = int(channelOf(above, ch)), c = int(channelOf(centre, ch)),
                  b = int(channelOf(below, ch));
        int v = c;
        // When a equals b, the centre is either already equal to both or a lone peak, and it is
        // kept in both cases.
        if (a != b && ((c == a && std::abs(b - c) <= 8) || (c == b && std::abs(a - c) <= 8)))
            v = (a + b) / 2;
        result |= uint32_t(v) << (8 * ch);
    }
    return result;
}

TEST(Deposterize, VerticalPassStaysInsideRowsThatAreNoMultipleOf32) {
    // 100 is no multiple of 32, so a loop that rounded the row width up would run past the last
    // row into the guard page.
    constexpr int W = 100, H = 5;
    // All steps between these greys are 4 or 8, within the limit, so both blended and kept pixels
    // turn up.
    const Image source = randomImage(W, H, {grey(100), grey(104), grey(108)}, 11);
    // Guarding both blocks catches reads past the source as well as writes past the target.
    GuardedPixels in(W * H), out(W * H);
    std::copy(source.pixels.begin(), source.pixels.end(), in.data());
    deposterizeVertical(in.data(), out.data(), W, H, 0, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint32_t expected = source.at(x, y);
            // The first and last rows lack a neighbour on one side and are expected as plain
            // copies.
            if (y > 0 && y < H - 1)
                expected = deposterized(source.at(x, y - 1), expected, source.at(x, y + 1));
            ASSERT_EQ(out.data()[y * W + x], expected) << x << "," << y;
        }
}

} // namespace
