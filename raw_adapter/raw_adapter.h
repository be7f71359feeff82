/* Records and globals shared by the adapter discovery and the adapter protocol. */
#ifndef RAW_ADAPTER_H
#define RAW_ADAPTER_H

#include <hidapi.h>
#include <stdint.h>
#include <wchar.h>

#include "platform/platform.h"
#include "plugin_platform.h"

#define MAX_ADAPTERS 4
#define MAX_CHANNELS 4
#define IO_QUEUE_LENGTH 64
#define ADAPTER_TEXT_LENGTH 256

/* The host's PIF RAM is 64 bytes; no command block may be read or written past that. */
#define PIF_BLOCK_SIZE 64

/* Report data sizes: block-I/O models carry 63 bytes, the older models 40. */
#define REPORT_SIZE 63
#define OLD_REPORT_SIZE 40

typedef struct adapter_handle {
    hid_device* device;
    int32_t report_size;
    int32_t channels;
    int32_t block_io;
} adapter_handle;

/* One controller command queued until the flush; the pointers lead into the host's block,
   whose byte 1 sits just before tx_data. */
typedef struct io_operation {
    uint8_t raw_channel;
    uint8_t tx_len;
    uint8_t* tx_data;
    uint8_t rx_len; /* the expected reply length, then the result byte */
    uint8_t* rx_data;
} io_operation;

typedef struct adapter_slot {
    adapter_handle* handle;
    wchar_t product[ADAPTER_TEXT_LENGTH];
    wchar_t serial[ADAPTER_TEXT_LENGTH];
    char path[ADAPTER_TEXT_LENGTH];
    int32_t vendor_id;
    int32_t product_id;
    int32_t channels;
    int32_t block_io;
    io_operation queue[IO_QUEUE_LENGTH];
    int32_t n_queued;
} adapter_slot;

typedef struct channel_slot {
    adapter_slot* adapter;
    int32_t raw_channel;
} channel_slot;

extern adapter_slot g_adapters[MAX_ADAPTERS];
extern int g_n_adapters;
extern channel_slot g_channels[MAX_CHANNELS];
extern int g_n_channels;
extern const int32_t emu2adap_portmap[4];
extern recursive_lock g_critical;

/* The plugin's debug messages, by level (1 errors, 2 refusals, 3 information). */
typedef void (*debug_sink_function)(int level, const char* format, ...);
extern debug_sink_function debug_sink;

/* Adapter protocol. */
int kalvo_exchange(adapter_handle* handle, const uint8_t* tx, int tx_len, uint8_t* rx,
                   int rx_capacity);
int kalvolib_rawSiCommand(adapter_handle* handle, int raw_channel, const uint8_t* tx, int tx_len,
                          uint8_t* rx, int rx_capacity);
void kalvolib_blockIO(adapter_slot* adapter);
void pb_readController(int channel, uint8_t* block);
/* Sends every queued command and writes the results back into the host's blocks. */
void pb_flushAdapters(void);
/* Command 0x03 with the given argument to one open adapter. */
void pb_sendRunState(adapter_slot* adapter, uint8_t argument);
/* Forgets every queued command without touching the host's blocks. */
void pb_clearQueues(void);

#endif
