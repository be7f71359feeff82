// The 256-slot microcode command table and the list of detected microcodes.
#pragma once
#include <list>

#include "core/Microcode.h"
#include "core/Types.h"

using CommandHandler = void (*)(u32 w0, u32 w1);

struct CommandTable {
    // Indexed by the top byte of a command's first word.
    CommandHandler handlers[256] = {};
    // Depth limit of the display-list call stack of the installed microcode (10 or 18).
    s32 dlStackSize = 10;
    // The installed microcode may be lit per pixel in the shader.
    bool hwLightingSupported = true;
    // The installed microcode; null before the first install of a ROM.  Points into microcodeList.
    MicrocodeRecord* currentMicrocode = nullptr;
    // Every microcode detected since the worker started, newest first.
    std::list<MicrocodeRecord> microcodeList;
};

CommandTable& sessionCommandTable();
inline CommandTable& commandTable = sessionCommandTable();

// The handler of every command number that has no other.
void commandNoOp(u32 w0, u32 w1);
// Worker start: hardware lighting allowed, no current microcode, every slot on commandNoOp.
void resetCommandTable();
// ROM shutdown: drops the current microcode and forgets every detected one.
void clearDetectedMicrocodes();
