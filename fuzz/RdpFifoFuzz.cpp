// Fuzz program of the RDP command FIFO: raw command words from RDRAM or DMEM, in one or more
// lists, through ProcessRDPList.
//
// Input: byte 0 holds options; byte 1 the number of extra cuts (0-3) that split the words into
// lists, each cut a big-endian 16-bit word index; two big-endian words of DPC_CURRENT and DPC_END
// used as they are with the RAW_RANGE option; the rest are the command words, big-endian.
#include <algorithm>
#include <cstdint>

#include "core/RdpFifo.h"
#include "fuzz/FuzzSupport.h"

namespace {

enum Option : uint8_t {
    FROM_DMEM = 1,         // the list lies in DMEM (DPC_STATUS bit 0)
    FRAME_BUFFERS_OFF = 2, // frame-buffer emulation off
    RAW_RANGE = 4,         // one list with the given DPC registers
};

constexpr u32 RDRAM_LIST = 0x40000;

fuzz::EmulatedMemories* memories = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    memories = new fuzz::EmulatedMemories;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader input(data, size);
    const uint8_t options = input.byte();
    const uint32_t cutCount = input.byte() % 4;
    uint32_t cuts[5] = {};
    for (uint32_t i = 0; i < cutCount; ++i)
        cuts[1 + i] = static_cast<uint32_t>(input.byte()) << 8 | input.byte();
    const u32 rawCurrent = input.word();
    const u32 rawEnd = input.word();

    memories->reset();
    fuzz::CheckingSink sink;
    currentSettings.restoreDefaults();
    if (options & FRAME_BUFFERS_OFF)
        currentSettings.frameBufferEmulation.enable = 0;

    const bool fromDmem = (options & FROM_DMEM) != 0;
    const EmulatedMemory memory = fromDmem ? dmem() : rdram();
    const u32 base = fromDmem ? 0 : RDRAM_LIST;
    const u32 room = (fromDmem ? DMEM_SIZE : memory.size() - RDRAM_LIST) / 4;
    const u32 words = std::min<u32>(static_cast<u32>(input.left() / 4), room);
    fuzz::EmulatedMemories::fill(memory, base, input.here(), 4 * static_cast<size_t>(words));
    memories->dpcStatus() = fromDmem ? 1 : 0;

    auto runList = [](u32 current, u32 end) {
        memories->dpcStart() = current;
        memories->dpcCurrent() = current;
        memories->dpcEnd() = end;
        processRDPList();
        if (end > current && memories->dpcCurrent() != end)
            fuzz::fail("DPC_CURRENT does not reach DPC_END after a list");
    };

    if (options & RAW_RANGE) {
        runList(rawCurrent, rawEnd);
        return 0;
    }
    cuts[1 + cutCount] = words;
    for (uint32_t i = 1; i <= cutCount; ++i)
        cuts[i] = std::min(cuts[i], words);
    std::sort(cuts + 1, cuts + 1 + cutCount);
    for (uint32_t i = 0; i <= cutCount; ++i)
        runList(base + 4 * cuts[i], base + 4 * cuts[i + 1]);
    return 0;
}
