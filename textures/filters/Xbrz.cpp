// xBRZ: every source pixel becomes a block of its own colour whose corners are blended towards
// a neighbour wherever a pass over 2x2 squares finds an edge through them.
#include "textures/filters/Xbrz.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

namespace {

// ---- colour distance ------------------------------------------------------------------------

constexpr size_t kTableEntries = 0x1000000;

// Published only once the table is filled, so a thread that loads a non-null pointer with acquire
// order also sees finished entries.
std::atomic<const float*> distanceTable{nullptr};
std::mutex distanceTableLock;

// Built once and kept for the process; a failed allocation leaves it unbuilt for the next try.
const float* buildDistanceTable() {
    const float* table = distanceTable.load(std::memory_order_acquire);
    if (table != nullptr)
        return table;
    std::lock_guard<std::mutex> lock(distanceTableLock);
    // Looked at again under the lock, because another thread may have built the table while this
    // one waited. Relaxed order is enough here, since the mutex already orders the two threads.
    table = distanceTable.load(std::memory_order_relaxed);
    if (table != nullptr)
        return table;
    float* entries = new (std::nothrow) float[kTableEntries];
    if (entries == nullptr)
        return nullptr;
    // Luma weights of red and blue; green takes the rest, so the three sum to 1 and grey
    // differences give pure luma.
    const double kr = 0.2627, kb = 0.0593;
    const double kg = 1 - kb - kr;
    // These factors bring both chroma terms to the same -255 to 255 range as luma. A blue
    // difference of 255 with red and green at -255 gives b - y = 510 * (1 - kb), and times sb that
    // is 255.
    const double sb = 0.5 / (1 - kb), sr = 0.5 / (1 - kr);
    for (size_t i = 0; i < kTableEntries; ++i) {
        // Turns an index byte back into a channel difference, the reverse of the packing in
        // distanceRgb. The results are the odd numbers from -255 to 255, so equal channels, stored
        // as 127, come back as -1 and not 0.
        const double r = 2.0 * static_cast<double>((i >> 16) & 255) - 255;
        const double g = 2.0 * static_cast<double>((i >> 8) & 255) - 255;
        const double b = 2.0 * static_cast<double>(i & 255) - 255;
        const double y = (g * kg + r * kr) + b * kb;
        const double cb = (b - y) * sb;
        const double cr = (r - y) * sr;
        entries[i] = static_cast<float>(std::sqrt((cb * cb + y * y) + cr * cr));
    }
    distanceTable.store(entries, std::memory_order_release);
    return entries;
}

inline u32 alphaOf(u32 p) {
    return p >> 24;
}
inline u32 redOf(u32 p) {
    return (p >> 16) & 0xFF;
}
inline u32 greenOf(u32 p) {
    return (p >> 8) & 0xFF;
}
inline u32 blueOf(u32 p) {
    return p & 0xFF;
}

// Packs the three channel differences into a table index. A difference of -255 to 255 is moved to
// 0 to 510 and halved to fit a byte, so two neighbouring differences share an entry: 200 against
// 100 gives 355 >> 1 = 177, which the table reads as 99.
inline double distanceRgb(const float* table, u32 p, u32 q) {
    const u32 r =
        static_cast<u32>(static_cast<int>(redOf(p)) - static_cast<int>(redOf(q)) + 255) >> 1;
    const u32 g =
        static_cast<u32>(static_cast<int>(greenOf(p)) - static_cast<int>(greenOf(q)) + 255) >> 1;
    const u32 b =
        static_cast<u32>(static_cast<int>(blueOf(p)) - static_cast<int>(blueOf(q)) + 255) >> 1;
    return table[(r << 16) | (g << 8) | b];
}

// Adds the alpha difference, scaled to 0 to 255, to the colour distance weighted by the smaller
// alpha. An opaque pixel against a fully transparent one is therefore 255 whatever their colours,
// and two fully transparent pixels are 0 apart.
inline double distanceArgb(const float* table, u32 p, u32 q) {
    const double ap = alphaOf(p) / 255.0, aq = alphaOf(q) / 255.0;
    const double d = distanceRgb(table, p, q);
    return aq <= ap ? (ap - aq) * 255.0 + d * aq : (aq - ap) * 255.0 + d * ap;
}

// ---- blend kernels --------------------------------------------------------------------------

enum BlendCase { SHALLOW, STEEP, SHALLOW_AND_STEEP, DIAGONAL, CORNER, CASE_COUNT };

// One write of a kernel: block pixel (row, column) blended with weight m / d; d = 0 replaces.
struct Write {
    u8 row, column, m, d;
};

// Does not own its writes; they are static arrays made by the KERNEL macro, so copies of a Kernel
// stay valid.
struct Kernel {
    const Write* writes;
    u32 count;
};

// The lambda gives every list its own static array, which lets the pointer outlive the expression
// and the count follow from the list itself.
#define KERNEL(...)                                                                                \
    []() {                                                                                         \
        static constexpr Write w[] = {__VA_ARGS__};                                                \
        return Kernel{w, sizeof(w) / sizeof(w[0])};                                                \
    }()

constexpr u8 R = 0; // "replace" weight marker

// The kernels of one factor, indexed by BlendCase, so the rows below must keep the order of that
// enum. Coordinates are written for the bottom-right corner; blendCorner turns them for the other
// three. The default branch serves factor 6, as xbrzScale lets nothing outside 2 to 6 through.
const Kernel* kernels(u32 factor) {
    static const Kernel k2[CASE_COUNT] = {
        KERNEL({1, 0, 1, 4}, {1, 1, 3, 4}),
        KERNEL({0, 1, 1, 4}, {1, 1, 3, 4}),
        KERNEL({1, 0, 1, 4}, {0, 1, 1, 4}, {1, 1, 5, 6}),
        KERNEL({1, 1, 1, 2}),
        KERNEL({1, 1, 21, 100}),
    };
    static const Kernel k3[CASE_COUNT] = {
        KERNEL({2, 0, 1, 4}, {1, 2, 1, 4}, {2, 1, 3, 4}, {2, 2, R, R}),
        KERNEL({0, 2, 1, 4}, {2, 1, 1, 4}, {1, 2, 3, 4}, {2, 2, R, R}),
        KERNEL({2, 0, 1, 4}, {0, 2, 1, 4}, {2, 1, 3, 4}, {1, 2, 3, 4}, {2, 2, R, R}),
        KERNEL({1, 2, 1, 8}, {2, 1, 1, 8}, {2, 2, 7, 8}),
        KERNEL({2, 2, 45, 100}),
    };
    static const Kernel k4[CASE_COUNT] = {
        KERNEL({3, 0, 1, 4}, {2, 2, 1, 4}, {3, 1, 3, 4}, {2, 3, 3, 4}, {3, 2, R, R}, {3, 3, R, R}),
        KERNEL({0, 3, 1, 4}, {2, 2, 1, 4}, {1, 3, 3, 4}, {3, 2, 3, 4}, {2, 3, R, R}, {3, 3, R, R}),
        KERNEL({3, 1, 3, 4}, {1, 3, 3, 4}, {3, 0, 1, 4}, {0, 3, 1, 4}, {2, 2, 1, 3}, {3, 3, R, R},
               {3, 2, R, R}, {2, 3, R, R}),
        KERNEL({3, 2, 1, 2}, {2, 3, 1, 2}, {3, 3, R, R}),
        KERNEL({3, 3, 68, 100}, {3, 2, 9, 100}, {2, 3, 9, 100}),
    };
    static const Kernel k5[CASE_COUNT] = {
        KERNEL({4, 0, 1, 4}, {3, 2, 1, 4}, {2, 4, 1, 4}, {4, 1, 3, 4}, {3, 3, 3, 4}, {4, 2, R, R},
               {4, 3, R, R}, {4, 4, R, R}, {3, 4, R, R}),
        KERNEL({0, 4, 1, 4}, {2, 3, 1, 4}, {4, 2, 1, 4}, {1, 4, 3, 4}, {3, 3, 3, 4}, {2, 4, R, R},
               {3, 4, R, R}, {4, 4, R, R}, {4, 3, R, R}),
        KERNEL({0, 4, 1, 4}, {2, 3, 1, 4}, {1, 4, 3, 4}, {4, 0, 1, 4}, {3, 2, 1, 4}, {4, 1, 3, 4},
               {3, 3, 2, 3}, {2, 4, R, R}, {3, 4, R, R}, {4, 4, R, R}, {4, 2, R, R}, {4, 3, R, R}),
        KERNEL({4, 2, 1, 8}, {3, 3, 1, 8}, {2, 4, 1, 8}, {4, 3, 7, 8}, {3, 4, 7, 8}, {4, 4, R, R}),
        KERNEL({4, 4, 86, 100}, {4, 3, 23, 100}, {3, 4, 23, 100}),
    };
    static const Kernel k6[CASE_COUNT] = {
        KERNEL({5, 0, 1, 4}, {4, 2, 1, 4}, {3, 4, 1, 4}, {5, 1, 3, 4}, {4, 3, 3, 4}, {3, 5, 3, 4},
               {5, 2, R, R}, {5, 3, R, R}, {5, 4, R, R}, {5, 5, R, R}, {4, 4, R, R}, {4, 5, R, R}),
        KERNEL({0, 5, 1, 4}, {2, 4, 1, 4}, {4, 3, 1, 4}, {1, 5, 3, 4}, {3, 4, 3, 4}, {5, 3, 3, 4},
               {2, 5, R, R}, {3, 5, R, R}, {4, 5, R, R}, {5, 5, R, R}, {4, 4, R, R}, {5, 4, R, R}),
        KERNEL({0, 5, 1, 4}, {2, 4, 1, 4}, {1, 5, 3, 4}, {3, 4, 3, 4}, {5, 0, 1, 4}, {4, 2, 1, 4},
               {5, 1, 3, 4}, {4, 3, 3, 4}, {2, 5, R, R}, {3, 5, R, R}, {4, 5, R, R}, {5, 5, R, R},
               {4, 4, R, R}, {5, 4, R, R}, {5, 2, R, R}, {5, 3, R, R}),
        KERNEL({5, 3, 1, 2}, {4, 4, 1, 2}, {3, 5, 1, 2}, {4, 5, R, R}, {5, 5, R, R}, {5, 4, R, R}),
        KERNEL({5, 5, 97, 100}, {4, 5, 42, 100}, {5, 4, 42, 100}, {5, 3, 6, 100}, {3, 5, 6, 100}),
    };
    switch (factor) {
    case 2:
        return k2;
    case 3:
        return k3;
    case 4:
        return k4;
    case 5:
        return k5;
    default:
        return k6;
    }
}

#undef KERNEL

// ---- scaling --------------------------------------------------------------------------------

struct Scaler {
    // Borrows the table, the source and the configuration; all of them must outlive the scaler.
    // Its methods are const and change no shared state, so several stripes can read the same
    // source at once.
    const float* table;
    XbrzColorFormat format;
    const XbrzConfig& config;
    const u32* source;
    s32 width, height;

    double dist(u32 p, u32 q) const {
        return format == XBRZ_ARGB ? distanceArgb(table, p, q) : distanceRgb(table, p, q);
    }
    bool same(u32 p, u32 q) const { return dist(p, q) < config.sameColorTolerance; }
    // Coordinates beyond the image are clamped, so border pixels repeat outwards and the
    // neighbourhood reads below need no edge cases.
    u32 at(s32 x, s32 y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return source[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }

    // Pixels of a 2x2 square: f top left, g top right, j bottom left, k bottom right. Each value
    // concerns the corner of that pixel that touches the middle of the square.
    struct Corners {
        u8 f = XBRZ_BLEND_NONE, g = XBRZ_BLEND_NONE, j = XBRZ_BLEND_NONE, k = XBRZ_BLEND_NONE;
    };

    // The blend types of the corners that meet in the middle of the square (x, y) .. (x+1, y+1).
    Corners preprocess(s32 x, s32 y) const {
        Corners result;
        const u32 b = at(x, y - 1), c = at(x + 1, y - 1);
        const u32 e = at(x - 1, y), f = at(x, y), g = at(x + 1, y), h = at(x + 2, y);
        const u32 i = at(x - 1, y + 1), j = at(x, y + 1), k = at(x + 1, y + 1),
                  l = at(x + 2, y + 1);
        const u32 n = at(x, y + 2), o = at(x + 1, y + 2);
        // Two equal rows or two equal columns mean that no diagonal edge crosses the square, so no
        // corner is blended.
        if ((f == g && j == k) || (f == j && g == k))
            return result;
        // Sums the differences along the direction from j to g, with the middle pair counting four
        // times. A small sum means that colours run on in this direction, so an edge follows it
        // and cuts off the corners of f and k. fk measures the other diagonal in the same way.
        const double jg =
            (((dist(f, c) + dist(i, f)) + dist(n, k)) + dist(k, h)) + 4.0 * dist(j, g);
        const double fk =
            (((dist(j, o) + dist(e, j)) + dist(b, g)) + dist(g, l)) + 4.0 * dist(f, k);
        // The more even diagonal wins, and equal sums blend nothing. With a dominantRatio of 3.6,
        // jg = 10 against fk = 40 is dominant, as 36 < 40, while fk = 30 is only normal.
        if (jg < fk) {
            const u8 t = jg * config.dominantRatio < fk ? XBRZ_BLEND_DOMINANT : XBRZ_BLEND_NORMAL;
            // A pixel that equals one of its two neighbours in the square keeps its corner,
            // because its colour continues across that side.
            if (f != g && f != j)
                result.f = t;
            if (k != j && k != g)
                result.k = t;
        } else if (fk < jg) {
            const u8 t = fk * config.dominantRatio < jg ? XBRZ_BLEND_DOMINANT : XBRZ_BLEND_NORMAL;
            if (j != f && j != k)
                result.j = t;
            if (g != f && g != k)
                result.g = t;
        }
        return result;
    }

    // Treats one corner of the block as if it were the bottom-right one: the window and the corner
    // byte are turned to suit, and the kernel's writes are turned back. Rotations 0 to 3 handle
    // bottom right, top right, top left and bottom left.
    void blendCorner(u32 factor, u32* block, size_t stride, const u32 window[9], u8 corners,
                     u32 rotation) const {
        // Rotated views of the 3x3 window (a..i = 0..8).
        static constexpr u8 kViews[4][9] = {
            {0, 1, 2, 3, 4, 5, 6, 7, 8},
            {6, 3, 0, 7, 4, 1, 8, 5, 2},
            {8, 7, 6, 5, 4, 3, 2, 1, 0},
            {2, 5, 8, 1, 4, 7, 0, 3, 6},
        };
        const u8* view = kViews[rotation];
        const u32 b = window[view[1]], c = window[view[2]], d = window[view[3]],
                  e = window[view[4]], f = window[view[5]], g = window[view[6]],
                  h = window[view[7]], i = window[view[8]];
        // The corner byte holds two bits per corner: top left in bits 0-1, top right in 2-3,
        // bottom right in 4-5, bottom left in 6-7. Rotating it left by two bits per step brings
        // the wanted corner to bits 4-5.
        const u8 rotated =
            rotation == 0
                ? corners
                : static_cast<u8>((corners << (2 * rotation)) | (corners >> (8 - 2 * rotation)));
        const u8 bottomR = (rotated >> 4) & 3, topR = (rotated >> 2) & 3,
                 bottomL = (rotated >> 6) & 3;
        if (bottomR == XBRZ_BLEND_NONE)
            return;
        // Decides between drawing an edge across the block and only rounding its corner. A
        // dominant corner gets the edge. Otherwise it is given up when an adjacent corner also
        // blends and e differs from the pixel there, or when g, h, i, f and c form one even L
        // around a different e.
        bool lineBlend;
        if (bottomR >= XBRZ_BLEND_DOMINANT)
            lineBlend = true;
        else if (topR != XBRZ_BLEND_NONE && !same(e, g))
            lineBlend = false;
        else if (bottomL != XBRZ_BLEND_NONE && !same(e, c))
            lineBlend = false;
        else
            lineBlend = !(!same(e, i) && same(g, h) && same(h, i) && same(i, f) && same(f, c));
        // The blend colour is whichever of the right and lower neighbours is closer to the pixel
        // itself; a tie takes the right one.
        const u32 px = dist(e, f) <= dist(e, h) ? f : h;
        BlendCase blendCase = CORNER;
        if (lineBlend) {
            // Compares how well the edge fits the flat direction f-g and the upright direction
            // h-c. With a steepRatio of 2.2, fg = 10 and hc = 30 give a shallow line, since 30 is
            // not below 22. With fg = 20 neither test passes and the 45-degree kernel is used.
            const double fg = dist(f, g), hc = dist(h, c);
            const bool shallow = !(hc < fg * config.steepRatio) && e != g && d != g;
            const bool steep = !(fg < hc * config.steepRatio) && e != c && b != c;
            blendCase = shallow && steep ? SHALLOW_AND_STEEP
                        : shallow        ? SHALLOW
                        : steep          ? STEEP
                                         : DIAGONAL;
        }
        const Kernel& kernel = kernels(factor)[blendCase];
        const u32 n = factor;
        for (u32 w = 0; w < kernel.count; ++w) {
            const Write& write = kernel.writes[w];
            u32 row = write.row, column = write.column;
            // Turns a kernel position back to the real corner. At factor 4, position (3, 2) of the
            // bottom-right kernel becomes row 1, column 3 in rotation 1, which lies at the top
            // right.
            switch (rotation) {
            case 1:
                row = n - 1 - write.column;
                column = write.row;
                break;
            case 2:
                row = n - 1 - write.row;
                column = n - 1 - write.column;
                break;
            case 3:
                row = write.column;
                column = n - 1 - write.row;
                break;
            default:
                break;
            }
            // Blends over what earlier rotations left in the block, so where corners overlap their
            // effects add up in rotation order.
            u32& pixel = block[row * stride + column];
            if (write.d == R)
                pixel = px;
            else
                xbrzBlend(pixel, px, write.m, write.d, format);
        }
    }

    // Scales a range of source rows. target is the start of the whole destination image and not of
    // the stripe, and an empty range counts as success.
    bool run(u32 factor, u32* target, s32 yFirst, s32 yLast) const {
        yFirst = std::max(yFirst, 0);
        yLast = std::min(yLast, height);
        if (yFirst >= yLast || width <= 0)
            return true;
        // One corner byte per column, handed from row to row. It must start at zero, because bits
        // are OR-ed into it.
        std::unique_ptr<u8[]> buffer(new (std::nothrow) u8[static_cast<size_t>(width)]());
        if (!buffer)
            return false;
        const size_t stride = static_cast<size_t>(width) * factor;
        // A stripe that starts below the top first analyses the squares of the row above. They
        // decide the top corners of its first row, which would otherwise stay unblended and leave
        // a seam between stripes.
        if (yFirst > 0) {
            for (s32 x = 0; x < width; ++x) {
                const Corners c = preprocess(x, yFirst - 1);
                buffer[x] |= static_cast<u8>(c.j << 2);
                if (x + 1 < width)
                    buffer[x + 1] |= c.k;
            }
        }
        for (s32 y = yFirst; y < yLast; ++y) {
            // Holds the top-left corner of pixel x + 1 in the next row. It cannot go into the
            // buffer yet, because that slot still carries the bits of the current row.
            u8 carry = 0;
            u32* targetRow = target + static_cast<size_t>(y) * factor * stride;
            for (s32 x = 0; x < width; ++x) {
                const Corners c = preprocess(x, y);
                // Now all four corners of this pixel are known: the upper two came from the row
                // above, the bottom-left from the previous square and the bottom-right from this
                // one. The slot must be read here, before the next line reuses it for the row
                // below.
                const u8 corners = static_cast<u8>(buffer[x] | (c.f << 4));
                buffer[x] = static_cast<u8>(carry | (c.j << 2));
                carry = c.k;
                if (x + 1 < width)
                    buffer[x + 1] |= static_cast<u8>(c.g << 6);
                u32* block = targetRow + static_cast<size_t>(x) * factor;
                const u32 self = at(x, y);
                // The whole block gets the pixel's own colour first, since the kernels touch only
                // some positions and blend with what is already there.
                for (u32 r = 0; r < factor; ++r)
                    std::fill(block + r * stride, block + r * stride + factor, self);
                if (corners == 0)
                    continue;
                const u32 window[9] = {at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1),
                                       at(x - 1, y),     self,         at(x + 1, y),
                                       at(x - 1, y + 1), at(x, y + 1), at(x + 1, y + 1)};
                for (u32 rotation = 0; rotation < 4; ++rotation)
                    blendCorner(factor, block, stride, window, corners, rotation);
            }
        }
        return true;
    }
};

} // namespace

bool xbrzPrepareDistanceTable() {
    return buildDistanceTable() != nullptr;
}

double xbrzDistanceRgb(u32 p, u32 q) {
    const float* table = buildDistanceTable();
    return table == nullptr ? -1.0 : distanceRgb(table, p, q);
}

double xbrzDistanceArgb(u32 p, u32 q) {
    const float* table = buildDistanceTable();
    return table == nullptr ? -1.0 : distanceArgb(table, p, q);
}

// Needs m <= d and a non-zero d. In ARGB the colours are also weighted by alpha, so a transparent
// pixel adds no colour: weight 1/4 of an opaque c over a transparent target gives c's colour with
// alpha 255 / 4 = 63.
void xbrzBlend(u32& target, u32 c, u32 m, u32 d, XbrzColorFormat format) {
    const u32 t = target;
    if (format == XBRZ_ARGB) {
        const u32 wf = alphaOf(c) * m, wb = alphaOf(t) * (d - m), s = wf + wb;
        // Both sides have no weight, and the division by s below would be a division by zero.
        if (s == 0) {
            target = 0;
            return;
        }
        auto mix = [&](u32 cc, u32 tc) { return (cc * wf + tc * wb) / s; };
        target = ((s / d) << 24) | (mix(redOf(c), redOf(t)) << 16) |
                 (mix(greenOf(c), greenOf(t)) << 8) | mix(blueOf(c), blueOf(t));
        return;
    }
    // Plain weighted mean, rounded down: 200 over 100 with weight 1/4 is (200 + 300) / 4 = 125.
    auto mix = [&](u32 cc, u32 tc) { return (cc * m + tc * (d - m)) / d; };
    target = (mix(redOf(c), redOf(t)) << 16) | (mix(greenOf(c), greenOf(t)) << 8) |
             mix(blueOf(c), blueOf(t));
}

bool xbrzScale(u32 factor, const u32* source, u32* target, s32 srcWidth, s32 srcHeight,
               XbrzColorFormat format, const XbrzConfig* config, s32 yFirst, s32 yLast) {
    if (factor < 2 || factor > 6 || (format != XBRZ_ARGB && format != XBRZ_RGB))
        return true;
    const float* table = buildDistanceTable();
    if (table == nullptr)
        return false;
    // Must live until run returns, because the scaler keeps a reference to whichever configuration
    // is chosen.
    const XbrzConfig defaults;
    const Scaler scaler{table,  format,   config != nullptr ? *config : defaults,
                        source, srcWidth, srcHeight};
    return scaler.run(factor, target, yFirst, yLast);
}
