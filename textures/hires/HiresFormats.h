// The GL format tags that the hi-res library stores with its texels, and their sizes.
#pragma once
#include "core/Types.h"

namespace hiresformat {
// Internal formats: how the texels are laid out.
constexpr u32 RGBA8 = 0x8058;        // bytes red, green, blue, alpha
constexpr u32 RGBA4 = 0x8056;        // 16 bits, 4 per channel
constexpr u32 RGB5_A1 = 0x8057;      // 16 bits, 5 per colour, 1 alpha bit
constexpr u32 RGB8 = 0x8051;         // 16 bits as RGB565
constexpr u32 COLOR_INDEX8 = 0x80E5; // one palette index per texel
// Upload formats and types.
constexpr u16 RGBA = 0x1908;
constexpr u16 RGB = 0x1907;
constexpr u16 UNSIGNED_BYTE = 0x1401;
constexpr u16 UNSIGNED_SHORT_5_6_5 = 0x8363;
constexpr u16 UNSIGNED_SHORT_4_4_4_4 = 0x8033;
constexpr u16 UNSIGNED_SHORT_5_5_5_1 = 0x8034;
// Bit 31 of a stored format: the data is zlib-compressed.
constexpr u32 COMPRESSED_BIT = 0x80000000u;
} // namespace hiresformat

// The largest side of any texture the library keeps or reads from a cache file.
constexpr s32 HIRES_MAX_SIDE = 4096;

// Bytes of width x height texels of the format; 0 for an unknown format or a size that is not
// positive.
inline u64 textureBytesFor(s32 width, s32 height, u32 format) {
    if (width <= 0 || height <= 0)
        return 0;
    const u64 texels = static_cast<u64>(width) * static_cast<u64>(height);
    switch (format) {
    case hiresformat::COLOR_INDEX8:
        return texels;
    case hiresformat::RGBA4:
    case hiresformat::RGB5_A1:
    case hiresformat::RGB8:
        return texels * 2;
    case hiresformat::RGBA8:
        return texels * 4;
    default:
        return 0;
    }
}
