// Vertex loading for every vertex encoding, and the transform, clip-code, lighting and texgen
// pipeline.
#pragma once
#include "core/EmulatedMemory.h"
#include "core/TransformedVertex.h"
#include "core/Types.h"

// Sizes of the vertex encodings in RDRAM.
constexpr u32 STANDARD_VERTEX_SIZE = 16;
constexpr u32 COLOR_INDEXED_VERTEX_SIZE = 12;
constexpr u32 COMPACT_VERTEX_SIZE = 10;
constexpr u32 OBJECT_POSITION_SIZE = 8;
constexpr u32 OBJECT_COLOR_SIZE = 4;

// Loaders: count records from a segmented address into slots first ..
// first + count - 1 of the vertex array.  A range outside slots 0..79 logs
// "Using Vertex outside buffer" and loads nothing; records outside RDRAM load
// nothing.
void loadVertices(s32 count, u32 address, s32 first);
// The colour (or normal) comes from the colour table at colorBaseAddress.
void loadColorIndexedVertices(s32 count, u32 address, s32 first);
// Positions and colours only; vertexAddressOffset is added to the translated address, and
// records that then lie past RDRAM load nothing.
void loadCompactVertices(s32 count, u32 address, s32 first);
// Normals from the normal table and the vertex flag word (type 13).
void loadTableNormalVertices(s32 count, u32 address, s32 first);
// Texture coordinates through texCoordMatrix (type 22).
void loadTexMatrixVertices(s32 count, u32 address, s32 first);
// Positions only, from 8-byte records in the given memory; y is negated after the transform.
void transformVertexRange(const EmulatedMemory& memory, u32 address, s32 first, s32 count);
// Object-list vertices into slots from 0: positions from one array, colours from another.
// False, with nothing loaded, when the slots or RDRAM cannot hold the arrays.
bool loadObjectVertices(u32 positionAddress, s32 count, u32 colorAddress);

// The pipeline on one slot, whose record holds the model position, or on four
// consecutive slots at once; both give identical records.
void processVertex(u32 slot);
void processVertex4(u32 slot);

// Lighting steps of the pipeline.  The model position is the vertex position
// before the transform.
struct ModelPosition {
    f32 x, y, z;
};
void lightDirectional(TransformedVertex& v);
void lightDirectional4(TransformedVertex* v);
void lightPositional(TransformedVertex& v, const ModelPosition& model);
void lightPositional4(TransformedVertex* v, const ModelPosition* model);
void lightTableNormalPoint(TransformedVertex& v);
void lightTableNormalPoint4(TransformedVertex* v);
void lightTableNormalMixed(TransformedVertex& v);
void lightTableNormalMixed4(TransformedVertex* v);
void applyProximityLights(TransformedVertex& v);
void applyProximityLights4(TransformedVertex* v);

// x v[0] + y v[1] + z v[2], summed left to right.
inline f32 dot3(f32 x, f32 y, f32 z, const f32 (&v)[3]) {
    return x * v[0] + y * v[1] + z * v[2];
}
