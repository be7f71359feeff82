// Filling the noise buffers: thread split, seeds and the per-thread generators.
#include "renderer/drawer/NoiseBuffers.h"

#include <algorithm>
#include <ctime>
#include <random>
#include <thread>

#include "renderer/DisplayWindow.h"

// The array is created on first use and never deleted, so no destructor runs at process exit and
// the reference stays valid for late callers.
NoiseBuffers& noiseBuffers() {
    static NoiseBuffers* buffers = new NoiseBuffers;
    return *buffers;
}

// With two or more threads timeSeed goes unused, so the same thread count gives the same bytes in
// each run.
std::vector<NoiseFillShare> planNoiseFill(u32 hardwareThreads, u32 timeSeed) {
    std::vector<NoiseFillShare> shares;
    if (hardwareThreads <= 1) {
        shares.push_back({0, NOISE_BUFFER_COUNT, timeSeed});
        return shares;
    }
    // Rounds up: 4 threads give (30 + 3) / 4 = 8, hence shares 0-8, 8-16, 16-24 and, for the
    // caller, 24-30.
    const u32 chunk = (NOISE_BUFFER_COUNT + hardwareThreads - 1) / hardwareThreads;
    std::mt19937 seeds; // default seed 5489
    u32 start = 0;
    do {
        shares.push_back(
            {start, std::min(start + chunk, NOISE_BUFFER_COUNT), static_cast<u32>(seeds())});
        start += chunk;
    } while (start < NOISE_BUFFER_COUNT - chunk);
    shares.push_back({start, NOISE_BUFFER_COUNT, static_cast<u32>(seeds())});
    return shares;
}

void fillNoiseShare(NoiseBuffers& buffers, const NoiseFillShare& share) {
    // minstd_rand refuses a seed of 0 mod its modulus by taking 1; the seed stays as given.
    std::minstd_rand generator(share.seed);
    for (u32 i = share.first; i < share.last && i < NOISE_BUFFER_COUNT; ++i)
        for (u8& byte : buffers[i])
            byte = static_cast<u8>(generator());
}

void fillNoiseBuffers(u32 hardwareThreads) {
    showProgressMessage(L"INIT NOISE TEXTURES. PLEASE WAIT...");
    NoiseBuffers& buffers = noiseBuffers();
    // The buffers get their full size before a thread starts, as fillNoiseShare writes in place.
    // The shares don't overlap, so no lock is needed.
    for (std::vector<u8>& buffer : buffers)
        buffer.assign(NOISE_BUFFER_BYTES, 0);
    const std::vector<NoiseFillShare> shares =
        planNoiseFill(hardwareThreads, static_cast<u32>(std::time(nullptr)));
    std::vector<std::thread> threads;
    threads.reserve(shares.size());
    for (size_t i = 0; i + 1 < shares.size(); ++i)
        threads.emplace_back(fillNoiseShare, std::ref(buffers), shares[i]);
    fillNoiseShare(buffers, shares.back());
    // The threads hold a reference to the buffers, so all must end before the caller may read
    // them.
    for (std::thread& thread : threads)
        thread.join();
    showProgressMessage(L"");
}

void fillNoiseBuffers() {
    fillNoiseBuffers(std::thread::hardware_concurrency());
}
