// Entry points of the hi-res texture library.
#pragma once
#include "core/Types.h"

// Non-zero once the library was started for the running ROM.
extern u32 hiresLibraryStarted;

// Writes the memory and pack caches to disk when the settings ask for it.
bool hiresTexSaveCaches();
