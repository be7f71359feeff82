// Handlers of the 2D sprite and background microcodes: object rectangles and sprites, object
// texture loads, select display list and backgrounds drawn in one piece.
#include "core/ucodes/S2DFamily.h"

#include <algorithm>
#include <cmath>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpCommands.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"
#include "core/ucodes/SecondFamily.h"

namespace {

// Reads big-endian sprite, matrix, load and background records from RDRAM and turns them into
// tiles, textures and screen rectangles. Commands reach the handlers through one of two opcode
// layouts. Matrix, render mode and status commands only store state in objMatrix and gs, and later
// object commands combine it with their own record, so they must come first. Backgrounds are drawn
// as one rectangle or handed to the strip functions, depending on settings and on whether their
// image is a known frame buffer.
GeometryState& gs = geometryState;

constexpr u32 SPRITE_RECORD_BYTES = 24;
constexpr u32 LOAD_RECORD_BYTES = 24;
constexpr u32 MATRIX_RECORD_BYTES = 24;
constexpr u32 BACKGROUND_RECORD_BYTES = 40;

u32 gameHacks() {
    return currentSettings.generalEmulation.gameHacks;
}

// Reads a record of count N64-ordered bytes at a segmented address; false with a log line when it
// does not lie in RDRAM.
bool readRecord(const char* what, u32 segmentedAddress, u8* bytes, u32 count) {
    // On failure the caller's buffer may be unset, so callers return without using it.
    const u32 offset = translateSegmentedAddress(segmentedAddress);
    if (!rdramBlockFits(offset, count) || !rdram().readBytes(offset, bytes, count)) {
        logMessage(LOG_LEVEL_NOTICE,
                   "2D %s record at 0x%08x (RDRAM 0x%08x) outside RDRAM; ignored\n", what,
                   segmentedAddress, offset);
        return false;
    }
    return true;
}

u16 half(const u8* r, u32 at) {
    return static_cast<u16>(r[at] << 8 | r[at + 1]);
}
u32 word(const u8* r, u32 at) {
    return static_cast<u32>(r[at]) << 24 | static_cast<u32>(r[at + 1]) << 16 |
           static_cast<u32>(r[at + 2]) << 8 | r[at + 3];
}

// Positions are signed quarter pixels, sizes are in 1/32 texel and scales are 5.10, where 1024
// means one texel per pixel.
struct SpriteRecord {
    s16 x;
    u16 scaleW, imageW;
    s16 y;
    u16 scaleH, imageH, stride, tmem;
    u8 format, size, palette, flags;
};

bool readSprite(u32 address, SpriteRecord& s) {
    u8 r[SPRITE_RECORD_BYTES];
    if (!readRecord("sprite", address, r, SPRITE_RECORD_BYTES))
        return false;
    // Bytes 6, 7, 14 and 15 of the record are not used.
    s = SpriteRecord{static_cast<s16>(half(r, 0)),
                     half(r, 2),
                     half(r, 4),
                     static_cast<s16>(half(r, 8)),
                     half(r, 10),
                     half(r, 12),
                     half(r, 16),
                     half(r, 18),
                     r[20],
                     r[21],
                     r[22],
                     r[23]};
    return true;
}

// R(v) of the object arithmetic; false (the draw is skipped) for a divisor of 0.
bool reciprocal(u32 v, const char* what, u32& result) {
    if (v == 0) {
        logMessage(LOG_LEVEL_NOTICE, "2D object with a zero %s; not drawn\n", what);
        return false;
    }
    // Dividing by a scale becomes a multiplication by this value and a shift of 24. For scale 1024
    // the result is 2097183, and a span of 512 (16 texels) gives 64, which is 16 pixels in quarter
    // units.
    result = 0x80007FFFu / v;
    return true;
}

struct ScreenRect {
    f32 x0, y0, x1, y1, s0, s1, t0, t1, z;
};

// Corners in the order (x0, y0), (x1, y0), (x0, y1), (x1, y1) as one triangle strip; corners
// gives each one's position when the four do not form an axis-aligned rectangle.
void drawScreenRect(const ScreenRect& r, const f32 (*corners)[2] = nullptr) {
    vertexArrays.reserveDmaVertices(4);
    const f32 values[4][4] = {{r.x0, r.y0, r.s0, r.t0},
                              {r.x1, r.y0, r.s1, r.t0},
                              {r.x0, r.y1, r.s0, r.t1},
                              {r.x1, r.y1, r.s1, r.t1}};
    for (u32 k = 0; k < 4; ++k) {
        TransformedVertex& v = vertexArrays.dmaVertices[k];
        // Starts from a default vertex, so nothing left in the slot by an earlier draw gets
        // through.
        v = TransformedVertex{};
        v.x = corners != nullptr ? corners[k][0] : values[k][0];
        v.y = corners != nullptr ? corners[k][1] : values[k][1];
        v.s = values[k][2];
        v.t = values[k][3];
        v.z = r.z;
        v.w = 1.0f;
    }
    vertexArrays.dmaVerticesCount = 4;
    primitiveSink().drawScreenTriangles(4, PRIMITIVE_TRIANGLE_STRIP);
}

void setObjectTile(const SpriteRecord& s) {
    setTile(s.format, s.size, s.stride, s.tmem, 0, s.palette, 2, 2, 0, 0, 0, 0);
    // A size of 512 is 16 texels and gives 60, the last texel in quarter units. The minimum of 1
    // keeps a size below one texel from wrapping under 0.
    const u32 lrs = (std::max<u32>(s.imageW >> 5, 1) - 1) * 4;
    const u32 lrt = (std::max<u32>(s.imageH >> 5, 1) - 1) * 4;
    setTileSize(0, 0, 0, lrs, lrt);
    textureOnTile0();
}

// The computed rectangle in 10.2 positions and 10.5 texture coordinates; false when a divisor is
// 0.
bool computeObjectRect(const SpriteRecord& s, bool withMatrix, ScreenRect& out, s32 ix[4]) {
    // Works in 16-bit arithmetic, with rounding constants chosen by the render mode. Without a
    // matrix the record's position and scale are used directly. With one, the scale is multiplied
    // by the matrix's base scale, the position is divided by it and the matrix's offset is added.
    // ix receives the same rectangle in whole pixels.
    const RenderModeParams params = computeRenderModeParams(gs.objRenderMode);
    const u16* p = params.p;
    // A scale of 0 counts as 1 here, while objectSpriteAt refuses it.
    u32 sw = s.scaleW != 0 ? s.scaleW : 1;
    u32 sh = s.scaleH != 0 ? s.scaleH : 1;
    const u16 widthSpan = static_cast<u16>(s.imageW - p[1]);
    const u16 heightSpan = static_cast<u16>(s.imageH - p[1]);
    u16 x0, y0, x1, y1, base = p[5];
    if (!withMatrix) {
        u32 rw, rh;
        if (!reciprocal(sw, "scale", rw) || !reciprocal(sh, "scale", rh))
            return false;
        // p[2] is the rounding term, and p[4] either keeps quarter pixels or cuts to whole ones.
        x0 = static_cast<u16>((s.x + p[2]) & p[4]);
        y0 = static_cast<u16>((s.y + p[2]) & p[4]);
        x1 = static_cast<u16>(x0 + ((static_cast<u64>(widthSpan) * rw) >> 24));
        y1 = static_cast<u16>(y0 + ((static_cast<u64>(heightSpan) * rh) >> 24));
    } else {
        // Both scales are 5.10: 1024 with a base of 1024 stays 1024. Two small scales can still
        // give 0, which reciprocal refuses.
        sw = static_cast<u16>((sw * objMatrix.baseScaleX * 64) >> 16);
        sh = static_cast<u16>((sh * objMatrix.baseScaleY * 64) >> 16);
        u32 rw, rh, rbx, rby;
        if (!reciprocal(sw, "scale", rw) || !reciprocal(sh, "scale", rh) ||
            !reciprocal(objMatrix.baseScaleX, "base scale", rbx) ||
            !reciprocal(objMatrix.baseScaleY, "base scale", rby))
            return false;
        if (s2dVariant == 0) {
            const auto place = [&](s16 v, u32 r, s16 offset) {
                // The shifts amount to v * r >> 21, so 40 at base scale 1024 stays 40. The 128-bit
                // type holds the product before it is shifted down.
                const __int128 scaled = (static_cast<__int128>(v) << 27) * r;
                return static_cast<u16>((static_cast<s64>(scaled >> 48) + offset + p[2]) & p[4]);
            };
            x0 = place(s.x, rbx, objMatrix.x);
            y0 = place(s.y, rby, objMatrix.y);
            x1 =
                static_cast<u16>(x0 + ((((static_cast<u64>(widthSpan) * rw) >> 24) + p[5]) & p[4]));
            y1 = static_cast<u16>(y0 +
                                  ((((static_cast<u64>(heightSpan) * rh) >> 24) + p[5]) & p[4]));
            base = p[6];
        } else {
            // This form keeps 16 fraction bits and cuts both edges only at the end, so the
            // fraction of the near edge carries into the far one. The form above rounds position
            // and span separately.
            const auto place = [&](s16 v, u32 r, s16 offset, u16 span, u32 rs, u16& lo, u16& hi) {
                const u32 origin = static_cast<u32>(static_cast<u16>((offset + p[2]) & p[4])) << 16;
                const u32 value =
                    static_cast<u32>((static_cast<s64>(v) * static_cast<s64>(r)) >> 5) + origin;
                const u32 end = value + static_cast<u32>((static_cast<u64>(span) * rs) >> 8);
                lo = static_cast<u16>(static_cast<s32>(value) >> 16);
                hi = static_cast<u16>(static_cast<s32>(end) >> 16);
            };
            place(s.x, rbx, objMatrix.x, widthSpan, rw, x0, x1);
            place(s.y, rby, objMatrix.y, heightSpan, rh, y0, y1);
        }
    }
    u16 s0 = static_cast<u16>(base + p[0]);
    u16 s1 = static_cast<u16>(s0 + s.imageW + p[0] - p[1] - 1);
    // Moves the texture by the part of a pixel that y0 lies below a whole line. At y0 & 3 = 2 and
    // scale 1024 this is 16, half a texel. It must happen before the flips swap the ends.
    u16 t0 = static_cast<u16>(s0 - (((y0 & 3) * sh) >> 7));
    u16 t1 = static_cast<u16>(t0 + s.imageH + p[0] - p[1] - 1);
    if ((s.flags & 0x01) != 0)
        std::swap(s0, s1);
    if ((s.flags & 0x10) != 0)
        std::swap(t0, t1);
    // Division cuts toward zero, so -3 becomes 0, not -1.
    ix[0] = static_cast<s16>(x0) / 4;
    ix[1] = static_cast<s16>(y0) / 4;
    ix[2] = static_cast<s16>(x1) / 4;
    ix[3] = static_cast<s16>(y1) / 4;
    out = ScreenRect{
        static_cast<s16>(x0) / 4.0f,  static_cast<s16>(y0) / 4.0f,  static_cast<s16>(x1) / 4.0f,
        static_cast<s16>(y1) / 4.0f,  static_cast<s16>(s0) / 32.0f, static_cast<s16>(s1) / 32.0f,
        static_cast<s16>(t0) / 32.0f, static_cast<s16>(t1) / 32.0f, screenObjectDepth()};
    return true;
}

// Writes the 16 x 16 YUV block of the texture image into the colour image, clipped to the image,
// the scissor and RDRAM.
void writeYuvBlock(const s32 rect[4]) {
    // The source is 16 rows of 8 words, each word holding two pixels that share their colour
    // difference values. Positions left of or above the image are skipped and the rest is cut at
    // the width and the scissor's bottom.
    const RdpColorImage& image = rdpState.colorImage;
    const s32 width = static_cast<s32>(image.width);
    const s32 bottom = static_cast<s32>(rdpState.scissor.lry);
    const s32 x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    if (!(x0 < width && y0 < bottom))
        return;
    // The width left in the image, or 16 when the rectangle does not reach the edge; the loops
    // never go beyond the block's 16 columns and rows.
    const s32 columns = x1 > width ? width - x0 : 16;
    const s32 rows = y1 > bottom ? bottom - y0 : 16;
    const EmulatedMemory memory = rdram();
    constexpr u32 SOURCE_WORDS = 128;
    const u32 source = rdpState.textureImage.address;
    if (!memory.contains(source, SOURCE_WORDS * 4)) {
        logMessage(LOG_LEVEL_NOTICE, "2D YUV object: source 0x%08x outside RDRAM; not written\n",
                   source);
        return;
    }
    for (s32 row = 0; row < std::min(rows, 16); ++row) {
        const s32 y = y0 + row;
        if (y < 0)
            continue;
        for (s32 column = 0; column < std::min(columns, 16); ++column) {
            const s32 x = x0 + column;
            if (x < 0)
                continue;
            const u32 w = memory.read32(source + static_cast<u32>(row * 8 + column / 2) * 4);
            const u8 b0 = static_cast<u8>(w >> 24), b1 = static_cast<u8>(w >> 16);
            const u8 b2 = static_cast<u8>(w >> 8), b3 = static_cast<u8>(w);
            // Even columns take brightness from the lowest byte, odd ones from bits 16 to 23. Both
            // use the top byte and bits 8 to 15 for colour.
            const u16 pixel =
                (column & 1) == 0 ? yuvToRgba5551(b3, b0, b2) : yuvToRgba5551(b1, b0, b2);
            // 64-bit arithmetic, so a large image address cannot wrap and pass the RDRAM test.
            const u64 host =
                static_cast<u64>(image.address) +
                (static_cast<u64>(width) * static_cast<u64>(y) + static_cast<u64>(x)) * 2;
            if (host + 2 > memory.size())
                break; // the rest of the row lies past RDRAM too
            // Stored at consecutive host addresses: the N64 half-word address is swapped back.
            memory.write16(static_cast<u32>(host) ^ 2, pixel);
        }
    }
    frameBufferEmulation().keepRdramImageOfTarget();
}

// The tile is set before the rectangle is computed, so it stays changed even if a zero divisor
// stops the draw.
void objectRectangleAt(u32 address, bool withMatrix) {
    SpriteRecord s;
    if (!readSprite(address, s))
        return;
    setObjectTile(s);
    ScreenRect rect;
    s32 integerRect[4];
    if (!computeObjectRect(s, withMatrix, rect, integerRect))
        return;
    drawScreenRect(rect);
    if (withMatrix && s.format == IMAGE_FORMAT_YUV &&
        (gameHacks() & GameHack::YuvObjectsIntoRdram) != 0)
        writeYuvBlock(integerRect);
}

// Places the four corners around the object's origin and runs each through the 2 x 2 matrix, so
// the sprite can be rotated or sheared. The matrix does all the scaling besides the record's own;
// the base scales are not used here.
void objectSpriteAt(u32 address) {
    SpriteRecord s;
    if (!readSprite(address, s))
        return;
    setObjectTile(s);
    const RenderModeParams params = computeRenderModeParams(gs.objRenderMode);
    const u16* p = params.p;
    u16 originX, originY;
    // The variants round the matrix's position with different entries of p; variant 0 also adds
    // p[8] after the mask.
    if (s2dVariant == 0) {
        originX = static_cast<u16>(((objMatrix.x + p[7]) & p[4]) + p[8]);
        originY = static_cast<u16>(((objMatrix.y + p[7]) & p[4]) + p[8]);
    } else {
        originX = static_cast<u16>((objMatrix.x + p[6]) & p[4]);
        originY = static_cast<u16>((objMatrix.y + p[6]) & p[4]);
    }
    u32 rw, rh;
    if (!reciprocal(s.scaleW, "scale", rw) || !reciprocal(s.scaleH, "scale", rh))
        return;
    const s16 left = static_cast<s16>(s.x + p[3]), top = static_cast<s16>(s.y + p[3]);
    const s16 right =
        static_cast<s16>(left + ((static_cast<u64>(static_cast<u16>(s.imageW - p[1])) * rw) >> 24));
    const s16 bottom =
        static_cast<s16>(top + ((static_cast<u64>(static_cast<u16>(s.imageH - p[1])) * rh) >> 24));
    // The matrix is 16.16, where 65536 is 1.0. With that as a, 0 as b and an origin of 400, a
    // corner at 40 lands at 440, or pixel 110. The products are 64 bits wide so that they do not
    // overflow.
    const auto screen = [&](s16 u, s16 v, f32 out[2]) {
        const s64 sx =
            (static_cast<s64>(u) * objMatrix.a + static_cast<s64>(v) * objMatrix.b) >> 16;
        const s64 sy =
            (static_cast<s64>(u) * objMatrix.c + static_cast<s64>(v) * objMatrix.d) >> 16;
        out[0] = static_cast<s16>(static_cast<u16>(sx + originX)) / 4.0f;
        out[1] = static_cast<s16>(static_cast<u16>(sy + originY)) / 4.0f;
    };
    f32 corners[4][2];
    screen(left, top, corners[0]);
    screen(right, top, corners[1]);
    screen(left, bottom, corners[2]);
    screen(right, bottom, corners[3]);
    // The positions stay 0 because the corners passed below replace them. A width of 512 gives
    // texels 0 to 15.
    ScreenRect rect{
        0, 0, 0, 0, 0, s.imageW / 32.0f - 1.0f, 0, s.imageH / 32.0f - 1.0f, screenObjectDepth()};
    if ((s.flags & 0x01) != 0)
        std::swap(rect.s0, rect.s1);
    if ((s.flags & 0x10) != 0)
        std::swap(rect.t0, rect.t1);
    drawScreenRect(rect, corners);
}

// True when the texture of the record is loaded already.
void loadObjectTexture(u32 address) {
    // Loads a palette, block or tile unless the status word named by the record shows that it was
    // done before. Status bits under the mask act as the tag of what is loaded, and an unreadable
    // record changes nothing.
    u8 r[LOAD_RECORD_BYTES];
    if (!readRecord("texture load", address, r, LOAD_RECORD_BYTES))
        return;
    const u32 kind = word(r, 0), image = word(r, 4);
    const u16 tmem = half(r, 8), size = half(r, 10), extra = half(r, 12);
    // The record stores a byte offset. Past the four status words there is no tag to test, so the
    // texture is loaded each time.
    const u32 index = half(r, 14) / 4;
    const u32 flag = word(r, 16), mask = word(r, 20);
    u32* status = index < 4 ? &gs.objStatus[index] : nullptr;
    // With flag 3, mask 0xFF and status 0x100 the test fails and the load runs, leaving 0x103. The
    // same record then matches and is skipped.
    if (status != nullptr && (*status & mask) == flag)
        return;
    switch (kind) {
    case 0x00000030:
        setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, image);
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, tmem, 7, 0, 0, 0, 0, 0, 0, 0);
        // The count goes in as a quarter-unit coordinate, hence the factor of 4; the loads below
        // do the same.
        loadTLUT(7, 0, 0, static_cast<u32>(size) * 4, 0);
        break;
    case 0x00001033:
        setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, size + 1u, image);
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 0, tmem, 7, 0, 0, 0, 0, 0, 0, 0);
        rdpLoadBlock(7, 0, 0, static_cast<u32>(size) * 4, extra);
        break;
    case 0x00FC1034:
        setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, size + 1u, image);
        // Four 16-bit texels fill one 64-bit word: a size of 63 is 64 texels, or 16 words per
        // line.
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, (size + 1u) >> 2, tmem, 7, 0, 0, 0, 0, 0, 0,
                0);
        loadTile(7, 0, 0, static_cast<u32>(size) * 4, extra);
        break;
    default:
        break;
    }
    if (status != nullptr)
        *status = (flag & mask) | (*status & ~mask);
}

// --- backgrounds in one piece ---

u32 viWidthRegister() {
    return readHostRegister(hostRegisters.VI_WIDTH_REG);
}

// Whether a frame buffer is sampled (sampled, with its start address in sampledStart); false
// when the stripped path draws the background.
bool chooseBackgroundPath(const BackgroundRecord& record, u32 address, bool& sampled,
                          u32& sampledStart) {
    // With frame-buffer emulation off no search is made, and sampledStart keeps the caller's
    // value.
    sampled = false;
    if (currentSettings.frameBufferEmulation.enable != 0)
        sampled = frameBufferEmulation().sampledBackgroundBuffer(
            address, record.size,
            record.format == IMAGE_FORMAT_CI && record.size == PIXEL_SIZE_8BIT, sampledStart);
    // A sampled frame buffer forces the one-piece path whatever the background setting says.
    return currentSettings.graphics2D.bgMode == 0 ||
           (gameHacks() & GameHack::Wide512AtViWidth) != 0 || sampled;
}

// False (with a log line) for a record that would divide by zero.
bool setBackgroundImage(const BackgroundRecord& record, bool scaled, bool sampled,
                        u32 sampledStart) {
    // Both refusals come before the first write, so a refused record leaves the previous
    // background image as it was.
    BackgroundImage& bg = gs.bgImage;
    const bool wide =
        (record.imageW >> 2) == 512 && (gameHacks() & GameHack::Wide512AtViWidth) != 0;
    const u32 viWidth = viWidthRegister();
    if (wide && viWidth == 0) {
        logMessage(LOG_LEVEL_NOTICE,
                   "2D background: 512-wide image with a VI width of 0; not drawn\n");
        return false;
    }
    // Tested for scaled backgrounds only, since a copied one uses these two values as load
    // parameters.
    if (scaled && (record.h[0] == 0 || record.h[1] == 0)) {
        logMessage(LOG_LEVEL_NOTICE, "2D background with a zero scale; not drawn\n");
        return false;
    }
    bg.address = translateSegmentedAddress(record.imageAddress);
    if (wide) {
        bg.width = viWidth;
        // Keeps the number of pixels the same at the new width: 240 lines of 512 at a VI width of
        // 320 become 384 lines.
        bg.height = (record.imageH / 4u) * 512u / viWidth;
    } else {
        // Quarter texels to whole ones, rounded down to an even number: 1284 is 321 texels and
        // gives 320.
        bg.width = (record.imageW / 8u) * 2u;
        bg.height = (record.imageH / 8u) * 2u;
    }
    bg.format = record.format;
    bg.size = record.size;
    bg.palette = record.palette;
    bg.imageX = record.imageX / 32.0f;
    bg.imageY = record.imageY / 32.0f;
    bg.scaleW = scaled ? record.h[0] / 1024.0f : 1.0f;
    bg.scaleH = scaled ? record.h[1] / 1024.0f : 1.0f;
    TileDescriptor& tile = rdpState.tiles[0];
    tile.textureMode = TEXTURE_MODE_BACKGROUND;
    // The tile was just marked as an ordinary background; a sampled one is switched to the
    // buffer's start address, and the TMEM flag marks the texture as changed.
    if (sampled) {
        tile.frameBufferAddress = sampledStart;
        tile.textureMode = TEXTURE_MODE_FRAMEBUFFER_BACKGROUND;
        tile.loadType = LOAD_TYPE_TILE;
        rdpState.changed |= CHANGED_TMEM;
        if ((gameHacks() & GameHack::DepthImageAsColour) != 0 &&
            rdpState.colorImage.address == rdpState.depthImageAddress)
            frameBufferEmulation().targetPendingRdramCopy();
    }
    return true;
}

// Works in whole pixels and texels as floats. It finds the texture range that both image and frame
// allow, adjusts it for filtering and render mode, and derives the far screen edge from that
// range. It reads gs.bgImage and the cycle type, so background sets both first.
ScreenRect computeBackgroundRect(const BackgroundRecord& record) {
    const BackgroundImage& bg = gs.bgImage;
    const bool copyMode = cycleTypeOf(rdpState.otherModeH) == CYCLE_TYPE_COPY;
    f32 iw = static_cast<f32>(record.imageW >> 2), ih = static_cast<f32>(record.imageH >> 2);
    f32 fw = record.frameW / 4.0f, fh = record.frameH / 4.0f;
    f32 su = copyMode ? 1.0f : bg.scaleW, sv = copyMode ? 1.0f : bg.scaleH;
    if ((record.imageW >> 2) == 512 && (gameHacks() & GameHack::Wide512AtViWidth) != 0) {
        fw = static_cast<f32>(viWidthRegister());
        // The image is re-cut at the VI width, so both heights grow by the ratio of the widths and
        // the scale becomes 1.
        ih *= iw / fw;
        fh *= iw / fw;
        iw = fw;
        su = sv = 1.0f;
    }
    f32 uls = bg.imageX, ult = bg.imageY;
    // The range ends on its last texel: 320 texels from 0 at scale 1 end at 319.
    f32 lrs = uls + std::min(iw, fw * su) - 1.0f, lrt = ult + std::min(ih, fh * sv) - 1.0f;
    // Clamping is used only when the range stays inside the image; a range past the edge has to
    // wrap.
    gs.bgImage.clampS = lrs <= iw - 1.0f ? 1 : 0;
    gs.bgImage.clampT = lrt <= ih - 1.0f ? 1 : 0;
    const u32 filter = (rdpState.otherModeH >> 12) & 3;
    const u32 mode = gs.objRenderMode;
    if (!copyMode) {
        // Bilinear filtering moves both ends out by half a texel, so the range above spans the
        // full 320 and needs no further pixel below.
        if (filter == 2) {
            uls -= 0.5f, ult -= 0.5f, lrs += 0.5f, lrt += 0.5f;
        }
        const f32 shift = (mode & 0x10) != 0 ? 0.5f : (mode & 0x20) != 0 ? 1.0f : 0.0f;
        uls += shift, ult += shift, lrs -= shift, lrt -= shift;
    }
    f32 x0 = record.frameX / 4.0f, y0 = record.frameY / 4.0f;
    f32 x1 = (lrs - uls) / su + x0, y1 = (lrt - ult) / sv + y0;
    if (((mode & 0x8) == 0 && filter != 2) ||
        ((mode & 0x8) != 0 && filter == 0 && (mode & 0x1) != 0)) {
        // The range stops at the last texel, not after it, so one texel's width on screen is
        // added: 319 becomes 320 at scale 1.
        x1 += 1.0f / su;
        y1 += 1.0f / sv;
    }
    // Only the screen edges are swapped; the texture range keeps its direction, which mirrors the
    // image.
    if ((record.flip & 1) != 0)
        std::swap(x0, x1);
    return ScreenRect{x0, y0, x1, y1, uls, lrs, ult, lrt, screenObjectDepth()};
}

// Reads the record, picks the path and, for one rectangle, sets the image and cycle type before
// computing and drawing it.
void background(u32 address, bool scaled) {
    BackgroundRecord record;
    if (!readBackgroundRecord(address, record))
        return;
    bool sampled = false;
    u32 sampledStart = 0;
    const u32 imageAddress = translateSegmentedAddress(record.imageAddress);
    if (!chooseBackgroundPath(record, imageAddress, sampled, sampledStart)) {
        if (scaled)
            drawBackgroundStripsScaled(record);
        else
            drawBackgroundStripsCopy(record);
        return;
    }
    if (!setBackgroundImage(record, scaled, sampled, sampledStart))
        return;
    if ((gameHacks() & GameHack::DepthImageAsColour) != 0) {
        const u32 bgAddress = gs.bgImage.address;
        if (bgAddress == rdpState.depthImageAddress ||
            frameBufferEmulation().isDepthBufferAddress(bgAddress))
            primitiveSink().copyDepthForBackground(bgAddress);
    }
    const u32 cycle = scaled ? CYCLE_TYPE_ONE : CYCLE_TYPE_COPY;
    // Must come before computeBackgroundRect, which reads the cycle type to choose its scale and
    // texel adjustments.
    rdpState.otherModeH = (rdpState.otherModeH & ~(3u << 20)) | (cycle << 20);
    rdpState.changed |= CHANGED_CYCLETYPE;
    textureOnTile0();
    drawScreenRect(computeBackgroundRect(record));
}

// --- handlers ---

void objectMoveMem(u32 w0, u32 w1) {
    // Index 0 replaces the whole object matrix, index 2 only its position and base scales, leaving
    // a to d alone, and index 8 loads a viewport. Other indices are ignored.
    const u32 index = w0 & 0xFFFF;
    if (index == 0) {
        u8 r[MATRIX_RECORD_BYTES];
        if (!readRecord("matrix", w1, r, MATRIX_RECORD_BYTES))
            return;
        objMatrix.a = static_cast<s32>(word(r, 0));
        objMatrix.b = static_cast<s32>(word(r, 4));
        objMatrix.c = static_cast<s32>(word(r, 8));
        objMatrix.d = static_cast<s32>(word(r, 12));
        objMatrix.x = static_cast<s16>(half(r, 16));
        objMatrix.y = static_cast<s16>(half(r, 18));
        objMatrix.baseScaleX = half(r, 20);
        objMatrix.baseScaleY = half(r, 22);
    } else if (index == 2) {
        u8 r[8];
        if (!readRecord("sub-matrix", w1, r, 8))
            return;
        objMatrix.x = static_cast<s16>(half(r, 0));
        objMatrix.y = static_cast<s16>(half(r, 2));
        objMatrix.baseScaleX = half(r, 4);
        objMatrix.baseScaleY = half(r, 6);
    } else if (index == 8) {
        loadViewport(w1);
    }
}

void setObjectStatus(u32 offset, u32 value) {
    // Only offsets 0, 4, 8 and 12 name a status word; others are dropped.
    if (offset % 4 == 0 && offset <= 12)
        gs.objStatus[offset / 4] = value;
}

void moveWordBase(u32 w0, u32 w1) {
    // The index is in the low byte and the offset in the 16 bits above it. Index 8 means object
    // status here, and the rest goes to the base handler.
    if ((w0 & 0xFF) == 8)
        setObjectStatus((w0 >> 8) & 0xFFFF, w1);
    else
        baseMoveWord(w0, w1);
}

// Type 7 packs the index into bits 16-23 and the offset into the low half.
void moveWordSecond(u32 w0, u32 w1) {
    if (((w0 >> 16) & 0xFF) == 8)
        setObjectStatus(w0 & 0xFFFF, w1);
    else
        secondMoveWord(w0, w1);
}

void half0(u32 w0, u32 w1) {
    // One opcode serves two commands, told apart by the command that follows. Before a select it
    // stores the first half of that command's operands, and before the other it draws a texture
    // rectangle. With anything else next it does nothing.
    if (static_cast<s32>(rspState.nextCmd) == microcodeConstants.opSelectDisplayList) {
        gs.selectDlAddress = w0 & 0xFFFF;
        // The word holds a byte offset in bits 16 to 23, so 0x0C there gives status word 3.
        gs.selectDlIndex = (w0 >> 18) & 0xFF;
        gs.selectDlValue = w1;
    } else if (static_cast<s32>(rspState.nextCmd) == microcodeConstants.opRdpHalf1) {
        rdpTextureRectangle(w0, w1);
    }
}

void selectDisplayList(u32 w0, u32 w1) {
    // Needs the values half0 stored: the low address half, the status index and the value to
    // compare. High half 0x0012 and low half 0x3456 make 0x00123456.
    gs.selectDlAddress = ((w0 & 0xFFFF) << 16) | (gs.selectDlAddress & 0xFFFF);
    if (gs.selectDlIndex > 3)
        return;
    u32& status = gs.objStatus[gs.selectDlIndex];
    // The list runs only when the masked status differs from the value. Storing the value below
    // makes the next identical select skip it, as loadObjectTexture does for textures.
    if ((status & w1) == gs.selectDlValue)
        return;
    status = (w1 & gs.selectDlValue) | (~w1 & status);
    const u32 mode = (w0 >> 16) & 0xFF;
    // Mode 0 calls the list and comes back, while mode 1 continues there without returning.
    if (mode == 0)
        callDisplayList(gs.selectDlAddress);
    else if (mode == 1)
        branchDisplayList(gs.selectDlAddress);
}

void flush(u32, u32) {
    flushUnlessTriangleFollows();
}
void backgroundScaled(u32, u32 w1) {
    background(w1, true);
}
void backgroundCopy(u32, u32 w1) {
    background(w1, false);
}
void objectRectangle(u32, u32 w1) {
    objectRectangleAt(w1, false);
}
void objectRectangleR(u32, u32 w1) {
    objectRectangleAt(w1, true);
}
void objectSprite(u32, u32 w1) {
    objectSpriteAt(w1);
}
void renderMode(u32, u32 w1) {
    gs.objRenderMode = w1;
}
void loadTexture(u32, u32 w1) {
    loadObjectTexture(w1);
}
void loadTextureSprite(u32, u32 w1) {
    loadObjectTexture(w1);
    // The sprite record lies directly behind the 24 bytes of the load record. It is drawn even
    // when the load was skipped as already done.
    objectSpriteAt(w1 + LOAD_RECORD_BYTES);
}
void loadTextureRectangle(u32, u32 w1) {
    loadObjectTexture(w1);
    objectRectangleAt(w1 + LOAD_RECORD_BYTES, false);
}
void loadTextureRectangleR(u32, u32 w1) {
    loadObjectTexture(w1);
    objectRectangleAt(w1 + LOAD_RECORD_BYTES, true);
}
void loadUcode(u32 w0, u32 w1) {
    // The low half of w0 holds a size less one: 0x07FF gives 0x800. The other address must already
    // be in rdpHalf1.
    loadMicrocode(w1, rdpState.rdpHalf1, (w0 + 1) & 0xFFFF);
}

struct Slot {
    u8 opcode;
    CommandHandler handler;
};

// The layout for the types other than MICROCODE_S2D_V2. Opcodes not listed keep the handler the
// table already has.
const Slot baseLayout[] = {
    {0x00, flush},
    {0x01, backgroundScaled},
    {0x02, backgroundCopy},
    {0x03, objectRectangle},
    {0x04, objectSprite},
    {0x05, objectMoveMem},
    {0x06, baseDisplayList},
    {0xAF, loadUcode},
    {0xB0, selectDisplayList},
    {0xB1, renderMode},
    {0xB2, objectRectangleR},
    {0xB3, storeRdpHalf2},
    {0xB4, gatherRdpCommand},
    {0xB8, baseEndDisplayList},
    {0xB9, baseSetOtherModeLow},
    {0xBA, baseSetOtherModeHigh},
    {0xBC, moveWordBase},
    {0xC1, loadTexture},
    {0xC2, loadTextureSprite},
    {0xC3, loadTextureRectangle},
    {0xC4, loadTextureRectangleR},
    {0xE4, half0},
};

// Type 7: the same commands at the second family's opcodes.
const Slot secondLayout[] = {
    {0xE0, flush},
    {0x09, backgroundScaled},
    {0x0A, backgroundCopy},
    {0x01, objectRectangle},
    {0x02, objectSprite},
    {0xDC, objectMoveMem},
    {0xDE, baseDisplayList},
    {0x04, selectDisplayList},
    {0x0B, renderMode},
    {0xDA, objectRectangleR},
    {0x05, loadTexture},
    {0x06, loadTextureSprite},
    {0x07, loadTextureRectangle},
    {0x08, loadTextureRectangleR},
    {0xDB, moveWordSecond},
    {0xE3, secondSetOtherModeHigh},
    {0xE2, secondSetOtherModeLow},
    {0xDF, baseEndDisplayList},
    {0xE4, half0},
    {0xE1, gatherRdpCommand},
    {0xF1, storeRdpHalf2},
    {0xDD, secondLoadMicrocode},
};

// Gives installS2DFamily, which is declared outside this namespace, to the registration as its
// installer.
void s2dInstaller(u32 type) {
    installS2DFamily(type);
}

// The four render-mode tables, N64 order.
constexpr u16 tableD[16] = {0x0000, 0x0000, 0x0010, 0x0020, 0x0020, 0x0040, 0x0030, 0x0060,
                            0x0000, 0xFFF4, 0x0010, 0x0014, 0x0020, 0x0034, 0x0030, 0x0054};
constexpr u16 tableB[8] = {0x0001, 0xFFFE, 0xFFFE, 0xFFFE, 0x0001, 0x0000, 0x0000, 0x0000};
constexpr u16 tableA[8][5] = {{0xFFFC, 0, 0, 1, 0},           {0xFFFC, 0, 0, 1, 1},
                              {0xFFFC, 3, 0, 1, 0},           {0xFFFC, 3, 0, 1, 0},
                              {0xFFFF, 0, 0xFFF0, 1, 0xFFFF}, {0xFFFF, 0, 0xFFF0, 1, 0xFFFF},
                              {0xFFFF, 0, 0xFFF0, 0, 0},      {0xFFFF, 0, 0xFFF0, 0, 0}};

} // namespace

void resetObjectMatrix() {
    // Goes back to the default member values, dropping what objectMoveMem stored.
    objMatrix = ObjectMatrix{};
}

// Picks rounding terms and masks by bit fields of the mode: bits 4 to 6 select a pair from tableD,
// bits 3 and 4 a pair from tableB, and bits 1 to 3 a row of tableA for variant 0. Mode 0x18 takes
// entries 2 and 3, entries 6 and 7, and row 4.
RenderModeParams computeRenderModeParams(u32 mode) {
    RenderModeParams r{};
    const u32 k = (mode >> 3) & 0xE;
    r.p[0] = tableD[k];
    r.p[1] = tableD[k + 1];
    const u32 j = (mode >> 2) & 6;
    r.p[2] = tableB[j];
    r.p[3] = tableB[j + 1];
    if (s2dVariant == 0) {
        const u16* row = tableA[(mode >> 1) & 7];
        for (u32 i = 0; i < 5; ++i)
            r.p[4 + i] = row[i];
    } else if (((mode >> 1) & 4) == 0) {
        r.p[4] = 0xFFFC, r.p[5] = 0, r.p[6] = 1;
    } else {
        r.p[4] = 0xFFFF, r.p[5] = 0xFFF0, r.p[6] = 0;
    }
    return r;
}

u16 yuvToRgba5551(u8 y, u8 u, u8 v) {
    // The two colour values are centred on 128, so 128 in both means grey. A brightness of 128
    // then gives 16 in each channel and the pixel 0x8421, with the alpha bit set.
    const f32 Y = y, U = u - 128.0f, V = v - 128.0f;
    const auto channel = [](f32 value) {
        // Strong colours can push a channel below 0 or above 31; without the clamp its bits would
        // spill into the neighbouring channel.
        return static_cast<u16>(std::clamp(static_cast<s32>(value / 8.0f), 0, 31));
    };
    const u16 r = channel(1.370705f * V + Y);
    const u16 g = channel(Y - 0.698001f * V - 0.337633f * U);
    const u16 b = channel(1.732446f * U + Y);
    return static_cast<u16>(r << 11 | g << 6 | b << 1 | 1);
}

bool readBackgroundRecord(u32 segmentedAddress, BackgroundRecord& b) {
    u8 r[BACKGROUND_RECORD_BYTES];
    if (!readRecord("background", segmentedAddress, r, BACKGROUND_RECORD_BYTES))
        return false;
    // Image positions are in 1/32 texel and sizes in quarter units; only the frame position is
    // signed.
    b.imageX = half(r, 0);
    b.imageW = half(r, 2);
    b.frameX = static_cast<s16>(half(r, 4));
    b.frameW = half(r, 6);
    b.imageY = half(r, 8);
    b.imageH = half(r, 10);
    b.frameY = static_cast<s16>(half(r, 12));
    b.frameH = half(r, 14);
    b.imageAddress = word(r, 16);
    b.loadKind = half(r, 20);
    b.format = r[22];
    b.size = r[23];
    b.palette = half(r, 24);
    b.flip = half(r, 26);
    // Six half-words whose meaning depends on the command: load parameters for a copied
    // background, scales in the first two for a scaled one.
    for (u32 i = 0; i < 6; ++i)
        b.h[i] = half(r, 28 + 2 * i);
    return true;
}

void installS2DFamily(u32 type) {
    // Overwrites only the opcodes its layout lists, so the installation is added on top of what
    // the command table holds. The object matrix is reset so that one left by an earlier microcode
    // is not applied.
    if (type == MICROCODE_S2D_V2) {
        for (const Slot& slot : secondLayout)
            commandTable.handlers[slot.opcode] = slot.handler;
    } else {
        for (const Slot& slot : baseLayout)
            commandTable.handlers[slot.opcode] = slot.handler;
    }
    resetObjectMatrix();
}

void registerS2DFamily() {
    // All four types share one installer, which picks the opcode layout from the type it is given.
    registerCommandFamily(
        "2D objects", {MICROCODE_S2D_V1, MICROCODE_S2D_V2, MICROCODE_S2D_V103, MICROCODE_S2D_V105},
        s2dInstaller);
}
