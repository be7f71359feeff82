// Hi-res texture library entry points: no library yet, so there is nothing to save.
#include "textures/hires/HiresLibrary.h"

u32 hiresLibraryStarted = 0;
u32 hiresLibraryOptions = 0;

void hiresTexShutdown() {}

bool hiresTexSaveCaches() { return false; }
