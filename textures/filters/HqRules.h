// The pattern-rule tables of the HQ2X, LQ2X and HQ4X scalers, built from per-corner rules.
#pragma once
#include "core/Types.h"

#include <array>

namespace hqx {

// Neighbourhood positions, row by row: 0 above-left, 1 above, 2 above-right, 3 left, 4 the pixel
// itself, 5 right, 6 below-left, 7 below, 8 below-right. Pattern bit of a neighbour: its
// position, less one past the centre.
constexpr u32 patternBit(u32 position) {
    return position < 4 ? position : position - 1;
}

// The blends, weights listed for the first operand first; every blend works per channel.
enum class Blend : u8 {
    Copy,    // a
    B3_1,    // (3a + b) >> 2
    B2_1_1,  // (2a + b + c) >> 2
    B3_3_2,  // (3a + 3b + 2c) >> 3
    B5_2_1,  // (5a + 2b + c) >> 3
    B6_1_1,  // (6a + b + c) >> 3
    B14_1_1, // (14a + b + c) >> 4
    B7_1,    // (7a + b) >> 3
    B1_1,    // (a + b) >> 1
    B5_3,    // (5a + 3b) >> 3
};

struct BlendWeights {
    u8 a, b, c, shift;
};

constexpr BlendWeights kBlendWeights[] = {
    {1, 0, 0, 0}, {3, 1, 0, 2},  {2, 1, 1, 2}, {3, 3, 2, 3}, {5, 2, 1, 3},
    {6, 1, 1, 3}, {14, 1, 1, 4}, {7, 1, 0, 3}, {1, 1, 0, 1}, {5, 3, 0, 3},
};

// One output pixel: a blend of neighbourhood positions.
struct Op {
    Blend blend = Blend::Copy;
    u8 a = 4, b = 4, c = 4;
    bool operator==(const Op&) const = default;
};

// One output pixel of one pattern. When the rule depends on whether the two edge neighbours
// of its corner (positions edgeA and edgeB) differ, it holds both choices.
struct Rule {
    Op alike;
    Op differ;
    bool needsEdgeTest = false;
    u8 edgeA = 4, edgeB = 4;
};

// HQ2X and LQ2X: four outputs per pattern, top-left, top-right, bottom-left, bottom-right.
using Table2x = std::array<std::array<Rule, 4>, 256>;
// HQ4X: sixteen outputs per pattern, row by row.
using Table4x = std::array<std::array<Rule, 16>, 256>;

const Table2x& hq2xTable();
const Table2x& lq2xTable();
const Table4x& hq4xTable();

// Blends three pixels per channel; red with blue and green with alpha share one word, so no
// channel spills into the next.
inline u32 blendPixels(Blend blend, u32 a, u32 b, u32 c) {
    const BlendWeights& w = kBlendWeights[static_cast<u32>(blend)];
    const u32 rb =
        (((a & 0x00FF00FFu) * w.a + (b & 0x00FF00FFu) * w.b + (c & 0x00FF00FFu) * w.c) >> w.shift) &
        0x00FF00FFu;
    const u32 ga = ((((a >> 8) & 0x00FF00FFu) * w.a + ((b >> 8) & 0x00FF00FFu) * w.b +
                     ((c >> 8) & 0x00FF00FFu) * w.c) >>
                    w.shift) &
                   0x00FF00FFu;
    return rb | (ga << 8);
}

inline u32 applyOp(const Op& op, const u32* neighbourhood) {
    return blendPixels(op.blend, neighbourhood[op.a], neighbourhood[op.b], neighbourhood[op.c]);
}

} // namespace hqx
