// The RDP command FIFO: DPC words into a ring, complete commands through the 64-entry RDP command
// table.
#include "core/RdpFifo.h"

#include <array>

#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/VideoOutput.h"

namespace {

// Lengths are in bytes and include the command's first two words. An id is the low six bits of the
// command byte, so display-list opcode 0xE4 is entry 0x24 here.
struct RdpCommandEntry {
    u32 id;
    u8 length;
    CommandHandler handler;
};

// Each id must stay below RDP_COMMAND_COUNT, and no length may exceed 176 bytes: 176 / 4 = 44
// words is exactly RDP_OVERFLOW_WORDS.
constexpr RdpCommandEntry commandEntries[] = {
    {0x08, 32, rdpTriangleFill},
    {0x09, 48, rdpTriangleFillDepth},
    {0x0A, 96, rdpTriangleTexture},
    {0x0B, 112, rdpTriangleTextureDepth},
    {0x0C, 96, rdpTriangleShade},
    {0x0D, 112, rdpTriangleShadeDepth},
    {0x0E, 160, rdpTriangleShadeTexture},
    {0x0F, 176, rdpTriangleShadeTextureDepth},
    {0x24, 16, rdpTextureRectangle},
    {0x25, 16, rdpTextureRectangleFlip},
    {0x29, 8, rdpFullSync},
    {0x2A, 8, rdpSetKeyGB},
    {0x2B, 8, rdpSetKeyR},
    {0x2C, 8, rdpSetConvert},
    {0x2D, 8, rdpSetScissor},
    {0x2E, 8, rdpSetPrimDepth},
    {0x2F, 8, rdpSetOtherMode},
    {0x30, 8, rdpLoadTLUT},
    {0x32, 8, rdpSetTileSize},
    {0x33, 8, rdpLoadBlockCommand},
    {0x34, 8, rdpLoadTile},
    {0x35, 8, rdpSetTile},
    {0x36, 8, rdpFillRectangle},
    {0x37, 8, rdpSetFillColor},
    {0x38, 8, rdpSetFogColor},
    {0x39, 8, rdpSetBlendColor},
    {0x3A, 8, rdpSetPrimColor},
    {0x3B, 8, rdpSetEnvColor},
    {0x3C, 8, rdpSetCombine},
    {0x3D, 8, rdpSetTextureImage},
    {0x3E, 8, rdpSetDepthImage},
    {0x3F, 8, rdpSetColorImage},
};

constexpr std::array<CommandHandler, RDP_COMMAND_COUNT> buildHandlers() {
    std::array<CommandHandler, RDP_COMMAND_COUNT> handlers{};
    for (CommandHandler& handler : handlers)
        handler = commandNoOp;
    for (const RdpCommandEntry& entry : commandEntries)
        handlers[entry.id] = entry.handler;
    return handlers;
}

// Ids without an entry keep 8 bytes, so an unknown command is stepped over as two words. A length
// of 0 would keep the run loop on the same slot forever.
constexpr std::array<u8, RDP_COMMAND_COUNT> buildLengths() {
    std::array<u8, RDP_COMMAND_COUNT> lengths{};
    for (u8& length : lengths)
        length = 8;
    for (const RdpCommandEntry& entry : commandEntries)
        lengths[entry.id] = entry.length;
    return lengths;
}

constexpr auto defaultHandlers = buildHandlers();
constexpr auto lengthTable = buildLengths();
// The live table: tests put recorders in its slots.
auto handlerTable = defaultHandlers;

// Works as a wrap mask because the ring size is a power of two: 0x100000 - 1 = 0xFFFFF.
constexpr u32 RING_MASK = RDP_RING_WORDS - 1;

// The unsigned subtraction and the mask also cover a write position that has wrapped: write 2 and
// read 0xFFFFE give 4 words.
u32 wordsQueued() {
    return (rdpFifo.writeIndex - rdpFifo.readIndex) & RING_MASK;
}

// Moves CURRENT and START up to END, which marks the list as consumed; a second processRDPList
// with the same registers then finds end <= current and returns.
void finishList() {
    writeHostRegister(hostRegisters.DPC_CURRENT_REG, readHostRegister(hostRegisters.DPC_END_REG));
    writeHostRegister(hostRegisters.DPC_START_REG, readHostRegister(hostRegisters.DPC_END_REG));
}

// Copies the list's words into the ring; false (nothing queued) when the range leaves its memory.
bool queueWords(u32 current, u32 end) {
    const bool fromDmem = (readHostRegister(hostRegisters.DPC_STATUS_REG) & 1) != 0;
    const EmulatedMemory memory = fromDmem ? dmem() : rdram();
    // Only the start is folded into DMEM. The length comes from the unfolded registers, so a list
    // running past DMEM's end is refused below instead of wrapping.
    const u32 start = fromDmem ? current & (DMEM_SIZE - 1) : current;
    // Rounds down to whole words: 0x100 to 0x10E gives 12 bytes, or 3 words.
    const u32 bytes = (end - current) & ~3u;
    if (!memory.contains(start, bytes)) {
        logMessage(LOG_LEVEL_ERROR, "RDP list 0x%08x-0x%08x lies outside %s; refused\n", current,
                   end, fromDmem ? "DMEM" : "RDRAM");
        return false;
    }
    const u32 words = bytes / 4;
    // One slot stays free, so that a full ring never looks empty.
    if (words >= RDP_RING_WORDS - wordsQueued()) {
        logMessage(LOG_LEVEL_ERROR, "RDP list of %u words does not fit the command ring; refused\n",
                   words);
        return false;
    }
    for (u32 k = 0; k < words; ++k) {
        rdpFifo.ring[rdpFifo.writeIndex] = memory.read32((start + 4 * k) & ~3u);
        rdpFifo.writeIndex = (rdpFifo.writeIndex + 1) & RING_MASK;
    }
    return true;
}

void runQueuedCommands() {
    while (rdpFifo.readIndex != rdpFifo.writeIndex) {
        const u32 id = (rdpFifo.ring[rdpFifo.readIndex] >> 24) & 0x3F;
        const u32 length = lengthTable[id] / 4;
        // The rest of the command arrives with the next list.
        if (wordsQueued() < length) {
            // Neither position moves here, so the next list's words are appended directly behind
            // the partial command and its id is looked up again.
            logMessage(LOG_LEVEL_NOTICE,
                       "RDP command 0x%02x of %u bytes runs past DPC_END; it waits for the rest\n",
                       id, length * 4);
            return;
        }
        // For a command crossing the ring's end, the wrapped part is copied behind the ring. A
        // 4-word command at 0xFFFFE ends at 0x100002, so slots 0 and 1 go to 0x100000 and
        // 0x100001.
        const u32 end = rdpFifo.readIndex + length;
        if (end > RDP_RING_WORDS)
            for (u32 k = 0; k < end - RDP_RING_WORDS; ++k)
                rdpFifo.ring[RDP_RING_WORDS + k] = rdpFifo.ring[k];
        const u32* words = rdpFifo.ring + rdpFifo.readIndex;
        rdpFifo.w0 = words[0];
        rdpFifo.w1 = words[1];
        // Read for every command, even two-word ones, for which w2 and w3 are just whatever
        // follows. The overflow area keeps both reads inside the array at the ring's last slots.
        rdpFifo.w2 = words[2];
        rdpFifo.w3 = words[3];
        rspState.cmd = id;
        handlerTable[id](rdpFifo.w0, rdpFifo.w1);
        // Advanced after the handler returns, because rdpCommandWords() gives handlers their
        // further words from the current read position.
        rdpFifo.readIndex = end & RING_MASK;
        // A drained ring starts over at slot 0, so wrapping can occur only when partial commands
        // keep it from emptying.
        if (rdpFifo.readIndex == rdpFifo.writeIndex) {
            rdpFifo.readIndex = 0;
            rdpFifo.writeIndex = 0;
            return;
        }
    }
}

} // namespace

CommandHandler rdpCommandHandler(u32 id) {
    return handlerTable[id % RDP_COMMAND_COUNT];
}

u32 rdpCommandLength(u32 id) {
    return lengthTable[id % RDP_COMMAND_COUNT];
}

// Null becomes the no-op handler, since the run loop calls the slot without a check.
void setRdpCommandHandler(u32 id, CommandHandler handler) {
    handlerTable[id % RDP_COMMAND_COUNT] = handler != nullptr ? handler : commandNoOp;
}

void restoreRdpCommandHandlers() {
    handlerTable = defaultHandlers;
}

// The ring's words stay, but equal positions mean empty, so a partial command waiting for its rest
// is dropped.
void resetRdpFifo() {
    rdpFifo.w0 = rdpFifo.w1 = rdpFifo.w2 = rdpFifo.w3 = 0;
    rdpFifo.readIndex = 0;
    rdpFifo.writeIndex = 0;
}

void processRDPList() {
    // While drawing is suspended the list's commands are skipped, but the registers still advance
    // and fullSync still raises the DP interrupt.
    if (videoOutput().drawingSuspended()) {
        finishList();
        fullSync();
        return;
    }
    const u32 current = readHostRegister(hostRegisters.DPC_CURRENT_REG);
    const u32 end = readHostRegister(hostRegisters.DPC_END_REG);
    if (end <= current)
        return;

    rspState.processingRdpList = 1;
    // A refused list runs nothing, yet the change bits and DPC registers below are updated as for
    // one that ran.
    if (queueWords(current, end))
        runQueuedCommands();
    rdpState.changed &= ~CHANGED_CPU_FB_WRITE;
    rdpState.changed |= CHANGED_RDP_LIST;
    rspState.processingRdpList = 0;
    finishList();
    makeHeldRdramWrites();
}
