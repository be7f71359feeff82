// Storage for the host's pointers and handles.
#include "core/HostGlobals.h"

#include "core/EmulatedMemory.h"

u32 readHostRegister(u32* reg) {
    return reg != nullptr ? *reg : 0;
}

void writeHostRegister(u32* reg, u32 value) {
    if (reg != nullptr)
        *reg = value;
}

void raiseHostInterruptCheck() {
    // The host may look at RDRAM from its callback: it sees every write made so far.
    makeHeldRdramWrites();
    if (checkInterruptsCallback != nullptr)
        checkInterruptsCallback();
}
