// The RSP reset: RDRAM size probe, ROM title, per-game hack bits and the depth-clear value.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "core/DisplayList.h"
#include "core/GameHacks.h"
#include "core/HostGlobals.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"

namespace {

// A host memory block: the first `writable` bytes of `size` are read-write, the rest has no access.
class MappedBlock {
  public:
    // The whole range is reserved without access, then its start is opened, so touching anything
    // beyond `writable` faults. If the mapping fails, base() is null and the caller must check it.
    MappedBlock(size_t size, size_t writable) : m_size(size) {
        void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        m_base = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (m_base != nullptr && writable > 0)
            mprotect(m_base, writable, PROT_READ | PROT_WRITE);
    }
    ~MappedBlock() {
        if (m_base != nullptr)
            munmap(m_base, m_size);
    }
    uint8_t* base() const { return m_base; }

  private:
    uint8_t* m_base;
    size_t m_size;
};

class RspResetTest : public ::testing::Test {
  protected:
    // The mapped block and the header do not outlive the test, so the globals pointing at them are
    // cleared.
    void TearDown() override {
        hostRdram = nullptr;
        hostRomHeader = nullptr;
        rdramAddressMask = 0;
    }
    void resetWithTitle(const std::string& title) {
        std::memset(header, 0, sizeof header);
        // The title fills 20 bytes from 0x20, padded with blanks and cut if longer. The ^ 3 gives
        // host byte order: the first character, at 0x20, is stored at 0x23.
        for (size_t i = 0; i < 20; ++i)
            header[(0x20 + i) ^ 3] = static_cast<uint8_t>(i < title.size() ? title[i] : ' ');
        hostRomHeader = header;
        resetRsp();
    }
    uint8_t header[64] = {};
};

TEST_F(RspResetTest, RdramSizeFollowsWhatTheHostMapped) {
    struct Case {
        size_t writable;
        uint32_t mask;
    };
    // The mask is the size minus one. A block one page short of 8 MB counts as 4 MB, and one below
    // 4 MB gives 0.
    const Case cases[] = {
        {0x800000, 0x7FFFFF}, {0x400000, 0x3FFFFF}, {0x7FF000, 0x3FFFFF}, {0x100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.writable);
        // 0x801000 is 8 MB plus 4 KB, so even the largest case has an inaccessible tail.
        MappedBlock block(0x801000, c.writable);
        ASSERT_NE(block.base(), nullptr);
        hostRdram = block.base();
        resetWithTitle("");
        EXPECT_EQ(rdramAddressMask, c.mask);
    }
}

TEST_F(RspResetTest, TitleChoosesHackBitsAndDepthClearValue) {
    struct Case {
        const char* title;
        uint32_t hacks;
        uint32_t depthClear;
    };
    // The last two rows are the fallback: an unlisted or empty title gets no hack bits and the
    // depth value 0xFFFCFFFC.
    const Case cases[] = {
        {"Resident Evil II", 0x91000, 0xFFFCFFFC},
        {"THE LEGEND OF ZELDA", 0x100040, 0xFFFCFFFC},
        {"UNMASKED HERO", 0x100800, 0xFFFCFFFC},
        {"VIGILANTE 8", 0x2, 0xFFFCFFFC},
        {"QUAKE II", 0x4000, 0xFFFCFFFC},
        {"Quake", 0xC000, 0xFFFCFFFC},
        {"CONKER BFD", 0x204, 0xFFFCFFFC},
        {"NITRO64", 0x400000, 0xFFFCFFFC},
        {"Tovrandelmuski Super", 0x1000, 0xFFFDFFFC},
        {"Elmo's Number", 0, 0xFFFFFFFF},
        {"Taz Express", 0, 0xFFBCFFBC},
        {"NFL QBC 2000", 0, 0xFFFDFFFC},
        {"quarterback_club_98", 0x10000, 0xFFFCFFFC},
        {"SOME OTHER GAME", 0, 0xFFFCFFFC},
        {"", 0, 0xFFFCFFFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Starting with every bit set shows that the reset replaces the old bits instead of adding
        // to them.
        currentSettings.generalEmulation.gameHacks = 0xFFFFFFFF;
        resetWithTitle(c.title);
        EXPECT_STREQ(rspState.romName, c.title) << "trailing blanks removed";
        EXPECT_EQ(currentSettings.generalEmulation.gameHacks, c.hacks);
        EXPECT_EQ(depthClearValue, c.depthClear);
    }
}

TEST_F(RspResetTest, ResetClearsTheInstalledMicrocodeWordsAndPendingResume) {
    // Nonzero values come first, so the zeros expected below must come from the reset.
    rspState.microcodeAddress = 0x1234;
    rspState.microcodeDataAddress = 0x5678;
    rspState.resumePending = 1;
    rspState.processingRdpList = 1;
    // Exactly 20 characters leave no blank to trim, so the name must keep its full length and
    // still be terminated.
    resetWithTitle("A TITLE WITH 20 CHRS");
    EXPECT_EQ(rspState.microcodeAddress, 0u);
    EXPECT_EQ(rspState.microcodeDataAddress, 0u);
    EXPECT_EQ(rspState.resumePending, 0);
    EXPECT_EQ(rspState.processingRdpList, 0);
    EXPECT_STREQ(rspState.romName, "A TITLE WITH 20 CHRS");
}

} // namespace
