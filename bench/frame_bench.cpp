// Whole frames of the bundled scene through the loaded plugin, as the host program runs them:
// ProcessDList, UpdateScreen and ReadScreen.  bench_frame_gl draws the same triangles with a
// minimal GL program on the same kind of context; the ratio of the two is the plugin's overhead.
#include <benchmark/benchmark.h>

#include "bench/PluginBench.h"
#include "tools/host/Scenes.h"

namespace {

void BM_SceneFrameThroughThePlugin(benchmark::State& state) {
    host::PluginFolder folder(VANTORIX_PLUGIN_FILE);
    host::GraphicsHost gfx;
    if (!benchhost::loadPlugin(state, folder, gfx))
        return;
    gfx.romOpen();
    if (!host::buildScene(host::sceneNames().front(), gfx, nullptr)) {
        state.SkipWithError("no bundled scene");
        gfx.romClosed();
        return;
    }
    benchhost::runFrames(state, gfx);
    gfx.romClosed();
}
BENCHMARK(BM_SceneFrameThroughThePlugin)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
