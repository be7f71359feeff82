// Entry points of the hi-res texture library: texture packs, enhancement filters, dumps and the
// checksums that name textures.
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

// Progress messages of the library (a wide printf-style format and its arguments).
using HiresProgressCallback = void (*)(const wchar_t* format, ...);

// Memory that a checksum may read: bytes outside [begin, end) count as 0.
struct ByteRange {
    const u8* begin = nullptr;
    const u8* end = nullptr;
};

// Starts the library; false when it already runs. ident is the ROM title (made safe for paths
// here); the three folders hold the caches, the dumps and the packs.
bool hiresTexInit(s32 maxWidth, s32 maxHeight, s32 maxBpp, u32 options, s32 cacheSize,
                  const wchar_t* cachePath, const wchar_t* dumpPath, const wchar_t* packPath,
                  const wchar_t* ident, HiresProgressCallback callback);

// Deletes the running library.
void hiresTexShutdown();

// Writes the memory and pack caches to disk when the settings ask for it; false when a file that
// had to be written was not.
bool hiresTexSaveCaches();

// Enhances a decoded texture (width x height texels of glFormat); false: use the source as it is.
bool hiresTexFilter(const void* source, s32 width, s32 height, u32 glFormat, u32 keyLow,
                    u32 keyHigh, HiresTextureInfo& info);
// Looks up a replacement for a texture by its keys and 64-bit checksum; false: none.
bool hiresTexLookup(u32 keyLow, u32 keyHigh, u32 checksumLow, u32 checksumHigh, const u8* palette,
                    HiresTextureInfo& info);
// 64-bit checksum of an RDRAM rectangle (size: (N64 format << 8) | texel size) with its palette
// copy; 0 when the library needs none. The reads stay inside the two ranges.
u64 hiresTexChecksum(const u8* address, s32 width, s32 height, u32 size, s32 bpl, const u8* palette,
                     ByteRange texelMemory, ByteRange paletteMemory);
// Writes a decoded texture as a PNG file into the dump folder; false when nothing was written.
bool hiresTexDumpTexture(const void* source, s32 width, s32 height, s32 rowPitch, u32 glFormat,
                         u32 n64Format, u32 checksumLow, u32 checksumHigh);
// Reloads the texture packs; true when packs are loaded afterwards.
bool hiresTexReloadPacks();

// Starts the library for the running ROM when the settings ask for packs, a filter or an
// enhancement and it does not run yet, with the folders of the settings (relative ones give way to
// the defaults under the plugin folder); records that it runs and with which options.
void startHiresLibrary(const char* romName, s32 maxTextureSize, HiresProgressCallback callback);
// Stops the running library when the option word of the settings differs from its own.
void stopHiresLibraryIfOptionsChanged();

// The library's option word from the settings.
u32 composeHiresOptions();

// The checksums that name pack textures.
u32 rowChecksum(const u8* src, s32 width, s32 height, u32 size, s32 bpl, ByteRange readable);
u64 computeChecksum64(const u8* src, s32 width, s32 height, u32 size, s32 bpl, const u8* palette,
                      ByteRange texelMemory, ByteRange paletteMemory);

// Sets info's format and the upload format and type that go with it.
void setHiresFormat(u32 internalFormat, HiresTextureInfo& info);

// The enhancement mode and factor that a texture gets under the size limits.
struct HiresScale {
    u32 mode = 0;
    s32 scale = 1;
};
HiresScale chooseHiresScale(u32 mode, s32 width, s32 height, s32 maxWidth, s32 maxHeight);
