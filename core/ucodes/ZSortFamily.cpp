// The z-sort microcode (type 15): object lists drawn in list order, RDP sub-lists, and the commands
// that transform and light points into DMEM records.
#include "core/ucodes/ZSortFamily.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/MatrixMath.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/ListWorkBudget.h"

namespace {

// Runs z-sort display lists. A draw command walks a linked list of object records, and each object
// runs its RDP sub-lists and then draws its ready-made screen vertices as a strip. Other commands
// copy blocks between RDRAM and DMEM, load matrices, lights and the viewport, and turn points and
// normals in DMEM into screen records, colours and texture coordinates. They meet in the shared
// geometry state and in zsortState, so the matrices, lights and viewport must be loaded before the
// points that depend on them. A common work budget limits both the object walk and the sub-lists.
GeometryState& gs = geometryState;

// The real microcode addresses DMEM from 0x400 up.
constexpr s64 DMEM_BASE = 0x400;
constexpr u32 OTHER_MODE_H_TEXTURE_LOD_HALF = 1u << 19;

// Bad game data repeats every frame; the first few are logged.
LimitedLog report(32, "Further z-sort errors are not logged\n");

// The result is signed because an address below 0x400 gives a negative offset: 0x3F0 becomes
// -0x10. Callers pass it to zsortDmemFits before reading. The mask drops the higher bits, so a
// command word only has to be shifted into place.
s64 dmemField(u32 field) {
    return static_cast<s64>(field & 0xFFF) - DMEM_BASE;
}

// The offset must already have passed zsortDmemFits, because the cast would turn a negative one
// into a huge address. The byte is sign-extended, so 0xFF reads as -1.
s8 dmemS8(const EmulatedMemory& m, s64 offset) {
    return static_cast<s8>(m.read8(static_cast<u32>(offset)));
}

// The matrix of a type-15 matrix code, or null.
f32 (*matrixOfCode(u32 code))[4] {
    // The pointer leads straight into the live geometry state, so a write through it changes the
    // matrix in use. A model-view index past the stack yields null, as an unknown code does, and
    // callers have to test for it.
    switch (code) {
    case 4:
        return gs.modelViewIndex < MODELVIEW_STACK_ENTRIES ? gs.modelView[gs.modelViewIndex]
                                                           : nullptr;
    case 6:
        return gs.projection;
    case 8:
        return gs.combined;
    default:
        return nullptr;
    }
}

// Unlike matrixOfCode(4), this clamps an index past the stack to the last entry, so lighting has a
// matrix to work with without a null test.
const f32 (&currentModelView())[4][4] {
    return gs.modelView[std::min<u32>(gs.modelViewIndex, MODELVIEW_STACK_ENTRIES - 1)];
}

// Row vector times the upper 3 x 3, normalised when not zero.
void rotateNormalize(const f32 (&in)[3], const f32 (&m)[4][4], f32 (&out)[3]) {
    // The input and output must be different arrays: each output component needs all three inputs,
    // and the first one written would spoil the next two.
    for (u32 j = 0; j < 3; ++j)
        out[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j];
    const f32 length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    // A zero vector stays zero instead of becoming NaN. Its dot product with each light is then 0,
    // which leaves just the ambient colour.
    if (length != 0.0f)
        for (f32& c : out)
            c /= length;
}

// The vertex lighting of the software path: ambient plus every light facing the normal.
void lightInSoftware(const f32 (&n)[3], f32 (&color)[3]) {
    // ZSort_SetLights only raises this flag, so the transformed directions have to be brought up
    // to date before the dot products below use them.
    if ((gs.changed & GEOMETRY_CHANGED_LIGHTS) != 0)
        transformLightDirections();
    // The ambient colour sits in the slot right after the lights: with two lights, slots 0 and 1
    // are lights and slot 2 is ambient. The clamp keeps that extra slot inside the table.
    const u32 lights = std::min<u32>(gs.numLights, LIGHT_ENTRIES - 1);
    for (u32 c = 0; c < 3; ++c)
        color[c] = gs.lightColor[lights][c];
    for (u32 i = 0; i < lights; ++i) {
        const f32 d = dot3(n[0], n[1], n[2], gs.transformedLightDirection[i]);
        if (d > 0.0f)
            for (u32 c = 0; c < 3; ++c)
                color[c] += d * gs.lightColor[i][c];
    }
    // Several lights can add up to more than 1. Without the limit, a sum of 1.2 on a full colour
    // byte would give 306, which wraps to 50 when stored.
    for (f32& c : color)
        c = std::min(c, 1.0f);
}

// After a viewport change: smooth shading and texturing from tile 0 at unit scale.
void commonViewportReset() {
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
    gs.geometryMode |= static_cast<u32>(microcodeConstants.smoothShadingBit) | GEOMETRY_MODE_SHADE;
    gs.textureScaleS = gs.textureScaleT = 1.0f;
    gs.textureLevel = 0;
    gs.textureOn = 1;
    gs.textureTile = 0;
}

// Bytes an object record spans, by type: its sub-lists and its vertices.
constexpr u32 objectRecordSize[8] = {16, 8 + 3 * 8, 16 + 3 * 16, 8 + 4 * 8, 16 + 4 * 16, 4, 4, 4};

// Emits the vertices as one strip, so three give a triangle and four give two triangles sharing an
// edge. The caller must have checked that the records lie in RDRAM; zsortDrawObjectList does so
// with the size table before it calls the draw routine.
void drawPrimitive(const EmulatedMemory& memory, u32 vertices, u32 count, bool textured) {
    vertexArrays.reserveDmaVertices(count);
    const u32 stride = textured ? 16 : 8;
    for (u32 i = 0; i < count; ++i) {
        const u32 record = vertices + stride * i;
        TransformedVertex& v = vertexArrays.dmaVertices[i];
        v = zsortScreenVertex(memory, record, textured);
        if (textured) {
            // This word has the inverse-depth form that zsortWritePoint produces from W * 31, so
            // dividing again restores W. For W = 2 the depth is 62, the stored word is 34636833,
            // and 0x7FFFFFFF / 34636833 is 62 again, which over 31 gives 2. Zero cannot be divided
            // by and takes the largest depth.
            const s32 q = static_cast<s32>(memory.read32(record + 12));
            v.w = q == 0 ? static_cast<f32>(0x7FFFFFFF) / 31.0f
                         : static_cast<f32>(0x7FFFFFFF / q) / 31.0f;
        } else {
            v.w = 1.0f;
        }
    }
    vertexArrays.dmaVerticesCount = count;
    primitiveSink().drawScreenTriangles(count, PRIMITIVE_TRIANGLE_STRIP);
}

// Types 1 and 3 hold one sub-list address at +4 and 8-byte vertices from +8. Types 0, 2 and 4 hold
// three addresses at +4, +8 and +12, and the last two of these types have 16-byte textured
// vertices from +16. Sub-lists run before the primitive because they set the RDP state it is drawn
// with.
void drawObject(const EmulatedMemory& memory, u32 type, u32 record) {
    switch (type) {
    case 1:
    case 3:
        zsortRunCachedSubList(zsortState.subListCache, 0, memory.read32(record + 4));
        drawPrimitive(memory, record + 8, type == 1 ? 3 : 4, false);
        break;
    case 0:
    case 2:
    case 4:
        for (u32 slot = 0; slot < 3; ++slot)
            zsortRunCachedSubList(zsortState.subListCache, slot,
                                  memory.read32(record + 4 + 4 * slot));
        // Type 0 has no vertices: it only runs its sub-lists, and its record size of 16 covers
        // just the link and the three addresses.
        if (type != 0)
            drawPrimitive(memory, record + 16, type == 2 ? 3 : 4, true);
        break;
    // Types 5 to 7 draw nothing, but the walk still follows their link to the next object.
    default:
        break;
    }
}

// The commands routed here change no state and leave only a debug message.
void ignored(const char* name) {
    logMessage(LOG_LEVEL_DEBUG, "%s Ignored\n", name);
}
void interpolate(u32, u32) {
    ignored("ZSort_Interpolate");
}
void lightingL(u32, u32) {
    ignored("ZSort_LightingL");
}
void mtxRnsp(u32, u32) {
    ignored("ZSort_MTXRNSP");
}
void linkSubDl(u32, u32) {
    ignored("ZSort_LinkSubDL");
}
void setSubDl(u32, u32) {
    ignored("ZSort_SetSubDL");
}
void waitSignal(u32, u32) {
    ignored("ZSort_WaitSignal");
}
void sendSignal(u32, u32) {
    ignored("ZSort_SendSignal");
}

struct Slot {
    u8 opcode;
    CommandHandler handler;
};

// Indexed by the top byte of a command. Opcodes without an entry keep the handler the table
// already holds. Sub-lists dispatch through the same table, except that ZSort_RunRdpList takes
// 0xDF itself as the end of the sub-list, so baseEndDisplayList is not reached from there.
const Slot zsortLayout[] = {
    {0x00, baseFlush},
    {0x80, ZSort_DrawObjects},
    {0x81, ZSort_RunRdpList},
    {0xB3, storeRdpHalf2},
    {0xB4, gatherRdpCommand},
    {0xB6, baseClearGeometryMode},
    {0xB7, baseSetGeometryMode},
    {0xBB, baseTexture},
    {0xBE, baseCullA},
    {0xD0, interpolate},
    {0xD1, ZSort_SetLights},
    {0xD2, ZSort_LightVertices},
    {0xD3, lightingL},
    {0xD4, mtxRnsp},
    {0xD5, ZSort_MultiplyMatrices},
    {0xD6, ZSort_TransformPoints},
    {0xD7, linkSubDl},
    {0xD8, setSubDl},
    {0xD9, waitSignal},
    {0xDA, sendSignal},
    {0xDB, baseMoveWord},
    {0xDC, ZSort_MoveMem},
    {0xDE, baseDisplayList},
    {0xDF, baseEndDisplayList},
    {0xE2, baseSetOtherModeLow},
    {0xE3, baseSetOtherModeHigh},
    {0xED, ZSort_SetScissor},
};

void installZSort(u32) {
    setBaseModeBits();
    for (const Slot& s : zsortLayout)
        commandTable.handlers[s.opcode] = s.handler;
}

} // namespace

bool zsortDmemFits(const char* command, s64 offset, u64 length) {
    // The sign is tested before the cast, since a negative offset would otherwise become a huge
    // unsigned value. The sum is 64-bit, so it cannot wrap for the ranges used here.
    if (offset >= 0 && static_cast<u64>(offset) + length <= DMEM_SIZE)
        return true;
    if (report.take()) {
        logMessage(LOG_LEVEL_ERROR, "%s: DMEM range at %lld of %llu bytes outside DMEM: skipped\n",
                   command, static_cast<long long>(offset),
                   static_cast<unsigned long long>(length));
    }
    return false;
}

// The depth lives in one static variable so that nested runs count against the same limit. It is
// returned by reference because ZSort_RunRdpList raises and lowers it in place.
u32& zsortNesting() {
    static u32 depth = 0;
    return depth;
}

// Yields scale x, y, z and a fog value in h[0] to h[3], then translation x, y, z and a second fog
// value in h[4] to h[7]. On failure h is left unwritten, so callers must stop there.
bool zsortReadViewport(u32 address, s16 (&h)[8]) {
    u32 offset;
    if (!translateBlock("Z-sort viewport", address, 16, offset))
        return false;
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < 8; ++i)
        h[i] = static_cast<s16>(memory.read16(offset + 2 * i));
    return true;
}

void zsortApplyViewport(const s16 (&h)[8]) {
    ViewportState& v = gs.viewport;
    // X and y are in quarter pixels and z is in 1/1024 steps. With h[0] = h[4] = 640, scale and
    // translation are both 160, so the rectangle derived below starts at x = 0 and is 320 wide.
    v.vscale[0] = h[0] / 4.0f;
    v.vscale[1] = h[1] / 4.0f;
    v.vscale[2] = h[2] / 1024.0f;
    v.vtrans[0] = h[4] / 4.0f;
    v.vtrans[1] = h[5] / 4.0f;
    v.vtrans[2] = h[6] / 1024.0f;
    setFogFactors(h[3], h[7]);
    v.x = v.vtrans[0] - v.vscale[0];
    v.y = v.vtrans[1] - v.vscale[1];
    v.width = 2.0f * v.vscale[0];
    v.height = 2.0f * v.vscale[1];
    v.nearz = v.vtrans[2] - v.vscale[2];
    v.farz = v.vtrans[2] + v.vscale[2];
    gs.changed |= GEOMETRY_CHANGED_VIEWPORT;
}

// The factor 4 makes projected points come out in quarter pixels, the unit zsortScreenVertex
// divides by 4 again. These are copies, so they have to be refreshed after each viewport change.
void zsortScreenFactors(f32 (&factors)[4]) {
    const ViewportState& v = gs.viewport;
    factors[0] = 4.0f * v.vscale[0];
    factors[1] = 4.0f * v.vscale[1];
    factors[2] = 4.0f * v.vtrans[0];
    factors[3] = 4.0f * v.vtrans[1];
}

// The low three bits of an object address are its type and the rest locates the record: 0x00123452
// is type 2 at 0x123450. The first word of the record is the next object's address with its own
// type bits, and zero ends the list. Sizes and draw routine are parameters because they depend on
// the record layout.
void zsortDrawObjectList(u32 address, const u32 (&recordSize)[8], ZSortObjectDraw draw) {
    const EmulatedMemory memory = rdram();
    for (u32 objects = 0; address != 0; ++objects) {
        // A list that links back to itself never reaches a zero address, so the count ends it.
        if (objects >= ZSORT_MAX_OBJECTS) {
            report("Z-sort object list ran past %u objects: ended\n", ZSORT_MAX_OBJECTS);
            return;
        }
        if (!spendListWork())
            return;
        const u32 type = address & 7;
        const u32 record = translateSegmentedAddress(address & ~7u);
        // The size for the type covers the vertices as well, so this one test lets the draw
        // routine read the whole record without further checks.
        if (!memory.contains(record, recordSize[type])) {
            report("Z-sort object 0x%08x outside RDRAM: list ended\n", address);
            return;
        }
        // Read first: the object's sub-lists may write RDRAM.
        const u32 next = memory.read32(record);
        draw(memory, type, record);
        address = next;
    }
}

// Skips a sub-list when the same slot ran it last. Addresses A, A, B, A in one slot cause three
// runs, because only the latest is remembered. In a cleared cache, a zero address counts as
// already run.
void zsortRunCachedSubList(u32 (&cache)[3], u32 slot, u32 address) {
    if (address == cache[slot])
        return;
    cache[slot] = address;
    ZSort_RunRdpList(0, address);
}

// Positions are signed quarter pixels and colour bytes become 0 to 1. The w field stays zero here,
// and the caller has to fill it in.
TransformedVertex zsortScreenVertex(const EmulatedMemory& memory, u32 record, bool textured) {
    TransformedVertex v{};
    v.x = static_cast<s16>(memory.read16(record)) / 4.0f;
    v.y = static_cast<s16>(memory.read16(record + 2)) / 4.0f;
    v.r = memory.read8(record + 4) / 255.0f;
    v.g = memory.read8(record + 5) / 255.0f;
    v.b = memory.read8(record + 6) / 255.0f;
    v.a = memory.read8(record + 7) / 255.0f;
    if (textured) {
        // The mode bit doubles the scale: a raw coordinate of 64 becomes 2 when it is set and 1
        // when it is clear. It is read per vertex, after the object's sub-lists may have changed
        // it.
        const f32 stScale =
            (rdpState.otherModeH & OTHER_MODE_H_TEXTURE_LOD_HALF) != 0 ? 1.0f / 32 : 1.0f / 64;
        v.s = static_cast<s16>(memory.read16(record + 8)) * stScale;
        v.t = static_cast<s16>(memory.read16(record + 10)) * stScale;
    }
    return v;
}

// Uses the combined matrix as it stands, so updateCombinedMatrix must have run first. The point
// has an implied fourth component of 1, which is why the last row is added unscaled. The
// perspective divide is left to the caller.
void zsortTransformPoint(const EmulatedMemory& data, u32 in, f32 (&clip)[4]) {
    const f32(&m)[4][4] = gs.combined;
    const f32 x = static_cast<s16>(data.read16(in));
    const f32 y = static_cast<s16>(data.read16(in + 2));
    const f32 z = static_cast<s16>(data.read16(in + 4));
    for (u32 j = 0; j < 4; ++j)
        clip[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
}

void zsortWritePoint(const EmulatedMemory& data, u32 out, s32 screenX, s32 screenY, s32 depth,
                     const f32 (&clip)[4], u32 flags, u32 fog) {
    // A depth of zero would be a division by zero and takes the largest value instead.
    const u32 inverseDepth = depth != 0 ? static_cast<u32>(0x7FFFFFFF / depth) : 0x7FFFFFFF;
    // The low half is masked because a negative y would otherwise set the bits of x: x = 1 and y =
    // -1 must give 0x0001FFFF.
    data.write32(out, static_cast<u32>(screenX) << 16 | (static_cast<u32>(screenY) & 0xFFFF));
    data.write32(out + 4, inverseDepth);
    data.write32(out + 8, static_cast<u32>(truncateToInt32(clip[0])) << 16 |
                              (static_cast<u32>(truncateToInt32(clip[1])) & 0xFFFF));
    // The fog value must already be within 0 to 255, as a larger one would spill into the flags
    // above it.
    data.write32(out + 12,
                 flags << 24 | fog << 16 | (static_cast<u32>(truncateToInt32(clip[3])) & 0xFFFF));
}

// Interprets commands until 0xDF, a limit or the end of RDRAM. It serves both as a command handler
// and as the runner behind zsortRunCachedSubList, and a sub-list holding command 0x81 enters it
// again, hence the nesting limit.
void ZSort_RunRdpList(u32, u32 w1) {
    const u32 start = translateSegmentedAddress(w1) & ~3u;
    // An address that translates to 0 to 3 means there is no sub-list.
    if (start / 4 == 0)
        return;
    u32& nesting = zsortNesting();
    if (nesting >= ZSORT_MAX_NESTING) {
        report("Z-sort sub-list 0x%08x nested deeper than %u lists: not run\n", w1,
               ZSORT_MAX_NESTING);
        return;
    }
    ++nesting;
    const EmulatedMemory memory = rdram();
    // The old value is saved, not assumed to be zero, so that a nested list returning leaves the
    // outer one still marked as processing. Every exit from the loop is a break, so the restore
    // and the nesting decrement below are reached.
    const u8 wasProcessing = rspState.processingRdpList;
    rspState.processingRdpList = 1;
    u32 address = start;
    for (u32 steps = 0;; ++steps) {
        if (steps >= ZSORT_MAX_SUB_LIST_COMMANDS) {
            report("Z-sort sub-list 0x%08x ran past %u commands: ended\n", start,
                   ZSORT_MAX_SUB_LIST_COMMANDS);
            break;
        }
        // Only four bytes are tested at first, since an end command may be the last word of RDRAM.
        // The full length is tested once the opcode is known.
        if (!memory.contains(address, 4)) {
            report("Z-sort sub-list leaves RDRAM at 0x%08x: ended\n", address);
            break;
        }
        if (!spendListWork())
            break;
        const u32 c0 = memory.read32(address);
        const u32 opcode = c0 >> 24;
        if (opcode == 0xDF)
            break;
        // Texture rectangles span 24 bytes: their extra operands are the words at +12 and +20, and
        // the words at +8 and +16 are passed over. The operands must be in rdpFifo before the
        // handler runs.
        const bool texrect = opcode == 0xE4 || opcode == 0xE5;
        if (!memory.contains(address, texrect ? 24 : 8)) {
            report("Z-sort sub-list leaves RDRAM at 0x%08x: ended\n", address);
            break;
        }
        const u32 c1 = memory.read32(address + 4);
        if (texrect) {
            rdpFifo.w2 = memory.read32(address + 12);
            rdpFifo.w3 = memory.read32(address + 20);
            address += 24;
        } else {
            address += 8;
        }
        commandTable.handlers[opcode](c0, c1);
    }
    rspState.processingRdpList = wasProcessing;
    --nesting;
}

void ZSort_DrawObjects(u32 w0, u32 w1) {
    // Other commands may have changed the RDP state since the last draw, so sub-lists run then
    // cannot be taken as still in effect. The cache is cleared once for both lists, so the second
    // can reuse what the first ran.
    std::memset(zsortState.subListCache, 0, sizeof zsortState.subListCache);
    zsortDrawObjectList(w0, objectRecordSize, drawObject);
    zsortDrawObjectList(w1, objectRecordSize, drawObject);
}

void ZSort_SetLights(u32, u32 w1) {
    // The field holds the count less one, so there is at least one light.
    const u32 n = ((w1 >> 12) & 0xFF) + 1;
    if (n < LIGHT_ENTRIES) {
        gs.numLights = n;
        gs.changed |= GEOMETRY_CHANGED_LIGHTS;
    }
    // A count the light table cannot hold keeps the lights there are.
    const u32 lights = std::min<u32>(gs.numLights, LIGHT_ENTRIES - 1);
    const s64 b = dmemField(w1);
    // The ambient colour and the lights, then the look-at vectors after the n records.
    if (!zsortDmemFits("ZSort_SetLights", b, 8 + 24 * static_cast<u64>(lights)))
        return;
    const EmulatedMemory memory = dmem();
    for (u32 c = 0; c < 3; ++c)
        gs.lightColor[lights][c] = memory.read8(static_cast<u32>(b + c)) / 255.0f;
    // After 8 bytes for the ambient colour come 24-byte records with the colour at +0 and the
    // direction at +8. For two lights, the colours are at b + 8 and b + 32 and the directions at b
    // + 16 and b + 40.
    for (u32 i = 0; i < lights; ++i)
        for (u32 c = 0; c < 3; ++c) {
            gs.lightColor[i][c] = memory.read8(static_cast<u32>(b + 8 + 24 * i + c)) / 255.0f;
            gs.lightDirection[i][c] = dmemS8(memory, b + 16 + 24 * i + c);
        }
    // The two vectors are three bytes each and start 24 bytes apart, which makes 27 in all. When
    // they do not fit, the lights loaded above stay in effect and the old look-at vectors are
    // kept.
    if (!zsortDmemFits("ZSort_SetLights look-at", b + 16 + 24 * static_cast<s64>(n), 27))
        return;
    for (u32 c = 0; c < 3; ++c) {
        gs.lookAt[0][c] = dmemS8(memory, b + 16 + 24 * n + c);
        gs.lookAt[1][c] = dmemS8(memory, b + 40 + 24 * n + c);
    }
    gs.lookAtEnabled = gs.lookAt[1][0] != 0.0f && gs.lookAt[1][1] != 0.0f ? 1 : 0;
    normalize3(gs.lookAt[0]);
    normalize3(gs.lookAt[1]);
    gs.changed |= GEOMETRY_CHANGED_LOOKAT;
}

void ZSort_LightVertices(u32 w0, u32 w1) {
    const u32 count = (w1 >> 24) + 1;
    const s64 normals = dmemField(w0);
    const s64 colors = dmemField(w0 >> 12);
    const s64 colorOut = dmemField(w1 >> 12);
    const s64 texOut = dmemField(w1);
    // All four ranges are checked before anything is written, so a bad address leaves DMEM
    // untouched.
    if (!zsortDmemFits("ZSort_LightVertices", normals, 3ull * count) ||
        !zsortDmemFits("ZSort_LightVertices", colors, 4ull * count) ||
        !zsortDmemFits("ZSort_LightVertices", colorOut, 4ull * count) ||
        !zsortDmemFits("ZSort_LightVertices", texOut, 4ull * count))
        return;
    const EmulatedMemory memory = dmem();
    const f32(&modelView)[4][4] = currentModelView();
    for (u32 i = 0; i < count; ++i) {
        const f32 raw[3] = {static_cast<f32>(dmemS8(memory, normals + 3 * i)),
                            static_cast<f32>(dmemS8(memory, normals + 3 * i + 1)),
                            static_cast<f32>(dmemS8(memory, normals + 3 * i + 2))};
        f32 n[3];
        rotateNormalize(raw, modelView, n);
        // Lit here whatever the hardware-lighting setting: the game reads the colours back.
        f32 lit[3];
        lightInSoftware(n, lit);
        f32 g[3];
        // The normal has already been through the model-view matrix, so rotating it by the
        // projection completes the transform for the texture coordinates. Without look-at vectors,
        // its x and y serve directly.
        rotateNormalize(n, gs.projection, g);
        const f32 u = gs.lookAtEnabled != 0 ? dot3(g[0], g[1], g[2], gs.lookAt[0]) : g[0];
        const f32 v = gs.lookAtEnabled != 0 ? dot3(g[0], g[1], g[2], gs.lookAt[1]) : g[1];
        // Maps -1 to 0 and 0 to 512; the store below multiplies by 32, so a component of 0 is
        // written as 16384.
        const f32 s = (u + 1.0f) * 512.0f;
        const f32 t = (v + 1.0f) * 512.0f;
        const u32 in = static_cast<u32>(colors) + 4 * i;
        const u32 out = static_cast<u32>(colorOut) + 4 * i;
        for (u32 c = 0; c < 3; ++c) {
            // Light scales the input colour: 0.5 on a byte of 201 gives 100.5, stored as 100. The
            // limit of 1 in lightInSoftware keeps the result within a byte.
            const f32 value = lit[c] * memory.read8(in + c) / 255.0f;
            memory.write8(out + c, static_cast<u8>(truncateToInt32(value * 255.0f)));
        }
        // Alpha is carried over without lighting.
        memory.write8(out + 3,
                      static_cast<u8>(truncateToInt32(memory.read8(in + 3) / 255.0f * 255.0f)));
        const u32 st = static_cast<u32>(texOut) + 4 * i;
        memory.write16(st, static_cast<u16>(truncateToInt32(s * 32.0f)));
        memory.write16(st + 2, static_cast<u16>(truncateToInt32(t * 32.0f)));
    }
}

void ZSort_MultiplyMatrices(u32 w0, u32 w1) {
    f32(*a)[4] = matrixOfCode(w0 & 0xF);
    f32(*b)[4] = matrixOfCode((w1 >> 16) & 0xF);
    f32(*out)[4] = matrixOfCode(w1 & 0xF);
    if (a == nullptr || b == nullptr || out == nullptr) {
        report("ZSort_MultiplyMatrices with matrix codes 0x%08x 0x%08x: ignored\n", w0, w1);
        return;
    }
    // Works on copies because the output code may name one of the inputs.
    Matrix4 ma, mb, product;
    std::memcpy(ma, a, sizeof ma);
    std::memcpy(mb, b, sizeof mb);
    multiplyMatrices(mb, ma, product); // product = a x b
    std::memcpy(out, product, sizeof product);
}

// Turns up to 256 points of 6 bytes into records of 16 bytes, in which the screen position, depth,
// clip coordinates, flags and fog are packed by zsortWritePoint.
void ZSort_TransformPoints(u32, u32 w1) {
    const u32 count = (w1 >> 24) + 1;
    const s64 input = dmemField(w1 >> 12);
    const s64 output = dmemField(w1);
    if (!zsortDmemFits("ZSort_TransformPoints", input, 6ull * count) ||
        !zsortDmemFits("ZSort_TransformPoints", output, 16ull * count))
        return;
    // Matrix loads only mark the combined matrix as out of date, so it has to be refreshed before
    // zsortTransformPoint reads it.
    updateCombinedMatrix();
    const EmulatedMemory memory = dmem();
    const f32* sf = zsortState.screenFactors;
    for (u32 i = 0; i < count; ++i) {
        f32 c[4];
        zsortTransformPoint(memory, static_cast<u32>(input) + 6 * i, c);
        const f32 X = c[0], Y = c[1], Z = c[2], W = c[3];
        // With both x factors at 640, X / W = 0.5 gives 960 quarter pixels, which is pixel 240.
        const s32 screenX = truncateToInt32(X / W * sf[0] + sf[2]);
        const s32 screenY = truncateToInt32(Y / W * sf[1] + sf[3]);
        s32 fog = 0;
        if (W >= 0.0f)
            fog = std::clamp(truncateToInt32(Z / W * gs.fogMultiplier + gs.fogOffset), 0, 255);
        // One bit per clip side, and they combine: X = 3, Y = -3, W = 2 gives 0x01 and 0x20, so
        // 0x21. With a negative W, both bits of an axis can be set at once, as for X = 0 and W =
        // -1.
        u32 flags = 0;
        if (W < X)
            flags |= 0x01;
        if (X < -W)
            flags |= 0x10;
        if (W < Y)
            flags |= 0x02;
        if (Y < -W)
            flags |= 0x20;
        if (W < 0.1f)
            flags |= 0x04;
        zsortWritePoint(memory, static_cast<u32>(output) + 16 * i, screenX, screenY,
                        truncateToInt32(W * 31.0f), c, flags, static_cast<u32>(fog));
    }
}

void ZSort_MoveMem(u32 w0, u32 w1) {
    // Bit 0 is left out of the kind because it gives the copy direction in kind 0: set for DMEM to
    // RDRAM, clear for RDRAM to DMEM.
    const u32 kind = w0 & 0xE;
    switch (kind) {
    case 0: {
        const u32 length = ((w0 >> 15) & 0x1FF) * 8 + 1;
        // Counted in 8-byte units from the start of the DMEM buffer, so 0x400 is not subtracted
        // here as dmemField does.
        const u32 offset = ((w0 >> 6) & 0x1FF) * 8;
        const u32 address = translateSegmentedAddress(w1);
        const EmulatedMemory ram = rdram();
        if (!zsortDmemFits("ZSort_MoveMem", offset, length))
            return;
        if (!ram.contains(address, length)) {
            report("ZSort_MoveMem: RDRAM 0x%08x of %u bytes outside RDRAM: skipped\n", address,
                   length);
            return;
        }
        // The DMEM check above also proves that the length fits this buffer.
        u8 bytes[DMEM_SIZE];
        const EmulatedMemory data = dmem();
        if ((w0 & 1) != 0) {
            data.readBytes(offset, bytes, length);
            ram.writeBytes(address, bytes, length);
        } else {
            ram.readBytes(address, bytes, length);
            data.writeBytes(offset, bytes, length);
        }
        break;
    }
    case 4:
    case 6:
    case 8: {
        u32 offset;
        f32 m[4][4];
        if (!translateBlock("Z-sort matrix", w1, 64, offset) || !readMatrixAt(offset, m))
            return;
        // A combined matrix loaded directly must not be rebuilt from model-view and projection, so
        // the changed flag is cleared here, whereas the other two kinds raise it.
        if (kind == 8) {
            std::memcpy(gs.combined, m, sizeof m);
            gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
            return;
        }
        f32(*target)[4] = kind == 4 ? matrixOfCode(4) : gs.projection;
        if (target != nullptr)
            std::memcpy(target, m, sizeof m);
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
        break;
    }
    case 10:
        logMessage(LOG_LEVEL_DEBUG, "MoveMem Othermode Ignored\n");
        break;
    case 12: {
        s16 h[8];
        if (!zsortReadViewport(w1, h))
            return;
        // The viewport goes first because zsortScreenFactors reads its values back from the
        // geometry state.
        zsortApplyViewport(h);
        zsortScreenFactors(zsortState.screenFactors);
        commonViewportReset();
        break;
    }
    default:
        logMessage(LOG_LEVEL_ERROR, "ZSort_MoveMem UNKNOWN %d\n", static_cast<int>(kind));
        break;
    }
}

void ZSort_SetScissor(u32 w0, u32 w1) {
    RdpScissor& s = rdpState.scissor;
    rdpState.changed |= CHANGED_SCISSOR | CHANGED_REJECT_BOX;
    s.mode = (w1 >> 24) & 3;
    s.rawUlx = static_cast<u16>((w0 >> 12) & 0xFFF);
    s.rawUly = static_cast<u16>(w0 & 0xFFF);
    s.rawLrx = static_cast<u16>((w1 >> 12) & 0xFFF);
    s.rawLry = static_cast<u16>(w1 & 0xFFF);
    s.ulx = s.rawUlx / 4.0f;
    s.uly = s.rawUly / 4.0f;
    s.lrx = s.rawLrx / 4.0f;
    s.lry = s.rawLry / 4.0f;
    f32* sf = zsortState.screenFactors;
    if (s.lrx - s.ulx <= sf[0] - sf[2])
        return;
    // Dividing the quarter-pixel width by 8 gives half the width in pixels: edges 0 and 1280 give
    // 160, a view 320 wide starting at x = 0, and factors of 640.
    const f32 g = (static_cast<f32>(s.rawLrx) - s.rawUlx) / 8.0f;
    const f32 h = (static_cast<f32>(s.rawLry) - s.rawUly) / 8.0f;
    ViewportState& v = gs.viewport;
    v.vscale[0] = v.vtrans[0] = g;
    v.vscale[1] = v.vtrans[1] = h;
    v.x = v.y = 0.0f;
    v.width = 2.0f * g;
    v.height = 2.0f * h;
    // Keeps the screen factors at four times the new viewport scale and translation, as
    // zsortScreenFactors would, so later points land in the new view.
    sf[0] = sf[2] = 4.0f * g;
    sf[1] = sf[3] = 4.0f * h;
    gs.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
    commonViewportReset();
}

void registerZSortFamily() {
    registerCommandFamily("z-sort", {MICROCODE_ZSORTP}, installZSort);
    // Object walks and sub-lists spend from this budget, so without a reset the work of earlier
    // runs would count against later ones.
    registerListRunHook(MICROCODE_ZSORTP, resetListWorkBudget);
}
