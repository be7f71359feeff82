// Copies out of emulated RDRAM that undo the host's byte order, and the TMEM odd-line swap.
#pragma once
#include "core/Types.h"

// destination[(offset + i) & mask] = N64 byte at RDRAM address source + i, for i < count.
// A source range outside RDRAM copies nothing and is logged.
void copyRDRAMBytesMasked(u32 source, u8* destination, u32 destinationOffset, u32 mask, u32 count);

// Swaps the two 32-bit halves of count consecutive 64-bit TMEM words starting at
// 32-bit index first (indices wrap at 1024).
void swapOddLineWords(u32 first, u32 count);
