// The texture cache: keys over TMEM and tile state, LRU list, binding with sampler state and the
// textures of frame buffers.
#include "textures/N64TextureCache.h"

#include <xxhash.h>

#include <chrono>
#include <thread>

#include "core/GeometryState.h"
#include "core/Hotkeys.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "textures/TextureCacheHooks.h"
#include "textures/TextureLoader.h"
#include "textures/hires/HiresLibrary.h"

using namespace graphicsParameters;

namespace {

// Finds or builds the GPU texture for each of the two active tiles and binds it with matching
// sampler state. updateTile hashes the tile's TMEM bytes, palette and layout into a 32-bit key,
// tries the bound slot and then the index, and on a miss creates an entry, loads it and trims the
// cache. The list order is the recency order, the index holds iterators into that list, and the
// bound slots are raw pointers into it or into the frame-buffer map. An entry must therefore leave
// the slots and the index before its storage goes.
u32 hashValue(u32 value, u32 seed) {
    return XXH32(&value, sizeof value, seed);
}

// XXH32 over count TMEM bytes from byte start; the range wraps at the end of TMEM and never
// covers more than all of it.
u32 hashTmem(u32 start, u32 count, u32 seed) {
    // The mask wraps any byte offset into TMEM, so callers may pass addresses past its end, as
    // tileKey does for the upper half.
    start &= TMEM_SIZE - 1;
    if (count > TMEM_SIZE)
        count = TMEM_SIZE;
    if (start + count <= TMEM_SIZE)
        return XXH32(tmemImage + start, count, seed);
    // A wrapped range is hashed as one stream, tail first and then the start of TMEM. With 4 KB of
    // TMEM, start 0xF80 and count 0x100 give 0x80 bytes at 0xF80 and 0x80 bytes at 0.
    XXH32_state_t* state = XXH32_createState();
    if (state == nullptr)
        return XXH32(tmemImage + start, TMEM_SIZE - start, seed);
    XXH32_reset(state, seed);
    XXH32_update(state, tmemImage + start, TMEM_SIZE - start);
    XXH32_update(state, tmemImage, start + count - TMEM_SIZE);
    const u32 hash = XXH32_digest(state);
    XXH32_freeState(state);
    return hash;
}

// The key chains hashes, each one seeding the next: texel bytes, then palette, then level count,
// then the layout fields. Tiles with equal texels but different palettes or wrap modes thus get
// separate entries.
u32 tileKey(u32 t, const TileDescriptor& tile, const TileSizes& sizes) {
    const u32 textureLut = textureLutOf(rdpState.otherModeH);
    u32 n = sizes.bytes != 0 ? sizes.bytes : tile.line * 8 * sizes.realHeight;
    // 32-bit texels are split between the two halves of TMEM, so each half holds half of the
    // bytes; the upper half is hashed separately below.
    if (tile.size == PIXEL_SIZE_32BIT)
        n >>= 1;
    // With a lookup table active, or with 32-bit texels, texel data starts in the lower 256 words,
    // so the word address wraps there: tmem 0x110 becomes 0x10, byte 0x80.
    const u32 rowMask =
        (rdpState.otherModeH & 0xC000) != 0 || tile.size == PIXEL_SIZE_32BIT ? 0xFF : 0x1FF;
    u32 h = hashTmem(8 * (tile.tmem & rowMask), n, 0xFFFFFFFF);
    if (tile.size == PIXEL_SIZE_32BIT)
        h = hashTmem(0x800 + 8 * tile.tmem, n, h);
    // Indexed texels look the same in TMEM when only the palette changes, so its checksum must
    // enter the key. A 4-bit tile depends on one of 16 palettes, an 8-bit tile on the whole table.
    if ((rdpState.otherModeH & 0xC000) != 0 || tile.format == IMAGE_FORMAT_CI) {
        if (tile.size == PIXEL_SIZE_4BIT)
            h = hashValue(rdpState.paletteCRC[tile.palette & 15], h);
        else if (tile.size == PIXEL_SIZE_8BIT)
            h = hashValue(rdpState.paletteCRC256, h);
    }
    // Only tile 1 takes the level count into its key, and only when LOD is enabled and there is
    // more than one level.
    if (currentSettings.generalEmulation.enableLOD != 0 && geometryState.textureLevel > 1 && t != 0)
        h = hashValue(geometryState.textureLevel, h);

    u8 bytes[8];
    const u16 realWidth = static_cast<u16>(sizes.realWidth);
    const u16 realHeight = static_cast<u16>(sizes.realHeight);
    // Each field has its own bits, so no two combinations collide before hashing. Masks 5 and 5
    // give 0x55, clamp on S adds 0x400, size 1 adds 0x1000 and format 2 adds 0x8000: 0x9455, with
    // the lookup table mode from bit 17 up.
    const u32 flags = (tile.masks & 0xF) | (tile.maskt & 0xF) << 4 | (tile.cms & 1) << 8 |
                      (tile.cmt & 1) << 9 | ((tile.cms >> 1) & 1) << 10 |
                      ((tile.cmt >> 1) & 1) << 11 | (tile.size & 3) << 12 |
                      (tile.format & 7) << 14 | textureLut << 17;
    bytes[0] = static_cast<u8>(realWidth);
    bytes[1] = static_cast<u8>(realWidth >> 8);
    bytes[2] = static_cast<u8>(realHeight);
    bytes[3] = static_cast<u8>(realHeight >> 8);
    // Writing the bytes one by one fixes their order whatever the host's byte order, and leaves no
    // padding in the hashed data.
    for (u32 i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<u8>(flags >> (8 * i));
    return XXH32(bytes, sizeof bytes, h);
}

// Runs at the start of each updateTile call, before any entry is looked up, so a clear here cannot
// leave that call with a stale pointer. Both hotkeys need high-resolution textures and dumping
// enabled in the settings.
void serveHotkeys() {
    const auto& filter = currentSettings.textureFilter;
    if (filter.txHiresEnable == 0 || filter.txDump == 0)
        return;
    N64TextureCache& cache = N64TextureCache::instance();
    if (hotkeyPressed(HOTKEY_RELOAD_HIRES)) {
        if (hiresTexReloadPacks())
            cache.clear();
    } else if (hotkeyPressed(HOTKEY_TOGGLE_DUMP)) {
        cache.dumpEnabled = !cache.dumpEnabled;
        if (cache.dumpEnabled) {
            textureCacheHooks().showMessage(L"Texture dump - ON\n");
            // Emptying the cache also empties the bound slots, so tiles already cached miss and go
            // through loadTexture again while dumping is on.
            cache.clear();
        } else {
            textureCacheHooks().showMessage(L"Texture dump - OFF\n");
        }
        // Blocks the calling thread for a second after a toggle; otherwise the next tile update
        // would poll the same key at once.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

TextureCacheHooks noHooks;
TextureCacheHooks* installedHooks = &noHooks;

} // namespace

// The pointer is kept without ownership, so the hooks must outlive their installation. Null
// restores the default object, which keeps textureCacheHooks() valid to dereference at any time.
void setTextureCacheHooks(TextureCacheHooks* hooks) {
    installedHooks = hooks != nullptr ? hooks : &noHooks;
}

TextureCacheHooks& textureCacheHooks() {
    return *installedHooks;
}

void N64TextureCache::updateFrameBufferTile(u32 t, u32 textureMode, u32 frameBufferAddress) {
    TextureCacheEntry* entry =
        textureCacheHooks().frameBufferTileTexture(t, textureMode, frameBufferAddress);
    // Without a texture from the hook the previous binding stays and no change is flagged.
    if (entry == nullptr)
        return;
    setTileTexture(t, entry);
    rdpState.changed |= CHANGED_FB_TEXTURE;
}

// Tile 0 should be updated before tile 1, because tile 1 may simply take over the texture bound
// for tile 0.
void N64TextureCache::updateTile(u32 t) {
    t &= 1;
    serveHotkeys();
    if (geometryState.textureTiles[t] == nullptr)
        return;
    TileDescriptor* tile = geometryState.textureTiles[t];

    // Backgrounds and frame buffers do not come from the tile's TMEM contents, so they leave
    // before a key is computed.
    switch (tile->textureMode) {
    case TEXTURE_MODE_BACKGROUND:
        updateBackground();
        return;
    case TEXTURE_MODE_FRAMEBUFFER:
    case TEXTURE_MODE_FRAMEBUFFER_BACKGROUND:
        updateFrameBufferTile(t, tile->textureMode, tile->frameBufferAddress);
        return;
    default:
        break;
    }

    if ((rdpState.otherModeH & 0x10000) != 0 && geometryState.textureLevel == 0 &&
        !textureCacheHooks().combinerUsesLOD() && t == 1) {
        boundTextures[1] = boundTextures[0];
        if (boundTextures[1] != nullptr)
            setTileTexture(1, boundTextures[1]);
        return;
    }

    // When tile 0 is still the block-load tile, its descriptor describes the load rather than the
    // image. If tile 1 starts at the same TMEM address, its descriptor replaces it, and this must
    // happen before sizes and key are derived.
    if (geometryState.textureTile == 7 && t == 0 && tile == rdpState.loadTile &&
        tile->loadType == LOAD_TYPE_BLOCK && geometryState.textureTiles[1] != nullptr &&
        geometryState.textureTiles[0]->tmem == geometryState.textureTiles[1]->tmem) {
        geometryState.textureTiles[0] = geometryState.textureTiles[1];
        tile = geometryState.textureTiles[0];
    }

    const TileSizes sizes = calcTileSizes(t, rdpState.loadTile);
    const u32 key = tileKey(t, *tile, sizes);

    // The quick path for an unchanged tile. It still rebinds, since sampler state depends on
    // settings and render modes outside the key, but it neither counts a hit nor moves the entry
    // in the list.
    if (boundTextures[t] != nullptr && boundTextures[t]->crc == key) {
        setTileTexture(t, boundTextures[t]);
        return;
    }

    auto found = locationsByCrc.find(key);
    if (found != locationsByCrc.end()) {
        auto position = found->second;
        // The key covers realWidth and realHeight but not width and height, so these are compared
        // here. An entry that differs is dropped and built anew under the same key.
        if (position->width == sizes.width && position->height == sizes.height) {
            textures.splice(textures.begin(), textures, position);
            setTileTexture(t, &*position);
            ++hitCount;
            return;
        }
        removeTexture(position);
    }

    ++missCount;
    TextureCacheEntry& entry = addTexture(key);
    // Load records are indexed by TMEM word; the mask keeps the tile's start word within the
    // table.
    entry.address = rdpState.loadInfo[tile->tmem & (TMEM_WORDS - 1)].address;
    entry.format = static_cast<u16>(tile->format);
    entry.size = static_cast<u16>(tile->size);
    entry.width = static_cast<u16>(sizes.width);
    entry.height = static_cast<u16>(sizes.height);
    entry.clampWidth = static_cast<u16>(sizes.clampWidth);
    entry.clampHeight = static_cast<u16>(sizes.clampHeight);
    entry.palette = tile->palette;
    entry.maskS = static_cast<u8>(tile->masks);
    entry.maskT = static_cast<u8>(tile->maskt);
    entry.mirrorS = static_cast<u8>(tile->cms & 1);
    entry.mirrorT = static_cast<u8>(tile->cmt & 1);
    entry.clampS = static_cast<u8>((tile->cms >> 1) & 1);
    entry.clampT = static_cast<u8>((tile->cmt >> 1) & 1);
    entry.line = static_cast<u16>(tile->line);
    entry.tmem = tile->tmem;
    entry.realWidth = static_cast<u16>(sizes.realWidth);
    entry.realHeight = static_cast<u16>(sizes.realHeight);
    entry.frameBufferTexture = 0;
    entry.offsetS = entry.offsetT = 0.5f;
    // Scales turn texels into normalized coordinates, 1/64 = 0.015625 for a 64-texel width; a zero
    // size gives 0 instead of a division by zero.
    entry.scaleS = entry.realWidth != 0 ? 1.0f / entry.realWidth : 0.0f;
    entry.scaleT = entry.realHeight != 0 ? 1.0f / entry.realHeight : 0.0f;
    // addTexture put the entry at the front of the list, so begin() is the entry that failed. The
    // reference is dead after its removal.
    if (!loadTexture(t, entry)) {
        // A texture without data would be found again under its key and drawn empty.
        removeTexture(textures.begin());
        boundTextures[t] = nullptr;
        return;
    }
    // The new entry is exempt from eviction, so the reference is still good for the bind that
    // follows.
    enforceByteBudget(&entry);
    setTileTexture(t, &entry);
}

u64 N64TextureCache::cachedBytes() const {
    u64 bytes = 0;
    for (const TextureCacheEntry& entry : textures)
        bytes += entry.textureBytes;
    return bytes;
}

// The total is summed once and then reduced per eviction. With the default 64 MiB budget, 60 MiB
// cached plus a new 10 MiB texture makes 70, and the oldest entries go until at most 64 remain. A
// newest entry larger than the budget stays, alone.
void N64TextureCache::enforceByteBudget(const TextureCacheEntry* newest) {
    u64 bytes = cachedBytes();
    while (bytes > maxTextureBytes && !textures.empty()) {
        auto oldest = std::prev(textures.end());
        // The pointer is only compared. If the newest entry is last, the one before it is evicted
        // instead, or the loop ends when there is none.
        if (&*oldest == newest) {
            if (oldest == textures.begin())
                return;
            --oldest;
        }
        bytes -= oldest->textureBytes;
        removeTexture(oldest);
    }
}

TextureCacheEntry& N64TextureCache::addTexture(u32 crc) {
    if (unpackAlignment == 0)
        unpackAlignment = static_cast<u32>(gfxContext->getUnpackAlignment());
    // Room is made before the insertion, so the count never exceeds the limit afterwards: at 8000
    // entries one goes and the new one makes 8000 again.
    while (!textures.empty() && textures.size() >= maxTextureCount)
        removeTexture(std::prev(textures.end()));
    const graphics::ObjectId name = gfxContext->createTexture(TEXTURE_2D);
    textures.emplace_front();
    TextureCacheEntry& entry = textures.front();
    entry.name = name.name();
    entry.crc = crc;
    // A key held by an older entry (never the case through updateTile) is taken over.
    auto old = locationsByCrc.find(crc);
    // The new entry is not indexed yet, so a match is an older one. It must go before the index is
    // overwritten, or its removal could no longer be found by key.
    if (old != locationsByCrc.end())
        removeTexture(old->second);
    locationsByCrc[crc] = textures.begin();
    return entry;
}

// The iterator is taken by value because callers pass the one stored in the index, which is erased
// here before the last use of position.
void N64TextureCache::removeTexture(std::list<TextureCacheEntry>::iterator position) {
    forgetBound(&*position);
    gfxContext->deleteTexture(graphics::ObjectId(position->name));
    auto found = locationsByCrc.find(position->crc);
    // The index entry is erased only if it refers to this very texture, so another entry holding
    // the same key stays reachable.
    if (found != locationsByCrc.end() && found->second == position)
        locationsByCrc.erase(found);
    textures.erase(position);
}

void N64TextureCache::forgetBound(const TextureCacheEntry* entry) {
    // Both slots are checked, since tile 1 can share the texture of tile 0.
    for (TextureCacheEntry*& bound : boundTextures)
        if (bound == entry)
            bound = nullptr;
}

void N64TextureCache::setTileTexture(u32 t, TextureCacheEntry* entry) {
    t &= 1;
    boundTextures[t] = entry;
    if (entry == nullptr)
        return;
    graphics::TextureSamplingParams params;
    params.handle = graphics::ObjectId(entry->name);
    // Multisampled textures get their own units and target, and no filter, wrap or mipmap
    // settings.
    if (currentSettings.video.multisampling > 0 && entry->frameBufferTexture == 2) {
        params.textureUnitIndex = TEXTURE_UNIT_MSTEX0 + t;
        params.target = TEXTURE_2D_MULTISAMPLE;
    } else {
        params.textureUnitIndex = t;
        params.target = TEXTURE_2D;
        // Bilinear filtering needs both a nonzero filter field in the render mode and the user's
        // setting, and it takes effect only when the combiner uses LOD.
        const bool bilinear =
            (rdpState.otherModeH & 0x3000) != 0 && currentSettings.texture.bilinearMode != 0;
        if (textureCacheHooks().combinerUsesLOD()) {
            params.maxMipmapLevel = entry->maxMipLevel;
            if (bilinear)
                params.minFilter = entry->maxMipLevel > 0 ? LINEAR_MIPMAP_NEAREST : LINEAR;
            else
                params.minFilter = entry->maxMipLevel > 0 ? NEAREST_MIPMAP_NEAREST : NEAREST;
            params.magFilter = bilinear ? LINEAR : NEAREST;
        } else {
            params.maxMipmapLevel = 0;
            params.minFilter = NEAREST;
            params.magFilter = NEAREST;
        }
        // Clamping wins over mirroring when both flags are set.
        params.wrapS = entry->clampS != 0    ? CLAMP_TO_EDGE
                       : entry->mirrorS != 0 ? MIRRORED_REPEAT
                                             : REPEAT;
        params.wrapT = entry->clampT != 0    ? CLAMP_TO_EDGE
                       : entry->mirrorT != 0 ? MIRRORED_REPEAT
                                             : REPEAT;
        if (drawerDrawingTriangles != nullptr && drawerDrawingTriangles() &&
            currentSettings.texture.anisotropyLevel > 0.0f)
            params.maxAnisotropy = currentSettings.texture.anisotropyLevel;
    }
    gfxContext->setTextureParameters(params);
}

TextureCacheEntry* N64TextureCache::createFrameBufferTexture(bool multisampled) {
    const graphics::ObjectId name =
        gfxContext->createTexture(multisampled ? TEXTURE_2D_MULTISAMPLE : TEXTURE_2D);
    // Pointers to elements of an unordered_map survive rehashing, so the returned pointer is good
    // until the entry is erased. The reset below clears old fields if the handle was already in
    // the map.
    TextureCacheEntry& entry = frameBufferTextures[name.name()];
    entry = TextureCacheEntry{};
    entry.name = name.name();
    return &entry;
}

void N64TextureCache::deleteFrameBufferTexture(TextureCacheEntry* entry) {
    if (entry == nullptr)
        return;
    // The lookup goes by handle, and an entry whose handle is not in the map is left alone. Slots
    // and dummy pointers are cleared through the stored address before the erase frees it.
    auto found = frameBufferTextures.find(entry->name);
    if (found == frameBufferTextures.end())
        return;
    TextureCacheEntry* stored = &found->second;
    forgetBound(stored);
    if (dummyTexture == stored)
        dummyTexture = nullptr;
    if (dummyMultisampleTexture == stored)
        dummyMultisampleTexture = nullptr;
    gfxContext->deleteTexture(graphics::ObjectId(stored->name));
    frameBufferTextures.erase(found);
}

void N64TextureCache::setDummyTexture(u32 t) {
    if (dummyTexture == nullptr)
        return;
    graphics::TextureSamplingParams params;
    params.handle = graphics::ObjectId(dummyTexture->name);
    // The unit is used as given, and boundTextures is not updated, so the cache's record of the
    // tile's texture is unchanged.
    params.textureUnitIndex = t;
    params.target = TEXTURE_2D;
    params.magFilter = NEAREST;
    params.minFilter = NEAREST;
    gfxContext->setTextureParameters(params);
}

void N64TextureCache::setDummyMultisampleTexture(u32 t) {
    if (dummyMultisampleTexture == nullptr)
        return;
    graphics::TextureSamplingParams params;
    params.handle = graphics::ObjectId(dummyMultisampleTexture->name);
    params.textureUnitIndex = TEXTURE_UNIT_MSTEX0 + (t & 1);
    params.target = TEXTURE_2D_MULTISAMPLE;
    gfxContext->setTextureParameters(params);
}

void N64TextureCache::clear() {
    // Both slots are emptied even when one holds a frame-buffer texture; that texture survives and
    // is bound again by a later update.
    boundTextures[0] = boundTextures[1] = nullptr;
    for (TextureCacheEntry& entry : textures)
        gfxContext->deleteTexture(graphics::ObjectId(entry.name));
    textures.clear();
    locationsByCrc.clear();
}

TextureCacheEntry* N64TextureCache::reuseTexture(u32 crc) {
    auto found = locationsByCrc.find(crc);
    if (found == locationsByCrc.end())
        return nullptr;
    // Splicing moves the list node without copying it, so the indexed iterator and pointers to the
    // entry stay valid.
    textures.splice(textures.begin(), textures, found->second);
    return &*found->second;
}

// Must directly follow the addTexture it undoes, because a cache hit in between moves another
// entry to the front.
void N64TextureCache::removeNewestTexture() {
    if (!textures.empty())
        removeTexture(textures.begin());
}

void N64TextureCache::deleteFrameBufferTextures(bool deleteGpuTextures) {
    for (auto& [name, entry] : frameBufferTextures) {
        forgetBound(&entry);
        if (deleteGpuTextures)
            gfxContext->deleteTexture(graphics::ObjectId(entry.name));
    }
    frameBufferTextures.clear();
    // The dummies may point into the map just emptied, so they are reset with it and must be
    // created again.
    dummyTexture = dummyMultisampleTexture = nullptr;
}

// Leaves the handle untouched, so it can follow createFrameBufferTexture. The scale 0.5 is 1/2 for
// a two-texel side, and 16 bytes is four for each of the 2 x 2 texels.
void initDummyTexture(TextureCacheEntry* entry) {
    if (entry == nullptr)
        return;
    entry->address = 0;
    entry->maskS = entry->maskT = 0;
    entry->clampS = entry->clampT = 1;
    entry->crc = 0;
    entry->size = 0;
    entry->format = 0;
    entry->frameBufferTexture = 0;
    entry->width = entry->height = 2;
    entry->clampWidth = entry->clampHeight = 2;
    entry->realWidth = entry->realHeight = 2;
    entry->scaleS = entry->scaleT = 0.5f;
    entry->tileScaleS = entry->tileScaleT = 1.0f;
    entry->textureBytes = 16;
    entry->tmem = 0;
}
