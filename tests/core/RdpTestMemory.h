// RDP unit tests: a small RDRAM block, DMEM and DPC/MI registers wired into the plugin's globals,
// fresh RDP state.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/PluginFolder.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"

namespace rdptest {

// One megabyte of RDRAM keeps the "past the end of RDRAM" cases cheap; ASan sees
// any access beyond it because the block is exactly that large.
constexpr u32 RDRAM_SIZE = 0x100000;

class RdpTestMemory {
  public:
    RdpTestMemory() : rdramBytes(RDRAM_SIZE), dmemBytes(DMEM_SIZE), registers(16) {
        hostRdram = rdramBytes.data();
        hostDmem = dmemBytes.data();
        rdramAddressMask = RDRAM_SIZE - 1;
        hostRegisters = {};
        hostRegisters.MI_INTR_REG = &registers[0];
        hostRegisters.DPC_START_REG = &registers[1];
        hostRegisters.DPC_END_REG = &registers[2];
        hostRegisters.DPC_CURRENT_REG = &registers[3];
        hostRegisters.DPC_STATUS_REG = &registers[4];
        checkInterruptsCallback = &countInterrupt;
        interrupts() = 0;
        currentSettings = SettingsRecord{};
        rspState = RspState{};
        rdpState = RdpState{};
        geometryState = GeometryState{};
        geometryState.textureTiles[0] = &rdpState.tiles[0];
        geometryState.textureTiles[1] = &rdpState.tiles[1];
        resetRdpState();
        resetRdpFifo();
        std::memset(tmemImage, 0, TMEM_SIZE);
        FrameBufferRegistry::instance().deleteAll();
        FrameBufferRegistry::instance().current = nullptr;
        DepthBufferRegistry::instance().deleteAll();
        DepthBufferRegistry::instance().current = nullptr;
    }
    ~RdpTestMemory() {
        hostRdram = nullptr;
        hostDmem = nullptr;
        rdramAddressMask = 0;
        hostRegisters = {};
        checkInterruptsCallback = nullptr;
        FrameBufferRegistry::instance().deleteAll();
        FrameBufferRegistry::instance().current = nullptr;
    }
    RdpTestMemory(const RdpTestMemory&) = delete;
    RdpTestMemory& operator=(const RdpTestMemory&) = delete;

    u32& miIntr() { return registers[0]; }
    u32& dpcStart() { return registers[1]; }
    u32& dpcEnd() { return registers[2]; }
    u32& dpcCurrent() { return registers[3]; }
    u32& dpcStatus() { return registers[4]; }
    static int& interrupts() {
        static int count = 0;
        return count;
    }

    // N64-order access to RDRAM.
    void write8(u32 address, u8 value) { rdram().write8(address, value); }
    void write16(u32 address, u16 value) { rdram().write16(address, value); }
    void write32(u32 address, u32 value) { rdram().write32(address, value); }
    u8 read8(u32 address) const { return rdram().read8(address); }
    u32 read32(u32 address) const { return rdram().read32(address); }
    // Writes words one after the other and returns the address after them.
    u32 writeWords(u32 address, const std::vector<u32>& words) {
        for (u32 word : words) {
            write32(address, word);
            address += 4;
        }
        return address;
    }

    // Runs the RDRAM words [address, address + 4 n) as one ProcessRDPList.
    void runRdpList(u32 current, u32 end) {
        dpcCurrent() = current;
        dpcStart() = current;
        dpcEnd() = end;
        processRDPList();
    }

    std::vector<u8> rdramBytes;
    std::vector<u8> dmemBytes;
    std::vector<u32> registers;

  private:
    static void countInterrupt() { ++interrupts(); }
};

using testsupport::LogWatch;

} // namespace rdptest
