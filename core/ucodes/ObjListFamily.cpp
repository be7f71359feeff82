// The object-list microcodes (types 14 and 20): objects of matrices, vertex and triangle arrays,
// and the RDP sub-lists their blocks point to.
#include "core/ucodes/ObjListFamily.h"

#include <algorithm>
#include <cstring>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpCommands.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/ListWorkBudget.h"

namespace {

// Turns object records in RDRAM into RDP state, vertices and draw calls. For one object the
// handler checks the block, selects a texture tile, copies other modes, matrix and geometry mode
// from the block, loads vertices, runs the block's RDP sub-list through the shared command table
// and then draws the triangle array. That order matters, because the sub-list can change the tiles
// and textures the triangles use. Type 20 also keeps the last set-tile words in objectListState,
// so that a triangle can switch palette by reissuing them.
GeometryState& gs = geometryState;

// Bytes of an object block that the operations read: up to the end of its matrix.
constexpr u32 OBJECT_BLOCK_SIZE = 24 + 64;
// The stride of a screen vertex; only the first 8 bytes of a record are read.
constexpr u32 SCREEN_VERTEX_SIZE = 16;
// Three index bytes and a fourth that is not read.
constexpr u32 TRIANGLE14_SIZE = 4;
// Three vertex indices, a colour index, three texture-coordinate indices and a palette byte.
constexpr u32 TRIANGLE20_SIZE = 8;
constexpr u32 PALETTE_BITS = 0xF00000;

// Bad object data repeats every frame; the first few are logged.
LimitedLog report(32, "Further object-list errors are not logged\n");

// Reads command pairs and hands each to its opcode's handler until a pair sums to 0, a bound is
// hit or the list leaves RDRAM. The old processingRdpList value is put back at the end, so a call
// made with the flag already set leaves it set.
void runRdpList(u32 segmented, bool recordSetTile) {
    const u32 start = translateSegmentedAddress(segmented) & ~3u;
    // An address that aligns down to 0 counts as no sub-list.
    if (start / 4 == 0)
        return;
    const EmulatedMemory memory = rdram();
    const u8 wasProcessing = rspState.processingRdpList;
    rspState.processingRdpList = 1;
    u32 address = start;
    for (u32 steps = 0;; ++steps) {
        if (steps >= OBJECT_SUB_LIST_MAX_COMMANDS) {
            report("Object RDP sub-list at 0x%08x ran past %u commands: ended\n", start,
                   OBJECT_SUB_LIST_MAX_COMMANDS);
            break;
        }
        if (!memory.contains(address, 8)) {
            report("Object RDP sub-list leaves RDRAM at 0x%08x: ended\n", address);
            break;
        }
        // This budget is not reset here, so a run of many short sub-lists is bounded as well as
        // one long one.
        if (!spendListWork())
            break;
        const u32 w0 = memory.read32(address);
        const u32 w1 = memory.read32(address + 4);
        // The sum is 32 bits wide, so 0xFFFFFFFF with 1 ends the list just as two zero words do.
        if (w0 + w1 == 0)
            break;
        address += 8;
        const u32 opcode = w0 >> 24;
        // A texture rectangle takes 16 bytes. For one at 0x1000, w2 comes from 0x1008, w3 from
        // 0x100C and the next command from 0x1010. Without this step the extra words would run as
        // a command.
        if (opcode == 0xE4 || opcode == 0xE5) {
            if (!memory.contains(address, 8)) {
                report("Object RDP sub-list: texture rectangle words at 0x%08x outside RDRAM\n",
                       address);
                break;
            }
            rdpFifo.w2 = memory.read32(address);
            rdpFifo.w3 = memory.read32(address + 4);
            address += 8;
        }
        if (recordSetTile && opcode == 0xF5) {
            objectListState.lastSetTileW0 = w0;
            objectListState.lastSetTileW1 = w1;
        }
        commandTable.handlers[opcode](w0, w1);
    }
    rspState.processingRdpList = wasProcessing;
}

// The second texture is the next tile, wrapping from tile 7 to tile 0.
void useTextureTile(u32 tile) {
    gs.textureTile = tile;
    gs.textureTiles[0] = &rdpState.tiles[tile];
    gs.textureTiles[1] = &rdpState.tiles[(tile + 1) & 7];
    gs.textureScaleS = gs.textureScaleT = 1.0f;
}

// Other modes, the matrix and the geometry mode that both object forms set from their block.
void applyObjectModes(const EmulatedMemory& memory, u32 block, bool loadMatrixFromBlock) {
    // The top byte of the block's word is dropped; only 24 bits belong to the mode.
    rdpState.otherModeH = memory.read32(block + 16) & 0xFFFFFF;
    rdpState.otherModeL = memory.read32(block + 20);
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_CYCLETYPE | CHANGED_OTHERMODE;
    // The block's matrix goes straight into the combined matrix, so the pending-matrix flag is
    // cleared to keep the loaded one in force. If the read fails the flag stays as it was.
    if (loadMatrixFromBlock && readMatrixAt(block + 24, gs.combined))
        gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
    // Only bits 16 and 17 are cleared first. Other bits set by earlier objects stay set, since the
    // block's word is merged in with OR.
    gs.geometryMode = (gs.geometryMode & ~0x30000u) | memory.read32(block) |
                      static_cast<u32>(microcodeConstants.cullBackBit) |
                      static_cast<u32>(microcodeConstants.smoothShadingBit) | 5;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

// The object block, or false (with a log line) when it does not lie in RDRAM.
bool objectBlock(u32 a, u32& block) {
    block = translateSegmentedAddress(a);
    if (rdram().contains(block, OBJECT_BLOCK_SIZE))
        return true;
    report("Object block 0x%08x outside RDRAM: object skipped\n", a);
    return false;
}

// Draws vertices that are already in screen space: they are written to the vertex slots, then
// copied out per triangle as a plain list. screenCount shrinks when records are cut off, and the
// triangle loop tests against the shrunken value.
void drawScreenVertices14(const EmulatedMemory& memory, u32 vertexAddress, u32 triangles,
                          u32 screenCount, u32 count) {
    if (screenCount > VERTEX_SLOTS) {
        report("Object with %u screen vertices, more than the %u slots: the rest are left out\n",
               screenCount, VERTEX_SLOTS);
        screenCount = VERTEX_SLOTS;
    }
    const u32 vertices = translateSegmentedAddress(vertexAddress);
    for (u32 i = 0; i < screenCount; ++i) {
        const u32 record = vertices + SCREEN_VERTEX_SIZE * i;
        if (!memory.contains(record, 8)) {
            report("Screen vertex at 0x%08x outside RDRAM: the rest are left out\n", record);
            // If the third record is unreadable this becomes 2, and triangles may then name slots
            // 0 and 1 only.
            screenCount = i;
            break;
        }
        TransformedVertex& v = vertexArrays.vertices[i];
        // Positions are signed quarter pixels and depth is signed 16.16, so a stored x of 50
        // becomes 12.5.
        v.x = static_cast<s16>(memory.read16(record)) / 4.0f;
        v.y = static_cast<s16>(memory.read16(record + 2)) / 4.0f;
        v.z = static_cast<s32>(memory.read32(record + 4)) / 65536.0f;
        v.w = 1.0f;
    }
    vertexArrays.reserveDmaVertices(3 * count);
    u32 listed = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 record = triangles + TRIANGLE14_SIZE * i;
        if (!memory.contains(record, 3)) {
            report("Triangle array leaves RDRAM at 0x%08x: the rest are left out\n", record);
            break;
        }
        const u32 slots[3] = {memory.read8(record), memory.read8(record + 1),
                              memory.read8(record + 2)};
        if (slots[0] >= screenCount || slots[1] >= screenCount || slots[2] >= screenCount) {
            report("Screen triangle %u names a vertex beyond the %u loaded: skipped\n", i,
                   screenCount);
            continue;
        }
        for (u32 k = 0; k < 3; ++k)
            vertexArrays.dmaVertices[listed++] = vertexArrays.vertices[slots[k]];
    }
    vertexArrays.dmaVerticesCount = listed;
    primitiveSink().drawScreenTriangles(listed, PRIMITIVE_TRIANGLES);
}

} // namespace

void ObjList_RunRdpList14(u32 address) {
    runRdpList(address, false);
}

void ObjList_RunRdpList20(u32 address) {
    runRdpList(address, true);
}

// Mode 1 keeps the current matrix, mode 2 draws screen-space vertices and other modes draw
// transformed ones. A zero b keeps the vertices already loaded, and a zero c ends the object after
// its state and sub-list have run.
void ObjList_Object14(u32 a, u32 b, u32 c, u32) {
    u32 block;
    if (!objectBlock(a, block))
        return;
    const EmulatedMemory memory = rdram();
    useTextureTile(memory.read32(block + 4) & 7);
    const u32 first = memory.read8(block + 8);
    const u32 count = memory.read8(block + 9);
    const u32 triangles = memory.read8(block + 10);
    const u32 mode = memory.read8(block + 11);
    applyObjectModes(memory, block, mode != 1);
    if (b != 0)
        loadVertices(static_cast<s32>(count), b, static_cast<s32>(first));
    runRdpList(memory.read32(block + 12), false);
    if (c == 0)
        return;
    const u32 triangleArray = translateSegmentedAddress(c);
    // In this mode byte 8 is the number of screen vertices, not the first slot to load.
    if (mode == 2) {
        drawScreenVertices14(memory, b, triangleArray, first, triangles);
        return;
    }
    for (u32 i = 0; i < triangles; ++i) {
        const u32 record = triangleArray + TRIANGLE14_SIZE * i;
        if (!memory.contains(record, 3)) {
            report("Triangle array leaves RDRAM at 0x%08x: the rest are left out\n", record);
            break;
        }
        addTriangle(memory.read8(record), memory.read8(record + 1), memory.read8(record + 2));
    }
    // Draws the collected triangles now, before the next object can change the modes or matrix
    // they rely on.
    primitiveSink().flushTriangles();
}

// Triangles are gathered in dmaVertices and drawn in one call, or in several when the palette
// changes between them. The array at d serves as one table of 32-bit entries, read as colours or
// as texture coordinates depending on which index byte of the triangle points to it.
void ObjList_Object20(u32 a, u32 b, u32 c, u32 d) {
    u32 block;
    if (!objectBlock(a, block))
        return;
    const EmulatedMemory memory = rdram();
    useTextureTile(0);
    const u32 colorMode = memory.read8(block + 4) & 0xF;
    const bool noTexCoords = memory.read8(block + 5) == 1;
    const u32 count = memory.read8(block + 6);
    const u32 triangles = memory.read8(block + 8);
    applyObjectModes(memory, block, (memory.read8(block + 9) & 1) == 0);
    // A refused load leaves no slot of this object filled: then no index is valid.
    u32 validSlots = std::min(count, VERTEX_SLOTS);
    if (b != 0 && !loadObjectVertices(b, static_cast<s32>(count), d))
        validSlots = 0;
    runRdpList(memory.read32(block + 12), true);
    if (c == 0)
        return;

    ObjectListState& state = objectListState;
    // The palette in force is the one the recorded command set, read before its bits are cleared.
    u32 palette = (state.lastSetTileW1 >> 20) & 0xF;
    state.lastSetTileW1 &= ~PALETTE_BITS;

    const u32 triangleArray = translateSegmentedAddress(c);
    const u32 table = translateSegmentedAddress(d);
    // Both factors are small: triangles comes from one byte, so at most 765 vertices are reserved.
    // A palette change restarts the list at 0 and never needs more.
    vertexArrays.reserveDmaVertices(3 * triangles);
    u32 listed = 0;
    const auto tableEntry = [&](u32 index) {
        const u32 at = table + 4 * index;
        // An entry outside RDRAM reads as 0 and the triangle is still drawn.
        return memory.contains(at, 4) ? memory.read32(at) : 0u;
    };
    for (u32 i = 0; i < triangles; ++i) {
        const u32 record = triangleArray + TRIANGLE20_SIZE * i;
        if (!memory.contains(record, TRIANGLE20_SIZE)) {
            report("Triangle array leaves RDRAM at 0x%08x: the rest are left out\n", record);
            break;
        }
        u8 t[TRIANGLE20_SIZE];
        memory.readBytes(record, t, TRIANGLE20_SIZE);
        // A zero byte means keep the palette. Palette 0 is therefore chosen by a non-zero byte
        // whose low four bits are 0, such as 0x10.
        if (!noTexCoords && t[7] != 0 && (t[7] & 0xFu) != palette) {
            // The vertices gathered so far belong to the old palette and must be drawn before the
            // tile changes.
            if (listed > 0) {
                vertexArrays.dmaVerticesCount = listed;
                primitiveSink().drawTriangleList(listed);
                listed = 0;
            }
            palette = t[7] & 0xFu;
            rdpSetTile(state.lastSetTileW0, (state.lastSetTileW1 & ~PALETTE_BITS) | palette << 20);
        }
        if (t[0] >= validSlots || t[1] >= validSlots || t[2] >= validSlots)
            continue;
        const TransformedVertex* v = vertexArrays.vertices;
        // A clip bit shared by all three vertices means the triangle lies wholly outside on that
        // side.
        if ((v[t[0]].clip & v[t[1]].clip & v[t[2]].clip) != 0)
            continue;
        f32 color[4] = {};
        if (colorMode == 0) {
            const u32 entry = tableEntry(t[3]);
            for (u32 k = 0; k < 4; ++k)
                color[k] = static_cast<f32>((entry >> (24 - 8 * k)) & 0xFF) / 256.0f;
        }
        for (u32 k = 0; k < 3; ++k) {
            TransformedVertex& out = vertexArrays.dmaVertices[listed++];
            out = v[t[k]];
            // The high half is s and the low half t, both in 1/32 texel: 0x00400020 gives s 2.0
            // and t 1.0.
            const u32 st = noTexCoords ? 0 : tableEntry(t[4 + k]);
            out.s = static_cast<f32>(st >> 16) / 32.0f;
            out.t = static_cast<f32>(st & 0xFFFF) / 32.0f;
            if (colorMode == 0) {
                out.r = color[0];
                out.g = color[1];
                out.b = color[2];
                out.a = color[3];
            }
        }
    }
    vertexArrays.dmaVerticesCount = listed;
    primitiveSink().drawTriangleList(listed);
}

// Each type gets its own sub-list runner and object operation, and a run hook that resets the
// budget runRdpList spends.
void registerObjectListFamily() {
    registerObjectListHandlers(MICROCODE_TYPE14, {ObjList_RunRdpList14, ObjList_Object14});
    registerObjectListHandlers(MICROCODE_TYPE20, {ObjList_RunRdpList20, ObjList_Object20});
    registerListRunHook(MICROCODE_TYPE14, resetListWorkBudget);
    registerListRunHook(MICROCODE_TYPE20, resetListWorkBudget);
}
