// The z-sort microcode (type 15): pre-sorted object lists of screen primitives, and the DMEM
// transform and lighting commands that build them.
#pragma once
#include "core/EmulatedMemory.h"
#include "core/TransformedVertex.h"
#include "core/Types.h"

struct ZSortState {
    // 4 x viewport scale x, y, then 4 x viewport translation x, y.
    f32 screenFactors[4] = {};
    // Addresses of the sub-lists last run in object slots 1 to 3 (cleared by each draw command).
    u32 subListCache[3] = {};
};

ZSortState& sessionZSortState();
inline ZSortState& zsortState = sessionZSortState();

// Bounds on game data: objects per list, commands per sub-list, and how deep sub-lists may start
// sub-lists or object draws of their own.
constexpr u32 ZSORT_MAX_OBJECTS = 1u << 16;
constexpr u32 ZSORT_MAX_SUB_LIST_COMMANDS = 1u << 16;
constexpr u32 ZSORT_MAX_NESTING = 8;

// The RDP sub-list runner (opcode 0x81 of type 15, 0x0E of type 24, and the object draws).
void ZSort_RunRdpList(u32 w0, u32 w1);

// Handlers of the type-15 table.
void ZSort_DrawObjects(u32 w0, u32 w1);
void ZSort_SetLights(u32 w0, u32 w1);
void ZSort_LightVertices(u32 w0, u32 w1);
void ZSort_MultiplyMatrices(u32 w0, u32 w1);
void ZSort_TransformPoints(u32 w0, u32 w1);
void ZSort_MoveMem(u32 w0, u32 w1);
void ZSort_SetScissor(u32 w0, u32 w1);

// Shared with the type-24 variant.
// True when [offset, offset + length) lies in DMEM; otherwise logs the command's name and false.
bool zsortDmemFits(const char* command, s64 offset, u64 length);
// Sub-list runs nested in one another so far; object draws nest through the sub-lists they run.
u32& zsortNesting();
// The eight viewport half-words at a translated RDRAM offset, or false when they do not fit.
bool zsortReadViewport(u32 address, s16 (&h)[8]);
// Viewport, fog factors and change bits from the eight half-words (no screen factors).
void zsortApplyViewport(const s16 (&h)[8]);
// The screen factors of the current viewport.
void zsortScreenFactors(f32 (&factors)[4]);
// One object of a chain, whose record of recordSize[type] bytes lies in RDRAM.
using ZSortObjectDraw = void (*)(const EmulatedMemory& memory, u32 type, u32 record);
// Walks an object chain: the low 3 bits of each address are the object's type and its record
// starts with the next address.  Ends at 0, at a record outside RDRAM, after ZSORT_MAX_OBJECTS, or
// when the list's work is spent.
void zsortDrawObjectList(u32 address, const u32 (&recordSize)[8], ZSortObjectDraw draw);
// Runs the sub-list of an object slot unless it is the one that slot ran last.
void zsortRunCachedSubList(u32 (&cache)[3], u32 slot, u32 address);
// A screen vertex of an object record (the caller checked its bytes): position, colour and, for a
// textured record, texture coordinates; w is left to the caller.
TransformedVertex zsortScreenVertex(const EmulatedMemory& memory, u32 record, bool textured);
// The DMEM point at `in` (three half-words) through the combined matrix.
void zsortTransformPoint(const EmulatedMemory& data, u32 in, f32 (&clip)[4]);
// The 16-byte DMEM record of a transformed point; `depth` is its w in the microcode's fixed point.
void zsortWritePoint(const EmulatedMemory& data, u32 out, s32 screenX, s32 screenY, s32 depth,
                     const f32 (&clip)[4], u32 flags, u32 fog);

// Registers the type-15 table.
void registerZSortFamily();
