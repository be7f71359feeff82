// Decoders of the RDP commands, the gathering of texture-rectangle words and the raw triangle
// set-up.
#include "core/RdpCommands.h"

#include <algorithm>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/TransformedVertex.h"
#include "core/VertexBuffers.h"

namespace {

// Unpacks the bit fields of RDP commands and passes them on as state changes, tile loads and
// drawing calls. Texture rectangles need two more words, taken from the RDP FIFO or from the
// display list, whose program counter then moves past them. Raw triangles are walked along their
// edges in quarter lines and reach the primitive sink as a short triangle strip, with the texture
// tiles of the geometry state swapped for the length of the draw. A final step enters decoders
// into the display-list command table.
u32 byteOf(u32 word, u32 index) {
    return (word >> (24 - 8 * index)) & 0xFF;
}

// Moves the field's top bit to bit 31 and shifts back arithmetically, so the 9-bit value 0x1FF
// becomes -1. bits must lie in 1 to 32, as a shift by 32 is undefined.
s32 signExtend(u32 value, u32 bits) {
    const u32 shift = 32 - bits;
    return static_cast<s32>(value << shift) >> shift;
}

// Tile loads and tile size share one field layout.
struct TileCoordinates {
    u32 tile, uls, ult, lrs, lrt;
};
TileCoordinates tileCoordinates(u32 w0, u32 w1) {
    return {(w1 >> 24) & 7, (w0 >> 12) & 0xFFF, w0 & 0xFFF, (w1 >> 12) & 0xFFF, w1 & 0xFFF};
}

void textureRectangleCommand(u32 w0, u32 w1, bool flip) {
    u32 first = 0;
    u32 second = 0;
    // Gathering comes before the corner test because it also moves the display list past the extra
    // words; they must be consumed even when the rectangle is dropped.
    if (!gatherTexrectWords(first, second))
        return;
    rdpFifo.w0 = w0;
    rdpFifo.w1 = w1;
    const u32 lrx = (w0 >> 12) & 0xFFF;
    const u32 lry = w0 & 0xFFF;
    const u32 ulx = (w1 >> 12) & 0xFFF;
    const u32 uly = w1 & 0xFFF;
    // Here w0 holds the lower-right corner and w1 the upper-left. Inverted rectangles are dropped,
    // while equal corners pass.
    if (lrx < ulx || lry < uly)
        return;
    const u32 tile = (w1 >> 24) & 7;
    const s16 s = static_cast<s16>(first >> 16);
    const s16 t = static_cast<s16>(first & 0xFFFF);
    // The slopes are signed with ten fraction bits: 0x0400 is 1.0 and 0xFC00 is -1.0.
    const f32 dsdx = static_cast<f32>(static_cast<s16>(second >> 16)) / 1024.0f;
    const f32 dtdy = static_cast<f32>(static_cast<s16>(second & 0xFFFF)) / 1024.0f;
    const bool copyMode = cycleTypeOf(rdpState.otherModeH) == CYCLE_TYPE_COPY;
    // Corners come in quarter pixels. Copy mode drops the fraction, so 43 gives 10.0 instead of
    // 10.75.
    const auto corner = [copyMode](u32 value) {
        return copyMode ? static_cast<f32>(value >> 2) : static_cast<f32>(value) / 4.0f;
    };
    textureRectangle(tile, corner(ulx), corner(uly), corner(lrx), corner(lry), s, t, dsdx, dtdy,
                     flip);
}

} // namespace

void rdpSetColorImage(u32 w0, u32 w1) {
    RdpColorImage& image = rdpState.colorImage;
    image.format = (w0 >> 21) & 7;
    image.size = (w0 >> 19) & 3;
    // The command stores the width less one: 0x13F means 320 pixels.
    image.width = (w0 & 0xFFF) + 1;
    // The command carries no height, so the value of the previous image must not linger.
    image.height = 0;
    image.address = translateSegmentedAddress(w1);
    frameBufferEmulation().selectColorBuffer(image.address, image.format, image.size, image.width,
                                             false);
}

void rdpSetDepthImage(u32, u32 w1) {
    rdpState.depthImageAddress = translateSegmentedAddress(w1);
    frameBufferEmulation().selectDepthBuffer(rdpState.depthImageAddress);
}

void rdpSetTextureImage(u32 w0, u32 w1) {
    // The address is passed on as it stands in the command, whereas the colour and depth images
    // translate theirs before use.
    setTextureImage((w0 >> 21) & 7, (w0 >> 19) & 3, (w0 & 0xFFF) + 1, w1);
}

void rdpSetCombine(u32 w0, u32 w1) {
    // The 24 bits of w0 below the command byte go above the 32 bits of w1, giving one 56-bit value
    // that describes the whole combiner setting.
    rdpState.combineMux = static_cast<u64>(w0 & 0xFFFFFF) << 32 | w1;
    rdpState.changed |= CHANGED_COMBINE;
}

void rdpSetEnvColor(u32, u32 w1) {
    setEnvColor(byteOf(w1, 0), byteOf(w1, 1), byteOf(w1, 2), byteOf(w1, 3));
}

void rdpSetPrimColor(u32 w0, u32 w1) {
    // Besides the colour in w1, w0 carries the LOD fraction in its low byte and the minimum LOD
    // level in the five bits above.
    setPrimColor(byteOf(w1, 0), byteOf(w1, 1), byteOf(w1, 2), byteOf(w1, 3), w0 & 0xFF,
                 (w0 >> 8) & 0x1F);
}

void rdpSetBlendColor(u32, u32 w1) {
    setBlendColor(byteOf(w1, 0), byteOf(w1, 1), byteOf(w1, 2), byteOf(w1, 3));
}

void rdpSetFogColor(u32, u32 w1) {
    setFogColor(byteOf(w1, 0), byteOf(w1, 1), byteOf(w1, 2), byteOf(w1, 3));
}

void rdpSetFillColor(u32, u32 w1) {
    setFillColor(w1);
}

void rdpFillRectangle(u32 w0, u32 w1) {
    // Each corner field is 12 bits in quarter pixels; shifting two bits further keeps whole pixels
    // only, so 1279 (319.75) becomes 319.
    const u32 ulx = (w1 >> 14) & 0x3FF;
    const u32 uly = (w1 >> 2) & 0x3FF;
    const u32 lrx = (w0 >> 14) & 0x3FF;
    const u32 lry = (w0 >> 2) & 0x3FF;
    if (lrx >= ulx && lry >= uly)
        fillRectangle(ulx, uly, lrx, lry);
}

void rdpSetTile(u32 w0, u32 w1) {
    // The last six arguments come in pairs, T before S: clamp and mirror flags, mask, then shift.
    setTile((w0 >> 21) & 7, (w0 >> 19) & 3, (w0 >> 9) & 0x1FF, w0 & 0x1FF, (w1 >> 24) & 7,
            (w1 >> 20) & 0xF, (w1 >> 18) & 3, (w1 >> 8) & 3, (w1 >> 14) & 0xF, (w1 >> 4) & 0xF,
            (w1 >> 10) & 0xF, w1 & 0xF);
}

void rdpLoadTile(u32 w0, u32 w1) {
    const TileCoordinates c = tileCoordinates(w0, w1);
    loadTile(c.tile, c.uls, c.ult, c.lrs, c.lrt);
}

void rdpLoadBlockCommand(u32 w0, u32 w1) {
    lastLoadBlock[0] = w0;
    lastLoadBlock[1] = w1;
    const TileCoordinates c = tileCoordinates(w0, w1);
    rdpLoadBlock(c.tile, c.uls, c.ult, c.lrs, c.lrt);
}

void rdpSetTileSize(u32 w0, u32 w1) {
    const TileCoordinates c = tileCoordinates(w0, w1);
    setTileSize(c.tile, c.uls, c.ult, c.lrs, c.lrt);
}

void rdpLoadTLUT(u32 w0, u32 w1) {
    const TileCoordinates c = tileCoordinates(w0, w1);
    loadTLUT(c.tile, c.uls, c.ult, c.lrs, c.lrt);
}

void rdpSetOtherMode(u32 w0, u32 w1) {
    // The top byte of w0 is the command itself and must not enter the mode word.
    rdpState.otherModeH = w0 & 0xFFFFFF;
    rdpState.otherModeL = w1;
    // Both mode words are replaced whole, so everything derived from either of them counts as
    // changed.
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_CYCLETYPE | CHANGED_OTHERMODE;
}

void rdpSetPrimDepth(u32, u32 w1) {
    // Both halves lose their top bit, which leaves values from 0 to 0x7FFF.
    setPrimDepth((w1 >> 16) & 0x7FFF, w1 & 0x7FFF);
}

void rdpSetScissor(u32 w0, u32 w1) {
    RdpScissor& scissor = rdpState.scissor;
    // The upper-left corner is in w0 here, the reverse of the rectangle commands. The raw
    // quarter-pixel values are kept beside the pixel values: 1280 raw is 320.0.
    scissor.rawUlx = static_cast<u16>((w0 >> 12) & 0xFFF);
    scissor.rawUly = static_cast<u16>(w0 & 0xFFF);
    scissor.rawLrx = static_cast<u16>((w1 >> 12) & 0xFFF);
    scissor.rawLry = static_cast<u16>(w1 & 0xFFF);
    scissor.ulx = static_cast<f32>(scissor.rawUlx) / 4.0f;
    scissor.uly = static_cast<f32>(scissor.rawUly) / 4.0f;
    scissor.lrx = static_cast<f32>(scissor.rawLrx) / 4.0f;
    scissor.lry = static_cast<f32>(scissor.rawLry) / 4.0f;
    scissor.mode = (w1 >> 24) & 3;
    rdpState.changed |= CHANGED_SCISSOR | CHANGED_REJECT_BOX;
}

void rdpSetConvert(u32 w0, u32 w1) {
    s32* k = rdpState.convert;
    // The first four coefficients are signed 9-bit values k stored as 2k + 1: 175 gives 351, and
    // 0x1FF, which is -1, gives -1.
    k[0] = 2 * signExtend((w0 >> 13) & 0x1FF, 9) + 1;
    k[1] = 2 * signExtend((w0 >> 4) & 0x1FF, 9) + 1;
    // This field straddles the words: its upper four bits end w0 and its lower five begin w1.
    k[2] = 2 * signExtend(((w0 << 5) | (w1 >> 27)) & 0x1FF, 9) + 1;
    k[3] = 2 * signExtend((w1 >> 18) & 0x1FF, 9) + 1;
    // The last two coefficients stay unsigned and are not doubled.
    k[4] = static_cast<s32>((w1 >> 9) & 0x1FF);
    k[5] = static_cast<s32>(w1 & 0x1FF);
}

void rdpSetKeyR(u32, u32 w1) {
    RdpKey& key = rdpState.key;
    key.center[0] = static_cast<f32>((w1 >> 8) & 0xFF) / 255.0f;
    key.scale[0] = static_cast<f32>(w1 & 0xFF) / 255.0f;
    // The width has 12 bits but is divided by 255 like the 8-bit fields, so it can reach about
    // 16.06 where the others end at 1.0.
    key.width[0] = static_cast<f32>((w1 >> 16) & 0xFFF) / 255.0f;
}

void rdpSetKeyGB(u32 w0, u32 w1) {
    RdpKey& key = rdpState.key;
    key.center[1] = static_cast<f32>(w1 >> 24) / 255.0f;
    key.scale[1] = static_cast<f32>((w1 >> 16) & 0xFF) / 255.0f;
    key.width[1] = static_cast<f32>((w0 >> 12) & 0xFFF) / 255.0f;
    key.center[2] = static_cast<f32>((w1 >> 8) & 0xFF) / 255.0f;
    key.scale[2] = static_cast<f32>(w1 & 0xFF) / 255.0f;
    key.width[2] = static_cast<f32>(w0 & 0xFFF) / 255.0f;
}

void rdpFullSync(u32, u32) {
    fullSync();
}

void rdpTextureRectangleFlip(u32 w0, u32 w1) {
    textureRectangleCommand(w0, w1, true);
}

void rdpTextureRectangle(u32 w0, u32 w1) {
    textureRectangleCommand(w0, w1, false);
}

// Fetches the two words that hold the texture start and the slopes. A false result means that no
// rectangle is to be drawn. In a display list the form of the following words decides how far the
// program counter moves: 16 bytes for a pair of half commands, 8 for the other accepted forms.
bool gatherTexrectWords(u32& first, u32& second) {
    if (rspState.processingRdpList != 0) {
        first = rdpFifo.w2;
        second = rdpFifo.w3;
        return true;
    }
    const EmulatedMemory memory = rdram();
    // A reference into the stack, so the additions below move the display list itself.
    u32& pc = rspState.pcStack[rspState.pcIndex];
    if (!memory.contains(pc, 8)) {
        logMessage(LOG_LEVEL_NOTICE, "Texture rectangle: its words at 0x%08x lie outside RDRAM\n",
                   pc);
        return false;
    }
    const u32 x0 = memory.read32(pc);
    const u32 x1 = memory.read32(pc + 4);
    const u32 opcode = x0 >> 24;
    const bool nextInRdram = memory.contains(pc + 8, 8);
    // The two half commands each carry their payload in their second word, at pc + 4 and pc + 12.
    // Their opcodes vary with the microcode, hence the shared constants; the signed comparison
    // lets a constant of -1 match no opcode. The second command is read only once it is known to
    // lie in RDRAM.
    if (static_cast<s32>(opcode) == microcodeConstants.opRdpHalf1 && nextInRdram &&
        static_cast<s32>(memory.read32(pc + 8) >> 24) == microcodeConstants.opRdpHalf2) {
        first = x1;
        second = memory.read32(pc + 12);
        pc += 16;
        return true;
    }
    // A lone half command supplies just the slopes, so the texture start is taken as (0, 0).
    if (opcode == 0xB3 || opcode == 0xF1) {
        first = 0;
        second = x1;
        pc += 8;
        return true;
    }
    // With this hack set, words that are not half commands are skipped and the rectangle is not
    // drawn.
    if ((currentSettings.generalEmulation.gameHacks & GameHack::TexrectWithoutHalfCommands) != 0) {
        pc += 8;
        return false;
    }
    const MicrocodeRecord* microcode = commandTable.currentMicrocode;
    if (microcode != nullptr &&
        (microcode->type == MICROCODE_TYPE25 || microcode->type == MICROCODE_TYPE26)) {
        if (!nextInRdram) {
            logMessage(LOG_LEVEL_NOTICE,
                       "Texture rectangle: its words at 0x%08x lie outside RDRAM\n", pc + 8);
            return false;
        }
        first = memory.read32(pc + 8);
        second = memory.read32(pc + 12);
    } else {
        // No half commands here: the two words are themselves the data, top bytes included.
        first = x0;
        second = x1;
    }
    pc += 8;
    return true;
}

// --- raw triangles ---

namespace {

// 32-bit arithmetic that wraps, as the RDP's does.
s32 add(s32 a, s32 b) {
    // The detour through u32 is needed because signed overflow is undefined in C++, while unsigned
    // arithmetic wraps.
    return static_cast<s32>(static_cast<u32>(a) + static_cast<u32>(b));
}
s32 sub(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) - static_cast<u32>(b));
}
s32 mul(s32 a, s32 b) {
    return static_cast<s32>(static_cast<u32>(a) * static_cast<u32>(b));
}

// An attribute with its slope along x and along the major edge.
struct Attribute {
    s32 value = 0, dx = 0, de = 0;
    void advance(s32 steps) { value = add(value, mul(steps, de)); }
    s32 at(s32 hi) const { return add(value, mul(dx, hi)); }
};

// The state of the edge walk. xh runs along the major edge, to which the attributes are tied; xm
// and xl belong to the two minor edges. lft means that the minor edges lie to the right of the
// major edge. Positions are quarter pixels with 16 fraction bits, and steps are quarter lines.
struct RawTriangle {
    bool lft = false, shade = false, texture = false, depth = false;
    s32 xh = 0, xm = 0, xl = 0, dxhdy = 0, dxmdy = 0, dxldy = 0;
    Attribute r, g, b, a, s, t, w, z;
    u32 emitted = 0;

    void advance(s32 steps) {
        for (Attribute* attribute : {&r, &g, &b, &a, &s, &t, &w, &z})
            attribute->advance(steps);
    }
    void step() {
        xh = add(xh, dxhdy);
        xm = add(xm, dxmdy);
        advance(1);
    }
    // xm is left alone because the bottom walk follows the minor edge in a variable of its own.
    void stepBack() {
        xh = sub(xh, dxhdy);
        advance(-1);
    }

    // Adds a vertex at position e on a quarter line. Attributes are known on the major edge only,
    // so each is carried sideways by hi, the whole quarter pixels between xh and e; hi is negative
    // to the left of the major edge.
    void emit(s32 e, s32 line) {
        vertexArrays.reserveDmaVertices(emitted + 1);
        TransformedVertex& v = vertexArrays.dmaVertices[emitted++];
        const s32 hi = sub(e, xh) >> 16;
        // 262144 is 4 * 65536, quarter pixels times the fraction: 0x280000 is 40 quarter pixels,
        // or 10.0.
        v.x = static_cast<f32>(e) / 262144.0f;
        v.y = static_cast<f32>(line) * 0.25f;
        if (shade) {
            const auto channel = [hi](const Attribute& c) {
                // Colours hold four times their 16.16 value, so 0x3FF0000 >> 18 is 255 and a level
                // of 128, held as 0x2000000, gives 128. The clamp catches values that run out of
                // range beyond the edge.
                const s32 value = std::clamp(c.at(hi), 0, 0x3FF0000);
                return static_cast<f32>(value >> 18) / 255.0f;
            };
            v.r = channel(r);
            v.g = channel(g);
            v.b = channel(b);
            v.a = channel(a);
        }
        const bool perspective = (rdpState.otherModeH & OTHER_MODE_H_TEXTURE_PERSPECTIVE) != 0;
        const s32 wAt = w.at(hi);
        if (texture) {
            const s32 sAt = s.at(hi);
            const s32 tAt = t.at(hi);
            if (perspective) {
                // A w of 0 is replaced by 1 to avoid dividing by zero. The product needs 64 bits,
                // since a 32-bit coordinate is multiplied by 2^20.
                const s64 divisor = wAt != 0 ? wAt : 1;
                v.s = static_cast<f32>(static_cast<s64>(sAt) * (1 << 20) / divisor) / 1024.0f;
                v.t = static_cast<f32>(static_cast<s64>(tAt) * (1 << 20) / divisor) / 1024.0f;
            } else {
                // Without perspective the integer part is S10.5, so 2^16 * 2^5 = 2097152 stands
                // for one texel.
                v.s = static_cast<f32>(sAt) / 2097152.0f;
                v.t = static_cast<f32>(tAt) / 2097152.0f;
            }
        }
        // The primitive depth holds for the whole primitive, off the major edge as well.
        if ((rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0)
            v.z = rdpState.primDepth.z;
        else
            v.z = static_cast<f32>(static_cast<u32>(z.at(hi))) / 4294901760.0f;
        // Adding 0x10000 keeps a w of 0 from dividing by zero: it gives 0xFFFF0000 / 0x10000 =
        // 65535.
        if (perspective)
            v.w = 1.0f / (static_cast<f32>(static_cast<u32>(add(wAt, 0x10000))) / 4294901760.0f);
        else
            v.w = 1.0f;
    }
};

// Half-word h of a 16-word attribute block, in N64 order within the block.
s32 blockHalf(const u32* block, u32 h) {
    // Even half-words are the upper half of their word: h = 0 is the top of word 0 and h = 5 the
    // bottom of word 2.
    return static_cast<s32>((block[h / 2] >> ((h & 1) != 0 ? 0 : 16)) & 0xFFFF);
}
// Integer and fraction parts are stored apart and joined to 16.16 here: 0x0080 and 0x8000 give
// 0x00808000, which is 128.5.
s32 blockValue(const u32* block, u32 integer, u32 fraction) {
    return static_cast<s32>(static_cast<u32>(blockHalf(block, integer)) << 16 |
                            static_cast<u32>(blockHalf(block, fraction)));
}

} // namespace

// c must hold eight edge words, followed by 16 words of shade, 16 of texture and the depth words,
// each block only if its flag is set. The result is a strip with up to two vertices each for the
// top, the middle line ym and the bottom, six at most.
void setupRawTriangle(const u32* c, bool shade, bool texture, bool depth) {
    // The triangle names its own tile, so the current pair is saved here and put back after the
    // draw.
    TileDescriptor* savedTiles[2] = {geometryState.textureTiles[0], geometryState.textureTiles[1]};
    const u32 tile = (c[0] >> 16) & 7;
    geometryState.textureTiles[0] = &rdpState.tiles[tile];
    // The second tile wraps round: tile 7 is paired with tile 0.
    geometryState.textureTiles[1] = &rdpState.tiles[(tile + 1) & 7];
    geometryState.textureLevel = (c[0] >> 19) & 7;

    RawTriangle tri;
    tri.lft = ((c[0] >> 23) & 1) != 0;
    tri.shade = shade;
    tri.texture = texture;
    tri.depth = depth;
    const s32 yl = signExtend(c[0] & 0x3FFF, 14);
    const s32 ym = signExtend((c[1] >> 16) & 0x3FFF, 14);
    const s32 yh = signExtend(c[1] & 0x3FFF, 14) & ~3;
    tri.xl = static_cast<s32>(c[2]);
    tri.dxldy = static_cast<s32>(c[3]);
    tri.xh = static_cast<s32>(c[4]);
    tri.dxhdy = static_cast<s32>(c[5]);
    tri.xm = static_cast<s32>(c[6]);
    tri.dxmdy = static_cast<s32>(c[7]);

    const u32* next = c + 8;
    if (shade) {
        Attribute* channels[4] = {&tri.r, &tri.g, &tri.b, &tri.a};
        for (u32 i = 0; i < 4; ++i) {
            channels[i]->value = blockValue(next, i, 8 + i);
            channels[i]->dx = blockValue(next, 4 + i, 12 + i);
            channels[i]->de = blockValue(next, 16 + i, 24 + i);
        }
        next += 16;
    } else {
        tri.r.value = tri.g.value = tri.b.value = tri.a.value = 255;
    }
    if (texture) {
        Attribute* coordinates[3] = {&tri.s, &tri.t, &tri.w};
        for (u32 i = 0; i < 3; ++i) {
            coordinates[i]->value = blockValue(next, i, 8 + i);
            coordinates[i]->dx = blockValue(next, 4 + i, 12 + i);
            coordinates[i]->de = blockValue(next, 16 + i, 24 + i);
        }
        next += 16;
    } else {
        // The slopes stay 0, so every vertex of an untextured triangle gets the same w, even with
        // perspective on.
        tri.w.value = 0x30000;
    }
    if (depth) {
        tri.z.value = static_cast<s32>(next[0]);
        tri.z.dx = static_cast<s32>(next[1]);
        tri.z.de = static_cast<s32>(next[2]);
    } else {
        // Read as unsigned and divided by 0xFFFF0000 in emit, this is a depth of exactly 1.0,
        // unless the primitive depth is selected.
        tri.z.value = static_cast<s32>(0xFFFF0000u);
    }

    // Positions in quarter pixels << 16; one step is one quarter line.
    tri.xh = mul(tri.xh, 4);
    // Only positions are scaled. The edge slopes stay valid because one pixel per line equals one
    // quarter pixel per quarter line.
    tri.xm = mul(tri.xm, 4);
    tri.xl = mul(tri.xl, 4);
    // Scaling the colours up matches their unscaled slopes to quarter steps without losing slope
    // bits; emit takes the factor out again.
    for (Attribute* channel : {&tri.r, &tri.g, &tri.b, &tri.a})
        channel->value = mul(channel->value, 4);
    for (Attribute* coordinate : {&tri.s, &tri.t, &tri.w, &tri.z}) {
        // These values may use all 32 bits and cannot be scaled up, so their slopes are divided by
        // four instead.
        coordinate->dx >>= 2;
        coordinate->de >>= 2;
    }
    // Kept because the walk below moves xh. If both edges start at the same x, the middle vertex
    // continues from xm; otherwise it is taken from xl.
    const s32 xhStart = tri.xh;
    const s32 xlStart = tri.xl;

    vertexArrays.reserveDmaVertices(16);

    // Top: from yh down to ym, starting where the middle edge has left the major edge.
    s32 i = yh;
    // Skips quarter lines on which the middle edge is a quarter pixel (0x10000) or more on the
    // wrong side. With lft, xh = 0x50000 and xm = 0x3C000, xm is not above 0x40000, so the walk
    // steps on.
    while (i < ym) {
        if (tri.lft ? tri.xm > sub(tri.xh, 0x10000) : tri.xm < add(tri.xh, 0x10000))
            break;
        tri.step();
        ++i;
    }
    const s32 d = ym - i;
    // With no line left above ym, as for a flat top, the strip starts at the middle.
    if (d >= 1) {
        if (tri.lft) {
            // The left vertex comes first in each pair. Where the edges meet, a single vertex
            // forms the tip.
            tri.emit(tri.xm, i);
            if (tri.xm > tri.xh)
                tri.emit(tri.xh, i);
        } else {
            if (tri.xm < tri.xh)
                tri.emit(tri.xm, i);
            tri.emit(tri.xh, i);
        }
        // One jump of d quarter lines replaces d calls of step and brings edges and attributes to
        // ym.
        tri.xh = add(tri.xh, mul(d, tri.dxhdy));
        tri.xm = add(tri.xm, mul(d, tri.dxmdy));
        const s32 wBefore = tri.w.value;
        tri.advance(d);
        // A w that would reach exactly 0 stops one step short.
        if (tri.w.value == 0)
            tri.w.value = add(wBefore, mul(d - 1, tri.w.de));
    }

    // Middle, on line ym.
    s32 n = xlStart == xhStart ? tri.xm : tri.xl;
    if (tri.lft) {
        tri.emit(n, ym);
        if (n >= tri.xh)
            tri.emit(tri.xh, ym);
    } else {
        if (n <= tri.xh)
            tri.emit(n, ym);
        tri.emit(tri.xh, ym);
    }

    // Bottom: from yl back up towards ym while the minor edge lies outside the major edge.
    s32 rows = yl - ym;
    n = add(n, mul(rows, tri.dxldy));
    // The major edge and its attributes must reach yl together with n, since emit measures
    // sideways from xh.
    tri.xh = add(tri.xh, mul(rows, tri.dxhdy));
    tri.advance(rows);
    s32 j = yl;
    while (j > ym) {
        if (tri.lft ? n > sub(tri.xh, 0x10000) : n < add(tri.xh, 0x10000))
            break;
        // n, the major edge, j and rows all go back one quarter line together, so rows stays equal
        // to j - ym.
        n = sub(n, tri.dxldy);
        tri.stepBack();
        --j;
        --rows;
    }
    // rows is negative only if the command puts yl above ym; the strip then ends at the middle
    // line.
    if (rows >= 0) {
        if (tri.lft) {
            tri.emit(n, j);
            if (n >= tri.xh)
                tri.emit(tri.xh, j);
        } else {
            if (n <= tri.xh)
                tri.emit(n, j);
            tri.emit(tri.xh, j);
        }
    }

    vertexArrays.dmaVerticesCount = tri.emitted;
    // The draw has to happen while the triangle's own tiles are still in place.
    primitiveSink().drawScreenTriangles(tri.emitted, PRIMITIVE_TRIANGLE_STRIP);

    if (texture)
        rdpState.changed |= CHANGED_TILE;
    if (depth)
        geometryState.geometryMode |= 1;
    geometryState.textureTiles[0] = savedTiles[0];
    geometryState.textureTiles[1] = savedTiles[1];
}

void rdpTriangleFill(u32, u32) {
    // A triangle is longer than the two words handed to a decoder, so these handlers ignore their
    // arguments and read the whole command.
    setupRawTriangle(rdpCommandWords(), false, false, false);
}
void rdpTriangleFillDepth(u32, u32) {
    setupRawTriangle(rdpCommandWords(), false, false, true);
}
void rdpTriangleTexture(u32, u32) {
    setupRawTriangle(rdpCommandWords(), false, true, false);
}
void rdpTriangleTextureDepth(u32, u32) {
    setupRawTriangle(rdpCommandWords(), false, true, true);
}
void rdpTriangleShade(u32, u32) {
    setupRawTriangle(rdpCommandWords(), true, false, false);
}
void rdpTriangleShadeDepth(u32, u32) {
    setupRawTriangle(rdpCommandWords(), true, false, true);
}
void rdpTriangleShadeTexture(u32, u32) {
    setupRawTriangle(rdpCommandWords(), true, true, false);
}
void rdpTriangleShadeTextureDepth(u32, u32) {
    setupRawTriangle(rdpCommandWords(), true, true, true);
}

// Id 0x24 lands in slot 0xE4; slots 0xC0 to 0xE3 keep what they held. The FIFO is reset as well,
// so words gathered before the install do not carry over.
void installRdpCommandDecoders() {
    // The display-list table holds the same decoders at 0xC0 + id, raw triangles excepted.
    for (u32 id = 0x24; id < RDP_COMMAND_COUNT; ++id)
        commandTable.handlers[0xC0 + id] = rdpCommandHandler(id);
    resetRdpFifo();
}
