// Display-list commands per second through the interpreter, with the built-in command families.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RspState.h"
#include "tests/support/FakeHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

constexpr uint32_t kList = 0x200000;
constexpr uint32_t kSub = 0x300000;

// A fresh session over the shared fake host, with a base-family task written into its memory.
struct BenchMemory : testsupport::FakeHost {
    host::SceneBuilder scene{rdramBytes.data(), 0x800000, dmemBytes.data()};

    BenchMemory() : FakeHost(0x800000) {
        host::SceneTask task;
        // A base-family microcode, known by its CRC.
        scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP");
    }
    ~BenchMemory() { clearDetectedMicrocodes(); }
};

// Commands whose slot is the no-op in every microcode: the cost of fetch and dispatch.
void BM_DisplayListNoOps(benchmark::State& state) {
    BenchMemory memory;
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<host::SceneCommand> list(count, {0xC0000000, 0});
    list.push_back({0xB8000000, 0});
    memory.scene.writeCommands(kList, list);
    for (auto _ : state) {
        rspState.resumePending = 0;
        processDisplayList();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (count + 1));
}
BENCHMARK(BM_DisplayListNoOps)->Arg(1000)->Arg(100000);

// Calls into a sub-list of one command and back: list control through the base family.
void BM_DisplayListCalls(benchmark::State& state) {
    BenchMemory memory;
    const uint32_t calls = static_cast<uint32_t>(state.range(0));
    std::vector<host::SceneCommand> list(calls, {0x06000000, kSub});
    list.push_back({0xB8000000, 0});
    memory.scene.writeCommands(kList, list);
    memory.scene.writeCommands(kSub, {{0xC0000000, 0}, {0xB8000000, 0}});
    for (auto _ : state) {
        rspState.resumePending = 0;
        processDisplayList();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (3 * calls + 1));
}
BENCHMARK(BM_DisplayListCalls)->Arg(10000);

// The same geometry through the base family (type 0) and the second family (type 18): groups of
// one 16-vertex load, alone or followed by 16 triangles over its slots.  Arguments: the family
// (0 base, 1 second) and whether the triangles are drawn; items are vertices or triangles.
constexpr uint32_t kProjection = 0x00210000, kModelView = 0x00210040, kViewport = 0x00210080;
constexpr uint32_t kVertices = 0x00220000;

void layOutMesh(BenchMemory& memory, bool second, bool triangles, uint32_t groups) {
    host::SceneBuilder& scene = memory.scene;
    if (second) {
        host::SceneTask task;
        task.microcodeText = 0x00104000;
        task.microcodeData = 0x00105000;
        scene.writeTask(task);
        scene.writeMicrocodeData(
            task.microcodeData, task.microcodeDataSize,
            host::signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2"}, {34, "0"}}));
    }
    const float ortho[4][4] = {
        {1.0f / 100, 0, 0, 0}, {0, 1.0f / 100, 0, 0}, {0, 0, -1.0f / 100, 0}, {0, 0, 0, 1}};
    scene.writeMatrix(kProjection, ortho);
    scene.writeIdentityMatrix(kModelView);
    scene.writeScreenViewport(kViewport, 320, 240);
    for (uint32_t i = 0; i < 16; ++i) {
        const double angle = 6.283185307179586 * i / 16;
        scene.writeVertex(
            kVertices + 16 * i, static_cast<int16_t>(std::lround(50 * std::cos(angle))),
            static_cast<int16_t>(std::lround(50 * std::sin(angle))), 0, 0, 0, 255, 128, 0, 255);
    }
    std::vector<host::SceneCommand> list;
    if (second)
        list = {host::second::matrix(kProjection, true, true, false),
                host::second::matrix(kModelView, false, true, false),
                host::second::viewport(kViewport),
                host::second::geometryMode(0, host::second::SHADE)};
    else
        list = {{0x01030040, kProjection},
                {0x01020040, kModelView},
                {0x03800010, kViewport},
                {0xB7000000, 0x00000004}};
    for (uint32_t g = 0; g < groups; ++g) {
        list.push_back(second ? host::second::vertices(kVertices, 16, 0)
                              : host::SceneCommand{0x04F00100, kVertices});
        if (!triangles)
            continue;
        for (uint32_t i = 0; i < 16; i += second ? 2 : 1) {
            const uint32_t a = i, b = (i + 1) % 16, c = (i + 2) % 16;
            if (second)
                list.push_back(
                    host::second::twoTriangles(a, b, c, i + 1, (i + 2) % 16, (i + 3) % 16));
            else
                list.push_back({0xBF000000, (a * 10) << 16 | (b * 10) << 8 | (c * 10)});
        }
    }
    list.push_back(second ? host::second::endList() : host::SceneCommand{0xB8000000, 0});
    scene.writeCommands(kList, list);
}

void BM_FamilyGeometry(benchmark::State& state) {
    BenchMemory memory;
    resetGeometryState();
    const bool second = state.range(0) != 0, triangles = state.range(1) != 0;
    constexpr uint32_t groups = 256;
    layOutMesh(memory, second, triangles, groups);
    for (auto _ : state) {
        rspState.resumePending = 0;
        processDisplayList();
    }
    if (commandTable.currentMicrocode == nullptr ||
        commandTable.currentMicrocode->type != (second ? 18u : 0u))
        state.SkipWithError("the microcode of the family was not installed");
    state.SetLabel(std::string(second ? "second" : "base") +
                   (triangles ? " triangles" : " vertices"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * groups * 16);
}
BENCHMARK(BM_FamilyGeometry)->ArgsProduct({{0, 1}, {0, 1}});

} // namespace
