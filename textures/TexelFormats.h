// N64 texel formats: expansion tables, per-format fetch functions, the format table and the TMEM
// texel reader.
#pragma once
#include <array>

#include "core/Types.h"

// Upload formats and types as the graphics back end names them (numeric values of the GL enums).
namespace texformat {
constexpr u32 UNSIGNED_BYTE = 0x1401;
constexpr u32 UNSIGNED_SHORT_4_4_4_4 = 0x8033;
constexpr u32 UNSIGNED_SHORT_5_5_5_1 = 0x8034;
constexpr u32 RGBA4 = 0x8056;
constexpr u32 RGB5_A1 = 0x8057;
constexpr u32 RGBA8 = 0x8058;
} // namespace texformat

// N64 texel sizes and formats as tiles carry them.
enum TexelSize : u32 { SIZE_4B = 0, SIZE_8B = 1, SIZE_16B = 2, SIZE_32B = 3 };
enum TexelFormat : u32 {
    FORMAT_RGBA = 0,
    FORMAT_YUV = 1,
    FORMAT_CI = 2,
    FORMAT_IA = 3,
    FORMAT_I = 4
};

// Returns one texel in the low 16 or all 32 bits.  row: first byte of the texture
// row; x: column; swizzle: 0 on even TMEM rows, 2 on odd ones; palette: tile palette.
using TexelFetcher = u32 (*)(const u8* row, u16 x, u8 swizzle, u8 palette);

extern const std::array<u8, 2> one2Four;
extern const std::array<u8, 2> one2Eight;
extern const std::array<u8, 8> three2Four;
extern const std::array<u8, 8> three2Eight;
extern const std::array<u8, 16> four2Eight;
extern const std::array<u8, 32> five2Eight;

u32 convertRGBA5551ToRGBA8888(u16 hostWord);
u16 convertRGBA8888ToRGBA4444(u32 texel);
u32 convertIA44ToRGBA8888(u8 c);
u16 convertIA31ToRGBA4444(u8 nibble);
u32 convertIA31ToRGBA8888(u8 nibble);
u32 convertI4ToRGBA8888(u8 nibble);

u32 texelZero(const u8*, u16, u8, u8);
u32 texelI4To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelI4To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA31To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA31To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4RawTo16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4RawTo32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelI8To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelI8To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA44To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA44To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelRGBA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelRGBA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelIA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelRGBA32To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelRGBA32To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4RGBA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4RGBA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4IA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI4IA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI8RGBA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI8RGBA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI8IA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI8IA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI16RGBA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI16RGBA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI16IA16To16(const u8* row, u16 x, u8 swizzle, u8 palette);
u32 texelCI16IA16To32(const u8* row, u16 x, u8 swizzle, u8 palette);

struct TextureFormatParams {
    TexelFetcher fetch16;
    u32 glType16;
    u32 glInternalFormat16;
    TexelFetcher fetch32;
    u32 glType32;
    u32 glInternalFormat32;
    u32 autoFormat;
    u32 lineShift;
    u32 maxTexels;
};

// 80 rows, indexed by textureLut * 20 + size * 5 + format (textureLut: other-mode-H bits 14-15).
const std::array<TextureFormatParams, 80>& textureFormatTable();
inline const TextureFormatParams& textureFormat(u32 textureLut, u32 size, u32 format) {
    return textureFormatTable()[((textureLut & 3) * 20 + (size & 3) * 5 + format % 5) % 80];
}

// What the TMEM reader needs of a texture description.
struct TmemTexture {
    u32 tmem = 0; // first 64-bit TMEM word
    u32 palette = 0;
    u32 size = 0;
    u32 format = 0;
    u32 textureLut = 0; // other-mode-H palette mode (bits 14-15)
    u16 width = 0, height = 0;
    u16 clampWidth = 0, clampHeight = 0;
    u16 realWidth = 0, realHeight = 0;
    u8 maskS = 0, maskT = 0;
    u8 clampS = 0, clampT = 0;
    u8 mirrorS = 0, mirrorT = 0;
};

// One axis of a tile's wrap rule: clamp, mask and mirror.
struct TexelWrap {
    u16 max;
    u16 maskBits;
    u16 mirrorBit;
    u16 apply(u16 c) const {
        u16 w = static_cast<u16>((c < max ? c : max) & maskBits);
        if ((c & mirrorBit) != 0)
            w ^= maskBits;
        return w;
    }
};
TexelWrap makeTexelWrap(u16 size, u16 clampSize, u8 mask, u8 clamp, u8 mirror);

// Number of texels readTmemTexels writes for the texture (YUV rows drop an odd last texel).
u32 tmemTexelCount(const TmemTexture& texture);
// True when the reader writes 32-bit texels for this texture and output format.
bool tmemReaderWrites32(const TmemTexture& texture, u32 internalFormat);

// Fills destination (u16 or u32 texels, by tmemReaderWrites32) with the texture's texels.
// line is the tile line in 64-bit words; the YUV path doubles it and writes it back.
// Every TMEM read stays inside the 4096 bytes: rows and columns wrap at its end.
void readTmemTexels(const TmemTexture& texture, void* destination, u32 internalFormat,
                    TexelFetcher fetch, u32& line);
