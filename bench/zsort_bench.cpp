// Objects per second of the z-sort microcode (type 15) through the loaded plugin: chained lists of
// shaded quads and textured triangles in screen space, each frame ProcessDList, UpdateScreen and
// ReadScreen, so the GPU work is finished inside the timing.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/PluginBench.h"
#include "tools/host/SceneBuilder.h"

namespace {

// Builds one chained list of objects in emulated RDRAM and times how fast the loaded plugin draws
// it. The settings file is written first, then the plugin is loaded, the ROM opened, and the task,
// shared state list, objects and main list are stored before any frame is timed. Frames reuse the
// same list, so the cost of building it stays outside the measurement.
constexpr uint32_t COLOR_IMAGE = 0x00400000;
constexpr uint32_t OBJECTS = 0x00300000;
constexpr uint32_t STATE = 0x00212000;

// range(0) objects, alternately a quad (type 3) and a textured triangle (type 2), in one list.
void BM_ZSortObjects(benchmark::State& state) {
    host::PluginFolder folder{VANTORIX_PLUGIN_FILE};
    // The unnamed stream is destroyed at the end of this statement, so the settings are on disk
    // before the plugin loads.
    std::ofstream(folder.path() / "Vantorix.ini")
        << "[General]\nversion=26\nprofile=User\n[User]\nversion=26\n"
        << "generalEmulation\\enableShadersStorage=0\n";
    host::GraphicsHost gfx;
    if (!benchhost::loadPlugin(state, folder, gfx))
        return;
    gfx.reg(host::VI_ORIGIN) = COLOR_IMAGE;
    gfx.romOpen();
    host::SceneBuilder scene(gfx);
    scene.writeMicrocodeTask(host::SceneTask{}, 0,
                             host::signatureText({{4, "Gfx ucode"}, {14, "ZSortp"}}));
    scene.writeCommands(STATE, {{0xEF000000, 0}, {0xFCFFFFFF, 0xFFFE793C}, {0xDF000000, 0}});
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    uint32_t at = OBJECTS;
    for (uint32_t i = 0; i < count; ++i) {
        const bool quad = i % 2 == 0;
        const uint32_t size = quad ? 40 : 64;
        // Objects start on multiples of 8, which leaves the low three bits of a link free for the
        // type. The quad at 0x300000 links to 0x300028 with type 2, stored as 0x30002A; the last
        // object stores 0.
        const uint32_t next = i + 1 < count ? (at + size + 7) / 8 * 8 : 0;
        const uint32_t nextType = (i + 1) % 2 == 0 ? 3 : 2;
        scene.write32(at, next != 0 ? next | nextType : 0);
        scene.write32(at + 4, STATE);
        // The largest x is 279 and the largest y is 199, so with the 40-pixel extent the corners
        // stay within 319 and 239.
        const int x = static_cast<int>(i * 37 % 280), y = static_cast<int>(i * 53 % 200);
        const uint32_t first = quad ? at + 8 : at + 16;
        const uint32_t stride = quad ? 8 : 16;
        const int corners[4][2] = {{x, y}, {x + 40, y}, {x, y + 40}, {x + 40, y + 40}};
        for (uint32_t k = 0; k < (quad ? 4u : 3u); ++k) {
            const uint32_t v = first + stride * k;
            scene.write16(v, static_cast<uint16_t>(corners[k][0] * 4));
            scene.write16(v + 2, static_cast<uint16_t>(corners[k][1] * 4));
            scene.write32(v + 4, 0x20C040FF + i * 0x010203);
            // Quad vertices are only 8 bytes apart, so this write would land on the next vertex's
            // colour there.
            if (!quad)
                scene.write32(v + 12, 0x10000 + k);
        }
        at = next;
    }
    scene.writeCommands(0x00200000, {{0xFF10013F, COLOR_IMAGE},
                                     {0xED000000, (320 * 4) << 12 | (240 * 4)},
                                     {0xB7000000, 0x00000204},
                                     {0x80000000 | OBJECTS | 3, 0},
                                     {0xE9000000, 0},
                                     {0xDF000000, 0}});
    benchhost::runFrames(state, gfx);
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["objects"] = count;
    gfx.romClosed();
}
// The rate is taken from wall-clock time, because CPU time would miss waiting for the GPU.
BENCHMARK(BM_ZSortObjects)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
