// Fuzz program of the display-list interpreter: a task block in DMEM and an RDRAM image run with
// the built-in command families.
//
// Input: byte 0 picks the microcode (below 29: that type installed directly, with the flags of
// byte 1; else found by detection from the task's code and data); byte 2 holds run options;
// byte 3 the RDRAM size ('L': 1 MiB, else the smallest power of two from 4 KiB that holds the
// image); a big-endian word of game hacks; 64 bytes of task block for DMEM 0xFC0-0xFFF; the rest
// is the RDRAM image, as big-endian words, from address 0 (0xFC000 in 1 MiB).  Unless
// RAW_ADDRESSES is set, the task's addresses are moved into the image's part of RDRAM.
#include <cstdint>

#include "core/DisplayList.h"
#include "core/Microcode.h"
#include "core/ucodes/CommandFamilies.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr u32 TASK_BLOCK = 0xFC0;
constexpr u32 TASK_UCODE = 0xFD0;
constexpr u32 TASK_UCODE_DATA = 0xFD8;
constexpr u32 TASK_DATA_PTR = 0xFF0;
constexpr u32 TASK_SECOND_LIST = 0xFF8;

enum RunOption : uint8_t {
    RAW_ADDRESSES = 1,      // task addresses as given
    FRAME_BUFFERS_OFF = 2,  // frame-buffer emulation off (it is on by default)
    SECOND_FRAME = 4,       // the same task runs twice, as on the next frame
    DEPTH_TO_RDRAM_OFF = 8, // no depth copy at the list's end
};

// The size byte that asks for 1 MiB of RDRAM, room for real frame buffers below the image, which
// then fills the last 16 KiB: a list that runs past the image soon leaves RDRAM.  A list through
// a megabyte of zeros takes a tenth of a second.
constexpr uint8_t LARGE_RDRAM = 'L';
constexpr u32 LARGE_IMAGE_BASE = fuzz::EmulatedMemories::LARGEST_RDRAM - 0x4000;

fuzz::EmulatedMemories* memories = nullptr;

void installForcedMicrocode(u32 type, uint8_t flags) {
    const EmulatedMemory task = dmem();
    MicrocodeRecord& record = commandTable.microcodeList.emplace_front();
    record.textAddress = task.read32(TASK_UCODE);
    record.dataAddress = task.read32(TASK_UCODE_DATA);
    record.type = type;
    record.noNearClip = (flags & 1) != 0;
    record.rejection = (flags & 2) != 0;
    record.cullBoth = (flags & 4) != 0;
    record.negativeY = (flags & 8) != 0;
    record.shiftedRdpHalfOpcodes = (flags & 16) != 0;
    record.texturePerspFromOtherMode = (flags & 32) != 0;
    record.variantH = (flags & 64) != 0;
    installMicrocode(record);
    rspState.microcodeAddress = record.textAddress;
    rspState.microcodeDataAddress = record.dataAddress;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    restoreBuiltInCommandFamilies();
    memories = new fuzz::EmulatedMemories;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader input(data, size);
    const uint8_t microcode = input.byte();
    const uint8_t flags = input.byte();
    const uint8_t options = input.byte();
    const bool largeRdram = input.byte() == LARGE_RDRAM;
    const u32 gameHacks = input.word();

    const size_t imageBytes = input.left() > 64 ? input.left() - 64 : 0;
    memories->reset(largeRdram ? fuzz::EmulatedMemories::LARGEST_RDRAM
                               : fuzz::EmulatedMemories::rdramSizeFor(imageBytes));
    fuzz::CheckingSink sink;
    currentSettings.restoreDefaults();
    currentSettings.generalEmulation.gameHacks = gameHacks;
    if (options & FRAME_BUFFERS_OFF)
        currentSettings.frameBufferEmulation.enable = 0;
    if (options & DEPTH_TO_RDRAM_OFF)
        currentSettings.frameBufferEmulation.copyDepthToRDRAM = 0;

    const EmulatedMemory task = dmem();
    fuzz::EmulatedMemories::fill(task, TASK_BLOCK, input.here(),
                                 input.left() < 64 ? input.left() : 64);
    input.skip(64);
    const u32 imageBase = largeRdram ? LARGE_IMAGE_BASE : 0;
    fuzz::EmulatedMemories::fill(rdram(), imageBase, input.here(), input.left());
    if ((options & RAW_ADDRESSES) == 0)
        for (u32 offset : {TASK_UCODE, TASK_UCODE_DATA, TASK_DATA_PTR, TASK_SECOND_LIST})
            task.write32(offset,
                         imageBase + (task.read32(offset) & (rdramAddressMask - imageBase) & ~7u));

    if (microcode < MICROCODE_TYPE_COUNT)
        installForcedMicrocode(microcode, flags);

    const int frames = (options & SECOND_FRAME) != 0 ? 2 : 1;
    // The DP interrupt comes from the list's own full sync, so a list without one raises none.
    for (int frame = 0; frame < frames; ++frame)
        processDisplayList();
    return 0;
}
