// Display-list commands per second through the interpreter, with the built-in command families.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/HostGlobals.h"
#include "core/RspState.h"
#include "tools/host/SceneBuilder.h"

namespace {

constexpr uint32_t kList = 0x200000;
constexpr uint32_t kSub = 0x300000;

struct BenchMemory {
    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x800000);
    std::vector<uint8_t> dmem = std::vector<uint8_t>(4096);
    host::SceneBuilder scene{rdram.data(), 0x800000, dmem.data()};

    BenchMemory() {
        hostRdram = rdram.data();
        hostDmem = dmem.data();
        rdramAddressMask = 0x7FFFFF;
        rspState = RspState{};
        resetCommandTable();
        host::SceneTask task;
        scene.writeTask(task);
        scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // a base-family microcode
        scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP");
    }
    ~BenchMemory() {
        clearDetectedMicrocodes();
        hostRdram = nullptr;
        hostDmem = nullptr;
        rdramAddressMask = 0;
    }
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
