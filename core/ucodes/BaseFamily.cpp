// Handlers of the base command family and the per-type tables that place them in the command table.
#include "core/ucodes/BaseFamily.h"

#include <cstdlib>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

// Decodes the two 32-bit words of a display-list command into calls on the shared geometry, RSP
// and RDP state. Most handlers just unpack bit fields, and variants of one command differ mainly
// in how they pack vertex slots: scaled by 10, 5 or 2, or as plain nibbles. Installing a type
// writes the standard table into commandTable first and that type's differences over it, then the
// opcode constants, mode bits and stack depth that go with them. gatherRdpCommand differs from the
// rest: it walks the display list itself, collects a raw triangle in rdpFifo and runs it at once.
GeometryState& gs = geometryState;

// k must stay within 0 to 3, since a larger one would wrap the unsigned shift count. For
// 0x000A141E, k = 1 gives 0x0A.
u32 byteOf(u32 word, u32 k) {
    return (word >> (24 - 8 * k)) & 0xFF;
} // byte 0 is the most significant

// --- handlers ---

void flush(u32, u32) {
    flushUnlessTriangleFollows();
}

// The count is stored minus one, so the nibble covers 1 to 16 vertices and cannot ask for none. w0
// = 0x04720000 loads 7 + 1 = 8 vertices from slot 2 on.
void vertexA(u32 w0, u32 w1) {
    loadVertices(static_cast<s32>(((w0 >> 20) & 0xF) + 1), w1, static_cast<s32>((w0 >> 16) & 0xF));
}
// The count is stored as it is here, so 0 can occur. The first slot is doubled in its byte, and
// shifting by 17 instead of 16 halves it: byte 0x06 means slot 3.
void vertexB(u32 w0, u32 w1) {
    loadVertices(static_cast<s32>((w0 >> 10) & 0x3F), w1, static_cast<s32>((w0 >> 17) & 0x7F));
}
void vertexC(u32 w0, u32 w1) {
    loadColorIndexedVertices(static_cast<s32>(((w0 >> 20) & 0xF) + 1), w1,
                             static_cast<s32>((w0 >> 16) & 0xF));
}
// The slot byte is scaled by 5, so 0x0F means slot 3 and the highest slot it can name is 51.
void vertexD(u32 w0, u32 w1) {
    loadVertices(static_cast<s32>((w0 >> 9) & 0x7F), w1, static_cast<s32>(((w0 >> 16) & 0xFF) / 5));
}

void colorTable(u32, u32 w1) {
    gs.colorBaseAddress = translateSegmentedAddress(w1);
}
void sprite(u32, u32 w1) {
    drawSprite2D(w1);
}
// Needs a half-1 command before it, because the second argument is the word gatherRdpCommand left
// in rdpHalf1. The size is stored minus one: 0x07FF gives 0x800, and 0xFFFF wraps to 0.
void loadUcode(u32 w0, u32 w1) {
    loadMicrocode(w1, rdpState.rdpHalf1, (w0 + 1) & 0xFFFF);
}
void branchZ(u32 w0, u32 w1) {
    branchOnDepthBase(w0, w1);
}

// Slots are stored times 10, so w1 = 0x000A141E draws slots 1, 2 and 3. The single-triangle
// handlers end the batch themselves through flushUnlessTriangleFollows; the two-triangle and quad
// handlers make no such call.
void triangleA(u32, u32 w1) {
    addTriangle(byteOf(w1, 1) / 10, byteOf(w1, 2) / 10, byteOf(w1, 3) / 10);
    flushUnlessTriangleFollows();
}
// Slots are doubled, so each shift starts one bit above the byte boundary: w1 = 0x00020406 draws
// slots 1, 2 and 3.
void triangleB(u32, u32 w1) {
    addTriangle((w1 >> 17) & 0x7F, (w1 >> 9) & 0x7F, (w1 >> 1) & 0x7F);
    flushUnlessTriangleFollows();
}
void triangleD(u32, u32 w1) {
    addTriangle(byteOf(w1, 1) / 5, byteOf(w1, 2) / 5, byteOf(w1, 3) / 5);
    flushUnlessTriangleFollows();
}
void twoTrianglesB(u32 w0, u32 w1) {
    addTwoTriangles((w0 >> 17) & 0x7F, (w0 >> 9) & 0x7F, (w0 >> 1) & 0x7F, (w1 >> 17) & 0x7F,
                    (w1 >> 9) & 0x7F, (w1 >> 1) & 0x7F);
}
void twoTrianglesD(u32 w0, u32 w1) {
    addTwoTriangles(byteOf(w0, 1) / 5, byteOf(w0, 2) / 5, byteOf(w0, 3) / 5, byteOf(w1, 1) / 5,
                    byteOf(w1, 2) / 5, byteOf(w1, 3) / 5);
}
// Up to four triangles with 4-bit slots; the loop ends when w1 runs out of bytes.
void fourTriangles(u32 w0, u32 w1) {
    // Each pass takes two slots from the low byte of w1 and the third from the low nibble of w0.
    // With w1 = 0x4310 and w0 ending in 0x52 it adds (0, 1, 2), then (3, 4, 5), and stops because
    // w1 is 0.
    while (w1 != 0) {
        addTriangle(w1 & 0xF, (w1 >> 4) & 0xF, w0 & 0xF);
        w1 >>= 8;
        w0 >>= 4;
    }
    flushUnlessTriangleFollows();
}
void quadA(u32, u32 w1) {
    addQuad(byteOf(w1, 0) / 10, byteOf(w1, 1) / 10, byteOf(w1, 2) / 10, byteOf(w1, 3) / 10);
}
// The first slot needs no mask: shifting a 32-bit word by 25 leaves just its seven bits.
void quadB(u32, u32 w1) {
    addQuad(w1 >> 25, (w1 >> 17) & 0x7F, (w1 >> 9) & 0x7F, (w1 >> 1) & 0x7F);
}
void quadD(u32, u32 w1) {
    addQuad(byteOf(w1, 0) / 5, byteOf(w1, 1) / 5, byteOf(w1, 2) / 5, byteOf(w1, 3) / 5);
}
void modifyB(u32 w0, u32 w1) {
    modifyVertex((w0 >> 1) & 0x7FFF, (w0 >> 16) & 0xFF, w1);
}
void cullA(u32 w0, u32 w1) {
    // A last slot below 0 (w1 under 40) stands for slot 0.
    const u32 last = w1 / 40;
    // w1 marks the end of the range, one past the last slot, in units of 40. w1 = 320 gives 8, so
    // the last slot tested is 7.
    cullDisplayList((w0 & 0xFFFFFF) / 40, last > 0 ? last - 1 : 0);
}
// Unlike cullA, both ends are doubled slots and the last one is inclusive, so nothing is
// subtracted.
void cullB(u32 w0, u32 w1) {
    cullDisplayList((w0 & 0xFFFF) >> 1, (w1 & 0xFFFF) >> 1);
}
void pop(u32, u32 w1) {
    // A nonzero w1 is ignored, and so is a pop at index 0, which would take the model-view index
    // below its first entry.
    if (w1 == 0 && gs.modelViewIndex > 0)
        popModelView(1);
}

void setLightCount(u32 w1) {
    // Adding 0x80000000 cancels the top bit the command carries, by unsigned wraparound. w1 =
    // 0x80000040 becomes 0x40, then 2 - 1 = 1 light. w1 = 0x80000000 gives -1, which the range
    // check drops, leaving the old count in place.
    const s32 n = static_cast<s32>(((w1 + 0x80000000u) >> 5) - 1);
    if (n >= 0 && n < static_cast<s32>(LIGHT_ENTRIES)) {
        gs.numLights = static_cast<u32>(n);
        gs.changed |= GEOMETRY_CHANGED_LIGHTS;
    }
}
void setClipRatio(u32 w1) {
    // Widened to 32 bits before abs, so -32768 becomes 32768 instead of overflowing. The sign is
    // dropped: 0xFFFE sets a ratio of 2.
    gs.clipRatio = static_cast<u32>(std::abs(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF))));
}
void setFog(u32 w1) {
    setFogFactors(static_cast<s16>(w1 >> 16), static_cast<s16>(w1 & 0xFFFF));
}
void setLightColorAt(u32 offset, u32 w1) {
    // Lights are 32 bytes apart and numbered from 1, so offset 0x40 sets light 3 and 0xE0 sets
    // light 8. Offsets between two entries are ignored.
    if (offset % 32 == 0 && offset <= 0xE0)
        setLightColor(offset / 32 + 1, w1);
}

// Type 16 packs index and offset into the low 16 bits; as in the standard form the
// segment number is the offset / 4, taken from the offset byte.
void moveWord16(u32 w0, u32 w1) {
    // Lets through index bytes 0 to 8 alone, as the index is the upper byte of this field.
    if ((w0 & 0xFFFF) >= 0x900)
        return;
    const u32 index = (w0 >> 8) & 0xFF;
    const u32 offset = w0 & 0xFF;
    switch (index) {
    case 0:
        setLightCount(w1);
        break;
    case 2:
        setClipRatio(w1);
        break;
    case 4:
        gs.segments[(offset >> 2) & 0xF] = w1 & 0xFFFFFF;
        break;
    case 6:
        setFog(w1);
        break;
    case 8:
        setLightColorAt(offset, w1);
        break;
    default:
        break;
    }
}

// --- tables ---

struct Slot {
    u8 opcode;
    CommandHandler handler;
};

// The standard layout (types 0, 14 and 20 and types without a case of their own).
const Slot standardLayout[] = {
    {0x00, flush},
    {0x01, baseMatrix},
    {0x03, baseMoveMem},
    {0x04, vertexA},
    {0x06, baseDisplayList},
    {0x09, sprite},
    {0xB3, storeRdpHalf2},
    {0xB4, gatherRdpCommand},
    {0xB5, quadA},
    {0xB6, baseClearGeometryMode},
    {0xB7, baseSetGeometryMode},
    {0xB8, baseEndDisplayList},
    {0xB9, baseSetOtherModeLow},
    {0xBA, baseSetOtherModeHigh},
    {0xBB, baseTexture},
    {0xBC, baseMoveWord},
    {0xBD, pop},
    {0xBE, cullA},
    {0xBF, triangleA},
};

// What each type changes in the standard layout; commandNoOp marks a slot the
// type leaves empty (or to another family).
const Slot type1Layout[] = {{0x04, vertexB},       {0xAF, loadUcode}, {0xB0, branchZ},
                            {0xB1, twoTrianglesB}, {0xB2, modifyB},   {0xB5, quadB},
                            {0xBE, cullB},         {0xBF, triangleB}};
const Slot type3Layout[] = {{0xB5, commandNoOp}, {0xBF, commandNoOp}};
const Slot type4Layout[] = {{0x04, vertexB},    {0xAF, loadUcode},   {0xB0, branchZ},
                            {0xB2, modifyB},    {0xB5, commandNoOp}, {0xBE, cullB},
                            {0xBF, commandNoOp}};
const Slot type8Layout[] = {{0x04, vertexC}, {0x07, colorTable}, {0xB1, fourTriangles}};
const Slot type11Layout[] = {{0xB1, fourTriangles}, {0xBD, baseMoveWord}};
// Both RDP half commands sit one opcode lower in this layout. 0xB4 therefore has to be blanked, or
// the standard gather handler would still answer there.
const Slot type12Layout[] = {{0x04, vertexD},          {0xB1, twoTrianglesD}, {0xB2, storeRdpHalf2},
                             {0xB3, gatherRdpCommand}, {0xB4, commandNoOp},   {0xB5, quadD},
                             {0xBF, triangleD}};
const Slot type16Layout[] = {
    {0xB2, storeRdpHalf2}, {0xB3, gatherRdpCommand}, {0xB4, commandNoOp}, {0xBC, moveWord16}};
const Slot type19Layout[] = {{0x04, vertexB},       {0xAF, loadUcode}, {0xB0, branchZ},
                             {0xB1, twoTrianglesB}, {0xB2, modifyB},   {0xB5, commandNoOp},
                             {0xBE, commandNoOp},   {0xBF, triangleB}};

// slots holds differences from the standard layout only, so it is null with a count of 0 where a
// type changes nothing. The opcode constants repeat what the tables say and have to be kept in
// step with them by hand.
struct TypeLayout {
    u32 type;
    const Slot* slots;
    u32 count;
    s32 dlStackSize;
    // Opcode constants; -1 where the type has no such command.
    s32 opTri1, opTri2, opTri4, opQuad, opRdpHalf1, opRdpHalf2;
};

template <size_t N> constexpr u32 countOf(const Slot (&)[N]) {
    return static_cast<u32>(N);
}

const TypeLayout typeLayouts[] = {
    {MICROCODE_SW, nullptr, 0, 10, 0xBF, -1, -1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_TYPE14, nullptr, 0, 10, 0xBF, -1, -1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_TYPE20, nullptr, 0, 10, 0xBF, -1, -1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_F3D_V1, type1Layout, countOf(type1Layout), 18, 0xBF, 0xB1, -1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_TYPE3, type3Layout, countOf(type3Layout), 10, -1, -1, -1, -1, 0xB4, 0xB3},
    {MICROCODE_L3D_V1, type4Layout, countOf(type4Layout), 18, -1, -1, -1, -1, 0xB4, 0xB3},
    {MICROCODE_TYPE8, type8Layout, countOf(type8Layout), 10, 0xBF, -1, 0xB1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_TYPE11, type11Layout, countOf(type11Layout), 10, 0xBF, -1, 0xB1, 0xB5, 0xB4, 0xB3},
    {MICROCODE_TYPE12, type12Layout, countOf(type12Layout), 10, 0xBF, 0xB1, -1, 0xB5, 0xB3, 0xB2},
    {MICROCODE_TYPE16, type16Layout, countOf(type16Layout), 10, 0xBF, -1, -1, 0xB5, 0xB3, 0xB2},
    {MICROCODE_F3DTEXA, type19Layout, countOf(type19Layout), 18, 0xBF, 0xB1, -1, -1, 0xB4, 0xB3},
};

// An unknown type gets the first row, so the plain standard layout must stay at the top of
// typeLayouts.
const TypeLayout& layoutFor(u32 type) {
    for (const TypeLayout& layout : typeLayouts)
        if (layout.type == type)
            return layout;
    return typeLayouts[0];
}

// Slots that are not listed keep the handler they had, which is what lets a short table be laid
// over the standard one. With a count of 0 the pointer is not read, so null is allowed.
void writeSlots(const Slot* slots, u32 count) {
    for (u32 i = 0; i < count; ++i)
        commandTable.handlers[slots[i].opcode] = slots[i].handler;
}

void baseFamilyInstaller(u32 type) {
    installBaseLayout(type);
}

} // namespace

// --- shared handlers ---

void baseMatrix(u32 w0, u32 w1) {
    // A matrix is 64 bytes, 16 elements of 4 bytes; a command with another length is ignored.
    if ((w0 & 0xFFFF) == 64)
        loadMatrix(w1, (w0 >> 16) & 0xFF);
}

void baseMoveMem(u32 w0, u32 w1) {
    const u32 index = (w0 >> 16) & 0xFF;
    if (index == 0x80) {
        loadViewport(w1);
    } else if (index == 0x82) {
        loadLookAt(1, w1);
    } else if (index == 0x84) {
        loadLookAt(0, w1);
    } else if (index >= 0x86 && index <= 0x94 && index % 2 == 0) {
        // Light indices are even and start at 0x86 for light 1: 0x8A gives (0x8A - 0x86) / 2 + 1 =
        // 3, and 0x94 gives light 8.
        loadLight((index - 0x86) / 2 + 1, w1);
    } else if (index == 0x9E) {
        loadCombinedMatrix(w1);
        // The three commands after it carry the matrix for the RSP, not commands.
        rspState.pcStack[rspState.pcIndex] += 24;
    }
}

void baseMoveWord(u32 w0, u32 w1) {
    const u32 index = w0 & 0xFF;
    const u32 offset = (w0 >> 8) & 0xFFFF;
    switch (index) {
    case 0:
        insertMatrixHalves(offset, w1);
        break;
    case 2:
        setLightCount(w1);
        break;
    case 4:
        setClipRatio(w1);
        break;
    case 6:
        // Shifting by 10 is the offset field divided by 4, so offset 0x18 selects segment 6. The
        // mask keeps the number within 16 segments.
        gs.segments[(w0 >> 10) & 0xF] = w1 & 0xFFFFFF;
        break;
    case 8:
        setFog(w1);
        break;
    case 10:
        setLightColorAt(offset, w1);
        break;
    case 12:
        // The offset counts through vertices of 40 bytes: 100 means vertex 2, byte 20 within it.
        modifyVertex(offset / 40, offset % 40, w1);
        break;
    default:
        break;
    }
}

// A nonzero byte jumps without keeping a return point; zero calls the list, so that its end
// command comes back here.
void baseDisplayList(u32 w0, u32 w1) {
    if (((w0 >> 16) & 0xFF) != 0)
        branchDisplayList(w1);
    else
        callDisplayList(w1);
}

void baseEndDisplayList(u32, u32) {
    endDisplayList();
}

// Both scales are 16-bit fractions below 1: 0x8000 gives 0.5, and 0xFFFF stays just under 1.
void baseTexture(u32 w0, u32 w1) {
    setTexture((w0 >> 11) & 7, (w0 >> 8) & 7, (w1 >> 16) / 65536.0f, (w1 & 0xFFFF) / 65536.0f,
               w0 & 0xFF);
}

void baseSetOtherModeLow(u32 w0, u32 w1) {
    setOtherModeLow(w0 & 0xFF, (w0 >> 8) & 0xFF, w1);
}
void baseSetOtherModeHigh(u32 w0, u32 w1) {
    setOtherModeHigh(w0 & 0xFF, (w0 >> 8) & 0xFF, w1);
}
void baseSetGeometryMode(u32, u32 w1) {
    setGeometryMode(w1);
}
void baseClearGeometryMode(u32, u32 w1) {
    clearGeometryMode(w1);
}

void baseFlush(u32 w0, u32 w1) {
    flush(w0, w1);
}
void baseQuadA(u32 w0, u32 w1) {
    quadA(w0, w1);
}
void baseCullA(u32 w0, u32 w1) {
    cullA(w0, w1);
}

void storeRdpHalf2(u32, u32 w1) {
    rdpState.rdpHalf2 = w1;
}

void gatherRdpCommand(u32, u32 w1) {
    rdpState.rdpHalf1 = w1;
    const u32 opcode = w1 >> 24;
    // Only the opcodes 0xC8 to 0xCF start a raw triangle. For others, storing the word is all
    // there is to do.
    if (opcode < 0xC8 || opcode > 0xCF)
        return;
    // The raw triangle arrives one word per command, ended by an RDP half-2
    // command; it is never longer than the longest RDP command.
    rdpFifo.readIndex = rdpFifo.writeIndex = 0;
    rdpFifo.ring[rdpFifo.writeIndex++] = w1;
    const EmulatedMemory memory = rdram();
    bool ended = false;
    while (!ended) {
        // Tested before each write, so the ring index stays below the limit even when no end
        // command turns up.
        if (rdpFifo.writeIndex >= RDP_OVERFLOW_WORDS) {
            logMessage(LOG_LEVEL_ERROR,
                       "RDP triangle in the display list longer than %u words; skipped\n",
                       RDP_OVERFLOW_WORDS);
            return;
        }
        // Commands consumed by this loop count against a list called with a length. A dlCount of
        // -1 means no length applies; on reaching 0, reading goes on in the caller's list.
        if (rspState.dlCount != -1 && --rspState.dlCount == 0 && rspState.pcIndex > 0) {
            --rspState.pcIndex;
            rspState.dlCount = -1;
        }
        // Looked up afresh on each pass because the pop above can change the level. Being a
        // reference, it also makes the advance by 8 permanent, so the gathered commands are not
        // dispatched a second time.
        u32& pc = rspState.pcStack[rspState.pcIndex];
        if (!rdramBlockFits(pc, 8)) {
            logMessage(LOG_LEVEL_ERROR,
                       "RDP triangle in the display list runs past RDRAM; skipped\n");
            return;
        }
        const u32 w0Next = memory.read32(pc), w1Next = memory.read32(pc + 4);
        rspState.cmd = w0Next >> 24;
        pc += 8;
        rdpFifo.ring[rdpFifo.writeIndex++] = w1Next;
        ended = rspState.cmd == 0xB3;
    }
    const u32 word0 = rdpFifo.ring[0], word1 = rdpFifo.ring[1];
    // The mask folds 0xC8 to 0xCF onto 0x08 to 0x0F. The handler is passed the first two words;
    // the rest are in the ring.
    rdpCommandHandler((word0 >> 24) & 0x3F)(word0, word1);
    // The gathered words are used up: the next RDP list must not run them again.
    rdpFifo.readIndex = rdpFifo.writeIndex = 0;
}

// Does not fall back as layoutFor does, so a caller can tell an unknown type from one that uses
// the standard layout.
bool baseFamilyServes(u32 type) {
    for (const TypeLayout& layout : typeLayouts)
        if (layout.type == type)
            return true;
    return false;
}

void setBaseModeBits() {
    MicrocodeConstants& k = microcodeConstants;
    k.matrixProjectionBit = 1;
    k.matrixLoadBit = 2;
    k.matrixPushBit = 4;
    k.smoothShadingBit = 0x200;
    k.cullFrontBit = 0x1000;
    k.cullBackBit = 0x2000;
    // Has to remain the union of the front and back bits, 0x1000 | 0x2000.
    k.cullBothBits = 0x3000;
}

void installBaseFamily() {
    installBaseLayout(MICROCODE_SW);
}

// The order matters: the type's own slots must be written after the standard ones to win. Slots in
// neither table are left untouched, so handlers of an earlier install would survive in them.
void installBaseLayout(u32 type) {
    const TypeLayout& layout = layoutFor(type);
    writeSlots(standardLayout, countOf(standardLayout));
    writeSlots(layout.slots, layout.count);
    MicrocodeConstants& k = microcodeConstants;
    k.opTri1 = layout.opTri1;
    k.opTri2 = layout.opTri2;
    k.opTri4 = layout.opTri4;
    k.opQuad = layout.opQuad;
    k.opRdpHalf1 = layout.opRdpHalf1;
    k.opRdpHalf2 = layout.opRdpHalf2;
    setBaseModeBits();
    commandTable.dlStackSize = layout.dlStackSize;
    if (type == MICROCODE_TYPE8)
        gs.vertexAddressOffset = gs.matrixAddressOffset = 0;
}

void registerBaseFamily() {
    registerCommandFamily("base",
                          {MICROCODE_SW, MICROCODE_TYPE14, MICROCODE_TYPE20, MICROCODE_F3D_V1,
                           MICROCODE_TYPE3, MICROCODE_L3D_V1, MICROCODE_TYPE8, MICROCODE_TYPE11,
                           MICROCODE_TYPE12, MICROCODE_TYPE16, MICROCODE_F3DTEXA},
                          baseFamilyInstaller);
    registerRdpHalfHandlers(gatherRdpCommand, storeRdpHalf2);
}
