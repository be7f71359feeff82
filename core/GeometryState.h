// Geometry state: segments, matrices, lights, viewport and fog.
#pragma once
#include "core/Types.h"

struct TileDescriptor;

// GeometryState::changed bits.
constexpr u32 GEOMETRY_CHANGED_VIEWPORT = 0x1;         // viewport must be re-applied (drawer)
constexpr u32 GEOMETRY_CHANGED_MATRIX = 0x2;           // `combined` must be recomputed
constexpr u32 GEOMETRY_CHANGED_TEXTURE = 0x4;          // texture state (drawer)
constexpr u32 GEOMETRY_CHANGED_GEOMETRYMODE = 0x8;     // cull state (drawer)
constexpr u32 GEOMETRY_CHANGED_FOG = 0x10;             // fog uniforms
constexpr u32 GEOMETRY_CHANGED_LIGHTS = 0x20;          // light directions need re-transforming
constexpr u32 GEOMETRY_CHANGED_LOOKAT = 0x40;          // look-at vectors need re-transforming
constexpr u32 GEOMETRY_CHANGED_LIGHT_UNIFORMS = 0x100; // light uniforms
// Set at every display-list start; a modelview push, load or pop sets 0x62.
constexpr u32 GEOMETRY_CHANGED_LIST_START = 0x6A;
constexpr u32 GEOMETRY_CHANGED_MODELVIEW = 0x62;

// Geometry-mode bits that the vertex pipeline tests whatever the family.
constexpr u32 GEOMETRY_MODE_ZBUFFER = 0x1;
constexpr u32 GEOMETRY_MODE_SHADE = 0x4;
constexpr u32 GEOMETRY_MODE_PROXIMITY_LIGHTS = 0x80;
constexpr u32 GEOMETRY_MODE_LIGHTING = 0x20000;
constexpr u32 GEOMETRY_MODE_TEXGEN = 0x40000;
constexpr u32 GEOMETRY_MODE_TEXGEN_LINEAR = 0x80000;
constexpr u32 GEOMETRY_MODE_POSITIONAL_LIGHTING = 0x400000;

constexpr u32 MODELVIEW_STACK_ENTRIES = 32;
constexpr u32 LIGHT_ENTRIES = 12;

struct ViewportState {
    f32 vscale[4];
    f32 vtrans[4];
    f32 x, y, width, height;
    f32 nearz, farz;
};

// Background or sprite image of the 2D paths.
struct BackgroundImage {
    u32 address, width, height, format, size, palette;
    f32 imageX, imageY, scaleW, scaleH;
    u8 clampS, clampT;
};

// Texture-coordinate transform of type-22 vertices.
struct TexCoordMatrix {
    u16 m0, m1;
    s32 offsets; // S in the high half, T in the low half
    u16 m2, m3;
};

// Everything the geometry commands of a microcode change.  A plain record: zero
// at load, reset at ROM start (resetGeometryState).
struct GeometryState {
    u32 segments[16];
    u32 modelViewIndex;
    u32 modelViewStackSize;
    u32 vertexOffsetMode;
    // Row-major as the N64 stores them: points are row vectors, v' = v x M.
    f32 modelView[MODELVIEW_STACK_ENTRIES][4][4];
    f32 projection[4][4];
    f32 combined[4][4];
    u32 objRenderMode;
    u32 colorBaseAddress;
    u32 vertexCursor;
    // The entry at numLights is the ambient colour.
    f32 lightColor[LIGHT_ENTRIES][3];
    f32 lightDirection[LIGHT_ENTRIES][3];
    f32 transformedLightDirection[LIGHT_ENTRIES][3];
    f32 lightPosition[LIGHT_ENTRIES][4];
    f32 lightConstantAttenuation[LIGHT_ENTRIES];
    f32 lightLinearAttenuation[LIGHT_ENTRIES];
    f32 lightQuadraticAttenuation[LIGHT_ENTRIES];
    f32 lookAt[2][3];
    f32 transformedLookAt[2][3];
    u32 numLights;
    u8 lookAtEnabled;
    f32 textureScaleS, textureScaleT;
    u32 textureLevel;
    u32 textureOn;
    u32 textureTile;
    TileDescriptor* textureTiles[2];
    ViewportState viewport;
    s16 fogMultiplier, fogOffset;
    f32 fogMultiplierF, fogOffsetF;
    BackgroundImage bgImage;
    u32 geometryMode;
    u32 changed;
    u32 selectDlIndex, selectDlValue, selectDlAddress;
    u32 objStatus[4];
    u32 vertexAddressOffset, matrixAddressOffset;
    u32 textureAddressTable, textureAddressOffset, textureAddressIndex;
    u32 texgenAlphaTable;
    u32 rectangleCount;
    u32 clipRatio;
    u32 normalTable;
    f32 pointLightParams[16];
    u8 pointLightMode;
    TexCoordMatrix texCoordMatrix;
    u32 texCoordScaleFrac, texCoordScaleInt;
};

GeometryState& sessionGeometryState();
inline GeometryState& geometryState = sessionGeometryState();

// Every field 0, then the ROM-start values: texturing on with unit scales and
// tiles 0 and 1, the default look-at vectors, modelview entry 0 the identity,
// clip ratio 2 and change bit 0x4.
void resetGeometryState();

// Float to 32-bit integer, rounding toward zero as the x86 conversion does:
// NaN and values out of range give INT32_MIN instead of undefined behaviour.
inline s32 truncateToInt32(f64 value) {
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return static_cast<s32>(0x80000000u);
    return static_cast<s32>(value);
}

// True when a block of count bytes at a translated offset may be read: it must
// end below rdramAddressMask (a block ending on the last byte is refused).
bool rdramBlockFits(u32 offset, u32 count);
// Translates a segmented address into offset and checks that count bytes fit there; a refusal
// is logged (the first few only, as bad game data repeats every frame).
bool translateBlock(const char* what, u32 address, u32 count, u32& offset);

// Matrix command: parameter bits are those of microcodeConstants.
void loadMatrix(u32 address, u32 parameters);
// Reads a 64-byte matrix at a translated offset; false (nothing read) when it does not fit.
bool readMatrixAt(u32 offset, f32 (&m)[4][4]);
// Loads `combined` directly; it stays in force until the next matrix change.
void loadCombinedMatrix(u32 address);
// Move-word matrix insert: 16-bit offset, 32-bit value of two halves.
void insertMatrixHalves(u32 offset, u32 value);
// Pops count modelview entries when count - 1 is below the index (else nothing).
void popModelView(u32 count);
void loadViewport(u32 address);
// Light number 1..8 (others only mark the lights changed).
void loadLight(u32 lightNumber, u32 address);
// Index 0 is look-at X, 1 look-at Y.
void loadLookAt(u32 index, u32 address);
// Scales a light or look-at direction to length 1 in double precision; a zero vector stays.
void normalize3(f32 (&v)[3]);
// Light number 1..8; the colour in bits 8..31.
void setLightColor(u32 lightNumber, u32 packedColor);
void setFogFactors(s16 multiplier, s16 offset);
void setTexture(u32 level, u32 tile, f32 scaleS, f32 scaleT, u32 on);
// Texturing on at unit scale from tiles 0 and 1, as drawn 2D objects and backgrounds need it.
void textureOnTile0();
// Depth of an object drawn in screen coordinates: the primitive depth when the other mode
// selects it, else the viewport's near plane.
f32 screenObjectDepth();
// Bring the light directions and look-at vectors into model space (vertex loaders).
void transformLightDirections();
void transformLookAt();
// combined = top modelview entry x projection, when change bit 0x2 asks for it.
void updateCombinedMatrix();

// Load-microcode command: resets the per-microcode geometry fields, then detects
// and installs the microcode when its code and data lie in RDRAM.
void loadMicrocode(u32 textAddress, u32 dataAddress, u32 dataSize);

// (segment base + (address & rdramAddressMask)) & rdramAddressMask, the segment in bits 24-27.
u32 translateSegmentedAddress(u32 address);
