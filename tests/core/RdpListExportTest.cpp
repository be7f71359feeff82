// ProcessRDPList through the real Vantorix.so: raw RDP lists between the DPC registers, as a host
// sends them.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace {

// Loads the plugin for each test and feeds it raw RDP command words placed in RDRAM. A test stores
// words with writeWords, whose return value is the list's end address, and runList hands that
// range over through the DPC registers. The outcome is read back from RDRAM, the registers, the
// interrupt count and the log. The interrupt count belongs to the class rather than to one host,
// so tests compare it with a value taken beforehand.
constexpr uint32_t LIST = 0x00200000;
constexpr uint32_t IMAGE = 0x00100000;

class RdpListExport : public ::testing::Test {
  protected:
    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;

    void SetUp() override {
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.romOpen();
    }
    void TearDown() override { gfx.romClosed(); }

    uint32_t writeWords(uint32_t address, const std::vector<uint32_t>& words) {
        for (uint32_t word : words) {
            gfx.writeRdram32(address, word);
            address += 4;
        }
        return address;
    }
    // end is exclusive, the address after the last word. Passing one call's end as the next call's
    // current continues the stream.
    void runList(uint32_t current, uint32_t end) {
        gfx.reg(host::DPC_START) = current;
        gfx.reg(host::DPC_CURRENT) = current;
        gfx.reg(host::DPC_END) = end;
        gfx.processRDPList();
    }
};

TEST_F(RdpListExport, AFillRectangleSplitAcrossTwoListsReachesRdramAndTheSyncRaisesTheInterrupt) {
    // A 32-bit colour image 8 pixels wide, fill mode, and a fill of pixels (1, 1) to (4, 2).
    const std::vector<uint32_t> first = {
        0xFF180007,
        IMAGE, // colour image: RGBA, 32-bit, width 8
        0xEF300000,
        0, // other mode: fill cycle type
        0xED000000,
        (8 * 4) << 12 | 8 * 4, // scissor (0, 0) to (8, 8)
        0xF7000000,
        0x11223344,                    // fill colour
        0xF6000000 | 4 << 14 | 2 << 2, // fill rectangle, first word only
    };
    const uint32_t end = writeWords(LIST, first);
    // Cleared so that bit 0x20, checked at the end, can only come from these two lists.
    gfx.reg(host::MI_INTR) = 0;
    const int before = host::GraphicsHost::interruptCount();
    runList(LIST, end);
    EXPECT_EQ(gfx.reg(host::DPC_CURRENT), end);
    EXPECT_EQ(gfx.reg(host::DPC_START), end);
    EXPECT_EQ(gfx.readRdram32(IMAGE + (1 * 8 + 1) * 4), 0u) << "the fill waits for its second word";

    // Coordinates are in quarter pixels: 1 << 14 is 4 << 12, so x = 4 / 4 = 1. The lower right
    // corner is inclusive in fill mode, so columns 1 to 4 are filled.
    const uint32_t second = writeWords(end, {1 << 14 | 1 << 2, 0xE9000000, 0});
    runList(end, second);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 2;
            EXPECT_EQ(gfx.readRdram32(IMAGE + (y * 8 + x) * 4), inside ? 0x11223344u : 0u)
                << x << "," << y;
        }
    EXPECT_EQ(gfx.reg(host::MI_INTR) & 0x20u, 0x20u);
    EXPECT_EQ(host::GraphicsHost::interruptCount(), before + 1);
    EXPECT_EQ(gfx.reg(host::DPC_CURRENT), second);
}

TEST_F(RdpListExport, AListOutsideRdramIsRefusedAndTheHostDoesNotWaitForIt) {
    const int before = host::GraphicsHost::interruptCount();
    // Only the first 8 bytes of this range lie inside RDRAM; the rest runs 0x100 bytes past its
    // end.
    runList(gfx.rdramSize() - 8, gfx.rdramSize() + 0x100);
    EXPECT_EQ(gfx.reg(host::DPC_CURRENT), gfx.rdramSize() + 0x100);
    EXPECT_EQ(host::GraphicsHost::interruptCount(), before);
    EXPECT_NE(testsupport::readFile(folder.path() / "vantorix.log").find("outside RDRAM"),
              std::string::npos);
}

} // namespace
