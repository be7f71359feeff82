// The display-list interpreter: dispatch, list control, bounds on bad lists, task words and the DP
// interrupt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/ucodes/CommandFamilies.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "tests/core/RspTestMemory.h"

namespace {

using host::SceneCommand;
using host::SceneTask;
using host::signatureText;
using rsptest::RspTestMemory;

// Test opcodes.
constexpr uint32_t OP_RECORD = 0x10;
constexpr uint32_t OP_CALL = 0x06;
constexpr uint32_t OP_COUNTED = 0x12;
constexpr uint32_t OP_BRANCH = 0x07;
constexpr uint32_t OP_RUNAWAY_PUSH = 0x11;
constexpr uint32_t OP_END = 0xB8;
constexpr uint32_t OP_FULL_SYNC = 0xE9;

struct Seen {
    uint32_t cmd, w0, w1, nextCmd, pc, level;
};
// Handlers are plain functions without a context argument, so what they record lives in
// function-local statics, which SetUp clears before each test.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
int& installs() {
    static int n = 0;
    return n;
}

void recordCommand(u32 w0, u32 w1) {
    seen().push_back({rspState.cmd, w0, w1, rspState.nextCmd, rspState.pcStack[rspState.pcIndex],
                      rspState.pcIndex});
}
// List control as a family would do it, kept minimal.
void callList(u32, u32 w1) {
    if (static_cast<s32>(rspState.pcIndex) < commandTable.dlStackSize - 1)
        rspState.pcStack[++rspState.pcIndex] = w1;
}
// Stores the count plus one: 0x12000002 sets 3, with which two commands of the called list run
// before control returns to the caller.
void countedCall(u32 w0, u32 w1) {
    rspState.pcStack[++rspState.pcIndex] = w1;
    rspState.dlCount = static_cast<s32>(w0 & 0xFF) + 1;
}
void branchList(u32, u32 w1) {
    u32& pc = rspState.pcStack[rspState.pcIndex];
    // pc is already 8 past the branch, so this holds when the branch targets itself: for a branch
    // at 0x200008, pc is 0x200010. Stepping pc back makes the next run read that same address
    // again, and resumePending tells it to continue there instead of starting a new list.
    if (w1 + 8 == pc) {
        rspState.resumePending = 1;
        rspState.halt = 1;
        pc -= 8;
        return;
    }
    pc = w1;
}
// A faulty family that pushes without looking at the stack limit.
void runawayPush(u32, u32 w1) {
    // The index rises even beyond the limit and only the write is guarded, so the interpreter's
    // own depth check is what has to end the list.
    if (++rspState.pcIndex < RSP_PC_STACK_SIZE)
        rspState.pcStack[rspState.pcIndex] = w1;
}
void endList(u32, u32) {
    if (rspState.pcIndex > 0)
        --rspState.pcIndex;
    else
        rspState.halt = 1;
}
void testFamily(u32) {
    ++installs();
    commandTable.handlers[OP_RECORD] = recordCommand;
    commandTable.handlers[OP_CALL] = callList;
    commandTable.handlers[OP_COUNTED] = countedCall;
    commandTable.handlers[OP_BRANCH] = branchList;
    commandTable.handlers[OP_RUNAWAY_PUSH] = runawayPush;
    commandTable.handlers[OP_END] = endList;
    commandTable.handlers[OP_FULL_SYNC] = rdpFullSync;
}

std::vector<uint32_t>& objectCalls() {
    static std::vector<uint32_t> calls;
    return calls;
}
void objectEntry(u32 a, u32 b, u32 c, u32 d) {
    for (u32 v : {a, b, c, d})
        objectCalls().push_back(v);
}
// The 0xEEEE in the upper half sets this marker apart from object arguments in the shared vector:
// address 0x304321 is recorded as 0xEEEE4321.
void objectRdpList(u32 address) {
    objectCalls().push_back(0xEEEE0000 | (address & 0xFFFF));
}

// The list address of a default task; a test that leaves task.displayList alone has to write its
// list here.
constexpr uint32_t kList = 0x200000;
constexpr uint32_t kSub = 0x201000;

// Puts small handlers in place of the real command families, so that dispatch and list control can
// be tested without drawing. SetUp registers them and writes the task; the first run then detects
// the microcode from that task and installs the handlers. The interpreter's state is global, so
// cases within one test reset what an earlier case may have left.
class DisplayListTest : public ::testing::Test {
  protected:
    explicit DisplayListTest(uint32_t rdramSize = 0x800000) : memory(rdramSize) {}

    void SetUp() override {
        clearCommandFamilies();
        registerCommandFamily("test", {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},
                              testFamily);
        ObjectListHandlers handlers;
        handlers.object = objectEntry;
        handlers.runRdpList = objectRdpList;
        registerObjectListHandlers(14, handlers);
        registerObjectListHandlers(20, handlers);
        seen().clear();
        objectCalls().clear();
        installs() = 0;
        configDialogOpen = false;
        resetGeometryState();
        rdpState.changed = 0;
        // A microcode of type 1 by its signature text.
        useMicrocode(task, 0x01234567);
    }
    void TearDown() override {
        clearCommandFamilies();
        configDialogOpen = false;
        DisplayWindow::instance().resizeRequested = false;
    }

    // A known checksum decides the type, as 0x2BDCFC8A does for type 14. The value 0x01234567
    // leaves the decision to the signature text, which is the same for each microcode written
    // here.
    void useMicrocode(SceneTask& t, uint32_t crc) {
        memory.scene.forgeMicrocodeText(t.microcodeText, crc);
        memory.scene.writeMicrocodeData(
            t.microcodeData, t.microcodeDataSize,
            signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}));
        memory.scene.writeTask(t);
    }

    // Clears the pending bits and the counter first, so that the expectations about the interrupt
    // speak of this run alone.
    void run() {
        memory.miIntr() = 0;
        RspTestMemory::interrupts() = 0;
        processDisplayList();
    }
    void expectDpRaised() {
        EXPECT_EQ(memory.miIntr() & 0x20, 0x20u);
        EXPECT_EQ(RspTestMemory::interrupts(), 1);
    }
    // A list without a full sync must not tell the game that the RDP is done.
    void expectNoDp() {
        EXPECT_EQ(memory.miIntr() & 0x20, 0u);
        EXPECT_EQ(RspTestMemory::interrupts(), 0);
    }

    RspTestMemory memory;
    SceneTask task;
};

TEST_F(DisplayListTest, RunsCommandsInOrderThroughCalls) {
    memory.scene.writeCommands(
        kList, {{0x10000001, 0xA}, {0x06000000, kSub}, {0x10000002, 0xB}, {0xB8000000, 0}});
    memory.scene.writeCommands(kSub, {{0x10000003, 0xC}, {0xB8000000, 0}});
    run();
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].w0, 0x10000001u);
    EXPECT_EQ(seen()[0].w1, 0xAu);
    EXPECT_EQ(seen()[0].nextCmd, OP_CALL);
    EXPECT_EQ(seen()[0].pc, kList + 8) << "the handler sees the address of the following command";
    EXPECT_EQ(seen()[1].w0, 0x10000003u);
    EXPECT_EQ(seen()[1].level, 1u);
    EXPECT_EQ(seen()[1].nextCmd, OP_END);
    EXPECT_EQ(seen()[2].w0, 0x10000002u);
    EXPECT_EQ(installs(), 1);
    expectNoDp();
    // No handler used by this list touches rdpState, so the interpreter itself has to set both:
    // the mark of a finished list and perspective correction.
    EXPECT_NE(rdpState.changed & CHANGED_RDP_LIST, 0u);
    EXPECT_NE(rdpState.otherModeH & OTHER_MODE_H_TEXTURE_PERSPECTIVE, 0u);
}

TEST_F(DisplayListTest, TheDpInterruptComesFromEachFullSyncOnly) {
    constexpr uint32_t sync = OP_FULL_SYNC << 24;
    struct Case {
        const char* name;
        std::vector<SceneCommand> list;
        int interrupts;
    };
    // The sync command raises the interrupt at the moment it runs, so two syncs in one task give
    // two interrupts and one behind the end gives none. The bit in miIntr is the same however
    // often it was raised.
    const Case cases[] = {
        {"no full sync", {{0x10000001, 0}, {0xB8000000, 0}}, 0},
        {"one full sync", {{0x10000001, 0}, {sync, 0}, {0xB8000000, 0}}, 1},
        {"one in the list, one in a call", {{sync, 0}, {0x06000000, kSub}, {0xB8000000, 0}}, 2},
        {"a full sync after the end is not run", {{0xB8000000, 0}, {sync, 0}}, 0},
    };
    memory.scene.writeCommands(kSub, {{sync, 0}, {0xB8000000, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory.scene.writeCommands(kList, c.list);
        run();
        EXPECT_EQ(RspTestMemory::interrupts(), c.interrupts);
        EXPECT_EQ(memory.miIntr() & 0x20, c.interrupts > 0 ? 0x20u : 0u);
        EXPECT_NE(rdpState.changed & CHANGED_RDP_LIST, 0u) << "the list still ends as a list";
        rdpState.changed = 0;
    }
}

TEST_F(DisplayListTest, CountedCallReturnsAfterItsCommandsAndPeeksTheCallersNext) {
    // The called list has a third record and an end command, which the count of two leaves unrun.
    // The return therefore comes from the counter and not from 0xB8.
    memory.scene.writeCommands(kList, {{0x12000002, kSub}, {0x10000009, 0}, {0xB8000000, 0}});
    memory.scene.writeCommands(
        kSub, {{0x10000001, 0}, {0x10000002, 0}, {0x10000003, 0}, {0xB8000000, 0}});
    run();
    ASSERT_EQ(seen().size(), 3u);
    EXPECT_EQ(seen()[0].w0, 0x10000001u);
    EXPECT_EQ(seen()[0].nextCmd, OP_RECORD);
    EXPECT_EQ(seen()[1].w0, 0x10000002u);
    EXPECT_EQ(seen()[1].nextCmd, OP_RECORD) << "peeked from the caller's level";
    EXPECT_EQ(seen()[2].w0, 0x10000009u);
    EXPECT_EQ(seen()[2].level, 0u);
}

TEST_F(DisplayListTest, BranchToItselfHaltsAndTheNextListResumesThere) {
    memory.scene.writeCommands(kList, {{0x10000001, 0}, {0x07000000, kList + 8}});
    run();
    ASSERT_EQ(seen().size(), 1u);
    EXPECT_EQ(rspState.resumePending, 1);
    expectNoDp();

    // The resumed list reads neither the task words nor resets the stack.
    memory.scene.writeDmem32(0xFF0, 0x00DEAD00);
    memory.scene.writeCommands(kList + 8, {{0x10000002, 0}, {0xB8000000, 0}});
    run();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(seen()[1].w0, 0x10000002u);
    EXPECT_EQ(rspState.resumePending, 0);
    expectNoDp();
}

TEST_F(DisplayListTest, BadListsEndWithALogLine) {
    struct Case {
        const char* name;
        uint32_t listAddress;
        std::vector<SceneCommand> commands;
        const char* logged;
    };
    // 0x900000 and 0xFFFFF8 lie beyond the 8 MB of RDRAM. The branch cycle stays in memory and
    // consists of valid commands, so only a limit on their number can end it. The list at 0x7FFFF0
    // has room for two commands up to 0x800000 and no end command.
    const Case cases[] = {
        {"list outside RDRAM", 0x00900000, {}, "outside RDRAM: list ended"},
        {"call into nowhere", kList, {{0x06000000, 0x00FFFFF8}}, "outside RDRAM: list ended"},
        {"branch cycle", kList, {{0x10000001, 0}, {0x07000000, kList}}, "commands: list ended"},
        {"nesting beyond the stack", kList, {{0x11000000, kList}}, "deeper than the call stack"},
        {"list running into the end of RDRAM",
         0x7FFFF0,
         {{0x10000001, 0}, {0x10000002, 0}},
         "outside RDRAM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen().clear();
        // Drops the call levels, the halt and the microcode addresses that the previous case left
        // behind.
        rspState = RspState{};
        task.displayList = c.listAddress;
        memory.scene.writeTask(task);
        memory.scene.writeCommands(c.listAddress, c.commands);
        rsptest::LogWatch log;
        run();
        expectNoDp();
        EXPECT_NE(log.added().find(c.logged), std::string::npos) << log.added();
        EXPECT_LE(seen().size(), (1u << 20));
    }
}

TEST_F(DisplayListTest, TaskWhoseMicrocodeDoesNotFitIsNotLoaded) {
    struct Case {
        uint32_t text, data, size;
    };
    // The code takes 0x1000 bytes, so 0x7FF800 ends 0x800 past the 8 MB, and the data at 0x7FFF00
    // ends at 0x800700. In the third case 0xFFFFF000 + 0x1000 is 0 in 32 bits, so comparing the
    // bare sum with the memory size would let it pass.
    const Case cases[] = {
        {0x7FF800, 0x101000, 0x800},   // code runs past RDRAM
        {0x100000, 0x7FFF00, 0x800},   // data runs past RDRAM
        {0xFFFFF000, 0x101000, 0x800}, // wraps in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clearDetectedMicrocodes();
        rspState = RspState{};
        SceneTask bad = task;
        bad.microcodeText = c.text;
        bad.microcodeData = c.data;
        bad.microcodeDataSize = c.size;
        memory.scene.writeTask(bad);
        memory.scene.writeCommands(kList, {{0x00000000, 0}, {0xB8000000, 0}});
        rsptest::LogWatch log;
        run();
        expectNoDp();
        EXPECT_NE(log.added().find("outside RDRAM: not loaded"), std::string::npos);
        EXPECT_TRUE(commandTable.microcodeList.empty());
        EXPECT_EQ(rspState.microcodeAddress, 0u);
    }
}

TEST_F(DisplayListTest, LoadMicrocodeResetsThePerMicrocodeGeometry) {
    // The reset must not depend on a successful load. 0x7FF001 + 0x1000 ends one byte past RDRAM:
    // that microcode is refused and its addresses stay 0, yet the geometry is reset in the same
    // way.
    for (bool fits : {true, false}) {
        SCOPED_TRACE(fits);
        rspState = RspState{};
        geometryState.fogMultiplier = 3;
        geometryState.fogOffsetF = 1.5f;
        geometryState.geometryMode = 0x200;
        geometryState.modelViewIndex = 4;
        geometryState.objStatus[2] = 9;
        geometryState.changed = 0;
        loadMicrocode(fits ? task.microcodeText : 0x7FF001, task.microcodeData,
                      task.microcodeDataSize);
        EXPECT_EQ(geometryState.fogMultiplier, 0);
        EXPECT_EQ(geometryState.fogOffsetF, 0.0f);
        EXPECT_EQ(geometryState.geometryMode, 0u);
        EXPECT_EQ(geometryState.modelViewIndex, 0u);
        EXPECT_EQ(geometryState.objStatus[2], 0u);
        // The flags were 0 before the load, so 0x6A is exactly the set that the reset raises.
        EXPECT_EQ(geometryState.changed, 0x6Au);
        EXPECT_EQ(rspState.microcodeAddress, fits ? task.microcodeText : 0u);
        EXPECT_EQ(rspState.microcodeDataAddress, fits ? task.microcodeData : 0u);
    }
}

TEST_F(DisplayListTest, MicrocodeIsReloadedOnlyWhenItsAddressesChange) {
    memory.scene.writeCommands(kList, {{0xB8000000, 0}});
    run();
    run();
    EXPECT_EQ(commandTable.microcodeList.size(), 1u);
    // Only the data size changed: not reloaded.
    task.microcodeDataSize = 0x700;
    memory.scene.writeTask(task);
    run();
    EXPECT_EQ(commandTable.microcodeList.size(), 1u);
    // Another data address: detected anew.
    task.microcodeData = 0x102000;
    useMicrocode(task, 0x2BDCFC8A);
    run();
    EXPECT_EQ(commandTable.microcodeList.size(), 2u);
    EXPECT_EQ(commandTable.currentMicrocode->type, 14u);
    EXPECT_EQ(rspState.microcodeDataAddress, 0x102000u);
    EXPECT_EQ(installs(), 2);
}

TEST_F(DisplayListTest, MatrixStackSizeComesFromTheTask) {
    // A matrix takes 64 bytes, so 64 gives one entry and 1984 gives 31. A size of 0 stands for the
    // full 32 entries, and 0xFFFFFFC0 / 64, far more than that, is capped at 32.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 32}, {64, 1}, {1984, 31}, {2048, 32}, {0xFFFFFFC0, 32}};
    memory.scene.writeCommands(kList, {{0xB8000000, 0}});
    for (const auto& [bytes, entries] : cases) {
        task.matrixStackSize = bytes;
        memory.scene.writeTask(task);
        geometryState.modelViewIndex = 5;
        run();
        EXPECT_EQ(geometryState.modelViewStackSize, entries) << bytes;
        EXPECT_EQ(geometryState.modelViewIndex, 0u);
    }
}

TEST_F(DisplayListTest, SettingsDialogOrResizeSkipsTheListButRaisesTheInterrupt) {
    // The list has both a record and a full sync. Neither may run, yet the DP interrupt has to
    // come, because a game that waits for it would stall.
    memory.scene.writeCommands(kList, {{0x10000001, 0}, {OP_FULL_SYNC << 24, 0}, {0xB8000000, 0}});
    for (int skip = 0; skip < 2; ++skip) {
        SCOPED_TRACE(skip);
        configDialogOpen = skip == 0;
        DisplayWindow::instance().resizeRequested = skip == 1;
        run();
        EXPECT_TRUE(seen().empty());
        expectDpRaised();
    }
}

TEST_F(DisplayListTest, ChunkedListSkipsItsHeaderAndAdvancesAfterTheHandler) {
    useMicrocode(task, 0xDA51CCDB); // type 25
    // The first eight bytes are the chunk header and not a command. Its low 24 bits, 0x123456,
    // name the next chunk; the top byte is dropped.
    memory.scene.writeCommands(
        kList, {{0xAB123456, 0}, {0x10000001, 0}, {0x10000002, 0}, {0xB8000000, 0}});
    memory.scene.writeDmem32(0x37C, 0x55555555);
    run();
    ASSERT_EQ(seen().size(), 2u);
    EXPECT_EQ(rspState.nextChunk[0], 0x123456u);
    EXPECT_EQ(seen()[0].pc, kList + 8) << "the address advances after the handler";
    EXPECT_EQ(seen()[0].nextCmd, OP_RECORD);
    EXPECT_EQ(memory.scene.readDmem32(0x37C), 0u);
    expectNoDp();
}

TEST_F(DisplayListTest, ObjectListRunsEntriesUntilAnEmptyOne) {
    useMicrocode(task, 0x2BDCFC8A); // type 14
    constexpr uint32_t header = 0x300000;
    // An entry is 16 bytes: a header address and three object words. The first entry has no
    // header, the second names one, and the third is all zero and ends the list.
    memory.scene.writeCommands(
        kList, {{0, 0x11}, {0x12, 0x13}, {header, 0x21}, {0x22, 0x23}, {0, 0}, {0, 0}});
    // The header holds the other modes at 8 and 12, sixteen segments from 16 on and the address of
    // an RDP list at 0x60. Top bytes are dropped: 0xFF0C0000 becomes 0x0C0000, and segment 3,
    // written as 0x01000300, becomes 0x000300.
    memory.scene.write32(header + 8, 0xFF0C0000);
    memory.scene.write32(header + 12, 0x00000055);
    for (uint32_t i = 0; i < 16; ++i)
        memory.scene.write32(header + 16 + 4 * i, 0x01000000 + i * 0x100);
    memory.scene.write32(header + 0x60, 0x00304321);
    run();
    // The marker stands before 0x21, so the header's RDP list runs ahead of the object it belongs
    // to. The fourth argument is 0 in both object calls.
    EXPECT_EQ(objectCalls(),
              (std::vector<uint32_t>{0x11, 0x12, 0x13, 0, 0xEEEE4321, 0x21, 0x22, 0x23, 0}));
    EXPECT_EQ(rdpState.otherModeH, 0x0C0000u);
    EXPECT_EQ(rdpState.otherModeL, 0x55u);
    EXPECT_EQ(geometryState.segments[3], 0x000300u);
    EXPECT_EQ(rspState.halt, 1);
    expectNoDp();
}

// The same fixture with 4 MB of RDRAM, which ends at 0x400000, to show that the bounds follow the
// actual memory size.
class SmallRdramDisplayListTest : public DisplayListTest {
  protected:
    SmallRdramDisplayListTest() : DisplayListTest(0x400000) {}
};

TEST_F(SmallRdramDisplayListTest, ListsStopAtTheEndOfFourMegabytes) {
    task.displayList = 0x3FFFF0;
    memory.scene.writeTask(task);
    memory.scene.writeCommands(0x3FFFF0, {{0x10000001, 0}, {0x10000002, 0}});
    run();
    // 0x3FFFF8 + 8 passes the mask: only the first command runs.
    EXPECT_EQ(seen().size(), 1u);
    expectNoDp();
}

} // namespace
