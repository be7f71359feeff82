// RDP unit tests: a small RDRAM block, DMEM and the registers of the shared fake host over a
// fresh session.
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
#include "tests/support/FakeHost.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"

namespace rdptest {

// One megabyte of RDRAM keeps the "past the end of RDRAM" cases cheap; ASan sees
// any access beyond it because the block is exactly that large.
constexpr u32 RDRAM_SIZE = 0x100000;

class RdpTestMemory : public testsupport::FakeHost {
  public:
    RdpTestMemory() : FakeHost(RDRAM_SIZE) {}
    ~RdpTestMemory() { resetGraphicsSession(); }
    RdpTestMemory(const RdpTestMemory&) = delete;
    RdpTestMemory& operator=(const RdpTestMemory&) = delete;

    u32& miIntr() { return words.MI_INTR_REG; }
    u32& dpcStart() { return words.DPC_START_REG; }
    u32& dpcEnd() { return words.DPC_END_REG; }
    u32& dpcCurrent() { return words.DPC_CURRENT_REG; }
    u32& dpcStatus() { return words.DPC_STATUS_REG; }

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
};

using testsupport::LogWatch;

} // namespace rdptest
