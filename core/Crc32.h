// The reflected CRC-32 (polynomial 0x04C11DB7) used by microcode detection and texture checksums.
#pragma once
#include <array>

#include "core/Types.h"

constexpr std::array<u32, 256> buildCRC32Table() {
    std::array<u32, 256> table{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

// Built at compile time, so no subsystem depends on another to fill it first.
inline constexpr std::array<u32, 256> crc32Table = buildCRC32Table();

// CRC-32 of a byte run: start 0xFFFFFFFF, final complement.
constexpr u32 crc32Bytes(const u8* data, size_t length, u32 crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; ++i)
        crc = (crc >> 8) ^ crc32Table[(crc ^ data[i]) & 0xFF];
    return ~crc;
}
