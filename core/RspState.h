// The RSP interpreter's state: display-list PC stack, current command words and the ROM title.
#pragma once
#include "core/Types.h"

constexpr u32 RSP_PC_STACK_SIZE = 18;
constexpr u32 RSP_CHUNK_LEVELS = 10;

struct RspState {
    // Address of the next command per call level; level 0 is the task's list.
    u32 pcStack[RSP_PC_STACK_SIZE] = {};
    u32 pcIndex = 0;
    // Next-chunk address per level of the chunked microcodes (types 25 and 26).
    u32 nextChunk[RSP_CHUNK_LEVELS] = {};
    // Task words 0xFD0 and 0xFD8 of the installed microcode.
    u32 microcodeAddress = 0;
    u32 microcodeDataAddress = 0;
    // The RDRAM block that the ROM-start probe found mapped and writable (null: none was).
    const u8* probedRdram = nullptr;
    u32 probedRdramSize = 0;
    // Opcode of the running command and of the one after it.
    u32 cmd = 0;
    u32 nextCmd = 0;
    u32 w0 = 0;
    u32 w1 = 0;
    // Commands left in a counted list call, -1 when none.
    s32 dlCount = -1;
    // Stop the loop after the running command.
    u8 halt = 0;
    // The list halted at a branch to itself; the next list run continues it.
    u8 resumePending = 0;
    // The RDP command FIFO is running.
    u8 processingRdpList = 0;
    // ROM title, trailing blanks removed.
    char romName[21] = {};
    // Plugin folder taken at ROM start.
    wchar_t pluginFolder[260] = {};
};

RspState& sessionRspState();
inline RspState& rspState = sessionRspState();

// The fill-colour word that makes a fill rectangle on the depth image a depth
// clear; chosen from the ROM title at ROM start (core/GameHacks.h).
u32& sessionDepthClearValue();
inline u32& depthClearValue = sessionDepthClearValue();
