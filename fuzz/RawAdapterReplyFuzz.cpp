// Fuzz program of the raw adapter plugin's protocol: PIF commands queued for simulated adapters
// whose replies come from the input, through both the block-I/O and the one-command exchanges.
//
// Input: byte 0 sets up the adapters (bit 0: two adapters, else one; bits 1-2: block I/O per
// adapter; bits 3-4: the older 40-byte reports per adapter); then four 64-byte PIF blocks, one
// per port; the rest is the adapters' reply stream.  Each reply is a length byte (0xFF: the read
// fails; else up to 64 bytes, of which 0 or 1 mean "not ready") and that many bytes.
#include <hidapi.h>
#include <pthread.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include "raw_adapter.h"
}

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

struct ReplyStream {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    int notReady = 0; // replies in a row that were not ready
    uint8_t next() { return pos < size ? data[pos++] : 0xFF; }
} replies;

char fakeDevices[MAX_ADAPTERS];

hid_device* deviceOf(int adapter) {
    return reinterpret_cast<hid_device*>(&fakeDevices[adapter]);
}

void quiet(int, const char*, ...) {}

} // namespace

// What adapter_protocol.c needs of the discovery half of the plugin.
extern "C" {
adapter_slot g_adapters[MAX_ADAPTERS];
int g_n_adapters;
channel_slot g_channels[MAX_CHANNELS];
int g_n_channels;
const int32_t emu2adap_portmap[4] = {0, 2, 1, 3};
recursive_lock g_critical;
debug_sink_function debug_sink = quiet;

// The hidapi calls of the exchange, answered from the reply stream.
int hid_send_feature_report(hid_device* device, const unsigned char* data, size_t length) {
    if (device == nullptr || data == nullptr || length == 0 || length > REPORT_SIZE + 1)
        fail("a feature report of an impossible size is sent");
    return static_cast<int>(length);
}

int hid_get_feature_report(hid_device* device, unsigned char* data, size_t length) {
    if (device == nullptr || data == nullptr || length == 0 || length > REPORT_SIZE + 1)
        fail("a feature report of an impossible size is asked for");
    const uint8_t header = replies.next();
    if (header == 0xFF)
        return -1;
    const size_t n = header % 65;
    // An adapter that is never ready costs a pause each time: a few are enough.
    if (n <= 1 && ++replies.notReady > 4)
        return -1;
    if (n > 1)
        replies.notReady = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = replies.pos < replies.size ? replies.data[replies.pos++] : 0;
        if (i < length)
            data[i] = b;
    }
    return static_cast<int>(n < length ? n : length);
}

const wchar_t* hid_error(hid_device*) {
    return L"simulated failure";
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + 4 * PIF_BLOCK_SIZE)
        return 0;
    const uint8_t setup = data[0];
    static adapter_handle handles[2];
    std::memset(g_adapters, 0, sizeof g_adapters);
    std::memset(g_channels, 0, sizeof g_channels);
    g_n_adapters = (setup & 1) != 0 ? 2 : 1;
    g_n_channels = 4;
    for (int a = 0; a < g_n_adapters; ++a) {
        handles[a].device = deviceOf(a);
        handles[a].block_io = (setup >> (1 + a)) & 1;
        handles[a].report_size = ((setup >> (3 + a)) & 1) != 0 ? OLD_REPORT_SIZE : REPORT_SIZE;
        handles[a].channels = 4 / g_n_adapters;
        g_adapters[a].handle = &handles[a];
        g_adapters[a].channels = handles[a].channels;
        g_adapters[a].block_io = handles[a].block_io;
    }
    for (int c = 0; c < g_n_channels; ++c) {
        const int a = c * g_n_adapters / 4;
        g_channels[c].adapter = &g_adapters[a];
        g_channels[c].raw_channel = c % handles[a].channels;
    }

    // Each port's block alone on the heap, as large as the host's PIF RAM.
    uint8_t* blocks[4];
    uint8_t before[4][PIF_BLOCK_SIZE];
    for (int port = 0; port < 4; ++port) {
        blocks[port] = static_cast<uint8_t*>(std::malloc(PIF_BLOCK_SIZE));
        std::memcpy(blocks[port], data + 1 + port * PIF_BLOCK_SIZE, PIF_BLOCK_SIZE);
        std::memcpy(before[port], blocks[port], PIF_BLOCK_SIZE);
    }
    replies = ReplyStream{data + 1 + 4 * PIF_BLOCK_SIZE, size - 1 - 4 * PIF_BLOCK_SIZE, 0, 0};

    for (int port = 0; port < 4; ++port)
        pb_readController(emu2adap_portmap[port], blocks[port]);
    pb_flushAdapters();

    for (int a = 0; a < MAX_ADAPTERS; ++a)
        if (g_adapters[a].n_queued != 0)
            fail("commands are left queued after the flush");
    // A command's reply lands in its own reply bytes; the rest of the block keeps its bytes.
    for (int port = 0; port < 4; ++port) {
        const int end = 2 + (before[port][0] & 0x3F) + (before[port][1] & 0x3F);
        for (int i = end; i < PIF_BLOCK_SIZE; ++i)
            if (blocks[port][i] != before[port][i])
                fail("a reply wrote past the bytes of its command");
        if (before[port][0] != blocks[port][0])
            fail("the command's length byte changed");
        std::free(blocks[port]);
    }
    return 0;
}
