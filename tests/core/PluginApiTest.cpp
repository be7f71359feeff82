// The host interface inside the library: worker start-up, hand-off, memory checks and the
// frame-buffer exports.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/CommandTable.h"
#include "core/HostGlobals.h"
#include "core/PluginApi.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "tools/host/SceneBuilder.h"

namespace {

// Host memory as an emulator gives it: 8 MiB of RDRAM, DMEM, header and registers.
class HostFixture : public ::testing::Test {
  protected:
    // The anonymous mapping starts zeroed and page-aligned. InitiateGFX gets pointers into this
    // fixture's own storage, so the storage has to outlive the ROM session.
    void SetUp() override {
        block = static_cast<u8*>(
            mmap(nullptr, kRdram, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(block, MAP_FAILED);
        HostGraphicsInfo info{};
        info.rdram = block;
        info.dmem = dmemBlock.data();
        info.romHeader = header.data();
        // The register pointers lie in a row from MI_INTR_REG on, so they are filled as an array
        // of 23. Slot 0 is therefore the interrupt register, and tests read it as registers[0].
        u32** slots = &info.MI_INTR_REG;
        for (int i = 0; i < 23; ++i)
            slots[i] = &registers[i];
        // The callback captures nothing, which is why the counter it raises is a static member.
        info.checkInterrupts = [] { ++interrupts; };
        ASSERT_EQ(InitiateGFX(info), 1);
    }
    // The order matters: RomClosed ends the worker, the blank info then replaces the pointers into
    // the block, and only then is the block unmapped. Unmapping earlier would leave the worker or
    // a later export with dead addresses.
    void TearDown() override {
        RomClosed();
        HostGraphicsInfo none{};
        InitiateGFX(none);
        munmap(block, kRdram);
    }

    static constexpr size_t kRdram = 0x800000;
    // Atomic because the callback can run on the worker while the test thread reads the count. It
    // is shared by the tests of this fixture, so a test that checks it sets it to zero first.
    static inline std::atomic<int> interrupts{0};
    u8* block = nullptr;
    std::vector<u8> dmemBlock = std::vector<u8>(4096);
    std::vector<u8> header = std::vector<u8>(64);
    u32 registers[23] = {};
};

// Appends its id to the log without a lock. The tests rely on the hand-off alone to order these
// writes and to make them visible to the caller.
class RecordingCommand final : public APICommand {
  public:
    RecordingCommand(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    bool perform() override {
        m_log.push_back(m_id);
        return true;
    }

  private:
    std::vector<int>& m_log;
    int m_id;
};

// Notes the thread that perform ran on; the caller reads id after runOnWorkerThread has returned.
class ThreadIdCommand final : public APICommand {
  public:
    bool perform() override {
        id = std::this_thread::get_id();
        return true;
    }
    std::thread::id id;
};

// The state is checked straight after RomOpen with no wait, so start-up on the worker must be
// finished before RomOpen returns.
TEST_F(HostFixture, RomOpenReturnsWithTheWorkerReady) {
    // The settings are put back to their initial values and one handler is emptied, so the later
    // checks see what start-up filled in.
    currentSettings = SettingsRecord{};
    commandTable.handlers[0x42] = nullptr;
    RomOpen();
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    EXPECT_TRUE(dispatcher.running);
    // 8 MiB is 0x800000 bytes, and the mask is one less: 0x7FFFFF.
    EXPECT_EQ(rdramAddressMask, 0x7FFFFFu) << "the RSP reset sized RDRAM";
    EXPECT_EQ(commandTable.handlers[0x42], &commandNoOp);
    EXPECT_EQ(commandTable.hwLightingSupported, 1u);
    EXPECT_EQ(currentSettings.version, 26) << "settings were loaded";
    EXPECT_TRUE(DisplayWindow::instance().graphicsOpen());
    ThreadIdCommand where;
    ASSERT_TRUE(dispatcher.runOnWorkerThread(where));
    // The command must have run on another thread than the one that called RomOpen.
    EXPECT_NE(where.id, std::this_thread::get_id());
}

// Uses an emptied command handler as a marker: finding commandNoOp there again shows that a new
// worker went through its start-up, both after a proper close and after a second RomOpen.
TEST_F(HostFixture, EachRomGetsAFreshWorker) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    RomOpen();
    RomClosed();
    EXPECT_FALSE(dispatcher.running);
    // Closing must give up the thread object as well as clear the running flag.
    EXPECT_FALSE(dispatcher.workerThread);
    EXPECT_FALSE(DisplayWindow::instance().graphicsOpen());
    // A new worker resets the command table again on its start.
    commandTable.handlers[0x42] = nullptr;
    RomOpen();
    EXPECT_EQ(commandTable.handlers[0x42], &commandNoOp);
    ThreadIdCommand where;
    ASSERT_TRUE(dispatcher.runOnWorkerThread(where));
    // Opening again without closing closes the old worker first and starts another.
    commandTable.handlers[0x42] = nullptr;
    RomOpen();
    EXPECT_EQ(commandTable.handlers[0x42], &commandNoOp);
    EXPECT_TRUE(dispatcher.running);
    EXPECT_TRUE(dispatcher.runOnWorkerThread(where));
}

TEST_F(HostFixture, HandOffsRunOnceAndInOrderDespiteSpuriousWakeUps) {
    RomOpen();
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    std::atomic<bool> stop{false};
    // Signals both condition variables without pause and without any work to announce. A wait that
    // took a wake-up for the event itself would return too early or run a command twice.
    std::thread noise([&] {
        while (!stop) {
            dispatcher.commandReady.notify_all();
            dispatcher.commandDone.notify_all();
        }
    });
    std::vector<int> log;
    constexpr int kCommands = 5000;
    for (int i = 0; i < kCommands; ++i) {
        // The command lives on this loop's stack, so the worker must be done with it before
        // runOnWorkerThread returns. The log size is checked after each hand-off: after command 0
        // it must be 1, after command 1 it must be 2.
        RecordingCommand command(log, i);
        ASSERT_TRUE(dispatcher.runOnWorkerThread(command));
        ASSERT_EQ(log.size(), static_cast<size_t>(i + 1)) << "returned before the command ran";
    }
    // FBRead goes through the same hand-off.
    for (int i = 0; i < 2000; ++i)
        FBRead(0x100000 + 4 * i);
    // The noise goes on until the FBRead calls are through, so their hand-offs are disturbed too.
    stop = true;
    noise.join();
    for (int i = 0; i < kCommands; ++i)
        ASSERT_EQ(log[static_cast<size_t>(i)], i);
}

// Both sides of a hand-off first wait awake, then asleep: a command that outlasts the host's
// awake wait, and one that comes after the worker has gone to sleep, each run once, in order,
// with what they did seen by the host on return.
TEST_F(HostFixture, HandOffsCompleteWhicheverSideHasGoneToSleep) {
    RomOpen();
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    // Sleeps before it writes to the log, so a host that returned too early would find the log one
    // entry short.
    class SlowCommand final : public APICommand {
      public:
        SlowCommand(std::vector<int>& log, int id, int sleepMs)
            : m_log(log), m_id(id), m_sleepMs(sleepMs) {}
        bool perform() override {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
            m_log.push_back(m_id);
            return true;
        }

      private:
        std::vector<int>& m_log;
        int m_id, m_sleepMs;
    };
    std::vector<int> log;
    // The six rounds mix the cases. Round 0 has a slow command, 1 and 5 meet a worker that has had
    // 5 ms to fall asleep, 3 has both, and 2 and 4 have neither and follow at once.
    for (int i = 0; i < 6; ++i) {
        if (i % 2 == 1) // the worker has slept since the last command
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        SlowCommand command(log, i, i % 3 == 0 ? 5 : 0); // every third outlasts the host's wait
        ASSERT_TRUE(dispatcher.runOnWorkerThread(command));
        ASSERT_EQ(log.size(), static_cast<size_t>(i + 1)) << "returned before the command ran";
    }
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(log[static_cast<size_t>(i)], i);
}

// Four threads push 500 entries each into an unlocked vector, so overlapping commands could lose
// entries or corrupt it. The order between threads is not fixed, so only the total of 2000 is
// checked.
TEST_F(HostFixture, HandOffsFromSeveralHostThreadsAreSerialised) {
    RomOpen();
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    std::vector<int> log;
    std::vector<std::thread> hosts;
    for (int t = 0; t < 4; ++t)
        hosts.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                RecordingCommand command(log, t);
                dispatcher.runOnWorkerThread(command);
            }
        });
    // All hosts are joined before the log is read, since the main thread takes no part in the
    // hand-offs.
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(log.size(), 2000u);
}

// ShowCFB, CaptureScreen and DllConfig change state that the worker reads while it draws: while a
// worker runs the change is made on it, also when the export is called from the worker itself
// (a host's interrupt callback), and without a worker on the calling thread.
TEST_F(HostFixture, ExportsChangeWorkerStateOnTheWorker) {
    PluginApiDispatcher& dispatcher = PluginApiDispatcher::instance();
    RomOpen();
    ThreadIdCommand worker;
    ASSERT_TRUE(dispatcher.runOnWorkerThread(worker));
    std::thread::id changedOn;
    // changedOn is read on the next line, so changeWorkerState has to return only after the change
    // was made.
    dispatcher.changeWorkerState([&] { changedOn = std::this_thread::get_id(); });
    EXPECT_EQ(changedOn, worker.id);

    // Calls the exports from inside a running command. Handing them to the worker again would make
    // it wait for itself, so they have to act in place.
    class ShowCfbOnTheWorker final : public APICommand {
      public:
        bool perform() override {
            // Cleared first so that the flag can only come from ShowCFB. It is read again inside
            // the same command, before other work on the worker can touch it.
            rdpState.changed = 0;
            ShowCFB();
            CaptureScreen("/tmp/shots-from-the-worker/");
            shown = (rdpState.changed & CHANGED_CPU_FB_WRITE) != 0;
            return true;
        }
        bool shown = false;
    } nested;
    ASSERT_TRUE(dispatcher.runOnWorkerThread(nested)) << "an export from the worker runs at once";
    EXPECT_TRUE(nested.shown);
    EXPECT_EQ(std::wstring(DisplayWindow::instance().screenshotFolder),
              L"/tmp/shots-from-the-worker/");
    // The window object is shared by the whole process, so a request left pending would reach
    // later tests.
    DisplayWindow::instance().screenshotRequested = false;

    RomClosed();
    // With the worker gone the same call must run the change on the calling thread instead of
    // waiting for a hand-off.
    dispatcher.changeWorkerState([&] { changedOn = std::this_thread::get_id(); });
    EXPECT_EQ(changedOn, std::this_thread::get_id());
}

// No ROM is opened here, so there is no worker to answer and an export that waited for one would
// hang the test. RomClosed is called twice to show that closing with nothing open does no harm.
TEST_F(HostFixture, RenderingExportsWithoutAWorkerReturnAtOnce) {
    RomClosed();
    ProcessDList();
    ProcessRDPList();
    UpdateScreen();
    FBRead(0);
    // Starting values that cannot be a result: null and 0 afterwards show that ReadScreen wrote
    // its outputs even without a picture.
    void* pixels = reinterpret_cast<void*>(1);
    s32 width = -1, height = -1;
    ReadScreen(&pixels, &width, &height);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(width, 0);
    RomClosed();
}

// ProcessDList hands the list to the worker and returns when it is done, so register and counter
// are read directly afterwards.
TEST_F(HostFixture, DisplayListRunsOnTheWorkerToItsFullSync) {
    RomOpen();
    host::SceneBuilder scene(block, kRdram, dmemBlock.data());
    host::SceneTask task;
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE); // the base family by its CRC
    // Full sync, end, and a second full sync that the ended list must not reach.
    scene.writeCommands(task.displayList, {{0xE9000000, 0}, {0xB8000000, 0}, {0xE9000000, 0}});
    // Counter and register are cleared after RomOpen, so only this display list can account for
    // what is found in them.
    interrupts = 0;
    registers[0] = 0;
    ProcessDList();
    EXPECT_EQ(registers[0] & MI_INTR_DP, MI_INTR_DP);
    EXPECT_EQ(interrupts.load(), 1);
}

// Runs a whole session with a blank host info: no RDRAM, no registers and no interrupt callback.
// There is nothing to compare; the calls only have to return.
TEST(HostInterface, NullRegistersAndNoMemoryAreSafe) {
    HostGraphicsInfo none{};
    ASSERT_EQ(InitiateGFX(none), 1);
    RomOpen();
    ProcessDList();
    ProcessRDPList();
    UpdateScreen();
    ShowCFB();
    FBWrite(0x100, 2);
    // FBGetFrameBufferInfo takes no length, so the caller has to provide room for six records.
    HostFrameBufferInfo info[6];
    FBGetFrameBufferInfo(info);
    RomClosed();
}

// The four pages end up as read-write, read-write-execute, read-write and read-only. The kernel
// reports them as separate regions, so a range is writable only if each region it touches is.
TEST(HostInterface, CanWriteMemoryFollowsTheProcessMap) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* block = static_cast<u8*>(
        mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    // Split the block into two regions of different protection, then make the last page read-only.
    ASSERT_EQ(mprotect(block + page, page, PROT_READ | PROT_WRITE | PROT_EXEC), 0);
    ASSERT_EQ(mprotect(block + 3 * page, page, PROT_READ), 0);
    EXPECT_TRUE(canWriteMemory(block, static_cast<u32>(3 * page))) << "spans writable regions";
    // The 8 bytes lie half in page 0 and half in page 1, across a border between two writable
    // regions.
    EXPECT_TRUE(canWriteMemory(block + page - 4, 8));
    // Here the first 4 bytes are writable and the last 4 are not, so checking the start address
    // alone would give the wrong answer.
    EXPECT_FALSE(canWriteMemory(block + 3 * page - 4, 8)) << "runs into a read-only page";
    EXPECT_FALSE(canWriteMemory(block + 3 * page, 4));
    EXPECT_FALSE(canWriteMemory(nullptr, 4));
    munmap(block, 4 * page);
    // The same address was writable a moment ago, so the answer has to follow the present map and
    // not an earlier reading.
    EXPECT_FALSE(canWriteMemory(block, 4)) << "unmapped";
}

// Sets the globals that the exports read directly, without a worker or host memory. Tests add
// buffers to the shared registries, which is why TearDown empties them again.
class FrameBufferExports : public ::testing::Test {
  protected:
    void SetUp() override {
        currentSettings.restoreDefaults();
        // The mask of an 8 MiB RDRAM, wide enough for the addresses used in these tests.
        rdramAddressMask = 0x7FFFFF;
        viState.width = 320;
        viState.realHeight = 240;
    }
    void TearDown() override {
        FrameBufferRegistry::instance().deleteAll();
        DepthBufferRegistry::instance().deleteAll();
        // The registry keeps this pointer apart from its list, so it is cleared too and cannot
        // point to a deleted buffer.
        DepthBufferRegistry::instance().current = nullptr;
        RDRAMToColorBuffer::instance().buffer = nullptr;
        RDRAMToColorBuffer::instance().writtenAddresses.clear();
        resetFrameBufferInfo();
        rdramAddressMask = 0;
    }
    // Registers a colour buffer with a matching address range. size is the pixel-size code, not a
    // byte count.
    FrameBuffer* addBuffer(u32 start, u32 size, u32 width, u32 height) {
        FrameBuffer* buffer = FrameBufferRegistry::instance().addBuffer();
        buffer->startAddress = start;
        buffer->size = size;
        buffer->width = width;
        buffer->height = height;
        // Code 0 packs two pixels into a byte, rounded up. For the others the shift gives 1, 2 and
        // 4 bytes per pixel for codes 1, 2 and 3.
        const u32 bytes =
            size == 0 ? (width * height + 1) / 2 : width * height * ((1u << size) >> 1);
        // The end is inclusive: 320x240 at code 2 takes 0x25800 bytes, so a buffer at 0x100000
        // ends at 0x1257FF.
        buffer->endAddress = start + bytes - 1;
        return buffer;
    }
};

TEST_F(FrameBufferExports, WriteAlignmentFollowsThePixelSize) {
    addBuffer(0x100000, 2, 320, 240);
    auto& written = RDRAMToColorBuffer::instance().writtenAddresses;
    struct Case {
        u32 address, size;
        bool appended;
    };
    // In a 16-bit buffer the odd address is turned down for a 4-byte write but taken for a 2-byte
    // one, and a 4-byte write at an address divisible by 2 is taken.
    const Case cases[] = {
        {0x100001, 4, false}, {0x100001, 2, true}, {0x100002, 4, true}, {0x100010, 2, true}};
    for (const Case& c : cases) {
        // Emptied for each case, so the size shows what this one write did.
        written.clear();
        FBWrite(c.address, c.size);
        EXPECT_EQ(written.size(), c.appended ? 1u : 0u)
            << std::hex << c.address << " size " << c.size;
    }
    // Several writes hit the same buffer, yet it may take only the first slot of the tracker.
    EXPECT_EQ(fbWriteTracker.written[0],
              FrameBufferRegistry::instance().allBuffers().front().get());
    EXPECT_EQ(fbWriteTracker.written[1], nullptr) << "recorded once";
    written.clear();
    FBWrite(0x300000, 2);
    EXPECT_TRUE(written.empty()) << "outside every frame buffer";
}

// 320x240 at 4 bits takes 0x9600 bytes, so both writes fall inside the buffer. The odd address
// with size 4, refused for 16-bit pixels, has to be taken here.
TEST_F(FrameBufferExports, FourBitBufferAcceptsEveryByte) {
    addBuffer(0x200000, 0, 320, 240);
    FBWrite(0x200003, 4);
    FBWrite(0x200001, 1);
    EXPECT_EQ(RDRAMToColorBuffer::instance().writtenAddresses.size(), 2u);
}

// Seven matching colour buffers compete for six records. With a depth buffer in front only five of
// them fit, and without one six do.
TEST_F(FrameBufferExports, InfoListsDepthFirstThenMatchingColourBuffers) {
    // New buffers go to the front: the last one made is listed first.
    for (u32 i = 7; i-- > 0;)
        addBuffer(0x100000 + i * 0x40000, 2, 320, 240);
    addBuffer(0x700000, 2, 640, 480); // other width: not listed
    // Only address and width are set here, yet the record must also come back with size 2 and a
    // height of 240.
    EmulatedDepthBuffer* depth = DepthBufferRegistry::instance().addBuffer();
    depth->address = 0x600000;
    depth->width = 320;
    DepthBufferRegistry::instance().current = depth;

    HostFrameBufferInfo info[6];
    FBGetFrameBufferInfo(info);
    EXPECT_EQ(info[0].address, 0x600000u);
    EXPECT_EQ(info[0].size, 2u);
    EXPECT_EQ(info[0].height, 240u);
    // Slot i holds colour buffer i - 1, so slot 1 is 0x100000 and slot 5 is 0x200000.
    for (u32 i = 1; i < 6; ++i)
        EXPECT_EQ(info[i].address, 0x100000 + (i - 1) * 0x40000);
    EXPECT_EQ(fbInfoRequested, 1);

    // Without a current depth buffer the colour buffers move up by one, and slot 5 becomes
    // 0x240000.
    DepthBufferRegistry::instance().current = nullptr;
    FBGetFrameBufferInfo(info);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(info[i].address, 0x100000 + i * 0x40000);

    // The array still holds the last answer, so the zeros show that a disabled call clears the
    // records rather than leaving them alone.
    currentSettings.frameBufferEmulation.fbInfoDisabled = 1;
    FBGetFrameBufferInfo(info);
    for (const HostFrameBufferInfo& record : info)
        EXPECT_EQ(record.address, 0u);
}

TEST_F(FrameBufferExports, InfoGivesBytesPerPixelInSize) {
    // The image's pixel-size code and the bytes per pixel that a host reads from `size`.
    const std::pair<u32, u32> cases[] = {{3, 4}, {2, 2}, {1, 1}};
    // The code also sets the address: 0x280000, 0x200000 and 0x180000 for codes 3, 2 and 1, far
    // enough apart not to overlap.
    for (const auto& [code, bytes] : cases)
        addBuffer(0x100000 + code * 0x80000, code, 320, 240);
    HostFrameBufferInfo info[6];
    FBGetFrameBufferInfo(info);
    for (const auto& [code, bytes] : cases) {
        SCOPED_TRACE(code);
        // Looked up by address, so the test does not depend on the listing order. find_if gives
        // info + 6 when nothing matches, which must be ruled out before record is read.
        const HostFrameBufferInfo* record =
            std::find_if(info, info + 6, [code = code](const HostFrameBufferInfo& r) {
                return r.address == 0x100000 + code * 0x80000;
            });
        ASSERT_NE(record, info + 6);
        EXPECT_EQ(record->size, bytes);
    }
}

// No ROM is open, so the flag is set on this thread and can be read as soon as ShowCFB returns.
TEST(HostInterface, ShowCfbMarksTheFrameAsShownFromRdram) {
    rdpState.changed = 0;
    ShowCFB();
    EXPECT_EQ(rdpState.changed & CHANGED_CPU_FB_WRITE, CHANGED_CPU_FB_WRITE);
}

// ChangeWindow has two paths. In a window it only records a request, while in fullscreen it
// switches back during the call and leaves no request behind.
TEST(HostInterface, ChangeWindowWithoutARom) {
    DisplayWindow& window = DisplayWindow::instance();
    window.toggleFullscreenRequested = false;
    ChangeWindow();
    EXPECT_TRUE(window.toggleFullscreenRequested) << "windowed: the request waits";
    EXPECT_FALSE(window.isFullscreen());
    window.toggleFullscreenRequested = false;
    // Switches directly, without going through the request, to reach the fullscreen state that the
    // second path needs.
    window.toggleFullscreen();
    ASSERT_TRUE(window.isFullscreen());
    ChangeWindow();
    EXPECT_FALSE(window.isFullscreen()) << "fullscreen: switched back at once";
    EXPECT_FALSE(window.toggleFullscreenRequested);
}

TEST(HostInterface, CaptureScreenRecordsTheFolder) {
    CaptureScreen("/tmp/shots/");
    EXPECT_EQ(std::wstring(DisplayWindow::instance().screenshotFolder), L"/tmp/shots/");
    EXPECT_TRUE(DisplayWindow::instance().screenshotRequested);
    // Withdrawn so that no later test finds a capture waiting.
    DisplayWindow::instance().screenshotRequested = false;
    // A null folder only has to be survived; nothing is checked after it.
    CaptureScreen(nullptr);
}

} // namespace
