// The stand-in for microcode types whose commands are not interpreted yet.
#pragma once
#include "core/Types.h"

// Registers the stand-in for those types.  Families that interpret a type
// register after it and replace it.
void registerStandInFamily();
