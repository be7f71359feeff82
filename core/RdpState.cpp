// RDP state: images, colours, tiles, fill and texture rectangles and the full sync.
#include "core/RdpState.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/PluginApi.h"
#include "core/PrimitiveSink.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"

namespace {

// The last texture rectangle of the RDP command, kept for the coordinate correction.
TexturedRectParams lastTexturedRect;

// The RDRAM side of a fill rectangle in fill mode: the raw fill word into every word of the box.
void fillRectangleInRdram(u32 ulx, u32 uly, u32 lrx, u32 lry);

// Masks to the low byte, so callers can pass a shifted word without masking it first; 255 maps to
// exactly 1.0.
f32 byteColor(u32 value) {
    return static_cast<f32>(value & 0xFF) / 255.0f;
}

void setColor(f32 (&color)[4], u32 r, u32 g, u32 b, u32 a) {
    color[0] = byteColor(r);
    color[1] = byteColor(g);
    color[2] = byteColor(b);
    color[3] = byteColor(a);
}

} // namespace

// The fallback is stored as well as returned, so later direct readers of loadTile see tile 7 too.
TileDescriptor& currentLoadTile() {
    if (rdpState.loadTile == nullptr)
        rdpState.loadTile = &rdpState.tiles[7];
    return *rdpState.loadTile;
}

// Resets just the load tile and the other modes; tile contents, colours and pending change bits
// keep their values.
void resetRdpState() {
    rdpState.loadTile = &rdpState.tiles[7];
    rdpState.loadTileIndex = 7;
    rdpState.otherModeL = 0;
    rdpState.otherModeH = 0xC00;
}

void setTextureImage(u32 format, u32 size, u32 width, u32 segmentedAddress) {
    RdpTextureImage& image = rdpState.textureImage;
    image.format = format;
    image.size = size;
    image.width = width;
    // Bytes per line: the size code doubles the width per step and the final shift halves it for
    // 4-bit texels. A width of 64 gives 32 bytes at 4 bits and (64 << 2) >> 1 = 128 at 16 bits.
    image.bpl = (width << size) >> 1;
    image.address = translateSegmentedAddress(segmentedAddress);
    if (geometryState.textureAddressTable == 0)
        return;
    if (format == IMAGE_FORMAT_RGBA) {
        // Table entries are 16-bit offsets added to the translated image address; index 3 reads
        // the one at table + 6.
        const u32 entry = geometryState.textureAddressTable + 2 * geometryState.textureAddressIndex;
        geometryState.textureAddressOffset = rdram().read16(entry & rdramAddressMask);
        image.address += geometryState.textureAddressOffset;
    } else {
        // An image of another format ends the use of the table, so later RGBA images take their
        // plain address until a new table is set.
        geometryState.textureAddressTable = 0;
        geometryState.textureAddressOffset = 0;
        geometryState.textureAddressIndex = 0;
    }
}

// The change bit is set without comparing, so setting the same colour again still marks it
// changed. The other colour setters do the same.
void setFogColor(u32 r, u32 g, u32 b, u32 a) {
    setColor(rdpState.fogColor, r, g, b, a);
    rdpState.changed |= CHANGED_FOGCOLOR;
}

void setBlendColor(u32 r, u32 g, u32 b, u32 a) {
    setColor(rdpState.blendColor, r, g, b, a);
    rdpState.changed |= CHANGED_BLENDCOLOR;
}

void setEnvColor(u32 r, u32 g, u32 b, u32 a) {
    setColor(rdpState.envColor, r, g, b, a);
    rdpState.changed |= CHANGED_ENVCOLOR;
}

void setPrimColor(u32 r, u32 g, u32 b, u32 a, u32 lodFraction, u32 minLevel) {
    RdpPrimColor& prim = rdpState.primColor;
    prim.r = byteColor(r);
    prim.g = byteColor(g);
    prim.b = byteColor(b);
    prim.a = byteColor(a);
    prim.l = byteColor(lodFraction);
    // Five bits over 32, so level 16 gives 0.5 and the largest value is 31/32, not 1.
    prim.m = static_cast<f32>(minLevel & 0x1F) / 32.0f;
    rdpState.changed |= CHANGED_PRIMCOLOR;
}

// Keeps the raw word and its reading as a depth value, 14 bits of z above 2 bits of dz: 0xFFFC
// gives z 16383 and dz 0. The r, g, b, a fields are left alone, because decoding them depends on
// the colour image in use when the rectangle is drawn.
void setFillColor(u32 raw) {
    rdpState.fillColor.raw = raw;
    rdpState.fillColor.z = static_cast<f32>((raw >> 2) & 0x3FFF);
    rdpState.fillColor.dz = static_cast<f32>(raw & 3);
    rdpState.changed |= CHANGED_FILLCOLOR;
}

// Both values are 15-bit fractions: 0x4000 becomes 0.5, and bit 15 is ignored.
void setPrimDepth(u32 z, u32 dz) {
    rdpState.primDepth.z = static_cast<f32>(z & 0x7FFF) / 32768.0f;
    rdpState.primDepth.dz = static_cast<f32>(dz & 0x7FFF) / 32768.0f;
    rdpState.changed |= CHANGED_PRIMDEPTH;
}

void decodeFillColor(f32 out[4]) {
    const u32 raw = rdpState.fillColor.raw;
    if (rdpState.colorImage.size == PIXEL_SIZE_32BIT) {
        out[0] = byteColor(raw >> 24);
        out[1] = byteColor(raw >> 16);
        out[2] = byteColor(raw >> 8);
        out[3] = byteColor(raw);
        return;
    }
    // Every other pixel size reads the low half-word as 5-5-5-1 and ignores the upper half: 0xF801
    // gives red 1, green 0, blue 0, alpha 1.
    out[0] = static_cast<f32>((raw >> 11) & 0x1F) / 31.0f;
    out[1] = static_cast<f32>((raw >> 6) & 0x1F) / 31.0f;
    out[2] = static_cast<f32>((raw >> 1) & 0x1F) / 31.0f;
    out[3] = (raw & 1) != 0 ? 1.0f : 0.0f;
}

void setTile(u32 format, u32 size, u32 line, u32 tmem, u32 tileIndex, u32 palette, u32 cmt, u32 cms,
             u32 maskt, u32 masks, u32 shiftt, u32 shifts) {
    tileIndex &= 7;
    TileDescriptor& tile = rdpState.tiles[tileIndex];
    tile.format = format;
    tile.size = size;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    tile.cmt = cmt;
    tile.cms = cms;
    tile.maskt = maskt;
    tile.masks = masks;
    tile.commandMaskT = maskt;
    tile.commandMaskS = masks;
    tile.shiftt = shiftt;
    tile.shifts = shifts;
    // A mask of 0 means no wrapping, so clamping is forced here. This happens after cms and cmt
    // are stored, or the command's bits would overwrite it.
    if (masks == 0)
        tile.cms |= 2;
    if (maskt == 0)
        tile.cmt |= 2;

    const u32 textureTile = geometryState.textureTile & 7;
    if (tileIndex == textureTile || tileIndex == textureTile + 1) {
        // The tile of a texture command follows the load that filled its TMEM area.
        u32 index = rdpState.loadTileIndex & 7;
        // Walks down from the last load tile to one with the same TMEM address; reaching
        // textureTile + 1 means none was found. With texture tile 0, load tile 7 at TMEM 0 and
        // tile 6 at 256, a tile at 256 stops at index 6. If none matches, the tile keeps its
        // earlier load fields.
        while (index > textureTile + 1 && rdpState.tiles[index].tmem != tile.tmem)
            --index;
        if (index > textureTile + 1) {
            const TileDescriptor& loaded = rdpState.tiles[index];
            tile.textureMode = loaded.textureMode;
            tile.loadType = loaded.loadType;
            tile.frameBufferAddress = loaded.frameBufferAddress;
            tile.imageAddress = loaded.imageAddress;
        }
    }
    rdpState.changed |= CHANGED_TILE;
}

void setTileSize(u32 tileIndex, u32 uls, u32 ult, u32 lrs, u32 lrt) {
    TileDescriptor& tile = rdpState.tiles[tileIndex & 7];
    // The integer parts drop the quarter texels that the float fields keep: lrs 126 gives 31 here
    // and 31.5 in flrs.
    tile.uls = (uls >> 2) & 0x3FF;
    tile.ult = (ult >> 2) & 0x3FF;
    tile.lrs = (lrs >> 2) & 0x3FF;
    tile.lrt = (lrt >> 2) & 0x3FF;
    tile.fuls = static_cast<f32>(uls) / 4.0f;
    tile.fult = static_cast<f32>(ult) / 4.0f;
    tile.flrs = static_cast<f32>(lrs) / 4.0f;
    tile.flrt = static_cast<f32>(lrt) / 4.0f;
    // A tile whose lower right is texel (15, 1) has its masks cut to 16 columns and 2 rows: masks
    // 5, a period of 32, becomes 4. Smaller masks, including 0, pass both tests unchanged.
    if (tile.lrs == 15 && tile.lrt == 1) {
        if ((1u << tile.masks) > 16) {
            tile.masks = 4;
            tile.commandMaskS = 4;
        }
        if ((1u << tile.maskt) > 2) {
            tile.maskt = 1;
            tile.commandMaskT = 1;
        }
    }
    rdpState.changed |= CHANGED_TILE;
}

// Draws the box, or turns it into a depth clear when the fill word is the depth clear value, and
// may also write the fill to RDRAM. The colour image, depth image address and fill colour must be
// set beforehand.
void fillRectangle(u32 ulx, u32 uly, u32 lrx, u32 lry) {
    const bool fillMode = cycleTypeOf(rdpState.otherModeH) == CYCLE_TYPE_FILL;
    // Fill mode has an inclusive lower right, so 0 to 319 becomes 0 to 320. In other modes the
    // edges stay as given, except that a box of no height gets one row.
    if (fillMode) {
        lrx += 1;
        lry += 1;
    } else if (lry == uly) {
        lry += 1;
    }

    RdpColorImage& image = rdpState.colorImage;
    const bool onDepthImage = image.address == rdpState.depthImageAddress;
    const bool depthClearWord = rdpState.fillColor.raw == depthClearValue;
    const bool useFragmentDepthWrite = currentSettings.generalEmulation.useFragmentDepthWrite != 0;
    bool drawColor = true;
    // The colour image is the depth image, so this fill is a depth clear. Without fragment depth
    // writes the buffer is cleared and no rectangle drawn; with them the buffers are marked
    // cleared and the rectangle is still drawn.
    if (onDepthImage && depthClearWord) {
        if (!useFragmentDepthWrite) {
            primitiveSink().clearCurrentDepthBuffer();
            drawColor = false;
        } else {
            frameBufferEmulation().markDepthBuffersCleared(true);
        }
    } else if (!onDepthImage && depthClearWord && fillMode) {
        // The clear word goes to an image that is not the current depth image, so the depth buffer
        // at that address is selected first; the clear call takes no address and acts on the
        // current one.
        frameBufferEmulation().selectDepthBuffer(image.address);
        if (useFragmentDepthWrite &&
            (currentSettings.generalEmulation.gameHacks & GameHack::KeepAuxiliaryBuffers) == 0) {
            frameBufferEmulation().markDepthBuffersCleared(true);
        } else {
            primitiveSink().clearCurrentDepthBuffer();
            drawColor = false;
        }
    }

    if (drawColor) {
        f32 color[4] = {};
        // Outside fill mode the colour stays all zeros; the raw fill word is not used for drawing.
        if (fillMode)
            decodeFillColor(color);
        RdpFillColor& fill = rdpState.fillColor;
        fill.r = color[0];
        fill.g = color[1];
        fill.b = color[2];
        fill.a = color[3];
        primitiveSink().drawFilledRect(static_cast<s32>(ulx), static_cast<s32>(uly),
                                       static_cast<s32>(lrx), static_cast<s32>(lry));
    }

    FrameBufferEmulation& frameBuffers = frameBufferEmulation();
    // Does not depend on drawColor, so a fill handled as a depth clear can still reach RDRAM.
    if (fillMode && frameBuffers.fillGoesToRdram())
        fillRectangleInRdram(ulx, uly, lrx, lry);

    frameBuffers.markDrawn(static_cast<f32>(lry));
    geometryState.rectangleCount += 2;
}

namespace {

void fillRectangleInRdram(u32 ulx, u32 uly, u32 lrx, u32 lry) {
    const RdpColorImage& image = rdpState.colorImage;
    const RdpScissor& scissor = rdpState.scissor;
    const EmulatedMemory memory = rdram();
    // A size code above 3 would make 3 - image.size wrap below to a huge shift count.
    if (!memory.valid() || image.size > PIXEL_SIZE_32BIT)
        return;

    // Integer scissor edges; the image's own width bounds the columns as well.
    const u32 sulx = static_cast<u32>(std::max(scissor.ulx, 0.0f));
    const u32 suly = static_cast<u32>(std::max(scissor.uly, 0.0f));
    const u32 slrx = static_cast<u32>(std::max(scissor.lrx, 0.0f));
    const u32 slry = static_cast<u32>(std::max(scissor.lry, 0.0f));
    // Both edges are clamped into the scissor range: scissor 8 to 312 turns a box of 0 to 320 into
    // 8 to 312. A box wholly outside ends with equal edges and is dropped below.
    u32 x0 = std::min(slrx, std::max(sulx, ulx));
    u32 x1 = std::min(slrx, std::max(sulx, lrx));
    const u32 y0 = std::min(slry, std::max(suly, uly));
    u32 y1 = std::min(slry, std::max(suly, lry));
    x0 = std::min(x0, image.width);
    x1 = std::min(x1, image.width);

    const u32 stride = (image.width << image.size) >> 1;
    // The stride test guards the division below, and the address test keeps the subtraction from
    // wrapping.
    if (stride == 0 || image.address >= memory.size())
        return;
    // Only whole rows that lie inside RDRAM are written.
    const u32 rowsInRdram = (memory.size() - image.address) / stride;
    if (y1 > rowsInRdram) {
        logMessage(LOG_LEVEL_NOTICE, "Fill rectangle rows %u to %u lie outside RDRAM; cut to %u\n",
                   y0, y1, rowsInRdram);
        y1 = rowsInRdram;
    }
    // Turns pixel columns into 32-bit word columns: 16-bit pixels shift by 1, so columns 8 to 312
    // become words 4 to 156.
    const u32 shift = 3 - image.size;
    const u32 wordX0 = x0 >> shift;
    const u32 wordX1 = x1 >> shift;
    if (y1 <= y0 || wordX1 <= wordX0)
        return;
    const u32 first = image.address + y0 * stride;
    // The range tested spans full rows from y0 to y1, even when the box covers part of their
    // width. On refusal nothing is written or noted.
    if (!rdramRangeWritable(first, (y1 - y0) * stride))
        return;
    const u32 word = rdpState.fillColor.raw;
    for (u32 y = y0; y < y1; ++y) {
        const u32 row = image.address + y * stride;
        // A row of whole words holds the fill word as the host stores it; the rows all lie in
        // RDRAM, so only a row off the word grid takes the checked path.
        if (row % 4 == 0) {
            u8* at = memory.hostBase() + row + wordX0 * 4;
            for (u32 x = wordX0; x < wordX1; ++x, at += 4)
                std::memcpy(at, &word, 4);
            continue;
        }
        for (u32 x = wordX0; x < wordX1; ++x)
            memory.write32(row + x * 4, word);
    }
    // Reported after the write, with columns counted in words rather than pixels and the right and
    // lower edges exclusive.
    frameBufferEmulation().noteRdramFill(word, wordX0, y0, wordX1, y1);
}

} // namespace

void textureRectangle(u32 tile, f32 ulx, f32 uly, f32 lrx, f32 lry, s16 s, s16 t, f32 dsdx,
                      f32 dtdy, bool flip) {
    tile &= 7;
    const u32 cycleType = cycleTypeOf(rdpState.otherModeH);
    // Copy mode handles four pixels per step, so a dsdx of 4.0 means 1.0 per pixel. Its lower
    // right is inclusive, hence the added 1.
    if (cycleType == CYCLE_TYPE_COPY) {
        dsdx *= 0.25f;
        lrx += 1.0f;
        lry += 1.0f;
    }
    // Guarantees at least one row, for a rectangle whose edges coincide or are reversed.
    lry = std::max(lry, uly + 1.0f);

    // 0x4000 in S10.5 is 512 texels. It is replaced by 0 when the tile's left edge plus the image
    // width stays below 512.
    if (static_cast<u16>(s) == 0x4000 && rdpState.tiles[tile].uls + rdpState.colorImage.width < 512)
        s = 0;

    RdpFillColor& fill = rdpState.fillColor;
    fill.r = fill.g = fill.b = fill.a = 0.0f;
    if (cycleType < CYCLE_TYPE_COPY &&
        (currentSettings.generalEmulation.gameHacks & GameHack::TexrectFullFillAlpha) != 0) {
        const u32 high = static_cast<u32>(rdpState.combineMux >> 32);
        const u32 low = static_cast<u32>(rdpState.combineMux);
        if ((high & 0xE00) == 0xE00 && (low & 0xE00) == 0x800)
            fill.a = 1.0f;
    }

    // The draw finds its tiles through geometryState, so the pointers are lent to this rectangle
    // and put back after it. The second tile wraps, so tile 7 is paired with tile 0.
    TileDescriptor* savedTiles[2] = {geometryState.textureTiles[0], geometryState.textureTiles[1]};
    geometryState.textureTiles[0] = &rdpState.tiles[tile];
    geometryState.textureTiles[1] = &rdpState.tiles[(tile + 1) & 7];

    TexturedRectParams params;
    params.ulx = ulx;
    params.uly = uly;
    params.lrx = lrx;
    params.lry = lry;
    params.dsdx = dsdx;
    params.dtdy = dtdy;
    params.s = s;
    params.t = t;
    params.flip = flip;
    params.forceAdjustScale = false;
    params.fromRdpCommand = true;
    params.frameBuffer = frameBufferEmulation().currentColorBuffer();

    const SettingsRecord::Graphics2D& g2d = currentSettings.graphics2D;
    if (g2d.enableNativeResTexrects == 0 && g2d.correctTexrectCoords != 0) {
        constexpr f32 tolerance = 0.51f;
        const TexturedRectParams& last = lastTexturedRect;
        if (g2d.correctTexrectCoords == 1) {
            // Same columns as the previous rectangle: a touching horizontal edge snaps to it when
            // less than 0.51 away, so uly 32.5 below a last lry of 32 becomes 32. The next branch
            // does the same sideways for equal rows.
            if (params.ulx == last.ulx && params.lrx == last.lrx) {
                if (std::fabs(params.uly - last.lry) < tolerance)
                    params.uly = last.lry;
                else if (std::fabs(params.lry - last.uly) < tolerance)
                    params.lry = last.uly;
            } else if (params.uly == last.uly && params.lry == last.lry) {
                if (std::fabs(params.ulx - last.lrx) < tolerance)
                    params.ulx = last.lrx;
                else if (std::fabs(params.lrx - last.ulx) < tolerance)
                    params.lrx = last.ulx;
            }
        } else if (g2d.correctTexrectCoords == 2) {
            // This mode ignores the previous rectangle and widens each one by a quarter pixel to
            // the right and down.
            params.lrx += 0.25f;
            params.lry += 0.25f;
        }
        // Stored after correction, so the next piece snaps to the edge that was really drawn. It
        // must follow the comparisons above, because last refers to this same object.
        lastTexturedRect = params;
    }

    primitiveSink().drawTextureRectangle(params);
    geometryState.textureTiles[0] = savedTiles[0];
    geometryState.textureTiles[1] = savedTiles[1];
    frameBufferEmulation().markDrawn(params.lry);
    geometryState.rectangleCount += 2;
}

// The auxiliary buffers are synced, batched texture rectangles drawn and the frame buffers
// finished before the interrupt bit is set, so the game is not told the RDP is done while that
// work is still pending.
void fullSync() {
    frameBufferEmulation().syncAuxiliaryBuffers();
    primitiveSink().drawTexrectBatch();
    frameBufferEmulation().finishFullSync();

    // Adds the DP bit to those already pending; a plain write would lose other interrupts. The bit
    // must be in place before the host is asked to check.
    writeHostRegister(hostRegisters.MI_INTR_REG,
                      readHostRegister(hostRegisters.MI_INTR_REG) | MI_INTR_DP);
    raiseHostInterruptCheck();
}
