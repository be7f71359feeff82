// Entry points of the hi-res texture library.
#pragma once
#include "core/Types.h"

// Non-zero once the library was started for the running ROM.
u32& sessionHiresLibraryStarted();
inline u32& hiresLibraryStarted = sessionHiresLibraryStarted();
// The option word the running library was started with.
u32& sessionHiresLibraryOptions();
inline u32& hiresLibraryOptions = sessionHiresLibraryOptions();

// What the filter and look-up operations hand back; the caller zeroes it before each call.
// data is owned by the library and stays valid until its next call.
struct HiresTextureInfo {
    void* data;
    s32 width;
    s32 height;
    u32 format;        // GL internal format
    u16 textureFormat; // GL format
    u16 pixelType;     // GL type
    u8 isHiresTexture;
};

// Deletes the running library.
void hiresTexShutdown();

// Writes the memory and pack caches to disk when the settings ask for it.
bool hiresTexSaveCaches();

// Enhances a decoded texture (width x height texels of glFormat); false: use the source as it is.
bool hiresTexFilter(const void* source, s32 width, s32 height, u32 glFormat, u32 keyLow,
                    u32 keyHigh, HiresTextureInfo& info);
// Looks up a replacement for a texture by its keys and 64-bit checksum; false: none.
bool hiresTexLookup(u32 keyLow, u32 keyHigh, u32 checksumLow, u32 checksumHigh, const u8* palette,
                    HiresTextureInfo& info);
// 64-bit checksum of an RDRAM rectangle (size: (N64 format << 8) | texel size); 0 when the
// library needs none.
u64 hiresTexChecksum(const u8* address, s32 width, s32 height, u32 size, s32 bpl,
                     const u8* palette);
// Writes a decoded texture as a PNG file into the dump folder; false when nothing was written.
bool hiresTexDumpTexture(const void* source, s32 width, s32 height, s32 rowPitch, u32 glFormat,
                         u32 n64Format, u32 checksumLow, u32 checksumHigh);
// Reloads the texture packs; true when packs are loaded afterwards.
bool hiresTexReloadPacks();
