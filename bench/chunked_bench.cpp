// Speed of the chunked microcodes through the interpreter: mesh patches per second (type 25) and
// strip rows per second with the draw calls they make (type 26).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/PrimitiveSink.h"
#include "core/RspState.h"
#include "core/VertexBuffers.h"
#include "tests/support/FakeHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

// Each benchmark writes one display list and its data into fake RDRAM, runs it once untimed so
// that microcode detection stays out of the measurement, then times processDisplayList on the same
// list. CountingSink takes the drawer's place and only counts, so the times hold the interpreter's
// work and no rendering. The sink has to be registered before that first run.
constexpr uint32_t kList = 0x200000;
constexpr uint32_t kHeights = 0x300000, kColors = 0x300100, kRows = 0x310000;

// Counts the draws that reach the drawer.
struct CountingSink : PrimitiveSink {
    // The global sink pointer refers to a stack object, so the destructor clears it before the
    // object goes away.
    CountingSink() { setPrimitiveSink(this); }
    ~CountingSink() override { setPrimitiveSink(nullptr); }
    void appendTriangle(u32, u32, u32) override { ++triangles; }
    // Adds no triangles here: appendTriangle has already counted them one by one.
    void flushTriangles() override {
        ++draws;
        ++flushes;
    }
    // count is in vertices, so 12 of them add four triangles.
    void drawTriangleList(u32 count) override {
        ++draws;
        triangles += count / 3;
        // Marks the vertices as consumed, since no real drawer is there to do it.
        vertexArrays.dmaVerticesCount = 0;
    }
    int64_t draws = 0, triangles = 0, flushes = 0;
};

struct BenchMemory : testsupport::FakeHost {
    // Points into the arrays of the FakeHost base, which is built first. The size must match the
    // 0x800000 given to that base.
    host::SceneBuilder scene{rdramBytes.data(), 0x800000, dmemBytes.data()};

    explicit BenchMemory(uint32_t crc) : FakeHost(0x800000) {
        host::SceneTask task;
        scene.writeMicrocodeTask(task, crc, "RSP");
    }
    // Drops the detection results, which are not held in this object, so the next benchmark
    // detects its own microcode.
    ~BenchMemory() { clearDetectedMicrocodes(); }

    // Positions of tens of thousands of units land inside the clip volume.
    static void smallProjection() {
        // Identity model-view and a pure scale with w left at 1: a coordinate of 20000 becomes 0.5
        // and -8000 becomes -0.2. The changed flag reports that the matrices were written
        // directly.
        GeometryState& gs = geometryState;
        std::memset(gs.modelView[0], 0, sizeof gs.modelView[0]);
        std::memset(gs.projection, 0, sizeof gs.projection);
        for (int i = 0; i < 4; ++i)
            gs.modelView[0][i][i] = 1.0f;
        gs.projection[0][0] = gs.projection[1][1] = gs.projection[2][2] = 1.0f / 40000;
        gs.projection[3][3] = 1.0f;
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
    }
};

void BM_MeshPatches(benchmark::State& state) {
    BenchMemory memory(0xDA51CCDB);
    const uint32_t patches = static_cast<uint32_t>(state.range(0));
    const bool small = state.range(1) != 0;
    for (uint32_t k = 0; k < 25; ++k) {
        // Heights take one byte each and colours four, so the 25 heights end well before kColors.
        // The products wrap on purpose-sized types: k = 7 gives 259, stored as 3.
        memory.scene.write8(kHeights + k, static_cast<uint8_t>(k * 37));
        memory.scene.write32(kColors + 4 * k, 0x10203040u * k);
    }
    std::vector<host::SceneCommand> list = {{0, 0}, {0xB7000000, 0x204}};
    for (uint32_t p = 0; p < patches; ++p) {
        // Patches step 64 units from -8000 to 4736, then start again after 200. The cast keeps the
        // low 16 bits, so -8000 is stored as 0xE0C0 and cannot spill into the other half of the
        // word.
        const uint32_t x = static_cast<uint16_t>(-8000 + 64 * (p % 200));
        list.insert(list.end(), {{0x05000000u | (small ? 1u : 0u), 0x01000100},
                                 {kHeights, kColors},
                                 {25u << 16 | 100u, 0x4000},
                                 {0x2000, 16},
                                 {x << 16, uint32_t{static_cast<uint16_t>(-4000)} << 16 | 400}});
    }
    list.push_back({0xB8000000, 0});
    memory.scene.writeCommands(kList, list);
    CountingSink sink;
    BenchMemory::smallProjection();
    processDisplayList(); // detection and install
    // Removes the warm-up run's draws and triangles, so the ratios below divide only what the
    // timed runs produced.
    sink.draws = sink.triangles = 0;
    for (auto _ : state)
        processDisplayList();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * patches);
    state.counters["draws/patch"] = benchmark::Counter(
        static_cast<double>(sink.draws) / (static_cast<double>(state.iterations()) * patches));
    state.counters["triangles/patch"] = benchmark::Counter(
        static_cast<double>(sink.triangles) / (static_cast<double>(state.iterations()) * patches));
}
// The first argument is the number of patches, the second sets the low bit of the patch command.
BENCHMARK(BM_MeshPatches)->Args({100, 0})->Args({100, 1})->Args({1000, 0});

void BM_StripRows(benchmark::State& state) {
    BenchMemory memory(0x6859BF8E);
    const uint32_t rows = static_cast<uint32_t>(state.range(0));
    const bool blend = state.range(1) != 0;
    // The descriptor at DMEM 0x300 (past the rows' points): row blocks, the four triangles and the
    // rows' vertex slots.
    const uint16_t halves[18] = {0x900, 0, 2,  4,     0xA00, 2,  4,  6,      0x600,
                                 6,     8, 10, 0x7E0, 8,     10, 12, 0x0900, 0x0A00};
    // Two halves go into each DMEM word, the first one in the upper 16 bits: i = 2 writes
    // 0x00020004 at 0x304. The last pass writes 0x31C, so the words at 0x320 and 0x324 follow
    // without a gap.
    for (uint32_t i = 0; i < 16; i += 2)
        memory.scene.writeDmem32(0x300 + 2 * i, uint32_t{halves[i]} << 16 | halves[i + 1]);
    memory.scene.writeDmem32(0x320, 0x09000920);
    memory.scene.writeDmem32(0x324, 0x0A000A20);
    for (uint32_t i = 0; i < 256; ++i)
        memory.scene.write8(kRows + i, static_cast<uint8_t>(i * 29));
    std::vector<host::SceneCommand> list = {{0, 0}, {0x05000000, 0x0000000F}};
    for (int i = 0; i < 7; ++i)
        list.push_back({0, 0});
    list.insert(list.end(), {{0x05010000, 0x0000000F}, {0x00100020, 0x00300040}});
    for (uint32_t r = 0; r < rows; ++r) {
        // The row number is split over two bytes so that rows get different cells: r = 130 gives 2
        // in the top byte and 2 in bits 8 to 15. The pairs repeat only after 4096 rows.
        const uint32_t cells = (r % 64) << 24 | (r / 64 % 64) << 8;
        list.insert(list.end(), {{0x05000300, cells | 0x00020000 | (blend ? 9u : 12u)},
                                 {10u << 16 | 10u, 0x00FF00FF},
                                 {kRows, 36u << 24 | kRows}});
    }
    list.push_back({0xB8000000, 0});
    memory.scene.writeCommands(kList, list);
    CountingSink sink;
    BenchMemory::smallProjection();
    processDisplayList();
    sink.draws = sink.triangles = 0;
    for (auto _ : state)
        processDisplayList();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rows);
    // Rows over all timed runs: 10 iterations of 200 rows make 2000.
    const double total = static_cast<double>(state.iterations()) * rows;
    state.counters["draws/row"] = benchmark::Counter(static_cast<double>(sink.draws) / total);
    state.counters["flushes/row"] = benchmark::Counter(static_cast<double>(sink.flushes) / total);
    state.counters["triangles/row"] =
        benchmark::Counter(static_cast<double>(sink.triangles) / total);
}
// Both cases use 200 rows and differ only in the blend choice, so their results compare directly.
BENCHMARK(BM_StripRows)->Args({200, 0})->Args({200, 1});

} // namespace
