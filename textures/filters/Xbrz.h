// The xBRZ pixel-art scaler (factors 2 to 6) for 32-bit textures.
#pragma once
#include "core/Types.h"

// Channels by bit position: A 24-31, R 16-23, G 8-15, B 0-7.
enum XbrzColorFormat : u32 {
    XBRZ_ARGB = 0, // alpha takes part in distances and blends
    XBRZ_RGB = 1,  // alpha ignored by distances; blended pixels get alpha 0
};

struct XbrzConfig {
    double reserved1 = 1.0;
    double sameColorTolerance = 30.0;
    double dominantRatio = 3.6;
    double steepRatio = 2.2;
    double reserved2 = 0.0;
};

enum XbrzBlendType : u8 { XBRZ_BLEND_NONE = 0, XBRZ_BLEND_NORMAL = 1, XBRZ_BLEND_DOMINANT = 2 };

// Scales source rows yFirst to yLast - 1 (clamped to the image) into target rows yFirst x factor
// to yLast x factor - 1 of a (srcWidth x factor)-wide target; rows outside are not touched, so
// stripes of one image may be scaled by separate calls. A factor outside 2 to 6 or an unknown
// format writes nothing. False, with nothing written, when the colour-distance table cannot be
// built (it needs 64 MiB).
bool xbrzScale(u32 factor, const u32* source, u32* target, s32 srcWidth, s32 srcHeight,
               XbrzColorFormat format, const XbrzConfig* config, s32 yFirst, s32 yLast);

// Builds the process-wide colour-distance table unless it exists; meant for the caller's thread
// before it starts stripe threads. False when the memory for it cannot be had.
bool xbrzPrepareDistanceTable();

// The distances of two pixels (the RGB one through the table, which it builds on first use; a
// negative result when the table cannot be built).
double xbrzDistanceRgb(u32 p, u32 q);
double xbrzDistanceArgb(u32 p, u32 q);

// Blends colour c over target with weight m / d.
void xbrzBlend(u32& target, u32 c, u32 m, u32 d, XbrzColorFormat format);
