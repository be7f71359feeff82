// The RSP engine seen from a host: Vantorix.so loaded with dlopen, tasks laid out by the scene
// builder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"
#include "tools/host/Scenes.h"

namespace {

using host::SceneBuilder;
using host::SceneTask;

const char* const kUnknown = "[Vantorix]: error - unknown ucode!!!";

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(SceneBuilder, ForgedCodeHasTheChosenCrcInHostOrder) {
    std::vector<uint8_t> rdram(0x200000), dmem(4096);
    SceneBuilder scene(rdram.data(), static_cast<uint32_t>(rdram.size()), dmem.data());
    for (uint32_t crc : {0x00000000u, 0xE01E14BEu, 0x6A76F8DDu, 0xFFFFFFFFu}) {
        scene.forgeMicrocodeText(0x1000, crc);
        EXPECT_EQ(::crc32(0, rdram.data() + 0x1000, 4096), crc);
    }
    // N64 order: byte a at host byte a ^ 3.
    scene.write32(0x20, 0x11223344);
    EXPECT_EQ(rdram[0x20], 0x44);
    EXPECT_EQ(rdram[0x23], 0x11);
    scene.writeMicrocodeData(0x40, 0x20, "RSP", 1);
    EXPECT_EQ(rdram[0x41 ^ 3], 'R');
    EXPECT_EQ(rdram[0x44 ^ 3], '\n');
    scene.writeTask(SceneTask{});
    EXPECT_EQ(scene.readDmem32(0xFF0), 0x00200000u);
    // Writes that do not fit are dropped and counted.
    scene.write32(0x1FFFFE, 0);
    scene.forgeMicrocodeText(0x1FF800, 0);
    EXPECT_EQ(scene.failedWrites(), 2);
}

class RspHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
    }
    void TearDown() override { gfx.romClosed(); }

    std::string log() const { return testsupport::readFile(folder.path() / "vantorix.log"); }
    // Runs one list; the DP interrupts it raised (each full sync raises one).
    int runList() {
        gfx.reg(host::MI_INTR) = 0;
        const int before = host::GraphicsHost::interruptCount();
        gfx.processDList();
        const int raised = host::GraphicsHost::interruptCount() - before;
        EXPECT_EQ(gfx.reg(host::MI_INTR) & 0x20, raised > 0 ? 0x20u : 0u);
        return raised;
    }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
    SceneBuilder scene{gfx};
    SceneTask task;
};

TEST_F(RspHostTest, MicrocodeIsDetectedPerAddressAndAnewAfterRomOpen) {
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // known by its CRC
    scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP");
    scene.writeCommands(task.displayList, {{0xB8000000, 0}});
    runList();
    EXPECT_EQ(countOf(log(), kUnknown), 0u);

    // New code at the same address is not looked at again.
    scene.forgeMicrocodeText(task.microcodeText, 0x01234567);
    runList();
    EXPECT_EQ(countOf(log(), kUnknown), 0u);

    // Another address is detected: unknown code.
    task.microcodeText = 0x00110000;
    scene.forgeMicrocodeText(task.microcodeText, 0x01234567);
    scene.writeTask(task);
    runList();
    EXPECT_EQ(countOf(log(), kUnknown), 1u);

    // Back at the first address, whose code is unknown now: after RomClosed and
    // RomOpen nothing is remembered, so the new code is what counts.
    task.microcodeText = 0x00100000;
    scene.writeTask(task);
    gfx.romClosed();
    gfx.romOpen();
    runList();
    EXPECT_EQ(countOf(log(), kUnknown), 2u);
}

TEST_F(RspHostTest, BadTasksEndWithALogLineAndNoDpInterrupt) {
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE);
    scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP");
    // A list outside RDRAM.
    task.displayList = 0x00FFFFF0;
    scene.writeTask(task);
    EXPECT_EQ(runList(), 0);
    EXPECT_NE(log().find("outside RDRAM: list ended"), std::string::npos);
    // A task whose microcode does not fit.
    task.displayList = 0x00200000;
    task.microcodeText = 0x007FFF00;
    scene.writeTask(task);
    scene.writeCommands(task.displayList, {{0xB8000000, 0}});
    EXPECT_EQ(runList(), 0);
    EXPECT_NE(log().find("outside RDRAM: not loaded"), std::string::npos);
}

TEST_F(RspHostTest, RunawayListsOfTheBaseFamilyEnd) {
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE);
    scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP");
    // A list that calls itself: calls beyond the stack limit of 10 levels are ignored, and on
    // the way back each level runs its full sync and its end once.
    scene.writeCommands(task.displayList,
                        {{0x06000000, task.displayList}, {0xE9000000, 0}, {0xB8000000, 0}});
    EXPECT_EQ(runList(), 10);
    // Two commands that branch back to the first forever.
    scene.writeCommands(task.displayList, {{0x00000000, 0}, {0x06010000, task.displayList}});
    EXPECT_EQ(runList(), 0);
    EXPECT_NE(log().find("commands: list ended"), std::string::npos);
}

TEST_F(RspHostTest, EveryBundledSceneRaisesTheDpInterruptAtItsFullSyncOnly) {
    // Only the lit meshes, the 2D scene, the z-sort scene and the frame-buffer scenes end their
    // frame with a full sync, the DP interrupt's one source.
    const std::map<std::string, int> interrupts = {
        {"lit-mesh", 1},   {"lit-mesh-2", 1}, {"rsp-task", 0},   {"forged-crc", 0}, {"end-only", 0},
        {"sprites-2d", 1}, {"zsort", 1},      {"fb-texture", 1}, {"cpu-frame", 1}};
    for (const std::string& name : host::sceneNames()) {
        SCOPED_TRACE(name);
        // Each scene as a ROM of its own: the scenes share their task addresses.
        gfx.romClosed();
        gfx.romOpen();
        host::SceneInfo info;
        ASSERT_TRUE(host::buildScene(name, gfx, &info));
        EXPECT_GT(info.commands, 0);
        ASSERT_EQ(interrupts.count(name), 1u);
        EXPECT_EQ(runList(), interrupts.at(name));
    }
    EXPECT_EQ(countOf(log(), kUnknown), 1u) << "only the empty end-only task is unknown";
}

} // namespace
