// Handlers of single microcodes that differ from their family: type 22's texture-coordinate matrix,
// type 19's texture-load macros and the line commands of types 3, 4 and 5.
#include "core/ucodes/VariantCommands.h"

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/SecondFamily.h"

namespace {

// Each handler unpacks the bit fields of a command's two words and passes them to the shared
// vertex, texture, RDP or line code. baseVariantInstaller puts the handlers of types 3, 4 and 19
// over the base layout, while those of types 5 and 22 are exported for other tables. The three
// line commands differ in how they pack slots and width, and meet in drawLine, which checks the
// slots.
GeometryState& gs = geometryState;

// Slots past the vertex buffer hold no vertex of this list: such a line draws nothing.
void drawLine(f32 width, u32 a, u32 b) {
    if (a >= VERTEX_SLOTS || b >= VERTEX_SLOTS) {
        static int reportsLeft = 16;
        if (reportsLeft > 0) {
            --reportsLeft;
            logMessage(LOG_LEVEL_ERROR, "Line between vertex slots %u and %u outside the buffer\n",
                       a, b);
        }
        return;
    }
    primitiveSink().drawLineSegment(width, a, b);
}

void baseVariantInstaller(u32 type) {
    // The base layout goes first, so that the slots set below keep these handlers whatever it
    // writes.
    installBaseLayout(type);
    if (type == MICROCODE_F3DTEXA) {
        commandTable.handlers[0xB5] = textureBlockLoadMacro;
        commandTable.handlers[0xBE] = tileSetupMacro;
    } else if (type == MICROCODE_TYPE3) {
        commandTable.handlers[0xB5] = lineType3;
    } else if (type == MICROCODE_L3D_V1) {
        commandTable.handlers[0xB5] = lineType4;
    }
}

} // namespace

void texMatrixVertex(u32 w0, u32 w1) {
    // A count of 4 with end slot 10 loads slots 6 to 9.
    const u32 n = (w0 >> 12) & 0xFF;
    loadTexMatrixVertices(static_cast<s32>(n), w1, secondFirstSlot(w0, n));
}

void texMatrixTexture(u32 w0, u32 w1) {
    // w1 carries two matrix entries here, so the scales passed on below are fixed at 1.
    gs.texCoordMatrix.m0 = static_cast<u16>(w1 & 0xFFFF);
    gs.texCoordMatrix.m1 = static_cast<u16>(w1 >> 16);
    setTexture((w0 >> 11) & 7, (w0 >> 8) & 7, 1.0f, 1.0f, (w0 >> 1) & 0x7F);
}

void texMatrixMoveWord(u32 w0, u32 w1) {
    if (((w0 >> 16) & 0xFF) != 8) {
        secondMoveWord(w0, w1);
        return;
    }
    switch (w0 & 0xFF) {
    case 0:
        // Both halves are signed: 0x0100FF00 gives 256 and -256.
        setFogFactors(static_cast<s16>(w1 >> 16), static_cast<s16>(w1 & 0xFFFF));
        break;
    case 12:
        gs.texCoordMatrix.offsets = static_cast<s32>(w1);
        break;
    case 16:
        gs.texCoordMatrix.m2 = static_cast<u16>(w1 & 0xFFFF);
        gs.texCoordMatrix.m3 = static_cast<u16>(w1 >> 16);
        break;
    default:
        break;
    }
}

void textureBlockLoadMacro(u32 w0, u32 w1) {
    constexpr u32 FORMAT_RGBA = 0, SIZE_16BIT = 2;
    setTextureImage(FORMAT_RGBA, SIZE_16BIT, 1, w1);
    // Tile 7 as RGBA 16-bit, line 0, TMEM 0.
    rdpSetTile(0x35100000, 0x07000000);
    lastLoadBlock[0] = 0x33000000;
    lastLoadBlock[1] = 0x27000000 | (w0 & 0xFFFFFF);
    rdpLoadBlock(7, 0, 0, (w0 >> 12) & 0xFFF, w0 & 0xFFF);
}

void tileSetupMacro(u32 w0, u32 w1) {
    // Tile 0 as colour-indexed 4-bit at TMEM 0, its line from the top byte of w1.
    rdpSetTile(((w1 >> 15) & 0x1FE00) | 0x35400000, w0 & 0xFFFFFF);
    setTileSize(0, 0, 0, (w1 >> 12) & 0xFFF, w1 & 0xFFF);
}

void lineType3(u32, u32 w1) {
    // Slots are stored times 10 and the width in half steps: 0x140A02 joins slots 2 and 1 at width
    // 2.5.
    drawLine((w1 & 0xFF) * 0.5f + 1.5f, (w1 & 0xFFFFFF) / 0xA0000, (w1 & 0xFFFF) / 2560);
}

void lineType4(u32, u32 w1) {
    // Slots are stored doubled: 0x040602 joins slots 2 and 3 at width 2.5.
    drawLine((w1 & 0xFF) * 0.5f + 1.5f, (w1 >> 17) & 0x7F, (w1 >> 9) & 0x7F);
}

void lineType5(u32 w0, u32) {
    // The width byte wraps: 0xFF gives 0 and so the least width, 1.5.
    const u32 k = (w0 + 1) & 0xFF;
    drawLine(k * 0.5f + 1.5f, (w0 >> 17) & 0x7F, (w0 >> 9) & 0x7F);
}

void registerBaseVariants() {
    registerCommandFamily("base variants", {MICROCODE_TYPE3, MICROCODE_L3D_V1, MICROCODE_F3DTEXA},
                          baseVariantInstaller);
}
