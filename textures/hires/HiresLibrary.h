// Entry points of the hi-res texture library.
#pragma once
#include "core/Types.h"

// Non-zero once the library was started for the running ROM.
extern u32 hiresLibraryStarted;
// The option word the running library was started with.
extern u32 hiresLibraryOptions;

// Deletes the running library.
void hiresTexShutdown();

// Writes the memory and pack caches to disk when the settings ask for it.
bool hiresTexSaveCaches();
