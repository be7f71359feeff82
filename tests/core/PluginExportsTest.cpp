// Vantorix.so as a host sees it: loaded with dlopen from a temporary plugin folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

// Runs nm and keeps the last word of each line, which is the symbol name after address and type.
// If the pipe cannot be opened the set stays empty, and the comparison with the expected names
// then fails.
std::set<std::string> definedDynamicSymbols(const std::string& file) {
    std::set<std::string> names;
    // -D reads the dynamic symbol table, the one a host's lookup uses. The single quotes keep a
    // path with spaces in one piece.
    FILE* pipe = popen(("nm -D --defined-only '" + file + "'").c_str(), "r");
    if (pipe == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        // fgets keeps the line ending, which would otherwise become part of the name.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t space = text.rfind(' ');
        names.insert(space == std::string::npos ? text : text.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

// The sets must be equal, so a helper that becomes visible by accident fails just like a missing
// export. A new export has to be added to this list.
TEST(PluginExports, OnlyTheHostInterfaceIsVisible) {
    const std::set<std::string> expected = {"InitiateGFX",
                                            "ProcessDList",
                                            "ProcessRDPList",
                                            "UpdateScreen",
                                            "ShowCFB",
                                            "ChangeWindow",
                                            "RomOpen",
                                            "RomClosed",
                                            "CloseDLL",
                                            "DllTest",
                                            "DrawScreen",
                                            "MoveScreen",
                                            "ViStatusChanged",
                                            "ViWidthChanged",
                                            "FBRead",
                                            "FBWrite",
                                            "FBWList",
                                            "FBGetFrameBufferInfo",
                                            "ReadScreen",
                                            "CaptureScreen",
                                            "GetDllInfo",
                                            "DllConfig",
                                            "DllAbout",
                                            "RunConfig",
                                            "RunAbout",
                                            "LoadConfig",
                                            "LoadCustomRomSettings",
                                            "SaveScreenshot",
                                            "osal_is_absolute_path",
                                            "osal_is_directory",
                                            "osal_mkdirp",
                                            "osal_path_existsA",
                                            "osal_path_existsW",
                                            "osal_search_dir_open",
                                            "osal_search_dir_read_next",
                                            "osal_search_dir_close"};
    EXPECT_EQ(definedDynamicSymbols(testsupport::vantorixPluginFile()), expected);
}

// Loads the library anew for each test from its own folder. folder is declared before gfx, so gfx
// is destroyed first, while the folder it loaded from still exists.
class LoadedPluginTest : public ::testing::Test {
  protected:
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
    void SetUp() override { ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error(); }
    // Reads the file anew on each call, so it shows what had been written by that moment.
    std::string log() const { return testsupport::readFile(folder.path() / "vantorix.log"); }
};

// Asked right after loading, without InitiateGFX, as a host does when it lists its plugins.
TEST_F(LoadedPluginTest, PluginInfo) {
    const HostPluginInfo info = gfx.getDllInfo();
    EXPECT_EQ(info.version, 0x0103);
    EXPECT_EQ(info.pluginType, 2);
    EXPECT_STREQ(info.name, "Tamsk's Vantorix v4.2");
    EXPECT_EQ(info.plainRdram, 0);
    EXPECT_EQ(info.swappedRdram, 1);
}

TEST_F(LoadedPluginTest, RaisesTheDpInterruptAtTheListsFullSyncOnly) {
    ASSERT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    host::SceneBuilder scene(gfx);
    host::SceneTask task;
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // the base family by its CRC
    struct Case {
        const char* name;
        std::vector<host::SceneCommand> list;
        int interrupts;
    };
    // In the second case a full sync does follow, but behind the end command, so it must not be
    // reached. The third has no full sync at all and must leave both register and counter alone.
    const Case cases[] = {
        {"full sync, end", {{0xE9000000, 0}, {0xB8000000, 0}}, 1},
        {"end before a full sync", {{0xB8000000, 0}, {0xE9000000, 0}}, 0},
        {"no full sync", {{0x00000000, 0}, {0xB8000000, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.writeCommands(task.displayList, c.list);
        // The register is cleared for each case because the bit from the first would stay set. The
        // counter is never reset, so it is compared with its value from just before the list.
        gfx.reg(host::MI_INTR) = 0;
        const int before = host::GraphicsHost::interruptCount();
        gfx.processDList();
        EXPECT_EQ(gfx.reg(host::MI_INTR) & 0x20u, c.interrupts > 0 ? 0x20u : 0u);
        EXPECT_EQ(host::GraphicsHost::interruptCount(), before + c.interrupts);
    }
    gfx.romClosed();
    // A host may unload right after RomClosed: the worker is gone by then.
    gfx.plugin().unload();
}

// Nothing has been handed over by the host yet, neither memory nor registers. The calls must
// return, and ReadScreen must report that there is no picture.
TEST_F(LoadedPluginTest, ExportsBeforeInitiateAndRomOpenAreHarmless) {
    gfx.processDList();
    gfx.processRDPList();
    gfx.updateScreen();
    gfx.romClosed();
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    EXPECT_FALSE(gfx.readScreen(rgb, width, height));
    // These exports are looked up by name and called directly, with the signature given here.
    if (auto fbRead = gfx.plugin().function<void (*)(uint32_t)>("FBRead"))
        fbRead(0x100000);
    HostFrameBufferInfo info[6];
    if (auto fbInfo = gfx.plugin().function<void (*)(void*)>("FBGetFrameBufferInfo"))
        fbInfo(info);
    EXPECT_EQ(info[0].address, 0u);
}

// Checks which messages reach the log: the notice about the second RomOpen and the FBWList size
// must be there, the trace line for RomOpen must not.
TEST_F(LoadedPluginTest, LogGoesToThePluginFolderWithoutTraceLines) {
    ASSERT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    gfx.romOpen(); // without RomClosed: the old worker is closed first
    auto fbwList = gfx.plugin().function<void (*)(void*, uint32_t)>("FBWList");
    ASSERT_NE(fbwList, nullptr);
    // The null list goes with a size of 7, so the logged number can be recognised as the one
    // passed here.
    fbwList(nullptr, 7);
    gfx.romClosed();
    const std::string text = log();
    EXPECT_NE(text.find("RomOpen while a ROM is open: closing it first\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("FBWList size=7\n"), std::string::npos) << text;
    // The line break in the search text matters: the notice found above also starts with RomOpen
    // but goes on with a space, so only a bare RomOpen line would match.
    EXPECT_EQ(text.find("RomOpen\n"), std::string::npos) << "trace level stays out of the file";
}

// There is no value to compare. A worker left running after the unload would execute unmapped code
// and crash the test process, so reaching the end is the result.
TEST_F(LoadedPluginTest, UnloadWhileAWorkerRunsJoinsIt) {
    ASSERT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    gfx.plugin().unload(); // no RomClosed: unloading must still leave no thread in unloaded code
    SUCCEED();
}

TEST(PluginExportsSmallRdram, FourMegabytesBehindAGuardPage) {
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHostOptions options;
    // Set before the host is constructed, because the options are passed to its constructor.
    options.smallRdramWithGuard = true;
    host::GraphicsHost gfx(options);
    ASSERT_TRUE(gfx.load(folder.pluginPath()));
    ASSERT_EQ(gfx.initiateGFX(), 1);
    gfx.romOpen();
    // A display list address past 4 MiB must be refused, not read through the guard page.
    gfx.writeDmem32(0xFF0, 0x00500000);
    gfx.processDList();
    gfx.romClosed();
    // Reaching this check shows that the guard page was not touched, and the log line shows that
    // the list was turned down for its address.
    EXPECT_NE(testsupport::readFile(folder.path() / "vantorix.log")
                  .find("Display list address 0x00500000 outside RDRAM: list ended"),
              std::string::npos);
}

} // namespace
