// Set-up shared by the benchmarks that time frames through the loaded graphics plugin.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tools/host/PluginHost.h"

namespace benchhost {

// A plugin that does not load skips the benchmark with the loader's reason.
inline bool loadPlugin(benchmark::State& state, const host::PluginFolder& folder,
                       host::GraphicsHost& gfx) {
    if (!gfx.load(folder.pluginPath())) {
        state.SkipWithError(gfx.error().c_str());
        return false;
    }
    gfx.initiateGFX();
    return true;
}

// Whole frames as the host program runs them: ProcessDList, UpdateScreen and ReadScreen, so the
// GPU work is finished inside the timing.
inline void runFrames(benchmark::State& state, host::GraphicsHost& gfx) {
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    for (auto _ : state) {
        gfx.processDList();
        gfx.updateScreen();
        gfx.readScreen(rgb, width, height);
        benchmark::DoNotOptimize(rgb.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace benchhost
