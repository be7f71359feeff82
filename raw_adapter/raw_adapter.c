/* Host exports of the raw adapter plugin: adapter discovery, channel assignment and messages. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "host_plugin_api.h"
#include "raw_adapter.h"

/* Finds the USB adapters, gives their channels to the N64 ports and passes the host's calls on to
   the adapter protocol. A scan opens the known devices into g_adapters and then numbers their
   channels in g_channels. ReadController turns a port into such a channel through
   emu2adap_portmap, and port -1 sends off what was queued. The protocol works on the same arrays,
   so scans, reads, run-state changes and releases run under g_critical. InitiateControllers or
   DllConfig has to scan before a read can find a channel; CloseDLL or the unload closes the
   handles. */
#define PLUGIN_NAME "quenbryraw ports 1 and 3"
#define VERSION_MAJOR 1
#define VERSION_MINOR 0
#define VERSION_PATCH 7
#define ADAPTER_VENDOR_ID 0x289b
#define MESSAGE_LENGTH 512

typedef struct supported_adapter {
    uint16_t vendor_id;
    uint16_t product_id;
    int32_t interface_number;
    int32_t channels;
    int32_t block_io;
} supported_adapter;

/* A composite USB device is listed once per interface, so a row names the one interface to open:
   0x003b is taken on interface 2 and passed over on any other. The row with vendor 0 ends the walk
   in find_model and must stay last. */
static const supported_adapter supported_adapters[] = {
    {0x289b, 0x0017, 1, 1, 0}, {0x289b, 0x001d, 1, 1, 0}, {0x289b, 0x0020, 1, 1, 0},
    {0x289b, 0x0021, 1, 1, 0}, {0x289b, 0x0022, 1, 2, 0}, {0x289b, 0x0030, 1, 2, 0},
    {0x289b, 0x0031, 1, 2, 0}, {0x289b, 0x0032, 1, 1, 1}, {0x289b, 0x0033, 1, 1, 1},
    {0x289b, 0x0034, 1, 1, 1}, {0x289b, 0x0035, 1, 2, 1}, {0x289b, 0x0036, 1, 2, 1},
    {0x289b, 0x0037, 1, 2, 1}, {0x289b, 0x0038, 1, 1, 1}, {0x289b, 0x0039, 1, 1, 1},
    {0x289b, 0x003a, 1, 1, 1}, {0x289b, 0x003b, 2, 2, 1}, {0x289b, 0x003c, 2, 2, 1},
    {0x289b, 0x003d, 2, 2, 1}, {0x289b, 0x0060, 1, 1, 1}, {0x289b, 0x0061, 1, 1, 1},
    {0x289b, 0x0063, 2, 2, 1}, {0x289b, 0x0064, 2, 2, 1}, {0x289b, 0x0067, 1, 1, 1},
    {0, 0, 0, 0, 0},
};

adapter_slot g_adapters[MAX_ADAPTERS];
int g_n_adapters;
channel_slot g_channels[MAX_CHANNELS];
int g_n_channels;
/* This build serves N64 ports 1 and 3 from adapter channels 0 and 1. */
const int32_t emu2adap_portmap[4] = {0, 2, 1, 3};
recursive_lock g_critical;

static struct {
    int32_t initialised;
    void* main_window;
    void* module;
} g_strEmuInfo;

static int scan_verbose;
/* The plugin's log file; this build never opens it, so its messages go nowhere. */
static log_sink logfptr = {NULL, LOG_SINK_FLUSHED, &g_critical};

static void nodebug(int level, const char* format, ...) {
    (void)level;
    (void)format;
}

static void DebugMessage(int level, const char* format, ...) {
    (void)level;
    va_list arguments;
    va_start(arguments, format);
    log_sink_vwrite(&logfptr, format, arguments);
    va_end(arguments);
}

/* Silent until InitiateControllers or DllConfig puts DebugMessage here; log_call goes to
   DebugMessage directly. */
debug_sink_function debug_sink = nodebug;

static void log_call(const char* line) {
    DebugMessage(3, "%s", line);
}

static void trace(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vprintf(format, arguments);
    va_end(arguments);
    fflush(stdout);
}

/* hidapi leaves a string null when the device would not give it. */
static void copy_wide(wchar_t* to, const wchar_t* from) {
    to[0] = L'\0';
    if (from != NULL) {
        /* wcsncpy writes no terminator when the text fills the space, so at most 255 characters
           are copied and the last element is set by hand. */
        wcsncpy(to, from, ADAPTER_TEXT_LENGTH - 1);
        to[ADAPTER_TEXT_LENGTH - 1] = L'\0';
    }
}

static void copy_narrow(char* to, const char* from) {
    to[0] = '\0';
    if (from != NULL) {
        strncpy(to, from, ADAPTER_TEXT_LENGTH - 1);
        to[ADAPTER_TEXT_LENGTH - 1] = '\0';
    }
}

/* The vendor is not compared here, because the scan enumerates ADAPTER_VENDOR_ID alone. A row for
   another vendor would need both places changed. */
static const supported_adapter* find_model(const struct hid_device_info* device) {
    for (const supported_adapter* row = supported_adapters; row->vendor_id != 0; ++row) {
        if (row->product_id == device->product_id &&
            row->interface_number == device->interface_number)
            return row;
    }
    return NULL;
}

/* Callers hold g_critical. Slots are judged by their handle and not by g_n_adapters, so a call
   with nothing open only clears memory. */
static void pb_freeAllAdapters(void) {
    for (int a = 0; a < MAX_ADAPTERS; ++a) {
        adapter_slot* adapter = &g_adapters[a];
        if (adapter->handle == NULL)
            continue;
        /* The stop command needs the open device, so it goes out before hid_close. */
        pb_sendRunState(adapter, 0);
        hid_close(adapter->handle->device);
        free(adapter->handle);
    }
    /* This also drops the queued commands. The channel table has to be cleared with the slots
       because its entries point into them. */
    memset(g_adapters, 0, sizeof g_adapters);
    memset(g_channels, 0, sizeof g_channels);
    g_n_adapters = 0;
    g_n_channels = 0;
}

/* Opens one listed device into the next free slot; false when it is skipped. */
static int open_adapter(const struct hid_device_info* device, const supported_adapter* model) {
    /* The slot is claimed only when the caller raises g_n_adapters, so after a failed open the
       next device uses the same index. The scan stops at MAX_ADAPTERS, which keeps the index in
       range. */
    adapter_slot* adapter = &g_adapters[g_n_adapters];
    memset(adapter, 0, sizeof *adapter);
    adapter->vendor_id = device->vendor_id;
    adapter->product_id = device->product_id;
    copy_wide(adapter->product, device->product_string);
    copy_wide(adapter->serial, device->serial_number);
    copy_narrow(adapter->path, device->path);
    adapter->channels = model->channels;
    adapter->block_io = model->block_io;
    if (scan_verbose)
        trace("Opening device path: '%s'\n", adapter->path);

    hid_device* hid = device->path != NULL ? hid_open_path(device->path) : NULL;
    adapter_handle* handle = NULL;
    if (hid != NULL) {
        handle = malloc(sizeof *handle);
        if (handle == NULL) {
            perror("malloc");
            hid_close(hid);
        }
    }
    /* The handle is null both when the device did not open and when malloc failed. The message
       prints the serial from the slot, so the slot is wiped after it. */
    if (handle == NULL) {
        debug_sink(1, "Could not open kalvo device serial '%ls'. Skipping it.\n", adapter->serial);
        memset(adapter, 0, sizeof *adapter);
        return 0;
    }

    handle->device = hid;
    handle->report_size = REPORT_SIZE;
    handle->channels = model->channels;
    handle->block_io = model->block_io;
    /* Product 0x0017 has block_io 0 and gets 40-byte reports; 0x0032 has block_io 1 and keeps 63. */
    if (!model->block_io) {
        trace("Pre-3.4 version detected. Setting report size to 40 bytes\n");
        handle->report_size = OLD_REPORT_SIZE;
    }
    adapter->handle = handle;
    debug_sink(3, "Found USB device 0x%04x:0x%04x serial '%ls' name '%ls'\n", adapter->vendor_id,
               adapter->product_id, adapter->serial, adapter->product);
    debug_sink(3, "Adapter supports %d raw channel(s)\n", adapter->channels);
    return 1;
}

static int pb_scanControllers(void) {
    struct adapter_list_context {
        struct hid_device_info* devices;
    }* context = calloc(1, sizeof *context);
    if (context == NULL) {
        debug_sink(1, "Could not allocate kalvo list context\n");
        return 0;
    }

    /* Devices left open by an earlier scan are closed first, so they can be opened afresh and both
       counters restart at 0. */
    pb_freeAllAdapters();
    if (scan_verbose)
        trace("Start listing\n");
    context->devices = hid_enumerate(ADAPTER_VENDOR_ID, 0);
    if (context->devices == NULL)
        trace("Hid enumerate returned NULL\n");
    for (const struct hid_device_info* device = context->devices; device != NULL;
         device = device->next) {
        if (scan_verbose)
            trace("Considering 0x%04x:0x%04x\n", device->vendor_id, device->product_id);
        const supported_adapter* model = find_model(device);
        if (model == NULL || !open_adapter(device, model))
            continue;
        if (++g_n_adapters == MAX_ADAPTERS)
            break;
    }
    /* The slots hold their own copies of the strings, so the list is no longer needed. */
    if (context->devices != NULL)
        hid_free_enumeration(context->devices);
    free(context);

    /* Channels are numbered in listing order. A one-channel adapter followed by a two-channel one
       gives channel 0 to the first, and channels 1 and 2 to raw channels 0 and 1 of the second.
       Channels beyond MAX_CHANNELS are left out. */
    for (int a = 0; a < g_n_adapters; ++a) {
        adapter_slot* adapter = &g_adapters[a];
        for (int raw = 0; raw < adapter->channels && g_n_channels < MAX_CHANNELS; ++raw) {
            g_channels[g_n_channels].adapter = adapter;
            g_channels[g_n_channels].raw_channel = raw;
            debug_sink(3, "Channel %d: Adapter '%ls' raw channel %d\n", g_n_channels,
                       adapter->serial, raw);
            g_n_channels++;
        }
    }
    return g_n_channels;
}

static void warn_no_adapter(void* owner) {
    debug_sink(1, "No adapters detected.\n");
    message_box(owner,
                "quenbryraw: Adapter not detected.\n\nIf the adapter management tool is "
                "running,\nclose it.",
                "Warning", MESSAGE_BOX_WARNING);
}

/* Runs when the library is loaded, so the lock exists before the host can call an export that
   enters it. */
__attribute__((constructor)) static void plugin_attach(void) {
    memset(&g_strEmuInfo, 0, sizeof g_strEmuInfo);
    g_strEmuInfo.module = plugin_module_base();
    recursive_lock_create(&g_critical);
}

__attribute__((destructor)) static void plugin_detach(void) {
    log_call("*** DLL Detach\n");
    /* A host may unload us without CloseDLL, or after a DllConfig scan that CloseDLL does not
       release; the adapters and their handles must not outlive the plugin. */
    recursive_lock_enter(&g_critical);
    pb_freeAllAdapters();
    recursive_lock_leave(&g_critical);
    recursive_lock_delete(&g_critical);
}

HOST_EXPORT void GetDllInfo(HostPluginInfo* info) {
    log_call("CALLED: GetDllInfo\n");
    if (info == NULL)
        return;
    snprintf(info->name, sizeof info->name, "%s version %d.%d.%d", PLUGIN_NAME, VERSION_MAJOR,
             VERSION_MINOR, VERSION_PATCH);
    info->version = 0x0100;
    info->pluginType = HOST_PLUGIN_CONTROLLER;
}

/* Scans on every call, but sets up logging and hidapi only while not initialised. If the scan
   finds no channel, the host's slots and the initialised flag stay as they were. */
HOST_EXPORT void InitiateControllers(void* main_window, HostControllerSlot* slots) {
    g_strEmuInfo.main_window = main_window;
    recursive_lock_enter(&g_critical);
    if (!g_strEmuInfo.initialised) {
        debug_sink = DebugMessage;
        scan_verbose = 1;
        hid_init();
    }
    const int channels = pb_scanControllers();
    recursive_lock_leave(&g_critical);

    if (channels == 0) {
        warn_no_adapter(main_window);
        return;
    }
    recursive_lock_enter(&g_critical);
    g_strEmuInfo.initialised = 1;
    if (slots != NULL) {
        /* A port is present exactly when the channel that the port map gives it exists. */
        for (int port = 0; port < 4; ++port) {
            /* With one two-channel adapter g_n_channels is 2: ports 0 and 2 map to channels 0 and
               1 and are present, ports 1 and 3 map to channels 2 and 3 and are not. */
            const int32_t present = emu2adap_portmap[port] < g_n_channels;
            slots[port].present = present;
            /* A raw port is served through ReadController, which is why GetKeys and
               ControllerCommand can stay empty. */
            slots[port].rawData = present;
        }
    }
    recursive_lock_leave(&g_critical);
}

/* Port -1 ends a round of commands and triggers the flush. Ports 0 to 3 go through the port map,
   and other values are ignored. */
HOST_EXPORT void ReadController(int32_t port, ControllerCommandBuffer* command) {
    recursive_lock_enter(&g_critical);
    if (port == -1)
        pb_flushAdapters();
    else if (port >= 0 && port < 4)
        pb_readController(emu2adap_portmap[port], command);
    recursive_lock_leave(&g_critical);
}

HOST_EXPORT void ControllerCommand(int32_t port, ControllerCommandBuffer* command) {
    (void)port;
    (void)command;
}

HOST_EXPORT void GetKeys(int32_t port, ControllerInputWord* keys) {
    (void)port;
    (void)keys;
}

HOST_EXPORT void WM_KeyDown(uint32_t wParam, uint32_t lParam) {
    (void)wParam;
    (void)lParam;
}

HOST_EXPORT void WM_KeyUp(uint32_t wParam, uint32_t lParam) {
    (void)wParam;
    (void)lParam;
}

/* RomOpen passes 1 and RomClosed 0. Pending commands are dropped in both cases, and slots without
   an open handle are skipped. */
static void send_run_state(uint8_t argument) {
    recursive_lock_enter(&g_critical);
    /* The queues point into the host's blocks, which do not outlive the game. */
    pb_clearQueues();
    for (int a = 0; a < MAX_ADAPTERS; ++a) {
        if (g_adapters[a].handle != NULL)
            pb_sendRunState(&g_adapters[a], argument);
    }
    recursive_lock_leave(&g_critical);
}

HOST_EXPORT void RomOpen(void) {
    log_call("CALLED: RomOpen\n");
    send_run_state(1);
}

HOST_EXPORT void RomClosed(void) {
    log_call("CALLED: RomClosed\n");
    send_run_state(0);
}

HOST_EXPORT void CloseDLL(void) {
    log_call("CALLED: CloseDLL\n");
    recursive_lock_enter(&g_critical);
    if (g_strEmuInfo.initialised) {
        pb_freeAllAdapters();
        /* hidapi is shut down only after its devices are closed. Clearing the flag makes a second
           CloseDLL do nothing and lets the next InitiateControllers start hidapi again. */
        hid_exit();
        g_strEmuInfo.initialised = 0;
    }
    recursive_lock_leave(&g_critical);
}

/* The scan closes and reopens the adapters and rebuilds the channels, so commands still queued are
   lost. It leaves the initialised flag alone. */
HOST_EXPORT void DllConfig(void* parent) {
    log_call("CALLED: DllConfig\n");
    recursive_lock_enter(&g_critical);
    debug_sink = DebugMessage;
    scan_verbose = 1;
    hid_init();
    const int channels = pb_scanControllers();
    recursive_lock_leave(&g_critical);

    if (channels == 0) {
        warn_no_adapter(parent);
        return;
    }
    char text[MESSAGE_LENGTH];
    snprintf(text, sizeof text,
             "No calibration or configuration required.\nThe controller will work, respond and "
             "feel exactly as it would in real life.\n\nController ports detected: %d",
             channels);
    message_box(parent, text, "Quenbryraw Configuration", MESSAGE_BOX_INFORMATION);
}

HOST_EXPORT void DllAbout(void* parent) {
    log_call("CALLED: DllAbout\n");
    char text[MESSAGE_LENGTH];
    /* PLUGIN_NAME is pasted into the format string itself, so it must not contain a percent sign. */
    snprintf(text, sizeof text,
             PLUGIN_NAME " version %d.%d.%d (Compiled on " __DATE__ ")\n"
                         "\n* * * Special build * * *\nAdapter ports 1 and 2 -> N64 ports 1 and "
                         "3\n(For Densha de GO!)\n",
             VERSION_MAJOR, VERSION_MINOR, VERSION_PATCH);
    message_box(parent, text, "About", MESSAGE_BOX_INFORMATION);
}
