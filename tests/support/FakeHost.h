// The fake host of the tests, fuzz programs and benchmarks: RDRAM, DMEM and the register words
// wired into a fresh graphics session, as InitiateGFX wires the host's.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/HostGlobals.h"
#include "plugin/GraphicsSession.h"

namespace testsupport {

// One word for each register of the host record, in its order.
struct HostRegisterWords {
    uint32_t MI_INTR_REG = 0, DPC_START_REG = 0, DPC_END_REG = 0, DPC_CURRENT_REG = 0,
             DPC_STATUS_REG = 0, DPC_CLOCK_REG = 0, DPC_BUFBUSY_REG = 0, DPC_PIPEBUSY_REG = 0,
             DPC_TMEM_REG = 0, VI_STATUS_REG = 0, VI_ORIGIN_REG = 0, VI_WIDTH_REG = 0,
             VI_INTR_REG = 0, VI_V_CURRENT_LINE_REG = 0, VI_TIMING_REG = 0, VI_V_SYNC_REG = 0,
             VI_H_SYNC_REG = 0, VI_LEAP_REG = 0, VI_H_START_REG = 0, VI_V_START_REG = 0,
             VI_V_BURST_REG = 0, VI_X_SCALE_REG = 0, VI_Y_SCALE_REG = 0;
};

// Builds a fresh session and points it at memory of its own: an RDRAM block of exactly
// rdramSize bytes (a power of two; the sanitizers see a step past it) and 4 KiB of DMEM.  The
// destructor unwires the memory, so no later code reads a freed block.
class FakeHost {
  public:
    explicit FakeHost(uint32_t rdramSize = 0x800000) { attach(rdramSize); }
    ~FakeHost() { detach(); }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // A fresh session over fresh zeroed memory of rdramSize bytes.
    void attach(uint32_t rdramSize) {
        // A block of another size is allocated anew, so that its capacity is its size.
        if (rdramBytes.size() != rdramSize)
            rdramBytes = std::vector<uint8_t>(rdramSize);
        else
            std::fill(rdramBytes.begin(), rdramBytes.end(), 0);
        dmemBytes.assign(DMEM_BYTES, 0);
        words = HostRegisterWords{};
        interrupts() = 0;
        resetGraphicsSession();
        hostRdram = rdramBytes.data();
        hostDmem = dmemBytes.data();
        rdramAddressMask = rdramSize - 1;
        HostRegisterPointers& r = hostRegisters;
        r.MI_INTR_REG = &words.MI_INTR_REG;
        r.DPC_START_REG = &words.DPC_START_REG;
        r.DPC_END_REG = &words.DPC_END_REG;
        r.DPC_CURRENT_REG = &words.DPC_CURRENT_REG;
        r.DPC_STATUS_REG = &words.DPC_STATUS_REG;
        r.DPC_CLOCK_REG = &words.DPC_CLOCK_REG;
        r.DPC_BUFBUSY_REG = &words.DPC_BUFBUSY_REG;
        r.DPC_PIPEBUSY_REG = &words.DPC_PIPEBUSY_REG;
        r.DPC_TMEM_REG = &words.DPC_TMEM_REG;
        r.VI_STATUS_REG = &words.VI_STATUS_REG;
        r.VI_ORIGIN_REG = &words.VI_ORIGIN_REG;
        r.VI_WIDTH_REG = &words.VI_WIDTH_REG;
        r.VI_INTR_REG = &words.VI_INTR_REG;
        r.VI_V_CURRENT_LINE_REG = &words.VI_V_CURRENT_LINE_REG;
        r.VI_TIMING_REG = &words.VI_TIMING_REG;
        r.VI_V_SYNC_REG = &words.VI_V_SYNC_REG;
        r.VI_H_SYNC_REG = &words.VI_H_SYNC_REG;
        r.VI_LEAP_REG = &words.VI_LEAP_REG;
        r.VI_H_START_REG = &words.VI_H_START_REG;
        r.VI_V_START_REG = &words.VI_V_START_REG;
        r.VI_V_BURST_REG = &words.VI_V_BURST_REG;
        r.VI_X_SCALE_REG = &words.VI_X_SCALE_REG;
        r.VI_Y_SCALE_REG = &words.VI_Y_SCALE_REG;
        checkInterruptsCallback = &countInterrupt;
    }

    void detach() {
        hostRdram = nullptr;
        hostDmem = nullptr;
        rdramAddressMask = 0;
        hostRegisters = {};
        checkInterruptsCallback = nullptr;
    }

    static constexpr uint32_t DMEM_BYTES = 4096;

    std::vector<uint8_t> rdramBytes;
    std::vector<uint8_t> dmemBytes;
    HostRegisterWords words;
    // Calls of the host's check-interrupts function since the last attach().
    static int& interrupts() {
        static int count = 0;
        return count;
    }

  private:
    static void countInterrupt() { ++interrupts(); }
};

} // namespace testsupport
