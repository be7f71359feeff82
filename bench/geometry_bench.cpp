// Speed of the vertex pipeline (per vertex, single against four-wide) and of triangles to the
// drawer.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"

namespace {

// Prepares the global geometry state for one lighting setup, fills the shared vertex slots with
// raw positions and normals, and times work on those slots by index. One benchmark pushes batches
// through the vertex pipeline one or four slots at a time. The other transforms the slots once and
// then submits overlapping triangles to a counting sink. State has to be prepared before vertices
// are processed, and vertices processed before triangles are added.
enum Setup { UNLIT, DIRECTIONAL_1, DIRECTIONAL_2, DIRECTIONAL_7, POSITIONAL, TEXGEN };

void prepare(Setup setup) {
    rdpState = RdpState{};
    resetGeometryState();
    type13Microcode = false;
    currentSettings.generalEmulation.enableHWLighting = 0;
    GeometryState& gs = geometryState;
    const f32 modelView[4][4] = {
        {0.8f, 0.6f, 0, 0}, {-0.6f, 0.8f, 0, 0}, {0, 0, 1, 0}, {10, -20, -300, 1}};
    const f32 projection[4][4] = {
        {1.2f, 0, 0, 0}, {0, 1.6f, 0, 0}, {0, 0, -1.01f, -1}, {0, 0, -20, 0}};
    std::memcpy(gs.modelView[0], modelView, sizeof modelView);
    std::memcpy(gs.projection, projection, sizeof projection);
    // The matrices were copied straight into the state, so the change flag has to be raised by
    // hand.
    gs.changed |= GEOMETRY_CHANGED_MATRIX;
    // Indexed by Setup, so the order must match the enum: DIRECTIONAL_7 is entry 3 and gives 7
    // lights, while POSITIONAL and TEXGEN use 2 each.
    const u32 lights[] = {0, 1, 2, 7, 2, 2};
    gs.numLights = lights[setup];
    // The bound is inclusive and fills one entry more than numLights: 7 lights write entries 0 to
    // 7, and UNLIT still writes entry 0.
    for (u32 i = 0; i <= gs.numLights; ++i) {
        gs.lightColor[i][0] = gs.lightColor[i][1] = gs.lightColor[i][2] = 0.2f;
        gs.lightDirection[i][0] = std::sin(static_cast<f32>(i));
        gs.lightDirection[i][2] = std::cos(static_cast<f32>(i));
        gs.lightPosition[i][0] = 50.0f * i;
        gs.lightConstantAttenuation[i] = setup == POSITIONAL ? 4.0f : 0.0f;
        gs.lightLinearAttenuation[i] = 2.0f;
        gs.lightQuadraticAttenuation[i] = 1.0f;
    }
    gs.geometryMode = setup == UNLIT ? 0 : GEOMETRY_MODE_LIGHTING;
    if (setup == POSITIONAL)
        gs.geometryMode |= GEOMETRY_MODE_POSITIONAL_LIGHTING;
    if (setup == TEXGEN)
        gs.geometryMode |= GEOMETRY_MODE_TEXGEN;
    // Both calls work from the global state, so they come after the matrices and light directions
    // are stored.
    transformLightDirections();
    transformLookAt();
}

void fillSlots(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        TransformedVertex& v = vertexArrays.vertices[i];
        // The remainders keep x in -100 to 99, y in -80 to 79 and z in 0 to 32. Slot 30 gets x =
        // 210 % 200 - 100 = -90, y = 390 % 160 - 80 = -10 and z = 12.
        v.x = static_cast<f32>(i * 7 % 200) - 100;
        v.y = static_cast<f32>(i * 13 % 160) - 80;
        v.z = static_cast<f32>(i % 9) * 4;
        v.nx = 0.6f;
        v.ny = 0.0f;
        v.nz = 0.8f;
    }
}

// Must stay a multiple of 4, because the four-wide loop hands over whole groups of slots.
constexpr u32 kBatch = 64;

void BM_Vertex(benchmark::State& state) {
    const Setup setup = static_cast<Setup>(state.range(0));
    const bool fourWide = state.range(1) != 0;
    prepare(setup);
    for (auto _ : state) {
        // The slots are refilled before each batch so that every iteration starts from the same
        // input; the pause keeps the refill out of the measured time.
        state.PauseTiming();
        fillSlots(kBatch);
        state.ResumeTiming();
        if (fourWide)
            for (u32 i = 0; i < kBatch; i += 4)
                processVertex4(i);
        else
            for (u32 i = 0; i < kBatch; ++i)
                processVertex(i);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    state.counters["ns_per_vertex"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kBatch,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void vertexArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"setup", "four_wide"});
    for (int setup : {UNLIT, DIRECTIONAL_1, DIRECTIONAL_2, DIRECTIONAL_7, POSITIONAL, TEXGEN})
        for (int fourWide : {0, 1})
            b->Args({setup, fourWide});
}
BENCHMARK(BM_Vertex)->Apply(vertexArguments);

// Triangles through rejection and the flush rule to a drawer that only counts them.
class CountingSink : public PrimitiveSink {
  public:
    void appendTriangle(u32, u32, u32) override { ++triangles; }
    u64 triangles = 0;
};

void BM_TrianglesToDrawer(benchmark::State& state) {
    prepare(UNLIT);
    fillSlots(VERTEX_SLOTS);
    for (u32 i = 0; i < VERTEX_SLOTS; i += 4)
        processVertex4(i);
    static MicrocodeRecord record;
    record.type = MICROCODE_SW;
    commandTable.currentMicrocode = &record;
    CountingSink sink;
    setPrimitiveSink(&sink);
    for (auto _ : state)
        for (u32 i = 0; i + 2 < VERTEX_SLOTS; ++i) {
            // Slides a window over the slots, (0,1,2), (1,2,3) and so on, which gives VERTEX_SLOTS
            // - 2 triangles per iteration.
            addTriangle(i, i + 1, i + 2);
            flushUnlessTriangleFollows();
        }
    // The sink is a local object, so the global pointer to it must be cleared before the function
    // returns.
    setPrimitiveSink(nullptr);
    commandTable.currentMicrocode = nullptr;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (VERTEX_SLOTS - 2));
    state.counters["drawn"] = static_cast<double>(sink.triangles);
}
BENCHMARK(BM_TrianglesToDrawer);

} // namespace
