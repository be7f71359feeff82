// The cache of GPU textures of N64 origin: TMEM tiles, backgrounds, frame-buffer textures and
// the dummies, with LRU eviction and the sampler state of each tile.
#pragma once
#include <list>
#include <unordered_map>

#include "core/Types.h"

// One GPU texture.
struct TextureCacheEntry {
    u32 name = 0; // graphics::ObjectId value
    u32 crc = 0;  // cache key; 0 for frame-buffer and dummy textures
    f32 offsetS = 0, offsetT = 0;
    u8 maskS = 0, maskT = 0;
    u8 clampS = 0, clampT = 0;
    u8 mirrorS = 0, mirrorT = 0;
    u16 line = 0; // 64-bit TMEM words per row
    u16 size = 0;
    u16 format = 0;
    u32 tmem = 0;
    u32 palette = 0;
    u16 width = 0, height = 0;
    u16 clampWidth = 0, clampHeight = 0;
    u16 realWidth = 0, realHeight = 0; // size of the GPU texture
    f32 scaleS = 0, scaleT = 0;
    // Used instead of the tile shift, for background and frame-buffer textures only.
    f32 tileScaleS = 0, tileScaleT = 0;
    u32 textureBytes = 0; // GPU bytes of all mipmap levels
    u32 address = 0;
    u8 maxMipLevel = 0;
    u32 frameBufferTexture = 0; // 0 for TMEM and backgrounds; 2 marks a multisampled texture
    bool isHiresTexture = false;
};

class N64TextureCache {
  public:
    static N64TextureCache& instance();

    N64TextureCache(const N64TextureCache&) = delete;
    N64TextureCache& operator=(const N64TextureCache&) = delete;

    // Brings the texture of geometryState.textureTiles[t] (t 0 or 1) up to date and binds it.
    void updateTile(u32 t);
    // Binds entry for tile t with the sampler state of its flags and records it as bound.
    void setTileTexture(u32 t, TextureCacheEntry* entry);
    // Evicts the least recently used texture when full; the new entry is the most recent one.
    TextureCacheEntry& addTexture(u32 crc);
    // A texture owned by the cache until deleteFrameBufferTexture; the caller fills the fields.
    TextureCacheEntry* createFrameBufferTexture(bool multisampled);
    void deleteFrameBufferTexture(TextureCacheEntry* entry);
    // Nearest filtering for the dummy on unit t (the multisampled one on unit 6 + t).
    void setDummyTexture(u32 t);
    void setDummyMultisampleTexture(u32 t);
    // Deletes every TMEM and background texture; frame-buffer textures and the dummies stay.
    void clear();
    // The cached texture of the key made the most recently used one, or null.
    TextureCacheEntry* reuseTexture(u32 crc);
    // Removes the texture addTexture made last, with its GPU texture (its load failed).
    void removeNewestTexture();
    // Forgets every frame-buffer texture and the dummies; their GPU textures are deleted only
    // with deleteGpuTextures (false: they went with the context).
    void deleteFrameBufferTextures(bool deleteGpuTextures);

    // Evicts least recently used textures, never `newest`, while the cached textures hold more
    // than maxTextureBytes of GPU memory; called once a new texture knows its size.
    void enforceByteBudget(const TextureCacheEntry* newest);
    // GPU bytes of the TMEM and background textures.
    u64 cachedBytes() const;

    // The cached textures, most recently used first, and their index by key.
    const std::list<TextureCacheEntry>& cachedTextures() const { return textures; }
    const std::unordered_map<u32, std::list<TextureCacheEntry>::iterator>&
    cachedTexturesByCrc() const {
        return locationsByCrc;
    }
    // The frame-buffer textures, keyed by handle.
    const std::unordered_map<u32, TextureCacheEntry>& frameBufferTextureEntries() const {
        return frameBufferTextures;
    }

    TextureCacheEntry* boundTextures[2] = {};
    TextureCacheEntry* dummyTexture = nullptr;
    TextureCacheEntry* dummyMultisampleTexture = nullptr;
    u32 hitCount = 0;
    u32 missCount = 0;
    u32 unpackAlignment = 4; // 0: read it from the context again
    bool dumpEnabled = false;
    u32 maxTextureCount = 8000;
    // Backgrounds up to 4096 x 4096 share the list with TMEM tiles of a few kilobytes: a count
    // alone lets a game that changes backgrounds often grow GPU memory without end.  The budget
    // holds 8000 tiles of 64 x 64 texels at 16 bits, one background of the largest size, or two
    // hundred screen-sized ones.
    static constexpr u64 DEFAULT_MAX_TEXTURE_BYTES = 64ull << 20;
    u64 maxTextureBytes = DEFAULT_MAX_TEXTURE_BYTES;

    // Installed by the drawer: true while its drawing state is Triangle (null: never).
    bool (*drawerDrawingTriangles)() = nullptr;

  private:
    friend class GraphicsSession;
    N64TextureCache() = default;
    // Removes one cached texture and its GPU texture (a stale or failed one).
    void removeTexture(std::list<TextureCacheEntry>::iterator position);

    // locationsByCrc holds an iterator to each entry of textures; boundTextures may point into
    // either container: removeTexture, clear and deleteFrameBufferTexture keep them in step.
    std::list<TextureCacheEntry> textures; // most recently used first
    std::unordered_map<u32, std::list<TextureCacheEntry>::iterator> locationsByCrc;
    std::unordered_map<u32, TextureCacheEntry> frameBufferTextures; // keyed by handle

    void updateFrameBufferTile(u32 t, u32 textureMode, u32 frameBufferAddress);
    void forgetBound(const TextureCacheEntry* entry);
};

// Makes entry a 2 x 2 clamped dummy texture description.
void initDummyTexture(TextureCacheEntry* entry);
