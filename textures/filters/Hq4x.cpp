// HQ4X: a YUV similarity pattern of the eight neighbours picks each of the sixteen output pixels
// from the rule table.
#include "textures/filters/Hq4x.h"

#include "textures/filters/HqRules.h"

#include <cstdlib>

namespace {

// Each source pixel becomes a 4x4 block. scaleHq4x gathers its 3x3 neighbourhood, repeating pixels
// at the borders, and compares the centre with each neighbour in packed YUV to form a pattern. The
// pattern selects sixteen rules, each a blend of neighbourhood pixels, some chosen by a further
// comparison of two edge neighbours. Entry i of this list owns pattern bit i, the numbering the
// table was built with.
constexpr u32 kNeighbours[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// Differences equal to a limit are alike: against black, grey 65 has Y 48 and is alike, grey 66
// has Y 49 and differs.
inline u32 yuvDiffer(u32 yuvA, u32 yuvB) {
    const s32 dy = static_cast<s32>((yuvA >> 16) & 0xFF) - static_cast<s32>((yuvB >> 16) & 0xFF);
    const s32 du = static_cast<s32>((yuvA >> 8) & 0xFF) - static_cast<s32>((yuvB >> 8) & 0xFF);
    const s32 dv = static_cast<s32>(yuvA & 0xFF) - static_cast<s32>(yuvB & 0xFF);
    return (std::abs(dy) > 48 || std::abs(du) > 7 || std::abs(dv) > 6) ? 1 : 0;
}

} // namespace

// The offsets 512 and 1024 keep the sums positive; U and V stay within 64 to 191 and Y within 0 to
// 191, so no field spills into the next.
u32 rgbToYuv(u32 pixel) {
    const s32 r = pixel & 0xFF, g = (pixel >> 8) & 0xFF, b = (pixel >> 16) & 0xFF;
    const u32 y = static_cast<u32>((r + g + b) >> 2);
    const u32 u = static_cast<u32>((r - b + 512) >> 2);
    const u32 v = static_cast<u32>((2 * g - r - b + 1024) >> 3);
    return (y << 16) | (u << 8) | v;
}

u32 yuvColorsDiffer(u32 a, u32 b) {
    return yuvDiffer(rgbToYuv(a), rgbToYuv(b));
}

void scaleHq4x(const u32* source, u32* destination, s32 width, s32 height, s32 sourcePitch,
               s32 destinationLineBytes) {
    if (width <= 0 || height <= 0)
        return;
    const hqx::Table4x& table = hqx::hq4xTable();
    const size_t pitch = static_cast<size_t>(sourcePitch);
    // The destination line arrives in bytes, the source pitch in pixels.
    const size_t line = static_cast<size_t>(destinationLineBytes) / 4;
    for (s32 y = 0; y < height; ++y) {
        const u32* row = source + static_cast<size_t>(y) * pitch;
        const u32* above = y > 0 ? row - pitch : row;
        const u32* below = y + 1 < height ? row + pitch : row;
        u32* out = destination + static_cast<size_t>(4 * y) * line;
        for (s32 x = 0; x < width; ++x) {
            const s32 left = x > 0 ? x - 1 : x;
            const s32 right = x + 1 < width ? x + 1 : x;
            const u32 n[9] = {above[left], above[x],    above[right], row[left],   row[x],
                              row[right],  below[left], below[x],     below[right]};
            const u32 centre = rgbToYuv(n[4]);
            u32 pattern = 0;
            for (u32 i = 0; i < 8; ++i) {
                const u32 neighbour = n[kNeighbours[i]];
                // Equal words cannot differ in YUV, so the first check just saves a conversion.
                if (neighbour != n[4] && yuvDiffer(centre, rgbToYuv(neighbour)))
                    pattern |= 1u << i;
            }
            const auto& rules = table[pattern];
            for (u32 k = 0; k < 16; ++k) {
                const hqx::Rule& rule = rules[k];
                const bool differ =
                    rule.needsEdgeTest && yuvColorsDiffer(n[rule.edgeA], n[rule.edgeB]) != 0;
                // k runs row by row through the block: k = 6 is row 1, column 2.
                out[(k >> 2) * line + 4 * static_cast<size_t>(x) + (k & 3)] =
                    hqx::applyOp(differ ? rule.differ : rule.alike, n);
            }
        }
    }
}
