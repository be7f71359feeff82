// Display-list commands per second through the interpreter, with the built-in command families.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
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
        scene.writeTask(task);
        scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // a base-family microcode
        scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP");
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

} // namespace
