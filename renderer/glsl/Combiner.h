// Combiner keys, the decoding of the two mux words into colour and alpha operations.
#pragma once
#include "core/Types.h"

// Bits 0-31 mux low word, 32-55 mux high word, 56 rectangle, 57-58 cycle type,
// 59 bilerp1, 60 bilerp0.
using CombinerKey = u64;

// Input codes after decoding; ZERO also marks an input that takes no part.
struct CombinerInput {
    enum : s32 {
        COMBINED = 0,
        TEXEL0 = 1,
        TEXEL1 = 2,
        PRIMITIVE = 3,
        SHADE = 4,
        ENVIRONMENT = 5,
        CENTER = 6,
        SCALE = 7,
        COMBINED_ALPHA = 8,
        TEXEL0_ALPHA = 9,
        TEXEL1_ALPHA = 10,
        PRIMITIVE_ALPHA = 11,
        SHADE_ALPHA = 12,
        ENV_ALPHA = 13,
        LOD_FRACTION = 14,
        PRIM_LOD_FRAC = 15,
        NOISE = 16,
        K4 = 17,
        K5 = 18,
        ONE = 19,
        ZERO = 20,
        COUNT = 21,
    };
};

struct CombinerOperation {
    enum : s32 { LOAD = 0, SUB = 1, MUL = 2, ADD = 3, INTERPOLATE = 4 };
};

// The RDP cycle types as they stand in other-mode H bits 20-21 and key bits 57-58.
struct CombinerCycle {
    enum : s32 { ONE_CYCLE = 0, TWO_CYCLE = 1, COPY = 2, FILL = 3 };
};

struct CombinerOp {
    s32 op = CombinerOperation::LOAD;
    s32 param1 = -1;
    s32 param2 = -1;
    s32 param3 = -1;
};

struct CombinerStage {
    s32 numOps = 0;
    CombinerOp ops[6];
};

struct DecodedCombiner {
    s32 numStages = 0;
    CombinerStage stages[2];
};

// Mux words of the copy and fill cycles (high words carry only bits 0-23).
constexpr u32 COPY_MUX_LOW = 0xFFFCF279;
constexpr u32 FILL_MUX_LOW = 0xFFFE793C;
constexpr u32 COPY_FILL_MUX_HIGH = 0x00FFFFFF;

inline u32 combinerKeyLow(CombinerKey key) {
    return u32(key);
}
inline u32 combinerKeyHigh(CombinerKey key) {
    return u32(key >> 32);
}
inline s32 combinerKeyCycleType(CombinerKey key) {
    return s32((key >> 57) & 3);
}
inline bool combinerKeyIsRect(CombinerKey key) {
    return ((key >> 56) & 1) != 0;
}
// bit 0 bilerp1, bit 1 bilerp0.
inline s32 combinerKeyBilerpBits(CombinerKey key) {
    return s32((key >> 59) & 3);
}

// The key for two mux words under the given other-mode H word.
CombinerKey buildCombinerKey(u32 muxLow, u32 muxHigh, u32 otherModeH, bool rectangleDraw);

// The mux words a draw uses for a cycle type: copy and fill use fixed words, one cycle
// mirrors cycle 0 into cycle 1, and two cycles turn an unchanged colour cycle 1 into a
// pass-through.  Returns whether the words differ from the stored ones (they are then
// written back into the mux by the caller).
bool normaliseCombinerMux(s32 cycleType, u32& muxLow, u32& muxHigh);

// One (A - B) x C + D equation into its simplified operations.
void mergeCombinerStage(s32 a, s32 b, s32 c, s32 d, CombinerStage& stage);

// A key into its colour and alpha records.
void decodeCombinerKey(CombinerKey key, DecodedCombiner& color, DecodedCombiner& alpha);
