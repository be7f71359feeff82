// The report exchanges with the adapters and the replies written back into the host's PIF RAM.
#include <atomic>
#include <thread>

#include "tests/raw_adapter/RawAdapterHost.h"

namespace {

using fakehid::Adapter;
using fakehid::bus;
using fakehid::Bytes;
using fakehid::plug;
using fakehid::report;
using rawtest::capture;
using rawtest::PifRam;
using rawtest::RawAdapterTest;

// Checks the plugin from both ends: the feature reports that reach the fake adapters and the bytes
// left in the command blocks. A test plugs its adapters, starts the plugin, queues blocks with
// read() and has them sent by flush(), then compares adapter.sent and the blocks. Raw adapters get
// one 0x80 report per command, while block-I/O adapters get a 0x81 report that can carry several.
// A block holds tx length, rx length, command bytes and reply area; its second byte becomes the
// result, and 0xEE marks reply bytes that nothing has written.
Bytes bytes(const uint8_t* from, size_t count) {
    return Bytes(from, from + count);
}

// An adapter has to be on the bus before start() runs, because the plugin finds and opens it
// during initiate(). Tests with two adapters therefore call plug() themselves and start() last.
class RawAdapterProtocolTest : public RawAdapterTest {
  protected:
    // A raw-mode adapter with one channel (report size 40) or a block-I/O adapter with two.
    Adapter& rawAdapter() {
        Adapter& adapter = plug(0x0017, 1, 1, 40, L"RAW");
        start();
        return adapter;
    }
    Adapter& blockAdapter() {
        Adapter& adapter = plug(0x0035, 1, 2, 63, L"BLOCK");
        start();
        return adapter;
    }
    void start() {
        capture([&] { host().initiate(); });
        // Drops whatever was sent during startup, so that the tests can compare adapter.sent as a
        // whole. The call counters keep their values.
        for (Adapter& adapter : bus().adapters)
            adapter.sent.clear();
    }
};

TEST_F(RawAdapterProtocolTest, RawStatusAndButtonsRoundTrip) {
    Adapter& adapter = rawAdapter();
    adapter.controllers[0]->buttons = 0x9020;
    adapter.controllers[0]->stickX = -12;
    adapter.controllers[0]->stickY = 100;
    PifRam pif;
    uint8_t* status = pif.put(0, 1, 3, {0x00});
    host().read(0, status);
    host().flush();
    uint8_t* buttons = pif.put(8, 1, 4, {0x01});
    host().read(0, buttons);
    host().flush();

    EXPECT_EQ(adapter.sent, (std::vector<Bytes>{report(40, {0x80, 0x00, 0x01, 0x00}),
                                                report(40, {0x80, 0x00, 0x01, 0x01})}));
    // The status block takes 2 + 1 + 3 = 6 bytes, so the seventh compared byte, still 0xEE, shows
    // that the copy stopped at the rx length.
    EXPECT_EQ(bytes(status, 7), (Bytes{0x01, 0x03, 0x00, 0x05, 0x00, 0x02, 0xEE}));
    EXPECT_EQ(bytes(buttons, 8), (Bytes{0x01, 0x04, 0x01, 0x90, 0x20, 0xF4, 0x64, 0xEE}));
}

// How a raw reply's count turns into the result byte and what is copied.
TEST_F(RawAdapterProtocolTest, RawReplyCounts) {
    // The result is the rx length when the counts agree, and has 0x80 added when they differ: 4
    // asked with 2 or 5 received both give 0x84. Bytes that arrived are still copied, up to the rx
    // length. Each rxArea is one byte longer than rxLength, to catch a copy that goes too far.
    struct Case {
        const char* name;
        std::optional<Bytes> controllerAnswer; // nullopt: no controller plugged in
        uint8_t rxLength;
        uint8_t result;
        Bytes rxArea;
    } cases[] = {
        {"no controller", std::nullopt, 3, 0x83, {0xEE, 0xEE, 0xEE, 0xEE}},
        {"exact", Bytes{1, 2, 3}, 3, 0x03, {1, 2, 3, 0xEE}},
        {"more than asked", Bytes{1, 2, 3, 4, 5}, 4, 0x84, {1, 2, 3, 4, 0xEE}},
        {"fewer than asked", Bytes{1, 2}, 4, 0x84, {1, 2, 0xEE, 0xEE, 0xEE}},
    };
    Adapter& adapter = rawAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.controllerAnswer) {
            adapter.controllers[0] = fakehid::Controller{};
            adapter.controllers[0]->answer = c.controllerAnswer;
        } else {
            adapter.controllers[0].reset();
        }
        PifRam pif;
        uint8_t* block = pif.put(0, 1, c.rxLength, {0x01});
        host().read(0, block);
        host().flush();
        EXPECT_EQ(block[1], c.result);
        EXPECT_EQ(bytes(block + 3, c.rxArea.size()), c.rxArea);
    }
}

// A reply longer than one report cannot be read from beyond the report.
TEST_F(RawAdapterProtocolTest, RawReplyCountBeyondTheReport) {
    Adapter& adapter = rawAdapter();
    adapter.reply = [](const Bytes&) {
        Bytes out = report(40, {0x80, 0x00, 63});
        // Each byte from here on holds its own report index, so block[3] == 4 shows that the copy
        // began right after the count, and block[39] == 40 that it reached the last of the 41
        // bytes.
        for (size_t i = 4; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(i);
        return out;
    };
    PifRam pif;
    uint8_t* block = pif.put(0, 1, 61, {0x02});
    host().read(0, block);
    host().flush();
    EXPECT_EQ(block[1], 61 | 0x80);
    // 37 bytes were in the report after the count; the rest of the rx area keeps its fill.
    EXPECT_EQ(block[3], 4);
    EXPECT_EQ(block[3 + 36], 40);
    EXPECT_EQ(block[3 + 37], 0xEE);
    EXPECT_TRUE(pif.guardIntact());
}

TEST_F(RawAdapterProtocolTest, RawCommandTooLongForTheReportFailsAlone) {
    Adapter& adapter = rawAdapter();
    PifRam pif;
    // 0x80, channel and tx length take 3 of the 40 data bytes, so 37 command bytes fit and 38 is
    // one too many.
    Bytes longCommand(38, 0x03);
    uint8_t* tooLong = pif.put(0, 38, 1, longCommand);
    uint8_t* status = pif.put(41, 1, 3, {0x00});
    host().read(0, tooLong);
    host().read(0, status);
    const auto output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err, "Error: Command too long\nError sending command\n");
    EXPECT_EQ(tooLong[1], 0x81);
    EXPECT_EQ(tooLong[2 + 38], 0xEE);
    // The long command does not stop the flush: the status request queued behind it is sent and
    // answered normally.
    ASSERT_EQ(adapter.sent.size(), 1u);
    EXPECT_EQ(adapter.sent[0], report(40, {0x80, 0x00, 0x01, 0x00}));
    EXPECT_EQ(status[1], 3);
}

TEST_F(RawAdapterProtocolTest, BlockIoCarriesBothChannelsInOneReport) {
    Adapter& adapter = blockAdapter();
    adapter.controllers[1]->buttons = 0x0102;
    PifRam pif;
    uint8_t* port1 = pif.put(0, 1, 3, {0x00});
    uint8_t* port3 = pif.put(6, 1, 4, {0x01});
    host().read(0, port1);
    // Ports count from 0, so 2 is the third port, which channel 1 of the adapter serves.
    host().read(2, port3);
    host().flush();

    ASSERT_EQ(adapter.sent.size(), 1u);
    // Each command becomes channel, tx length, rx length and command bytes. The 0xFF fill marks
    // the end, where the fake's parse loop stops.
    EXPECT_EQ(adapter.sent[0], report(63, {0x81, 0, 1, 3, 0x00, 1, 1, 4, 0x01}, 0xFF));
    EXPECT_EQ(adapter.sent[0][0], 0x00);
    EXPECT_EQ(bytes(pif.ram, 13),
              (Bytes{1, 3, 0x00, 0x05, 0x00, 0x02, 1, 4, 0x01, 0x01, 0x02, 0x00, 0x00}));
    EXPECT_EQ(pif.ram[13], 0xEE);

    // The queue is empty after the flush.
    host().flush();
    EXPECT_EQ(adapter.sent.size(), 1u);
}

TEST_F(RawAdapterProtocolTest, BlockIoPassesTheAdaptersResultBytes) {
    Adapter& adapter = blockAdapter();
    adapter.reply = [](const Bytes&) {
        // The low six bits of a result byte are the count, and the byte is stored whole: 0x43
        // copies 3 bytes, 0x80 none, and 0xC2 steps over 2.
        return report(63, {0x81, 0x43, 0xA1, 0xA2, 0xA3, 0x80, 0xC2, 0xB1, 0xB2});
    };
    PifRam pif;
    uint8_t* first = pif.put(0, 1, 4, {0x01});
    uint8_t* second = pif.put(7, 1, 3, {0x00});
    // The second command for the same port in one flush: replies are matched by queue order, not
    // by channel.
    uint8_t* third = pif.put(13, 1, 1, {0x00});
    host().read(0, first);
    host().read(2, second);
    host().read(2, third);
    host().flush();
    EXPECT_EQ(bytes(first, 7), (Bytes{1, 0x43, 0x01, 0xA1, 0xA2, 0xA3, 0xEE}));
    EXPECT_EQ(bytes(second, 6), (Bytes{1, 0x80, 0x00, 0xEE, 0xEE, 0xEE}));
    // Two bytes reported for a one-byte reply: one is copied, and the parse steps over both.
    EXPECT_EQ(bytes(third, 5), (Bytes{1, 0xC2, 0x00, 0xB1, 0xEE}));
}

// Whatever goes wrong with a block exchange, the game learns that its commands failed.
TEST_F(RawAdapterProtocolTest, FailedBlockExchangesMarkEveryCommand) {
    struct Case {
        const char* name;
        std::function<void(Adapter&)> breakIt;
        const char* err;
    } cases[] = {
        {"vanished", [](Adapter& a) { a.vanished = true; },
         "Could not send feature report (device disconnected)\nError sending command\n"},
        {"read fails", [](Adapter& a) { a.readFails = true; },
         "Could not send feature report (device disconnected)\nError\r\n"},
        {"short reply", [](Adapter& a) { a.reply = [](const Bytes&) { return Bytes(40, 0x81); }; },
         "Unexpected iobuf reply size\n"},
        {"wrong command in reply",
         [](Adapter& a) { a.reply = [](const Bytes&) {
                              return report(63, {0x80, 3, 1, 2, 3});
                          }; },
         "Invalid iobuf reply\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Adapter& adapter = blockAdapter();
        c.breakIt(adapter);
        PifRam pif;
        uint8_t* port1 = pif.put(0, 1, 3, {0x00});
        uint8_t* port3 = pif.put(6, 1, 4, {0x01});
        host().read(0, port1);
        host().read(2, port3);
        const auto output = capture([&] { host().flush(); });
        // Both hidapi failures print the same first line; the second line tells a failed send from
        // a failed read.
        EXPECT_EQ(output.err, c.err);
        // The rx lengths 3 and 4 gain 0x80 and the rest of each block stays as it was, even where
        // reply bytes did arrive but in an invalid report.
        EXPECT_EQ(bytes(pif.ram, 12),
                  (Bytes{1, 0x83, 0x00, 0xEE, 0xEE, 0xEE, 1, 0x84, 0x01, 0xEE, 0xEE, 0xEE}));
    }
}

TEST_F(RawAdapterProtocolTest, BlockRequestThatDoesNotFitIsNotSent) {
    Adapter& adapter = blockAdapter();
    PifRam pif;
    // 1 + (3 + 30) + (3 + 30) bytes: three more than a report holds.
    uint8_t* first = pif.put(0, 30, 1, Bytes(30, 0x03));
    uint8_t* second = pif.put(33, 30, 1, Bytes(30, 0x03));
    host().read(0, first);
    host().read(2, second);
    const auto output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err, "io blocks do not fit in buffer\n");
    // The first command would fit on its own (1 + 33 bytes), but the request goes out whole or not
    // at all, and both blocks get 1 | 0x80.
    EXPECT_TRUE(adapter.sent.empty());
    EXPECT_EQ(first[1], 0x81);
    EXPECT_EQ(second[1], 0x81);
    EXPECT_EQ(first[32], 0xEE);
}

// Counts in the reply that run past its 63 bytes stop the parse; what was parsed is kept.
TEST_F(RawAdapterProtocolTest, BlockReplyCountsPastTheEnd) {
    Adapter& adapter = blockAdapter();
    adapter.reply = [](const Bytes&) {
        // 0x04 and its four bytes parse normally. 0x3F then claims 63 bytes with 56 left in the
        // report, and the 0x77 fill would show up in the second block if any were copied.
        Bytes data = {0x81, 0x04, 1, 2, 3, 4, 0x3F};
        return report(63, data, 0x77);
    };
    PifRam pif;
    uint8_t* first = pif.put(0, 1, 4, {0x01});
    uint8_t* second = pif.put(7, 1, 4, {0x01});
    host().read(0, first);
    host().read(2, second);
    const auto output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err, "blockIO: adapter reports too much received data\n");
    EXPECT_EQ(bytes(first, 7), (Bytes{1, 0x04, 0x01, 1, 2, 3, 4}));
    EXPECT_EQ(bytes(second, 7), (Bytes{1, 0x84, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// The largest command that fits the PIF RAM: its reply fills the reply report to the last byte.
TEST_F(RawAdapterProtocolTest, CommandFillingThePifRamExactly) {
    Adapter& adapter = blockAdapter();
    adapter.reply = [](const Bytes&) {
        // The block takes 2 + 1 + 61 = 64 bytes, and the reply 1 + 1 + 61 = 63 data bytes. The
        // values count up from 1, so the last RAM byte must be 61.
        Bytes data = {0x81, 61};
        for (int i = 0; i < 61; ++i)
            data.push_back(static_cast<uint8_t>(i + 1));
        return report(63, data);
    };
    PifRam pif;
    uint8_t* block = pif.put(0, 1, 61, {0x02});
    host().read(0, block);
    const auto output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err, "");
    ASSERT_EQ(adapter.sent.size(), 1u);
    EXPECT_EQ(adapter.sent[0], report(63, {0x81, 0, 1, 61, 0x02}, 0xFF));
    EXPECT_EQ(block[1], 61);
    EXPECT_EQ(block[3], 1);
    EXPECT_EQ(pif.ram[63], 61);
    EXPECT_TRUE(pif.guardIntact());
}

// Commands whose lengths would reach past the 64 bytes of PIF RAM are refused and marked failed.
TEST_F(RawAdapterProtocolTest, CommandsRunningPastThePifRamAreRefused) {
    struct Case {
        uint8_t tx;
        uint8_t rx;
        // The first two cases need 65 bytes, one too many: 2 + 1 + 62 and 2 + 3 + 60. The result
        // keeps six bits of the rx length and sets 0x80, so 0x7F turns into 0x3F | 0x80 = 0xBF.
        uint8_t result;
    } cases[] = {{1, 62, 62 | 0x80}, {3, 60, 60 | 0x80}, {63, 63, 63 | 0x80}, {0xFF, 0x7F, 0xBF}};
    for (bool block : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (block ? "block" : "raw") << " tx " << int(c.tx)
                                            << " rx " << int(c.rx));
            restart();
            Adapter& adapter = block ? blockAdapter() : rawAdapter();
            PifRam pif;
            uint8_t* command = pif.put(0, c.tx, c.rx, {0x01});
            host().read(0, command);
            host().flush();
            EXPECT_TRUE(adapter.sent.empty());
            EXPECT_EQ(command[1], c.result);
            EXPECT_EQ(command[0], c.tx);
            EXPECT_EQ(command[3], 0xEE);
            EXPECT_TRUE(pif.guardIntact());
        }
    }
}

// Blocks that the plugin refuses are left exactly as they were, and nothing is sent for them.
TEST_F(RawAdapterProtocolTest, RefusedCommandsLeaveTheBlockAlone) {
    // No 0x80 is set for these, unlike for blocks that run past the RAM. The one two-channel
    // adapter serves port numbers 0 and 2, which leaves 1 and 3 without a channel.
    struct Case {
        const char* name;
        int port;
        Bytes block;
    } cases[] = {
        {"tx length 0", 0, {0x00, 0x03, 0x00}},
        {"rx length 0", 0, {0x01, 0x00, 0x00}},
        {"tx length 0x40 masks to 0", 0, {0x40, 0x03, 0x00}},
        {"end marker", 0, {0xFE, 0x00, 0x00}},
        {"rx 0xfe", 0, {0x01, 0xFE, 0x00}},
        {"port 2 without a channel", 1, {0x01, 0x03, 0x00}},
        {"port 4 without a channel", 3, {0x01, 0x03, 0x00}},
        {"port number 4", 4, {0x01, 0x03, 0x00}},
        {"port number -2", -2, {0x01, 0x03, 0x00}},
    };
    Adapter& adapter = blockAdapter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PifRam pif;
        std::memcpy(pif.ram, c.block.data(), c.block.size());
        const PifRam before = pif;
        host().read(c.port, pif.ram);
        host().flush();
        EXPECT_TRUE(adapter.sent.empty());
        EXPECT_EQ(std::memcmp(&pif, &before, sizeof pif), 0);
    }
    host().read(0, nullptr);
    host().flush();
    EXPECT_TRUE(adapter.sent.empty());
}

// With four channels, the third (N64 port 2) takes only the controller commands 0 to 3.
TEST_F(RawAdapterProtocolTest, ThirdChannelTakesOnlyControllerCommands) {
    plug(0x0035, 1, 2, 63, L"A");
    Adapter& second = plug(0x0035, 1, 2, 63, L"B");
    start();
    PifRam pif;
    uint8_t* refused = pif.put(0, 1, 3, {0x04});
    uint8_t* taken = pif.put(8, 1, 3, {0x03});
    host().read(1, refused);
    // Port number 1 is the third channel, which is channel 0 of the second adapter, as the
    // expected report shows.
    host().read(1, taken);
    host().flush();
    EXPECT_EQ(refused[1], 3);
    ASSERT_EQ(second.sent.size(), 1u);
    EXPECT_EQ(second.sent[0], report(63, {0x81, 0, 1, 3, 0x03}, 0xFF));
}

TEST_F(RawAdapterProtocolTest, SixtyFifthQueuedCommandIsRefused) {
    Adapter& adapter = rawAdapter();
    uint8_t blocks[65][8];
    for (auto& block : blocks) {
        std::memcpy(block, "\x01\x03\x00\xEE\xEE\xEE\xEE\xEE", 8);
        host().read(0, block);
    }
    host().flush();
    EXPECT_EQ(adapter.sent.size(), 64u);
    EXPECT_EQ(blocks[63][1], 3);
    // Refusal at queueing leaves the block as it was, so this byte is 3 for an answered command
    // and for the refused one. The untouched reply area below tells them apart.
    EXPECT_EQ(blocks[64][1], 3);
    EXPECT_EQ(blocks[64][3], 0xEE);
}

TEST_F(RawAdapterProtocolTest, WaitsForAReplyThatIsNotReadyYet) {
    Adapter& adapter = rawAdapter();
    adapter.emptyReplies = 5;
    PifRam pif;
    uint8_t* block = pif.put(0, 1, 3, {0x00});
    host().read(0, block);
    host().flush();
    // Five empty reads and the real one. The count runs from plugging, so it also shows that
    // startup reads no report.
    EXPECT_EQ(adapter.getCalls, 6);
    EXPECT_EQ(block[1], 3);
}

// An adapter that never offers its reply: every exchange gives up after a bounded number of tries.
TEST_F(RawAdapterProtocolTest, AdapterThatNeverAnswersIsGivenUp) {
    for (bool block : {false, true}) {
        SCOPED_TRACE(block ? "block" : "raw");
        restart();
        Adapter& adapter = block ? blockAdapter() : rawAdapter();
        adapter.emptyReplies = -1;
        PifRam pif;
        uint8_t* command = pif.put(0, 1, 3, {0x00});
        host().read(0, command);
        const auto output = capture([&] { host().flush(); });
        EXPECT_EQ(output.err, "Error: adapter did not reply\n");
        EXPECT_EQ(command[1], 0x83);
        EXPECT_EQ(command[3], 0xEE);
        EXPECT_GT(adapter.getCalls, 1);
        EXPECT_LE(adapter.getCalls, 1000);
    }
}

TEST_F(RawAdapterProtocolTest, AdapterVanishingMidGame) {
    Adapter& adapter = rawAdapter();
    PifRam pif;
    uint8_t* block = pif.put(0, 1, 4, {0x01});
    host().read(0, block);
    host().flush();
    ASSERT_EQ(block[1], 4);

    adapter.vanished = true;
    // Puts the fill back over the first reply, so that the check below can tell an untouched area
    // from old data.
    std::memset(block + 3, 0xEE, 4);
    host().read(0, block);
    auto output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err,
              "Could not send feature report (device disconnected)\nError sending command\n");
    EXPECT_EQ(bytes(block, 7), (Bytes{1, 0x84, 0x01, 0xEE, 0xEE, 0xEE, 0xEE}));

    // hidapi may have no text for the failure.
    bus().nullErrorText = true;
    // The block now holds 0x84 and is queued as it stands. The error text shows that sending was
    // tried again, so an earlier failure bit does not get a block refused.
    host().read(0, block);
    output = capture([&] { host().flush(); });
    EXPECT_EQ(output.err, "Could not send feature report (unknown error)\nError sending command\n");
    EXPECT_EQ(block[1], 0x84);

    // The game goes on: releasing a vanished adapter does not fail either.
    capture([&] {
        host().romClosed();
        host().closeDll();
    });
    // The fake's hid_close works on a vanished adapter too, so this shows that the plugin did
    // close its handle.
    EXPECT_FALSE(adapter.open);
}

TEST_F(RawAdapterProtocolTest, RomOpenAndCloseSendTheRunState) {
    Adapter& raw = plug(0x0030, 1, 2, 40, L"RAW");
    Adapter& block = plug(0x003b, 2, 2, 63, L"BLOCK");
    start();
    host().romOpen();
    host().romClosed();
    // Both models get the same two data bytes, 0x03 and then 1 or 0, padded with zeros to their
    // own report size, not with the 0xFF of 0x81 requests.
    const std::vector<Bytes> rawExpected = {report(40, {0x03, 0x01}), report(40, {0x03, 0x00})};
    const std::vector<Bytes> blockExpected = {report(63, {0x03, 0x01}), report(63, {0x03, 0x00})};
    EXPECT_EQ(raw.sent, rawExpected);
    EXPECT_EQ(block.sent, blockExpected);
}

// Commands queued before a ROM opens or closes point into blocks of a game that is gone.
TEST_F(RawAdapterProtocolTest, RomOpenAndCloseForgetQueuedCommands) {
    for (bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "RomClosed" : "RomOpen");
        restart();
        Adapter& adapter = blockAdapter();
        auto* old = new PifRam;
        host().read(0, old->put(0, 1, 3, {0x00}));
        host().read(2, old->put(6, 1, 4, {0x01}));
        delete old; // under AddressSanitizer a use of the stale pointers is caught
        if (closing)
            host().romClosed();
        else
            host().romOpen();
        // Removes the run-state report that the ROM call has just sent; otherwise the check for an
        // empty list would fail even with the queue dropped.
        adapter.sent.clear();
        host().flush();
        EXPECT_TRUE(adapter.sent.empty());

        PifRam pif;
        uint8_t* block = pif.put(0, 1, 3, {0x00});
        host().read(0, block);
        host().flush();
        EXPECT_EQ(adapter.sent.size(), 1u);
        EXPECT_EQ(block[1], 3);
    }
}

// The host's user-interface thread may rescan through DllConfig while the game runs its commands.
TEST_F(RawAdapterProtocolTest, RescanWhileTheGameRuns) {
    Adapter& adapter = blockAdapter();
    // Stretches the fake calls, so that calls from the two threads would overlap often enough to
    // be counted if nothing kept them apart.
    bus().callMicroseconds = 20;
    std::atomic<bool> done{false};
    int flushes = 0;
    capture([&] {
        std::thread ui([&] {
            for (int i = 0; i < 100; ++i)
                host().dllConfig();
            done = true;
        });
        while (!done || flushes < 100) {
            PifRam pif;
            uint8_t* port1 = pif.put(0, 1, 3, {0x00});
            uint8_t* port3 = pif.put(6, 1, 4, {0x01});
            host().read(0, port1);
            host().read(2, port3);
            host().flush();
            // A rescan between queueing and the flush drops the commands, which leaves their
            // blocks as they were; otherwise both replies arrive.
            const Bytes status = bytes(port1 + 3, 3);
            EXPECT_TRUE(status == (Bytes{0x05, 0x00, 0x02}) || status == Bytes(3, 0xEE));
            // Holds in both outcomes: an untouched block keeps its rx length, and a full reply
            // stores the same number.
            EXPECT_EQ(port1[1], 3);
            EXPECT_EQ(port3[1], 4);
            ++flushes;
        }
        // The thread sets done before it ends, so it may still be running here. It must be joined
        // before its std::thread is destroyed.
        ui.join();
    });
    EXPECT_EQ(bus().overlappingCalls, 0);
    // One open at startup plus one for each of the 100 rescans.
    EXPECT_EQ(adapter.opens, 101);
    EXPECT_TRUE(adapter.open);
}

} // namespace
