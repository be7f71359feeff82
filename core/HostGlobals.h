// The host's pointers and handles that InitiateGFX stores, shared by the whole plugin.
#pragma once
#include "core/Types.h"

// Pointers to the host's register words, in the host's order.  SP_STATUS_REG is
// not part of the host record and stays null.
struct HostRegisterPointers {
    u32* MI_INTR_REG;
    u32* DPC_START_REG;
    u32* DPC_END_REG;
    u32* DPC_CURRENT_REG;
    u32* DPC_STATUS_REG;
    u32* DPC_CLOCK_REG;
    u32* DPC_BUFBUSY_REG;
    u32* DPC_PIPEBUSY_REG;
    u32* DPC_TMEM_REG;
    u32* VI_STATUS_REG;
    u32* VI_ORIGIN_REG;
    u32* VI_WIDTH_REG;
    u32* VI_INTR_REG;
    u32* VI_V_CURRENT_LINE_REG;
    u32* VI_TIMING_REG;
    u32* VI_V_SYNC_REG;
    u32* VI_H_SYNC_REG;
    u32* VI_LEAP_REG;
    u32* VI_H_START_REG;
    u32* VI_V_START_REG;
    u32* VI_V_BURST_REG;
    u32* VI_X_SCALE_REG;
    u32* VI_Y_SCALE_REG;
    u32* SP_STATUS_REG;
};

struct HostWindowHandles {
    void* mainWindow; // an X11 window id, or null for off-screen rendering
    void* toolbar;
    void* statusBar;
};

using HostInterruptCheck = void (*)();

// What InitiateGFX stores of the host's record.
struct HostState {
    u8* rdram = nullptr;
    u8* dmem = nullptr;
    u8* romHeader = nullptr;
    u32 rdramAddressMask = 0;
    HostRegisterPointers registers = {};
    HostWindowHandles windows = {};
    HostInterruptCheck checkInterrupts = nullptr;
};

// The session's host state, under the names the plugin uses.
u8*& sessionHostRdram();
inline u8*& hostRdram = sessionHostRdram();
u8*& sessionHostDmem();
inline u8*& hostDmem = sessionHostDmem();
u8*& sessionHostRomHeader();
inline u8*& hostRomHeader = sessionHostRomHeader();
u32& sessionRdramAddressMask();
inline u32& rdramAddressMask = sessionRdramAddressMask();
HostRegisterPointers& sessionHostRegisters();
inline HostRegisterPointers& hostRegisters = sessionHostRegisters();
HostWindowHandles& sessionHostWindows();
inline HostWindowHandles& hostWindows = sessionHostWindows();
HostInterruptCheck& sessionCheckInterruptsCallback();
inline HostInterruptCheck& checkInterruptsCallback = sessionCheckInterruptsCallback();

// Reads a host register; a register the host did not supply reads as 0.
u32 readHostRegister(u32* reg);
// Writes a host register; a register the host did not supply is left alone.
void writeHostRegister(u32* reg, u32 value);
// Calls the host's check-interrupts callback when it gave one.
void raiseHostInterruptCheck();

constexpr u32 MI_INTR_DP = 0x20;
