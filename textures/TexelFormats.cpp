// N64 texel decoding: bit expansion, fetch functions per format, the format table and the TMEM
// reader.
#include "textures/TexelFormats.h"

#include <cstring>

#include "core/Tmem.h"

// Turns N64 texels from TMEM bytes into 16-bit or 32-bit texels for upload. buildTable makes a row
// for each pairing of palette mode, texel size and format, and the row names a fetcher for either
// output width with the matching upload type. A caller picks a fetcher from a row and passes it to
// readTmemTexels, which maps output columns and rows to TMEM positions through TexelWrap and calls
// the fetcher texel by texel. 32-bit and YUV tiles are decoded inside the reader instead. Fetchers
// and reader share tmemImage, which must already hold the texels and palette.
const std::array<u8, 2> one2Four = {0, 15};
const std::array<u8, 2> one2Eight = {0, 255};
// Entries are v * 15 / 7 rounded to nearest, so 4 (8.57) gives 9 and full scale stays full scale.
const std::array<u8, 8> three2Four = {0, 2, 4, 6, 9, 11, 13, 15};
const std::array<u8, 8> three2Eight = {0, 36, 73, 109, 146, 182, 219, 255};
const std::array<u8, 16> four2Eight = {0,   17,  34,  51,  68,  85,  102, 119,
                                       136, 153, 170, 187, 204, 221, 238, 255};
// Adding 15, just under half of 31, rounds the division to nearest: v = 3 gives 780 / 31 = 25,
// where plain truncation would give 24.
const std::array<u8, 32> five2Eight = [] {
    std::array<u8, 32> table{};
    for (u32 v = 0; v < 32; ++v)
        table[v] = static_cast<u8>((v * 255 + 15) / 31);
    return table;
}();

namespace {

inline u16 byteswap16(u16 v) {
    return static_cast<u16>(v << 8 | v >> 8);
}
// Red goes in the lowest byte, so on a little-endian host the bytes lie in memory as R, G, B, A,
// the order an RGBA upload of UNSIGNED_BYTE expects.
inline u32 bytes4(u32 r, u32 g, u32 b, u32 a) {
    return r | g << 8 | b << 16 | a << 24;
}

// The even column is the high nibble. A swizzle of 2 becomes 4 here and flips bit 2 of the byte
// offset, which swaps the 32-bit halves of each 64-bit word on odd rows: x = 5 reads byte 2 on an
// even row and byte 6 on an odd one, low nibble both times.
inline u8 nibbleAt(const u8* row, u16 x, u8 swizzle) {
    const u8 byte = row[(x >> 1) ^ (swizzle << 1)];
    return (x & 1) != 0 ? byte & 0x0F : byte >> 4;
}
inline u8 byteAt(const u8* row, u16 x, u8 swizzle) {
    return row[x ^ (swizzle << 1)];
}
// The swizzle applies to a word index here, so 2 again moves the read by four bytes. The first
// byte in memory lands in the low half, so a big-endian N64 texel comes out byte-swapped and
// callers must allow for that.
inline u16 hostWordAt(const u8* row, u16 x, u8 swizzle) {
    const u32 i = static_cast<u32>(x ^ swizzle) * 2;
    return static_cast<u16>(row[i] | row[i + 1] << 8);
}
// memcpy keeps the read valid for a row pointer that is not aligned to four bytes.
inline u32 hostLongAt(const u8* row, u16 x, u8 swizzle) {
    u32 value;
    std::memcpy(&value, row + static_cast<u32>(x ^ swizzle) * 4, 4);
    return value;
}
// Palette entry e as a host 16-bit word.
inline u16 paletteEntry(u32 e) {
    // An entry takes up a whole 64-bit word in the upper half of TMEM, of which the first two
    // bytes are read: entry 0x12 is at 0x890. The mask keeps the last entry at 0xFF8, inside the
    // image.
    const u32 at = 0x800 + 8 * (e & 0xFF);
    return static_cast<u16>(tmemImage[at] | tmemImage[at + 1] << 8);
}
// In the host word the low byte is intensity and the high byte alpha. Multiplying by 0x1110 copies
// the intensity nibble to red, green and blue: 0x80F0 gives 0xFFF8.
inline u16 ia16To4444(u16 p) {
    const u32 i = p & 0xFF, a = p >> 8;
    return static_cast<u16>((i >> 4) * 0x1110 | (a >> 4));
}
inline u32 ia16To8888(u16 p) {
    const u32 i = p & 0xFF, a = p >> 8;
    return bytes4(i, i, i, a);
}

} // namespace

// Takes the word as hostWordAt or paletteEntry returns it, still byte-swapped. 0x01F8 becomes
// 0xF801, which is red 31 with the alpha bit set, and the result is 0xFF0000FF.
u32 convertRGBA5551ToRGBA8888(u16 hostWord) {
    const u16 v = byteswap16(hostWord);
    return bytes4(five2Eight[v >> 11], five2Eight[(v >> 6) & 31], five2Eight[(v >> 1) & 31],
                  one2Eight[v & 1]);
}

// Keeps the top nibble of each channel and reverses their order, since red is lowest in the input
// but highest in the output: 0xFF804020 gives 0x248F.
u16 convertRGBA8888ToRGBA4444(u32 texel) {
    const u32 r = texel & 0xFF, g = (texel >> 8) & 0xFF, b = (texel >> 16) & 0xFF, a = texel >> 24;
    return static_cast<u16>((r & 0xF0) << 8 | (g >> 4) << 8 | (b & 0xF0) | (a >> 4));
}

u32 convertIA44ToRGBA8888(u8 c) {
    const u32 i = four2Eight[c >> 4];
    return bytes4(i, i, i, four2Eight[c & 15]);
}

// Three bits of intensity and one of alpha: nibble 11 has intensity 5, which expands to 11, and
// alpha 1, which expands to 15, so the result is 0xBBBF.
u16 convertIA31ToRGBA4444(u8 n) {
    const u32 i = three2Four[(n >> 1) & 7], a = one2Four[n & 1];
    return static_cast<u16>(i << 12 | i << 8 | i << 4 | a);
}

u32 convertIA31ToRGBA8888(u8 n) {
    const u32 i = three2Eight[(n >> 1) & 7];
    return bytes4(i, i, i, one2Eight[n & 1]);
}

u32 convertI4ToRGBA8888(u8 n) {
    const u32 i = four2Eight[n & 15];
    return bytes4(i, i, i, i);
}

// Also serves as a marker: buildTable compares a row's 32-bit fetcher with this function to tell
// whether the row decodes anything.
u32 texelZero(const u8*, u16, u8, u8) {
    return 0;
}
u32 texelI4To16(const u8* row, u16 x, u8 s, u8) {
    return nibbleAt(row, x, s) * 0x1111u;
}
u32 texelI4To32(const u8* row, u16 x, u8 s, u8) {
    return convertI4ToRGBA8888(nibbleAt(row, x, s));
}
u32 texelIA31To16(const u8* row, u16 x, u8 s, u8) {
    return convertIA31ToRGBA4444(nibbleAt(row, x, s));
}
u32 texelIA31To32(const u8* row, u16 x, u8 s, u8) {
    return convertIA31ToRGBA8888(nibbleAt(row, x, s));
}
// The 8-bit index is palette * 16 + nibble, and a 4-bit channel keeps only its top half. That half
// is the palette number, so the row is not read at all.
u32 texelCI4RawTo16(const u8*, u16, u8, u8 palette) {
    return (palette & 15u) * 0x1111u;
}
// Without a palette the full index itself becomes the grey level and the alpha: palette 3 with
// nibble 0xA gives 0x3A in all four channels. The mask drops palette bits above the fourth.
u32 texelCI4RawTo32(const u8* row, u16 x, u8 s, u8 palette) {
    const u32 k = ((palette << 4) & 0xFFu) | nibbleAt(row, x, s);
    return bytes4(k, k, k, k);
}
u32 texelI8To16(const u8* row, u16 x, u8 s, u8) {
    return (byteAt(row, x, s) >> 4) * 0x1111u;
}
u32 texelI8To32(const u8* row, u16 x, u8 s, u8) {
    const u32 c = byteAt(row, x, s);
    return bytes4(c, c, c, c);
}
// The byte already holds blue and alpha in place, so only red and green are added: 0xA7 gives
// 0xAAA7.
u32 texelIA44To16(const u8* row, u16 x, u8 s, u8) {
    const u32 c = byteAt(row, x, s);
    return (c >> 4) * 0x1100u | c;
}
u32 texelIA44To32(const u8* row, u16 x, u8 s, u8) {
    return convertIA44ToRGBA8888(byteAt(row, x, s));
}
// The texel already has the 5-5-5-1 layout, so a byte swap is enough. Rows that use this fetcher
// must upload as UNSIGNED_SHORT_5_5_5_1, not as 4-4-4-4.
u32 texelRGBA16To16(const u8* row, u16 x, u8 s, u8) {
    return byteswap16(hostWordAt(row, x, s));
}
u32 texelRGBA16To32(const u8* row, u16 x, u8 s, u8) {
    return convertRGBA5551ToRGBA8888(hostWordAt(row, x, s));
}
u32 texelIA16To16(const u8* row, u16 x, u8 s, u8) {
    return ia16To4444(hostWordAt(row, x, s));
}
u32 texelIA16To32(const u8* row, u16 x, u8 s, u8) {
    return ia16To8888(hostWordAt(row, x, s));
}
u32 texelRGBA32To16(const u8* row, u16 x, u8 s, u8) {
    return convertRGBA8888ToRGBA4444(hostLongAt(row, x, s));
}
u32 texelRGBA32To32(const u8* row, u16 x, u8 s, u8) {
    return hostLongAt(row, x, s);
}
// The palette number selects a group of 16 entries. It may exceed 15, because paletteEntry masks
// the sum to 8 bits.
u32 texelCI4RGBA16To16(const u8* row, u16 x, u8 s, u8 palette) {
    return byteswap16(paletteEntry((palette << 4) + nibbleAt(row, x, s)));
}
u32 texelCI4RGBA16To32(const u8* row, u16 x, u8 s, u8 palette) {
    return convertRGBA5551ToRGBA8888(paletteEntry((palette << 4) + nibbleAt(row, x, s)));
}
u32 texelCI4IA16To16(const u8* row, u16 x, u8 s, u8 palette) {
    return ia16To4444(paletteEntry((palette << 4) + nibbleAt(row, x, s)));
}
u32 texelCI4IA16To32(const u8* row, u16 x, u8 s, u8 palette) {
    return ia16To8888(paletteEntry((palette << 4) + nibbleAt(row, x, s)));
}
u32 texelCI8RGBA16To16(const u8* row, u16 x, u8 s, u8) {
    return byteswap16(paletteEntry(byteAt(row, x, s)));
}
u32 texelCI8RGBA16To32(const u8* row, u16 x, u8 s, u8) {
    return convertRGBA5551ToRGBA8888(paletteEntry(byteAt(row, x, s)));
}
u32 texelCI8IA16To16(const u8* row, u16 x, u8 s, u8) {
    return ia16To4444(paletteEntry(byteAt(row, x, s)));
}
u32 texelCI8IA16To32(const u8* row, u16 x, u8 s, u8) {
    return ia16To8888(paletteEntry(byteAt(row, x, s)));
}
// The low byte of the host word is the texel's first byte in memory, and that byte is the palette
// index.
u32 texelCI16RGBA16To16(const u8* row, u16 x, u8 s, u8) {
    return byteswap16(paletteEntry(hostWordAt(row, x, s) & 0xFF));
}
u32 texelCI16RGBA16To32(const u8* row, u16 x, u8 s, u8) {
    return convertRGBA5551ToRGBA8888(paletteEntry(hostWordAt(row, x, s) & 0xFF));
}
u32 texelCI16IA16To16(const u8* row, u16 x, u8 s, u8) {
    const u16 q = paletteEntry(row[2u * (x ^ s) + 1]);
    return static_cast<u32>((q & 15) << 12) | (q >> 12) * 0x111u;
}
u32 texelCI16IA16To32(const u8* row, u16 x, u8 s, u8) {
    const u16 q = paletteEntry(row[2u * (x ^ s) + 1]);
    const u32 a = q >> 8;
    return bytes4(a, a, a, q & 0xFFu);
}

namespace {

// Both fetchers of a pair read the same source format; to16 must return the layout that makeRow is
// told through pal5551.
struct FetchPair {
    TexelFetcher to16;
    TexelFetcher to32;
};
constexpr FetchPair ZERO{texelZero, texelZero};
constexpr FetchPair I4{texelI4To16, texelI4To32};
constexpr FetchPair IA31{texelIA31To16, texelIA31To32};
constexpr FetchPair CI4RAW{texelCI4RawTo16, texelCI4RawTo32};
constexpr FetchPair I8{texelI8To16, texelI8To32};
constexpr FetchPair IA44{texelIA44To16, texelIA44To32};
constexpr FetchPair RGBA16{texelRGBA16To16, texelRGBA16To32};
constexpr FetchPair IA16{texelIA16To16, texelIA16To32};
constexpr FetchPair RGBA32{texelRGBA32To16, texelRGBA32To32};
constexpr FetchPair CI4RGBA16{texelCI4RGBA16To16, texelCI4RGBA16To32};
constexpr FetchPair CI8RGBA16{texelCI8RGBA16To16, texelCI8RGBA16To32};
constexpr FetchPair CI16RGBA16{texelCI16RGBA16To16, texelCI16RGBA16To32};
// Mixed on purpose of the table: the 16-bit fetcher looks the texel up in the palette, while the
// 32-bit one decodes it directly as RGBA16.
constexpr FetchPair CI16RGBA16_RGBA{texelCI16RGBA16To16, texelRGBA16To32};
constexpr FetchPair CI4IA16{texelCI4IA16To16, texelCI4IA16To32};
constexpr FetchPair CI8IA16{texelCI8IA16To16, texelCI8IA16To32};
constexpr FetchPair CI16IA16{texelCI16IA16To16, texelCI16IA16To32};

using Block = FetchPair[4][5];
// Rows are texel sizes from 4 to 32 bits, columns follow the TexelFormat order. The YUV column
// holds ZERO because readTmemTexels decodes YUV without a fetcher.
constexpr Block noPalette = {{I4, ZERO, CI4RAW, IA31, I4},
                             {I8, ZERO, I8, IA44, I8},
                             {RGBA16, ZERO, IA16, IA16, ZERO},
                             {RGBA32, ZERO, ZERO, ZERO, ZERO}};
constexpr Block rgba16Palette = {{CI4RGBA16, ZERO, CI4RGBA16, CI4RGBA16, CI4RGBA16},
                                 {CI8RGBA16, ZERO, CI8RGBA16, CI8RGBA16, CI8RGBA16},
                                 {CI16RGBA16_RGBA, ZERO, ZERO, CI16RGBA16, ZERO},
                                 {RGBA32, ZERO, ZERO, ZERO, ZERO}};
constexpr Block ia16Palette = {{CI4IA16, ZERO, CI4IA16, CI4IA16, CI4IA16},
                               {CI8IA16, ZERO, CI8IA16, CI8IA16, CI8IA16},
                               {CI16IA16, ZERO, ZERO, CI16IA16, ZERO},
                               {RGBA32, ZERO, ZERO, ZERO, ZERO}};

// Shift from 64-bit TMEM words to texels per line. The 32-bit entry equals the 16-bit one because
// each half of TMEM stores only 16 bits of such a texel, so a word in one half covers four texels.
constexpr u32 kLineShift[4] = {4, 3, 2, 2};

// Ties the 16-bit upload type and internal format to one flag so that they cannot disagree. The
// 32-bit half of the row is the same for all formats.
TextureFormatParams makeRow(const FetchPair& pair, bool pal5551, u32 autoFormat, u32 lineShift,
                            u32 maxTexels) {
    using namespace texformat;
    return {pair.to16,
            pal5551 ? UNSIGNED_SHORT_5_5_5_1 : UNSIGNED_SHORT_4_4_4_4,
            pal5551 ? RGB5_A1 : RGBA4,
            pair.to32,
            UNSIGNED_BYTE,
            RGBA8,
            autoFormat,
            lineShift,
            maxTexels};
}

std::array<TextureFormatParams, 80> buildTable() {
    using namespace texformat;
    std::array<TextureFormatParams, 80> table{};
    for (u32 size = 0; size < 4; ++size) {
        for (u32 format = 0; format < 5; ++format) {
            const bool yuv = format == FORMAT_YUV;
            // No palette.
            {
                const FetchPair& pair = noPalette[size][format];
                const bool decodes = pair.to32 != texelZero;
                const bool rgba16 = size == SIZE_16B && format == FORMAT_RGBA;
                u32 autoFormat = RGBA4;
                // These formats carry more than four bits in a channel, or are YUV, so 4-4-4-4
                // would lose detail. IA44, IA31 and I4 fit in it.
                if ((size == SIZE_8B &&
                     (format == FORMAT_RGBA || format == FORMAT_CI || format == FORMAT_I)) ||
                    (size == SIZE_16B &&
                     (format == FORMAT_YUV || format == FORMAT_CI || format == FORMAT_IA)) ||
                    (size == SIZE_32B && format == FORMAT_RGBA))
                    autoFormat = RGBA8;
                if (rgba16)
                    autoFormat = RGB5_A1;
                // YUV rows have the zero fetcher and would count as not decoding, yet
                // calcTileSizes still needs their line length, so two of the sizes keep the shift.
                const bool keepsShift = decodes || (yuv && (size == SIZE_4B || size == SIZE_16B));
                // All 4096 bytes of TMEM are available without a palette: 8192 texels of 4 bits,
                // down to 1024 of 32 bits.
                table[size * 5 + format] = makeRow(
                    pair, rgba16, autoFormat, keepsShift ? kLineShift[size] : 0, 8192u >> size);
            }
            // RGBA16 palette (modes 1 and 2) and IA16 palette (mode 3).
            for (u32 lut = 1; lut < 4; ++lut) {
                const FetchPair& pair =
                    lut == 3 ? ia16Palette[size][format] : rgba16Palette[size][format];
                const bool decodes = pair.to32 != texelZero;
                const bool rgba32 = size == SIZE_32B && format == FORMAT_RGBA;
                bool pal5551 = false;
                u32 autoFormat = RGBA4;
                // IA16 entries hold eight bits each of intensity and alpha, so this mode prefers
                // 32-bit output for every size and format.
                if (lut == 3) {
                    autoFormat = RGBA8;
                } else if (rgba32 || (yuv && size == SIZE_16B)) {
                    autoFormat = RGBA8;
                } else if (decodes) {
                    pal5551 = true;
                    autoFormat = RGB5_A1;
                }
                // The palette occupies the upper half of TMEM, which halves the room for 4-bit and
                // 8-bit texels. The YUV rows and the two larger sizes keep the full count.
                u32 maxTexels = 0;
                if (size == SIZE_4B)
                    maxTexels = yuv ? 8192 : 4096;
                else if (size == SIZE_8B)
                    maxTexels = yuv ? 4096 : 2048;
                else
                    maxTexels = size == SIZE_16B ? 2048 : 1024;
                const bool keepsShift = decodes || (yuv && (size == SIZE_4B || size == SIZE_16B));
                table[lut * 20 + size * 5 + format] = makeRow(
                    pair, pal5551, autoFormat, keepsShift ? kLineShift[size] : 0, maxTexels);
            }
        }
    }
    return table;
}

// TMEM twice over, so that a row start inside TMEM plus a column offset below 4096
// reads the ring of TMEM without running past the image.
thread_local u8 doubledTmem[2 * TMEM_SIZE];

} // namespace

const std::array<TextureFormatParams, 80>& textureFormatTable() {
    // Built on the first call, and the language makes that initialization run once even when
    // several threads arrive together.
    static const std::array<TextureFormatParams, 80> table = buildTable();
    return table;
}

// Mask 0 only clamps, and full mask bits leave the coordinate as it is. Otherwise the mask repeats
// the texture, and mirroring raises the limit to two copies: size 32 with mask 5 gives max 63,
// mask bits 31 and mirror bit 32, so column 33 becomes 1 and then 30. A size of 0 wraps to a max
// of 65535, which sets no limit.
TexelWrap makeTexelWrap(u16 size, u16 clampSize, u8 mask, u8 clamp, u8 mirror) {
    TexelWrap wrap{};
    if (mask != 0) {
        // The mirror bit sits one above the mask and has to fit in 16 bits, hence the cap at 15.
        const u8 bits = mask > 15 ? 15 : mask;
        if (clamp != 0)
            wrap.max = static_cast<u16>(clampSize - 1);
        else if (mirror != 0)
            wrap.max = static_cast<u16>(2 * size - 1);
        else
            wrap.max = static_cast<u16>(size - 1);
        wrap.maskBits = static_cast<u16>((1u << bits) - 1);
        wrap.mirrorBit = mirror != 0 ? static_cast<u16>(1u << bits) : 0;
    } else {
        wrap.max = static_cast<u16>((clamp != 0 ? clampSize : size) - 1);
        wrap.maskBits = 0xFFFF;
        wrap.mirrorBit = 0;
    }
    return wrap;
}

// Callers size their buffer by this answer, so it must match the branches of readTmemTexels.
// 32-bit and YUV tiles write four bytes per texel even when internalFormat names a 16-bit format.
bool tmemReaderWrites32(const TmemTexture& texture, u32 internalFormat) {
    return texture.size == SIZE_32B || texture.format == FORMAT_YUV ||
           internalFormat == texformat::RGBA8;
}

// YUV texels come in pairs, so a 5 x 3 texture yields 12 texels. The 32-bit size is tested first
// because the reader takes that branch before it looks at the format.
u32 tmemTexelCount(const TmemTexture& texture) {
    if (texture.size != SIZE_32B && texture.format == FORMAT_YUV)
        return static_cast<u32>(texture.realWidth & ~1u) * texture.realHeight;
    return static_cast<u32>(texture.realWidth) * texture.realHeight;
}

void readTmemTexels(const TmemTexture& texture, void* destination, u32 internalFormat,
                    TexelFetcher fetch, u32& line) {
    if (destination == nullptr)
        return;
    const TexelWrap wrapS = makeTexelWrap(texture.width, texture.clampWidth, texture.maskS,
                                          texture.clampS, texture.mirrorS);
    const TexelWrap wrapT = makeTexelWrap(texture.height, texture.clampHeight, texture.maskT,
                                          texture.clampT, texture.mirrorT);
    auto* out32 = static_cast<u32*>(destination);
    auto* out16 = static_cast<u16*>(destination);
    size_t n = 0;

    if (texture.size == SIZE_32B) {
        const u32 base = texture.tmem * 4;
        const u32 stride = texture.clampWidth == 0 ? 4 * line + 2 : 4 * line;
        const u16* words = reinterpret_cast<const u16*>(tmemImage);
        for (u16 y = 0; y < texture.realHeight; ++y) {
            const u16 t = wrapT.apply(y);
            const u32 rowStart = base + stride * t;
            const u32 swz = (t & 1) != 0 ? 3 : 1;
            for (u16 x = 0; x < texture.realWidth; ++x) {
                // The index counts 16-bit words. Masking to 0x3FF keeps it in the lower half of
                // TMEM, and the other half of the texel lies 0x400 words higher: word 5 pairs with
                // word 0x405, bytes 0x00A and 0x80A.
                const u32 k = ((rowStart + wrapS.apply(x)) ^ swz) & 0x3FF;
                const u16 lo = words[k], hi = words[k | 0x400];
                out32[n++] = static_cast<u32>(byteswap16(hi)) << 16 | byteswap16(lo);
            }
        }
        return;
    }

    if (texture.format == FORMAT_YUV) {
        // The caller's variable changes here, so a caller that decodes again must set line afresh
        // first.
        line *= 2;
        for (u16 y = 0; y < texture.realHeight; ++y) {
            const u32 src = 8 * (texture.tmem + y * line);
            for (u32 k = 0; k < texture.realWidth / 2u; ++k) {
                // Four bytes make two texels. b1 and b3 are shared by the pair, while b2 belongs
                // to the first texel and b0 to the second. The channels stay YUV; no colour
                // conversion happens here.
                const u8 b0 = tmemImage[(src + 4 * k) & 0xFFF],
                         b1 = tmemImage[(src + 4 * k + 1) & 0xFFF];
                const u8 b2 = tmemImage[(src + 4 * k + 2) & 0xFFF],
                         b3 = tmemImage[(src + 4 * k + 3) & 0xFFF];
                out32[n++] = bytes4(b3, b1, b2, 0xFF);
                out32[n++] = bytes4(b3, b1, b0, 0xFF);
            }
        }
        return;
    }

    // Copied on each call because TMEM may have changed since the last one. The highest row start
    // is byte 4088 and the highest column offset 4095, so a read ends within the 8192 bytes.
    std::memcpy(doubledTmem, tmemImage, TMEM_SIZE);
    std::memcpy(doubledTmem + TMEM_SIZE, tmemImage, TMEM_SIZE);
    // With a palette active, row starts wrap within the lower 256 words, since the palette fills
    // the upper half.
    const u32 rowMask = (texture.textureLut & 3) != 0 ? 0xFF : 0x1FF;
    // Column offsets wrap at one TMEM length, as the rows do.
    const u16 columnMask = static_cast<u16>((8192u >> texture.size) - 1);
    const bool wide = internalFormat == texformat::RGBA8;
    for (u16 y = 0; y < texture.realHeight; ++y) {
        const u16 t = wrapT.apply(y);
        const u8* row = doubledTmem + 8 * ((texture.tmem + line * t) & rowMask);
        // Parity comes from the wrapped row t, not from y: with mirroring, output row 33 may read
        // row 30, which is stored unswizzled.
        const u8 swizzle = static_cast<u8>((t & 1) * 2);
        for (u16 x = 0; x < texture.realWidth; ++x) {
            const u16 s = static_cast<u16>(wrapS.apply(x) & columnMask);
            const u32 texel = fetch(row, s, swizzle, static_cast<u8>(texture.palette));
            if (wide)
                out32[n++] = texel;
            else
                out16[n++] = static_cast<u16>(texel);
        }
    }
}
