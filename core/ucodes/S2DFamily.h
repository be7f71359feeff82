// The 2D sprite and background microcodes: object records, sprites, texture loads and backgrounds.
#pragma once
#include "core/Types.h"

// The 2D object matrix: 16.16 coefficients, a 10.2 offset and 5.10 base scales.
struct ObjectMatrix {
    s32 a = 0x10000, b = 0, c = 0, d = 0x10000;
    s16 x = 0, y = 0;
    u16 baseScaleX = 0x400, baseScaleY = 0x400;
};

// The session's object matrix (a member of its machine state).
ObjectMatrix& sessionObjectMatrix();
inline ObjectMatrix& objMatrix = sessionObjectMatrix();

// The matrix back to the identity with no offset and unit base scale (every install).
void resetObjectMatrix();

// Writes the table of types 6, 27 and 28 (base opcodes) or of type 7 (the second family's
// opcodes) and resets the object matrix.
void installS2DFamily(u32 type);
// Registers the family with the command-family registry.
void registerS2DFamily();

// One YUV texel pair component to an RGBA5551 pixel with alpha set.
u16 yuvToRgba5551(u8 y, u8 u, u8 v);

// The nine render-mode parameters of objRenderMode for the current sub-version.
struct RenderModeParams {
    u16 p[9];
};
RenderModeParams computeRenderModeParams(u32 mode);

// The 40 bytes of a background record in N64 order, read after a fit check.
struct BackgroundRecord {
    u16 imageX, imageW;
    s16 frameX;
    u16 frameW, imageY, imageH;
    s16 frameY;
    u16 frameH;
    u32 imageAddress;
    u16 loadKind;
    u8 format, size;
    u16 palette, flip;
    u16 h[6]; // bytes 28..39: scale W, scale H, origin y and the copy path's load words
    s32 originY() const { return static_cast<s32>((static_cast<u32>(h[2]) << 16) | h[3]); }
};

// The record at a segmented address; false (with a log line) when it does not lie in RDRAM.
bool readBackgroundRecord(u32 segmentedAddress, BackgroundRecord& record);

// The two stripped background paths: the background issued strip by strip as RDP commands.
void drawBackgroundStripsCopy(const BackgroundRecord& record);
void drawBackgroundStripsScaled(const BackgroundRecord& record);
