// The 2xSaI enlargement: pattern rules over a 4x4 neighbourhood that collapses onto the border.
#include "textures/filters/Scale2xSaI.h"

#include "core/Log.h"

namespace {

// Each source pixel C becomes a 2x2 block, t0 and t1 above t2 and t3, judged from a 4x4 window
// that reaches one pixel back and two forward. scale2xSaI gets the window's indices from
// neighbours, looks for an edge along either diagonal of the square C, R, D, DR, and settles a
// crossing of both by vote. Comparisons are exact and include alpha. average and quarter handle
// four channels in one word by masking off the bits that would cross into the next channel.
inline u32 average(u32 a, u32 b) {
    return ((a & 0xFEFEFEFEu) >> 1) + ((b & 0xFEFEFEFEu) >> 1) + (a & b & 0x01010101u);
}

// (3a + b) >> 2 per channel.
inline u32 quarter(u32 a, u32 b) {
    // The upper six and lower two bits are summed apart so no byte overflows: 255 and 0 give 189 +
    // 2 = 191, the same as 765 >> 2.
    const u32 high = ((a & 0xFCFCFCFCu) >> 2) * 3 + ((b & 0xFCFCFCFCu) >> 2);
    const u32 low = (((a & 0x03030303u) * 3 + (b & 0x03030303u)) >> 2) & 0x03030303u;
    return high + low;
}

// +1 when the pair leans to r, -1 when it leans to c.
inline int vote(u32 m, u32 n, u32 r, u32 c) {
    int likeR = 0, likeC = 0;
    for (u32 p : {m, n}) {
        if (p == r)
            ++likeR;
        else if (p == c)
            ++likeC;
    }
    // Two matches with r give 0 - 1 = -1, two with c give +1, and any other pair gives 0.
    return (likeR <= 1 ? 1 : 0) - (likeC <= 1 ? 1 : 0);
}

// Offsets of the -1, +1 and +2 neighbours of position i in a line of length n.
struct Offsets {
    s32 minus1, plus1, plus2;
};

// The results are absolute indices. For n = 5, i = 1 gives 0, 2, 3 and i = 3 gives 2, 4, 4, while
// both end pixels see only themselves.
inline Offsets neighbours(s32 i, s32 n) {
    if (i == 0 || i == n - 1)
        return {i, i, i};
    return {i - 1, i + 1, i == n - 2 ? i + 1 : i + 2};
}

} // namespace

void scale2xSaI(const u32* source, u32* destination, s32 width, s32 height, s32 sourcePitch) {
    if (width <= 0 || height <= 0)
        return;
    if (width >= 65536 || height >= 65536) {
        logMessage(LOG_LEVEL_ERROR, "2xSaI: a %d x %d texture is too large, left unscaled\n", width,
                   height);
        return;
    }
    const size_t pitch = static_cast<size_t>(sourcePitch);
    // Output rows are packed, with no gap between them.
    const size_t outPitch = static_cast<size_t>(width) * 2;
    for (s32 y = 0; y < height; ++y) {
        const Offsets rows = neighbours(y, height);
        const u32* rowU = source + static_cast<size_t>(rows.minus1) * pitch;
        const u32* rowC = source + static_cast<size_t>(y) * pitch;
        const u32* rowD = source + static_cast<size_t>(rows.plus1) * pitch;
        const u32* rowD2 = source + static_cast<size_t>(rows.plus2) * pitch;
        u32* out0 = destination + static_cast<size_t>(2 * y) * outPitch;
        u32* out1 = out0 + outPitch;
        for (s32 x = 0; x < width; ++x) {
            const Offsets cols = neighbours(x, width);
            const s32 xl = cols.minus1, xr = cols.plus1, xr2 = cols.plus2;
            const u32 UL = rowU[xl], U = rowU[x], UR = rowU[xr], UR2 = rowU[xr2];
            const u32 L = rowC[xl], C = rowC[x], R = rowC[xr], R2 = rowC[xr2];
            const u32 DL = rowD[xl], D = rowD[x], DR = rowD[xr], DR2 = rowD[xr2];
            const u32 D2L = rowD2[xl], D2 = rowD2[x], D2R = rowD2[xr], D2R2 = rowD2[xr2];

            u32 t1, t3;
            // Just one diagonal matches: its colour runs through the square, so both right-hand
            // pixels take it unblended.
            if (D == R && C != DR) {
                t1 = t3 = D;
            } else if (C == DR && D != R) {
                t1 = t3 = C;
            } else if (C == DR && D == R) {
                // Both diagonals match. Pairs made wholly of R pull s down and pairs of C pull it
                // up, so the colour filling fewer surrounding pairs wins, and a tie is averaged.
                // In a flat area C equals R and the outcome makes no difference.
                const int s = vote(DL, D2, R, C) + vote(L, U, R, C) + vote(D2R, DR2, R, C) +
                              vote(UR, R2, R, C);
                t1 = t3 = s > 0 ? R : s < 0 ? C : average(C, R);
            } else {
                // Neither diagonal matches. t3 lies between D and DR, t1 between C and R; each is
                // an even mix unless one colour continues as an edge beyond the square, which then
                // gets three quarters.
                if (R == DR && DR == D2 && D != D2R && DR != D2L)
                    t3 = quarter(DR, D);
                else if (C == D && D == D2R && D2 != DR && D != D2R2)
                    t3 = quarter(D, DR);
                else
                    t3 = average(D, DR);
                if (R == DR && R == U && C != UR && R != UL)
                    t1 = quarter(R, C);
                else if (C == D && C == UR && U != R && C != UR2)
                    t1 = quarter(C, R);
                else
                    t1 = average(C, R);
            }
            // The left-hand pixels stay plain D and C, and are averaged only where a diagonal line
            // also continues to the left.
            const bool blendT2 = (C == DR && D != R && L == C && C != D2R) ||
                                 (C == DL && R == C && L != D && C != D2L);
            const u32 t2 = blendT2 ? average(D, C) : D;
            const bool blendT0 = (D == R && C != DR && DL == D && D != UR) ||
                                 (L == D && DR == D && DL != C && D != UL);
            const u32 t0 = blendT0 ? average(D, C) : C;

            out0[2 * x] = t0;
            out0[2 * x + 1] = t1;
            out1[2 * x] = t2;
            out1[2 * x + 1] = t3;
        }
    }
}
