// Conversions between 32-bit RGBA texels and the three 16-bit layouts, plain or dithered.
#pragma once
#include "core/Types.h"

class TextureConverter {
  public:
    TextureConverter();
    // Converts width x height texels. Supported: RGB5_A1, RGBA4 and RGB8 (RGB565) to RGBA8, and
    // RGBA8 to each of them (dithered unless noDither). Any other pair writes nothing and gives
    // false.
    bool convert(const void* src, void* dst, s32 width, s32 height, u32 srcFormat, u32 dstFormat,
                 bool noDither) const;
    // dst texel i = palette[indices[i]] rotated right by one bit (a 16-bit N64 palette entry turned
    // into RGBA5551); palette holds 256 entries.
    void convertIndexed(const u8* indices, u16* dst, s32 width, s32 height,
                        const u16* palette) const;

    u32 threadCount;
};
