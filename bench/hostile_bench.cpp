// Seeded hostile display lists through the loaded plugin, one session for all of them: the slowest
// ProcessDList and the resident memory that the lists add, for every microcode type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/PluginBench.h"
#include "tools/host/SceneBuilder.h"

namespace {

using host::SceneBuilder;
using host::SceneCommand;

constexpr int LIST_COUNT = 200;
constexpr int MICROCODE_TYPES = 29;
constexpr uint32_t VI_IMAGE = 0x00400000;
// Each list lies somewhere in this window and is wiped after its run, so that the next list
// meets no stale commands.
constexpr uint32_t LIST_WINDOW = 0x00300000, LIST_WINDOW_SIZE = 0x00080000;

// Resident and peak resident memory of the process in KiB, from /proc/self/status.
long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return 0;
}

// A microcode of each type: the known code checksums where the table has one, else a signature.
struct MicrocodeOfType {
    uint32_t crc;
    std::string signature; // empty: found by the checksum
};

constexpr uint32_t UNKNOWN_CRC = 0x01234567;

const MicrocodeOfType& microcodeOfType(int type) {
    static const MicrocodeOfType table[MICROCODE_TYPES] = {
        {0xE01E14BE, {}},
        {0x0ACE4C3F, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "F3D"}, {31, "2"}})},
        {0x771CE0C4, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "L3D"}, {22, "1"}})},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "L3D"}, {22, "2"}})},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "S2D"}, {20, "1"}})},
        {0x02C399DD, {}},
        {0x1C4F7869, {}},
        {0x6E6FC893, {}},
        {0xBDE9D1FB, {}},
        {0x302BCA09, {}},
        {0x94C4C833, {}},
        {0x1B4ACE88, {}},
        {0x2BDCFC8A, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "ZSortp"}})},
        {0x2EDEE7BE, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "F3DZEX"}, {34, "6"}})},
        {0xD39A0D4F, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "F3DTEX/A"}})},
        {0xBAD437F2, {}},
        {0xE44DF568, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "F3DAM"}})},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "F3DFLX"}})},
        {0x553538CC, {}},
        {0xDA51CCDB, {}},
        {0x23FEF05F, {}},
        {UNKNOWN_CRC, host::signatureText({{4, "Gfx"}, {14, "S2D"}, {20, "1"}, {21, "1.03"}})},
        {0x9DF31081, {}},
    };
    return table[type];
}

// Random words mixed with commands of the RDP and of the base family whose fields are out of
// range: images at random addresses and widths, texture loads, combine modes, triangles and
// rectangles.
class HostileList {
  public:
    explicit HostileList(uint32_t seed) : m_random(seed) {}

    std::vector<SceneCommand> commands(size_t count) {
        std::vector<SceneCommand> list;
        list.reserve(count);
        while (list.size() < count)
            append(list);
        list.resize(count);
        return list;
    }

  private:
    uint32_t word() { return m_random(); }
    uint32_t below(uint32_t n) { return m_random() % n; }
    // Mostly inside the 8 MiB of RDRAM, sometimes anywhere.
    uint32_t address() { return below(4) == 0 ? word() : word() & 0x007FFFF8; }
    uint32_t field(uint32_t bits) { return word() & ((1u << bits) - 1); }

    void append(std::vector<SceneCommand>& list) {
        switch (below(16)) {
        case 0:
        case 1:
            list.push_back({word(), word()});
            break;
        case 2: // colour image: format, size, width - 1 and an address, all random
            list.push_back({0xFF000000 | field(24), address()});
            break;
        case 3:
            list.push_back({0xFE000000 | field(24), address()});
            break;
        case 4: // texture image, tile, tile size and a load of any kind
            list.push_back({0xFD000000 | field(24), address()});
            list.push_back({0xF5000000 | field(24), word()});
            list.push_back({0xF2000000 | field(24), word()});
            list.push_back({(0xF0u + below(5)) << 24 | field(24), word()});
            break;
        case 5:
            list.push_back({0xFC000000 | field(24), word()});
            break;
        case 6: // other modes, fill and blend colours
            list.push_back({(0xEEu + below(2)) << 24 | field(24), word()});
            list.push_back({(0xF7u + below(3)) << 24 | field(24), word()});
            break;
        case 7:
            list.push_back({0xF6000000 | field(24), word()});
            break;
        case 8: // texture rectangle with its half words
            list.push_back({(0xE4u + below(2)) << 24 | field(24), word()});
            list.push_back({0xB4000000 | field(24), word()});
            list.push_back({0xB3000000 | field(24), word()});
            list.push_back({0xE1000000 | field(24), word()});
            list.push_back({0xF1000000 | field(24), word()});
            break;
        case 9: // RDP triangle of any kind, its edge words random
            list.push_back({(0xC8u + below(8)) << 24 | field(24), word()});
            for (uint32_t i = 0, n = below(22); i < n; ++i)
                list.push_back({word(), word()});
            break;
        case 10: // scissor, primitive depth, key, convert
            list.push_back({(0xE9u + below(5)) << 24 | field(24), word()});
            break;
        case 11: // vertices and triangles of the base family
            list.push_back({0x04000000 | field(24), address()});
            list.push_back({(0xB1u + below(15)) << 24 | field(24), word()});
            break;
        case 12: // matrix, move word and move memory
            list.push_back({(0x01u + below(3)) << 24 | field(24), address()});
            list.push_back({(0xBCu + below(2)) << 24 | field(24), word()});
            break;
        case 13: // texture and geometry mode
            list.push_back({(0xBBu + below(5)) << 24 | field(24), word()});
            break;
        case 14: // a call or branch into junk
            if (below(4) == 0)
                list.push_back({0x06000000 | field(24), address()});
            else
                list.push_back({word(), word()});
            break;
        default: // segment words
            list.push_back({0xBC000006 | field(8) << 8, address()});
            break;
        }
    }

    std::mt19937 m_random;
};

struct ListRun {
    double seconds = 0;
    uint32_t seed = 0;
    int type = 0;
    size_t commands = 0;
};

void BM_HostileDisplayLists(benchmark::State& state) {
    // Every program compiled as on a game's first run: Mesa's shader cache on disk would make a
    // second run of the benchmark far faster than the first.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    host::PluginFolder folder(VANTORIX_PLUGIN_FILE);
    host::GraphicsHost gfx;
    if (!benchhost::loadPlugin(state, folder, gfx))
        return;
    gfx.reg(host::VI_ORIGIN) = VI_IMAGE;
    gfx.reg(host::VI_WIDTH) = 320;
    gfx.romOpen();
    SceneBuilder scene(gfx);
    for (int type = 0; type < MICROCODE_TYPES; ++type) {
        const uint32_t text = 0x00100000 + 0x2000 * type;
        const MicrocodeOfType& microcode = microcodeOfType(type);
        scene.forgeMicrocodeText(text, microcode.crc);
        scene.writeMicrocodeData(text + 0x1000, 0x800,
                                 microcode.signature.empty() ? std::string("RSP unrecognised")
                                                             : microcode.signature);
    }

    ListRun slowest;
    long peakAddedKib = 0;
    for (auto _ : state) {
        const long residentBefore = statusKib("VmRSS:");
        // VANTORIX_HOSTILE_LIST=n runs list n alone, to follow one under a profiler.
        const char* only = std::getenv("VANTORIX_HOSTILE_LIST");
        const int first = only != nullptr ? std::atoi(only) : 0;
        const int last = only != nullptr ? first + 1 : LIST_COUNT;
        for (int i = first; i < last; ++i) {
            const uint32_t seed = 1000 + i;
            std::mt19937 shape(seed);
            const int type = i % MICROCODE_TYPES;
            const size_t count = 30 + shape() % 971;
            const uint32_t listAddress = LIST_WINDOW + (shape() % (LIST_WINDOW_SIZE / 2) & ~7u);
            host::SceneTask task;
            task.microcodeText = 0x00100000 + 0x2000 * type;
            task.microcodeData = task.microcodeText + 0x1000;
            task.matrixStackSize = shape() % 0x800;
            task.displayList = listAddress;
            task.secondList = listAddress + 8 * (shape() % count);
            scene.writeTask(task);
            const std::vector<SceneCommand> list = HostileList(seed).commands(count);
            scene.writeCommands(listAddress, list);

            const auto start = std::chrono::steady_clock::now();
            gfx.processDList();
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            gfx.updateScreen();
            if (seconds > 0.5)
                std::fprintf(stderr, "list %d (type %d, %zu commands): %.2f s, peak %ld MiB\n", i,
                             type, count, seconds, (statusKib("VmHWM:") - residentBefore) / 1024);
            if (seconds > slowest.seconds)
                slowest = {seconds, seed, type, count};
            peakAddedKib = std::max(peakAddedKib, statusKib("VmHWM:") - residentBefore);
            std::memset(gfx.rdram() + listAddress, 0, 8 * list.size());
        }
    }
    gfx.romClosed();
    state.counters["slowest_list_s"] = slowest.seconds;
    state.counters["slowest_seed"] = slowest.seed;
    state.counters["slowest_type"] = slowest.type;
    state.counters["slowest_commands"] = static_cast<double>(slowest.commands);
    state.counters["peak_added_MiB"] = static_cast<double>(peakAddedKib) / 1024.0;
}
BENCHMARK(BM_HostileDisplayLists)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
