// Random tasks and display lists through the interpreter with the built-in families: no access
// outside the blocks.
#include <gtest/gtest.h>

#include <random>

#include "core/CommandTable.h"
#include "core/DisplayList.h"
#include "core/GeometryState.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "tests/core/RspTestMemory.h"

namespace {

// Runs 200 rounds of random display lists through processDisplayList to show that damaged input
// still ends normally. Each round first resets geometry, RDP, RSP, detected microcodes and command
// table, so no round depends on the one before. The generator's seed is fixed, which makes a
// failing round repeatable.
TEST(RspRandomLists, RandomTasksStayInsideTheirMemory) {
    rsptest::RspTestMemory memory;
    restoreBuiltInCommandFamilies();
    std::mt19937 random(1234);
    const uint32_t crcs[] = {0xE01E14BE, 0x01234567, 0x2BDCFC8A, 0xDA51CCDB, 0x1C4F7869};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        resetGeometryState();
        resetRdpState();
        rspState = RspState{};
        clearDetectedMicrocodes();
        resetCommandTable();
        host::SceneTask task;
        task.matrixStackSize = random();
        // The mask keeps the address a multiple of 8 and below 8 MB. A list starting near the top
        // can still run past the end of RDRAM.
        task.displayList = random() & 0x7FFFF8;
        memory.scene.writeTask(task);
        memory.scene.forgeMicrocodeText(task.microcodeText, crcs[round % 5]);
        // Commands with opcodes of the families and the RDP, arguments pointing anywhere.
        for (uint32_t i = 0; i < 256; ++i) {
            // About a third of the opcodes are drawn from 0xB0 to 0xBF; the others can be any
            // byte.
            const uint32_t op = (random() % 3 == 0) ? 0xB0 + random() % 16 : random() % 256;
            const uint32_t w0 = op << 24 | (random() & 0xFFFFFF);
            const uint32_t w1 = random() % 4 == 0 ? random() : (random() & 0x7FFFFF);
            memory.scene.write32(task.displayList + 8 * i, w0);
            memory.scene.write32(task.displayList + 8 * i + 4, w1);
        }
        // Cleared last, so the flag tested below must have been set by this run.
        rdpState.changed = 0;
        processDisplayList();
        EXPECT_NE(rdpState.changed & CHANGED_RDP_LIST, 0u) << "the list ran to its end";
        if (crcs[round % 5] == 0xE01E14BE) {
            EXPECT_NE(commandTable.handlers[0xB8], &commandNoOp) << "the base family is installed";
        }
    }
}

} // namespace
