// The z-sort variant (type 24): the main/sub list hand-over through a plugin-side status word,
// DMEM-addressed matrices and points, object draws, and the audio commands on DMEM and RDRAM.
#include "core/ucodes/ZSortBossFamily.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/MatrixMath.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/ListWorkBudget.h"
#include "core/ucodes/ZSortFamily.h"

namespace {

// Runs a task made of two display lists, a main one at pcStack[0] and a sub one at pcStack[1],
// which hand over to each other through flags in zsortBossState. Commands name their operands by
// DMEM offset; three of those offsets stand for matrices kept in the geometry state, the others
// reach emulated DMEM. Points and texture coordinates are computed into DMEM, and object records
// in RDRAM are then drawn from vertices already in screen space. The audio commands form a chain
// over DMEM: load the codebook and history, decode, resample and mix, save the history.
GeometryState& gs = geometryState;
ZSortBossState& st = zsortBossState;

// The three matrix codes lie 64 bytes apart, one 4x4 matrix of 16.16 numbers each. matrixAt maps
// them to the geometry state, so a matrix load does not show up in DMEM.
constexpr u32 MATRIX_MODELVIEW = 0x830;
constexpr u32 MATRIX_PROJECTION = 0x870;
constexpr u32 MATRIX_COMBINED = 0x8B0;
constexpr u32 DMEM_FOG_TABLE = 0x730;
// ZSortBOSS_Audio4 decodes to this offset and ZSortBOSS_Audio2 reads its samples from it, so both
// must use the same one.
constexpr u32 DMEM_SAMPLES = 0x30;
// One header byte and 8 bytes of nibbles make 16 samples of 2 bytes, hence 32 bytes of output.
constexpr u32 ADPCM_FRAME_SIZE = 9;
constexpr u32 ADPCM_FRAME_OUTPUT = 32;

LimitedLog report(32, "Further errors of microcode type 24 are not logged\n");

// The 64-bit parameters let callers pass sums and products such as 16ull * count without wrapping
// before the range test.
bool dmemFits(const char* command, u64 offset, u64 length) {
    return zsortDmemFits(command, static_cast<s64>(offset), length);
}

// A translated RDRAM range, or false with a log line.
bool rdramRange(const char* command, u32 segmented, u32 length, u32& address) {
    // The segmented address is translated first, since the range test needs the RDRAM address. The
    // caller's address is overwritten even when the result is false.
    address = translateSegmentedAddress(segmented);
    if (rdram().contains(address, length))
        return true;
    if (report.take()) {
        logMessage(LOG_LEVEL_ERROR, "%s: RDRAM 0x%08x of %u bytes outside RDRAM: skipped\n",
                   command, address, length);
    }
    return false;
}

// Returns a pointer into the live state, so a write through it changes the matrix at once. The
// modelview is the current stack entry, with the index held inside the stack. Codes taken from a
// command can be unknown and give nullptr, which callers must test.
f32 (*matrixAt(u32 code))[4] {
    switch (code) {
    case MATRIX_MODELVIEW:
        return gs.modelView[std::min<u32>(gs.modelViewIndex, MODELVIEW_STACK_ENTRIES - 1)];
    case MATRIX_PROJECTION:
        return gs.projection;
    case MATRIX_COMBINED:
        return gs.combined;
    default:
        return nullptr;
    }
}

// len + 1 bits whose top bit is 31 - shift.
u32 otherModeMask(u32 w0) {
    const u32 length = w0 & 0x1F;
    const s32 shift = static_cast<s32>((w0 >> 8) & 0x1F);
    // 64 bits are needed because a length field of 31 asks for 32 bits, and shifting a 32-bit one
    // by 32 is undefined.
    const u64 bits = (u64{1} << (length + 1)) - 1;
    // Shift 10 and length 2 give bottom 19, so the mask is 7 << 19. A field reaching below bit 0
    // is cut off there: shift 31 and length 1 give bottom -1 and the mask 1.
    const s32 bottom = 31 - shift - static_cast<s32>(length);
    return static_cast<u32>(bottom >= 0 ? bits << bottom : bits >> -bottom);
}

// The two mode words hold render mode and cycle type along with the rest, so a change to either
// word marks all three.
void changeOtherModes() {
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_CYCLETYPE | CHANGED_OTHERMODE;
}

// The list stops and the next list run starts again with the running command.
void stopHere() {
    // The program counter is already past the running command, and a command is 8 bytes long;
    // without the step back the next run would skip the wait.
    rspState.pcStack[rspState.pcIndex] -= 8;
    rspState.halt = 1;
    rspState.resumePending = 1;
}

// Both flags are cleared so that the next task starts with neither list ended; a leftover flag
// would end it at its first end-of-list command.
void endTask() {
    rspState.halt = 1;
    st.mainEnded = 0;
    st.subEnded = 0;
}

// Row vector times the upper 3x3 of the modelview, without translation. The result is written
// while the input is still being read, so the two must be different arrays.
void transformDirection(const f32 (&in)[3], f32 (&out)[3]) {
    const f32(*m)[4] = matrixAt(MATRIX_MODELVIEW);
    for (u32 j = 0; j < 3; ++j)
        out[j] = in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j];
}

// Bytes an object record spans, by type: its sub-lists and its vertices.
constexpr u32 objectRecordSize[8] = {16, 4, 16 + 3 * 16, 4, 16 + 4 * 16, 4, 4, 4};

// Types 0, 2 and 4 carry three sub-list addresses at offsets 4, 8 and 12; types 2 and 4 add 3 or 4
// vertices of 16 bytes from offset 16. Other types draw nothing. The sub-lists run before the
// vertices are drawn, so that state they set applies to this object.
void drawObject(const EmulatedMemory& memory, u32 type, u32 record) {
    const u32 vertices = type == 2 ? 3 : type == 4 ? 4 : 0;
    if (type == 0 || vertices != 0) {
        for (u32 slot = 0; slot < 3; ++slot)
            zsortRunCachedSubList(st.subListCache, slot, memory.read32(record + 4 + 4 * slot));
    }
    if (vertices != 0) {
        // Space is reserved before the loop takes references into the array.
        vertexArrays.reserveDmaVertices(vertices);
        for (u32 i = 0; i < vertices; ++i) {
            const u32 at = record + 16 + 16 * i;
            TransformedVertex& v = vertexArrays.dmaVertices[i];
            v = zsortScreenVertex(memory, at, true);
            const u32 color = memory.read32(at + 4);
            // The word at offset 12 is an inverse depth. With a depth factor of 10, q = 0x10000
            // gives 0x7FFFFFFF / 0x10000 = 32767 and w = 3276.7. A negative q, or one equal to the
            // colour word, gives w = 1.
            const s32 q = static_cast<s32>(memory.read32(at + 12));
            // A q of 0 stands for the largest inverse depth, as in type 15.
            if (q < 0 || static_cast<u32>(q) == color)
                v.w = 1.0f;
            else if (q == 0)
                v.w = static_cast<f32>(0x7FFFFFFF) / st.depthFactor;
            else
                v.w = static_cast<f32>(0x7FFFFFFF / q) / st.depthFactor;
        }
        vertexArrays.dmaVerticesCount = vertices;
        // As a strip, 3 vertices make one triangle and 4 make two.
        primitiveSink().drawScreenTriangles(vertices, PRIMITIVE_TRIANGLE_STRIP);
    }
}

void flushRdpCommandBuffer(u32, u32) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_FlushRDPCMDBuffer Ignored\n");
}

// Each list run of this type: the hand-over state of the status word.
void listRun(bool resumed) {
    resetListWorkBudget(resumed);
    // A resumed run leaves these bits alone: setting the ready bit again from pcStack[1] would
    // offer a sub list that has already been entered.
    if (!resumed) {
        st.status &= ~ZSORTBOSS_STATUS_CLEARED_AT_START;
        st.status |= ZSORTBOSS_STATUS_TASK;
        // No host register tells when the game has the sub list ready: it is ready when the task
        // names one.
        if (rspState.pcStack[1] != 0)
            st.status |= ZSORTBOSS_STATUS_SUB_LIST_READY;
        else
            st.status &= ~ZSORTBOSS_STATUS_SUB_LIST_READY;
    }
    // The game starts the task again once it has seen the signal: that answers it.
    st.status &= ~ZSORTBOSS_STATUS_SIGNAL;
}

struct Slot {
    u8 opcode;
    CommandHandler handler;
};

// Slots 0xE1 and 0xF1 must agree with the opRdpHalf1 and opRdpHalf2 values set in
// installZSortBoss.
const Slot bossLayout[] = {
    {0x00, baseFlush},
    {0x02, ZSortBOSS_EndMainDL},
    {0x04, ZSortBOSS_MoveMem},
    {0x06, ZSortBOSS_MoveWord},
    {0x08, ZSortBOSS_TransposeMTX},
    {0x0A, ZSortBOSS_MTXCAT},
    {0x0C, ZSortBOSS_MultMPMTX},
    {0x0E, ZSort_RunRdpList},
    {0x10, ZSortBOSS_DrawObjects},
    {0x12, ZSortBOSS_WaitSignal},
    {0x14, ZSortBOSS_Lighting},
    {0x18, ZSortBOSS_TransformLights},
    {0x1A, ZSortBOSS_EndSubDL},
    {0x1C, ZSortBOSS_Audio2},
    {0x1E, ZSortBOSS_ClearBuffer},
    {0x22, ZSortBOSS_Audio3},
    {0x24, ZSortBOSS_Audio4},
    {0x26, ZSortBOSS_Audio1},
    {0xDD, ZSortBOSS_UpdateMask},
    {0xDE, ZSortBOSS_TriangleCommand},
    {0xDF, flushRdpCommandBuffer},
    {0xE1, gatherRdpCommand},
    {0xF1, storeRdpHalf2},
    {0xE2, ZSortBOSS_SetOtherMode_L},
    {0xE3, ZSortBOSS_SetOtherMode_H},
    {0xEF, ZSortBOSS_SetOtherMode},
};

void installZSortBoss(u32) {
    setBaseModeBits();
    microcodeConstants.opRdpHalf1 = 0xE1;
    microcodeConstants.opRdpHalf2 = 0xF1;
    for (const Slot& s : bossLayout)
        commandTable.handlers[s.opcode] = s.handler;
    // Every install drops the state of the previous one: hand-over flags, masks, fog table and
    // codebook. The depth factor must be set after this reset, because drawObject divides by it.
    st = ZSortBossState{};
    st.depthFactor = 10.0f;
}

} // namespace

// The list that ends second ends the task. If the sub list has ended already, that is this one;
// otherwise mainEnded is left for ZSortBOSS_EndSubDL to find, and the sub list is entered if it is
// ready.
void ZSortBOSS_EndMainDL(u32, u32) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_EndMainDL\n");
    if (st.subEnded != 0) {
        endTask();
        return;
    }
    st.mainEnded = 1;
    if ((st.status & ZSORTBOSS_STATUS_SUB_LIST_READY) != 0) {
        // The bit is used up here, so the sub list is entered once per task.
        st.status &= ~ZSORTBOSS_STATUS_SUB_LIST_READY;
        rspState.pcIndex = 1;
        return;
    }
    // Nothing will ever hand over (no sub list, or it ran already): the task is done, where
    // waiting for a signal no one sends would stop every later task at this command.
    endTask();
}

// The mirror of ZSortBOSS_EndMainDL: with the main list already ended the task is over, otherwise
// control goes back to the main list, which then finds subEnded set and ends the task.
void ZSortBOSS_EndSubDL(u32, u32) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_EndSubDL\n");
    if (st.mainEnded != 0) {
        endTask();
        return;
    }
    rspState.pcIndex = 0;
    st.subEnded = 1;
}

// This command runs at least twice per wait. The first pass raises the signal, sets waitPending
// and stops on itself; listRun clears the signal when the task starts again, and the second pass
// then falls through and resets waitPending.
void ZSortBOSS_WaitSignal(u32, u32) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_WaitSignal\n");
    // Without this test the second pass would raise the signal again and the list would never get
    // past this command.
    if (st.waitPending == 0) {
        st.status &= ~ZSORTBOSS_STATUS_CLEARED_AT_START;
        st.status |= ZSORTBOSS_STATUS_SIGNAL;
    }
    if ((st.status & ZSORTBOSS_STATUS_SIGNAL) != 0) {
        st.waitPending = 1;
        stopHere();
    } else {
        st.waitPending = 0;
    }
}

void ZSortBOSS_MoveMem(u32 w0, u32 w1) {
    const bool toRdram = ((w0 >> 23) & 1) != 0;
    const u32 d = w0 & 0xFFF;
    // The field holds the length less one: 0x3F means 64 bytes. The mask drops the direction bit
    // above it, and a field of 0x7FF wraps to a length of 0.
    const u32 length = ((w0 >> 12) + 1) & 0x7FF;
    logMessage(LOG_LEVEL_DEBUG,
               "ZSortBOSS_MoveMem (R/W: %d, RDRAM: 0x%08x, DMEM: 0x%04x; len: %d)\n",
               toRdram ? 1 : 0, w1, d, static_cast<int>(length));
    u32 address = 0;
    switch (d) {
    // Offset 0 stands for the viewport. The screen factors are derived from it here, so
    // ZSortBOSS_MultMPMTX uses those of the last viewport loaded.
    case 0: {
        s16 h[8];
        if (!zsortReadViewport(w1, h))
            return;
        zsortApplyViewport(h);
        zsortScreenFactors(st.screenFactors);
        return;
    }
    case MATRIX_MODELVIEW:
    case MATRIX_PROJECTION: {
        // Reading into a local first keeps the current matrix intact when the read fails.
        f32 m[4][4];
        if (!rdramRange("ZSortBOSS_MoveMem", w1, 64, address) || !readMatrixAt(address, m))
            return;
        std::memcpy(matrixAt(d), m, sizeof m);
        // The combined matrix is now out of date; the flag has it rebuilt before its next use.
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
        return;
    }
    case MATRIX_COMBINED: {
        if (!rdramRange("ZSortBOSS_MoveMem", w1, 64, address))
            return;
        if (!toRdram) {
            // The loaded matrix takes the place of projection times modelview. Clearing the flag
            // keeps a later updateCombinedMatrix from computing over it.
            if (readMatrixAt(address, gs.combined))
                gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
            return;
        }
        const EmulatedMemory memory = rdram();
        for (u32 k = 0; k < 16; ++k) {
            // Stored as 16.16 with the 16 high halves first and the low halves 32 bytes on: 1.5
            // becomes 0x00018000, written as 0x0001 and 0x8000.
            const u32 e = static_cast<u32>(truncateToInt32(gs.combined[k / 4][k % 4] * 65536.0));
            memory.write16(address + 2 * k, static_cast<u16>(e >> 16));
            memory.write16(address + 32 + 2 * k, static_cast<u16>(e));
        }
        return;
    }
    case DMEM_FOG_TABLE: {
        // ZSortBOSS_MultMPMTX looks fog up in this copy, whose size bounds the read. The break
        // then leads on to the plain DMEM transfer below.
        const u32 fogBytes = std::min<u32>(length, sizeof st.fogTable);
        if (!rdramRange("ZSortBOSS_MoveMem", w1, fogBytes, address))
            return;
        rdram().readBytes(address, st.fogTable, fogBytes);
        break;
    }
    default:
        break;
    }
    // Both ranges are checked before a byte moves, so a command that fails either test changes
    // nothing.
    if (!dmemFits("ZSortBOSS_MoveMem", d, length) ||
        !rdramRange("ZSortBOSS_MoveMem", w1, length, address))
        return;
    u8 bytes[DMEM_SIZE];
    if (toRdram) {
        dmem().readBytes(d, bytes, length);
        rdram().writeBytes(address, bytes, length);
    } else {
        rdram().readBytes(address, bytes, length);
        dmem().writeBytes(d, bytes, length);
    }
}

void ZSortBOSS_MoveWord(u32 w0, u32 w1) {
    const u32 offset = w0 & 0xFFF;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_MoveWord (Write 0x%08x to DMEM: 0x%04x)\n", w1, offset);
    if (!dmemFits("ZSortBOSS_MoveWord", offset, 4))
        return;
    dmem().write32(offset, w1);
    // Offset 16 is also where ZSortBOSS_Audio2 finds its output position. The word counts as a
    // depth factor only when a ZSortBOSS_MoveMem (0x04) follows, and is then taken as a whole
    // number.
    if (offset == 16 && rspState.nextCmd == 4)
        st.depthFactor = static_cast<f32>(w1);
}

void ZSortBOSS_TransposeMTX(u32, u32 w1) {
    f32(*m)[4] = matrixAt(w1 & 0xFFF);
    if (m == nullptr)
        return;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_TransposeMTX (MTX: 0x%04x)\n", w1 & 0xFFF);
    // Swaps in place, starting j above the diagonal so that each pair is swapped once; twice would
    // undo it. The fourth row and column stay as they are.
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = i + 1; j < 3; ++j)
            std::swap(m[i][j], m[j][i]);
}

void ZSortBOSS_MTXCAT(u32 w0, u32 w1) {
    const u32 s = (w1 >> 16) & 0xFFF, t = w0 & 0xFFF, d = w1 & 0xFFF;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_MTXCAT (S: 0x%04x, T: 0x%04x, D: 0x%04x)\n", s, t, d);
    f32(*ms)[4] = matrixAt(s);
    f32(*mt)[4] = matrixAt(t);
    f32(*md)[4] = matrixAt(d);
    if (ms == nullptr || mt == nullptr || md == nullptr) {
        report("ZSortBOSS_MTXCAT with matrix codes 0x%08x 0x%08x: ignored\n", w0, w1);
        return;
    }
    // The destination may be the same matrix as S or T, so the product is built from copies and
    // written last.
    Matrix4 a, b, product;
    std::memcpy(a, ms, sizeof a);
    std::memcpy(b, mt, sizeof b);
    multiplyMatrices(b, a, product); // S x T
    std::memcpy(md, product, sizeof product);
}

// Transforms count points (1 to 256) of 6 bytes each in DMEM into 16-byte records with screen
// position, clip coordinates, clip flags and fog. Both ranges are checked for the whole count
// before the first point is written.
void ZSortBOSS_MultMPMTX(u32, u32 w1) {
    const u32 count = (w1 >> 24) + 1;
    const u32 input = (w1 >> 12) & 0xFFF;
    const u32 output = w1 & 0xFFF;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_MultMPMTX (src: 0x%04x, dest: 0x%04x, num: %d)\n", input,
               output, static_cast<int>(count));
    if (!dmemFits("ZSortBOSS_MultMPMTX", input, 6ull * count) ||
        !dmemFits("ZSortBOSS_MultMPMTX", output, 16ull * count))
        return;
    // Brings the combined matrix up to date once, before the points are transformed.
    updateCombinedMatrix();
    const EmulatedMemory memory = dmem();
    const f32 F = st.depthFactor;
    const f32* sf = st.screenFactors;
    for (u32 i = 0; i < count; ++i) {
        f32 c[4];
        zsortTransformPoint(memory, input + 6 * i, c);
        const f32 X = c[0], Y = c[1], Z = c[2], W = c[3];
        // A point at or behind the eye has no usable 1/W, so the depth factor F takes its place. F
        // also bounds the projected position: X = 30 and W = 2 give 15, held to 10 when F is 10.
        const f32 o = W > 0.0f ? 1.0f / W : F;
        const s32 screenX = truncateToInt32(std::clamp(o * X, -F, F) * sf[0] + sf[2]);
        const s32 screenY = truncateToInt32(std::clamp(o * Y, -F, F) * sf[1] + sf[3]);
        // The clamp to -128..127 keeps the index fog + 128 within 0..255.
        const s32 fog =
            std::clamp(truncateToInt32(gs.fogMultiplier / 65536.0f * W + gs.fogOffset), -128, 127);
        const u32 fogByte = st.fogTable[fog + 128];
        // The high digit flags the upper bounds of X, Y and Z, the low digit the lower ones. A
        // point on a bound counts as outside, and both sides can be set at once: all coordinates 0
        // with W = 0 gives 0x77.
        u32 flags = 0;
        if (X >= W)
            flags |= 0x10;
        if (Y >= W)
            flags |= 0x20;
        if (Z >= W)
            flags |= 0x40;
        if (X <= -W)
            flags |= 0x01;
        if (Y <= -W)
            flags |= 0x02;
        if (Z <= -W)
            flags |= 0x04;
        zsortWritePoint(memory, output + 16 * i, screenX, screenY, truncateToInt32(W * F), c, flags,
                        fogByte);
    }
}

void ZSortBOSS_DrawObjects(u32 w0, u32 w1) {
    // The list named by w0 is drawn before that of w1; with depth-sorted objects the order affects
    // the picture.
    zsortDrawObjectList(w0, objectRecordSize, drawObject);
    zsortDrawObjectList(w1, objectRecordSize, drawObject);
}

// Makes texture coordinates from normals: 3 signed bytes in, two 16-bit values out. It uses the
// lookAt vectors that ZSortBOSS_TransformLights stores, so that command has to run first.
void ZSortBOSS_Lighting(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Lighting (0x%08x, 0x%08x)\n", w0, w1);
    const u32 count = (w1 >> 24) + 1;
    const u32 normals = w0 & 0xFFF;
    const u32 output = w1 & 0xFFE;
    if (!dmemFits("ZSortBOSS_Lighting", normals, 3ull * count) ||
        !dmemFits("ZSortBOSS_Lighting", output, 4ull * count))
        return;
    const EmulatedMemory memory = dmem();
    for (u32 i = 0; i < count; ++i) {
        f32 n[3];
        for (u32 c = 0; c < 3; ++c)
            n[c] = static_cast<s8>(memory.read8(normals + 3 * i + c)) / 256.0f;
        // With lookAt along x, a normal byte of 127 gives (127 / 256 + 0.5) * 1024 = 1020, 0 gives
        // 512 and -128 gives 0.
        const f32 s = (dot3(n[0], n[1], n[2], gs.lookAt[0]) + 0.5f) * 1024.0f;
        const f32 t = (dot3(n[0], n[1], n[2], gs.lookAt[1]) + 0.5f) * 1024.0f;
        memory.write16(output + 4 * i, static_cast<u16>(truncateToInt32(s)));
        memory.write16(output + 4 * i + 2, static_cast<u16>(truncateToInt32(t)));
    }
}

void ZSortBOSS_TransformLights(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_TransformLights (0x%08x, 0x%08x)\n", w0, w1);
    // 1 - (w1 >> 12) goes negative for most words: no lights then.
    const s64 wanted = 1 - static_cast<s64>(w1 >> 12);
    const u32 lights = static_cast<u32>(std::clamp<s64>(wanted, 0, LIGHT_ENTRIES - 1));
    const u32 base = w1 & 0xFFF;
    // The last byte read is the third one of the second lookAt vector, at 16 + 24 + 24 * lights +
    // 2, hence 43 bytes plus 24 per light.
    if (!dmemFits("ZSortBOSS_TransformLights", base, 43 + 24ull * lights))
        return;
    // Set after the range check, so a rejected command leaves the old lights in force.
    gs.numLights = lights;
    const EmulatedMemory memory = dmem();
    for (u32 i = 0; i < lights; ++i) {
        f32 direction[3];
        for (u32 c = 0; c < 3; ++c) {
            gs.lightColor[i][c] = memory.read8(base + 8 + 24 * i + c) / 255.0f;
            direction[c] = static_cast<s8>(memory.read8(base + 16 + 24 * i + c)) / 256.0f;
        }
        f32 out[3];
        transformDirection(direction, out);
        const f32 length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        // Scales the direction to length 1. A zero vector is not divided by its length and stays
        // zero, and very short ones are scaled by at most 256.
        const f32 scale = length == 0.0f ? 256.0f : std::min(256.0f, 1.0f / length);
        for (u32 c = 0; c < 3; ++c) {
            gs.lightDirection[i][c] = direction[c];
            gs.transformedLightDirection[i][c] = out[c] * scale;
        }
    }
    // The two lookAt vectors follow the lights in records of the same 24-byte spacing, so their
    // place moves with the light count.
    for (u32 k = 0; k < 2; ++k) {
        f32 v[3];
        for (u32 c = 0; c < 3; ++c)
            v[c] = static_cast<s8>(memory.read8(base + 16 + 24 * k + 24 * lights + c)) / 256.0f;
        transformDirection(v, gs.lookAt[k]);
        normalize3(gs.lookAt[k]);
    }
}

void ZSortBOSS_ClearBuffer(u32, u32) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_ClearBuffer (Write 0x0 to DMEM: 0x0c20 -> 0x0e20)\n");
    const u8 zeros[512] = {};
    // The range is fixed and ends at 0xE20, inside the 4 KB of DMEM, so no range check is needed.
    dmem().writeBytes(0xC20, zeros, sizeof zeros);
}

void ZSortBOSS_UpdateMask(u32 w0, u32 w1) {
    st.mask1 = w1;
    // The top byte is where a command word holds its opcode. It is set in the mask, and
    // ZSortBOSS_SetOtherMode then cuts that byte off the result.
    st.mask0 = (w0 & 0xFFFFFF) | 0xFF000000;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_UpdateMask (mask0: 0x%08x, mask1: 0x%08x)\n", st.mask0,
               st.mask1);
}

void ZSortBOSS_TriangleCommand(u32, u32 w1) {
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
    // The shading bits are added to the geometry mode; bits already set there stay.
    gs.geometryMode |= static_cast<u32>(microcodeConstants.smoothShadingBit) | GEOMETRY_MODE_SHADE;
    gs.textureScaleS = gs.textureScaleT = 1.0f;
    // A low byte of 0x0A selects level 1 and tile 2.
    gs.textureLevel = (w1 >> 3) & 7;
    gs.textureOn = 1;
    gs.textureTile = w1 & 7;
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_TriangleCommand (cmd: 0x%02x, level: %d, tile: %d)\n",
               (w1 >> 8) & 0x3F, static_cast<int>(gs.textureLevel),
               static_cast<int>(gs.textureTile));
}

void ZSortBOSS_SetOtherMode_L(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_SetOtherMode_L (mode0: 0x%08x, mode1: 0x%08x)\n", w0,
               w1);
    const u32 mask = otherModeMask(w0);
    // Clears the field named by w0, then ORs in all of w1: bits of w1 outside the field are set as
    // well, so a list must pass a value that is already in place.
    rdpState.otherModeL = w1 | (rdpState.otherModeL & ~mask);
    rdpState.otherModeH &= 0xFFFFFF;
    changeOtherModes();
}

void ZSortBOSS_SetOtherMode_H(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_SetOtherMode_H (mode0: 0x%08x, mode1: 0x%08x)\n", w0,
               w1);
    const u32 mask = otherModeMask(w0);
    // The high mode word is kept to 24 bits here as in the other two mode commands, leaving its
    // top byte zero.
    rdpState.otherModeH = (w1 | (rdpState.otherModeH & ~mask)) & 0xFFFFFF;
    changeOtherModes();
}

void ZSortBOSS_SetOtherMode(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_SetOtherMode (mode0: 0x%08x, mode1: 0x%08x)\n", w0, w1);
    rdpState.otherModeH = ((w0 & st.mask0) | (rdpState.otherModeH & ~st.mask0)) & 0xFFFFFF;
    // Bits set in the mask come from the command, the others stay: mask 0x0000FFFF, old word
    // 0x12345678 and w1 0xAAAABBBB give 0x1234BBBB.
    rdpState.otherModeL = (w1 & st.mask1) | (rdpState.otherModeL & ~st.mask1);
    changeOtherModes();
}

// Saves the decoder history: the word at the given DMEM offset becomes the first word of DMEM, and
// the first 8 bytes go to RDRAM. ZSortBOSS_Audio3 reads such a block back for the next decode.
void ZSortBOSS_Audio1(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Audio1 (0x%08x, 0x%08x)\n", w0, w1);
    u32 address;
    if (!rdramRange("ZSortBOSS_Audio1", w1, 8, address))
        return;
    const EmulatedMemory data = dmem();
    // The mask aligns the offset and caps it at 0xFFC, so the 4 bytes end within DMEM.
    const u32 e = data.read32(w0 & 0xFFC);
    data.write32(0, e);
    const EmulatedMemory memory = rdram();
    memory.write32(address, data.read32(0));
    memory.write32(address + 4, data.read32(4));
}

// Prepares a decode: loads 64 codebook entries, which are 4 predictors of 16 coefficients, and
// puts the 8 saved bytes at DMEM 0, where ZSortBOSS_Audio4 looks for its two previous samples.
// Both ranges are checked before either is loaded.
void ZSortBOSS_Audio3(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Audio3 (0x%08x, 0x%08x)\n", w0, w1);
    u32 book, words;
    if (!rdramRange("ZSortBOSS_Audio3", w0, 128, book) ||
        !rdramRange("ZSortBOSS_Audio3", w1, 8, words))
        return;
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < 8; ++i)
        for (u32 j = 0; j < 8; ++j)
            st.adpcmBook[8 * i + j] = static_cast<s16>(memory.read16(book + 16 * i + 2 * j));
    const EmulatedMemory data = dmem();
    data.write32(0, memory.read32(words));
    data.write32(4, memory.read32(words + 4));
    data.write32(8, words);
}

// Resamples the decoded samples by linear interpolation and mixes them into pairs of 16-bit
// outputs in DMEM, with one gain for each half of the pair.
void ZSortBOSS_Audio2(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Audio2 (0x%08x, 0x%08x)\n", w0, w1);
    // Step and start are 8.16 fixed point: 0x018000 is 1.5 samples.
    const f64 step = ((w0 >> 16) & 0xFF) + (w0 & 0xFFFF) / 65536.0;
    const f64 start = ((w1 >> 16) & 0xFF) + (w1 & 0xFFFF) / 65536.0;
    // Rounded up to a multiple of 4: 5 becomes 8, and 0 stays 0.
    const u32 count = ((w1 >> 24) + 3) & ~3u;
    const EmulatedMemory data = dmem();
    u32 out = data.read32(0x10);
    const s64 g0 = data.read16(0x904);
    const s64 g1 = data.read16(0x906);
    for (u32 k = 0; k < count; ++k) {
        // The position is computed afresh from k; i is its whole part and f its fraction in
        // 1/65536.
        const f64 p = k * step + start;
        const u32 i = static_cast<u32>(p);
        const s64 f = static_cast<s64>(std::fabs(p - i) * 65536.0);
        // Checked for each output, as the step decides how far the reads go and the start of the
        // output comes from DMEM. Pairs mixed before a failure remain.
        if (!dmemFits("ZSortBOSS_Audio2 samples", DMEM_SAMPLES + 2ull * i, 4) ||
            !dmemFits("ZSortBOSS_Audio2 output", out, 4))
            return;
        const s64 a = static_cast<s16>(data.read16(DMEM_SAMPLES + 2 * i));
        const s64 b = static_cast<s16>(data.read16(DMEM_SAMPLES + 2 * i + 2));
        // Halfway between 100 and 200, f is 32768 and v is 150.
        const s64 v = static_cast<s16>((f * static_cast<s16>(b - a) + a * 65536) >> 16);
        const s64 base = static_cast<s16>(data.read16(out));
        // Gains are fractions of 65536: a base of 1000 with gain 32768 and v = 150 gives 1075. The
        // sum is cut to 16 bits, not clamped.
        data.write16(out, static_cast<u16>((base * 65536 + g0 * v) >> 16));
        data.write16(out + 2, static_cast<u16>((base * 65536 + g1 * v) >> 16));
        out += 4;
    }
}

// Decodes ADPCM frames from RDRAM to 16-bit samples at DMEM_SAMPLES. The codebook and the two
// previous samples must have been loaded by ZSortBOSS_Audio3. A frame outside RDRAM, a full DMEM
// or an unknown predictor ends the decode, and the frames before it remain.
void ZSortBOSS_Audio4(u32 w0, u32 w1) {
    logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Audio4 (0x%08x, 0x%08x)\n", w0, w1);
    // A byte count that is not a whole number of frames ends after the last whole one.
    const u32 frames = (w0 & 0xFFF) / ADPCM_FRAME_SIZE;
    // The data may begin at an odd place, so w0 adds 0 to 15 bytes to the translated address.
    const u32 source = translateSegmentedAddress(w1) + ((w0 >> 12) & 0xF);
    const EmulatedMemory memory = rdram();
    const EmulatedMemory data = dmem();
    s64 s2 = static_cast<s16>(data.read16(0));
    s64 s1 = static_cast<s16>(data.read16(2));
    u32 out = DMEM_SAMPLES;
    for (u32 frame = 0; frame < frames; ++frame) {
        u8 bytes[ADPCM_FRAME_SIZE];
        const u32 at = source + ADPCM_FRAME_SIZE * frame;
        if (!memory.contains(at, ADPCM_FRAME_SIZE)) {
            report("ZSortBOSS_Audio4: frame at 0x%08x outside RDRAM: ended\n", at);
            return;
        }
        if (!dmemFits("ZSortBOSS_Audio4 output", out, ADPCM_FRAME_OUTPUT))
            return;
        memory.readBytes(at, bytes, ADPCM_FRAME_SIZE);
        const u32 scale = bytes[0] >> 4;
        const u32 predictor = bytes[0] & 0xF;
        // The book holds 4 predictors of 16 entries, so 3 is the highest; 4 would read past its
        // end.
        if (2 * predictor > 6) {
            logMessage(LOG_LEVEL_DEBUG, "ZSortBOSS_Audio4: Index out of bound\n");
            return;
        }
        const s16* A = st.adpcmBook + 16 * predictor;
        const s16* B = A + 8;
        for (u32 group = 0; group < 2; ++group) {
            s64 nibbles[8];
            for (u32 k = 0; k < 8; ++k) {
                const u8 byte = bytes[1 + 4 * group + k / 2];
                const u32 nibble = k % 2 == 0 ? byte >> 4 : byte & 0xF;
                // Nibbles are signed: 7 stays 7, 8 becomes -8 and 15 becomes -1.
                nibbles[k] = nibble >= 8 ? static_cast<s64>(nibble) - 16 : nibble;
            }
            s64 samples[8];
            for (u32 i = 0; i < 8; ++i) {
                // Coefficients are in units of 1/2048, so the nibble is scaled to match and the
                // shift by 11 takes it out again. With all coefficients zero, nibble 3 at scale 4
                // gives 16 * 3 = 48.
                s64 sum = nibbles[i] * 2048;
                // Earlier nibbles of the group stand in for earlier samples, so each sample needs
                // just s1 and s2 from before the group.
                for (u32 j = 0; j < i; ++j)
                    sum += B[i - 1 - j] * nibbles[j];
                samples[i] =
                    static_cast<s16>(((s64{1} << scale) * sum + s2 * A[i] + s1 * B[i]) >> 11);
                data.write16(out + 2 * i, static_cast<u16>(samples[i]));
            }
            // The last two samples are the history of the next group, and carry over into the next
            // frame too.
            s2 = samples[6];
            s1 = samples[7];
            out += 16;
        }
    }
}

void registerZSortBossFamily() {
    registerCommandFamily("z-sort variant", {MICROCODE_ZSORTBOSS}, installZSortBoss);
    // The hand-over depends on this hook: it sets the ready bit that ZSortBOSS_EndMainDL tests and
    // clears the signal that ZSortBOSS_WaitSignal stops on.
    registerListRunHook(MICROCODE_ZSORTBOSS, listRun);
}
