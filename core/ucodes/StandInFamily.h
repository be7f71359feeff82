// The stand-in for microcode types whose commands are not interpreted yet.
#pragma once
#include "core/Types.h"

// The end-of-list opcode of a type the stand-in serves, -1 for the others.
s32 standInEndListOpcode(u32 type);

// Registers the stand-in for those types.  Families that interpret a type
// register after it and replace it.
void registerStandInFamily();
