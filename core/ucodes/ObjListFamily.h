// The object-list microcodes (types 14 and 20): the object operations and RDP sub-list runners
// that the interpreter's object-list loop calls.
#pragma once
#include "core/Types.h"

// Kept across objects and lists: the last set-tile command a type-20 sub-list ran.
struct ObjectListState {
    u32 lastSetTileW0 = 0;
    u32 lastSetTileW1 = 0;
};

ObjectListState& sessionObjectListState();
inline ObjectListState& objectListState = sessionObjectListState();

// Sub-lists end at a pair of words that sums to 0; these bound what a list without one runs.
constexpr u32 OBJECT_SUB_LIST_MAX_COMMANDS = 1u << 16;

void ObjList_RunRdpList14(u32 address);
void ObjList_RunRdpList20(u32 address);
// One object: object block a, vertex array b, triangle array c, and for type 20 the
// texture-coordinate and colour array d.
void ObjList_Object14(u32 a, u32 b, u32 c, u32 d);
void ObjList_Object20(u32 a, u32 b, u32 c, u32 d);

// Registers both types' object operations with the interpreter's loop.
void registerObjectListFamily();
