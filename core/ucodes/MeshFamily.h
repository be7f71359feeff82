// The mesh microcode (type 25): height-field patches, coloured triangles and vertex sprites over
// chunked display lists.
#pragma once
#include "core/Types.h"

// Registers the family for type 25.
void registerMeshFamily();

// Individual handlers (the tests and type 26 reach them through the command table).
void meshPatch(u32 w0, u32 w1);
void meshTriangle(u32 w0, u32 w1);
