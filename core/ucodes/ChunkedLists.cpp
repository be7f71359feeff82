// List control, unindexed triangles, nested-command bounds, the vertex sprite and the pending
// sub-list of the chunked microcodes.
#include "core/ucodes/ChunkedLists.h"

#include <algorithm>
#include <cmath>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/ChunkedState.h"

namespace {

// Runs the control flow of microcodes whose lists come in chunks: the first word of a chunk names
// the next chunk in its low 24 bits, and rspState.nextChunk keeps that address per call level
// beside the PC. Unindexed triangles are copied into vertexArrays.dmaVertices and wait there until
// drawUnindexedTriangles sends them on or the list is full. A vertex sprite may first run a
// pending sub-list, which dispatches commands from inside a command; NestedCommandScope and the
// counters in chunkedState bound that work until resetNestedCommands clears them.
GeometryState& gs = geometryState;

// A game that never draws its unindexed list grows it only to this many vertices; the list is
// drawn when full.
constexpr u32 MAX_UNINDEXED_VERTICES = 3 * 4096;

// One limiter shared by the reports below, so a flood of one kind uses up the allowance of the
// others. The command-limit message in countCommand does not go through it.
LimitedLog report(32);

// A level indexes both pcStack and nextChunk, so it must fit the smaller of the two.
bool levelInStack(u32 level) {
    return level < RSP_CHUNK_LEVELS && level < RSP_PC_STACK_SIZE;
}

} // namespace

u32 currentCommandAddress() {
    return levelInStack(rspState.pcIndex) ? rspState.pcStack[rspState.pcIndex] : 0;
}

void skipCommandBytes(u32 bytes) {
    if (levelInStack(rspState.pcIndex))
        rspState.pcStack[rspState.pcIndex] += bytes;
}

// An address outside RDRAM gives 0 instead of a read, so callers cannot tell it from a real opcode
// 0.
u32 opcodeAtAddress(u32 address) {
    const EmulatedMemory memory = rdram();
    return memory.contains(address, 4) ? memory.read32(address) >> 24 : 0;
}

void chunkedCallList(u32, u32 w1) {
    const u32 address = translateSegmentedAddress(w1);
    const u32 level = rspState.pcIndex;
    // Added in 64 bits so that an address near the top of the 32-bit range cannot wrap and pass.
    if (static_cast<u64>(address) + 8 > rdramAddressMask) {
        report("List call to 0x%08x (RDRAM 0x%08x) outside RDRAM: not called\n", w1, address);
        return;
    }
    // Compared as signed values, so a stack size of 0 gives -1 and refuses the call instead of
    // wrapping to a huge limit. With a size of 10, level 8 may still call and level 9 may not.
    if (static_cast<s64>(level) >= static_cast<s64>(commandTable.dlStackSize) - 1 ||
        !levelInStack(level + 1)) {
        report("List call to 0x%08x at level %u: the call stack is full, not called\n", w1, level);
        return;
    }
    // Only a call that pushed names a new list whose header gives the next chunk; a refused one
    // keeps the caller's.
    rspState.pcIndex = level + 1;
    rspState.pcStack[level + 1] = address;
    rspState.nextCmd = opcodeAtAddress(address);
    rspState.nextChunk[level + 1] = rdram().read32(address) & 0xFFFFFF;
}

void chunkedBranchList(u32, u32 w1) {
    const u32 level = rspState.pcIndex;
    if (!levelInStack(level))
        return;
    const u32 before = rspState.pcStack[level];
    // branchDisplayList reports no result, so success is read from whether the PC moved. While
    // resumePending is set, the next chunk is left as it was.
    branchDisplayList(w1);
    // A refused branch keeps the level's next chunk; the PC then still names the branch itself.
    if (rspState.pcStack[level] != before && rspState.resumePending == 0)
        rspState.nextChunk[level] = rdram().read32(rspState.pcStack[level]) & 0xFFFFFF;
}

void chunkedNextChunk(u32, u32) {
    const u32 level = rspState.pcIndex;
    if (!levelInStack(level))
        return;
    // The link must be read before the PC moves and is then replaced by the new chunk's own, so
    // that the following call goes one chunk further.
    const u32 next = rspState.nextChunk[level];
    rspState.pcStack[level] = next;
    // A chunk outside RDRAM ends the list at the loop's address check.
    rspState.nextChunk[level] = rdram().contains(next, 4) ? rdram().read32(next) & 0xFFFFFF : 0;
}

// flatVertex is 0, 1 or 2 and picks which of a, b and c supplies the flat colour; a negative value
// means none. Returns false when the triangle was dropped and nothing was appended.
bool appendUnindexedTriangle(u32 a, u32 b, u32 c, s32 flatVertex) {
    const u32 slots[3] = {a, b, c};
    for (u32 slot : slots)
        if (slot >= VERTEX_SLOTS) {
            report("Triangle with vertex slot %u (of %u) outside the vertex buffer: dropped\n",
                   slot, VERTEX_SLOTS);
            return false;
        }
    VertexArrays& arrays = vertexArrays;
    const TransformedVertex* v = arrays.vertices;
    // A bit left after the AND means all three vertices lie outside the same clip boundary, so no
    // part can be visible. Triangles that merely cross a boundary are kept.
    if ((v[a].clip & v[b].clip & v[c].clip) != 0)
        return false;
    // Grows by doubling from 64 up to the cap: 8192 is followed by 12288, not 16384. At the cap
    // the list is drawn instead, which resets the count to 0 and makes room. v points into the
    // indexed vertices, so the resize does not invalidate it.
    if (arrays.dmaVerticesCount + 3 > arrays.dmaVertices.size()) {
        if (arrays.dmaVertices.size() >= MAX_UNINDEXED_VERTICES)
            drawUnindexedTriangles(0);
        else
            arrays.dmaVertices.resize(std::min<size_t>(
                MAX_UNINDEXED_VERTICES, std::max<size_t>(64, 2 * arrays.dmaVertices.size())));
    }
    const bool shade = (gs.geometryMode & GEOMETRY_MODE_SHADE) != 0;
    const bool smooth =
        (gs.geometryMode & static_cast<u32>(microcodeConstants.smoothShadingBit)) != 0;
    const bool primDepth = (rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0;
    const RdpPrimColor& prim = rdpState.primColor;
    for (u32 k = 0; k < 3; ++k) {
        TransformedVertex& out = arrays.dmaVertices[arrays.dmaVerticesCount++];
        out = v[slots[k]];
        // Without shading only the flat fields take the primitive colour. With flat shading the
        // chosen vertex's colour goes into both sets, so either one reads the same.
        if (!shade) {
            out.flatR = prim.r;
            out.flatG = prim.g;
            out.flatB = prim.b;
            out.flatA = prim.a;
        } else if (flatVertex >= 0 && !smooth) {
            const TransformedVertex& flat = v[slots[flatVertex]];
            out.r = out.flatR = flat.r;
            out.g = out.flatG = flat.g;
            out.b = out.flatB = flat.b;
            out.a = out.flatA = flat.a;
        }
        // Multiplied by w in advance, so that the later division z / w gives the primitive depth
        // at each corner.
        if (primDepth)
            out.z = out.w * rdpState.primDepth.z;
    }
    return true;
}

void drawUnindexedTriangles(u32 clearBits) {
    VertexArrays& arrays = vertexArrays;
    if (arrays.dmaVerticesCount == 0)
        return;
    const u32 saved = gs.geometryMode;
    // The mode is changed for this one draw. The change flag is raised on both sides of it: first
    // so the draw sees the reduced mode, then so the next one picks up the restored mode.
    gs.geometryMode &= ~clearBits;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
    primitiveSink().drawTriangleList(arrays.dmaVerticesCount);
    arrays.dmaVerticesCount = 0;
    gs.geometryMode = saved;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

// Either limit leaves m_entered false, and the caller must check entered() before running
// anything. Only the depth limit is reported here.
NestedCommandScope::NestedCommandScope(const char* what) : m_what(what), m_entered(false) {
    ChunkedMicrocodeState& s = chunkedState;
    if (s.nestingDepth >= MAX_NESTING_DEPTH) {
        if (report.take()) {
            logMessage(LOG_LEVEL_ERROR, "%s: commands nested %u deep: not run\n", what,
                       s.nestingDepth);
        }
        return;
    }
    if (s.nestedCommands >= MAX_NESTED_COMMANDS_PER_LIST)
        return;
    ++s.nestingDepth;
    m_entered = true;
}

NestedCommandScope::~NestedCommandScope() {
    // A refused scope never raised the depth, so lowering it here would unbalance the scopes
    // around it.
    if (m_entered)
        --chunkedState.nestingDepth;
}

bool NestedCommandScope::countCommand() {
    ChunkedMicrocodeState& s = chunkedState;
    if (s.nestedCommands >= MAX_NESTED_COMMANDS_PER_LIST) {
        // The counter is pushed one past the limit as a mark that the message was written, so it
        // appears once until resetNestedCommands.
        if (s.nestedCommands == MAX_NESTED_COMMANDS_PER_LIST) {
            ++s.nestedCommands;
            logMessage(LOG_LEVEL_ERROR,
                       "%s: more than %u commands run from inside commands in one display "
                       "list: the rest are not run\n",
                       m_what, MAX_NESTED_COMMANDS_PER_LIST);
        }
        return false;
    }
    ++s.nestedCommands;
    return true;
}

void resetNestedCommands() {
    chunkedState.nestingDepth = 0;
    chunkedState.nestedCommands = 0;
    chunkedState.subListRunning = false;
}

void setVertexColor(TransformedVertex& v, u32 rgba) {
    v.r = ((rgba >> 24) & 0xFF) / 255.0f;
    v.g = ((rgba >> 16) & 0xFF) / 255.0f;
    v.b = ((rgba >> 8) & 0xFF) / 255.0f;
    v.a = (rgba & 0xFF) / 255.0f;
}

// Each scale is a 16.16 number split over two words, with S in the upper halves and T in the lower
// ones. Source 100 with whole 1 and fraction 0x8000 gives 100 + 50 = 150. The product wraps to 16
// bits: 20000 times 2 is 40000, which becomes -25536.
void setScaledTexCoords(TransformedVertex& v, s16 sourceS, s16 sourceT, f32 unit) {
    const u32 scaleInt = gs.texCoordScaleInt, scaleFrac = gs.texCoordScaleFrac;
    auto scaled = [](s16 source, u32 whole, u32 fraction) {
        const s64 product = static_cast<s64>(source) * static_cast<s64>(whole) +
                            ((static_cast<s64>(source) * static_cast<s64>(fraction)) >> 16);
        return static_cast<s16>(static_cast<u16>(static_cast<u64>(product) & 0xFFFF));
    };
    v.s = scaled(sourceS, scaleInt >> 16, scaleFrac >> 16) * unit;
    v.t = scaled(sourceT, scaleInt & 0xFFFF, scaleFrac & 0xFFFF) * unit;
}

// Writes 8 bytes, high byte first whatever the host's order, with a zero fourth halfword: x = -2
// starts the record with FF FE.
void writePositionRecord(u8* record, s16 x, s16 y, s16 z) {
    const s16 values[4] = {x, y, z, 0};
    for (u32 i = 0; i < 4; ++i) {
        record[2 * i] = static_cast<u8>(static_cast<u16>(values[i]) >> 8);
        record[2 * i + 1] = static_cast<u8>(values[i]);
    }
}

void transformPositionRecords(const u8* records, u32 count, u32 first) {
    // The transform reads emulated memory, whose words are held in host order.
    u8 staged[VERTEX_SLOTS * OBJECT_POSITION_SIZE];
    const u32 bytes = std::min(count, VERTEX_SLOTS) * OBJECT_POSITION_SIZE;
    // i ^ 3 reverses the bytes within each 4-byte word: byte 0 goes to 3, byte 1 to 2.
    for (u32 i = 0; i < bytes; ++i)
        staged[i ^ 3] = records[i];
    const EmulatedMemory view(staged, bytes, "Staged vertices");
    transformVertexRange(view, 0, static_cast<s32>(first), static_cast<s32>(count));
}

void drawVertexSprite(const VertexSpriteParams& p) {
    const u32 slot = ((p.w0 >> 8) & 0xFF) / 5;
    const TransformedVertex& v = vertexArrays.vertices[slot];
    if (v.clip != 0)
        return;
    const ViewportState& vp = gs.viewport;
    const f32 centreX = v.x / v.w * vp.vscale[0] + vp.vtrans[0];
    const f32 centreY = vp.vtrans[1] - v.y / v.w * vp.vscale[1];
    // Truncation turns a w between 0 and 1 into 0, which would divide by zero in the size below,
    // so 1 is the least depth used.
    u32 depth = static_cast<u32>(truncateToInt32(v.w));
    if (depth <= 1)
        depth = 1;
    const bool swap = (p.w0 & 1) != 0;
    const u64 w = swap ? p.height : p.width, h = swap ? p.width : p.height;
    // The products are formed in 64 bits, and the shift drops 16 fraction bits. The result counts
    // half pixels: a sizeX of 40 gives fx = 10 and a rectangle 20 pixels wide.
    const u32 sizeX = static_cast<u32>(((u64{p.factorX} * p.viewportX * w) / depth) >> 16);
    const u32 sizeY = static_cast<u32>(((u64{p.factorY} * p.viewportY * h) / depth) >> 16);
    const f32 fx = static_cast<f32>(sizeX) * 0.25f, fy = static_cast<f32>(sizeY) * 0.25f;
    const f32 x0 = centreX - fx, x1 = centreX + fx, y0 = centreY - fy, y1 = centreY + fy;
    // Written as negated comparisons so that NaN corners are rejected too. The zero sizes have to
    // be caught here because both are divisors further down.
    if (!(x1 - x0 > 0.0f) || !(y1 - y0 > 0.0f) || sizeX == 0 || sizeY == 0)
        return;

    // Gives the fraction of a number as 16 bits, without its sign: 2.25 becomes 0x4000.
    auto fractionBits = [](f32 value) {
        f64 whole;
        const f64 fraction = std::fabs(std::modf(static_cast<f64>(value), &whole));
        return static_cast<u32>(truncateToInt32(fraction * 65536.0)) & 0xFFFF;
    };
    const u32 fracS = fractionBits(gs.combined[0][0]);
    const u32 fracT = fractionBits(gs.combined[0][1]);
    // Texture width 32 over sizeX 64 with no fraction is 0x200000 / 64 = 32768, and shifted by 10
    // it is 32, later passed on as 32 / 1024. When swapped, S runs down the screen, so it is
    // divided by the vertical size.
    s32 dsdx = static_cast<s16>(
        static_cast<u16>(((u32{p.textureWidth} << 16 | fracS) / (swap ? sizeY : sizeX)) >> 10));
    s32 dtdy = static_cast<s16>(
        static_cast<u16>(((u32{p.textureHeight} << 16 | fracT) / (swap ? sizeX : sizeY)) >> 10));
    s32 s0 = 0, t0 = 0;
    // Mirroring starts at the far edge of the texture and steps backwards; the next test does the
    // same for T.
    if ((p.w0 & 2) != 0) {
        dsdx = -dsdx;
        s0 = p.textureWidth;
    }
    if ((p.w0 & 4) != 0) {
        dtdy = -dtdy;
        t0 = p.textureHeight;
    }
    const s64 stepX = swap ? dtdy : dsdx, stepY = swap ? dsdx : dtdy;
    const s64 sStart = x0 > 0.0f ? s0 - 16 : s0 - 512 * stepX * truncateToInt32(4.0 * x0) - 16;
    const s64 tStart = y0 > 0.0f ? t0 - 16 : t0 - 512 * stepY * truncateToInt32(4.0 * y0) - 16;

    // Must come before the writes below, since the sub-list's commands may set primitive depth and
    // colour themselves and would overwrite the sprite's values. The corners are already computed,
    // so it no longer affects those.
    if (p.runSubList)
        runPendingSubList();
    rdpState.primDepth.z = v.z / v.w * vp.vscale[2] + vp.vtrans[2];
    rdpState.primDepth.dz = 0.0f;
    RdpPrimColor& prim = rdpState.primColor;
    prim.r = ((p.color >> 24) & 0xFF) / 255.0f;
    prim.g = ((p.color >> 16) & 0xFF) / 255.0f;
    prim.b = ((p.color >> 8) & 0xFF) / 255.0f;
    prim.a = (p.color & 0xFF) / 255.0f;
    // With this mode bit set, the vertex's alpha replaces the one in p.color; the other two
    // primitive values are converted back to integers and passed on unchanged.
    if ((gs.geometryMode & 0x10000) != 0) {
        const u32 alpha = static_cast<u32>(truncateToInt32(v.a * 255.0f)) & 0xFF;
        setPrimColor((p.color >> 24) & 0xFF, (p.color >> 16) & 0xFF, (p.color >> 8) & 0xFF, alpha,
                     static_cast<u32>(truncateToInt32(prim.l * 255.0f)) & 0xFF,
                     static_cast<u32>(truncateToInt32(prim.m * 32.0f)) & 0x1F);
    }
    textureRectangle(gs.textureTile, x0, y0, x1, y1,
                     static_cast<s16>(static_cast<u16>(static_cast<u64>(sStart) & 0xFFFF)),
                     static_cast<s16>(static_cast<u16>(static_cast<u64>(tStart) & 0xFFFF)),
                     static_cast<s16>(dsdx) / 1024.0f, static_cast<s16>(dtdy) / 1024.0f, swap);
}

void runPendingSubList() {
    ChunkedMicrocodeState& s = chunkedState;
    const EmulatedMemory data = dmem();
    const u32 address = data.read32(DMEM_PENDING_SUBLIST) & 0xFFFFFF;
    // The flag stops recursion: a command inside the sub-list can draw a vertex sprite, which
    // would start the same list again while its address is still pending.
    if (address == 0 || s.subListRunning)
        return;
    NestedCommandScope scope("Pending sub-list");
    const u32 entryLevel = rspState.pcIndex;
    const EmulatedMemory memory = rdram();
    if (!scope.entered() || !levelInStack(entryLevel + 1) || !memory.contains(address, 8)) {
        report("Pending sub-list at 0x%06x from level %u: not run\n", address, entryLevel);
        // Cleared on refusal as well, or each later sprite would try the same address again.
        data.write32(DMEM_PENDING_SUBLIST, 0);
        return;
    }
    s.subListRunning = true;
    const u32 level = entryLevel + 1;
    rspState.pcIndex = level;
    rspState.nextChunk[level] = memory.read32(address) & 0xFFFFFF;
    // Starts past the 8-byte header, whose link was taken just above.
    rspState.pcStack[level] = address + 8;
    const u32 savedW0 = rspState.w0, savedW1 = rspState.w1, savedCmd = rspState.cmd;
    const u32 savedNext = rspState.nextCmd;
    u32 w0 = 0, w1 = 0;
    // A handler of the sub-list may call, branch or end lists: the runner follows whatever
    // level is current, and stops when that leaves the sub-list's own level or RDRAM.
    while (rspState.halt == 0 && rspState.pcIndex == level) {
        const u32 pc = rspState.pcStack[level];
        if (!memory.contains(pc, 8)) {
            report("Pending sub-list ran out of RDRAM at 0x%08x (level %u)\n", pc, level);
            break;
        }
        if (!scope.countCommand())
            break;
        w0 = memory.read32(pc);
        w1 = memory.read32(pc + 4);
        rspState.w0 = w0;
        rspState.w1 = w1;
        rspState.cmd = w0 >> 24;
        if (w0 == 0xB8000000 && w1 == 0xFFFFFFFF)
            break;
        rspState.nextCmd = opcodeAtAddress(pc + 8);
        commandTable.handlers[rspState.cmd](w0, w1);
        if (rspState.pcIndex != level)
            break;
        // The PC stays on a command while its handler runs. A jump on the same level, such as
        // chunkedNextChunk, leaves it on the new chunk's header, which this step then passes over.
        rspState.pcStack[level] += 8;
        // An upcoming 0xBD ends the sub-list without being run, and the words of the last command
        // are left in DMEM.
        if (rspState.nextCmd == 0xBD) {
            data.write32(0xE58, w0);
            data.write32(0xE5C, w1);
            break;
        }
    }
    // Back on the level the runner started from, whatever the sub-list's handlers pushed or
    // popped.
    rspState.pcIndex = entryLevel;
    // The sprite's own command is still in progress, so its words and the look-ahead opcode are
    // put back for whatever reads them afterwards.
    rspState.w0 = savedW0;
    rspState.w1 = savedW1;
    rspState.cmd = savedCmd;
    rspState.nextCmd = savedNext;
    data.write32(DMEM_PENDING_SUBLIST, 0);
    s.subListRunning = false;
}
