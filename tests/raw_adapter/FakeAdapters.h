// Simulated USB adapters with N64 controllers, served through the hidapi functions the plugin
// calls.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fakehid {

using Bytes = std::vector<uint8_t>;

// An N64 controller behind one adapter channel.
struct Controller {
    uint16_t buttons = 0;
    int8_t stickX = 0;
    int8_t stickY = 0;
    // When set, every command is answered with these bytes instead.
    std::optional<Bytes> answer;

    // The bytes the controller sends back for a command.
    Bytes respond(const Bytes& command) const;
};

struct Adapter {
    std::string path;
    uint16_t vendorId = 0x289b;
    uint16_t productId = 0;
    int interfaceNumber = 1;
    std::wstring serial;
    std::wstring product = L"USB adapter";
    // Listed with null serial, product and path strings.
    bool nullStrings = false;
    bool nullPath = false;
    bool openFails = false;
    // Report data bytes of this model (the report id comes on top).
    int reportSize = 63;
    std::optional<Controller> controllers[2];

    // Unplugged: every feature-report call fails.
    bool vanished = false;
    // Only reading fails.
    bool readFails = false;
    // Empty replies offered before each real one; -1 means the reply is never ready.
    int emptyReplies = 0;
    // When set, builds the whole reply report (report id included) for a request report.
    std::function<Bytes(const Bytes& request)> reply;

    // What the plugin did.
    std::vector<Bytes> sent;
    int getCalls = 0;
    int opens = 0;
    int closes = 0;
    bool open = false;
    std::vector<int> runStates;

    // Working state.
    Bytes pending;
    int emptyLeft = 0;
};

struct Bus {
    std::deque<Adapter> adapters;
    // hid_enumerate gives null even though adapters are plugged in.
    bool enumerateNull = false;
    // hid_error gives null.
    bool nullErrorText = false;
    int initCalls = 0;
    int exitCalls = 0;
    int enumerateCalls = 0;
    int liveEnumerations = 0;
    int liveDevices = 0;
    // Feature-report calls on a device that another call was using at the same moment.
    int overlappingCalls = 0;
    // How long each of those calls lasts, so that overlaps show.
    int callMicroseconds = 0;
};

Bus& bus();
void reset();

// Adds an adapter of a model with a controller on each of its channels.
Adapter& plug(uint16_t productId, int interfaceNumber, int channels, int reportSize,
              const std::wstring& serial);

// A report as the plugin sends it: report id 0, the data, zeros up to the report size.
Bytes report(int reportSize, const Bytes& data, uint8_t fill = 0);

} // namespace fakehid
