// Triangle assembly and rejection, triangle lists, modify-vertex, display-list control,
// mode setters and the 2D sprite command.
#include "core/Triangles.h"

#include <algorithm>
#include <utility>

#include "core/Clipping.h"
#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "core/VideoInterfaceState.h"

namespace {

// Assembles triangles from vertex slots, steers the display list and applies mode commands.
// Triangles are tested for visibility and appended to primitiveSink, then flushed once no further
// triangle command follows, which is judged from rspState.nextCmd. The list commands therefore
// reload nextCmd whenever they move to another address on the PC stack. Mode setters update the
// geometry and RDP state and raise changed bits. The sprite command reads ahead in the list and
// consumes the commands that belong to it.
GeometryState& gs = geometryState;

// Gathering of triangle-list vertices is drawn in pieces of this many triangles,
// so a huge count from game data never sizes the array beyond it.
constexpr u32 DMA_TRIANGLES_PER_DRAW = 1024;
// One flag byte, three slot bytes and three pairs of 16-bit texture coordinates: 1 + 3 + 12.
constexpr u32 DMA_RECORD_SIZE = 16;

// The budget of 32 messages is shared by all callers, so a broken list can't flood the log. The
// format must take exactly two u32 values.
void reportBadCommand(const char* format, u32 a, u32 b) {
    static int reportsLeft = 32;
    if (reportsLeft <= 0)
        return;
    --reportsLeft;
    logMessage(LOG_LEVEL_ERROR, format, a, b);
}

// Top byte of the command word at an RDRAM offset, 0 outside RDRAM.
u32 opcodeAt(u32 offset) {
    if (!rdramBlockFits(offset, 4))
        return 0;
    return rdram().read32(offset) >> 24;
}

// Requires room for a whole 8-byte command. The offset is written even when the result is false.
bool translateCommandAddress(u32 address, u32& offset) {
    offset = translateSegmentedAddress(address);
    if (rdramBlockFits(offset, 8))
        return true;
    reportBadCommand("Display list address 0x%08x (RDRAM 0x%08x) outside RDRAM; ignored\n", address,
                     offset);
    return false;
}

bool screenAdjustActive() {
    // Integer arithmetic: a video width of 640 gives 627, so a colour image 640 wide passes and
    // one 320 wide doesn't.
    return screenAdjust.adjustScreen && viState.width * 98 / 100 < rdpState.colorImage.width;
}

} // namespace

// Only appends; the caller has to flush. Bad slots are dropped before the vertices are read.
void addTriangle(u32 a, u32 b, u32 c) {
    if (a >= VERTEX_SLOTS || b >= VERTEX_SLOTS || c >= VERTEX_SLOTS)
        return;
    const TransformedVertex* v = vertexArrays.vertices;
    if (outsideOnePlane(v[a], v[b], v[c]))
        return;
    if (rejectedByBox(v[a], v[b], v[c]))
        return;
    primitiveSink().appendTriangle(a, b, c);
}

// Keeps the batch open only with smooth shading on and another triangle command next; each other
// case draws what has gathered.
void flushUnlessTriangleFollows() {
    const MicrocodeConstants& k = microcodeConstants;
    if ((gs.geometryMode & static_cast<u32>(k.smoothShadingBit)) != 0) {
        const s32 next = static_cast<s32>(rspState.nextCmd);
        if (next == k.opTri1 || next == k.opTri2 || next == k.opTri4 || next == k.opQuad)
            return;
    }
    primitiveSink().flushTriangles();
}

void addTwoTriangles(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f) {
    addTriangle(a, b, c);
    addTriangle(d, e, f);
    flushUnlessTriangleFollows();
}

// Splits the quad along its a-c diagonal, keeping the same winding in both halves.
void addQuad(u32 a, u32 b, u32 c, u32 d) {
    addTriangle(a, b, c);
    addTriangle(a, c, d);
    flushUnlessTriangleFollows();
}

void drawDmaTriangleList(u32 address, u32 count) {
    const u32 offset = translateSegmentedAddress(address);
    // The product needs 64 bits: 0x10000000 triangles would wrap to 0 bytes in 32 and pass the
    // range check.
    const u64 bytes = static_cast<u64>(count) * DMA_RECORD_SIZE;
    if (bytes > 0xFFFFFFFFull || !rdramBlockFits(offset, static_cast<u32>(bytes))) {
        reportBadCommand(
            "Triangle list at 0x%08x with %u triangles does not fit in RDRAM; skipped\n", address,
            count);
        return;
    }
    const u32 cullBoth = static_cast<u32>(microcodeConstants.cullBothBits);
    const u32 cullBack = static_cast<u32>(microcodeConstants.cullBackBit);
    const u32 cullFront = static_cast<u32>(microcodeConstants.cullFrontBit);
    VertexArrays& arrays = vertexArrays;
    arrays.reserveDmaVertices(3 * std::min(count, DMA_TRIANGLES_PER_DRAW));
    u32 gathered = 0;
    // Draws what has been gathered and starts over; calling it with nothing gathered is harmless.
    auto draw = [&]() {
        if (gathered == 0)
            return;
        arrays.dmaVerticesCount = gathered;
        primitiveSink().drawTriangleList(gathered);
        gathered = 0;
    };
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < count; ++i) {
        u8 record[DMA_RECORD_SIZE];
        memory.readBytes(offset + i * DMA_RECORD_SIZE, record, DMA_RECORD_SIZE);
        // Flag 0x40 turns culling off for this triangle. Otherwise the sign of the horizontal
        // viewport scale picks the side, as a mirrored viewport reverses the winding.
        const u32 cull =
            (record[0] & 0x40) != 0 ? 0 : (gs.viewport.vscale[0] > 0.0f ? cullBack : cullFront);
        if (cull != (gs.geometryMode & cullBoth)) {
            // Triangles gathered so far must be drawn under the old culling mode before it
            // changes.
            draw();
            gs.geometryMode = cull | (gs.geometryMode & ~cullBoth);
            gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
        }
        const u32 slots[3] = {record[1], record[2], record[3]};
        // Slots past the vertex commands' range hold nothing a list may refer to.
        if (slots[0] >= VERTEX_SLOTS || slots[1] >= VERTEX_SLOTS || slots[2] >= VERTEX_SLOTS)
            continue;
        const TransformedVertex* v = arrays.vertices;
        if (outsideOnePlane(v[slots[0]], v[slots[1]], v[slots[2]]))
            continue;
        // Makes room for a whole triangle first, so one is never split between two draws.
        if (gathered + 3 > arrays.dmaVertices.size())
            draw();
        for (u32 k = 0; k < 3; ++k) {
            TransformedVertex& out = arrays.dmaVertices[gathered++];
            // The copy lets each triangle have its own texture coordinates without touching the
            // shared slot.
            out = v[slots[k]];
            // Signed with 5 fraction bits: bytes 0x00 0x50 are 80, or 2.5 texels.
            out.s = static_cast<s16>(record[4 + 4 * k] << 8 | record[5 + 4 * k]) / 32.0f;
            out.t = static_cast<s16>(record[6 + 4 * k] << 8 | record[7 + 4 * k]) / 32.0f;
        }
    }
    draw();
}

void modifyVertex(u32 slot, u32 selector, u32 value) {
    if (slot >= VERTEX_SLOTS) {
        reportBadCommand("Modify vertex: slot %u outside the vertex buffer (field %u); ignored\n",
                         slot, selector);
        return;
    }
    TransformedVertex& v = vertexArrays.vertices[slot];
    const s16 high = static_cast<s16>(value >> 16);
    const s16 low = static_cast<s16>(value & 0xFFFF);
    switch (selector) {
    case MODIFY_VERTEX_COLOR:
        v.r = ((value >> 24) & 0xFF) / 255.0f;
        v.g = ((value >> 16) & 0xFF) / 255.0f;
        v.b = ((value >> 8) & 0xFF) / 255.0f;
        v.a = (value & 0xFF) / 255.0f;
        v.modify |= VERTEX_MODIFY_COLOR;
        break;
    case MODIFY_VERTEX_TEXCOORD:
        // The vertex holds texels before the texture scale, so the scale is divided out here.
        v.s = (high / 32.0f) / gs.textureScaleS;
        v.t = (low / 32.0f) / gs.textureScaleT;
        break;
    case MODIFY_VERTEX_SCREEN_XY: {
        // Screen positions come in quarter pixels: 642 is 160.5.
        const f32 x = high / 4.0f, y = low / 4.0f;
        if ((currentSettings.generalEmulation.gameHacks & GameHack::ScreenSpaceModifyVertex) != 0) {
            v.x = x;
            v.y = y;
            v.modify |= VERTEX_MODIFY_XY;
            // A zero w can't serve as a divisor; 1 leaves the screen position as given, and the
            // flag for a small w no longer applies.
            if (v.w == 0.0f) {
                v.w = 1.0f;
                v.clip &= static_cast<u8>(~CLIP_W);
            }
        } else {
            const ViewportState& vp = gs.viewport;
            // Undoes the viewport to get back to clip space. With centre 160, scale 160 and w 2, x
            // = 240 gives 0.5 and then 1.0 after the multiplication by w. The sign change below
            // amounts to dividing by the scale's magnitude.
            f32 nx = (x - vp.vtrans[0]) / vp.vscale[0];
            if (vp.vscale[0] < 0.0f)
                nx = -nx;
            // Negated because screen y grows downwards and clip y upwards.
            f32 ny = -(y - vp.vtrans[1]) / vp.vscale[1];
            if (vp.vscale[1] < 0.0f)
                ny = -ny;
            f32 w = v.w;
            nx *= w;
            ny *= w;
            // Comes after the multiplication by the old w, so x is scaled once and w separately.
            if (screenAdjustActive()) {
                nx *= screenAdjust.adjustScale;
                if (gs.projection[3][2] == -1.0f)
                    w *= screenAdjust.adjustScale;
            }
            v.x = nx;
            v.y = ny;
            v.w = w;
        }
        // The old side flags describe the previous position and would cause wrong rejection.
        v.clip &= static_cast<u8>(
            ~(CLIP_NEGATIVE_X | CLIP_POSITIVE_X | CLIP_NEGATIVE_Y | CLIP_POSITIVE_Y));
        break;
    }
    case MODIFY_VERTEX_SCREEN_Z:
        // Brings the 16.16 value to the drawer's depth scale: 0x04000000 becomes about 0.5.
        v.z = static_cast<f32>(value) / 65535.0f / 2048.0f;
        v.modify |= VERTEX_MODIFY_Z;
        v.clip &= static_cast<u8>(~CLIP_W);
        break;
    default:
        break;
    }
}

void callDisplayList(u32 address) {
    u32 offset;
    if (!translateCommandAddress(address, offset))
        return;
    // Calls beyond the microcode's depth are ignored.
    if (static_cast<s64>(rspState.pcIndex) >= static_cast<s64>(commandTable.dlStackSize) - 1 ||
        rspState.pcIndex + 1 >= RSP_PC_STACK_SIZE)
        return;
    // The current level's PC already points past the call, so it serves as the return address once
    // endDisplayList drops back to it.
    rspState.pcStack[++rspState.pcIndex] = offset;
    rspState.nextCmd = opcodeAt(offset);
}

// Replaces the address of the current level, so the end of the new list returns to the caller and
// not to this point.
void branchDisplayList(u32 address) {
    u32 offset;
    if (!translateCommandAddress(address, offset))
        return;
    u32& pc = rspState.pcStack[rspState.pcIndex];
    // The PC is one command ahead: a branch at 0x1000 runs with the PC at 0x1008, so a target of
    // 0x1000 is the branch itself.
    if (offset + 8 == pc) {
        // A list that branches to itself waits there for the next ProcessDList.
        rspState.resumePending = 1;
        rspState.halt = 1;
        // Steps back onto the branch so that the next run starts by reading it again.
        pc -= 8;
        return;
    }
    pc = offset;
    rspState.nextCmd = opcodeAt(offset);
}

void callDisplayListCounted(u32 count, u32 address) {
    const u32 offset = translateSegmentedAddress(address);
    if (offset == 0 || !rdramBlockFits(offset, 8))
        return;
    // Caps the depth at level 9 after the push, well inside the 18 entries of the stack.
    if (rspState.pcIndex > 8)
        return;
    rspState.pcStack[++rspState.pcIndex] = offset;
    rspState.nextCmd = opcodeAt(offset);
    rspState.dlCount = static_cast<s32>(count) + 1;
}

// Returns to the caller's level; at level 0 there is none, so the loop is halted instead of
// letting the index wrap.
void endDisplayList() {
    if (rspState.pcIndex > 0)
        --rspState.pcIndex;
    else
        rspState.halt = 1;
}

void cullDisplayList(u32 first, u32 last) {
    if (first > last)
        std::swap(first, last);
    // Only slots the vertex commands can fill take part.
    if (first >= VERTEX_SLOTS)
        return;
    last = std::min(last, VERTEX_SLOTS - 1);
    u32 inside = 0;
    for (u32 slot = first; slot <= last; ++slot) {
        // Collects the planes that at least one vertex is inside of. If every vertex is left of
        // the view (clip 0x01), bit 0 never gets set and the list ends; once all five bits are
        // set, something may be visible and the list goes on.
        inside |= ~static_cast<u32>(vertexArrays.vertices[slot].clip) & 0x1F;
        if (inside == 0x1F)
            return;
    }
    endDisplayList();
}

namespace {

bool branchTarget(u32& offset) {
    // The target comes from the word an earlier command left in rdpHalf1, so that command has to
    // precede the branch.
    return translateCommandAddress(rdpState.rdpHalf1, offset);
}

void branchTo(u32 offset) {
    rspState.pcStack[rspState.pcIndex] = offset;
    rspState.nextCmd = opcodeAt(offset);
}

} // namespace

void branchOnDepthBase(u32 w0, u32 w1) {
    u32 target;
    if (!branchTarget(target))
        return;
    // The field holds twice the slot number, hence the shift.
    const u32 slot = (w0 >> 1) & 0x7FF;
    if (slot >= VERTEX_SLOTS)
        return;
    const TransformedVertex& v = vertexArrays.vertices[slot];
    const s32 zval = truncateToInt32(v.z / v.w * 1023.0f);
    // The unsigned comparison also catches negative depths, so anything outside 0 to 1023
    // branches. A z/w of 0.5 gives 511 and branches for a limit of 512 in the upper half of w1.
    if (static_cast<u32>(zval) > 1023 || zval <= static_cast<s32>(w1 >> 16))
        branchTo(target);
}

void branchOnDepthSecond(u32 w0, u32 w1) {
    u32 target;
    if (!branchTarget(target))
        return;
    const u32 slot = (w0 >> 1) & 0x7F;
    if (slot >= VERTEX_SLOTS)
        return;
    // Compares w itself, not z/w, and strictly: an equal value doesn't branch.
    if (static_cast<f32>(w1) > vertexArrays.vertices[slot].w)
        branchTo(target);
}

namespace {

bool otherModeMask(u32 length, u32 shift, u32& mask) {
    if (length >= 64 || shift >= 64) {
        reportBadCommand("Other mode: field length %u shift %u out of range; ignored\n", length,
                         shift);
        return false;
    }
    // Built in 64 bits so that a length of 32 works. Length 2 at shift 20 gives 0x300000; shifts
    // of 64 or more are undefined and were refused above.
    mask = static_cast<u32>(((u64{1} << length) - 1) << shift);
    return true;
}

} // namespace

void setOtherModeHigh(u32 length, u32 shift, u32 data) {
    u32 mask;
    if (!otherModeMask(length, shift, mask))
        return;
    // The data must already stand at its final bit position and stay inside the field, since it is
    // merged unshifted and unmasked.
    rdpState.otherModeH = data | (rdpState.otherModeH & ~mask);
    if ((mask & 0x300000) != 0)
        rdpState.changed |= CHANGED_CYCLETYPE;
}

void setOtherModeLow(u32 length, u32 shift, u32 data) {
    u32 mask;
    if (!otherModeMask(length, shift, mask))
        return;
    // Judged by otherModeH as it is now, so the outcome depends on the high word having been set
    // first.
    if ((rdpState.otherModeH & 0x300000) == 0 && data == 0xC8113078)
        data = 0x00443078;
    rdpState.otherModeL = data | (rdpState.otherModeL & ~mask);
    // The two lowest bits and those from bit 3 up raise separate flags, so a write across the
    // whole word raises both.
    if ((mask & 0x3) != 0)
        rdpState.changed |= CHANGED_OTHERMODE;
    if ((mask & ~0x7u) != 0)
        rdpState.changed |= CHANGED_RENDERMODE;
}

void setGeometryMode(u32 bits) {
    gs.geometryMode |= bits;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

void clearGeometryMode(u32 bits) {
    gs.geometryMode &= ~bits;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

void changeGeometryMode(u32 keep, u32 set) {
    // The old mode's top 8 bits are dropped whatever keep says; set is merged as given.
    gs.geometryMode = (gs.geometryMode & keep & 0xFFFFFF) | set;
    gs.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

void drawSprite2D(u32 address) {
    constexpr u32 SPRITE_RECORD_SIZE = 20;
    const u32 offset = translateSegmentedAddress(address);
    u8 r[SPRITE_RECORD_SIZE];
    if (!rdramBlockFits(offset, SPRITE_RECORD_SIZE) ||
        !rdram().readBytes(offset, r, SPRITE_RECORD_SIZE)) {
        reportBadCommand("Sprite record at 0x%08x (RDRAM 0x%08x) outside RDRAM; ignored\n", address,
                         offset);
        return;
    }
    // Joins bytes most significant first, the order of RDRAM, independent of the host.
    auto word = [&](u32 at) {
        return static_cast<u32>(r[at] << 24 | r[at + 1] << 16 | r[at + 2] << 8 | r[at + 3]);
    };
    auto half = [&](u32 at) { return static_cast<s16>(r[at] << 8 | r[at + 1]); };
    const u32 imageAddress = word(0);
    const u32 paletteAddress = word(4);
    const s16 stride = half(8), width = half(10), height = half(12);
    const s8 format = static_cast<s8>(r[14]), size = static_cast<s8>(r[15]);
    const s16 offsetS = half(16), offsetT = half(18);

    if (paletteAddress != 0) {
        setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, paletteAddress);
        // Tile 7 serves as the palette's load tile at TMEM word 256, the lowest that loadTLUT
        // accepts. The right corner is in quarter texels, so 255 << 2 loads 256 entries.
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0);
        loadTLUT(7, 0, 0, 255 << 2, 0);
        rdpState.otherModeH = (rdpState.otherModeH & ~0xC000u) | (format != 0 ? 0x8000u : 0u);
    } else {
        rdpState.otherModeH &= ~0xC000u;
    }

    BackgroundImage& bg = gs.bgImage;
    bg.address = translateSegmentedAddress(imageAddress);
    // The image is as wide as its stride, which may exceed the sprite's width.
    bg.width = static_cast<u32>(static_cast<s32>(stride));
    bg.height = static_cast<u32>(height + offsetT);
    bg.format = static_cast<u32>(static_cast<s32>(format));
    bg.size = static_cast<u32>(static_cast<s32>(size));
    bg.palette = 0;
    bg.imageX = offsetS;
    bg.imageY = offsetT;
    bg.scaleW = bg.scaleH = 1.0f;
    rdpState.tiles[0].textureMode = TEXTURE_MODE_BACKGROUND;

    if (currentSettings.frameBufferEmulation.enable != 0) {
        u32 start = 0;
        // If the image lies in a rendered buffer, tile 0 is pointed at that buffer in place of the
        // RDRAM pixels.
        if (frameBufferEmulation().backgroundFromBuffer(bg.address, start)) {
            rdpState.tiles[0].frameBufferAddress = start;
            rdpState.tiles[0].textureMode = TEXTURE_MODE_FRAMEBUFFER_BACKGROUND;
            rdpState.tiles[0].loadType = LOAD_TYPE_TILE;
            rdpState.changed |= CHANGED_TMEM;
        }
    }

    rdpState.otherModeH |= OTHER_MODE_H_TEXTURE_PERSPECTIVE;
    textureOnTile0();

    const f32 z = screenObjectDepth();
    f32 scaleX = 1.0f, scaleY = 1.0f;
    bool flipX = false, flipY = false;
    // Each pass consumes one command; the list only moves forward, so RDRAM's end bounds the loop.
    do {
        u32& pc = rspState.pcStack[rspState.pcIndex];
        if (!rdramBlockFits(pc, 8))
            return;
        const u32 w0 = rdram().read32(pc), w1 = rdram().read32(pc + 4);
        // Advances the shared PC, so the main loop won't run these commands a second time.
        pc += 8;
        rspState.cmd = w0 >> 24;
        rspState.nextCmd = opcodeAt(pc);
        if (rspState.cmd == 0xBE) {
            // Scales have 10 fraction bits, 0x0400 being 1. They and the flips stay in force for
            // the sprites that follow.
            scaleX = (w1 >> 16) / 1024.0f;
            scaleY = (w1 & 0xFFFF) / 1024.0f;
            // The flags sit in the low bytes: the top byte is the opcode.
            flipX = ((w0 >> 8) & 0xFF) != 0;
            flipY = (w0 & 0xFF) != 0;
            // In a do-while loop this jumps to the condition, so the loop still ends when no
            // sprite command is next.
            continue;
        }
        if (scaleX == 0.0f || scaleY == 0.0f) {
            reportBadCommand("Sprite with a zero scale (0x%08x, 0x%08x); not drawn\n", w0, w1);
            continue;
        }
        f32 x0 = static_cast<s16>(w1 >> 16) / 4.0f, y0 = static_cast<s16>(w1 & 0xFFFF) / 4.0f;
        // The scale is texels per pixel: 32 texels at scale 2 cover 16 pixels.
        f32 x1 = x0 + width / scaleX, y1 = y0 + height / scaleY;
        // Mirrors by exchanging screen edges while the texture coordinates stay put.
        if (flipX)
            std::swap(x0, x1);
        if (flipY)
            std::swap(y0, y1);
        // The far edge names the last texel, not the one after it: width 32 at offset 0 ends at
        // 31.
        const f32 s0 = offsetS, s1 = width + offsetS - 1.0f;
        f32 t0 = offsetT, t1 = height + offsetT - 1.0f;
        if ((currentSettings.generalEmulation.gameHacks & GameHack::SpriteHeightByScale) != 0) {
            const u32 n = static_cast<u32>(scaleY);
            // A scale below 1 truncates to 0, which must not be used as a divisor.
            if (n >= 1) {
                bg.height /= n;
                bg.width *= n;
                bg.imageY /= static_cast<f32>(n);
            }
            t0 /= scaleY;
            t1 /= scaleY;
        }
        vertexArrays.reserveDmaVertices(4);
        const f32 corners[4][4] = {
            {x0, y0, s0, t0}, {x1, y0, s1, t0}, {x0, y1, s0, t1}, {x1, y1, s1, t1}};
        for (u32 k = 0; k < 4; ++k) {
            TransformedVertex& v = vertexArrays.dmaVertices[k];
            // Clears leftovers of earlier draws from the shared array, such as clip and modify
            // bits.
            v = TransformedVertex{};
            v.x = corners[k][0];
            v.y = corners[k][1];
            v.s = corners[k][2];
            v.t = corners[k][3];
            v.z = z;
            v.w = 1.0f;
        }
        vertexArrays.dmaVerticesCount = 4;
        // The command is consumed even when a stride of zero or less keeps the sprite from being
        // drawn.
        if (stride > 0)
            primitiveSink().drawScreenTriangles(4, PRIMITIVE_TRIANGLE_STRIP);
    } while (rspState.nextCmd == 0xBD || rspState.nextCmd == 0xBE);
}
