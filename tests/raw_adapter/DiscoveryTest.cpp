// Adapter discovery, channel assignment, port marking and the plugin's exports and messages.
#include <dlfcn.h>
#include <hidapi.h>

#include "tests/raw_adapter/RawAdapterHost.h"

namespace {

using fakehid::bus;
using fakehid::Bytes;
using fakehid::plug;
using fakehid::report;
using rawtest::capture;
using rawtest::PifRam;
using rawtest::RawAdapterTest;

// One supported adapter type. The interface number belongs to the match: the same product on
// another interface is passed over. blockIo selects both the report size, 63 bytes against 40, and
// the request code, 0x81 against 0x80.
struct Model {
    uint16_t productId;
    int interfaceNumber;
    int channels;
    bool blockIo;
};

// The supported models as the adapters' documentation lists them.
const Model kModels[] = {
    {0x0017, 1, 1, false}, {0x001d, 1, 1, false}, {0x0020, 1, 1, false}, {0x0021, 1, 1, false},
    {0x0022, 1, 2, false}, {0x0030, 1, 2, false}, {0x0031, 1, 2, false}, {0x0032, 1, 1, true},
    {0x0033, 1, 1, true},  {0x0034, 1, 1, true},  {0x0035, 1, 2, true},  {0x0036, 1, 2, true},
    {0x0037, 1, 2, true},  {0x0038, 1, 1, true},  {0x0039, 1, 1, true},  {0x003a, 1, 1, true},
    {0x003b, 2, 2, true},  {0x003c, 2, 2, true},  {0x003d, 2, 2, true},  {0x0060, 1, 1, true},
    {0x0061, 1, 1, true},  {0x0063, 2, 2, true},  {0x0064, 2, 2, true},  {0x0067, 1, 1, true},
};

// Plugs a simulated adapter of this model into the bus and returns it, so that a test can set
// failure flags before the scan or look at its traffic afterwards. Tests keep the reference while
// they plug further adapters, so adding one must not move the earlier ones.
fakehid::Adapter& plugModel(const Model& model, const std::wstring& serial) {
    return plug(model.productId, model.interfaceNumber, model.channels, model.blockIo ? 63 : 40,
                serial);
}

// Three rows of the table that stand for the forms the tests need: two channels or one, block I/O
// or raw. The same model may be plugged several times with different serials.
const Model k2ChannelBlock = {0x0035, 1, 2, true};
const Model k1ChannelBlock = {0x0032, 1, 1, true};
const Model k1ChannelRaw = {0x0017, 1, 1, false};

// present and rawData of the four host slots.
std::vector<int> marks(const HostControllerSlot* slots) {
    // Slot i gives entries 2i and 2i + 1, so {1, 1, 0, 0, 1, 1, 0, 0} means that N64 ports 1 and 3
    // are present with raw data and that ports 2 and 4 are not.
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) {
        out.push_back(slots[i].present);
        out.push_back(slots[i].rawData);
    }
    return out;
}

TEST_F(RawAdapterTest, ExportsOnlyTheHostInterface) {
    // An assertion, because the symbol lookups below mean nothing when the library did not load.
    ASSERT_TRUE(host().loaded()) << host().plugin().error();
    for (const char* name :
         {"GetDllInfo", "InitiateControllers", "ReadController", "ControllerCommand", "GetKeys",
          "RomOpen", "RomClosed", "CloseDLL", "DllConfig", "DllAbout", "WM_KeyDown", "WM_KeyUp"})
        EXPECT_NE(host().plugin().symbol(name), nullptr) << name;
    // Internal names must stay hidden, and a hidden name looks up as null just like one that does
    // not exist.
    for (const char* name : {"pb_scanControllers", "pb_readController", "kalvo_exchange",
                             "kalvolib_blockIO", "g_adapters", "g_critical", "message_box"})
        EXPECT_EQ(host().plugin().symbol(name), nullptr) << name;
}

TEST_F(RawAdapterTest, GetDllInfoNamesTheBuild) {
    const HostPluginInfo info = host().dllInfo();
    EXPECT_STREQ(info.name, "quenbryraw ports 1 and 3 version 1.0.7");
    EXPECT_EQ(info.version, 0x0100);
    EXPECT_EQ(info.pluginType, 4);
    // The RDRAM flags are left as the host had them.
    EXPECT_EQ(info.plainRdram, 0x5A5A5A5A);
    EXPECT_EQ(info.swappedRdram, 0x5A5A5A5A);
}

// The plugin's hidapi calls reach the simulated adapters of this program, not the system library.
TEST_F(RawAdapterTest, BindsToTheSimulatedHidapi) {
    // A default lookup takes the first definition in the global search order. If it is this
    // program's own function, the plugin's calls are bound to the simulation as well, which the
    // counters below confirm.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "hid_enumerate"), reinterpret_cast<void*>(&hid_enumerate));
    plugModel(k1ChannelBlock, L"A");
    host().initiate();
    EXPECT_EQ(bus().initCalls, 1);
    EXPECT_EQ(bus().enumerateCalls, 1);
    EXPECT_EQ(bus().adapters[0].opens, 1);
    EXPECT_TRUE(bus().adapters[0].open);
}

// Each listed model: its port layout, its report size and its command form.
TEST_F(RawAdapterTest, ModelTable) {
    for (const Model& model : kModels) {
        SCOPED_TRACE(testing::Message() << "product 0x" << std::hex << model.productId);
        // Each model gets an empty bus and a plugin host of its own, so its adapter is always
        // number 0 and nothing opened for the previous model remains. The host goes out of scope
        // before the next round resets the bus.
        fakehid::reset();
        plugModel(model, L"S1");
        rawtest::RawAdapterHost plugin;
        const auto output = capture([&] { plugin.initiate(); });
        // The second channel goes to port 3, not port 2. The value is 1 or 0 and serves as both
        // marks of that port.
        const int p3 = model.channels > 1;
        EXPECT_EQ(marks(plugin.slots), (std::vector<int>{1, 1, 0, 0, p3, p3, 0, 0}));
        EXPECT_EQ(output.out.find("Pre-3.4 version detected. Setting report size to 40 bytes\n") !=
                      std::string::npos,
                  !model.blockIo);

        PifRam pif;
        // A command block is the send count, the receive count, the command bytes and then room
        // for the reply: here one byte out, three back, command 0x00.
        uint8_t* block = pif.put(0, 1, 3, {0x00});
        plugin.read(0, block);
        plugin.flush();
        const fakehid::Adapter& adapter = bus().adapters[0];
        ASSERT_EQ(adapter.sent.size(), 1u);
        // The recorded report has the report number in front of the payload: 1 + 63 = 64 bytes or
        // 1 + 40 = 41. The request code is therefore byte 1.
        EXPECT_EQ(adapter.sent[0].size(), model.blockIo ? 64u : 41u);
        EXPECT_EQ(adapter.sent[0][1], model.blockIo ? 0x81 : 0x80);
        // The receive count is still 3, with no error bits added, and the reply 05 00 02 stands
        // directly behind the command byte.
        EXPECT_EQ(block[1], 3);
        EXPECT_EQ(Bytes(block + 2, block + 6), (Bytes{0x00, 0x05, 0x00, 0x02}));
    }
}

TEST_F(RawAdapterTest, SkipsUnlistedProductsAndOtherInterfaces) {
    // The first two are listed products on the wrong interface: 0x0035 is matched on interface 1
    // and 0x003b on interface 2. The third product is not in the table at all.
    plug(0x0035, 0, 2, 63, L"wrong interface");
    plug(0x003b, 1, 2, 63, L"wrong interface too");
    plug(0x0099, 1, 2, 63, L"unknown product");
    fakehid::Adapter& good = plug(0x003b, 2, 2, 63, L"good");
    host().initiate();
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(bus().adapters[i].opens, 0) << i;
    EXPECT_TRUE(good.open);
}

TEST_F(RawAdapterTest, ScanTracesGoToStandardOutput) {
    // The unlisted product is plugged first, so the trace shows that it is considered but not
    // opened, and the opened path is number 1 on the bus.
    plug(0x0099, 1, 1, 63, L"X");
    plugModel(k2ChannelBlock, L"Y");
    const auto output = capture([&] { host().initiate(); });
    EXPECT_EQ(output.out, "Start listing\n"
                          "Considering 0x289b:0x0099\n"
                          "Considering 0x289b:0x0035\n"
                          "Opening device path: '/dev/hidraw1'\n");
    EXPECT_EQ(output.err, "");
}

// Which adapter and raw channel each N64 port reaches: the channel of a block-I/O request names
// the raw channel.
struct PortRoute {
    // Zero-based, as in the host's calls, while the trace prints the number plus one. The route
    // {2, 0, 1} reads: N64 port 3, first adapter on the bus, second raw channel.
    int port;
    size_t adapter;
    uint8_t rawChannel;
};

// Sends one command to each port in the list and checks that exactly one report arrives, at the
// expected adapter and channel. Ports that are not listed are not checked.
void expectRoutes(rawtest::RawAdapterHost& plugin, const std::vector<PortRoute>& routes) {
    for (const PortRoute& route : routes) {
        SCOPED_TRACE(testing::Message() << "port " << route.port + 1);
        // Cleared for every route, so the count of one below belongs to this route alone. The
        // reports of the last route stay behind for the caller.
        for (fakehid::Adapter& adapter : bus().adapters)
            adapter.sent.clear();
        PifRam pif;
        plugin.read(route.port, pif.put(0, 1, 4, {0x01}));
        plugin.flush();
        for (size_t a = 0; a < bus().adapters.size(); ++a) {
            const auto& sent = bus().adapters[a].sent;
            if (a != route.adapter) {
                EXPECT_TRUE(sent.empty()) << "adapter " << a;
                continue;
            }
            ASSERT_EQ(sent.size(), 1u);
            // Byte 0 is the report number and byte 1 the request code, so the channel is byte 2. A
            // raw-mode request to channel 0 also has 0x00 there, which lets the same check serve
            // both forms.
            EXPECT_EQ(sent[0][2], route.rawChannel);
        }
        EXPECT_EQ(pif.ram[1], 4);
    }
}

TEST_F(RawAdapterTest, OneTwoChannelAdapterServesPorts1And3) {
    plugModel(k2ChannelBlock, L"A");
    host().initiate();
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    expectRoutes(host(), {{0, 0, 0}, {2, 0, 1}});

    // The configuration call scans again and writes its message to standard error, so the port
    // count comes from that new scan.
    const auto output = capture([&] { host().dllConfig(); });
    EXPECT_NE(output.err.find("Quenbryraw Configuration"), std::string::npos);
    EXPECT_NE(output.err.find("No calibration or configuration required.\nThe controller will "
                              "work, respond and feel exactly as it would in real life.\n\n"
                              "Controller ports detected: 2"),
              std::string::npos)
        << output.err;
}

TEST_F(RawAdapterTest, TwoOneChannelAdapters) {
    // The two models differ in report form, so the trace must show the 40-byte message once, after
    // the second adapter is opened.
    plugModel(k1ChannelBlock, L"first");
    plugModel(k1ChannelRaw, L"second");
    const auto output = capture([&] { host().initiate(); });
    EXPECT_EQ(output.out, "Start listing\n"
                          "Considering 0x289b:0x0032\n"
                          "Opening device path: '/dev/hidraw0'\n"
                          "Considering 0x289b:0x0017\n"
                          "Opening device path: '/dev/hidraw1'\n"
                          "Pre-3.4 version detected. Setting report size to 40 bytes\n");
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    // Port 3 last, so that the second adapter's raw-mode request is left to look at.
    expectRoutes(host(), {{0, 0, 0}, {2, 1, 0}});
    // In raw mode the whole request is compared, padding included.
    EXPECT_EQ(bus().adapters[1].sent[0], report(40, {0x80, 0x00, 0x01, 0x01}));
}

TEST_F(RawAdapterTest, TwoTwoChannelAdaptersFillAllPorts) {
    plugModel(k2ChannelBlock, L"first");
    plugModel(k2ChannelBlock, L"second");
    host().initiate();
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    // Channels are handed out in bus order to ports 1, 3, 2 and 4. The first adapter therefore
    // takes 1 and 3, and the second takes 2 and 4.
    expectRoutes(host(), {{0, 0, 0}, {2, 0, 1}, {1, 1, 0}, {3, 1, 1}});
}

TEST_F(RawAdapterTest, OpensAtMostFourAdapters) {
    for (int i = 0; i < 5; ++i)
        plugModel(k1ChannelBlock, L"S" + std::to_wstring(i));
    host().initiate();
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(bus().adapters[i].open) << i;
    // The first four adapters fill all ports, and for the fifth not even an attempt to open is
    // made.
    EXPECT_EQ(bus().adapters[4].opens, 0);
    expectRoutes(host(), {{0, 0, 0}, {2, 1, 0}, {1, 2, 0}, {3, 3, 0}});
}

TEST_F(RawAdapterTest, NoAdapterWarnsAndLeavesThePortsAlone) {
    const char* warning = "[warning] Warning: quenbryraw: Adapter not detected.\n\nIf the adapter "
                          "management tool is running,\nclose it.\n";
    struct Case {
        const char* name;
        bool enumerateNull;
        bool unsupportedOnly;
        const char* out;
    } cases[] = {
        {"nothing plugged in", false, false, "Start listing\nHid enumerate returned NULL\n"},
        {"enumeration fails", true, true, "Start listing\nHid enumerate returned NULL\n"},
        {"only unsupported devices", false, true, "Start listing\nConsidering 0x289b:0x0001\n"},
    };
    // In the second case a device is plugged in while enumeration still returns null, so the
    // output must match that of an empty bus. In the third, enumeration works but finds nothing to
    // open.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakehid::reset();
        bus().enumerateNull = c.enumerateNull;
        if (c.unsupportedOnly)
            plug(0x0001, 1, 1, 63, L"X");
        rawtest::RawAdapterHost plugin;
        const auto first = capture([&] { plugin.initiate(); });
        EXPECT_EQ(first.out, c.out);
        EXPECT_EQ(first.err, warning);
        // The values the slots held before the call are still there. A scan that finds an adapter
        // does write the unused slots, with 0, so a failed scan has to leave before that step.
        EXPECT_EQ(marks(plugin.slots), (std::vector<int>(8, -7)));
        EXPECT_EQ(plugin.slots[0].plugin, 5);

        // Not initialised: the next call starts hidapi again, and CloseDLL has nothing to stop.
        capture([&] { plugin.initiate(); });
        EXPECT_EQ(bus().initCalls, 2);
        plugin.closeDll();
        EXPECT_EQ(bus().exitCalls, 0);

        const auto config = capture([&] { plugin.dllConfig(); });
        EXPECT_EQ(config.err, warning);
    }
}

TEST_F(RawAdapterTest, AdapterThatFailsToOpenIsSkipped) {
    // The adapter is listed like any other and fails only when it is opened, so one attempt is
    // counted. It uses up no channel: ports 1 and 3 both go to the adapter at index 1.
    plugModel(k1ChannelBlock, L"broken").openFails = true;
    plugModel(k2ChannelBlock, L"works");
    host().initiate();
    EXPECT_EQ(bus().adapters[0].opens, 1);
    EXPECT_EQ(marks(host().slots), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    expectRoutes(host(), {{0, 1, 0}, {2, 1, 1}});
}

// Two different gaps: the first adapter lacks only its descriptive strings and must still open,
// while the second has no path either. For that one an empty path is traced, no device is opened
// and no port is assigned, so port 3 stays absent.
TEST_F(RawAdapterTest, NullDeviceStringsDoNotCrash) {
    fakehid::Adapter& noStrings = plugModel(k1ChannelBlock, L"ignored");
    noStrings.nullStrings = true;
    fakehid::Adapter& noPath = plugModel(k1ChannelBlock, L"no path");
    noPath.nullPath = true;
    noPath.nullStrings = true;
    const auto output = capture([&] { host().initiate(); });
    EXPECT_TRUE(noStrings.open);
    EXPECT_EQ(noPath.opens, 0);
    EXPECT_NE(output.out.find("Opening device path: ''\n"), std::string::npos);
    expectRoutes(host(), {{0, 0, 0}});
    EXPECT_EQ(host().slots[2].present, 0);
}

TEST_F(RawAdapterTest, CloseDllReleasesTheAdaptersAndStopsHidapi) {
    fakehid::Adapter& a = plugModel(k1ChannelRaw, L"A");
    fakehid::Adapter& b = plugModel(k2ChannelBlock, L"B");
    host().initiate();
    // Emptied so that the lists below hold only what CloseDLL itself sends. Each adapter gets the
    // same two bytes, padded to its own report size.
    a.sent.clear();
    b.sent.clear();
    host().closeDll();
    EXPECT_EQ(a.sent, (std::vector<Bytes>{report(40, {0x03, 0x00})}));
    EXPECT_EQ(b.sent, (std::vector<Bytes>{report(63, {0x03, 0x00})}));
    EXPECT_FALSE(a.open);
    EXPECT_FALSE(b.open);
    EXPECT_EQ(bus().exitCalls, 1);

    // Released: commands reach no adapter, and a second CloseDLL does nothing.
    PifRam pif;
    // A read after the release must return without an adapter to talk to, and it leaves the
    // receive count at 3.
    host().read(0, pif.put(0, 1, 3, {0x00}));
    host().flush();
    EXPECT_EQ(pif.ram[1], 3);
    host().closeDll();
    EXPECT_EQ(bus().exitCalls, 1);

    // A new start opens everything again and starts hidapi anew.
    host().initiate();
    EXPECT_EQ(bus().initCalls, 2);
    EXPECT_TRUE(a.open);
    EXPECT_TRUE(b.open);
}

TEST_F(RawAdapterTest, DllConfigRescansTheAdapters) {
    fakehid::Adapter& a = plugModel(k1ChannelBlock, L"A");
    host().initiate();
    // Plugged in after the start, so only a rescan can find it. One channel of the old adapter and
    // two of the new one make the three ports reported.
    fakehid::Adapter& b = plugModel(k2ChannelBlock, L"B");
    const auto output = capture([&] { host().dllConfig(); });
    EXPECT_NE(output.err.find("Controller ports detected: 3"), std::string::npos) << output.err;
    // The old device was told the game is over and closed before it was opened again.
    EXPECT_EQ(a.runStates, (std::vector<int>{0}));
    EXPECT_EQ(a.opens, 2);
    EXPECT_EQ(a.closes, 1);
    EXPECT_TRUE(b.open);
    // The rescan starts hidapi again instead of reusing the first start.
    EXPECT_EQ(bus().initCalls, 2);
    // The host's port records are not touched by a rescan, but the new channel serves port 2.
    EXPECT_EQ(host().slots[1].present, 0);
    expectRoutes(host(), {{0, 0, 0}, {2, 1, 0}, {1, 1, 1}});
}

TEST_F(RawAdapterTest, DllConfigWithoutInitiateReleasesOnUnload) {
    plugModel(k2ChannelBlock, L"A");
    // The captured text is dropped. Capturing only keeps the message out of the test's own output.
    capture([&] { host().dllConfig(); });
    EXPECT_TRUE(bus().adapters[0].open);
    host().closeDll();
    // CloseDLL stops only what InitiateControllers started; unloading closes the rest.
    EXPECT_TRUE(bus().adapters[0].open);
    host().unload();
    EXPECT_FALSE(bus().adapters[0].open);
}

TEST_F(RawAdapterTest, AboutBox) {
    const auto output = capture([&] { host().dllAbout(); });
    const std::string head = "[information] About: quenbryraw ports 1 and 3 version 1.0.7 "
                             "(Compiled on ";
    const std::string tail = ")\n\n* * * Special build * * *\nAdapter ports 1 and 2 -> N64 "
                             "ports 1 and 3\n(For Densha de GO!)\n\n";
    // The date is always 11 characters long, so the total length is known. This must be an
    // assertion, because the substr calls below throw when the text is too short.
    ASSERT_EQ(output.err.size(), head.size() + 11 + tail.size()) << output.err;
    EXPECT_EQ(output.err.substr(0, head.size()), head);
    EXPECT_EQ(output.err.substr(head.size() + 11), tail);
    // The build date, as in "Jun 28 2021".
    const std::string date = output.err.substr(head.size(), 11);
    const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    EXPECT_NE(std::string(months).find(date.substr(0, 3)), std::string::npos) << date;
    EXPECT_EQ(date[3], ' ');
    EXPECT_EQ(date[6], ' ');
    // A day below 10 is padded with a space, as in "Jun  1 2024", and stoi skips that space.
    EXPECT_GE(std::stoi(date.substr(4, 2)), 1);
    EXPECT_GE(std::stoi(date.substr(7)), 2024);
}

TEST_F(RawAdapterTest, OtherExportsDoNothing) {
    plugModel(k1ChannelBlock, L"A");
    host().initiate();
    bus().adapters[0].sent.clear();
    ControllerInputWord keys{0x12345678u};
    // A complete request: one byte out, three back, command 0x00. The 0xEE bytes mark the reply
    // area, so an export that answered the command would change command[3].
    uint8_t command[8] = {1, 3, 0, 0xEE, 0xEE, 0xEE, 0, 0};
    // The template argument is the signature the pointer is called through. It has to match the
    // export exactly, as nothing checks it at load time.
    host().plugin().function<void (*)(int32_t, ControllerInputWord*)>("GetKeys")(0, &keys);
    host().plugin().function<void (*)(int32_t, uint8_t*)>("ControllerCommand")(0, command);
    host().plugin().function<void (*)(uint32_t, uint32_t)>("WM_KeyDown")(0x41, 0);
    host().plugin().function<void (*)(uint32_t, uint32_t)>("WM_KeyUp")(0x41, 0);
    EXPECT_EQ(keys.value, 0x12345678u);
    EXPECT_EQ(command[3], 0xEE);
    EXPECT_TRUE(bus().adapters[0].sent.empty());
}

} // namespace
