// The 4096 bytes of emulated texture memory; palettes live in its upper half.
#pragma once
#include <cstring>

#include "core/Types.h"

constexpr u32 TMEM_SIZE = 4096;
// TMEM seen as 16-bit halves: 32-bit texels keep their low half this many halves above the high
// half.
constexpr u32 TMEM_HALVES = TMEM_SIZE / 2;
constexpr u32 TMEM_UPPER_HALVES = 0x400;

using TmemBytes = u8[TMEM_SIZE];
TmemBytes& sessionTmemImage();
inline TmemBytes& tmemImage = sessionTmemImage();

// TMEM as 32-bit words (1024 of them).
inline u32* tmemWords() {
    return reinterpret_cast<u32*>(tmemImage);
}

// Host-order 16-bit half k of TMEM; the index wraps inside TMEM.
inline u16 tmemHalf(u32 k) {
    u16 value;
    std::memcpy(&value, tmemImage + ((k % TMEM_HALVES) << 1), 2);
    return value;
}
inline void setTmemHalf(u32 k, u16 value) {
    std::memcpy(tmemImage + ((k % TMEM_HALVES) << 1), &value, 2);
}
