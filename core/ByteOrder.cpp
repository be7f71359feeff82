// Byte-order helpers for RDRAM and TMEM.
#include "core/ByteOrder.h"

#include <utility>

#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Tmem.h"

// Undoes the host's reversed byte order inside each 32-bit word while copying from RDRAM, and
// separately swaps word pairs in TMEM. The copy checks its whole source range before it writes
// anything, and the mask wraps only the destination index, so the destination must hold mask + 1
// bytes.
void copyRDRAMBytesMasked(u32 source, u8* destination, u32 destinationOffset, u32 mask, u32 count) {
    const EmulatedMemory memory = rdram();
    if (destination == nullptr || !memory.contains(source, count)) {
        logMessage(LOG_LEVEL_ERROR, "RDRAM copy outside memory: 0x%08x, %u bytes\n", source, count);
        return;
    }
    const u8* host = memory.hostBase();
    u32 i = 0;
    // Leading bytes up to a word boundary, whole words, then the tail.
    for (; i < count && ((source + i) & 3) != 0; ++i)
        destination[(destinationOffset + i) & mask] = host[(source + i) ^ 3];
    // From source 0x102 with count 7, two single bytes come first, then the word at 0x104, then
    // one tail byte.
    for (; i + 4 <= count; i += 4) {
        const u8* word = host + source + i;
        destination[(destinationOffset + i) & mask] = word[3];
        destination[(destinationOffset + i + 1) & mask] = word[2];
        destination[(destinationOffset + i + 2) & mask] = word[1];
        destination[(destinationOffset + i + 3) & mask] = word[0];
    }
    for (; i < count; ++i)
        destination[(destinationOffset + i) & mask] = host[(source + i) ^ 3];
}

void swapOddLineWords(u32 first, u32 count) {
    u32* words = tmemWords();
    // Each index is masked on its own, so a pair starting at word 1023 swaps with word 0.
    for (u32 k = 0; k < count; ++k)
        std::swap(words[(first + 2 * k) & 0x3FF], words[(first + 2 * k + 1) & 0x3FF]);
}
