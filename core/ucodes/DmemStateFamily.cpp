// The DMEM-state microcode (type 26): DMA into DMEM and its vertex loads, the stream, triangles
// with generated texture coordinates, the state commands and the special sub-commands' dispatch.
#include "core/ucodes/DmemStateFamily.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/ChunkedState.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

// Turns type 26 display-list commands into emulated DMEM contents, vertex loads and host
// triangles. installDmemState puts the handlers into the command table. DMA and word writes leave
// data in DMEM, and later handlers read positions, offsets, matrices and colours back from there,
// so the commands depend on list order. Values that the host side needs as well, such as fog, clip
// ratio and geometry mode, are mirrored into gs and rdpState. Triangles collect in an unindexed
// batch, drawn once the next opcode is neither a triangle nor a quad.
GeometryState& gs = geometryState;

constexpr u32 OP_TRIANGLE = 0xBF;
constexpr u32 OP_QUAD = 0xB4;
// The stream cursor is kept in DMEM as three words: the address of the next byte, the address of
// the chunk after the current one, and the bytes left in the current one.
constexpr u32 DMEM_STREAM_NEXT_BYTE = 0xFD4;
constexpr u32 DMEM_STREAM_NEXT_CHUNK = 0xFD8;
constexpr u32 DMEM_STREAM_LEFT = 0xFDC;
constexpr u32 DMEM_COLOR_INPUT = 0x480;
constexpr u32 DMEM_VERTEX_SLOT_BASE = 0x600;
constexpr u32 DMEM_VERTEX_SLOT_SIZE = 40;
constexpr u32 STREAM_CHUNK_BYTES = 256;

LimitedLog report(32);

// Gives the low 32 bits of the product, which are the same whether the operands are read as signed
// or unsigned.
u32 mul32(u32 a, u32 b) {
    return static_cast<u32>(u64{a} * b);
}

// Copies count stream bytes into DMEM from dest on, moving to the next chunk as each runs out.
void copyFromStream(u32 dest, u32 count) {
    const EmulatedMemory data = dmem(), memory = rdram();
    // A chunk holds at most 0x1FF bytes when the stream starts and 256 after, and a copy is at
    // most 256 bytes: two chunk changes at most.
    for (int changes = 0; changes < 3 && count > data.read32(DMEM_STREAM_LEFT); ++changes) {
        // With 8 bytes left and 64 wanted, this pass copies 8 and the copy after the loop takes 56
        // from the next chunk, which leaves 200 of its 256 bytes.
        const u32 left = data.read32(DMEM_STREAM_LEFT);
        copyBetween(memory, data.read32(DMEM_STREAM_NEXT_BYTE) & 0xFFFFFF, data, dest, left);
        dest += left;
        count -= left;
        const u32 chunk = data.read32(DMEM_STREAM_NEXT_CHUNK);
        // A chunk begins with the address of its successor and its data starts 8 bytes in, so the
        // cursor skips the header while the link is read from it.
        data.write32(DMEM_STREAM_NEXT_BYTE, chunk + 8);
        data.write32(DMEM_STREAM_NEXT_CHUNK, memory.read32(chunk & 0xFFFFFF));
        data.write32(DMEM_STREAM_LEFT, STREAM_CHUNK_BYTES);
    }
    copyBetween(memory, data.read32(DMEM_STREAM_NEXT_BYTE) & 0xFFFFFF, data, dest, count);
    data.write32(DMEM_STREAM_LEFT, data.read32(DMEM_STREAM_LEFT) - count);
    data.write32(DMEM_STREAM_NEXT_BYTE, data.read32(DMEM_STREAM_NEXT_BYTE) + count);
}

// Keeps the matrix in two forms: floats read at the source address, and 16.16 integers joined from
// the high halves at DMEM 0xE40 and the low halves at 0xE60. The DMA has to copy the 64 bytes
// before this runs. generatedTexCoords uses the integer form.
void loadTexGenMatrix(u32 source) {
    ChunkedMicrocodeState& s = chunkedState;
    readMatrixAt(source, s.texGenMatrixFloat);
    const EmulatedMemory data = dmem();
    for (u32 k = 0; k < 16; ++k)
        s.texGenMatrixFixed[k] = static_cast<s32>(
            static_cast<u32>(data.read16(0xE40 + 2 * k)) << 16 | data.read16(0xE60 + 2 * k));
}

// Rewrites count RGB 5-6-5 half-words at DMEM 0x480 as 32-bit colour words.  The words are
// twice as wide as the halves they come from, so the rewrite runs from the last entry back to
// the first, which reads each half before a word lands on it.
void widenRgb565(u32 count) {
    const EmulatedMemory data = dmem();
    // 66 words end at 0x587; a 67th would cover 0x588 to 0x58B and overwrite the light count. A
    // count of 0 skips the loop.
    for (u32 i = std::min(count, 66u); i-- > 0;) {
        const u16 c = data.read16(DMEM_COLOR_INPUT + 2 * i);
        // The channels are shifted up with zeros below them, so 0xFFFF becomes 0xF8FCF8FF.
        const u32 r = (c >> 11) << 3, g = ((c >> 5) & 0x3F) << 2, b = (c & 0x1F) << 3;
        data.write32(DMEM_COLOR_INPUT + 4 * i, r << 24 | g << 16 | b << 8 | 0xFF);
    }
}

// Gathers scattered positions into consecutive slots from 0 on. The indices are half-words in
// DMEM, put there by the same DMA, and each selects a 6-byte x, y, z record from the RDRAM base
// held at DMEM 0x154. The count check also bounds the local record buffer.
void loadIndexedPositions(u32 indices, u32 count) {
    if (count == 0 || count > VERTEX_SLOTS) {
        report("Indexed vertex load of %u vertices from DMEM 0x%03x: outside the vertex buffer\n",
               count, indices);
        return;
    }
    const EmulatedMemory data = dmem(), memory = rdram();
    const u32 base = data.read32(0x154) & 0xFFFFFF;
    const s16 ox = static_cast<s16>(data.read16(DMEM_POSITION_OFFSETS));
    const s16 oy = static_cast<s16>(data.read16(DMEM_POSITION_OFFSETS + 2));
    const s16 oz = static_cast<s16>(data.read16(DMEM_POSITION_OFFSETS + 4));
    u8 records[VERTEX_SLOTS * OBJECT_POSITION_SIZE];
    for (u32 i = 0; i < count; ++i) {
        const u32 address = base + 6 * u32{data.read16(indices + 2 * i)};
        // An index that leads outside RDRAM still fills its slot, so the vertices after it keep
        // their numbers; the position offsets are added to its zeros too.
        s16 p[3] = {};
        if (memory.contains(address, 6))
            for (u32 c = 0; c < 3; ++c)
                p[c] = static_cast<s16>(memory.read16(address + 2 * c));
        else
            report("Indexed vertex at 0x%08x (index %u) outside RDRAM: placed at the origin\n",
                   address, i);
        writePositionRecord(records + OBJECT_POSITION_SIZE * i, static_cast<s16>(p[0] + ox),
                            static_cast<s16>(p[1] + oy), static_cast<s16>(p[2] + oz));
    }
    transformPositionRecords(records, count, 0);
}

// Works in two stages: the copy into DMEM, then an action chosen by bits 20-23 of w0 that uses
// what has just arrived. The top byte of w1 is a count for that action and not part of the
// address.
void dmemDma(u32 w0, u32 w1) {
    u32 n = (w0 & 0xFF) + 1;
    const u32 dest = (w0 >> 8) & 0xFFF, sub = (w0 >> 20) & 0xF;
    const u32 source = w1 & 0xFFFFFF, count = w1 >> 24;
    const EmulatedMemory data = dmem();
    // The length byte holds the size less one, so 0x3F copies 64 bytes. Source 0 takes the bytes
    // from the stream instead, and source 0 with length byte 0 copies nothing, which lets the
    // action run on data already in DMEM.
    if (source != 0)
        copyBetween(rdram(), source, data, dest, n / 4 * 4);
    else if ((w0 & 0xFF) != 0)
        copyFromStream(dest, n);
    switch (sub) {
    case 0:
        // These compare the whole first word, so the destination and length must match as well:
        // 0x0105C03F is 64 bytes to DMEM 0x5C0.
        if (w0 == 0x0101300F)
            loadViewport(w1);
        else if (w0 == 0x0105C03F)
            loadCombinedMatrix(w1);
        else if (w0 == 0x010E403F)
            loadTexGenMatrix(source);
        return;
    case 1: {
        // The two words hold the three offsets and one more half-word; if all are 0, the load can
        // read DMEM directly without building adjusted records.
        const bool offsets =
            data.read32(DMEM_POSITION_OFFSETS) != 0 || data.read32(DMEM_POSITION_OFFSETS + 4) != 0;
        loadDmemPositions(dest, count & 0x7F, 0, offsets);
        return;
    }
    case 3:
        data.write8(DMEM_LIGHT_COUNT, static_cast<u8>(count));
        return;
    case 5:
        loadIndexedPositions(dest, count & 0x7F);
        return;
    default:
        break;
    }
    // The remaining actions matter just for a copy to the colour input, where bits 23 and 22 of w0
    // act as flags.
    if (dest != DMEM_COLOR_INPUT)
        return;
    // The widening must come before the colour computation, because it rewrites the input in
    // place.
    if ((w0 & 0x800000) != 0)
        widenRgb565(count);
    // Bit 7 of either this count or the stored light count selects the byte form, ahead of the
    // flag in bit 22.
    if (((count | data.read8(DMEM_LIGHT_COUNT)) & 0x80) != 0)
        computeVertexColorsBytes(w0, w1);
    else if ((w0 & 0x400000) != 0)
        computeVertexColorsSelected(w0, w1);
    else
        computeVertexColorsLit(w0, w1);
}

void dmemStreamStart(u32 w0, u32 w1) {
    const EmulatedMemory data = dmem();
    data.write32(DMEM_STREAM_NEXT_BYTE, w1 + 8);
    data.write32(DMEM_STREAM_NEXT_CHUNK, rdram().read32(w1 & 0xFFFFFF));
    data.write32(DMEM_STREAM_LEFT, w0 & 0x1FF);
}

// The texture-coordinate word generated for the position at DMEM 0x170 + b.
u32 generatedTexCoords(u32 b) {
    const EmulatedMemory data = dmem();
    const s32* m = chunkedState.texGenMatrixFixed;
    u32 p[3];
    for (u32 c = 0; c < 3; ++c)
        p[c] = static_cast<u32>(
            static_cast<s32>(static_cast<s16>(data.read16(DMEM_POSITIONS + b + 2 * c))));
    // Vector from the eye at DMEM 0x0F0 to the transformed position, in 16.16. The third component
    // affects just the length.
    s32 axis[3];
    for (u32 c = 0; c < 3; ++c) {
        const u32 eye =
            static_cast<u32>(static_cast<s32>(static_cast<s16>(data.read16(0x0F0 + 2 * c))));
        // The products wrap in 32 bits as the RSP's do.
        const u32 sum =
            mul32(p[0], static_cast<u32>(m[c])) + mul32(p[1], static_cast<u32>(m[4 + c])) +
            mul32(p[2], static_cast<u32>(m[8 + c])) + static_cast<u32>(m[12 + c]) - (eye << 16);
        axis[c] = static_cast<s32>(sum);
    }
    u64 lengthSquared = 0;
    for (s32 a : axis)
        lengthSquared += static_cast<u64>(s64{a} * a) >> 16;
    // Saturates the integer part at 0x7FFF and keeps the fraction bits, so the length stays small
    // enough for length * 768 to fit in 32 bits.
    if (lengthSquared > 0x7FFFFFFF)
        lengthSquared = (lengthSquared & 0xFFFF) | 0x7FFF0000;
    // The root of a 16.16 number has 8 fraction bits. For a vector (10, 0, 0) the length is 2560,
    // the inverse 2184 and sx 21840, close to 65536 / 3. A unit direction thus stays within a
    // signed 16-bit value before the scales at 0x0EC and 0x0EE apply.
    const u32 length = static_cast<u32>(std::sqrt(static_cast<f64>(lengthSquared)));
    // A position at the eye has no direction: its coordinates are 0.
    const u32 inverse = length == 0 ? 0 : 0xFFFFFFFFu / (length * 768);
    const s32 sx = static_cast<s32>(mul32(inverse, static_cast<u32>(axis[0]))) >> 16;
    const s32 sy = static_cast<s32>(mul32(inverse, static_cast<u32>(axis[1]))) >> 16;
    const u32 high = mul32(static_cast<u32>(sx), data.read16(0x0EC)) & 0xFFFF0000;
    const u32 low = mul32(static_cast<u32>(sy), data.read16(0x0EE)) >> 16;
    return high | (low & 0xFFFF);
}

// Draws one triangle, or a quad as two. The command is 16 bytes: slot addresses in w1 and at +12,
// colour offsets at +8. The textured form adds four words from +16 on and is 32 bytes long.
void dmemTriangle(u32 w0, u32 w1) {
    const u32 c = currentCommandAddress();
    const EmulatedMemory memory = rdram(), data = dmem();
    const bool quadForm = (w0 >> 24) == OP_QUAD;
    const bool textured = (w0 & 0x200) != 0, generate = (w0 & 0x800) != 0;
    const u32 corners = quadForm ? 4 : 3;
    const u32 more = memory.read32(c + 12);
    const u32 slots[4] = {dmemVertexSlot((w1 >> 16) & 0xFFF), dmemVertexSlot(w1 & 0xFFF),
                          dmemVertexSlot((more >> 16) & 0xFFF), dmemVertexSlot(more & 0xFFF)};
    const u32 offsets = memory.read32(c + 8);
    // The fourth corner's offset sits in the top byte: 0x0C000408 gives offsets 0, 4, 8 and 12 for
    // corners 0 to 3.
    const u32 colorOffsets[4] = {(offsets >> 16) & 0xFF, (offsets >> 8) & 0xFF, offsets & 0xFF,
                                 offsets >> 24};
    u32 sources[4] = {};
    if (textured)
        for (u32 k = 0; k < corners; ++k)
            sources[k] = memory.read32(c + 16 + 4 * k);
    // In this form the low byte of each word is an offset into the positions at DMEM 0x170, and
    // the generated coordinates replace the words read above.
    if (generate)
        for (u32 k = 0; k < corners; ++k)
            sources[k] = generatedTexCoords(memory.read32(c + 16 + 4 * k) & 0xFF);
    // Bit 19 of the high mode word is the texture perspective flag. A raw coordinate of 64 becomes
    // 2.0 with it and 4.0 without it.
    const f32 unit = (rdpState.otherModeH & 0x80000) != 0 ? 1.0f / 32.0f : 1.0f / 16.0f;
    for (u32 k = 0; k < corners; ++k) {
        // Colour and coordinates come with the triangle rather than the vertex load, so they are
        // written to the shared slots before the append. A corner that names no slot is skipped
        // here.
        if (slots[k] >= VERTEX_SLOTS)
            continue;
        TransformedVertex& v = vertexArrays.vertices[slots[k]];
        setVertexColor(v, data.read32(DMEM_COLOR_OUTPUT + colorOffsets[k]));
        if (textured) {
            v.s = static_cast<s16>(sources[k] >> 16) * unit;
            v.t = static_cast<s16>(sources[k] & 0xFFFF) * unit;
        }
    }
    bool added = appendUnindexedTriangle(slots[0], slots[1], slots[2], -1);
    // The call stands left of the || so that the second half is appended even when the first half
    // already was.
    if (quadForm)
        added = appendUnindexedTriangle(slots[0], slots[2], slots[3], -1) || added;
    if (added)
        runPendingSubList();
    // Looks past this command: the batch stays open while triangles or quads follow, and the last
    // command of the run chooses the argument for the whole draw.
    rspState.nextCmd = opcodeAtAddress(c + (textured ? 32 : 16));
    if (rspState.nextCmd != OP_TRIANGLE && rspState.nextCmd != OP_QUAD) {
        const u32 both = static_cast<u32>(microcodeConstants.cullBothBits);
        if (textured)
            drawUnindexedTriangles((gs.geometryMode & both) == both
                                       ? static_cast<u32>(microcodeConstants.cullFrontBit)
                                       : 0);
        else
            drawUnindexedTriangles(both);
    }
    // The 8 bytes of w0 and w1 are not counted here, so the skip is the command length less 8.
    skipCommandBytes(textured ? 24 : 8);
}

// w1 is a keep mask: bits that are 0 in it are cleared.
void dmemAndGeometryMode(u32, u32 w1) {
    gs.geometryMode &= w1;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

void dmemSetOtherMode(u32 w0, u32 w1) {
    const u32 length = w0 & 0x1F, shift = (w0 >> 8) & 0x1F;
    // Selects length + 1 bits from the top, moved down by shift. Length 1 and shift 10 give
    // 0xC0000000 >> 10 = 0x00300000, the cycle type. w1 must already be in position, as it is ORed
    // in unmasked.
    const u32 mask = static_cast<u32>(static_cast<s32>(0x80000000u) >> length) >> shift;
    switch (w0 & 0x70000) {
    case 0:
        rdpState.otherModeH = (rdpState.otherModeH & ~mask) | w1;
        if ((mask & 0x300000) != 0)
            rdpState.changed |= CHANGED_CYCLETYPE;
        break;
    case 0x40000:
        rdpState.otherModeL = (rdpState.otherModeL & ~mask) | w1;
        if ((mask & 3) != 0)
            rdpState.changed |= CHANGED_OTHERMODE;
        if ((mask & ~7u) != 0)
            rdpState.changed |= CHANGED_RENDERMODE;
        break;
    default:
        break;
    }
}

// Conditional form: it applies if bit 23 of w0 equals the whole word at DMEM 0x11C, so a word
// other than 0 or 1 matches neither setting.
void dmemSetOtherModeIf(u32 w0, u32 w1) {
    if (((w0 >> 23) & 1) == dmem().read32(0x11C))
        dmemSetOtherMode(w0, w1);
}

void dmemTexture(u32 w0, u32 w1) {
    baseTexture(w0, w1);
    dmem().write32(0x148, w0);
    // Bit 1 of the geometry mode follows bit 1 of w0, whether set or clear.
    gs.geometryMode = (gs.geometryMode & ~2u) | (w0 & 2);
}

// DMEM gets the word whatever the offset; the listed offsets also update the host's copy.
void dmemMoveWord(u32 w0, u32 w1) {
    const u32 offset = w0 & 0xFFF;
    dmem().write32(offset, w1);
    switch (offset) {
    case 0x04:
    case 0x0C:
    case 0x14:
    case 0x1C:
        // The ratio's sign is dropped, so 0xFFFE and 2 both give 2.
        gs.clipRatio = static_cast<u32>(std::abs(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF))));
        break;
    case 0x160:
        // The word is signed 16.16: 0x00018000 becomes 1.5.
        gs.fogMultiplierF = static_cast<f32>(static_cast<s32>(w1)) / 65536.0f;
        gs.changed |= GEOMETRY_CHANGED_FOG;
        break;
    case 0x164:
        gs.fogOffsetF = static_cast<f32>(static_cast<s32>(w1)) / 65536.0f;
        gs.changed |= GEOMETRY_CHANGED_FOG;
        break;
    default:
        break;
    }
}

void dmemTextureRectangle(u32 w0, u32 w1) {
    runPendingSubList();
    rdpTextureRectangle(w0, w1);
}

// Handlers read their operands from the current command's address, so the skip over the rest of
// the command comes after them. Sub-commands not listed count as 8 bytes long.
void dmemSpecial(u32 w0, u32 w1) {
    const EmulatedMemory data = dmem();
    u32 length = 8;
    switch (w1 & 0xFF) {
    case 9:
        dmemStripBlend(w0, w1);
        length = 24;
        break;
    case 12:
        dmemStripWave(w0, w1);
        length = 24;
        break;
    case 15:
        // Sub-command 15 has two forms told apart by this flag. dmemStripSetup sets it, so later
        // ones are 16-byte updates until sub-command 79 clears it.
        if (data.read8(DMEM_STRIP_SETUP_DONE) == 0) {
            dmemStripSetup(w0, w1);
            length = 64;
        } else {
            dmemStripUpdate(w0, w1);
            length = 16;
        }
        break;
    case 21:
        dmemVertexSprite(w0, w1);
        length = 32;
        break;
    case 24:
        dmemTexGenTransform(w0, w1);
        break;
    case 36:
        dmemParticleSprites(w0, w1);
        length = 40;
        break;
    case 39:
        dmemParticleUpdate(w0, w1);
        length = 24;
        break;
    case 79:
        data.write8(DMEM_STRIP_SETUP_DONE, 0);
        break;
    default:
        break;
    }
    skipCommandBytes(length - 8);
}

void installDmemState(u32) {
    CommandHandler* h = commandTable.handlers;
    h[0x00] = baseFlush;
    h[0x01] = dmemDma;
    h[0x02] = dmemStreamStart;
    h[0x05] = dmemSpecial;
    h[0x06] = chunkedCallList;
    h[0x07] = chunkedBranchList;
    h[0xB4] = dmemTriangle;
    h[0xB5] = chunkedNextChunk;
    h[0xB6] = dmemAndGeometryMode;
    h[0xB7] = baseSetGeometryMode;
    h[0xB8] = baseEndDisplayList;
    h[0xB9] = dmemSetOtherModeIf;
    h[0xBA] = dmemSetOtherMode;
    h[0xBB] = dmemTexture;
    h[0xBC] = dmemMoveWord;
    h[0xBE] = dmemStripDraw;
    h[0xBF] = dmemTriangle;
    h[0xE4] = dmemTextureRectangle;
    MicrocodeConstants& k = microcodeConstants;
    k.smoothShadingBit = 4;
    k.cullFrontBit = 0x1000;
    k.cullBackBit = 0x2000;
    k.cullBothBits = 0x3000;
    k.opTri1 = OP_TRIANGLE;
    k.opTri2 = OP_QUAD;
}

} // namespace

// An address inside a slot rounds down to it: 0x650 and 0x677 both give slot 2. Callers must
// compare the result with VERTEX_SLOTS before indexing.
u32 dmemVertexSlot(u32 address) {
    if (address < DMEM_VERTEX_SLOT_BASE)
        return VERTEX_SLOTS;
    return std::min((address - DMEM_VERTEX_SLOT_BASE) / DMEM_VERTEX_SLOT_SIZE, VERTEX_SLOTS);
}

void loadDmemPositions(u32 address, u32 count, u32 first, bool addOffsets) {
    if (count == 0)
        return;
    const EmulatedMemory data = dmem();
    if (first + count > VERTEX_SLOTS || !data.contains(address, OBJECT_POSITION_SIZE * count)) {
        report("DMEM vertex load of %u records from 0x%03x: outside DMEM or the vertex buffer\n",
               count, address);
        return;
    }
    if (!addOffsets) {
        transformVertexRange(data, address, static_cast<s32>(first), static_cast<s32>(count));
        return;
    }
    // The sums go into a local copy, so the records in DMEM keep their values. They wrap at 16
    // bits: 0xFFFF plus 2 gives 1.
    u8 records[VERTEX_SLOTS * OBJECT_POSITION_SIZE];
    s16 offsets[3];
    for (u32 c = 0; c < 3; ++c)
        offsets[c] = static_cast<s16>(data.read16(DMEM_POSITION_OFFSETS + 2 * c));
    for (u32 i = 0; i < count; ++i) {
        const u32 at = address + OBJECT_POSITION_SIZE * i;
        writePositionRecord(records + OBJECT_POSITION_SIZE * i,
                            static_cast<s16>(data.read16(at) + offsets[0]),
                            static_cast<s16>(data.read16(at + 2) + offsets[1]),
                            static_cast<s16>(data.read16(at + 4) + offsets[2]));
    }
    transformPositionRecords(records, count, first);
}

void registerDmemStateFamily() {
    registerCommandFamily("DMEM state", {MICROCODE_TYPE26}, installDmemState);
}
