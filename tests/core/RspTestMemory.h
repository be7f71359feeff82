// Emulated memory for RSP unit tests: an 8 MB RDRAM block and DMEM wired into the plugin's host
// globals.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/HostGlobals.h"
#include "core/PluginFolder.h"
#include "core/RspState.h"
#include "core/ucodes/CommandFamilies.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"
#include "tools/host/SceneBuilder.h"

namespace rsptest {

// The plugin's globals pointed at fresh memory; the previous values come back at the end.
class RspTestMemory {
  public:
    explicit RspTestMemory(uint32_t rdramSize = 0x800000)
        : rdramBytes(rdramSize), dmemBytes(4096), registers(64),
          scene(rdramBytes.data(), rdramSize, dmemBytes.data()) {
        hostRdram = rdramBytes.data();
        hostDmem = dmemBytes.data();
        rdramAddressMask = rdramSize - 1;
        hostRegisters = {};
        hostRegisters.MI_INTR_REG = &registers[0];
        hostRegisters.VI_ORIGIN_REG = &registers[1];
        checkInterruptsCallback = &countInterrupt;
        interrupts() = 0;
        rspState = RspState{};
        clearDetectedMicrocodes();
        resetCommandTable();
    }
    ~RspTestMemory() {
        clearDetectedMicrocodes();
        hostRdram = nullptr;
        hostDmem = nullptr;
        rdramAddressMask = 0;
        hostRegisters = {};
        checkInterruptsCallback = nullptr;
    }
    uint32_t& miIntr() { return registers[0]; }
    static int& interrupts() {
        static int count = 0;
        return count;
    }

    std::vector<uint8_t> rdramBytes;
    std::vector<uint8_t> dmemBytes;
    std::vector<uint32_t> registers;
    host::SceneBuilder scene;

  private:
    static void countInterrupt() { ++interrupts(); }
};

using testsupport::LogWatch;

} // namespace rsptest
