// Speed of the emulation core's byte-order and checksum helpers.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/Crc32.h"

// Times crc32Bytes over a 4096-byte buffer filled once with a fixed pattern; DoNotOptimize keeps
// each result in use, so the compiler cannot drop the call.
static void BM_Crc32Microcode(benchmark::State& state) {
    std::vector<u8> text(4096);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<u8>(i * 31);
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32Bytes(text.data(), text.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_Crc32Microcode);
