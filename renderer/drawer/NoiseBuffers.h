// The random bytes of the noise textures: filled once per process, on several threads.
#pragma once
#include <array>
#include <vector>

#include "core/Types.h"

inline constexpr u32 NOISE_BUFFER_COUNT = 30;
inline constexpr u32 NOISE_TEXTURE_WIDTH = 640;
inline constexpr u32 NOISE_TEXTURE_HEIGHT = 580;
inline constexpr u32 NOISE_BUFFER_BYTES = NOISE_TEXTURE_WIDTH * NOISE_TEXTURE_HEIGHT;

using NoiseBuffers = std::array<std::vector<u8>, NOISE_BUFFER_COUNT>;
NoiseBuffers& noiseBuffers();

// One share of the fill: buffers [first, last) from the given seed.
struct NoiseFillShare {
    u32 first = 0;
    u32 last = 0;
    u32 seed = 0;
};
// The split over n hardware threads: with n of 2 or more, chunks of ceil(30 / n) buffers for
// n - 1 or fewer fill threads and the rest for the caller (the last share); one share on the
// caller's thread otherwise (n 0 counts as 1).  Seeds come from one MT19937 in default seed in
// the order of the shares; the single share takes timeSeed.
std::vector<NoiseFillShare> planNoiseFill(u32 hardwareThreads, u32 timeSeed);

// Fills buffers [share.first, share.last) from a generator of the share's own (minimal standard
// linear congruential, std::minstd_rand), one low byte per output.
void fillNoiseShare(NoiseBuffers& buffers, const NoiseFillShare& share);

// Resizes all 30 buffers to 640 x 580 bytes and fills them over the machine's threads, with a
// progress message while it runs.
void fillNoiseBuffers();
// The same with a given thread count (tests and benchmarks).
void fillNoiseBuffers(u32 hardwareThreads);
