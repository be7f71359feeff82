// The stripped background paths of the 2D microcodes: a background issued strip by strip as RDP
// tile, load and texture-rectangle commands, one TMEM load at a time.
#include <algorithm>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/ucodes/S2DFamily.h"

namespace {

// Runs one RDP command through the RDP command table.
void rdp(u32 w0, u32 w1) {
    // The table is indexed by the low six bits of the opcode, so 0xFD selects entry 0x3D.
    rdpCommandHandler((w0 >> 24) & 0x3F)(w0, w1);
}

// A texture rectangle in 10.2 positions on tile 0, its two extra words in the FIFO.
void textureRect(u32 ulx, u32 uly, u32 lrx, u32 lry, u32 w2, u32 w3) {
    // The handler takes these words from the FIFO, so they must be in place before the command
    // runs.
    rdpFifo.w2 = w2;
    rdpFifo.w3 = w3;
    // Each position keeps 12 bits, which is 0 to 1023.75 pixels; callers clip to the scissor
    // first.
    rdp(0xE4000000 | (lrx & 0xFFF) << 12 | (lry & 0xFFF), (ulx & 0xFFF) << 12 | (uly & 0xFFF));
}

// Packs the first set-tile word. A 16-bit RGBA tile with a line of 8 words at TMEM 0 gives
// 0xF5101000.
u32 setTileWord0(u32 format, u32 size, u32 line, u32 tmem) {
    return 0xF5000000 | (format & 7) << 21 | (size & 3) << 19 | (line & 0x1FF) << 9 |
           (tmem & 0x1FF);
}

// What the strips change for their duration: the RDP list flag, the cycle type and, with
// native-resolution rectangles, the drawer's batch.  The flag and the batch come back on every way
// out.
class StripScope {
  public:
    // The cycle type stays as set here when the scope ends; only the flag and the batch are
    // undone.
    explicit StripScope(u32 cycleType) : m_savedFlag(rspState.processingRdpList) {
        rspState.processingRdpList = 1;
        rdpState.otherModeH = (rdpState.otherModeH & ~(3u << 20)) | (cycleType << 20);
        rdpState.changed |= CHANGED_CYCLETYPE;
        // The choice is remembered, so the destructor undoes exactly what was switched on even if
        // the setting changes meanwhile.
        m_batch = currentSettings.graphics2D.enableNativeResTexrects != 0;
        if (m_batch)
            primitiveSink().setBackgroundStripBatch(true);
    }
    ~StripScope() {
        if (m_batch) {
            // The gathered rectangles must be drawn while batch mode is still on.
            primitiveSink().drawTexrectBatch();
            primitiveSink().setBackgroundStripBatch(false);
        }
        rspState.processingRdpList = m_savedFlag;
    }
    // A copy would end the batch and restore the flag a second time.
    StripScope(const StripScope&) = delete;
    StripScope& operator=(const StripScope&) = delete;

  private:
    u8 m_savedFlag;
    bool m_batch = false;
};

// An iteration bound for the strip loops: one per frame line and two more.
u32 stripIterationCap(const BackgroundRecord& r) {
    // frameH is in quarter lines: a frame of 960 is 240 lines and allows 242 passes.
    return (r.frameH >> 2) + 2u;
}

bool refuseRecord(const char* why) {
    logMessage(LOG_LEVEL_NOTICE, "2D background strips: %s; not drawn\n", why);
    return false;
}

// Record values the stripped paths divide by or index tables with.
bool stripRecordUsable(const BackgroundRecord& r) {
    // A zero size would keep the folding loops of the scaled path from ending, and a pixel size
    // above 3 would index past the geometry tables.
    if (r.imageW == 0 || r.imageH == 0)
        return refuseRecord("image width or height of 0");
    if (r.size > PIXEL_SIZE_32BIT)
        return refuseRecord("pixel size above 3");
    return true;
}

// The running state of the copy path. y, address and iterations carry over from one draw call to
// the next, so the cap covers the whole background and not just one run.
struct CopyStrip {
    const BackgroundRecord& r;
    u32 destX, visibleW;
    u32 s0;
    u32 tileLrs, step;
    bool byTile;
    s32 y;
    u32 address;
    u32 iterations, cap;

    // One strip of lines (10.2 units) from the address: h15 lines per load.
    bool draw(s32 lines) {
        const u16 perLoad = r.h[1], blockLrs = r.h[2], lrt = r.h[3], lineWords = r.h[4];
        while (lines > 0) {
            if (++iterations > cap) {
                logMessage(LOG_LEVEL_NOTICE,
                           "2D background strips: more loads than lines; stopped\n");
                return false;
            }
            // perLoad and lines are both in quarter lines, so n can be used directly as a step in
            // y.
            const s32 n = std::min<s32>(perLoad, lines);
            const bool shortLoad = n < static_cast<s32>(perLoad);
            rdp(0xFD100000 | ((lineWords * 2u - 1u) & 0xFFF), address);
            if (byTile) {
                const u32 t = shortLoad ? static_cast<u32>(n - 1) : lrt;
                rdp(0xF4000000, 7u << 24 | (tileLrs & 0xFFF) << 12 | (t & 0xFFF));
            } else {
                u32 lrs = blockLrs;
                if (shortLoad) {
                    // lineWords counts 32-bit words per line, which equals bytes per quarter line.
                    // With 160 words, a step of 3840, 24 units per load and 8 left, shrunk is 3840
                    // - 160 * 16 = 1280 bytes and lrs is 639, the last of 640 16-bit texels.
                    const u32 shrunk = step - lineWords * static_cast<u32>(perLoad - n);
                    lrs = (shrunk - 2) / 2;
                }
                rdp(0xF3000000, 7u << 24 | (lrs & 0xFFF) << 12 | (lrt & 0xFFF));
            }
            // Copy mode includes the lower-right edge, hence the - 1. It writes four pixels per
            // cycle, so the S step is 4.0 (0x1000) while T steps by 1.0 (0x0400). s0 moves from
            // quarter texels to 1/32 texels by the shift of 3.
            textureRect(destX, static_cast<u32>(y), destX + visibleW - 1,
                        static_cast<u32>(y + n - 1), (s0 << 3 & 0xFFFF) << 16, 0x10000400);
            y += n;
            address += step;
            lines -= n;
        }
        return true;
    }
};

// Pixel sizes 0..3: S mask, column words per unit and load width per unit (16.16).
struct CopyGeometry {
    // The mask keeps the part of a column that lies inside one 64-bit word. At 16 bits that is
    // four texels of four units each, hence 15.
    u32 mask, a, d;
};
constexpr CopyGeometry copyGeometry[4] = {
    {63, 2048, 4096}, {31, 4096, 8192}, {15, 8192, 16384}, {7, 16384, 32768}};

// Pixel sizes 0..3: S mask and multiplier of the scaled path.
struct ScaledGeometry {
    // The same idea in 1/32 texel: four 16-bit texels are 128 units, hence 0x7F. A position times
    // mult gives 64-bit words after a shift of 16 and bytes after a shift of 13.
    u32 mask, mult;
};
constexpr ScaledGeometry scaledGeometry[4] = {
    {0x1FF, 0x80}, {0xFF, 0x100}, {0x7F, 0x200}, {0x3F, 0x400}};
// TMEM bytes of one load by format 0..5.
constexpr u32 tmemBytesByFormat[6] = {1024, 1024, 512, 1024, 1024, 0};

} // namespace

// Clips the frame to the scissor, finds the first texel and treats the image as one continuous run
// of memory. It then draws up to three parts: the lines before the image's end, the single line
// that crosses that end, and the lines that start again from the image's top. Positions are in
// quarter pixels throughout.
void drawBackgroundStripsCopy(const BackgroundRecord& r) {
    StripScope scope(CYCLE_TYPE_COPY);
    if (!stripRecordUsable(r))
        return;
    // With no lines per load, CopyStrip::draw would not advance.
    if (r.h[1] == 0) {
        refuseRecord("zero lines per load");
        return;
    }
    const RdpScissor& scissor = rdpState.scissor;
    const s32 frameX = r.frameX, frameY = r.frameY, frameW = r.frameW, frameH = r.frameH;
    const s32 rightExcess = std::max<s32>(frameX + frameW - scissor.rawLrx, 0);
    // Zero or negative, so it is added to sizes and subtracted from positions. A frame at -16 with
    // the scissor at 0 gives -16: the width shrinks by 16, the left edge becomes 0 and the start
    // column moves 16 units right.
    const s32 leftClip = std::min<s32>(frameX - scissor.rawUlx, 0);
    const s32 visibleW = frameW + leftClip - rightExcess;
    if (visibleW <= 0)
        return;
    const s32 bottomExcess = std::max<s32>(frameY + frameH - scissor.rawLry, 0);
    const s32 topClip = std::min<s32>(frameY - scissor.rawUly, 0);
    const s32 visibleH = frameH + topClip - bottomExcess;
    if (visibleH <= 0)
        return;
    const s32 destX = frameX - leftClip, destY = frameY - topClip;

    // The image position is in 1/32 texel; the shift and mask leave whole texels in quarter units.
    s32 startCol = static_cast<s32>((r.imageX >> 3) & ~3u) - leftClip;
    if (r.flip != 0)
        startCol += rightExcess;
    s32 startRow = static_cast<s32>((r.imageY >> 3) & ~3u) - topClip;
    if (startRow >= r.imageH)
        startRow -= r.imageH;

    const bool byTile = r.loadKind == 0xFFF4;
    const u16 line = r.h[0];
    // Tile 7 loads the data as 16-bit texels whatever the image's format; tile 0, set below, draws
    // it with the real one.
    rdp(setTileWord0(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, byTile ? line : 0, 0), 7u << 24);
    rdp(0xF2000000, 0);
    rdp(setTileWord0(r.format, r.size, line, 0),
        (static_cast<u32>(r.palette) << 20 | 0x7C1F0 | (r.flip & ~0x83E0u) << 4) & 0xFFFFFF);

    const CopyGeometry& g = copyGeometry[r.size];
    // Column 10 of a 16-bit image is 40 units, giving cw 5. The address rounds that down to word
    // 4, which is texel 8, and the mask leaves 8 units, the remaining two texels.
    s32 cw = static_cast<s32>((g.a * static_cast<u32>(startCol & 0xFFFF)) >> 16);
    const s32 j = static_cast<s32>(static_cast<u32>(startCol) & g.mask) + visibleW;
    const u32 lw = (g.d * static_cast<u32>(j)) >> 16;
    const u32 s0 = r.flip != 0 ? static_cast<u32>(1 - j) : static_cast<u32>(startCol) & g.mask;
    const u32 image = translateSegmentedAddress(r.imageAddress);
    const u16 lineWords = r.h[4];
    u32 address = image + ((static_cast<u32>((startRow >> 2) * lineWords + cw) & ~1u) * 4u);
    const s32 linesToWrap = static_cast<s32>(r.imageH & ~3u) - (startRow & ~3);
    if (linesToWrap <= 0)
        return;

    const bool variant2 = s2dVariant == 2;
    // For tile loads of variant 2 the byte step is 32 bits wide, its high half in h[5] and its low
    // half in h[2]. Otherwise h[5] alone holds it.
    CopyStrip strip{r,
                    static_cast<u32>(destX),
                    static_cast<u32>(visibleW),
                    s0,
                    variant2 ? lw * 4 - 1 : lw * 4,
                    variant2 && byTile ? (static_cast<u32>(r.h[5]) << 16 | r.h[2]) : r.h[5],
                    byTile,
                    destY,
                    address,
                    0,
                    stripIterationCap(r)};
    s32 remaining = visibleH;
    // With a column offset, the right part of a line comes from the memory of the next line. The
    // image's last line has none, so the first run stops one line short: 156 units in place of
    // 160.
    const s32 first = std::min(linesToWrap - (cw != 0 ? 4 : 0), remaining);
    remaining -= first;
    if (!strip.draw(first) || remaining <= 0)
        return;
    if (cw != 0) {
        // The line that crosses the image's end: its two pieces loaded side by side.
        cw /= 2;
        // Both counts are now in 64-bit words. With lineWords 160 and cw 5, half is 80 and cw is
        // 2: 78 words go to TMEM 0 and the 2 words from the image's start go behind them at 78.
        const u32 half = lineWords / 2u;
        rdp(0xFD100000 | ((lineWords * 2u - 1u) & 0xFFF), strip.address);
        // Tile 6 carries these two loads, so tile 7 keeps its set-up for the second run.
        rdp(setTileWord0(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 0, 0), 6u << 24);
        rdp(0xF3000000, 6u << 24 | (((half - static_cast<u32>(cw)) * 4u - 1u) & 0xFFF) << 12);
        rdp(0xFD100000 | ((lineWords * 2u - 1u) & 0xFFF), image);
        rdp(setTileWord0(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 0, half - static_cast<u32>(cw)),
            6u << 24);
        rdp(0xF3000000, 6u << 24 | ((static_cast<u32>(cw) * 4u - 1u) & 0xFFF) << 12);
        textureRect(strip.destX, static_cast<u32>(strip.y), strip.destX + strip.visibleW - 1,
                    static_cast<u32>(strip.y + 3), (s0 << 3 & 0xFFFF) << 16, 0x10000400);
        strip.y += 4;
        remaining -= 4;
        if (remaining <= 0)
            return;
    }
    strip.address = image + static_cast<u32>(cw) * 8u;
    strip.draw(remaining);
}

// Works out how many image lines fit in TMEM and how many screen lines they cover, then finds
// where the first visible line falls within such a load. The loop loads one group of lines at a
// time and draws one rectangle for it. Load boundaries are counted from the record's origin line,
// not from the first visible line, so clipping at the top does not move them.
void drawBackgroundStripsScaled(const BackgroundRecord& r) {
    StripScope scope(CYCLE_TYPE_ONE);
    if (!stripRecordUsable(r))
        return;
    const u32 scaleW = r.h[0], scaleH = r.h[1];
    if (scaleW == 0 || scaleH == 0) {
        refuseRecord("scale of 0");
        return;
    }
    if (r.format > 5) {
        refuseRecord("format above 5");
        return;
    }
    const RdpScissor& scissor = rdpState.scissor;
    const bool flip = (r.flip & 1) != 0;
    const s32 imageW = r.imageW, imageH = r.imageH, frameW = r.frameW, frameH = r.frameH;
    s32 frameX = r.frameX;
    const s32 frameY = r.frameY;
    // The frame beyond the scaled image, in whole pixels.  (Taking the last pixel's position here
    // instead of the image's end would leave the frame's last column and line undrawn.)
    const s32 ex = std::max<s32>(
        frameW - static_cast<s32>(((static_cast<u32>(imageW) << 10) / scaleW) & 0xFFFC), 0);
    // A mirrored image keeps to the right side of its frame, so the unused part is skipped on the
    // left.
    if (flip)
        frameX += ex;
    const s32 left = std::max<s32>(scissor.rawUlx - frameX, 0);
    const s32 right = std::max<s32>(frameX + frameW - scissor.rawLrx - ex, 0);
    if (frameW - left - right - ex <= 0)
        return;
    const s32 ey = std::max<s32>(
        frameH - static_cast<s32>(((static_cast<u32>(imageH) << 10) / scaleH) & 0xFFFC), 0);
    const s32 top = std::max<s32>(scissor.rawUly - frameY, 0);
    const s32 bottom = std::max<s32>(frameY + frameH - scissor.rawLry - ey, 0);
    if (frameH - top - bottom - ey <= 0)
        return;
    const u32 leftEdge = static_cast<u32>(frameX + left);
    const u32 rightEdge = static_cast<u32>(frameX + frameW - ex - right);
    const s32 firstLine = (frameY + top) >> 2;
    const s32 lineCount = (frameH - top - bottom - ey) >> 2;

    // The first texel, folded into the image.
    const s32 c = flip ? right : left;
    // Quarter pixels times a 5.10 scale, shifted by 7, give 1/32 texel: 16 units at scale 512 are
    // 64, or two texels for four pixels.
    s32 s0 = static_cast<s16>(r.imageX + ((c * static_cast<s32>(scaleW)) >> 7));
    s32 t0 = static_cast<s16>(r.imageY + ((top * static_cast<s32>(scaleH)) >> 7));
    s32 y0 = r.originY();
    const s32 widthUnits = imageW * 8, heightUnits = imageH * 8;
    // Running past the right edge continues on the next line. y0 moves with t0 in both loops, so
    // their difference, used below, keeps its value.
    while (s0 >= widthUnits) {
        s0 -= widthUnits;
        t0 += 32;
        y0 += 32;
    }
    while (t0 >= heightUnits) {
        t0 -= heightUnits;
        y0 -= heightUnits;
    }
    const s32 f32Offset = (t0 - y0) * 32;
    const s32 visibleS = ((frameW - c - right - ex) * static_cast<s32>(scaleW)) >> 7;

    // Load geometry.
    const ScaledGeometry& g = scaledGeometry[r.size];
    // With this mode bit set, a load holds one more line than it advances by, so neighbouring
    // loads overlap by a line.
    const u32 bl = (geometryState.objRenderMode >> 3) & 1;
    const u32 w = std::min<u32>(((scaleW * static_cast<u32>(frameW)) >> 7) + 32 * bl,
                                static_cast<u32>(widthUnits));
    // For 320 texels at 16 bits, w is 10240 and this gives 80 + 1 = 81 words.
    const u32 lineWords = (((w + g.mask) * g.mult) >> 16) + 1;
    const u32 wrapS = visibleS + s0 + 11 >= widthUnits ? 1 : 0;
    // 1024 / (2 * 81) gives 6 lines. Format 5 has a table value of 0 and is refused below.
    const u32 perLoadRaw = tmemBytesByFormat[r.format] / (2 * lineWords);
    // Also keeps the unsigned subtraction below from reaching 0 or wrapping.
    if (perLoadRaw <= bl) {
        refuseRecord("no lines per load");
        return;
    }
    const u32 linesPerLoad = perLoadRaw - bl;
    // Screen lines per load with 10 fraction bits: 5 image lines at scale 1024 give 5120, and at
    // scale 2048 they give 2560.
    const s32 step = static_cast<s32>((linesPerLoad << 20) / scaleH);
    if (step <= 0) {
        refuseRecord("no screen lines per load");
        return;
    }

    // The first load.
    const s32 x = static_cast<s32>(
        static_cast<u32>(((static_cast<s64>(f32Offset) << 26) / static_cast<s64>(scaleH)) >> 16) &
        ~0x3FFu);
    // Divides x by step through a reciprocal, which can come out one too small; the next statement
    // corrects that. For x 12288 and step 5120, n is 2 full loads before the start.
    const u32 h = static_cast<u32>(
        (static_cast<u64>(0xFFFFFFFFu / static_cast<u32>(step)) * static_cast<u32>(x)) >> 32);
    const u32 n =
        (static_cast<u64>(h + 1) * static_cast<u32>(step) <= static_cast<u32>(x) ? h + 1 : h) &
        0xFFFF;
    // The screen lines left in the first load. In the same example 3 * 5120 - 12288 is 3072, or 3
    // lines, and k is 2, so 2 of the 5 image lines are already passed and leftInLoad is 3.
    s32 dist = static_cast<s32>((n + 1) * static_cast<u32>(step) - static_cast<u32>(x));
    const u32 k = ((static_cast<u32>(x) - ((n * static_cast<u32>(step)) & ~0x3FFu)) >> 10) & 0xFFFF;
    const u32 m = scaleH * k;
    const u32 inside = (m >> 10) & 0xFFFF;
    u32 tBits = (m >> 5) & 0x1F;
    s32 leftInLoad = static_cast<s32>(linesPerLoad) - static_cast<s32>(inside);
    const s32 lines = imageH >> 2;
    s32 firstRow = static_cast<s32>(inside) + (y0 >> 5) + static_cast<s32>(n * linesPerLoad);
    if (firstRow < 0)
        firstRow += lines;
    else if (firstRow >= lines)
        firstRow -= lines;

    // Bytes.
    const u32 image = translateSegmentedAddress(r.imageAddress);
    // Whole 64-bit words in bytes: 640 for 320 texels at 16 bits. sOff is rounded down the same
    // way, and the texels this cuts off come back through s.
    const u32 lineBytes = ((g.mult * static_cast<u32>(widthUnits)) >> 13) & ~7u;
    const u32 sOff = ((g.mult * static_cast<u32>(s0)) >> 13) & ~7u;
    u32 address = image + lineBytes * static_cast<u32>(firstRow) + sOff;
    const u32 imageWord = 0xFD100000 | (((lineBytes >> 1) - 1) & 0xFFF);
    const u32 w7 = 0xF5100000 | (lineWords & 0x1FF) << 9;
    s32 s = static_cast<s32>(static_cast<u32>(s0) & g.mask);
    if (flip)
        s = -(s + visibleS);

    rdp(w7, 0x27000000);
    rdp(0xF5000000 | (r.format & 7u) << 21 | (r.size & 3u) << 19 | (lineWords & 0x7F) << 9,
        (static_cast<u32>(r.palette) << 20 | 0x7C1F0) & 0xFFFFFF);
    rdp(0xF2000000, 0);
    // Loads count lines of words 64-bit words to a TMEM position. Adding 0x6FF puts tile 7 above
    // words - 1, so 81 words become 0x750. It leaves tile 7 at that TMEM position, and a later
    // load at 0 needs the tile set again.
    const auto piece = [&](s32 tmem, u32 from, s32 words, s32 count) {
        rdp(w7 | (static_cast<u32>(tmem) & 0x1FF), 0x27000000);
        rdp(imageWord, from);
        rdp(0xF4000000, ((static_cast<u32>(words) + 0x6FF) << 16 |
                         ((static_cast<u32>(count) * 4 - 1) & 0xFFF)) &
                            0x07FFFFFF);
    };

    u32 bytes = static_cast<u32>(leftInLoad) * lineBytes;
    s32 toBottom = lines - firstRow;
    s32 remaining = lineCount;
    s32 topLine = firstLine;
    const auto advance = [&]() {
        // Called after toBottom was reduced. A value of -2 means two lines past the image's end
        // were used, so the next load starts at the third line.
        if (toBottom <= 0) {
            address = image + sOff - lineBytes * static_cast<u32>(toBottom);
            toBottom += lines;
        } else {
            address += bytes;
        }
    };
    const u32 cap = stripIterationCap(r);
    for (u32 iteration = 0;; ++iteration) {
        if (iteration >= cap) {
            logMessage(LOG_LEVEL_NOTICE, "2D background strips: more strips than lines; stopped\n");
            return;
        }
        s32 stripLines = dist >> 10;
        // When the image is shrunk strongly, a load can cover less than one screen line. It is
        // skipped, and its fraction stays in dist for the next one.
        if (stripLines == 0) {
            toBottom -= leftInLoad;
            advance();
            dist += step;
            leftInLoad = static_cast<s32>(linesPerLoad);
            bytes = linesPerLoad * lineBytes;
            tBits = 0;
            continue;
        }
        dist &= 0x3FF;
        const s32 before = remaining;
        remaining -= stripLines;
        if (remaining < 0) {
            // The last strip needs only part of its load. With remaining at -2, scale 1024 and 5
            // lines in the load, 5 + 1 - 2 = 4 lines are loaded.
            leftInLoad =
                std::min<s32>(leftInLoad + 1 + ((static_cast<s32>(scaleH) * remaining) >> 10),
                              static_cast<s32>(linesPerLoad));
            stripLines = before;
        }
        const s32 load = leftInLoad + static_cast<s32>(bl);
        // Lines that can be loaded directly. If the visible width runs past the right edge, the
        // image's last line is not one of them, as its continuation lies at the image's start.
        const s32 gap = toBottom - static_cast<s32>(wrapS);
        if (gap >= load) {
            rdp(imageWord, address);
            rdp(0xF4000000,
                ((lineWords + 0x6FF) << 16 | ((static_cast<u32>(load) * 4 - 1) & 0xFFF)) &
                    0x07FFFFFF);
            toBottom -= leftInLoad;
            address += bytes;
        } else {
            // The load crosses the image's bottom edge: the lines from the image start go behind.
            if (load > toBottom) {
                s32 e = toBottom, count = load - toBottom;
                u32 from = image + sOff;
                if ((toBottom & 1) != 0) {
                    e = toBottom - 1;
                    ++count;
                    from -= lineBytes;
                }
                piece(e * static_cast<s32>(lineWords), from, static_cast<s32>(lineWords), count);
            }
            if (wrapS == 1) {
                const s32 p = (gap & 1) != 0 ? gap - 1 : gap;
                // The words from the start column to the line's end. The rest of that last line
                // comes from the image's first line and is placed q words in.
                const s32 q = static_cast<s32>((lineBytes - sOff) >> 3);
                const u32 wrapped = (gap & 1) != 0 ? image - lineBytes : image;
                piece(p * static_cast<s32>(lineWords) + q, wrapped, static_cast<s32>(lineWords) - q,
                      (gap & 1) + 1);
                piece(p * static_cast<s32>(lineWords), address + lineBytes * static_cast<u32>(p), q,
                      (gap & 1) + 1);
            }
            toBottom -= leftInLoad;
            // Loaded last, so it replaces the extra line of the pieces above and leaves tile 7 at
            // TMEM 0 for the next strip. With nothing to load, the tile is reset by itself.
            if (gap > 0)
                piece(0, address, static_cast<s32>(lineWords), gap);
            else
                rdp(w7, 0x27000000);
            advance();
        }
        // Only the first strip can start between two image lines; tBits is 0 from then on.
        textureRect(leftEdge, static_cast<u32>(topLine) << 2, rightEdge,
                    static_cast<u32>(topLine + stripLines) << 2,
                    (static_cast<u32>(s) & 0xFFFF) << 16 | tBits, scaleW << 16 | scaleH);
        if (remaining <= 0)
            return;
        topLine += stripLines;
        dist += step;
        tBits = 0;
        leftInLoad = static_cast<s32>(linesPerLoad);
        bytes = linesPerLoad * lineBytes;
    }
}
