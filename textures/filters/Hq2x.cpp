// HQ2X, HQ2XS, LQ2X and LQ2XS: a similarity pattern of the eight neighbours picks each of the
// four output pixels from the rule tables.
#include "textures/filters/Hq2x.h"

#include "textures/filters/HqRules.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Each source pixel becomes a 2x2 block. The drivers pass a row kernel to drive, which walks the
// image and hands the kernel each row with the rows above and below it. The kernel is row2x with a
// Test type: it gathers the 3x3 neighbourhood, lets the Test turn it into an eight-bit pattern,
// and uses that as the index into a rule table. Some rules then ask the same Test about two edge
// neighbours before a blend is chosen. The four variants differ only in their pairing of Test and
// table.
constexpr u32 kNeighbours[8] = {0, 1, 2, 3, 5, 6, 7, 8};

// HQ2X: colour differences in a luma/chroma-like space.
struct ColourTest {
    static u32 pattern(const u32* n) {
        // Bit i belongs to position kNeighbours[i], which must agree with hqx::patternBit, as the
        // tables were built with it: position 5 (right) sets bit 4.
        u32 bits = 0;
        for (u32 i = 0; i < 8; ++i)
            if (hq2xColorsDiffer(n[4], n[kNeighbours[i]]))
                bits |= 1u << i;
        return bits;
    }
    static bool edgesDiffer(u32 a, u32 b) { return hq2xColorsDiffer(a, b); }
};

// LQ2X: whole words, alpha included.
struct EqualityTest {
    static u32 pattern(const u32* n) {
        u32 bits = 0;
        for (u32 i = 0; i < 8; ++i)
            if (n[4] != n[kNeighbours[i]])
                bits |= 1u << i;
        return bits;
    }
    static bool edgesDiffer(u32 a, u32 b) { return a != b; }
};

// Weighted sum of the top five bits of each channel, from 0 to 8 * 248 = 1984.
inline s32 brightness(u32 p) {
    return 3 * static_cast<s32>((p >> 16) & 0xF8) + 3 * static_cast<s32>((p >> 8) & 0xF8) +
           2 * static_cast<s32>(p & 0xF8);
}

// The S variants: a neighbour differs when its brightness is further from the centre's than a
// share of the neighbourhood's brightness range; the edge tests always count as alike.
struct RangeTest {
    static u32 pattern(const u32* n) {
        s32 b[9];
        // Brightness is never negative, so the first pixel replaces both starting values.
        s32 low = 0x7FFFFFFF, high = -1;
        for (u32 i = 0; i < 9; ++i) {
            b[i] = brightness(n[i]);
            low = std::min(low, b[i]);
            high = std::max(high, b[i]);
        }
        // The share is 7/16, and small ranges count as flat: a range of 16 gives 7 and pattern 0,
        // while 24 gives 10 and goes on to the comparisons.
        const s32 threshold = (7 * (high - low)) >> 4;
        if (threshold <= 7)
            return 0;
        u32 bits = 0;
        for (u32 i = 0; i < 8; ++i)
            if (std::abs(b[kNeighbours[i]] - b[4]) > threshold)
                bits |= 1u << i;
        return bits;
    }
    static bool edgesDiffer(u32, u32) { return false; }
};

// The output must not overlap the three source rows, because later columns still read pixels that
// earlier ones have used.
template <typename Test>
void row2x(const hqx::Table2x& table, u32* upper, u32* lower, const u32* above, const u32* row,
           const u32* below, s32 width) {
    for (s32 x = 0; x < width; ++x) {
        // Columns repeat at the border as well, so in an image one pixel wide left, right and x
        // are all 0.
        const s32 left = x > 0 ? x - 1 : x;
        const s32 right = x + 1 < width ? x + 1 : x;
        const u32 n[9] = {above[left], above[x],    above[right], row[left],   row[x],
                          row[right],  below[left], below[x],     below[right]};
        const auto& rules = table[Test::pattern(n)];
        u32 out[4];
        for (u32 k = 0; k < 4; ++k) {
            const hqx::Rule& rule = rules[k];
            // Without needsEdgeTest both choices of the rule are equal, so the comparison can be
            // skipped and alike taken.
            const bool differ =
                rule.needsEdgeTest && Test::edgesDiffer(n[rule.edgeA], n[rule.edgeB]);
            out[k] = hqx::applyOp(differ ? rule.differ : rule.alike, n);
        }
        upper[2 * x] = out[0];
        upper[2 * x + 1] = out[1];
        lower[2 * x] = out[2];
        lower[2 * x + 1] = out[3];
    }
}

using RowKernel = void (*)(u32*, u32*, const u32*, const u32*, const u32*, s32);

// The image is extended by repeating its first and last rows.
void drive(RowKernel kernel, const u32* source, u32 sourcePitchBytes, u32* destination,
           u32 destinationPitchBytes, s32 width, s32 height) {
    // Also keeps negative sizes away from the size_t casts below.
    if (width <= 0 || height <= 0)
        return;
    // Pitches become pixel counts because the pointers step in u32; source row 3 fills destination
    // rows 6 and 7.
    const size_t sourcePitch = (sourcePitchBytes & ~3u) / 4;
    const size_t destinationPitch = destinationPitchBytes / 4;
    for (s32 y = 0; y < height; ++y) {
        const u32* row = source + static_cast<size_t>(y) * sourcePitch;
        const u32* above = y > 0 ? row - sourcePitch : row;
        const u32* below = y + 1 < height ? row + sourcePitch : row;
        u32* upper = destination + static_cast<size_t>(2 * y) * destinationPitch;
        kernel(upper, upper + destinationPitch, above, row, below, width);
    }
}

} // namespace

bool hq2xColorsDiffer(u32 a, u32 b) {
    // A shortcut that changes no result: with equal top five bits each channel differs by at most
    // 7, so the sums below reach at most 21, 14 and 28, all under their limits.
    if (((a ^ b) & 0xF8F8F8u) == 0)
        return false;
    const s32 dr = static_cast<s32>(a & 0xFF) - static_cast<s32>(b & 0xFF);
    const s32 dg = static_cast<s32>((a >> 8) & 0xFF) - static_cast<s32>((b >> 8) & 0xFF);
    const s32 db = static_cast<s32>((a >> 16) & 0xFF) - static_cast<s32>((b >> 16) & 0xFF);
    // The limits themselves still count as alike: a grey step of 64 sums to 192 and is alike, 65
    // gives 195 and differs. Colour shifts are caught sooner, red alone at 29 and green alone at
    // 25.
    return std::abs(dr + dg + db) > 192 || std::abs(dr - db) > 28 ||
           std::abs(2 * dg - dr - db) > 48;
}

// Alpha plays no part in the pattern but is blended like the other channels.
void hq2xRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
             s32 width) {
    row2x<ColourTest>(hqx::hq2xTable(), upper, lower, above, row, below, width);
}

// Shares HQ2X's table, but RangeTest reports edges as alike, so each rule's alike choice is used.
void hq2xSRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
              s32 width) {
    row2x<RangeTest>(hqx::hq2xTable(), upper, lower, above, row, below, width);
}

void lq2xRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
             s32 width) {
    row2x<EqualityTest>(hqx::lq2xTable(), upper, lower, above, row, below, width);
}

// Unlike in LQ2X, pixels alike under RangeTest may still have different values, so the all-alike
// blend can soften slight differences here.
void lq2xSRow(u32* upper, u32* lower, const u32* above, const u32* row, const u32* below,
              s32 width) {
    row2x<RangeTest>(hqx::lq2xTable(), upper, lower, above, row, below, width);
}

void scaleHq2x(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
               s32 width, s32 height) {
    drive(hq2xRow, source, sourcePitchBytes, destination, destinationPitchBytes, width, height);
}

void scaleHq2xS(const u32* source, u32 sourcePitchBytes, u32* destination,
                u32 destinationPitchBytes, s32 width, s32 height) {
    drive(hq2xSRow, source, sourcePitchBytes, destination, destinationPitchBytes, width, height);
}

void scaleLq2x(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
               s32 width, s32 height) {
    drive(lq2xRow, source, sourcePitchBytes, destination, destinationPitchBytes, width, height);
}

void scaleLq2xS(const u32* source, u32 sourcePitchBytes, u32* destination,
                u32 destinationPitchBytes, s32 width, s32 height) {
    drive(lq2xSRow, source, sourcePitchBytes, destination, destinationPitchBytes, width, height);
}
