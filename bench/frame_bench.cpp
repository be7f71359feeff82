// Whole frames of the bundled scene through the loaded plugin, as the host program runs them:
// ProcessDList, UpdateScreen and ReadScreen.  bench_frame_gl draws the same triangles with a
// minimal GL program on the same kind of context; the ratio of the two is the plugin's overhead.
#include <benchmark/benchmark.h>

#include <vector>

#include "tools/host/PluginHost.h"
#include "tools/host/Scenes.h"

namespace {

void BM_SceneFrameThroughThePlugin(benchmark::State& state) {
    host::PluginFolder folder(VANTORIX_PLUGIN_FILE);
    host::GraphicsHost gfx;
    if (!gfx.load(folder.pluginPath())) {
        state.SkipWithError(gfx.error().c_str());
        return;
    }
    gfx.initiateGFX();
    gfx.romOpen();
    if (!host::buildScene(host::sceneNames().front(), gfx, nullptr)) {
        state.SkipWithError("no bundled scene");
        gfx.romClosed();
        return;
    }
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    for (auto _ : state) {
        gfx.processDList();
        gfx.updateScreen();
        gfx.readScreen(rgb, width, height);
        benchmark::DoNotOptimize(rgb.data());
    }
    gfx.romClosed();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SceneFrameThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
