// Handlers and table of the compact-vertex command family (microcode types 9 and 10).
#include "core/ucodes/CompactFamily.h"

#include <cstring>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/MatrixMath.h"
#include "core/Microcode.h"
#include "core/Triangles.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

GeometryState& gs = geometryState;

// The address offsets are added after the segment translation: the sum is what
// must lie in RDRAM, else the data would be read from the wrapped-round start.
bool offsetBlockFits(u32 address, u32 addressOffset, u64 bytes, u32& offset, const char* what) {
    const u64 sum = static_cast<u64>(translateSegmentedAddress(address)) + addressOffset;
    // The 64-bit sum cannot wrap, so a large offset is refused instead of landing at a low
    // address. With a mask of 0x7FFFFF and 64 bytes, the highest start accepted is 0x7FFFBF.
    if (sum + bytes <= rdramAddressMask && rdramAddressMask != 0) {
        offset = static_cast<u32>(sum);
        return true;
    }
    static int reportsLeft = 16;
    if (reportsLeft > 0) {
        --reportsLeft;
        logMessage(LOG_LEVEL_ERROR,
                   "%s at 0x%08x with offset 0x%06x does not fit in RDRAM; skipped\n", what,
                   address, addressOffset);
    }
    return false;
}

void matrixWithOffset(u32 w0, u32 w1) {
    // A length field other than 64 leaves the matrices and the current index untouched.
    if ((w0 & 0xFFFF) != 64)
        return;
    u32 offset;
    f32 m[4][4];
    if (!offsetBlockFits(w1, gs.matrixAddressOffset, 64, offset, "Matrix") ||
        !readMatrixAt(offset, m))
        return;
    const u32 k = (w0 >> 16) & 0xF;
    // A zero k hands the choice to bits 22-23: w0 = 0x01400040 gives k = 0 and target 1. Bit 23 is
    // then part of the index, which is why the multiply test below also requires a nonzero k.
    const u32 target = k != 0 ? k : (w0 >> 22) & 3;
    gs.modelViewIndex = target;
    if (k != 0 && (w0 & 0x800000) != 0)
        multiplyMatrices(gs.modelView[0], m, gs.modelView[target]); // M x modelView[0]
    else
        std::memcpy(gs.modelView[target], m, sizeof m);
    // With an identity projection, the matrix just stored decides the whole transform, so nothing
    // left from an earlier projection may remain.
    std::memset(gs.projection, 0, sizeof gs.projection);
    for (int i = 0; i < 4; ++i)
        gs.projection[i][i] = 1.0f;
    gs.changed |= GEOMETRY_CHANGED_MODELVIEW;
}

void textureAddressTable(u32, u32 w1) {
    gs.textureAddressTable = translateSegmentedAddress(w1);
    gs.textureAddressOffset = gs.textureAddressIndex = 0;
}

// Bit 16 continues after the previous command's last slot.  Type 9 counts the
// vertices from 1, type 10 from 0.
template <u32 countBias> void compactVertices(u32 w0, u32 w1) {
    u32 base = 0;
    if ((w0 & 0x10000) == 0) {
        gs.vertexCursor = 0;
    } else if (gs.vertexOffsetMode != 0) {
        base = 1;
        gs.vertexCursor = 1;
    } else {
        base = gs.vertexCursor;
    }
    const u32 n = ((w0 >> 19) & 0x1F) + countBias;
    loadCompactVertices(static_cast<s32>(n), w1, static_cast<s32>(base + ((w0 >> 9) & 0x1F)));
    gs.vertexCursor += n;
}

void dmaTriangleList(u32 w0, u32 w1) {
    drawDmaTriangleList(w1, (w0 & 0xFFFF) >> 4);
    // After a triangle list, a vertex load that continues starts from slot 0 again, unless the
    // offset mode puts it at 1.
    gs.vertexCursor = 0;
}

void countedCall(u32 w0, u32 w1) {
    callDisplayListCounted((w0 >> 16) & 0xFF, w1);
}

void moveWord(u32 w0, u32 w1) {
    switch (w0 & 0xFF) {
    case 2:
        gs.vertexOffsetMode = w1 & 1;
        break;
    case 10:
        // This selects a matrix that is already loaded: w1 = 0x80 picks index 2. The changed flag
        // is needed because the matrix in use differs although no matrix data did.
        gs.modelViewIndex = (w1 >> 6) & 3;
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
        break;
    default:
        baseMoveWord(w0, w1);
        break;
    }
}

void addressOffsets(u32 w0, u32 w1) {
    gs.matrixAddressOffset = w0 & 0xFFFFFF;
    gs.vertexAddressOffset = w1 & 0xFFFFFF;
}

struct Slot {
    u8 opcode;
    CommandHandler handler;
};

const Slot layout[] = {
    {0x00, baseFlush},
    {0x01, matrixWithOffset},
    {0x02, textureAddressTable},
    {0x03, baseMoveMem},
    {0x04, compactVertices<1>},
    {0x05, dmaTriangleList},
    {0x06, baseDisplayList},
    {0x07, countedCall},
    {0xB2, commandNoOp},
    {0xB3, storeRdpHalf2},
    {0xB4, gatherRdpCommand},
    {0xB5, baseQuadA},
    {0xB6, baseClearGeometryMode},
    {0xB7, baseSetGeometryMode},
    {0xB8, baseEndDisplayList},
    {0xB9, baseSetOtherModeLow},
    {0xBA, baseSetOtherModeHigh},
    {0xBB, baseTexture},
    {0xBC, moveWord},
    {0xBE, baseCullA},
    {0xBF, addressOffsets},
};

} // namespace

void installCompactFamily(u32 type) {
    // Opcodes missing from the layout keep the handler they had before. The type 10 override must
    // follow this loop, which writes the type 9 vertex handler into slot 0x04.
    for (const Slot& slot : layout)
        commandTable.handlers[slot.opcode] = slot.handler;
    if (type == MICROCODE_TYPE10)
        commandTable.handlers[0x04] = compactVertices<0>;
    MicrocodeConstants& k = microcodeConstants;
    k.opTri1 = k.opTri2 = k.opTri4 = -1;
    k.opQuad = 0xB5;
    k.opRdpHalf1 = 0xB4;
    k.opRdpHalf2 = 0xB3;
    setBaseModeBits();
    // Matrix and vertex addresses start without an offset until command 0xBF sets one.
    gs.vertexAddressOffset = gs.matrixAddressOffset = 0;
}

void registerCompactFamily() {
    registerCommandFamily("compact", {MICROCODE_TYPE9, MICROCODE_TYPE10}, installCompactFamily);
}
