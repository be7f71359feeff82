// The noise fill's split over threads, its seeds and its per-thread generators.
#include <random>

#include <gtest/gtest.h>

#include "renderer/drawer/NoiseBuffers.h"

namespace {

TEST(NoiseBuffersTest, ThreadSplitByHardwareThreads) {
    struct Case {
        u32 threads;
        std::vector<std::pair<u32, u32>> shares; // the last one is the caller's
    };
    std::vector<std::pair<u32, u32>> ones;
    for (u32 i = 0; i < 30; ++i)
        ones.push_back({i, i + 1});
    const Case cases[] = {
        {0, {{0, 30}}}, // an unknown count works on the caller alone
        {1, {{0, 30}}}, {2, {{0, 15}, {15, 30}}}, {4, {{0, 8}, {8, 16}, {16, 24}, {24, 30}}},
        {32, ones},
    };
    for (const Case& c : cases) {
        const std::vector<NoiseFillShare> plan = planNoiseFill(c.threads, 1234);
        std::vector<std::pair<u32, u32>> got;
        for (const NoiseFillShare& s : plan)
            got.push_back({s.first, s.last});
        EXPECT_EQ(got, c.shares) << c.threads << " threads";
    }
    // Seeds: the single share takes the time seed; split shares take MT19937's outputs from its
    // default seed in order.
    EXPECT_EQ(planNoiseFill(1, 1234)[0].seed, 1234u);
    std::mt19937 reference;
    for (const NoiseFillShare& s : planNoiseFill(4, 1234))
        EXPECT_EQ(s.seed, static_cast<u32>(reference()));
}

TEST(NoiseBuffersTest, EachShareFillsOnlyItsBuffersFromItsOwnGenerator) {
    NoiseBuffers buffers;
    for (std::vector<u8>& b : buffers)
        b.assign(64, 0);
    fillNoiseShare(buffers, {3, 5, 42});
    // The minimal standard generator from seed 42, one low byte per output.
    std::minstd_rand reference(42);
    for (u32 i = 0; i < 30; ++i)
        for (u8 byte : buffers[i]) {
            if (i < 3 || i >= 5)
                ASSERT_EQ(byte, 0) << "buffer " << i << " is not the share's";
            else
                ASSERT_EQ(byte, static_cast<u8>(reference()));
        }
}

TEST(NoiseBuffersTest, FillGivesThirtyFullBuffers) {
    fillNoiseBuffers(4);
    for (const std::vector<u8>& b : noiseBuffers()) {
        ASSERT_EQ(b.size(), 371200u);
        // Random bytes: far from constant.
        size_t zeros = 0;
        for (u8 byte : b)
            zeros += byte == 0 ? 1 : 0;
        EXPECT_LT(zeros, b.size() / 64);
    }
    EXPECT_NE(noiseBuffers()[0], noiseBuffers()[29]);
}

} // namespace
