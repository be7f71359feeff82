// The simulated adapters and the hidapi functions that the loaded plugin binds to.
#include "tests/raw_adapter/FakeAdapters.h"

#include <hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Serves the hidapi calls from an in-memory bus instead of real USB hardware. Tests plug adapters
// into the bus, which enumeration lists and the open call searches by path. Sending a feature
// report works out the reply at once and parks it in the adapter; a later read hands it out,
// possibly after some "not ready" returns. A device handle is a bare pointer into the bus, so the
// bus contents must outlive open handles. Counters on the bus and the adapters record the calls
// for the tests to check.
struct hid_device_ {
    fakehid::Adapter* adapter;
};

namespace fakehid {

Bus theBus;

// The extra zeroed element from calloc is the terminator, since the copy leaves it out. The memory
// goes back through std::free in hid_free_enumeration.
wchar_t* duplicate(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
    std::wmemcpy(copy, text.c_str(), text.size());
    return copy;
}

namespace {

// The adapter's answer to one request report, report id included.
Bytes answer(Adapter& adapter, const Bytes& request) {
    if (adapter.reply)
        return adapter.reply(request);
    const int size = adapter.reportSize;
    Bytes out(size + 1, 0);
    if (request.size() < 2)
        return out;
    const uint8_t command = request[1];
    if (command == 0x03) {
        adapter.runStates.push_back(request[2]);
        out[1] = 0x03;
        out[2] = request[2];
    } else if (command == 0x80) {
        const int channel = request[2];
        const int txLength = request[3];
        // The request bytes are report id, 0x80, channel, length and then the command, so {0x00,
        // 0x80, 0, 1, 0x01} gives tx = {0x01}.
        const Bytes tx(request.begin() + 4, request.begin() + 4 + txLength);
        Bytes rx;
        if (channel < 2 && adapter.controllers[channel])
            rx = adapter.controllers[channel]->respond(tx);
        out[1] = 0x80;
        out[2] = static_cast<uint8_t>(channel);
        // The count is the controller's full length even when the loop below cuts the bytes: a
        // 40-byte report has room for 37. With no controller it is 0.
        out[3] = static_cast<uint8_t>(rx.size());
        for (size_t i = 0; i < rx.size() && 4 + i < out.size(); ++i)
            out[4 + i] = rx[i];
    } else if (command == 0x81) {
        out[1] = 0x81;
        size_t in = 2, at = 2;
        // Blocks of channel, tx length, rx length and command follow one another until a 0xFF fill
        // byte. For 0x81, 0, 1, 3, 0x00, 1, 1, 4, 0x01, 0xFF behind the report id, in moves from 2
        // to 6 to 10 and stops there.
        while (in + 2 < request.size() && request[in] != 0xFF) {
            const int channel = request[in];
            const int txLength = request[in + 1];
            const int rxLength = request[in + 2];
            const Bytes tx(request.begin() + in + 3, request.begin() + in + 3 + txLength);
            in += 3 + txLength;
            Bytes rx;
            if (channel < 2 && adapter.controllers[channel])
                rx = adapter.controllers[channel]->respond(tx);
            if (rx.size() > static_cast<size_t>(rxLength))
                rx.resize(rxLength);
            if (at + 1 + rx.size() > out.size())
                break;
            // An empty answer still takes one byte, 0x80, which keeps the following replies in
            // step with their requests.
            out[at++] = rx.empty() ? 0x80 : static_cast<uint8_t>(rx.size());
            for (uint8_t b : rx)
                out[at++] = b;
        }
    }
    return out;
}
} // namespace

Bytes Controller::respond(const Bytes& command) const {
    if (answer)
        return *answer;
    if (command.empty())
        return {};
    switch (command[0]) {
    case 0x00:
    case 0xFF:
        return {0x05, 0x00, 0x02};
    case 0x01:
        // Buttons go high byte first and the sticks as two's complement: 0x9020 with stickX -12
        // gives 0x90, 0x20, 0xF4.
        return {static_cast<uint8_t>(buttons >> 8), static_cast<uint8_t>(buttons),
                static_cast<uint8_t>(stickX), static_cast<uint8_t>(stickY)};
    default:
        return {};
    }
}

Bus& bus() {
    return theBus;
}

void reset() {
    // Destroys the adapters, so references returned by plug() and handles still open dangle
    // afterwards.
    theBus = Bus{};
}

Adapter& plug(uint16_t productId, int interfaceNumber, int channels, int reportSize,
              const std::wstring& serial) {
    // A deque keeps references to its elements valid when it grows at the end, so earlier results
    // of plug() and open handles survive later calls.
    Adapter& adapter = theBus.adapters.emplace_back();
    adapter.productId = productId;
    adapter.interfaceNumber = interfaceNumber;
    adapter.reportSize = reportSize;
    adapter.serial = serial;
    adapter.path = "/dev/hidraw" + std::to_string(theBus.adapters.size() - 1);
    for (int c = 0; c < channels && c < 2; ++c)
        adapter.controllers[c] = Controller{};
    return adapter;
}

Bytes report(int reportSize, const Bytes& data, uint8_t fill) {
    // data may hold at most reportSize bytes, as the vector does not grow for it.
    Bytes out(reportSize + 1, fill);
    out[0] = 0;
    std::copy(data.begin(), data.end(), out.begin() + 1);
    return out;
}

} // namespace fakehid

using fakehid::theBus;

namespace {
// Counts calls that run inside another hidapi call: the plugin's lock must make them one at a time.
std::atomic<int> callsInside{0};
struct OneAtATime {
    OneAtATime() {
        if (callsInside.fetch_add(1) != 0)
            ++theBus.overlappingCalls;
        if (theBus.callMicroseconds > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(theBus.callMicroseconds));
    }
    ~OneAtATime() { callsInside.fetch_sub(1); }
};
} // namespace

// The project builds with hidden symbols; these must be in the program's dynamic symbol table so
// that the plugin's references resolve to them before the system library it links.
#pragma GCC visibility push(default)
extern "C" {

int hid_init(void) {
    ++theBus.initCalls;
    return 0;
}

int hid_exit(void) {
    ++theBus.exitCalls;
    return 0;
}

struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    OneAtATime guard;
    ++theBus.enumerateCalls;
    if (theBus.enumerateNull)
        return nullptr;
    hid_device_info* first = nullptr;
    // link is the slot that the next entry goes into, first the list head and then the last
    // entry's next, which keeps the plug order.
    hid_device_info** link = &first;
    for (const fakehid::Adapter& adapter : theBus.adapters) {
        if ((vendor_id != 0 && adapter.vendorId != vendor_id) ||
            (product_id != 0 && adapter.productId != product_id))
            continue;
        auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
        info->path = adapter.nullPath ? nullptr : strdup(adapter.path.c_str());
        info->vendor_id = adapter.vendorId;
        info->product_id = adapter.productId;
        info->serial_number = adapter.nullStrings ? nullptr : fakehid::duplicate(adapter.serial);
        info->product_string = adapter.nullStrings ? nullptr : fakehid::duplicate(adapter.product);
        info->interface_number = adapter.interfaceNumber;
        *link = info;
        link = &info->next;
    }
    // Matches hid_free_enumeration, which does not count null: the balance returns to 0 once the
    // lists are freed.
    if (first != nullptr)
        ++theBus.liveEnumerations;
    return first;
}

void hid_free_enumeration(struct hid_device_info* devices) {
    if (devices != nullptr)
        --theBus.liveEnumerations;
    while (devices != nullptr) {
        hid_device_info* next = devices->next;
        std::free(devices->path);
        std::free(devices->serial_number);
        std::free(devices->product_string);
        std::free(devices);
        devices = next;
    }
}

hid_device* hid_open_path(const char* path) {
    OneAtATime guard;
    for (fakehid::Adapter& adapter : theBus.adapters) {
        if (path == nullptr || adapter.path != path)
            continue;
        ++adapter.opens;
        if (adapter.openFails)
            return nullptr;
        adapter.open = true;
        ++theBus.liveDevices;
        return new hid_device_{&adapter};
    }
    return nullptr;
}

void hid_close(hid_device* device) {
    OneAtATime guard;
    if (device == nullptr)
        return;
    ++device->adapter->closes;
    device->adapter->open = false;
    --theBus.liveDevices;
    delete device;
}

int hid_send_feature_report(hid_device* device, const unsigned char* data, size_t length) {
    OneAtATime guard;
    fakehid::Adapter& adapter = *device->adapter;
    if (adapter.vanished)
        return -1;
    const fakehid::Bytes request(data, data + length);
    adapter.sent.push_back(request);
    // Overwrites a reply that was not read, so a later read sees the answer to the latest request.
    adapter.pending = fakehid::answer(adapter, request);
    adapter.emptyLeft = adapter.emptyReplies;
    return static_cast<int>(length);
}

int hid_get_feature_report(hid_device* device, unsigned char* data, size_t length) {
    OneAtATime guard;
    fakehid::Adapter& adapter = *device->adapter;
    ++adapter.getCalls;
    if (adapter.vanished || adapter.readFails)
        return -1;
    // With emptyReplies at 5, five reads return 0 or 1 and the sixth gets the reply. A delivered
    // reply is cleared, so reading again finds nothing ready.
    if (adapter.emptyReplies < 0 || adapter.emptyLeft > 0 || adapter.pending.empty()) {
        if (adapter.emptyLeft > 0)
            --adapter.emptyLeft;
        return adapter.getCalls % 2; // 0 and 1 both mean "not ready yet"
    }
    const size_t n = std::min(length, adapter.pending.size());
    std::memcpy(data, adapter.pending.data(), n);
    adapter.pending.clear();
    return static_cast<int>(n);
}

const wchar_t* hid_error(hid_device*) {
    return theBus.nullErrorText ? nullptr : L"device disconnected";
}

} // extern "C"
#pragma GCC visibility pop
