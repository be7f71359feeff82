// The texel-format converter: plain and error-diffusion kernels, run over stripes of rows.
#include "textures/hires/TextureConverter.h"

#include <algorithm>
#include <vector>

#include "textures/hires/HiresFormats.h"
#include "textures/hires/Stripes.h"

namespace {

// Expansion of short channels to eight bits, as the N64 does it.
constexpr u8 fiveToEight(u32 v) {
    // The top bits are repeated at the bottom so that the range is filled: 31 gives 248 | 7 = 255,
    // 16 gives 128 | 4 = 132, and 0 stays 0. Shifting the result right by 3 gives the input back.
    return static_cast<u8>((v << 3) | (v >> 2));
}
constexpr u8 sixToEight(u32 v) {
    // Same scheme for six bits: 63 gives 252 | 3 = 255 and 32 gives 128 | 2 = 130.
    return static_cast<u8>((v << 2) | (v >> 4));
}

// One kernel converts `count` texels from src to dst (rows of one stripe laid end to end), or a
// whole stripe of `width`-texel rows for the dithered ones.
using Kernel = void (*)(const u8* src, u8* dst, s32 width, s32 rows);

u16 load16(const u8* p) {
    // Byte access fixes the order as little-endian and puts no alignment demand on the caller's
    // buffers.
    return static_cast<u16>(p[0] | p[1] << 8);
}
void store16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// Two bytes become four, so src and dst must not be the same buffer: writing the first texel would
// overwrite the second before it is read.
void rgba5551ToRgba8(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u16 v = load16(src + 2 * i);
        u8* out = dst + 4 * i;
        out[0] = fiveToEight(v >> 11);
        out[1] = fiveToEight((v >> 6) & 31);
        out[2] = fiveToEight((v >> 1) & 31);
        out[3] = (v & 1) != 0 ? 0xFF : 0;
    }
}

void rgba4444ToRgba8(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u16 v = load16(src + 2 * i);
        u8* out = dst + 4 * i;
        // Multiplying by 17 repeats the four bits: 10 becomes 170 (0xAA) and 15 becomes 255.
        out[0] = static_cast<u8>(((v >> 12) & 15) * 17);
        out[1] = static_cast<u8>(((v >> 8) & 15) * 17);
        out[2] = static_cast<u8>(((v >> 4) & 15) * 17);
        out[3] = static_cast<u8>((v & 15) * 17);
    }
}

void rgb565ToRgba8(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u16 v = load16(src + 2 * i);
        u8* out = dst + 4 * i;
        out[0] = fiveToEight(v >> 11);
        out[1] = sixToEight((v >> 5) & 63);
        out[2] = fiveToEight(v & 31);
        out[3] = 0xFF;
    }
}

u16 packRgba5551(u32 r, u32 g, u32 b, u32 a) {
    // Colours lose their low three bits, while any non-zero alpha, even 1, sets the alpha bit.
    return static_cast<u16>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | (a != 0 ? 1 : 0));
}
u16 packRgba4444(u32 r, u32 g, u32 b, u32 a) {
    return static_cast<u16>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (a >> 4));
}
u16 packRgb565(u32 r, u32 g, u32 b) {
    return static_cast<u16>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

void rgba8ToRgba5551(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u8* in = src + 4 * i;
        store16(dst + 2 * i, packRgba5551(in[0], in[1], in[2], in[3]));
    }
}
void rgba8ToRgba4444(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u8* in = src + 4 * i;
        store16(dst + 2 * i, packRgba4444(in[0], in[1], in[2], in[3]));
    }
}
void rgba8ToRgb565(const u8* src, u8* dst, s32 width, s32 rows) {
    const size_t n = static_cast<size_t>(width) * rows;
    for (size_t i = 0; i < n; ++i) {
        const u8* in = src + 4 * i;
        store16(dst + 2 * i, packRgb565(in[0], in[1], in[2]));
    }
}

// Floyd-Steinberg error diffusion in fixed point, 10000 units per level. bits holds the width of
// each dithered channel (0: not dithered).
void ditherStripe(const u8* src, u8* dst, s32 width, s32 rows, const int bits[4], u32 dstFormat) {
    // One error value per column and dithered channel, starting at zero for each call. Stripes
    // therefore share no errors, and dithered output can differ with the number of stripes.
    std::vector<s32> errors[4];
    for (int c = 0; c < 4; ++c)
        if (bits[c] != 0)
            errors[c].assign(static_cast<size_t>(width), 0);
    for (s32 y = 0; y < rows; ++y) {
        // Error handed to the texel on the right; it is reset here so that a row's end does not
        // leak into the next row's start.
        s32 carried[4] = {0, 0, 0, 0};
        for (s32 x = 0; x < width; ++x) {
            const u8* in = src + (static_cast<size_t>(y) * width + x) * 4;
            u32 q[4] = {in[0], in[1], in[2], in[3]};
            for (int c = 0; c < 4; ++c) {
                if (bits[c] == 0)
                    continue;
                std::vector<s32>& row = errors[c];
                const s32 e = carried[c];
                // For an input of 100 at 5 bits without earlier errors v is 1000000, the level 12
                // and its expansion 99, leaving an error of 10000. Of this 4375 goes right, 1875
                // below left, 3125 below and 625 below right, which adds up to the whole.
                const s64 v =
                    static_cast<s64>(in[c]) * 10000 + (static_cast<s64>(e) * 4375) / 10000 + row[x];
                // The same vector serves two rows. row[x] must be read above before it is replaced
                // here by the left neighbour's below-right share, which belongs to the next row.
                // Entries left of x already belong to that row too.
                row[x] = static_cast<s32>((static_cast<s64>(e) * 625) / 10000);
                // The clamp only serves to pick a level within range; the error below is taken
                // from the unclamped v.
                const s64 clamped = std::clamp<s64>(v, 0, 2550000);
                const u32 max = (1u << bits[c]) - 1;
                const u32 level = static_cast<u32>(clamped * max / 2550000);
                const u32 back = bits[c] == 5   ? fiveToEight(level)
                                 : bits[c] == 6 ? sixToEight(level)
                                                : level * 17;
                const s64 newError = v - static_cast<s64>(back) * 10000;
                carried[c] = static_cast<s32>(newError);
                if (x >= 1)
                    row[x - 1] += static_cast<s32>((newError * 1875) / 10000);
                row[x] += static_cast<s32>((newError * 3125) / 10000);
                // Keep the reconstructed value so the packers below take its top bits.
                q[c] = back;
            }
            u8* out = dst + (static_cast<size_t>(y) * width + x) * 2;
            if (dstFormat == hiresformat::RGB5_A1)
                store16(out, packRgba5551(q[0], q[1], q[2], in[3]));
            else if (dstFormat == hiresformat::RGBA4)
                store16(out, packRgba4444(q[0], q[1], q[2], in[3]));
            else
                store16(out, packRgb565(q[0], q[1], q[2]));
        }
    }
}

void ditherRgba5551(const u8* src, u8* dst, s32 width, s32 rows) {
    const int bits[4] = {5, 5, 5, 0};
    ditherStripe(src, dst, width, rows, bits, hiresformat::RGB5_A1);
}
void ditherRgba4444(const u8* src, u8* dst, s32 width, s32 rows) {
    // The alpha error is diffused but the alpha packed from the source byte.
    const int bits[4] = {4, 4, 4, 4};
    ditherStripe(src, dst, width, rows, bits, hiresformat::RGBA4);
}
void ditherRgb565(const u8* src, u8* dst, s32 width, s32 rows) {
    const int bits[4] = {5, 6, 5, 0};
    ditherStripe(src, dst, width, rows, bits, hiresformat::RGB8);
}

struct KernelChoice {
    // Stays null for an unsupported pair, which convert() turns into false before it writes
    // anything. The byte sizes are per texel and give each stripe its start in both buffers.
    Kernel kernel = nullptr;
    u32 srcBytes = 0, dstBytes = 0;
};

KernelChoice chooseKernel(u32 srcFormat, u32 dstFormat, bool noDither) {
    using namespace hiresformat;
    if (dstFormat == RGBA8) {
        switch (srcFormat) {
        case RGB5_A1:
            return {rgba5551ToRgba8, 2, 4};
        case RGBA4:
            return {rgba4444ToRgba8, 2, 4};
        case RGB8:
            return {rgb565ToRgba8, 2, 4};
        default:
            return {};
        }
    }
    if (srcFormat != RGBA8)
        return {};
    switch (dstFormat) {
    case RGB5_A1:
        return {noDither ? rgba8ToRgba5551 : ditherRgba5551, 4, 2};
    case RGBA4:
        return {noDither ? rgba8ToRgba4444 : ditherRgba4444, 4, 2};
    case RGB8:
        return {noDither ? rgba8ToRgb565 : ditherRgb565, 4, 2};
    default:
        return {};
    }
}

} // namespace

TextureConverter::TextureConverter() : threadCount(hiresThreadCount()) {}

bool TextureConverter::convert(const void* src, void* dst, s32 width, s32 height, u32 srcFormat,
                               u32 dstFormat, bool noDither) const {
    const KernelChoice choice = chooseKernel(srcFormat, dstFormat, noDither);
    if (choice.kernel == nullptr || src == nullptr || dst == nullptr || width <= 0 || height <= 0)
        return false;
    const u8* in = static_cast<const u8*>(src);
    u8* out = static_cast<u8*>(dst);
    // With 4 threads and 100 rows the plan is 3 stripes of 24 rows, and the last one takes rows 48
    // to 99, 52 in all.
    const StripePlan plan = planStripes(threadCount, height);
    if (plan.count <= 1) {
        choice.kernel(in, out, width, height);
        return true;
    }
    // Capturing by reference holds because runStripes joins its threads before it returns. Stripes
    // write separate row ranges of dst, so they need no lock.
    return runStripes(plan.count, [&](u32 i) {
        const s32 first = static_cast<s32>(i) * plan.rows;
        const s32 rows = i + 1 < plan.count ? plan.rows : height - first;
        // The offset is counted in texels and scaled separately for each side: at width 64, row 24
        // starts at texel 1536, which is byte 6144 of RGBA8 and byte 3072 of a 16-bit layout.
        const size_t texel = static_cast<size_t>(first) * width;
        choice.kernel(in + texel * choice.srcBytes, out + texel * choice.dstBytes, width, rows);
    });
}

void TextureConverter::convertIndexed(const u8* indices, u16* dst, s32 width, s32 height,
                                      const u16* palette) const {
    // Has no result to report a failure: on bad arguments dst is simply left as it was.
    if (indices == nullptr || dst == nullptr || palette == nullptr || width <= 0 || height <= 0)
        return;
    const size_t n = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < n; ++i) {
        // An index can be any byte value, so the palette must really have all 256 entries.
        const u16 entry = palette[indices[i]];
        // The lowest bit moves to the top and the rest move down: 0xF801 becomes 0x7C00 | 0x8000 =
        // 0xFC00.
        dst[i] = static_cast<u16>((entry >> 1) | (entry << 15));
    }
}
