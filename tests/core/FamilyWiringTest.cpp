// Which command family serves each microcode type, and the end of a list for every type through
// the interpreter, the types not interpreted yet included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/DisplayList.h"
#include "core/HostGlobals.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using host::SceneCommand;

constexpr u32 kList = 0x200000;

class FamilyWiringTest : public GeometryTest {
  protected:
    // Installs the type as detection would and lays out a task whose microcode words match it,
    // so that the list start keeps it.
    void installForList(u32 type) {
        install(type);
        const host::SceneTask task;
        scene.writeTask(task);
        rspState.microcodeAddress = task.microcodeText;
        rspState.microcodeDataAddress = task.microcodeData;
    }
};

enum class EndForm { Command, ChunkedCommand, EmptyObjectEntry };

struct EndCase {
    u32 type;
    EndForm form;
    u32 opcode; // of the end-of-list command
};

// Every type of the detection table with the end of its lists, as its own layout has it.
const EndCase endCases[] = {
    {0, EndForm::Command, 0xB8},         {1, EndForm::Command, 0xB8},
    {2, EndForm::Command, 0xDF},         {3, EndForm::Command, 0xB8},
    {4, EndForm::Command, 0xB8},         {5, EndForm::Command, 0xDF},
    {6, EndForm::Command, 0xB8},         {7, EndForm::Command, 0xDF},
    {8, EndForm::Command, 0xB8},         {9, EndForm::Command, 0xB8},
    {10, EndForm::Command, 0xB8},        {11, EndForm::Command, 0xB8},
    {12, EndForm::Command, 0xB8},        {13, EndForm::Command, 0xDF},
    {14, EndForm::EmptyObjectEntry, 0},  {15, EndForm::Command, 0xDF},
    {16, EndForm::Command, 0xB8},        {17, EndForm::Command, 0xDF},
    {18, EndForm::Command, 0xDF},        {19, EndForm::Command, 0xB8},
    {20, EndForm::EmptyObjectEntry, 0},  {21, EndForm::Command, 0xDF},
    {22, EndForm::Command, 0xDF},        {23, EndForm::Command, 0xDF},
    {24, EndForm::Command, 0x02},        {25, EndForm::ChunkedCommand, 0xB8},
    {26, EndForm::ChunkedCommand, 0xB8}, {27, EndForm::Command, 0xB8},
    {28, EndForm::Command, 0xB8},
};
static_assert(sizeof endCases / sizeof endCases[0] == MICROCODE_TYPE_COUNT);

TEST_F(FamilyWiringTest, AListOfOnlyItsEndRunsOneCommandForEveryType) {
    // What a list that ran on would meet: a fill colour, a fill rectangle and full syncs.
    const std::vector<SceneCommand> stray = {
        {0xF7000000, 0xFFFFFFFF}, {0xF6100100, 0x00000000}, {0xE9000000, 0}, {0xE9000000, 0}};
    for (const EndCase& c : endCases) {
        SCOPED_TRACE(c.type);
        installForList(c.type);
        ASSERT_NE(commandFamilyName(c.type), nullptr);
        std::vector<SceneCommand> list;
        u32 expectedPc = kList + 8;
        switch (c.form) {
        case EndForm::Command:
            list.push_back({c.opcode << 24, 0});
            break;
        case EndForm::ChunkedCommand:
            list.push_back({0, 0}); // the chunk header
            list.push_back({c.opcode << 24, 0});
            expectedPc = kList + 16;
            break;
        case EndForm::EmptyObjectEntry:
            list.push_back({0, 0});
            list.push_back({0, 0});
            list.push_back({0, 0});
            expectedPc = kList;
            break;
        }
        list.insert(list.end(), stray.begin(), stray.end());
        for (int i = 0; i < 8; ++i)
            list.insert(list.end(), stray.begin(), stray.end());
        scene.writeCommands(kList, list);
        const std::vector<uint8_t> rdramBefore = memory.rdramBytes;
        const u32 fillBefore = rdpState.fillColor.raw;
        sink.calls.clear();
        memory.miIntr() = 0;
        rsptest::RspTestMemory::interrupts() = 0;

        processDisplayList();

        EXPECT_EQ(rspState.pcIndex, 0u);
        EXPECT_EQ(rspState.pcStack[0], expectedPc);
        EXPECT_EQ(commandTable.currentMicrocode->type, c.type);
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_EQ(rdpState.fillColor.raw, fillBefore);
        EXPECT_TRUE(memory.rdramBytes == rdramBefore);
        // The end of a list raises no DP interrupt, and the full syncs behind it did not run.
        EXPECT_EQ(rsptest::RspTestMemory::interrupts(), 0);
        EXPECT_EQ(memory.miIntr(), 0u);
    }
}

TEST_F(FamilyWiringTest, EachTypeIsServedByItsFamily) {
    struct Case {
        std::vector<u32> types;
        std::string family;
    };
    const Case cases[] = {
        {{0, 1, 8, 11, 12, 14, 16, 20}, "base"},
        {{3, 4, 19}, "base variants"},
        {{2, 5, 13, 17, 18, 21, 22, 23}, "second"},
        {{9, 10}, "compact"},
        {{15}, "z-sort"},
        {{24}, "z-sort variant"},
    };
    for (const Case& c : cases)
        for (u32 type : c.types) {
            SCOPED_TRACE(type);
            ASSERT_NE(commandFamilyName(type), nullptr);
            EXPECT_EQ(commandFamilyName(type), c.family);
            install(type);
            // The family's vertex command (the point transform of the z-sort types) is in place.
            const u8 vertexOpcode = type == 15                                           ? 0xD6
                                    : type == 24                                         ? 0x0C
                                    : type == 2 || type == 5 || type == 13 || type >= 17 ? 0x01
                                                                                         : 0x04;
            EXPECT_NE(commandTable.handlers[vertexOpcode], commandNoOp);
        }
}

TEST_F(FamilyWiringTest, TypesNotInterpretedYetLogOnceAndEndTheirLists) {
    restoreBuiltInCommandFamilies(); // the types are reported afresh
    const u32 types[] = {25, 26};
    for (u32 type : types) {
        SCOPED_TRACE(type);
        rsptest::LogWatch log;
        install(type);
        EXPECT_NE(log.added().find("not interpreted"), std::string::npos);
        // Nothing but the RDP decoders and the end of its lists.
        u32 geometrySlots = 0;
        for (u32 op = 0; op < 0xE4; ++op)
            if (commandTable.handlers[op] != commandNoOp)
                ++geometrySlots;
        EXPECT_EQ(geometrySlots, 1u);
        install(MICROCODE_SW);
    }
    // Installed again and again, a type is not logged again: the loop above logged it already.
    rsptest::LogWatch log;
    for (int i = 0; i < 100; ++i) {
        install(MICROCODE_TYPE25);
        install(MICROCODE_SW);
    }
    EXPECT_EQ(log.added().find("type 25 "), std::string::npos) << log.added();
}

} // namespace
