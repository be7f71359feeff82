// Filling the GPU textures of the cache: tile sizes, TMEM decoding with mipmaps, backgrounds,
// depth textures and the hi-res library's replacements and filters.
#pragma once
#include "core/Types.h"

struct TextureCacheEntry;
struct HiresTextureInfo;
struct TileDescriptor;

struct TileSizes {
    u32 maskWidth, clampWidth, width, realWidth;
    u32 maskHeight, clampHeight, height, realHeight;
    u32 bytes; // bytes of the TMEM load that filled the tile
};

// The tile of index t: 0 and 1 are geometryState.textureTiles, the others rdpState.tiles.
TileDescriptor& tileForIndex(u32 t);

// Sizes of tile t (0-7); restores and then rewrites the tile's masks.  loadTile may be null.
TileSizes calcTileSizes(u32 t, const TileDescriptor* loadTile);
// Fills the GPU texture of entry for tile t (0 or 1) from a replacement or from TMEM.  False
// when nothing could be uploaded (the entry is then of no use).
bool loadTexture(u32 t, TextureCacheEntry& entry);
// Finds or loads the background image texture and binds it to tile 0.
void updateBackground();

// The steps of the above.
bool loadHiresTile(u32 t, TextureCacheEntry& entry, u64& checksum64);
bool loadBackground(TextureCacheEntry& entry);
void applyHiresInfo(const HiresTextureInfo& info, TextureCacheEntry& entry, f32 scale);
// False (nothing uploaded) unless depth is written from the fragment shader.
bool loadDepthTexture(TextureCacheEntry& entry, const void* texels, u32 texelBytes);
