// The RDP state that display lists and the RDP command FIFO write: tiles, TMEM load records,
// images, colours.
#pragma once
#include "core/Types.h"

enum ImageFormat : u32 {
    IMAGE_FORMAT_RGBA = 0,
    IMAGE_FORMAT_YUV = 1,
    IMAGE_FORMAT_CI = 2,
    IMAGE_FORMAT_IA = 3,
    IMAGE_FORMAT_I = 4,
};

enum PixelSize : u32 {
    PIXEL_SIZE_4BIT = 0,
    PIXEL_SIZE_8BIT = 1,
    PIXEL_SIZE_16BIT = 2,
    PIXEL_SIZE_32BIT = 3,
};

enum CycleType : u32 {
    CYCLE_TYPE_ONE = 0,
    CYCLE_TYPE_TWO = 1,
    CYCLE_TYPE_COPY = 2,
    CYCLE_TYPE_FILL = 3,
};

// Bits of RdpState::changed.
constexpr u32 CHANGED_RENDERMODE = 0x0001;
constexpr u32 CHANGED_CYCLETYPE = 0x0002;
constexpr u32 CHANGED_SCISSOR = 0x0004;
constexpr u32 CHANGED_TMEM = 0x0008;
constexpr u32 CHANGED_TILE = 0x0010;
constexpr u32 CHANGED_REJECT_BOX = 0x0020;
constexpr u32 CHANGED_COMBINE = 0x0040;
constexpr u32 CHANGED_OTHERMODE = 0x0080;
constexpr u32 CHANGED_FOGCOLOR = 0x0100;
constexpr u32 CHANGED_BLENDCOLOR = 0x0200;
constexpr u32 CHANGED_FB_TEXTURE = 0x0400;
constexpr u32 CHANGED_RDP_LIST = 0x1000;     // a display list or RDP list was processed
constexpr u32 CHANGED_CPU_FB_WRITE = 0x2000; // the shown frame is not the rendered one
constexpr u32 CHANGED_PRIMCOLOR = 0x4000;
constexpr u32 CHANGED_ENVCOLOR = 0x8000;
constexpr u32 CHANGED_FILLCOLOR = 0x10000;
constexpr u32 CHANGED_PRIMDEPTH = 0x20000;

// Other-mode high bits and fields.
constexpr u32 OTHER_MODE_H_TEXTURE_PERSPECTIVE = 0x80000;
inline u32 cycleTypeOf(u32 otherModeH) {
    return (otherModeH >> 20) & 3;
}
inline u32 textureLutOf(u32 otherModeH) {
    return (otherModeH >> 14) & 3;
}
// Other-mode low: the depth source is the primitive depth.
constexpr u32 OTHER_MODE_L_DEPTH_SOURCE_PRIM = 0x4;

// Texture modes of TileDescriptor::textureMode.
constexpr u32 TEXTURE_MODE_NORMAL = 0;
constexpr u32 TEXTURE_MODE_BACKGROUND = 2;
constexpr u32 TEXTURE_MODE_FRAMEBUFFER = 3;
constexpr u32 TEXTURE_MODE_FRAMEBUFFER_BACKGROUND = 4;

constexpr u32 LOAD_TYPE_BLOCK = 0;
constexpr u32 LOAD_TYPE_TILE = 1;

struct TileDescriptor {
    u32 format = 0; // ImageFormat
    u32 size = 0;   // PixelSize
    u32 line = 0;   // TMEM 64-bit words per row
    u32 tmem = 0;   // TMEM address in 64-bit words
    u32 palette = 0;
    u32 cmt = 0; // bit 0 mirror, bit 1 clamp (forced when the mask is 0)
    u32 cms = 0;
    u32 maskt = 0;
    u32 masks = 0;
    u32 commandMaskT = 0; // the masks as the set-tile command gave them
    u32 commandMaskS = 0;
    u32 shiftt = 0;
    u32 shifts = 0;
    f32 fuls = 0, fult = 0, flrs = 0, flrt = 0; // tile-size coordinates / 4
    u32 uls = 0, ult = 0, lrs = 0, lrt = 0;     // their integer parts
    u32 textureMode = TEXTURE_MODE_NORMAL;
    u32 loadType = LOAD_TYPE_BLOCK;
    // Largest width and row reach loaded into this tile's TMEM area while its mask is 0.
    u16 maxLoadWidth = 0;
    u16 maxLoadHeight = 0;
    u32 imageAddress = 0;       // RDRAM address of the loaded texture
    u32 frameBufferAddress = 0; // start of the frame buffer the texture comes from, 0 when none
};

// What the last load that began at one TMEM 64-bit word put there.
struct TmemLoadInfo {
    u8 texelSize = 0;
    u8 loadType = 0;
    u16 uls = 0, ult = 0, lrs = 0, lrt = 0;
    u16 width = 0, height = 0;
    u16 textureWidth = 0;
    u32 address = 0;
    u32 dxt = 0;
    u32 bytes = 0;
};

struct RdpFillColor {
    f32 r = 0, g = 0, b = 0, a = 0, z = 0, dz = 0;
    u32 raw = 0;
};

struct RdpPrimColor {
    f32 r = 0, g = 0, b = 0, a = 0;
    f32 l = 0; // LOD fraction
    f32 m = 0; // minimum level
};

struct RdpPrimDepth {
    f32 z = 0, dz = 0;
};

struct RdpTextureImage {
    u32 format = 0, size = 0, width = 0, bpl = 0, address = 0;
};

struct RdpColorImage {
    u32 format = 0, size = 0, width = 0;
    u32 height = 0; // drawn height, raised by the frame-buffer list
    u32 address = 0;
    u32 changed = 0; // the image received primitives or host writes
};

struct RdpScissor {
    u32 mode = 0;
    f32 ulx = 0, uly = 0, lrx = 0, lry = 0; // 10.2 values / 4
    u16 rawUlx = 0, rawUly = 0, rawLrx = 0, rawLry = 0;
};

struct RdpKey {
    f32 center[4] = {};
    f32 scale[4] = {};
    f32 width[4] = {};
};

constexpr u32 TMEM_WORDS = 512;

struct RdpState {
    u32 otherModeL = 0;
    u32 otherModeH = 0;
    u64 combineMux = 0; // low half w1, high half w0 & 0xFFFFFF
    TileDescriptor tiles[8] = {};
    TileDescriptor* loadTile = nullptr;
    u32 loadTileIndex = 0;
    f32 fogColor[4] = {};
    f32 blendColor[4] = {};
    f32 envColor[4] = {};
    RdpFillColor fillColor;
    RdpPrimColor primColor;
    RdpPrimDepth primDepth;
    RdpTextureImage textureImage;
    RdpColorImage colorImage;
    u32 depthImageAddress = 0;
    RdpScissor scissor;
    s32 convert[6] = {};
    RdpKey key;
    u32 changed = 0;
    u16 paletteWords[512] = {}; // host-order palette copy for the hi-res library
    u32 paletteCRC[16] = {};
    u32 paletteCRC256 = 0;
    u32 rdpHalf1 = 0;
    u32 rdpHalf2 = 0;
    TmemLoadInfo loadInfo[TMEM_WORDS] = {};
};

RdpState& sessionRdpState();
inline RdpState& rdpState = sessionRdpState();

// The two words of the last load-block command (read by the drawer's texture-rectangle path).
using LoadBlockWords = u32[2];
LoadBlockWords& sessionLastLoadBlock();
inline LoadBlockWords& lastLoadBlock = sessionLastLoadBlock();

// The load tile, tile 7 until a load names another.
TileDescriptor& currentLoadTile();

// ROM start: load tile 7, other modes 0 and 0xC00.
void resetRdpState();

// --- operations of the RDP commands and the microcode families ---

void setTextureImage(u32 format, u32 size, u32 width, u32 segmentedAddress);
// Colours from bytes; each channel byte / 255.
void setFogColor(u32 r, u32 g, u32 b, u32 a);
void setBlendColor(u32 r, u32 g, u32 b, u32 a);
void setEnvColor(u32 r, u32 g, u32 b, u32 a);
void setPrimColor(u32 r, u32 g, u32 b, u32 a, u32 lodFraction, u32 minLevel);
void setFillColor(u32 raw);
void setPrimDepth(u32 z, u32 dz);
// The fill colour as r, g, b, a floats for the colour image's pixel size.
void decodeFillColor(f32 out[4]);

void setTile(u32 format, u32 size, u32 line, u32 tmem, u32 tile, u32 palette, u32 cmt, u32 cms,
             u32 maskt, u32 masks, u32 shiftt, u32 shifts);
// Coordinates are 10.2 fixed point.
void setTileSize(u32 tile, u32 uls, u32 ult, u32 lrs, u32 lrt);
void loadTile(u32 tile, u32 uls, u32 ult, u32 lrs, u32 lrt);
void rdpLoadBlock(u32 tile, u32 uls, u32 ult, u32 lrs, u32 dxt);
void loadTLUT(u32 tile, u32 uls, u32 ult, u32 lrs, u32 lrt);

// Integer colour-image pixels, lower-right inclusive.
void fillRectangle(u32 ulx, u32 uly, u32 lrx, u32 lry);
// s and t are S10.5 values passed raw.
void textureRectangle(u32 tile, f32 ulx, f32 uly, f32 lrx, f32 lry, s16 s, s16 t, f32 dsdx,
                      f32 dtdy, bool flip);
// Finishes the frame's RDP work and raises the DP interrupt.
void fullSync();

// True when the texture at the address is a frame buffer that the GPU rendered
// and that still matches RDRAM, so it is sampled from the GPU.
bool textureFromFrameBuffer(u32 address, u32 width, u32 bytes);
