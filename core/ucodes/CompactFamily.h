// The compact-vertex command family of microcode types 9 and 10.
#pragma once
#include "core/Types.h"

// Writes the table of type 9 or 10, its MicrocodeConstants and zero address offsets.
void installCompactFamily(u32 type);

// Registers the family with the command-family registry.
void registerCompactFamily();
