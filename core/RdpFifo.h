// The RDP command FIFO fed by ProcessRDPList: a ring of raw command words and the 64-entry RDP
// command table.
#pragma once
#include "core/CommandTable.h"
#include "core/Types.h"

constexpr u32 RDP_RING_WORDS = 0x100000;
// Room behind the ring for the wrapped tail of the longest command (176 bytes).
constexpr u32 RDP_OVERFLOW_WORDS = 44;
constexpr u32 RDP_COMMAND_COUNT = 64;

struct RdpFifoState {
    // The first four words of the command being run (texture rectangles take their extra words from
    // w2 and w3).
    u32 w0 = 0, w1 = 0, w2 = 0, w3 = 0;
    u32 writeIndex = 0; // next ring slot to fill
    u32 readIndex = 0;  // first slot of the next command to run
    // The command words as N64 word values; the last RDP_OVERFLOW_WORDS slots are the overflow area
    // that receives the wrapped tail of a command crossing the ring's end, so that it lies
    // contiguous.
    u32 ring[RDP_RING_WORDS + RDP_OVERFLOW_WORDS] = {};
};

RdpFifoState& sessionRdpFifo();
inline RdpFifoState& rdpFifo = sessionRdpFifo();

// Handler and length in bytes of an RDP command id (bits 24-29 of the first word; taken modulo 64).
CommandHandler rdpCommandHandler(u32 id);
u32 rdpCommandLength(u32 id);
// Replaces one entry of the table (a test's recorder) and brings back the decoders.
void setRdpCommandHandler(u32 id, CommandHandler handler);
void restoreRdpCommandHandlers();

// The words of the command at the read position (at least RDP_OVERFLOW_WORDS of them are
// addressable).
inline const u32* rdpCommandWords() {
    return rdpFifo.ring + (rdpFifo.readIndex % RDP_RING_WORDS);
}

// Clears the four command words and both positions (every microcode install does).
void resetRdpFifo();

// Runs the raw RDP commands between DPC_CURRENT and DPC_END (ProcessRDPList, on the worker).
void processRDPList();
