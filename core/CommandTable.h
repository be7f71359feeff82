// The 256-slot microcode command table.
#pragma once
#include "core/Types.h"

using CommandHandler = void (*)(u32 w0, u32 w1);

struct CommandTable {
    CommandHandler handlers[256] = {};
    u32 hwLightingSupported = 0;
};

extern CommandTable commandTable;

// The handler of every command number that has no other.
void commandNoOp(u32 w0, u32 w1);
// Worker start: hardware lighting allowed, no current microcode, every slot on commandNoOp.
void resetCommandTable();
// Drops the current microcode and forgets every detected one.
void clearDetectedMicrocodes();
