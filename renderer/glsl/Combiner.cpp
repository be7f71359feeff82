// Decoding of the combiner mux into simplified colour and alpha operations.
#include "renderer/glsl/Combiner.h"

namespace {

using I = CombinerInput;
// Reduces the RDP colour combiner's packed mux, where each cycle computes (a - b) * c + d, to
// short lists of operations. buildCombinerKey packs the mux with a few mode bits into a 64-bit
// key, and decodeCombinerKey later cuts the key into selectors, maps them through the tables and
// has mergeCombinerStage fold each equation. normaliseCombinerMux gives muxes with the same effect
// the same bits. It also copies the first cycle's fields into the second's, which is where
// one-cycle decoding reads them.
constexpr s32 Z = I::ZERO;

// The tables are indexed by the raw selector, and their lengths match the field widths: 16 entries
// for 4 bits, 32 for 5, 8 for 3. No selector can index past the end, and unassigned ones read as
// zero.
constexpr s32 colorATable[16] = {I::COMBINED, I::TEXEL0,
                                 I::TEXEL1,   I::PRIMITIVE,
                                 I::SHADE,    I::ENVIRONMENT,
                                 I::ONE,      I::NOISE,
                                 Z,           Z,
                                 Z,           Z,
                                 Z,           Z,
                                 Z,           Z};
constexpr s32 colorBTable[16] = {I::COMBINED, I::TEXEL0,
                                 I::TEXEL1,   I::PRIMITIVE,
                                 I::SHADE,    I::ENVIRONMENT,
                                 I::CENTER,   I::K4,
                                 Z,           Z,
                                 Z,           Z,
                                 Z,           Z,
                                 Z,           Z};
constexpr s32 colorCTable[32] = {I::COMBINED,
                                 I::TEXEL0,
                                 I::TEXEL1,
                                 I::PRIMITIVE,
                                 I::SHADE,
                                 I::ENVIRONMENT,
                                 I::SCALE,
                                 I::COMBINED_ALPHA,
                                 I::TEXEL0_ALPHA,
                                 I::TEXEL1_ALPHA,
                                 I::PRIMITIVE_ALPHA,
                                 I::SHADE_ALPHA,
                                 I::ENV_ALPHA,
                                 I::LOD_FRACTION,
                                 I::PRIM_LOD_FRAC,
                                 I::K5,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z,
                                 Z};
constexpr s32 colorDTable[8] = {I::COMBINED, I::TEXEL0,      I::TEXEL1, I::PRIMITIVE,
                                I::SHADE,    I::ENVIRONMENT, I::ONE,    Z};
constexpr s32 alphaABDTable[8] = {
    I::COMBINED,    I::TEXEL0_ALPHA, I::TEXEL1_ALPHA, I::PRIMITIVE_ALPHA,
    I::SHADE_ALPHA, I::ENV_ALPHA,    I::ONE,          Z};
// Alpha C differs from the table above at both special places: 0 is the LOD fraction, not the
// combined value, and 6 is the primitive LOD fraction, not one.
constexpr s32 alphaCTable[8] = {
    I::LOD_FRACTION, I::TEXEL0_ALPHA, I::TEXEL1_ALPHA,  I::PRIMITIVE_ALPHA,
    I::SHADE_ALPHA,  I::ENV_ALPHA,    I::PRIM_LOD_FRAC, Z};

constexpr u32 bits(u32 word, int first, int count) {
    return (word >> first) & ((1u << count) - 1);
}

// The raw fields of one cycle.
struct CycleFields {
    u32 colorA, colorB, colorC, colorD, alphaA, alphaB, alphaC, alphaD;
};

// The fields of a cycle are scattered over both words in hardware order, so the same input sits at
// unrelated positions in the two cycles.
CycleFields cycleFields(u32 low, u32 high, int cycle) {
    if (cycle == 0)
        return {bits(high, 20, 4), bits(low, 28, 4), bits(high, 15, 5), bits(low, 15, 3),
                bits(high, 12, 3), bits(low, 12, 3), bits(high, 9, 3),  bits(low, 9, 3)};
    return {bits(high, 5, 4), bits(low, 24, 4), bits(high, 0, 5), bits(low, 6, 3),
            bits(low, 21, 3), bits(low, 3, 3),  bits(low, 18, 3), bits(low, 0, 3)};
}

// Cycles are compared after the table lookup, so different raw selectors with the same meaning are
// equal: colour A values 8 and 15 both count as zero.
struct DecodedInputs {
    s32 color[4];
    s32 alpha[4];
    bool operator==(const DecodedInputs&) const = default;
};

DecodedInputs decodeCycle(u32 low, u32 high, int cycle) {
    const CycleFields f = cycleFields(low, high, cycle);
    return {{colorATable[f.colorA], colorBTable[f.colorB], colorCTable[f.colorC],
             colorDTable[f.colorD]},
            {alphaABDTable[f.alphaA], alphaABDTable[f.alphaB], alphaCTable[f.alphaC],
             alphaABDTable[f.alphaD]}};
}

} // namespace

CombinerKey buildCombinerKey(u32 muxLow, u32 muxHigh, u32 otherModeH, bool rectangleDraw) {
    // Mux bits fill 0 to 23, the rectangle flag goes to bit 24, the cycle type to bits 25 and 26,
    // and mode bits 10 and 11 to bits 27 and 28. A cycle type field of 0x100000 thus becomes
    // 0x2000000.
    const u32 high = (muxHigh & 0xFFFFFF) | ((otherModeH & 0xC00) << 17) |
                     ((rectangleDraw ? 0x80u : 0u) << 17) | ((otherModeH & 0x300000) << 5);
    // The cast comes first because shifting a 32-bit value by 32 is undefined.
    return (CombinerKey(high) << 32) | muxLow;
}

// For copy and fill the words are replaced by fixed ones and the result is false. In the other
// modes it tells whether a word changed.
bool normaliseCombinerMux(s32 cycleType, u32& muxLow, u32& muxHigh) {
    const u32 low = muxLow, high = muxHigh;
    switch (cycleType) {
    case CombinerCycle::COPY:
        muxLow = COPY_MUX_LOW;
        muxHigh = COPY_FILL_MUX_HIGH;
        return false;
    case CombinerCycle::FILL:
        muxLow = FILL_MUX_LOW;
        muxHigh = COPY_FILL_MUX_HIGH;
        return false;
    case CombinerCycle::ONE_CYCLE: {
        const CycleFields f = cycleFields(low, high, 0);
        // Writes the first cycle's selectors over the second's. The masks keep the first-cycle
        // fields, so muxes that differ in the unused second cycle end up identical.
        muxHigh = (high & ~0x1FFu) | (f.colorA << 5) | f.colorC;
        muxLow = (low & 0xF0000000u) | (f.colorB << 24) | (f.alphaA << 21) | (f.alphaC << 18) |
                 (low & 0x3FE00u) | (f.colorD << 6) | (f.alphaB << 3) | f.alphaD;
        break;
    }
    default: {
        const CycleFields c0 = cycleFields(low, high, 0), c1 = cycleFields(low, high, 1);
        if (c0.colorA == c1.colorA && c0.colorB == c1.colorB && c0.colorC == c1.colorC &&
            c0.colorD == c1.colorD) {
            // The second cycle becomes (0 - 0) * 0 + combined for colour and alpha: A, B and C get
            // all ones, which the tables map to zero, and D gets 0, the combined value. It passes
            // the first result through.
            muxLow = (low & 0xFFFFFE38u) | 0x0FFC0038u;
            muxHigh = high | 0x1FFu;
        }
        break;
    }
    }
    return muxLow != low || muxHigh != high;
}

void mergeCombinerStage(s32 a, s32 b, s32 c, s32 d, CombinerStage& stage) {
    stage = CombinerStage();
    stage.ops[0] = {CombinerOperation::LOAD, a, -1, -1};
    stage.numOps = 1;
    bool skipProduct = false;
    if (b != Z) {
        // a - a is zero, so the product vanishes whatever c is.
        if (b == a) {
            stage.ops[0].param1 = Z;
            skipProduct = true;
        } else {
            stage.ops[stage.numOps++] = {CombinerOperation::SUB, b, -1, -1};
        }
    } else if (a == Z) {
        skipProduct = true;
    }
    if (!skipProduct) {
        // A zero factor also discards a subtraction already added.
        if (c == Z) {
            stage.ops[0].param1 = Z;
            stage.numOps = 1;
        } else if (stage.numOps == 1 && a == I::ONE) {
            // One times c is just c, so c is loaded directly.
            stage.ops[0].param1 = c;
        } else {
            stage.ops[stage.numOps++] = {CombinerOperation::MUL, c, -1, -1};
        }
    }
    if (d != Z) {
        // Adding to a loaded zero is the same as loading d, so (TEXEL0 - 0) * 0 + SHADE ends as a
        // single load of SHADE.
        if (stage.numOps == 1 && stage.ops[0].param1 == Z)
            stage.ops[0].param1 = d;
        else
            stage.ops[stage.numOps++] = {CombinerOperation::ADD, d, -1, -1};
    }
    // Four operations mean that nothing was folded. With d equal to b, the equation (a - b) * c +
    // b is a blend from b to a by c, and one operation replaces the four.
    if (stage.numOps == 4 && stage.ops[1].param1 == stage.ops[3].param1) {
        const CombinerOp interpolate{CombinerOperation::INTERPOLATE, a, b, c};
        stage = CombinerStage();
        stage.numOps = 1;
        stage.ops[0] = interpolate;
    }
}

void decodeCombinerKey(CombinerKey key, DecodedCombiner& color, DecodedCombiner& alpha) {
    color = DecodedCombiner();
    alpha = DecodedCombiner();
    const s32 cycleType = combinerKeyCycleType(key);
    // Copy and fill keys have equal cycles and end with one stage; the clamp keeps a
    // stored key with unequal cycles inside the two stages there are.
    color.numStages = alpha.numStages = cycleType == CombinerCycle::ONE_CYCLE ? 1 : 2;
    const u32 low = combinerKeyLow(key), high = combinerKeyHigh(key);

    if (cycleType == CombinerCycle::ONE_CYCLE) {
        DecodedInputs in = decodeCycle(low, high, 1);
        // A single cycle has no earlier result, so combined inputs become zero. This is done
        // before merging so that the folding can drop them.
        for (s32& v : in.color)
            if (v == I::COMBINED || v == I::COMBINED_ALPHA)
                v = Z;
        for (s32& v : in.alpha)
            if (v == I::COMBINED)
                v = Z;
        mergeCombinerStage(in.color[0], in.color[1], in.color[2], in.color[3], color.stages[0]);
        mergeCombinerStage(in.alpha[0], in.alpha[1], in.alpha[2], in.alpha[3], alpha.stages[0]);
        return;
    }

    const DecodedInputs c0 = decodeCycle(low, high, 0), c1 = decodeCycle(low, high, 1);
    mergeCombinerStage(c0.color[0], c0.color[1], c0.color[2], c0.color[3], color.stages[0]);
    mergeCombinerStage(c0.alpha[0], c0.alpha[1], c0.alpha[2], c0.alpha[3], alpha.stages[0]);
    // Equal cycles are reduced to the one stage already built.
    if (c0 == c1) {
        color.numStages = alpha.numStages = 1;
        return;
    }
    mergeCombinerStage(c1.color[0], c1.color[1], c1.color[2], c1.color[3], color.stages[1]);
    mergeCombinerStage(c1.alpha[0], c1.alpha[1], c1.alpha[2], c1.alpha[3], alpha.stages[1]);
}
