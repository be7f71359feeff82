// Sharpening, smoothing, X2 and deposterizing over RGBA8 words, one channel at a time.
#include "textures/filters/BasicFilters.h"

#include <algorithm>
#include <cstdlib>

namespace {

inline u32 channel(u32 pixel, u32 shift) {
    return (pixel >> shift) & 0xFF;
}

// Unsigned, so a difference that wrapped below zero would come out as 255; callers must make sure
// the value is not negative before it gets here.
inline u32 clampByte(u32 value) {
    return value > 255 ? 255 : value;
}

inline size_t index(s32 x, s32 y, s32 width) {
    return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
}

// Copies row y of a width-wide image.
inline void copyRow(const u32* source, u32* destination, s32 width, s32 y) {
    std::copy(source + index(0, y, width), source + index(0, y, width) + width,
              destination + index(0, y, width));
}

// Runs a 3x3 kernel over the interior, copying the border; kernel(above, row, below, x) gives
// one pixel.
template <typename Kernel>
void filter3x3(const u32* source, s32 width, s32 height, u32* destination, Kernel kernel) {
    // The border copies below write columns 0 and width - 1 and row 0, so there must be at least
    // one pixel. An empty image leaves the destination untouched.
    if (width <= 0 || height <= 0)
        return;
    copyRow(source, destination, width, 0);
    // A one-row image was already copied whole as row 0.
    if (height > 1)
        copyRow(source, destination, width, height - 1);
    for (s32 y = 1; y < height - 1; ++y) {
        const u32* above = source + index(0, y - 1, width);
        const u32* row = source + index(0, y, width);
        const u32* below = source + index(0, y + 1, width);
        u32* out = destination + index(0, y, width);
        // The kernel reads x - 1 and x + 1, so the outer columns are copied. At width 1 both
        // writes hit the same pixel and the loop below does not run.
        out[0] = row[0];
        out[width - 1] = row[width - 1];
        for (s32 x = 1; x < width - 1; ++x)
            out[x] = kernel(above, row, below, x);
    }
}

// The deposterizing rule for one channel between neighbours a and b.
inline u32 deposterizeChannel(u32 a, u32 c, u32 b) {
    // Equal neighbours mean a flat area or a lone pixel between them, not a step from one level to
    // another, so the channel is kept.
    if (a == b)
        return c;
    // The centre must equal one neighbour and differ from the other by at most 8. In a run 100 100
    // 106 106 both middle pixels become (100 + 106) >> 1 = 103; with 109 instead of 106 the
    // difference is 9 and nothing changes. The unsigned subtraction may wrap, and the cast to int
    // turns it back into a signed difference before abs.
    const bool stepAtB = c == a && static_cast<u32>(std::abs(static_cast<int>(b - c))) <= 8;
    const bool stepAtA = c == b && static_cast<u32>(std::abs(static_cast<int>(a - c))) <= 8;
    return (stepAtA || stepAtB) ? (a + b) >> 1 : c;
}

inline u32 deposterizePixel(u32 a, u32 c, u32 b) {
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
        result |= deposterizeChannel(channel(a, shift), channel(c, shift), channel(b, shift))
                  << shift;
    return result;
}

// Averages four channels at once. Clearing each low bit before the shift stops it from falling
// into the channel below, and the last term gives back the 1 lost when both values are odd: 5 and
// 7 give 2 + 3 + 1 = 6, while 5 and 6 round down to 5.
inline u32 average2(u32 a, u32 b) {
    return ((a & 0xFEFEFEFEu) >> 1) + ((b & 0xFEFEFEFEu) >> 1) + (a & b & 0x01010101u);
}

// Four channels can add up to 1020, which does not fit in 8 bits, so each is summed apart and
// divided before being packed again. The result rounds down.
inline u32 average4(u32 a, u32 b, u32 c, u32 d) {
    u32 result = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
        result |=
            ((channel(a, shift) + channel(b, shift) + channel(c, shift) + channel(d, shift)) >> 2)
            << shift;
    return result;
}

} // namespace

void sharpenFilter(const u32* source, s32 width, s32 height, u32* destination, u32 strength) {
    // Less the eight neighbours, the weights come to 12 - 8 = 4 or 16 - 8 = 8, matching the
    // shifts, so overall brightness is kept. A centre of 110 among neighbours of 100 becomes (1320
    // - 800) >> 2 = 130 with strength 0x20, and (1760 - 800) >> 3 = 120 otherwise.
    const u32 multiplier = strength == 0x20 ? 12 : 16;
    const u32 shift = strength == 0x20 ? 2 : 3;
    filter3x3(source, width, height, destination,
              [&](const u32* above, const u32* row, const u32* below, s32 x) {
                  u32 result = 0;
                  for (u32 s = 0; s < 32; s += 8) {
                      const u32 c = channel(row[x], s);
                      const u32 sum = channel(above[x - 1], s) + channel(above[x], s) +
                                      channel(above[x + 1], s) + channel(row[x - 1], s) +
                                      channel(row[x + 1], s) + channel(below[x - 1], s) +
                                      channel(below[x], s) + channel(below[x + 1], s);
                      // Sharpens a channel just where it is brighter than the mean of its
                      // neighbours. The test also keeps the unsigned subtraction from wrapping,
                      // since both multipliers exceed 8.
                      const u32 value =
                          8 * c > sum ? clampByte((c * multiplier - sum) >> shift) : c;
                      result |= value << s;
                  }
                  return result;
              });
}

void smoothFilter(const u32* source, s32 width, s32 height, u32* destination, u32 strength) {
    if (width <= 0 || height <= 0)
        return;
    if (strength == 3 || strength == 4) {
        // Both sets of weights add up to 16, hence the shift by 4 below: 4 + 4 + 8 for strength 3
        // and 4 + 8 + 4 for strength 4. A centre of 160 among zeros drops to 80 or 40.
        const u32 edgeWeight = strength == 3 ? 1 : 2;
        const u32 centreWeight = strength == 3 ? 8 : 4;
        filter3x3(source, width, height, destination,
                  [&](const u32* above, const u32* row, const u32* below, s32 x) {
                      u32 result = 0;
                      for (u32 s = 0; s < 32; s += 8) {
                          const u32 corners = channel(above[x - 1], s) + channel(above[x + 1], s) +
                                              channel(below[x - 1], s) + channel(below[x + 1], s);
                          const u32 edges = channel(above[x], s) + channel(below[x], s) +
                                            channel(row[x - 1], s) + channel(row[x + 1], s);
                          const u32 sum =
                              corners + edgeWeight * edges + centreWeight * channel(row[x], s);
                          result |= clampByte(sum >> 4) << s;
                      }
                      return result;
                  });
        return;
    }
    // Strength 2 weighs the centre 2 of 4, strength 1 (and anything unknown) 6 of 8.
    const u32 centreWeight = strength == 2 ? 2 : 6;
    // The rows above and below add 2 to the centre weight, giving totals of 4 and 8. A centre of
    // 80 between zeros becomes 60 with strength 1 and 40 with strength 2.
    const u32 shift = strength == 2 ? 2 : 3;
    for (s32 y = 0; y < height; ++y) {
        // Blending touches odd interior rows alone, so in an image of height 4 just row 1 changes.
        // The first and last rows lack a neighbour to read. Columns need no such border because
        // the blend is purely vertical.
        if (y == 0 || y == height - 1 || (y & 1) == 0) {
            copyRow(source, destination, width, y);
            continue;
        }
        const u32* above = source + index(0, y - 1, width);
        const u32* row = source + index(0, y, width);
        const u32* below = source + index(0, y + 1, width);
        u32* out = destination + index(0, y, width);
        for (s32 x = 0; x < width; ++x) {
            u32 result = 0;
            for (u32 s = 0; s < 32; s += 8) {
                const u32 sum =
                    channel(above[x], s) + channel(below[x], s) + centreWeight * channel(row[x], s);
                result |= clampByte(sum >> shift) << s;
            }
            out[x] = result;
        }
    }
}

void scaleX2(const u32* source, u32 sourcePitchBytes, u32* destination, u32 destinationPitchBytes,
             s32 width, s32 height) {
    if (width <= 0 || height <= 0)
        return;
    // Pitches arrive in bytes but the pointers step in pixels. The destination needs room for 2 *
    // width pixels in each of 2 * height rows.
    const size_t sourcePitch = sourcePitchBytes / 4;
    const size_t destinationPitch = destinationPitchBytes / 4;
    for (s32 y = 0; y < height; ++y) {
        const u32* row = source + static_cast<size_t>(y) * sourcePitch;
        // Null marks the last row, where there is nothing below to blend with.
        const u32* below = y + 1 < height ? row + sourcePitch : nullptr;
        u32* out0 = destination + static_cast<size_t>(2 * y) * destinationPitch;
        u32* out1 = out0 + destinationPitch;
        for (s32 x = 0; x < width; ++x) {
            const u32 p = row[x];
            const bool lastColumn = x + 1 == width;
            u32 topRight = p, bottomLeft = p, bottomRight = p;
            // At the right and bottom edges a missing neighbour is replaced by repeating what is
            // there, so a last row of 10 20 widens to 10 15 20 20 in both output rows, and the
            // corner pixel fills its whole 2x2 block.
            if (below == nullptr) {
                if (!lastColumn)
                    topRight = bottomRight = average2(p, row[x + 1]);
            } else if (lastColumn) {
                bottomLeft = bottomRight = average2(p, below[x]);
            } else {
                topRight = average2(p, row[x + 1]);
                bottomLeft = average2(p, below[x]);
                bottomRight = average4(p, row[x + 1], below[x], below[x + 1]);
            }
            out0[2 * x] = p;
            out0[2 * x + 1] = topRight;
            out1[2 * x] = bottomLeft;
            out1[2 * x + 1] = bottomRight;
        }
    }
}

void deposterizeHorizontal(const u32* source, u32* destination, s32 width, s32 firstRow,
                           s32 endRow) {
    if (width <= 0)
        return;
    // There is no height to clamp against, so endRow must lie within the image. Rows do not depend
    // on each other, so an image may be processed in separate ranges.
    for (s32 y = std::max(firstRow, 0); y < endRow; ++y) {
        const u32* row = source + index(0, y, width);
        u32* out = destination + index(0, y, width);
        out[0] = row[0];
        out[width - 1] = row[width - 1];
        for (s32 x = 1; x < width - 1; ++x)
            out[x] = deposterizePixel(row[x - 1], row[x], row[x + 1]);
    }
}

void deposterizeVertical(const u32* source, u32* destination, s32 width, s32 height, s32 firstRow,
                         s32 endRow) {
    if (width <= 0 || height <= 0)
        return;
    // The range limits which rows are written, while neighbours are still read from the source
    // outside it. Separate ranges therefore give the same result as one pass.
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, height);
    // Blocks of 32 columns keep the three rows each block touches in cache; the last block ends
    // at the image's width, so no block reaches past a row.
    constexpr s32 blockWidth = 32;
    for (s32 blockStart = 0; blockStart < width; blockStart += blockWidth) {
        const s32 blockEnd = std::min(blockStart + blockWidth, width);
        for (s32 y = firstRow; y < endRow; ++y) {
            const u32* row = source + index(0, y, width);
            u32* out = destination + index(0, y, width);
            // Tested against the image, not the range: the first row of a later range still has a
            // row above it and is filtered normally.
            if (y == 0 || y == height - 1) {
                std::copy(row + blockStart, row + blockEnd, out + blockStart);
                continue;
            }
            const u32* above = row - width;
            const u32* below = row + width;
            for (s32 x = blockStart; x < blockEnd; ++x)
                out[x] = deposterizePixel(above[x], row[x], below[x]);
        }
    }
}
