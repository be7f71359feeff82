// The DMEM-state microcode's strip renderer: set-up and per-frame parameters, the wave and blend
// row commands with their fixed-point shading, the mask walk that emits the cells, and 0xBE.
#include <algorithm>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/VertexBuffers.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/ChunkedState.h"
#include "core/ucodes/DmemStateFamily.h"

namespace {

// Renders a height-field strip from DMEM state in fixed point. Set-up and update commands fill the
// parameters; a wave or blend row then shades two rows of points, transforms them into vertex
// slots and walks two bit masks that say which cells to draw. The walk stops at a cell flagged for
// texture, and opcode 0xBE supplies that cell's coordinates and resumes it. The position of the
// walk is kept in chunkedState.strip between commands, so a row command must come before 0xBE, and
// set-up and update before a row.
constexpr u32 DMEM_HISTORY = 0x100;
constexpr u32 DMEM_ROW_A = 0x170;
constexpr u32 DMEM_ROW_B = 0x1C0;
constexpr u32 DMEM_WAVE_TABLE = 0x380;
constexpr u32 DMEM_ADDRESS_TABLE = 0xD58;
// Pairs of 8-byte commands, 16 bytes apart: selectors 0x00, 0x10 and 0x20 are the offsets of the
// pairs at 0xE50, 0xE60 and 0xE70.
constexpr u32 DMEM_COMMAND_PAIRS = 0xE50;
constexpr u32 PLANE = 120; // bytes between the four planes of a row block
// The mask walk takes at most two steps a mask bit; this bounds it whatever the state.
constexpr u32 MAX_WALK_STEPS = 80;

LimitedLog report(16);

// DMEM addresses that the descriptor halves form go through the checked view: what lies past
// DMEM's 4 KB reads as 0 and is not written.
EmulatedMemory data() {
    return dmem();
}
u32 half(u32 at) {
    return dmem().read16(at);
}
u32 word(u32 at) {
    return dmem().read32(at);
}
u32 pair(u32 high, u32 low) {
    return half(high) << 16 | half(low);
}
u8 channel(u32 w, u32 c) {
    return static_cast<u8>(w >> (24 - 8 * c));
}
u32 packColor(const u32 (&c)[3], u32 fourth) {
    return (c[0] & 0xFF) << 24 | (c[1] & 0xFF) << 16 | (c[2] & 0xFF) << 8 | (fourth & 0xFF);
}
// High 32 bits of the signed 64-bit product.
s32 hi(s32 a, s32 b) {
    return static_cast<s32>((s64{a} * b) >> 32);
}
// Bits 16-47 of the signed square.
u32 square(s32 v) {
    return static_cast<u32>(static_cast<u64>(s64{v} * v) >> 16);
}

// The command's bytes in N64 order.
struct Command {
    u32 address;
    u8 u8At(u32 at) const { return rdram().read8(address + at); }
    u16 u16At(u32 at) const { return rdram().read16(address + at); }
    u32 u32At(u32 at) const { return rdram().read32(address + at); }
};

void copyToDmem(u32 source, u32 dest, u32 count) {
    // RDRAM addresses of these commands are used as they are, without a segment; a copy that
    // would leave RDRAM or DMEM is cut short there.
    copyBetween(rdram(), source & 0xFFFFFF, dmem(), dest, count);
}

// Sends two commands stored in DMEM through the same handler table as the display list. The nested
// scope can refuse entry or a further command, and the rest of the pair is then dropped.
void runDmemCommandPair(u32 at) {
    NestedCommandScope scope("Strip command pair");
    if (!scope.entered())
        return;
    for (u32 k = 0; k < 2; ++k) {
        if (!scope.countCommand())
            return;
        const u32 w0 = word(at + 8 * k), w1 = word(at + 8 * k + 4);
        commandTable.handlers[w0 >> 24](w0, w1);
    }
}

// Appends one triangle, brings the render mode in line with its selector and draws at once,
// because the next triangle may need another mode.
void outputStripTriangle(const u32 (&slots)[3], u32 selector) {
    if (!appendUnindexedTriangle(slots[0], slots[1], slots[2], -1))
        return;
    const EmulatedMemory d = data();
    // Shifts the history by one byte. While byte 0x102 is 0, byte 0x100 receives the previous
    // triangle's selector and byte 0x101 the current one.
    d.write16(DMEM_HISTORY, static_cast<u16>(((word(DMEM_HISTORY) >> 8) & 0xFFFF) | selector));
    if ((word(DMEM_PENDING_SUBLIST) & 0xFFFFFF) != 0) {
        runPendingSubList();
        // The sub-list may have changed the other modes, so the stored mode commands are rebuilt
        // from the current state: unchanged at 0xE50, two-cycle at 0xE60 and one-cycle at 0xE70.
        const u32 mode = 0xEF000000 | (rdpState.otherModeH & 0xFFFFFF);
        d.write32(0xE50, mode);
        d.write32(0xE54, rdpState.otherModeL);
        d.write32(0xE70, mode & ~0x300000u);
        d.write32(0xE60, (mode & ~0x300000u) | 0x100000);
        const u32 current = d.read8(DMEM_HISTORY + 1);
        // Selector 0 needs no command here, as the mode that the sub-list left is the plain one.
        if (current != 0)
            runDmemCommandPair(DMEM_COMMAND_PAIRS + current);
    } else if (half(DMEM_HISTORY) != 0) {
        runDmemCommandPair(DMEM_COMMAND_PAIRS + selector);
    }
    drawUnindexedTriangles(0);
}

// The offset counts bytes in a table of half-words: after set-up, offset 6 reads entry 3, which is
// 0x678, and so gives slot 3.
u32 tableSlot(u32 offset) {
    return dmemVertexSlot(half(DMEM_ADDRESS_TABLE + offset));
}

// Takes three corner offsets from the descriptor, colours their slots and chooses the selector
// from the sign of the colour base and the sum of the alphas.
void emitStripTriangle(u32 at) {
    StripState& s = chunkedState.strip;
    const EmulatedMemory d = data();
    u32 k[3], slots[3];
    u32 alphaSum = 0;
    for (u32 i = 0; i < 3; ++i) {
        k[i] = half(at + 0x12 + 2 * i) + s.rowOffset;
        slots[i] = tableSlot(k[i]);
        // The corner offset steps by 2 per vertex and colours are 4 bytes, hence the doubling.
        const u32 color = word(0xB78 + (s.colorBase & 0xFFF) + 2 * k[i]);
        alphaSum += color & 0xFF;
        if (slots[i] < VERTEX_SLOTS)
            setVertexColor(vertexArrays.vertices[slots[i]], color);
    }
    const s16 base = static_cast<s16>(s.colorBase);
    u32 selector = 0;
    if (base == 0) {
        // Clearing the history as well makes outputStripTriangle forget the previous selector, so
        // it runs no mode command for this triangle unless a sub-list was pending and left one to
        // apply.
        d.write32(DMEM_HISTORY, 0);
    } else if (alphaSum == 0) {
        selector = 0;
    } else if (base > 0) {
        selector = 0x10;
    } else if (alphaSum == 765) {
        // With a negative base and three opaque corners (3 * 255 = 765), the alphas come from the
        // colour words 120 bytes earlier. If those are all 0, the middle corner alone is made
        // transparent and the selector is 0x20.
        u32 fourth[3], sum = 0;
        for (u32 i = 0; i < 3; ++i) {
            fourth[i] = d.read8(0xB00 + (s.colorBase & 0xFFF) + 2 * k[i] + 3);
            sum += fourth[i];
        }
        if (sum != 0) {
            for (u32 i = 0; i < 3; ++i)
                if (slots[i] < VERTEX_SLOTS)
                    vertexArrays.vertices[slots[i]].a = fourth[i] / 255.0f;
            selector = 0x10;
        } else {
            if (slots[1] < VERTEX_SLOTS)
                vertexArrays.vertices[slots[1]].a = 0.0f;
            selector = 0x20;
        }
    }
    d.write8(0x103, static_cast<u8>(selector));
    outputStripTriangle(slots, selector);
}

enum class WalkStep { Mask0, Emit, Next, Mask1, Stop };

// Walks the masks as a small state machine. The low byte of a mask holds draw bits and the high
// byte stop bits, both read from the top, and one shift advances the two together. For each step,
// mask0 governs the cell at descriptor - 16 and mask1 the cell at the descriptor itself.
void emitStripRows(WalkStep step) {
    StripState& s = chunkedState.strip;
    for (u32 n = 0; step != WalkStep::Stop; ++n) {
        if (n >= MAX_WALK_STEPS) {
            report("Strip mask walk ran past %u steps (masks 0x%x): stopped\n", MAX_WALK_STEPS,
                   u32{s.mask0} << 16 | s.mask1);
            return;
        }
        switch (step) {
        case WalkStep::Mask0: {
            const bool draw = (s.mask0 & 0x80) != 0, end = (s.mask0 & 0x8000) != 0;
            s.mask0 = static_cast<u16>(s.mask0 << 1);
            s.half = 16;
            // A stop bit counts just for a cell that is to be drawn. Mask 0x80C0 stops at its
            // first cell, already shifted to 0x0180, so after 0xBE emits that cell the next step
            // draws without stopping.
            step = !draw ? WalkStep::Mask1 : end ? WalkStep::Stop : WalkStep::Emit;
            break;
        }
        case WalkStep::Emit: {
            // The cell's two triangles have their corner offsets 8 bytes apart in the descriptor.
            const u32 at = static_cast<u32>(s.descriptor) - s.half;
            emitStripTriangle(at);
            emitStripTriangle(at + 8);
            step = WalkStep::Next;
            break;
        }
        case WalkStep::Next:
            if (s.half == 16) {
                step = WalkStep::Mask1;
                break;
            }
            // Both cells of this step are finished, so the vertex offset moves on; the walk ends
            // when neither mask has draw bits left.
            s.rowOffset = static_cast<u8>(s.rowOffset + s.rowStep);
            step =
                (s.mask0 & 0xFF) == 0 && (s.mask1 & 0xFF) == 0 ? WalkStep::Stop : WalkStep::Mask0;
            break;
        case WalkStep::Mask1: {
            s.half = 0;
            const bool draw = (s.mask1 & 0x80) != 0, end = (s.mask1 & 0x8000) != 0;
            s.mask1 = static_cast<u16>(s.mask1 << 1);
            step = !draw ? WalkStep::Next : end ? WalkStep::Stop : WalkStep::Emit;
            break;
        }
        case WalkStep::Stop:
            break;
        }
    }
}

// Transforms part of a row. The low 5 bits of count are the number of points and the rest is a
// byte offset into the row: 0x0103 means 3 points from byte 8.
void loadStripRow(u32 count, u32 base, u32 destination) {
    const u32 n = count & 0x1F, o = count >> 5;
    if (n == 0)
        return;
    // Position records are 8 bytes and vertex slots 40, so a byte offset in the row counts five
    // times in the slot address.
    const u32 first = dmemVertexSlot(destination + 5 * o);
    if (first >= VERTEX_SLOTS) {
        report("Strip row into DMEM vertex address 0x%x (offset %u): outside the vertex buffer\n",
               destination, o);
        return;
    }
    loadDmemPositions(base + o, n, first, true);
}

// Shared body of the wave and blend commands. It fetches the rows' source colours, computes height
// and shading point by point, loads the finished positions into vertex slots and then starts the
// mask walk.
void rowCommand(u32 w0, u32 w1, bool wave) {
    const Command cmd{currentCommandAddress()};
    const EmulatedMemory d = data();
    // The table also covers DMEM 0x480, where the DMA puts vertex colour input, so it is fetched
    // again for each wave row.
    if (wave)
        copyToDmem(word(0xF8), DMEM_WAVE_TABLE, 512);
    const u32 descriptor = w0 & 0xFFF;
    const u32 blockA = half(descriptor), blockB = half(descriptor + 8);
    const u32 stride = half(0xDBC);
    const u32 source = cmd.u32At(16) & 0xFFFFFF;
    copyToDmem(source, blockA, 40);
    copyToDmem(source + stride, blockB, 40);
    // Without this bit the second plane keeps what an earlier command left there.
    if ((w0 & 0x8000) != 0) {
        const u32 second = cmd.u32At(20) & 0xFFFFFF;
        copyToDmem(second, blockA + PLANE, 40);
        copyToDmem(second + stride, blockB + PLANE, 40);
    }
    // Row A lies one grid step from row B in z. The step is in 8.8 form, so adding it to w1
    // changes the byte that holds z.
    const u32 pa = w1 + half(0xDC0), pb = w1;
    StripPoint* points = chunkedState.stripPoints;
    const u32 positions[2] = {pa, pb};
    for (u32 r = 0; r < 2; ++r) {
        points[r].x = static_cast<s16>((positions[r] >> 24) << 8);
        points[r].z = static_cast<s16>(positions[r] & 0xFF00);
        points[r].spare = static_cast<s16>((positions[r] << 8) & 0xFFFF);
    }
    const s32 dx = static_cast<s32>(static_cast<u32>(static_cast<s8>(w1 >> 24)) << 16) -
                   static_cast<s32>(half(0xDD0));
    const s32 dzA = static_cast<s32>(static_cast<u32>(static_cast<s8>(pa >> 8)) << 16) -
                    static_cast<s32>(half(0xDD4));
    const s32 dzB = static_cast<s32>(static_cast<u32>(static_cast<s8>(w1 >> 8)) << 16) -
                    static_cast<s32>(half(0xDDC));
    // Squared distance in x and z from the centre that the set-up stored.
    u32 distance[2] = {square(dx) + square(dzA), square(dx) + square(dzB)};
    // Forward differences avoid squaring at every point. They are exact if the update's f is e
    // squared: with dx = 3.0 and e = f = 1, the distance starts at 9, grows by 7 to 16 and then by
    // 9 to 25, all in 16.16.
    u32 increment = static_cast<u32>(dx) * half(0xDC6) + (word(0xDCC) << 16);
    const u32 increment2 = half(0xDD6) << 16;
    const u32 neighbours[2] = {word(descriptor + 0x20), word(descriptor + 0x24)};
    const u32 blocks[2] = {blockA, blockB};
    const u32 rows[2] = {DMEM_ROW_A, DMEM_ROW_B};
    // An int: a last point of 252 or more would wrap an 8-bit counter.
    for (int j = cmd.u8At(16); j <= cmd.u8At(20); j += 4) {
        const u32 jj = static_cast<u32>(j);
        for (u32 r = 0; r < 2; ++r) {
            const StripShade shade = stripShadeAt(distance[r]);
            const u16 y = wave ? shadeWavePoint(blocks[r] + jj, shade)
                               : shadeBlendPoint(blocks[r] + jj, neighbours[r], jj, shade);
            points[r].y = static_cast<s16>(y);
            // A point takes 4 bytes in a colour plane and 8 in a position row.
            const u32 at = rows[r] + 2 * jj;
            d.write16(at, static_cast<u16>(points[r].x));
            d.write16(at + 2, static_cast<u16>(points[r].y));
            d.write16(at + 4, static_cast<u16>(points[r].z));
            d.write16(at + 6, static_cast<u16>(points[r].spare));
            points[r].x = static_cast<s16>(points[r].x + half(0xDC0));
        }
        points[0].spare = static_cast<s16>(points[0].spare + half(0xDC6));
        points[1].spare = static_cast<s16>(points[1].spare + half(0xDCE));
        distance[0] += increment;
        distance[1] += increment;
        increment += increment2;
    }
    // The position rows must be complete before this, since the load transforms them straight
    // away.
    loadStripRow(cmd.u16At(8), DMEM_ROW_A, half(descriptor + 0x10));
    loadStripRow(cmd.u16At(10), DMEM_ROW_B, half(descriptor + 0x18));
    StripState& s = chunkedState.strip;
    // Starts the walk afresh and drops whatever an earlier row left unfinished. The colour base is
    // 0 after an update, until 0xBE sets one for its own cell and those after it.
    s.mask0 = cmd.u16At(12);
    s.mask1 = cmd.u16At(14);
    s.rowOffset = cmd.u8At(1);
    s.rowStep = cmd.u8At(5);
    s.descriptor = static_cast<u16>(descriptor);
    s.colorBase = static_cast<u16>(half(0xDB8));
    s.half = 0;
    emitStripRows(WalkStep::Mask0);
}

} // namespace

// Computes four linear ramps and a quadratic far factor from the squared distance. Level and slope
// are 32-bit values whose halves lie 16 bytes apart in DMEM.
StripShade stripShadeAt(u32 distance) {
    StripShade shade;
    const u32 limits[4] = {0x7FFF, 0x7FFF, half(0xE34), half(0xE36)};
    for (u32 k = 0; k < 4; ++k) {
        const s32 level = static_cast<s32>(pair(0xDF0 + 2 * k, 0xDE0 + 2 * k));
        const s32 slope = static_cast<s32>(pair(0xE10 + 2 * k, 0xE00 + 2 * k));
        const s32 left = static_cast<s32>(static_cast<u32>(level) - distance);
        // Differing signs would give a negative product, so the ramp stays 0. A positive slope
        // therefore works below its level and a negative one beyond it.
        if ((left ^ slope) < 0)
            continue;
        // A slope of 0x00100000 with 0x01000000 left gives 2^44 >> 32 = 4096. Ramps 2 and 3 take
        // their ceilings from the set-up command.
        shade.ramps[k] =
            static_cast<u16>(std::min<s64>(hi(slope, left), static_cast<s64>(limits[k])));
    }
    const u64 v = (u64{distance} * pair(0xE2C, 0xE24)) >> 16;
    // Grows with the square of v: 0x40000000 gives 0x2000.
    const u32 g = static_cast<u32>((v * v) >> 47) & 0xFFFF;
    shade.farFactor = static_cast<u16>(std::min(g, 0x7FFFu));
    return shade;
}

// Shades a point whose height comes from two table waves. Ramp 0 blends between the two colour
// planes and flattens the waves, ramp 1 raises the alpha, ramps 2 and 3 mix in the two set-up
// colours, and the far factor pulls the height to the update's level.
u16 shadeWavePoint(u32 point, const StripShade& shade) {
    const EmulatedMemory d = data();
    const u32 a = word(point), b = word(point + PLANE);
    const u32 q = word(0xE40), r = word(0xE48);
    const u32 t0 = shade.ramps[0], t1 = shade.ramps[1], t2 = shade.ramps[2], t3 = shade.ramps[3];
    const u32 m = shade.farFactor;
    // The three colour weights add up to 0xFFFE, so a full channel of 255 comes out as 254.
    const u32 w = 0xFFFE - t2 - t3;
    u32 c1[3], c2[3], out[3];
    for (u32 c = 0; c < 3; ++c)
        c1[c] = (channel(a, c) * w + channel(q, c) * t2 + channel(r, c) * t3) >> 16;
    // The point's low byte is its phase. Adding the global phase wraps at 256, which keeps the
    // lookup inside the first half of the table.
    const s32 u1 =
        static_cast<s8>(d.read8(DMEM_WAVE_TABLE + ((d.read8(0xFC) + (a & 0xFF)) & 0xFF)));
    const s32 u2 =
        static_cast<s8>(d.read8(DMEM_WAVE_TABLE + ((d.read8(0xFD) + (b & 0xFF)) & 0xFF)));
    // The amplitudes are 16.16 and the waves signed bytes: 0x00018000 times 10 adds 15 to the base
    // height.
    const u32 mixed =
        pair(0xE2A, 0xE22) * static_cast<u32>(u1) + pair(0xDDA, 0xDD2) * static_cast<u32>(u2);
    const u32 h = ((mixed >> 16) + half(0xE20)) & 0xFFFF;
    // Each blend has 15-bit weights but shifts by 16, so it also halves the height; 0x4000 with
    // both factors 0 ends as 0x0FFF.
    const u32 h1 = (h * (0x7FFF - t0) + t0 * half(0xE28)) >> 16;
    const u32 y = (h1 * (0x7FFF - m) + m * half(0xE26)) >> 16;
    // The second wave's signed value indexes around 0x4FF, so the address runs from 0x47F to
    // 0x57E, within the 512 bytes loaded.
    const u32 tint = d.read8(static_cast<u32>(0x4FF + u2));
    for (u32 c = 0; c < 3; ++c) {
        // Mixes the second colour towards white by the tint.
        c2[c] = ((tint * 255 + channel(b, c) * (255 - tint)) >> 8) & 0xFF;
        c2[c] = (c2[c] * w + channel(q, c) * t2 + channel(r, c) * t3) >> 16;
        out[c] = (((c1[c] & 0xFF) * t0 + (c2[c] & 0xFF) * (0x7FFF - t0)) >> 15) + 1;
    }
    // Ramp 1 moves alpha from the tint to opaque: at 0x7FFF the shift gives 254 and the added 1
    // makes it 255.
    const u32 alpha = (((((0x7FFF - t1) * tint + t1 * 255) * 2) >> 16) + 1) & 0xFF;
    // The squared ramp is scaled to a byte: 0x7FFF gives 255 and 0x4000 gives 64.
    // emitStripTriangle can use such a byte as alpha.
    d.write32(point + 2 * PLANE, packColor(c1, (t0 * t0) >> 22));
    d.write32(point + 3 * PLANE, packColor(out, alpha));
    return static_cast<u16>(y);
}

// Shades a point whose height is stored in the fourth byte of its colour words. Ramp 1 moves
// colour and height towards the mean of two neighbour points, and ramp 0 then blends the two
// planes.
u16 shadeBlendPoint(u32 point, u32 neighbours, u32 j, const StripShade& shade) {
    const EmulatedMemory d = data();
    // Points with bit 2 set in j average the neighbours on both sides, others the same offset
    // twice: j = 12 reads offsets 16 and 8, j = 8 reads 8 and 8.
    const u32 nh = (neighbours >> 16) + j + (j & 4), nl = (neighbours & 0xFFFF) + j - (j & 4);
    const u32 a = word(point), b = word(point + PLANE);
    const u32 q = word(0xE40), r = word(0xE48);
    const u64 t0 = shade.ramps[0], t1 = shade.ramps[1], t2 = shade.ramps[2], t3 = shade.ramps[3];
    const u64 m = shade.farFactor;
    const u64 w = static_cast<u32>(0xFFFE - t2 - t3);
    const u32 own[2] = {a, b};
    u32 colors[2][3];
    u32 heights[2];
    for (u32 p = 0; p < 2; ++p) {
        const u32 x = word(nh + p * PLANE), y = word(nl + p * PLANE);
        for (u32 c = 0; c < 3; ++c) {
            const u64 mean = (u32{channel(x, c)} + channel(y, c)) >> 1;
            const u64 k = t1 * mean + (0x7FFF - t1) * channel(own[p], c);
            // The doubling makes up for the 15-bit ramp weight in k, so that all three terms have
            // the same scale before the last shift.
            colors[p][c] =
                static_cast<u32>(
                    ((((k * w) >> 16) * 2) + channel(r, c) * t3 + channel(q, c) * t2) >> 16) &
                0xFF;
        }
        // The shift of 9 halves the sum of the neighbours, while the point's own byte needs 8.
        // With ramp 1 at 0, a byte of 100 becomes 12799.
        heights[p] = (static_cast<u32>((t1 * (u32{channel(x, 3)} + channel(y, 3))) >> 9) & 0xFFFF) +
                     (static_cast<u32>(((0x7FFF - t1) * channel(own[p], 3)) >> 8) & 0xFFFF);
    }
    // Blends towards the far level and halves the result: 12799 gives 6399 at far factor 0.
    const auto far = [&](u64 g) { return (g * (0x7FFF - m) + half(0xE26) * m) >> 16; };
    const u64 y = ((0x7FFF - t0) * far(heights[1]) + t0 * far(heights[0])) >> 15;
    u32 out[3];
    for (u32 c = 0; c < 3; ++c)
        out[c] = static_cast<u32>(((colors[1][c] * (0x7FFF - t0) + colors[0][c] * t0) >> 15) + 1);
    const u32 fourth = static_cast<u32>((t0 * t0) >> 22);
    d.write32(point + 2 * PLANE, packColor(colors[0], fourth));
    d.write32(point + 3 * PLANE, packColor(out, fourth));
    return static_cast<u16>(y);
}

// Unpacks the 64-byte set-up command into the DMEM fields that the row commands read. Many values
// are stored twice, 8 bytes apart.
void dmemStripSetup(u32 w0, u32 w1) {
    const Command cmd{currentCommandAddress()};
    const EmulatedMemory d = data();
    d.write8(0xFC, cmd.u8At(1));
    d.write16(0xE20, static_cast<u16>(w0));
    // The low half of w0 is the base height, and this is the same height rounded up to a multiple
    // of 256: 0x1234 gives 0x1300.
    d.write8(0xE28, static_cast<u8>((w0 + 0xFF) >> 8));
    d.write8(0xE29, 0);
    // The 240 bytes end at 0xD58, exactly where the address table begins.
    copyToDmem(w1 >> 8, 0xC68, 240);
    d.write16(0xDD0, cmd.u16At(8));
    d.write16(0xDD8, cmd.u16At(8));
    d.write16(0xDD4, cmd.u16At(10));
    d.write16(0xDDC, cmd.u16At(10));
    d.write32(0xF8, cmd.u32At(12));
    const u32 ramp0[4] = {0xDE0, 0xDF0, 0xE00, 0xE10}, ramp2[4] = {0xDE4, 0xDF4, 0xE04, 0xE14},
              ramp3[4] = {0xDE6, 0xDF6, 0xE06, 0xE16};
    for (u32 i = 0; i < 4; ++i) {
        // The four halves of a ramp come in the order level low, level high, slope low, slope
        // high. Ramp 1 is left to dmemStripUpdate.
        const u16 values[3] = {cmd.u16At(16 + 2 * i), cmd.u16At(24 + 2 * i), cmd.u16At(32 + 2 * i)};
        const u32 targets[3] = {ramp0[i], ramp2[i], ramp3[i]};
        for (u32 k = 0; k < 3; ++k) {
            d.write16(targets[k], values[k]);
            d.write16(targets[k] + 8, values[k]);
        }
    }
    d.write32(0xE40, cmd.u32At(40));
    d.write32(0xE44, cmd.u32At(40));
    // The fourth bytes of the two colour words carry other data: the second wave's phase here, and
    // the high part of the first wave's amplitude below.
    d.write8(0xFD, cmd.u8At(43));
    d.write32(0xE48, cmd.u32At(44));
    d.write32(0xE4C, cmd.u32At(44));
    d.write16(0xE2A, static_cast<u16>(static_cast<s16>(static_cast<s8>(cmd.u8At(47)))));
    d.write32(0xE34, cmd.u32At(48));
    d.write32(0xE3C, cmd.u32At(48));
    d.write16(0xE22, cmd.u16At(52));
    d.write16(0xDD2, cmd.u16At(56));
    d.write16(0xDDA, cmd.u16At(58));
    d.write16(0xE24, cmd.u16At(60));
    d.write16(0xE2C, cmd.u16At(62));
    d.write16(0xDDE, 0x0100);
    d.write8(0xFE, 0);
    d.write8(0xFF, 0);
    d.write32(0xE30, 0x7FFF7FFF);
    d.write32(0xE38, 0x7FFF7FFF);
    for (u32 k = 0; k <= 28; ++k)
        d.write16(DMEM_ADDRESS_TABLE + 2 * k, static_cast<u16>(0x600 + 40 * k));
    d.write8(DMEM_STRIP_SETUP_DONE, 0xFF);
}

// Sets the grid step e, the row stride, ramp 1 and the far level, and clears the colour base and
// the selector history.
void dmemStripUpdate(u32 w0, u32 w1) {
    const Command cmd{currentCommandAddress()};
    const EmulatedMemory d = data();
    const u32 e = cmd.u8At(1), f = cmd.u8At(4);
    d.write16(0xDB8, 0);
    d.write32(DMEM_HISTORY, 0);
    d.write16(0xDBC, static_cast<u16>(w0));
    d.write16(0xDC0, static_cast<u16>(e << 8));
    d.write16(0xDC2, 0xFFFF);
    // Stored as a word, so readers of the half-word at 0xDC6 get 2 * e; the word at 0xDCC likewise
    // puts f at 0xDCE.
    d.write32(0xDC4, 2 * e);
    d.write32(0xDC8, e << 24);
    d.write32(0xDCC, f);
    d.write16(0xDD6, static_cast<u16>(2 * f));
    const u32 ramp1[4] = {0xDE2, 0xDF2, 0xE02, 0xE12};
    for (u32 i = 0; i < 4; ++i) {
        d.write16(ramp1[i], cmd.u16At(8 + 2 * i));
        d.write16(ramp1[i] + 8, cmd.u16At(8 + 2 * i));
    }
    d.write16(0xE26, static_cast<u16>(w1 >> 8));
    d.write16(0xE2E, static_cast<u16>(w1 >> 8));
}

void dmemStripWave(u32 w0, u32 w1) {
    rowCommand(w0, w1, true);
}

void dmemStripBlend(u32 w0, u32 w1) {
    rowCommand(w0, w1, false);
}

// Gives texture coordinates to the cell at which the walk stopped, then resumes the walk by
// emitting that cell. The descriptor, half and row offset must still be those the stop left
// behind.
void dmemStripDraw(u32 w0, u32 w1) {
    StripState& s = chunkedState.strip;
    s.colorBase = static_cast<u16>(w0);
    const u32 at = static_cast<u32>(s.descriptor) - s.half;
    // Coordinates have 5 fraction bits, so 0x0400 is 32.0.
    const f32 sMax = static_cast<s16>(w1 >> 16) / 32.0f,
              tMax = static_cast<s16>(w1 & 0xFFFF) / 32.0f;
    // The first three fields are the corners of the cell's first triangle; 0x1C is the middle
    // corner of its second.
    const u32 fields[4] = {0x12, 0x14, 0x16, 0x1C};
    const f32 coords[4][2] = {{0, tMax}, {sMax, 0}, {0, 0}, {sMax, tMax}};
    for (u32 i = 0; i < 4; ++i) {
        const u32 slot = tableSlot(half(at + fields[i]) + s.rowOffset);
        if (slot >= VERTEX_SLOTS)
            continue;
        vertexArrays.vertices[slot].s = coords[i][0];
        vertexArrays.vertices[slot].t = coords[i][1];
    }
    emitStripRows(WalkStep::Emit);
}
