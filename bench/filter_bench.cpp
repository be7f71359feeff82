// Benchmarks of the texture enhancement filters: every mode over a 256 x 256 texture in Mpixel/s
// of source, on one thread and cut into 8 stripes on 8 threads, and the down-sampler from
// 8192 x 8192 to 4096 x 4096.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "textures/filters/TextureFilters.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

// Both benchmarks work on a generated image and report source pixels per second. filterMode
// prepares the work buffers and the chosen filter before timing, then filters the image whole or
// as horizontal bands, one thread to a band. downsample8192 hands a fresh copy of a large image to
// the down-sampler on each pass.
constexpr int SIZE = 256;

struct ModeCase {
    const char* name;
    u32 options;
};
// The benchmark's mode argument is an index into this table, and its range follows the table's
// size.
const ModeCase modes[] = {
    {"X2", 0x100},
    {"2xSaI", 0x200},
    {"HQ2X", 0x300},
    {"LQ2X", 0x400},
    {"HQ4X", 0x500},
    {"HQ2XS", 0x600},
    {"LQ2XS", 0x700},
    {"2xBRZ", 0x800},
    {"3xBRZ", 0x900},
    {"4xBRZ", 0xA00},
    {"5xBRZ", 0xB00},
    {"6xBRZ", 0xC00},
    {"smooth1", 0x001},
    {"smooth2", 0x002},
    {"smooth3", 0x003},
    {"smooth4", 0x004},
    {"sharp1", 0x010},
    {"sharp2", 0x020},
    {"deposterize+HQ2X", 0x1300},
};

// A texture with flat areas, edges and noise, as game art has.
std::vector<u32> texture(int w, int h) {
    std::vector<u32> pixels(size_t(w) * h);
    // The fixed seed gives the same pixels on every run.
    std::mt19937 random(17);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blocks of 16 x 24 pixels take the values 0, 60, 120 or 180. Noise adds at most 63,
            // so the sum stays within a byte at 243.
            const u32 band = ((x / 16 + y / 24) & 3) * 60;
            const u32 noise = (random() % 8 == 0) ? random() & 0x3F : 0;
            pixels[size_t(y) * w + x] = 0xFF000000u | ((band + noise) & 0xFF) |
                                        (((x * 255 / w) & 0xFF) << 8) | ((band ^ 0xC0) << 16);
        }
    return pixels;
}

void filterMode(benchmark::State& state) {
    const ModeCase& mode = modes[state.range(0)];
    const int stripes = static_cast<int>(state.range(1));
    state.SetLabel(mode.name);
    WorkBufferPool::instance().init(SIZE, SIZE);
    prepareTextureFilters(mode.options);
    const std::vector<u32> source = texture(SIZE, SIZE);
    const int factor = textureFilterFactor(mode.options);
    // Both sides grow by the factor: a factor of 4 needs 1024 x 1024 pixels.
    std::vector<u32> destination(size_t(SIZE) * factor * SIZE * factor);
    // The stripe count must divide SIZE, or the remaining rows would go unfiltered; 8 stripes get
    // 32 rows each.
    const int rows = SIZE / stripes;
    for (auto _ : state) {
        if (stripes == 1) {
            applyTextureFilter(source.data(), SIZE, SIZE, destination.data(), mode.options, 0);
        } else {
            // Starting and joining the threads is part of the measured time.
            std::vector<std::thread> threads;
            for (int s = 0; s < stripes; ++s)
                threads.emplace_back([&, s] {
                    // Bands do not overlap in the destination: with factor 2, stripe 1 reads from
                    // pixel 8192 and writes from 32768. s is captured by value because the loop
                    // goes on changing it.
                    applyTextureFilter(source.data() + size_t(s) * rows * SIZE, SIZE, rows,
                                       destination.data() +
                                           size_t(s) * rows * factor * SIZE * factor,
                                       mode.options, static_cast<u32>(s));
                });
            for (std::thread& t : threads)
                t.join();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(SIZE) * SIZE * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
// Real time is used because the main thread's processor time would miss the work of the stripe
// threads.
BENCHMARK(filterMode)
    ->ArgsProduct({benchmark::CreateDenseRange(0, int(std::size(modes)) - 1, 1), {1, 8}})
    ->ArgNames({"mode", "stripes"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void downsample8192(benchmark::State& state) {
    constexpr int FROM = 8192;
    const std::vector<u32> source = texture(FROM, FROM);
    for (auto _ : state) {
        state.PauseTiming();
        // The 256 MiB copy is made with the clock stopped, while the free below is timed.
        u32* pixels = static_cast<u32*>(std::malloc(source.size() * 4));
        std::memcpy(pixels, source.data(), source.size() * 4);
        s32 w = FROM, h = FROM;
        state.ResumeTiming();
        if (!downsampleImage(pixels, w, h, 2))
            state.SkipWithError("down-sampling failed");
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    state.counters["Mpixel/s"] = benchmark::Counter(
        double(FROM) * FROM * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
// Two fixed passes keep the untimed copying short.
BENCHMARK(downsample8192)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
