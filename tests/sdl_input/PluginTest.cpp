// The real marlocke-sdl-input.so, loaded from a plugin folder and driven with SDL virtual pads.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "include/host_plugin_api.h"
#include "tests/sdl_input/CommaLocale.h"
#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

// Both beside the plugin file.
const char* const kLogFile = "Logs/Marlocke's SDL Input.txt";
const char* const kConfigFile = "Config/Marlocke's SDL Input.ini";

// A game pad with SDL's standard layout (15 buttons, 6 axes), as the host's user plugs it in.
class VirtualPad {
  public:
    VirtualPad() {
        // The returned device index shifts as other devices come and go, so it serves only to open
        // the pad. The instance id stays the same and is what unplug() searches for.
        int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
        m_joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        EXPECT_NE(m_joystick, nullptr) << SDL_GetError();
        m_id = SDL_JoystickInstanceID(m_joystick);
        // A fresh virtual pad reads its triggers as half pressed.
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    ~VirtualPad() { unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    // SDL applies a virtual value at its next joystick update, so setting one is not enough to
    // make it visible.
    void axis(int which, int16_t value) { SDL_JoystickSetVirtualAxis(m_joystick, which, value); }
    void button(int which, bool down) { SDL_JoystickSetVirtualButton(m_joystick, which, down); }
    // Detaching needs the current device index, which is looked up by instance id. The cleared
    // pointer makes a second call do nothing, so the destructor may follow an explicit unplug().
    void unplug() {
        if (m_joystick == nullptr)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id)
                SDL_JoystickDetachVirtual(i);
    }

  private:
    SDL_Joystick* m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
};

// The word as bytes in memory order, e.g. "80 00 00 00".
std::string bytes(ControllerInputWord word) {
    // Bytes 0 and 1 hold buttons, bytes 2 and 3 the stick's x and y as signed values: "00 00 50
    // 00" is x = 80. Eleven characters and the terminator fit the buffer.
    char text[16];
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&word);
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
    return text;
}

// Runs in a fresh current directory, which the plugin must leave alone (it keeps Config/ and
// Logs/ in its own folder), and holds SDL's joystick layer for the virtual pads, as a host that
// uses SDL itself would.
class SdlPlugin : public ::testing::Test {
  protected:
    void SetUp() override {
        m_previous = fs::current_path();
        fs::current_path(m_work.path());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    }
    void TearDown() override {
        // The pads go first because detaching them needs SDL's joystick layer. The plugin is
        // closed next, then the fixture gives up its own hold on SDL, and the working directory is
        // left before m_work is destroyed.
        m_pads.clear();
        finish();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        fs::current_path(m_previous);
    }

    void load() {
        // Function pointers from an earlier load die with the unloaded library, so each load
        // fetches them again. This lets a test call load() once more after finish().
        m_plugin = host::LoadedPlugin(m_folder.pluginPath());
        ASSERT_TRUE(m_plugin.loaded()) << m_plugin.error();
        getKeys = m_plugin.function<void (*)(int, ControllerInputWord*)>("GetKeys");
        romOpen = m_plugin.function<void (*)()>("RomOpen");
        closeDll = m_plugin.function<void (*)()>("CloseDLL");
        dllConfig = m_plugin.function<void (*)(void*)>("DllConfig");
        ASSERT_TRUE(getKeys && romOpen && closeDll && dllConfig);
    }
    // CloseDLL and unload, as a host ends; the log is complete afterwards.
    void finish() {
        if (!m_plugin.loaded())
            return;
        // CloseDLL is code inside the library, so it has to run before the unload. Later calls
        // return above, which lets TearDown repeat what a test has done.
        closeDll();
        m_plugin.unload();
    }
    // Closes the plugin before reading, so no export may be called after this until the next
    // load().
    std::string log() {
        finish();
        return testsupport::readFile(inPluginFolder(kLogFile));
    }
    fs::path inPluginFolder(const char* name) const { return m_folder.path() / name; }
    // The callers write the settings before load(). An existing folder is no error, so a loop can
    // call this for each of its cases.
    void writeSettings(const std::string& lines) {
        fs::create_directory(inPluginFolder("Config"));
        testsupport::writeFile(inPluginFolder(kConfigFile), "[controller_0]\n" + lines);
    }
    ControllerInputWord keys() {
        ControllerInputWord word;
        // The pattern makes unwritten bits visible: an expected zero word proves that the plugin
        // filled it.
        word.value = 0xDEADBEEF;
        getKeys(0, &word);
        return word;
    }
    // The vector stores pointers, so the returned reference stays valid when more pads are added.
    VirtualPad& plugIn() { return *m_pads.emplace_back(std::make_unique<VirtualPad>()); }

    testsupport::TempDir m_work;
    fs::path m_previous;
    host::PluginFolder m_folder{testsupport::sdlInputPluginFile()};
    host::LoadedPlugin m_plugin;
    std::vector<std::unique_ptr<VirtualPad>> m_pads;
    void (*getKeys)(int, ControllerInputWord*) = nullptr;
    void (*romOpen)() = nullptr;
    void (*closeDll)() = nullptr;
    void (*dllConfig)(void*) = nullptr;
};

// "[HH:MM:SS] " at the start of a line.
bool hasTimeStamp(const std::string& line) {
    const std::string shape = "[00:00:00] ";
    if (line.size() < shape.size())
        return false;
    // A '0' in the shape accepts any digit and the other characters must match exactly. The shape
    // is 11 characters long, the same number that expectLogLines() cuts off.
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                            : line[i] != shape[i])
            return false;
    return true;
}

// Every message in order, each line stamped "[HH:MM:SS] ".
void expectLogLines(const std::string& log, const std::vector<std::string>& messages) {
    std::istringstream lines(log);
    std::string line;
    // This is the index of the first message not yet found. It moves on only at an exact match, so
    // other lines may stand in between, and a message listed twice must also be logged twice.
    size_t next = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(hasTimeStamp(line)) << line;
        if (next < messages.size() && line.substr(11) == messages[next])
            ++next;
    }
    EXPECT_EQ(next, messages.size())
        << "missing from the log: " << (next < messages.size() ? messages[next] : "") << "\n"
        << log;
}

TEST_F(SdlPlugin, AnswersTheHostsQuestions) {
    load();
    auto getDllInfo = m_plugin.function<void (*)(HostPluginInfo*)>("GetDllInfo");
    auto initiate = m_plugin.function<void (*)(void*, HostControllerSlot*)>("InitiateControllers");
    ASSERT_TRUE(getDllInfo && initiate && m_plugin.symbol("DllAbout"));

    HostPluginInfo info;
    // The filler shows which fields the plugin touches: plainRdram must still read 0x55555555
    // after the call.
    std::memset(&info, 0x55, sizeof info);
    getDllInfo(&info);
    EXPECT_EQ(info.version, 0x0100);
    EXPECT_EQ(info.pluginType, 4);
    EXPECT_STREQ(info.name, "Marlocke's SDL Input (kesto-bb45c60)");
    EXPECT_EQ(info.plainRdram, 0x55555555) << "not written";

    HostControllerSlot slots[4];
    // The sevens tell written fields from untouched ones: present and rawData are set in the four
    // slots, while plugin keeps its 7.
    for (HostControllerSlot& slot : slots)
        slot = {7, 7, 7};
    initiate(nullptr, slots);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(slots[i].present, i == 0 ? 1 : 0);
        EXPECT_EQ(slots[i].rawData, 0);
        EXPECT_EQ(slots[i].plugin, 7);
    }
    EXPECT_TRUE(fs::is_directory(inPluginFolder("Config")));
    EXPECT_TRUE(fs::is_regular_file(inPluginFolder(kLogFile)));
    // Loading creates the folder and the log, but no settings file.
    EXPECT_FALSE(fs::exists(inPluginFolder(kConfigFile)));
    EXPECT_TRUE(fs::is_empty(m_work.path())) << "nothing in the host's current directory";
}

struct KeysCase {
    const char* what;
    void (*press)(VirtualPad&);
    const char* word;
};
void PrintTo(const KeysCase& c, std::ostream* out) {
    *out << c.what;
}

// WithParamInterface adds GetParam() to a fixture that already derives from Test. TestWithParam
// would bring in Test a second time.
class DefaultBindings : public SdlPlugin, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(DefaultBindings, GiveTheControllerWord) {
    VirtualPad& pad = plugIn();
    // The input is set before the plugin loads, so the very first GetKeys has to report it.
    GetParam().press(pad);
    load();
    romOpen();
    EXPECT_EQ(bytes(keys()), GetParam().word);
}

// A full stick gives 80, which is 0x50, or -80, which is 0xB0. SDL counts y downwards and the word
// counts it upwards, so half down becomes -40, or 0xD8. On the right stick 8192 / 32767 is just
// above 0.25 and 8191 / 32767 just below, which puts the two cases on either side of the
// threshold.
INSTANTIATE_TEST_SUITE_P(
    Pad, DefaultBindings,
    ::testing::Values(
        KeysCase{"nothing", [](VirtualPad&) {}, "00 00 00 00"},
        KeysCase{"A", [](VirtualPad& p) { p.button(SDL_CONTROLLER_BUTTON_A, true); },
                 "80 00 00 00"},
        KeysCase{"Y is the second B",
                 [](VirtualPad& p) { p.button(SDL_CONTROLLER_BUTTON_Y, true); }, "40 00 00 00"},
        KeysCase{"Start and D-pad right",
                 [](VirtualPad& p) {
                     p.button(SDL_CONTROLLER_BUTTON_START, true);
                     p.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
                 },
                 "11 00 00 00"},
        KeysCase{"left trigger is Z",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767); },
                 "20 00 00 00"},
        KeysCase{"right shoulder is R",
                 [](VirtualPad& p) { p.button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true); },
                 "00 10 00 00"},
        KeysCase{"stick full right",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767); }, "00 00 50 00"},
        KeysCase{"stick full left",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTX, -32768); }, "00 00 B0 00"},
        KeysCase{"stick full up", [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); },
                 "00 00 00 50"},
        KeysCase{"stick half down", [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_LEFTY, 16384); },
                 "00 00 00 D8"},
        KeysCase{"right stick beyond the threshold is C-right",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_RIGHTX, 8192); }, "00 01 00 00"},
        KeysCase{"right stick at the threshold is nothing",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_RIGHTX, 8191); }, "00 00 00 00"},
        KeysCase{"right stick left is C-left",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_RIGHTX, -8192); }, "00 02 00 00"},
        KeysCase{"right stick up is C-up",
                 [](VirtualPad& p) { p.axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768); }, "00 08 00 00"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct ShapingCase {
    const char* what;
    const char* settings; // lines of section controller_0
    int16_t x, y;         // left stick
    bool pressA;
    const char* word;
};
void PrintTo(const ShapingCase& c, std::ostream* out) {
    *out << c.what;
}

// Combines the plugin fixture with parameters in the same way as DefaultBindings.
class StickShaping : public SdlPlugin, public ::testing::WithParamInterface<ShapingCase> {};

TEST_P(StickShaping, FollowsTheSettingsFile) {
    const ShapingCase& c = GetParam();
    // The file must exist before load() so that this run of the plugin works with it.
    writeSettings(c.settings);
    VirtualPad& pad = plugIn();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, c.x);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, c.y);
    pad.button(SDL_CONTROLLER_BUTTON_A, c.pressA);
    load();
    romOpen();
    // The numbers fit a deadzone of 0.05 and an outer edge of 0.95. With range 32767, a stick at
    // 1700 is 1700 - 1638.35 = 61.65 past the deadzone, and divided by 0.9 this gives 68, or 0x44.
    // At 31129 the result reaches the full 32767, whose low byte is FF. With both edges at 0.5 the
    // raw 1700 is 0x06A4 and shows as A4.
    EXPECT_EQ(bytes(keys()), c.word);
}

// With range 32767 the stick bytes are the low byte of the shaped value itself.
INSTANTIATE_TEST_SUITE_P(
    Settings, StickShaping,
    ::testing::Values(
        ShapingCase{"gate: full diagonal", "is_clamped=1\n", 32767, -32768, false, "00 00 46 46"},
        ShapingCase{"gate: full right stays", "is_clamped=1\n", 32767, 0, false, "00 00 50 00"},
        ShapingCase{"inside the deadzone", "range=32767\n", 1638, 0, false, "00 00 00 00"},
        ShapingCase{"just past the deadzone", "range=32767\n", 1700, 0, false, "00 00 44 00"},
        ShapingCase{"past the outer edge", "range=32767\n", 31129, 0, false, "00 00 FF 00"},
        ShapingCase{"deadzone equal to outer edge leaves raw values",
                    "range=32767\ndeadzone=0.5\nouter_edge=0.5\n", 1700, 0, false, "00 00 A4 00"},
        ShapingCase{"range 127", "range=127\n", 32767, 32767, false, "00 00 7F 81"},
        ShapingCase{"stick directions bound to a button", "right_primary=1\nup_secondary=1\n", 0, 0,
                    true, "80 00 50 50"},
        ShapingCase{"a button on both sides cancels out", "right_primary=1\nleft_secondary=1\n", 0,
                    0, true, "80 00 00 00"},
        ShapingCase{"a button and the stick on one side clamp", "right_secondary=1\n", 32767, 0,
                    true, "80 00 50 00"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Hand-edited values far out of range give a defined, neutral-or-wrapped result and are logged.
TEST_F(SdlPlugin, SurvivesSettingsFarOutOfRange) {
    // The expected E0 is A, B and Z together (80 + 40 + 20), and 01 is C-right. The low byte of
    // 2147483647 is FF and that of -2147483648 is 00. Comparisons with NaN are false, so a NaN
    // threshold loses Z and C-right and leaves C0 00. In the last case the invalid bindings take
    // away A and B but not Z.
    struct BadCase {
        const char* settings;
        const char* word;
    };
    // Pressed below: A, X (B), left trigger (Z), left stick and right stick full right (C-right).
    const BadCase cases[] = {
        {"range=2147483647\n", "E0 01 FF 00"},
        {"range=-2147483648\n", "E0 01 00 00"},
        {"deadzone=nan\n", "E0 01 00 00"},
        {"outer_edge=1e30\ndeadzone=-1e30\n", "E0 01 00 00"},
        {"outer_edge=inf\n", "E0 01 00 00"},
        {"a2d_threshold=nan\n", "C0 00 50 00"},
        {"a_primary=99\na_secondary=-1\nb_primary=26\n", "20 01 50 00"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.settings);
        writeSettings(c.settings);
        VirtualPad& pad = plugIn();
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        pad.button(SDL_CONTROLLER_BUTTON_X, true);
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
        pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
        pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
        load();
        romOpen();
        EXPECT_EQ(bytes(keys()), c.word);
        // log() also closes the plugin, so it is called in each round, even where the text is not
        // checked. The next round then loads the plugin afresh with its own settings.
        const std::string text = log();
        // Just the case with invalid bindings has log lines to check.
        if (std::strstr(c.settings, "a_primary=99"))
            expectLogLines(text, {"con_get_input(): invalid ButtonAxis value 99",
                                  "con_get_input(): invalid ButtonAxis value -1",
                                  "con_get_input(): invalid ButtonAxis value 26"});
        // The next round must find its own pad alone, not this one with its buttons still held.
        m_pads.clear();
    }
}

// A host that set a decimal-comma locale (Qt-based hosts take it from the environment) still gets
// the stick and the thresholds that the settings file holds.
TEST_F(SdlPlugin, ShapesTheStickByTheFileUnderADecimalCommaLocale) {
    // The locale is switched before the plugin loads and reads its settings. The object restores
    // it when the test body ends.
    sdltest::CommaLocale comma;
    ASSERT_EQ(comma.activate(), "");
    struct LocaleCase {
        int16_t leftX, rightX;
        const char* word;
    };
    // Read by comma rules, "0.250000" would end at the point and give 0, and the small right-stick
    // value of the first case would then show as C-right. In the second case 16384 is half way:
    // (0.5 - 0.05) / 0.9 * 80 = 40, or 0x28, and 8192 lies just above the threshold of 0.25.
    const LocaleCase cases[] = {
        {1000, 1966, "00 00 00 00"}, // inside the deadzone; 6% is below the C-right threshold
        {16384, 8192, "00 01 28 00"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.word);
        writeSettings("deadzone=0.050000\nouter_edge=0.950000\na2d_threshold=0.250000\n");
        VirtualPad& pad = plugIn();
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, c.leftX);
        pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, c.rightX);
        load();
        romOpen();
        EXPECT_EQ(bytes(keys()), c.word);
        // The plugin is closed while the pad still exists, and the next round loads it again with
        // its own pad.
        finish();
        m_pads.clear();
    }
}

TEST_F(SdlPlugin, FollowsPadsBeingPluggedInAndPulled) {
    load();
    auto initiate = m_plugin.function<void (*)(void*, HostControllerSlot*)>("InitiateControllers");
    HostControllerSlot slots[4] = {};
    initiate(nullptr, slots);
    EXPECT_EQ(bytes(keys()), "00 00 00 00") << "no pad: SDL starts, nothing is open";

    VirtualPad& first = plugIn();
    first.button(SDL_CONTROLLER_BUTTON_A, true);
    // One call is enough: GetKeys deals with the new device before it reads the buttons.
    EXPECT_EQ(bytes(keys()), "80 00 00 00") << "plugged in after InitiateControllers";

    // The object stays in m_pads, and its destructor later finds the pad already gone.
    first.unplug();
    EXPECT_EQ(bytes(keys()), "00 00 00 00") << "pulled: a released controller";

    VirtualPad& second = plugIn();
    second.button(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_EQ(bytes(keys()), "40 00 00 00") << "a second pad takes over";
    romOpen();
    EXPECT_EQ(bytes(keys()), "40 00 00 00") << "RomOpen keeps the open pad";

    VirtualPad& third = plugIn();
    third.button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(bytes(keys()), "40 00 00 00") << "a further pad waits";
    third.unplug();
    EXPECT_EQ(bytes(keys()), "40 00 00 00") << "pulling a waiting pad changes nothing";

    VirtualPad& fourth = plugIn();
    fourth.button(SDL_CONTROLLER_BUTTON_START, true);
    // This call lets the plugin take note of the fourth pad while the second is still active. The
    // takeover below is then caused by the removal alone.
    keys();
    second.unplug();
    EXPECT_EQ(bytes(keys()), "10 00 00 00") << "the remaining pad takes over in the same call";

    // The list follows the steps above but leaves out some lines, such as those for the fourth
    // pad's arrival, which the check permits.
    expectLogLines(log(), {
                              "Attempting to get inputs but SDL is not initialized",
                              "Initializing",
                              "    ...done",
                              "A device has been added",
                              "    ...and there is no active controller",
                              "    Found a viable controller: Virtual Controller (joystick 0)",
                              "A device has been removed",
                              "    ...it was the active controller",
                              "Closing current controller",
                              "    Couldn't find a viable controller :(",
                              "A device has been added",
                              "    ...and there is no active controller",
                              "RomOpen() call",
                              "Failed to open a controller: controller is not null",
                              "A device has been added",
                              "    ...but there is already an active controller",
                              "A device has been removed",
                              "    ...it was not the active controller",
                              "A device has been removed",
                              "    ...it was the active controller",
                              "CloseDLL() call",
                              "Deinitializing",
                          });
}

TEST_F(SdlPlugin, LoadsTheMappingDatabaseBesideThePluginFile) {
    load();
    romOpen();
    finish();
    // The plugin logs the resolved path, so symbolic links in the temporary folder's path have to
    // be resolved here as well.
    const std::string database = (fs::canonical(m_folder.path()) / "gamecontrollerdb.txt").string();
    expectLogLines(log(), {"    Unable to load mappings from " + database});

    testsupport::writeFile(m_folder.path() / "gamecontrollerdb.txt",
                           "# one pad\n"
                           "03000000aaaa0000bbbb000000000000,Test Pad,a:b0,b:b1,platform:Linux,\n");
    // In this run RomOpen is the first to need SDL and starts it, which is when the database is
    // read. The count is 1 because the comment line is no mapping and SDL counts mappings for the
    // running platform.
    load();
    romOpen();
    expectLogLines(log(), {"RomOpen() call", "Attempting to open a controller",
                           "...but SDL is not initialized yet",
                           "    Successfully loaded 1 mappings from " + database,
                           "    Couldn't find a viable controller :("});
}

// Joystick and controller events of the host's own, each marked by a device id that no pad has.
const SDL_JoystickID kHostDevice = 4321;
const Uint32 kHostInputEvents[] = {SDL_JOYAXISMOTION, SDL_JOYBUTTONDOWN, SDL_CONTROLLERAXISMOTION,
                                   SDL_CONTROLLERBUTTONDOWN};

SDL_JoystickID& deviceOf(SDL_Event& event) {
    // The returned reference lies inside the event, so the same function writes the mark and reads
    // it back. The default case stands for SDL_CONTROLLERBUTTONDOWN, so events outside
    // kHostInputEvents must not be passed in.
    switch (event.type) {
    case SDL_JOYAXISMOTION:
        return event.jaxis.which;
    case SDL_JOYBUTTONDOWN:
        return event.jbutton.which;
    case SDL_CONTROLLERAXISMOTION:
        return event.caxis.which;
    default:
        return event.cbutton.which;
    }
}

void pushHostEvent(Uint32 type) {
    SDL_Event event{};
    event.type = type;
    deviceOf(event) = kHostDevice;
    // SDL returns 0 when an event filter drops the event, so 1 proves that it is in the queue.
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

// True when SDL's queue still holds the host's event of that type; it may also hold the pads'.
bool queueHoldsHostEvent(Uint32 type) {
    SDL_Event queued[256];
    // Peeking leaves the events in place, and giving the type as both ends of the range limits the
    // search to it. An error returns a negative count, which the loop treats as nothing found.
    const int count = SDL_PeepEvents(queued, 256, SDL_PEEKEVENT, type, type);
    for (int i = 0; i < count; ++i)
        if (deviceOf(queued[i]) == kHostDevice)
            return true;
    return false;
}

// The host's own events and SDL subsystems are not the plugin's to take or stop.
TEST_F(SdlPlugin, LeavesTheHostsEventsAndSubsystemsAlone) {
    // The second round also starts SDL's game controllers on the host's side, because the plugin
    // must leave that subsystem running when the host uses it and stopped when it does not.
    for (bool hostHasControllers : {false, true}) {
        SCOPED_TRACE(hostHasControllers ? "host runs game controllers" : "host runs joysticks");
        if (hostHasControllers) {
            ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
        }
        SDL_Event user{};
        user.type = SDL_USEREVENT;
        user.user.code = 1234;
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_a;
        // One event is queued before the plugin loads and the key press after RomOpen, so both the
        // start of the plugin and its later polling must leave them alone.
        ASSERT_EQ(SDL_PushEvent(&user), 1);
        load();
        VirtualPad& pad = plugIn();
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
        romOpen();
        ASSERT_EQ(SDL_PushEvent(&key), 1);
        for (Uint32 type : kHostInputEvents)
            pushHostEvent(type);
        EXPECT_EQ(bytes(keys()), "80 00 00 00");
        keys();
        // Pulling the pad gives the plugin a removal to handle while the host's events are still
        // waiting in the queue.
        m_pads.clear();
        keys();
        finish();

        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT), 1);
        EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
        for (Uint32 type : kHostInputEvents)
            EXPECT_TRUE(queueHoldsHostEvent(type)) << "event type 0x" << std::hex << type;
        EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
        // SDL counts the users of a subsystem. Closing the plugin may give back just its own
        // share, so game controllers still run exactly when the host started them.
        EXPECT_EQ(SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0, hostHasControllers);
        if (hostHasControllers)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        // Emptying the queue lets the exact counts of the next round start from zero.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// A host without SDL of its own reads no SDL events: those of the joystick layer, which nobody
// reads then, must not pile up in the queue, while plugging in still works.
TEST_F(SdlPlugin, KeepsTheQueueEmptyWhenItAloneRunsSdl) {
    // Gives back what SetUp started. SDL's joystick layer brings the event system with it, so both
    // are now stopped.
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVENTS), 0u) << "this test's host runs no SDL";
    load();
    // The first GetKeys starts SDL, and this has to come before plugIn(), since a virtual pad can
    // be attached only while the joystick layer runs.
    EXPECT_EQ(bytes(keys()), "00 00 00 00") << "SDL starts";
    VirtualPad& pad = plugIn();
    // The axis and the button change in each round, so SDL has fresh input to turn into events
    // every time.
    for (int i = 0; i < 20; ++i) {
        pad.axis(SDL_CONTROLLER_AXIS_LEFTX, static_cast<int16_t>(i * 1000));
        pad.button(SDL_CONTROLLER_BUTTON_B, i % 2 == 0);
        keys();
    }
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.button(SDL_CONTROLLER_BUTTON_B, false);
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(bytes(keys()), "80 00 50 00");
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 0);
    // The plugin alone keeps SDL running here, so the pad has to be detached before finish() stops
    // it.
    m_pads.clear();
    finish();
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << "for the fixture's tear-down";
}

// Without SDL video, a display or any pad, every export answers safely.
TEST_F(SdlPlugin, WorksWithoutVideoOrControllers) {
    // SDL does not know this driver name, so its video cannot start even on a machine with a
    // display.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    load();
    auto dllAbout = m_plugin.function<void (*)(void*)>("DllAbout");
    ControllerInputWord word;
    word.value = 0xFFFFFFFF;
    // Controller 3 is not served by the plugin, but its word must still be cleared. The null
    // pointer in the next call has to be accepted as well.
    getKeys(3, &word);
    EXPECT_EQ(word.value, 0u);
    getKeys(0, nullptr);
    romOpen();
    // RomOpen and later CloseDLL are called twice, since a host may repeat them without a matching
    // call in between.
    romOpen();
    dllConfig(nullptr);
    dllAbout(nullptr);
    EXPECT_EQ(bytes(keys()), "00 00 00 00");
    closeDll();
    closeDll();
    // CloseDLL stops SDL but the library stays loaded, so GetKeys can start it once more. The log
    // therefore ends with a second "Initializing" after two CloseDLL lines.
    EXPECT_EQ(bytes(keys()), "00 00 00 00") << "SDL starts again after CloseDLL";
    expectLogLines(log(),
                   {"Attempting to get inputs but SDL is not initialized",
                    "    Couldn't find a viable controller :(", "DllConfig() call",
                    "The configuration window needs SDL's video: no-such-driver not available",
                    "DllAbout() call", "CloseDLL() call", "Deinitializing", "CloseDLL() call",
                    "Attempting to get inputs but SDL is not initialized", "Initializing"});
}

} // namespace
