// Handlers of the second command family, the per-type handlers of types 13, 21 and 23, and the
// per-type tables that place them in the command table.
#include "core/ucodes/SecondFamily.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/VariantCommands.h"

namespace {

// Handlers decode the two command words and write the results straight into this shared state.
// Writers of lights, look-at vectors and matrix state also set or clear bits in gs.changed, which
// tell later work what must be derived again, so a new handler for such state has to set the
// matching bit.
GeometryState& gs = geometryState;

// Bad game data repeats every frame: the first few refusals are logged.
void reportRefused(const char* format, u32 value) __attribute__((format(printf, 1, 0)));
void reportRefused(const char* format, u32 value) {
    // One budget serves every caller for the life of the process and is never refilled, so one
    // noisy command can use up the messages of the others.
    static int reportsLeft = 16;
    if (reportsLeft <= 0)
        return;
    --reportsLeft;
    logMessage(LOG_LEVEL_ERROR, format, value);
}

void setClipRatio(u32 w1) {
    // The low half is read as signed and its magnitude kept, so 0xFFFE gives 2. Widening to s32
    // before std::abs lets -32768 become 32768 without overflow.
    gs.clipRatio = static_cast<u32>(std::abs(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF))));
}
void setFog(u32 w1) {
    setFogFactors(static_cast<s16>(w1 >> 16), static_cast<s16>(w1 & 0xFFFF));
}
void setLightCount(u32 count) {
    // A count of LIGHT_ENTRIES or more is dropped: the previous count stays in force and nothing
    // is marked changed.
    if (count < LIGHT_ENTRIES) {
        gs.numLights = count;
        gs.changed |= GEOMETRY_CHANGED_LIGHTS;
    }
}

void flush(u32, u32) {
    flushUnlessTriangleFollows();
}
// The per-type tables of types 2, 5, 13, 21, 22 and 23 put this form over the common layout's
// branchOnDepth2, so only the two types without slots of their own keep the other one.
void branchOnDepth1(u32 w0, u32 w1) {
    branchOnDepthBase(w0, w1);
}
void branchOnDepth2(u32 w0, u32 w1) {
    branchOnDepthSecond(w0, w1);
}

// --- type 13 ---

void tableNormalVertex(u32 w0, u32 w1) {
    // The count sits in bits 12..19. The slot field of the same word names the end of the range,
    // so secondFirstSlot needs the count to find the start.
    const u32 n = (w0 >> 12) & 0xFF;
    loadTableNormalVertices(static_cast<s32>(n), w1, secondFirstSlot(w0, n));
}

// Four triangles with 5-bit slots; the low opcode bits are part of the first triangle's slots.
void fourTriangles13(u32 w0, u32 w1) {
    // The first slot takes bits 23..27, and bits 24..27 belong to the opcode byte, which is why
    // the handler fills all of 0x10..0x1F. The third slot straddles the words: bits 15..17 of w0
    // become its upper three bits and the top two bits of w1 its lower two.
    addTriangle((w0 >> 23) & 0x1F, (w0 >> 18) & 0x1F, (((w0 >> 15) << 2) & 0x1F) | (w1 >> 30));
    addTriangle((w0 >> 10) & 0x1F, (w0 >> 5) & 0x1F, w0 & 0x1F);
    addTriangle((w1 >> 25) & 0x1F, (w1 >> 20) & 0x1F, (w1 >> 15) & 0x1F);
    addTriangle((w1 >> 10) & 0x1F, (w1 >> 5) & 0x1F, w1 & 0x1F);
    flushUnlessTriangleFollows();
}

void pointLightModeOn(u32, u32) {
    gs.pointLightMode = 1;
}

// Groups of four: integer parts, fractions, offsets, scales (integer + fraction).
void setPointLightParams(u32 w0, u32 w1) {
    // Each command writes two neighbouring entries, k and k + 1, of a four-entry group, so k may
    // be 0, 1 or 2.
    const u32 k = (w0 >> 1) & 3;
    if (k == 3) {
        // The pair 3, 4 would cross into the next group (and past the scales).
        reportRefused("Point-light parameters at pair %u cross their group; ignored\n", k);
        return;
    }
    f32* p = gs.pointLightParams;
    const u32 hi = w1 >> 16, lo = w1 & 0xFFFF;
    // Bits 4 and 5 choose the group; 0x30 selects none and is ignored.
    switch (w0 & 0x30) {
    case 0x00:
        p[k] = static_cast<s16>(hi);
        p[k + 1] = static_cast<s16>(lo);
        break;
    case 0x10:
        p[4 + k] = hi / 65536.0f;
        p[5 + k] = lo / 65536.0f;
        // The scale is rebuilt only when the fractions arrive, so the integer parts must be sent
        // first. An integer of 1 with fraction 0x8000 gives 1.5, and -2 with the same fraction
        // gives -1.5, because the fraction is unsigned and is added.
        p[12 + k] = p[k] + p[4 + k];
        p[13 + k] = p[k + 1] + p[5 + k];
        break;
    case 0x20:
        p[8 + k] = static_cast<s16>(hi);
        p[9 + k] = static_cast<s16>(lo);
        break;
    default:
        break;
    }
}

void moveWord13(u32 w0, u32 w1) {
    switch ((w0 >> 16) & 0xFF) {
    case 2:
        // Light records are 48 bytes here, against 24 in secondMoveWord, so the byte total is
        // divided by a different size.
        setLightCount(w1 / 48);
        break;
    case 4:
        setClipRatio(w1);
        break;
    case 6:
        // The byte offset divided by four is the segment number, masked to 0..15; the base keeps
        // 24 bits.
        gs.segments[((w0 & 0xFFFF) >> 2) & 0xF] = w1 & 0xFFFFFF;
        break;
    case 8:
        setFog(w1);
        break;
    case 16:
        // Bit 3 marks the upper half of a 16-byte group, which holds no parameters, so those
        // writes are skipped.
        if ((w0 & 0x8) == 0)
            setPointLightParams(w0, w1);
        break;
    default:
        break;
    }
}

// 48-byte light records: colour at 0, constant attenuation at 12, direction at 8 and the
// position, four s16 values, at 32..39.
constexpr u32 TYPE13_LIGHT_BYTES = 40;

void moveMem13(u32 w0, u32 w1) {
    const u32 index = w0 & 0xFF;
    if (index == 8) {
        loadViewport(w1);
    } else if (index == 14) {
        gs.normalTable = translateSegmentedAddress(w1);
    } else if (index == 10) {
        // The field counts units of 8 bytes, so 6 units make one 48-byte record. Records 0 and 1
        // are the look-at vectors and 2..13 are lights 0..11: a field of 12 gives c = 2 and fills
        // light 0.
        const u32 c = ((w0 >> 8) & 0x7FF) / 6;
        if (c < 2) {
            loadLookAt(c, w1);
            return;
        }
        u32 offset;
        // A record number past the last light, or a record that fails translation, leaves the
        // lights and their changed bit untouched.
        if (c >= 14 || !translateBlock("Light", w1, TYPE13_LIGHT_BYTES, offset))
            return;
        const EmulatedMemory memory = rdram();
        const u32 i = c - 2;
        for (u32 k = 0; k < 3; ++k) {
            gs.lightColor[i][k] = memory.read8(offset + k) / 255.0f;
            gs.lightDirection[i][k] = static_cast<s8>(memory.read8(offset + 8 + k));
        }
        // The direction is normalized only once all three signed bytes are in place, as it works
        // on the whole vector.
        normalize3(gs.lightDirection[i]);
        for (u32 k = 0; k < 4; ++k)
            gs.lightPosition[i][k] = static_cast<s16>(memory.read16(offset + 32 + 2 * k));
        // The byte is a fixed-point value with four fraction bits: 8 becomes 0.5 and 16 becomes
        // 1.0.
        gs.lightConstantAttenuation[i] = memory.read8(offset + 12) / 16.0f;
        gs.changed |= GEOMETRY_CHANGED_LIGHTS;
    }
}

// --- type 21 ---

constexpr u32 POINT_LIGHT_BYTES = 16;
constexpr u32 FIRST_POINT_LIGHT_OFFSET = 96;

// Offset bytes 10 and 11 lie before the first point-light record: the unsigned
// slot number runs past the eight slots and nothing is loaded.
void loadPointLight21(u32 o, u32 w1) {
    // Records are 16 bytes apart, so offset 96 gives e = 0 and offset 208 gives e = 7. Offset 80
    // wraps below zero and, after the division, gives 0x0FFFFFFF, which fails the e < 8 test.
    const u32 e = (o - FIRST_POINT_LIGHT_OFFSET) / 16;
    u32 offset;
    if (e < 8 && translateBlock("Point light", w1, POINT_LIGHT_BYTES, offset)) {
        const EmulatedMemory memory = rdram();
        // The eight point lights occupy entries 2..9 of the light arrays.
        const u32 i = e + 2;
        for (u32 k = 0; k < 3; ++k) {
            gs.lightPosition[i][k] = static_cast<s16>(memory.read16(offset + 2 * k));
            gs.lightColor[i][k] = memory.read8(offset + 6 + k) / 255.0f;
        }
        gs.lightConstantAttenuation[i] = static_cast<s16>(memory.read16(offset + 10));
        gs.lightLinearAttenuation[i] = memory.read16(offset + 12) / 65536.0f;
        gs.lightQuadraticAttenuation[i] = memory.read16(offset + 14);
    }
    // The lights are marked changed even when the record was refused.
    gs.changed |= GEOMETRY_CHANGED_LIGHTS;
}

void moveMem21(u32 w0, u32 w1) {
    const u32 position = (w0 >> 8) & 0xFF;
    // Offsets are in units of 8 bytes, so position 10 is byte 80. Positions 0..9 keep the usual
    // 24-byte records and go to secondMoveMem; 12 and 13 both reach the first point light.
    if ((w0 & 0xFF) == 10 && position >= 10)
        loadPointLight21(position * 8, w1);
    else
        secondMoveMem(w0, w1);
}

// --- type 23 ---

// The look-at's s16 x, y, z at bytes 8..13 of its record.
constexpr u32 LOOKAT16_BYTES = 14;

void moveMem23(u32 w0, u32 w1) {
    if ((w0 & 0xFF) != 10) {
        secondMoveMem(w0, w1);
        return;
    }
    const u32 position = (w0 >> 8) & 0xFF;
    const u32 o = position * 8;
    // Bytes 24..47 are the second 24-byte record, positions 3..5, and here it fills lookAt[0].
    // Position 6 gives light 1, while positions 0..2 make the light number wrap to a value outside
    // 1..8.
    if (o < 24 || o > 47) {
        // Light numbers outside 1..8 only mark the lights changed.
        loadLight(position / 3 - 1, w1);
        return;
    }
    u32 offset;
    if (!translateBlock("Look-at", w1, LOOKAT16_BYTES, offset))
        return;
    const EmulatedMemory memory = rdram();
    for (u32 k = 0; k < 3; ++k)
        gs.lookAt[0][k] = static_cast<s16>(memory.read16(offset + 8 + 2 * k)) / 256.0f;
    normalize3(gs.lookAt[0]);
    gs.lookAtEnabled = 1;
    gs.changed |= GEOMETRY_CHANGED_LOOKAT;
}

// --- tables ---

struct Slot {
    // Index into commandTable.handlers.
    u8 opcode;
    CommandHandler handler;
};

// The layout of types 17 and 18.
const Slot commonLayout[] = {
    {0x01, secondVertex},
    {0x02, secondModifyVertex},
    {0x03, secondCullList},
    {0x04, branchOnDepth2},
    {0x05, secondTriangle},
    {0x06, secondTwoTriangles},
    {0x07, secondTwoTriangles},
    {0xD3, commandNoOp},
    {0xD4, commandNoOp},
    {0xD5, secondCountedList},
    {0xD6, secondTexgenAlphaTable},
    {0xD7, secondTexture},
    {0xD8, secondPopMatrix},
    {0xD9, secondGeometryMode},
    {0xDA, secondMatrix},
    {0xDB, secondMoveWord},
    {0xDC, secondMoveMem},
    {0xDD, secondLoadMicrocode},
    {0xDE, baseDisplayList},
    {0xDF, baseEndDisplayList},
    {0xE0, flush},
    {0xE1, gatherRdpCommand},
    {0xE2, secondSetOtherModeLow},
    {0xE3, secondSetOtherModeHigh},
    {0xF1, storeRdpHalf2},
};

// What each type changes in the common layout.
const Slot type2Layout[] = {{0x04, branchOnDepth1}};
// A line microcode: the triangle opcodes inherited from the common layout must be overwritten with
// no-ops, and 0x08 is added for lines.
const Slot type5Layout[] = {{0x04, branchOnDepth1},
                            {0x05, commandNoOp},
                            {0x06, commandNoOp},
                            {0x07, commandNoOp},
                            {0x08, lineType5}};
const Slot type13Layout[] = {
    {0x01, tableNormalVertex}, {0x04, branchOnDepth1},   {0xDB, moveWord13},
    {0xDC, moveMem13},         {0xDD, pointLightModeOn}, {0x10, fourTriangles13},
    {0x11, fourTriangles13},   {0x12, fourTriangles13},  {0x13, fourTriangles13},
    {0x14, fourTriangles13},   {0x15, fourTriangles13},  {0x16, fourTriangles13},
    {0x17, fourTriangles13},   {0x18, fourTriangles13},  {0x19, fourTriangles13},
    {0x1A, fourTriangles13},   {0x1B, fourTriangles13},  {0x1C, fourTriangles13},
    {0x1D, fourTriangles13},   {0x1E, fourTriangles13},  {0x1F, fourTriangles13}};
const Slot type21Layout[] = {{0x04, branchOnDepth1}, {0xDC, moveMem21}};
const Slot type22Layout[] = {{0x01, texMatrixVertex},
                             {0x04, branchOnDepth1},
                             {0xD7, texMatrixTexture},
                             {0xDB, texMatrixMoveWord}};
const Slot type23Layout[] = {{0x04, branchOnDepth1}, {0xDC, moveMem23}};

// A type's differences from the common layout. A null slots pointer is valid with a count of 0,
// since writeSlots then never reads it.
struct TypeLayout {
    u32 type;
    const Slot* slots;
    u32 count;
    bool triangles; // the one-, two-triangle and quad opcodes 5, 6, 7
};

// Takes the array by reference so its length is deduced; passing a plain pointer fails to compile
// instead of giving a wrong count.
template <size_t N> constexpr u32 countOf(const Slot (&)[N]) {
    return static_cast<u32>(N);
}

// A row is needed even for a type that changes nothing, because secondFamilyServes answers from
// this table. Keep it in step with the list in registerSecondFamily.
const TypeLayout typeLayouts[] = {
    {MICROCODE_F3DZEX_A, nullptr, 0, true},
    {MICROCODE_F3DZEX_B, nullptr, 0, true},
    {MICROCODE_F3D_V2, type2Layout, countOf(type2Layout), true},
    {MICROCODE_L3D_V2, type5Layout, countOf(type5Layout), false},
    {MICROCODE_TYPE13, type13Layout, countOf(type13Layout), true},
    {MICROCODE_TYPE21, type21Layout, countOf(type21Layout), true},
    {MICROCODE_F3DAM, type22Layout, countOf(type22Layout), true},
    {MICROCODE_F3DFLX, type23Layout, countOf(type23Layout), true},
};

const TypeLayout* layoutFor(u32 type) {
    for (const TypeLayout& layout : typeLayouts)
        if (layout.type == type)
            return &layout;
    return nullptr;
}

// Opcodes not listed keep the handler they already had, so the order of calls decides which layout
// wins.
void writeSlots(const Slot* slots, u32 count) {
    for (u32 i = 0; i < count; ++i)
        commandTable.handlers[slots[i].opcode] = slots[i].handler;
}

} // namespace

// --- shared handlers ---

void secondVertex(u32 w0, u32 w1) {
    const u32 n = (w0 >> 12) & 0xFF;
    loadVertices(static_cast<s32>(n), w1, secondFirstSlot(w0, n));
}

void secondModifyVertex(u32 w0, u32 w1) {
    // The slot number is stored doubled, so bit 0 is dropped; bits 16..23 choose what is modified.
    modifyVertex((w0 >> 1) & 0x7FFF, (w0 >> 16) & 0xFF, w1);
}

void secondCullList(u32 w0, u32 w1) {
    cullDisplayList((w0 & 0xFFFF) >> 1, (w1 & 0xFFFF) >> 1);
}

void secondTriangle(u32 w0, u32) {
    // Each slot is stored doubled in its own byte, so the shifts start one bit above the byte: a
    // byte of 0x06 means slot 3.
    addTriangle((w0 >> 17) & 0x7F, (w0 >> 9) & 0x7F, (w0 >> 1) & 0x7F);
    flushUnlessTriangleFollows();
}

void secondTwoTriangles(u32 w0, u32 w1) {
    addTwoTriangles((w0 >> 17) & 0x7F, (w0 >> 9) & 0x7F, (w0 >> 1) & 0x7F, (w1 >> 17) & 0x7F,
                    (w1 >> 9) & 0x7F, (w1 >> 1) & 0x7F);
}

// The H variant uses the opcode to bring `combined` up to date at once.
void secondCountedList(u32 w0, u32 w1) {
    const MicrocodeRecord* current = commandTable.currentMicrocode;
    if (current == nullptr || !current->variantH) {
        callDisplayListCounted(w0 & 0xFF, w1);
        return;
    }
    if ((w0 & 0xFF) == 1) {
        // Raising the flag first marks the combined matrix as stale before the update, even if
        // move word 12 had cleared it.
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
        updateCombinedMatrix();
    }
}

void secondTexgenAlphaTable(u32, u32 w1) {
    gs.texgenAlphaTable = translateSegmentedAddress(w1);
}

void secondTexture(u32 w0, u32 w1) {
    // Both scales are unsigned fractions of 65536: 0x8000 gives 0.5 and 0xFFFF stays just under 1.
    setTexture((w0 >> 11) & 7, (w0 >> 8) & 7, (w1 >> 16) / 65536.0f, (w1 & 0xFFFF) / 65536.0f,
               (w0 >> 1) & 0x7F);
}

void secondPopMatrix(u32, u32 w1) {
    const u32 n = w1 / 64;
    // The operand is a byte count of 64-byte matrices. In unsigned arithmetic n = 0 wraps to the
    // largest value and is refused together with any n above the current index; at index 2, n may
    // be 1 or 2.
    if (n - 1 < gs.modelViewIndex)
        popModelView(n);
}

void secondGeometryMode(u32 w0, u32 w1) {
    changeGeometryMode(w0, w1);
}

// The push bit arrives inverted.
void secondMatrix(u32 w0, u32 w1) {
    // Flipping bit 0 makes a set bit mean push, which agrees with the matrixPushBit of 1 set by
    // installSecondFamily.
    loadMatrix(w1, (w0 & 0xFF) ^ 1);
}

void secondMoveWord(u32 w0, u32 w1) {
    const u32 offset = w0 & 0xFFFF;
    switch ((w0 >> 16) & 0xFF) {
    case 0:
        insertMatrixHalves(offset, w1);
        break;
    case 2:
        setLightCount(w1 / 24);
        break;
    case 4:
        setClipRatio(w1);
        break;
    case 6:
        gs.segments[(w0 & 0x3C) / 4] = w1 & 0xFFFFFF;
        break;
    case 8:
        setFog(w1);
        break;
    case 10:
        // Light numbers start at 1 and records are 24 bytes apart, so offsets 0..23 name light 1
        // and 24..47 light 2.
        setLightColor(offset / 24 + 1, w1);
        break;
    case 12:
        // Non-zero: a directly loaded `combined` stays in force.
        if (w1 != 0)
            gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
        else
            gs.changed |= GEOMETRY_CHANGED_MATRIX;
        break;
    default:
        break;
    }
}

void secondMoveMem(u32 w0, u32 w1) {
    // The field counts units of 8 bytes, as in the type 21 and 23 handlers that pass their
    // remaining commands here.
    const u32 o = ((w0 >> 8) & 0xFF) * 8;
    switch (w0 & 0xFF) {
    case 8:
        loadViewport(w1);
        break;
    case 10: {
        // Records 24 bytes apart: look-at X, look-at Y, then the lights.
        const u32 c = o / 24;
        if (c < 2)
            loadLookAt(c, w1);
        else
            loadLight(c - 1, w1);
        break;
    }
    case 14:
        loadCombinedMatrix(w1);
        // The next command carries the matrix for the RSP, not a command.
        rspState.pcStack[rspState.pcIndex] += 8;
        break;
    default:
        break;
    }
}

void secondLoadMicrocode(u32 w0, u32 w1) {
    // The second argument comes from rdpHalf1, so an earlier command must have stored it. The low
    // half of w0 holds a size less one: 0x07FF gives 0x800, and 0xFFFF wraps to 0.
    loadMicrocode(w1, rdpState.rdpHalf1, (w0 + 1) & 0xFFFF);
}

namespace {
void setOtherMode(void (*setter)(u32, u32, u32), u32 w0, u32 w1) {
    const s32 size = static_cast<s32>(w0 & 0xFF);
    // The word stores the field length less one, and its position counted from the top of the
    // register, so the shift from the bottom is derived. A position of 27 with size 1 gives 31 -
    // 27 - 1 = 3, a two-bit field at bit 3. The clamp keeps a field that would run below bit 0
    // from producing a negative shift.
    const s32 shift = std::max(31 - static_cast<s32>((w0 >> 8) & 0xFF) - size, 0);
    setter(static_cast<u32>(size + 1), static_cast<u32>(shift), w1);
}
} // namespace

void secondSetOtherModeLow(u32 w0, u32 w1) {
    setOtherMode(setOtherModeLow, w0, w1);
}
void secondSetOtherModeHigh(u32 w0, u32 w1) {
    setOtherMode(setOtherModeHigh, w0, w1);
}

// The command stores the slot just past the last vertex: an end of 8 with a count of 3 starts at
// slot 5, while an end of 2 with a count of 3 gives -1.
s32 secondFirstSlot(u32 w0, u32 count) {
    // May come out negative; the loaders refuse such a range.
    return static_cast<s32>((w0 >> 1) & 0x7F) - static_cast<s32>(count);
}

bool secondFamilyServes(u32 type) {
    return layoutFor(type) != nullptr;
}

// The common layout goes in first and the type's own slots over it; reversed, the common handlers
// would erase the differences. A type without a row gets the plain layout with triangles enabled.
void installSecondFamily(u32 type) {
    writeSlots(commonLayout, countOf(commonLayout));
    const TypeLayout* layout = layoutFor(type);
    if (layout != nullptr)
        writeSlots(layout->slots, layout->count);
    const bool triangles = layout == nullptr || layout->triangles;
    MicrocodeConstants& k = microcodeConstants;
    // -1 matches no opcode byte, so for a type without triangles no command can be taken for one.
    k.opTri1 = triangles ? 0x05 : -1;
    k.opTri2 = triangles ? 0x06 : -1;
    k.opQuad = triangles ? 0x07 : -1;
    k.opTri4 = -1;
    k.opRdpHalf1 = 0xE1;
    k.opRdpHalf2 = 0xF1;
    k.matrixProjectionBit = 4;
    k.matrixLoadBit = 2;
    // This is the bit as it stands after secondMatrix has inverted it, not as the command carries
    // it.
    k.matrixPushBit = 1;
    k.smoothShadingBit = 0x200000;
    k.cullFrontBit = 0x200;
    k.cullBackBit = 0x400;
    k.cullBothBits = 0x600;
}

void registerSecondFamily() {
    registerCommandFamily("second",
                          {MICROCODE_F3DZEX_A, MICROCODE_F3DZEX_B, MICROCODE_F3D_V2,
                           MICROCODE_L3D_V2, MICROCODE_TYPE13, MICROCODE_TYPE21, MICROCODE_F3DAM,
                           MICROCODE_F3DFLX},
                          installSecondFamily);
}
