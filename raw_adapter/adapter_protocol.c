/* The HID feature-report conversation with an adapter and the queue of the host's PIF commands. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "raw_adapter.h"

/* Controller commands are queued by pb_readController and carried out later by pb_flushAdapters,
   which sends an adapter's queue as one combined report if the adapter supports it, or else
   command by command. Both routes go through kalvo_exchange, which sends one report and polls for
   the answer. Queue entries point into the host's block instead of copying it, so the block must
   stay valid until the flush has written the reply and the result there. Failure is shown to the
   host by the 0x80 bit on the rx length. */
enum {
    COMMAND_RUN_STATE = 0x03,
    COMMAND_RAW = 0x80,
    COMMAND_BLOCK_IO = 0x81,
    RESULT_FAILED = 0x80,
    LENGTH_MASK = 0x3F,
};

/* An adapter offers an empty report until its reply is ready.  One that never gets there must not
   hold the emulation thread for ever: after this many tries, about 100 ms, the exchange fails. */
#define REPLY_TRIES 500
#define REPLY_PAUSE_NS 200000L

/* hid_error may return NULL, which must not reach the %ls conversions of the callers. */
static const wchar_t* hid_error_text(hid_device* device) {
    const wchar_t* text = hid_error(device);
    return text != NULL ? text : L"unknown error";
}

static void pause_for_reply(void) {
    struct timespec pause = {0, REPLY_PAUSE_NS};
    nanosleep(&pause, NULL);
}

/* Returns the payload size without the report ID byte, or -1. The size can exceed rx_capacity, in
   which case just rx_capacity bytes were copied. tx and rx may be the same buffer, because tx is
   copied out before rx is written. */
int kalvo_exchange(adapter_handle* handle, const uint8_t* tx, int tx_len, uint8_t* rx,
                   int rx_capacity) {
    /* The extra byte in front holds the report ID hidapi expects, so report_size must not exceed
       REPORT_SIZE. */
    uint8_t report[REPORT_SIZE + 1];
    const int size = handle->report_size;

    if (tx_len > size) {
        fputs("Error: Command too long\n", stderr);
        fputs("Error sending command\n", stderr);
        return -1;
    }
    memset(report, 0, (size_t)size + 1);
    memcpy(report + 1, tx, (size_t)tx_len);
    if (hid_send_feature_report(handle->device, report, (size_t)size + 1) < 0) {
        fprintf(stderr, "Could not send feature report (%ls)\n", hid_error_text(handle->device));
        fputs("Error sending command\n", stderr);
        return -1;
    }

    int received = 0;
    for (int tries = 0; tries < REPLY_TRIES; ++tries) {
        /* Cleared on every try because hidapi takes the report ID to read from byte 0, which the
           previous try may have overwritten. */
        memset(report, 0, (size_t)size + 1);
        received = hid_get_feature_report(handle->device, report, (size_t)size + 1);
        if (received < 0) {
            fprintf(stderr, "Could not send feature report (%ls)\n",
                    hid_error_text(handle->device));
            fputs("Error\r\n", stderr);
            return -1;
        }
        /* The count includes the report ID byte, so 1 still means an empty report. */
        if (received > 1)
            break;
        pause_for_reply();
    }
    if (received <= 1) {
        fputs("Error: adapter did not reply\n", stderr);
        return -1;
    }

    /* hidapi never reports more than it was asked for, but the copy must not trust that. */
    int n = received - 1;
    if (n > size)
        n = size;
    memcpy(rx, report + 1, (size_t)(n < rx_capacity ? n : rx_capacity));
    return n;
}

/* tx_len must not exceed LENGTH_MASK, the data room in request. The return value is the length the
   adapter claims, not the number of bytes copied: a claim of 10 with room for 4 copies 4 and
   returns 10, which flush_raw then sees as a mismatch. */
int kalvolib_rawSiCommand(adapter_handle* handle, int raw_channel, const uint8_t* tx, int tx_len,
                          uint8_t* rx, int rx_capacity) {
    uint8_t request[3 + LENGTH_MASK];
    uint8_t reply[REPORT_SIZE];

    request[0] = COMMAND_RAW;
    request[1] = (uint8_t)raw_channel;
    request[2] = (uint8_t)tx_len;
    memcpy(request + 3, tx, (size_t)tx_len);
    const int n = kalvo_exchange(handle, request, tx_len + 3, reply, handle->report_size);
    /* The length sits in the third byte; a shorter reply would leave it unset. */
    if (n < 3)
        return -1;

    const int count = reply[2];
    int copied = count;
    if (copied > rx_capacity)
        copied = rx_capacity;
    if (copied > n - 3)
        copied = n - 3;
    memcpy(rx, reply + 3, (size_t)copied);
    return count;
}

/* Keeps the requested length and sets the top bit, so 4 becomes 0x84. Applying it twice gives the
   same value. */
static uint8_t failed_result(const io_operation* op) {
    return (uint8_t)((op->rx_len & LENGTH_MASK) | RESULT_FAILED);
}

static void mark_failed_from(adapter_slot* adapter, int first) {
    for (int i = first; i < adapter->n_queued; ++i)
        adapter->queue[i].rx_len = failed_result(&adapter->queue[i]);
}

void kalvolib_blockIO(adapter_slot* adapter) {
    uint8_t buffer[REPORT_SIZE];
    int position = 1;

    memset(buffer, 0xFF, sizeof buffer);
    buffer[0] = COMMAND_BLOCK_IO;
    for (int i = 0; i < adapter->n_queued; ++i) {
        const io_operation* op = &adapter->queue[i];
        /* Checked before anything is sent, so one operation too many fails the whole queue. Each
           takes three header bytes plus its data: with one tx byte at position 1, the next starts
           at 5. */
        if (position + 3 + op->tx_len > REPORT_SIZE) {
            fputs("io blocks do not fit in buffer\n", stderr);
            mark_failed_from(adapter, 0);
            return;
        }
        buffer[position] = op->raw_channel;
        buffer[position + 1] = op->tx_len;
        buffer[position + 2] = op->rx_len;
        memcpy(buffer + position + 3, op->tx_data, op->tx_len);
        position += 3 + op->tx_len;
    }

    const int n = kalvo_exchange(adapter->handle, buffer, REPORT_SIZE, buffer, REPORT_SIZE);
    if (n < 0) {
        mark_failed_from(adapter, 0);
        return;
    }
    if (n != REPORT_SIZE) {
        fputs("Unexpected iobuf reply size\n", stderr);
        mark_failed_from(adapter, 0);
        return;
    }
    if (buffer[0] != COMMAND_BLOCK_IO) {
        fputs("Invalid iobuf reply\n", stderr);
        mark_failed_from(adapter, 0);
        return;
    }

    position = 1;
    int parsed = 0;
    for (; parsed < adapter->n_queued; ++parsed) {
        io_operation* op = &adapter->queue[parsed];
        if (position >= REPORT_SIZE) {
            fputs("blockIO: adapter reports too much received data\n", stderr);
            break;
        }
        const uint8_t result = buffer[position];
        const int count = result & LENGTH_MASK;
        /* The last data byte lies at position + count, so that index must still be inside the
           report. With position 1 and count 4, the data fills 2 to 5 and the next result is at 6. */
        if (position + count >= REPORT_SIZE) {
            fputs("blockIO: adapter reports too much received data\n", stderr);
            break;
        }
        /* The copy must come before rx_len is overwritten, since until then it holds the room in
           the host's block. A result such as 0x84 would otherwise read as room for 132 bytes. */
        memcpy(op->rx_data, buffer + position + 1,
               (size_t)(count < op->rx_len ? count : op->rx_len));
        op->rx_len = result;
        /* Advances by the adapter's count even if fewer bytes were copied, to stay in step with
           the next result. */
        position += 1 + count;
    }
    /* A command the reply gave no account of got no data, which the game must be told. */
    mark_failed_from(adapter, parsed);
}

static void flush_raw(adapter_slot* adapter) {
    for (int i = 0; i < adapter->n_queued; ++i) {
        io_operation* op = &adapter->queue[i];
        const int count = kalvolib_rawSiCommand(adapter->handle, op->raw_channel, op->tx_data,
                                                op->tx_len, op->rx_data, op->rx_len);
        /* Errors, empty replies and any length other than the requested one count as failure; on
           success rx_len stays as requested and is what the host gets back. */
        if (count <= 0 || count != op->rx_len)
            op->rx_len = failed_result(op);
    }
}

void pb_flushAdapters(void) {
    for (int a = 0; a < MAX_ADAPTERS; ++a) {
        adapter_slot* adapter = &g_adapters[a];
        if (adapter->handle == NULL || adapter->n_queued == 0)
            continue;
        if (adapter->handle->block_io)
            kalvolib_blockIO(adapter);
        else
            flush_raw(adapter);
        /* Byte 1 of the host's block, the rx length, receives the result. */
        for (int i = 0; i < adapter->n_queued; ++i)
            adapter->queue[i].tx_data[-1] = adapter->queue[i].rx_len;
        adapter->n_queued = 0;
    }
}

void pb_readController(int channel, uint8_t* block) {
    if (channel < 0 || channel >= g_n_channels) {
        debug_sink(2, "pb_readController called with Control=%d\n", channel);
        return;
    }
    if (block == NULL) {
        debug_sink(2, "pb_readController called with NULL Command pointer\n");
        return;
    }
    if (channel == 2 && block[2] > 3) {
        debug_sink(2, "Invalid controller command\n");
        return;
    }
    if (block[0] == 0xFE && block[1] == 0) {
        debug_sink(2, "Ignoring invalid io operation (T: 0x%02x, R: 0x%02x)", 0xFE, 0);
        return;
    }
    /* This has to be tested before the mask below, which would turn 0xFE into a plausible length
       of 62. */
    if (block[1] == 0xFE) {
        debug_sink(2, "Ignoring invalid command (rx = 0xfe)");
        return;
    }

    adapter_slot* adapter = g_channels[channel].adapter;
    if (adapter->n_queued >= IO_QUEUE_LENGTH) {
        debug_sink(1, "Too many io ops\n");
        return;
    }
    /* The slot is filled in place but joins the queue only when n_queued is raised at the end; a
       command rejected before that leaves it free for the next one. */
    io_operation* op = &adapter->queue[adapter->n_queued];
    op->raw_channel = (uint8_t)g_channels[channel].raw_channel;
    op->tx_len = block[0] & LENGTH_MASK;
    op->rx_len = block[1] & LENGTH_MASK;
    op->tx_data = block + 2;
    /* The reply goes directly behind the command: with one tx byte, the command is at block + 2
       and the reply starts at block + 3. */
    op->rx_data = block + 2 + op->tx_len;
    if (op->tx_len == 0 || op->rx_len == 0) {
        debug_sink(2, "TX or RX was zero");
        return;
    }
    /* The command and its reply must both lie inside the host's PIF RAM. */
    if (2 + op->tx_len + op->rx_len > PIF_BLOCK_SIZE) {
        debug_sink(2, "Command runs past the PIF block (T: %d, R: %d)\n", op->tx_len, op->rx_len);
        /* Written here because the command is never queued, so no flush would report its failure. */
        block[1] = failed_result(op);
        return;
    }
    adapter->n_queued++;
}

/* The reply lands in the same two bytes and is discarded; a failed exchange is only printed. */
void pb_sendRunState(adapter_slot* adapter, uint8_t argument) {
    uint8_t command[2] = {COMMAND_RUN_STATE, argument};
    kalvo_exchange(adapter->handle, command, 2, command, 2);
}

/* Drops waiting commands unsent, so their blocks receive neither data nor a result. */
void pb_clearQueues(void) {
    for (int a = 0; a < MAX_ADAPTERS; ++a)
        g_adapters[a].n_queued = 0;
}
