// Speed of the 2D paths through the loaded plugin: a full-screen background drawn in strips
// against the same background in one piece, and 1000 touching texture rectangles drawn with and
// without the texture-rectangle batcher.  Each frame is ProcessDList, UpdateScreen and ReadScreen,
// so the GPU work is finished inside the timing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/PluginBench.h"
#include "tools/host/SceneBuilder.h"

namespace {

constexpr uint32_t COLOR_IMAGE = 0x00400000;
constexpr uint32_t IMAGE = 0x00300000;
constexpr uint32_t RECORD = 0x00212000;

struct Frame {
    host::PluginFolder folder{VANTORIX_PLUGIN_FILE};
    host::GraphicsHost gfx;
    bool ready = false;

    explicit Frame(const std::string& settings) {
        std::ofstream(folder.path() / "Vantorix.ini")
            << "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
            << settings << "generalEmulation\\enableShadersStorage=0\n";
        if (!gfx.load(folder.pluginPath()) || gfx.initiateGFX() != 1)
            return;
        gfx.reg(host::VI_ORIGIN) = COLOR_IMAGE;
        gfx.romOpen();
        ready = true;
    }
    ~Frame() {
        if (ready)
            gfx.romClosed();
    }
    void run(benchmark::State& state) { benchhost::runFrames(state, gfx); }
};

// A 320 x 240 RGBA16 background at unit scale over the whole picture; bgMode 1 draws it in strips,
// 0 in one piece.
void BM_FullScreenBackground(benchmark::State& state) {
    Frame frame("graphics2D\\bgMode=" + std::to_string(state.range(0)) + "\n");
    if (!frame.ready) {
        state.SkipWithError("plugin not loaded");
        return;
    }
    host::SceneBuilder scene(frame.gfx);
    scene.writeMicrocodeTask(host::SceneTask{}, 0,
                             host::signatureText({{4, "Gfx ucode"}, {14, "S2D"}, {21, "1.05"}}));
    for (uint32_t i = 0; i < 320 * 240; ++i)
        scene.write16(IMAGE + 2 * i, static_cast<uint16_t>(i * 2654435761u) | 1);
    const uint16_t record[] = {0, 320 * 4, 0, 320 * 4, 0, 240 * 4, 0, 240 * 4};
    for (uint32_t i = 0; i < 8; ++i)
        scene.write16(RECORD + 2 * i, record[i]);
    scene.write32(RECORD + 16, IMAGE);
    scene.write16(RECORD + 22, 0x0002);
    scene.write16(RECORD + 28, 0x400);
    scene.write16(RECORD + 30, 0x400);
    scene.writeCommands(0x00200000, {
                                        {0xFF10013F, COLOR_IMAGE},
                                        {0xED000000, (320 * 4) << 12 | (240 * 4)},
                                        {0xFCFFFFFF, 0xFFFCF279},
                                        {0xBA000903, 0x00000C00},
                                        {0x01000000, RECORD},
                                        {0xE9000000, 0},
                                        {0xB8000000, 0},
                                    });
    frame.run(state);
}
BENCHMARK(BM_FullScreenBackground)
    ->ArgName("bgMode")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 1000 texture rectangles of 8 x 8 pixels in rows of 40, each touching the one before, bilinear;
// argument 1 batches them at native resolution (the window is drawn at twice that).
void BM_ThousandTextureRectangles(benchmark::State& state) {
    Frame frame("graphics2D\\enableNativeResTexrects=" + std::to_string(state.range(0)) +
                "\nframeBufferEmulation\\nativeResFactor=0\n");
    if (!frame.ready) {
        state.SkipWithError("plugin not loaded");
        return;
    }
    host::SceneBuilder scene(frame.gfx);
    scene.writeMicrocodeTask(host::SceneTask{}, 0xE01E14BE, "RSP unrecognised text");
    for (uint32_t i = 0; i < 64; ++i)
        scene.write16(IMAGE + 2 * i, static_cast<uint16_t>(0x8001 + i * 0x0421));
    std::vector<host::SceneCommand> list = {
        {0xFF10013F, COLOR_IMAGE}, {0xED000000, (320 * 4) << 12 | (240 * 4)},
        {0xEF002CF0, 0x00000000}, // 1-cycle, bilinear, filtered texels
        {0xFCFFFFFF, 0xFFFCF279}, // combine: the texture
        {0xFD100000, IMAGE},      // texture image
        {0xF5100000, 0x07000000}, // tile 7
        {0xF3000000, 0x0703F800}, // load block: 64 texels
        {0xF5100400, 0x00000000}, // tile 0: line 2 words, RGBA16
        {0xF2000000, 0x0001C01C}, // tile size 8 x 8
    };
    for (uint32_t i = 0; i < 1000; ++i) {
        const uint32_t x = (i % 40) * 8, y = (i / 40) * 8;
        list.push_back({0xE4000000 | (x + 8) * 4 << 12 | (y + 8) * 4, (x * 4) << 12 | (y * 4)});
        list.push_back({0xB4000000, 0});          // s, t
        list.push_back({0xB3000000, 0x04000400}); // one texel per pixel
    }
    list.push_back({0xE9000000, 0});
    list.push_back({0xB8000000, 0});
    scene.writeCommands(0x00200000, list);
    frame.run(state);
}
BENCHMARK(BM_ThousandTextureRectangles)
    ->ArgName("batched")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
