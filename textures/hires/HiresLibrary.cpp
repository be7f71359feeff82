// Stand-ins for the hi-res texture library: until it exists no texture is replaced, enhanced or
// dumped.
#include "textures/hires/HiresLibrary.h"

void hiresTexShutdown() {}

bool hiresTexSaveCaches() {
    return false;
}

bool hiresTexFilter(const void*, s32, s32, u32, u32, u32, HiresTextureInfo&) {
    return false;
}

bool hiresTexLookup(u32, u32, u32, u32, const u8*, HiresTextureInfo&) {
    return false;
}

u64 hiresTexChecksum(const u8*, s32, s32, u32, s32, const u8*) {
    return 0;
}

bool hiresTexDumpTexture(const void*, s32, s32, s32, u32, u32, u32, u32) {
    return false;
}

bool hiresTexReloadPacks() {
    return false;
}
