// Display-list interpreter: until the interpreter lands, a task only reaches the DP interrupt.
#include "core/DisplayList.h"

#include <cstring>

#include "core/HostGlobals.h"
#include "core/RspState.h"
#include "core/platform/Platform.h"

RspState rspState;

void resetRsp() {
    rspState = RspState{};
    // 8 MiB when the host's block reaches that far, else 4 MiB.
    rdramAddressMask = 0x3FFFFF;
    if (hostRdram != nullptr && platform::memoryRangeWritable(hostRdram, 0x800000))
        rdramAddressMask = 0x7FFFFF;
    if (hostRomHeader != nullptr) {
        for (int i = 0; i < 20; ++i)
            rspState.romName[i] = static_cast<char>(hostRomHeader[(0x20 + i) ^ 3]);
        rspState.romName[20] = '\0';
    }
}

void processDisplayList() {
    if (hostRegisters.MI_INTR_REG != nullptr)
        *hostRegisters.MI_INTR_REG |= MI_INTR_DP;
    raiseHostInterruptCheck();
}
