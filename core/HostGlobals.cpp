// Storage for the host's pointers and handles.
#include "core/HostGlobals.h"

u8* hostRdram = nullptr;
u8* hostDmem = nullptr;
u8* hostRomHeader = nullptr;
u32 rdramAddressMask = 0;
HostRegisterPointers hostRegisters = {};
HostWindowHandles hostWindows = {};
void (*checkInterruptsCallback)() = nullptr;

u32 readHostRegister(u32* reg) {
    return reg != nullptr ? *reg : 0;
}

void writeHostRegister(u32* reg, u32 value) {
    if (reg != nullptr)
        *reg = value;
}

void raiseHostInterruptCheck() {
    if (checkInterruptsCallback != nullptr)
        checkInterruptsCallback();
}
