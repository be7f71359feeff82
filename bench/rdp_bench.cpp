// Speed of the RDP command FIFO and of the TMEM loads.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "tests/support/FakeHost.h"

namespace {

// Builds a patterned fake RDRAM for each benchmark and runs RDP work against it through the global
// emulator state. The FIFO benchmark writes a command list into memory and points the DPC
// registers at it. The load benchmarks first set the texture image and tile 7, then repeat a
// single load, which depends on both.
constexpr u32 RDRAM_SIZE = 0x400000;

// A fresh session over the shared fake host with patterned RDRAM, for the run of one benchmark.
struct BenchMemory : testsupport::FakeHost {
    // The base is constructed first, so rdram() is ready for the fill. The product wraps at 32
    // bits and spreads the values: offset 4 holds 2027808452.
    BenchMemory() : FakeHost(RDRAM_SIZE) {
        for (u32 i = 0; i < RDRAM_SIZE; i += 4)
            rdram().write32(i, i * 2654435761u);
    }
};

} // namespace

// A typical state-setting list: tile, tile size, texture image, load block, colours, combine.
static void BM_RdpFifoCommands(benchmark::State& state) {
    BenchMemory memory;
    // Eight commands of two words each, in the order high word, low word.
    const std::vector<u32> pattern = {
        0xFD100000, 0x00100000, // texture image
        0xF5100000, 0x07000000, // set tile 7
        0xF3000000, 0x073FF100, // load block
        0xF5101000, 0x00000000, // set tile 0
        0xF2000000, 0x0007C07C, // tile size
        0xFA000000, 0xFF8040FF, // primitive colour
        0xFC121824, 0xFF33FFFF, // combine
        0xEF000CF0, 0x00504240, // other mode
    };
    const u32 commands = 2048;
    u32 address = 0x200000;
    // 2048 commands are 4096 words, so the pattern repeats 256 times. The list fills 0x200000 to
    // 0x203FFF, inside RDRAM and clear of the texture data at 0x100000.
    for (u32 i = 0; i < commands * 2; ++i)
        rdram().write32(address + 4 * i, pattern[i % pattern.size()]);
    for (auto _ : state) {
        // Both registers are set again in each iteration so that the whole list is pending. The
        // end is exclusive: 0x200000 + 2048 * 8 = 0x204000.
        memory.words.DPC_CURRENT_REG = address;
        memory.words.DPC_END_REG = address + commands * 8;
        processRDPList();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * commands);
}
BENCHMARK(BM_RdpFifoCommands);

static void BM_TmemLoadTile16(benchmark::State& state) {
    BenchMemory memory;
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 64, 0x100000);
    // A row of 64 texels at 2 bytes is 128 bytes, which gives the line length of 16 64-bit words.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 16, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    for (auto _ : state)
        loadTile(7, 0, 0, 63 << 2, 31 << 2);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 64 * 32 * 2);
}
BENCHMARK(BM_TmemLoadTile16);

static void BM_TmemLoadTile32(benchmark::State& state) {
    BenchMemory memory;
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 32, 0x100000);
    // TMEM splits 32-bit texels between its two halves, so a row of 32 takes 64 bytes in each half
    // and the line is 8 words.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 8, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    for (auto _ : state)
        loadTile(7, 0, 0, 31 << 2, 31 << 2);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 32 * 32 * 4);
}
BENCHMARK(BM_TmemLoadTile32);

static void BM_TmemLoadBlock(benchmark::State& state) {
    BenchMemory memory;
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, 0x100000);
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0);
    for (auto _ : state)
        rdpLoadBlock(7, 0, 0, 2047, 0x100);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_TmemLoadBlock);

static void BM_TmemLoadTlut(benchmark::State& state) {
    BenchMemory memory;
    setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 256, 0x100000);
    // TMEM word 0x100 is the start of the upper half, where palettes are kept.
    setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, 0x100, 7, 0, 0, 0, 0, 0, 0, 0);
    for (auto _ : state)
        loadTLUT(7, 0, 0, 255 << 2, 0);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 256);
}
BENCHMARK(BM_TmemLoadTlut);
