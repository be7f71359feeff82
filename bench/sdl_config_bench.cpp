// One frame of the SDL plugin's configuration window with its log full and expanded: the form
// through the toolkit alone, and the whole frame drawn on SDL's off-screen GL window.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "gui.h"
#include "gui_renderer.h"

namespace {

int textWidth(UiFont, const char* text, int len) {
    return r_get_text_width(text, len);
}
int textHeight(UiFont) {
    return r_get_text_height();
}

// A context whose "Log" header is expanded, over a log of 64,000 characters.
std::unique_ptr<UiContext> formWithFullLog() {
    logbuf[0] = '\0';
    const std::string line(120, 'x');
    while (std::string(logbuf).size() < LOGBUF_SIZE - 200)
        write_log(line.c_str());
    auto ctx = std::make_unique<UiContext>();
    mu_init(ctx.get());
    ctx->text_width = textWidth;
    ctx->text_height = textHeight;
    process_frame(ctx.get());
    // Headers are seeded by their window's id; a toggled header holds a slot.
    mu_push_id(ctx.get(), "Demo Window", 11);
    const UiId log = mu_get_id(ctx.get(), "Log", 3);
    mu_pop_id(ctx.get());
    mu_pool_init(ctx.get(), ctx->treenode_slots, MU_TREENODEPOOL_SIZE, log);
    return ctx;
}

void BM_FormFrameWithFullLog(benchmark::State& state) {
    std::unique_ptr<UiContext> ctx = formWithFullLog();
    for (auto _ : state) {
        process_frame(ctx.get());
        benchmark::DoNotOptimize(ctx->command_list.idx);
    }
    state.counters["command_bytes"] = ctx->command_list.idx;
}
BENCHMARK(BM_FormFrameWithFullLog);

void BM_WindowFrameWithFullLog(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!r_init()) {
        state.SkipWithError("no off-screen GL window");
        return;
    }
    std::unique_ptr<UiContext> ctx = formWithFullLog();
    for (auto _ : state) {
        process_frame(ctx.get());
        render_frame(ctx.get());
        r_present();
    }
    r_close();
}
BENCHMARK(BM_WindowFrameWithFullLog)->Unit(benchmark::kMillisecond);

} // namespace
