// The textures that tiles sample from frame buffers.
#pragma once
#include "core/Types.h"

struct TextureCacheEntry;

// The texture that tile t samples, in textureMode, from the frame buffer starting at address,
// with its scales and offsets set for the tile; null when no buffer starts there.
TextureCacheEntry* frameBufferTileTexture(u32 tile, u32 textureMode, u32 address);
