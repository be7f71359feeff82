// The 4096 bytes of emulated texture memory; palettes live in its upper half.
#pragma once
#include "core/Types.h"

constexpr u32 TMEM_SIZE = 4096;

alignas(8) extern u8 tmemImage[TMEM_SIZE];

// TMEM as 32-bit words (1024 of them).
inline u32* tmemWords() { return reinterpret_cast<u32*>(tmemImage); }
