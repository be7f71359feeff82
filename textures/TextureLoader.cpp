// Texture loading: tile sizes, TMEM and background decoding with mipmaps, depth textures and the
// hi-res library's replacements and enhancement filters.
#include "textures/TextureLoader.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/ByteOrder.h"
#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "textures/N64TextureCache.h"
#include "textures/TexelFormats.h"
#include "textures/hires/HiresLibrary.h"

namespace {

// Backgrounds larger than this on a side cannot come from RDRAM as a texture the GPU takes.
constexpr u32 MAX_BACKGROUND_SIDE = 4096;

// Memory from malloc must go back through free, so a Buffer may hold only pointers that allocate
// returned.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<u8, FreeDeleter>;

// Asks for at least one byte because malloc(0) may return null, and callers take null to mean that
// memory ran out. The contents are not initialized.
Buffer allocate(size_t bytes) {
    return Buffer(static_cast<u8*>(std::malloc(bytes != 0 ? bytes : 1)));
}

// Returns 1 for 0 and 1, and 8 for 5. The loop stops at 0x80000000, because another shift would
// give 0 and never end.
u32 roundUpToPowerOfTwo(u32 v) {
    u32 p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

// Smallest exponent whose power of two covers size, at most 15: 40 gives 6 and both 0 and 1 give
// 0.
u32 smallestMaskFor(u32 size) {
    u32 k = 0;
    while ((1u << k) < size && k < 15)
        ++k;
    return k;
}

// Makes a working copy that loadTexture can change for each mipmap level without touching the
// cache entry. The palette mode comes from the current RDP state, not from the entry.
TmemTexture tmemTextureOf(const TextureCacheEntry& entry) {
    TmemTexture tex;
    tex.tmem = entry.tmem;
    tex.palette = entry.palette;
    tex.size = entry.size;
    tex.format = entry.format;
    tex.textureLut = textureLutOf(rdpState.otherModeH);
    tex.width = entry.width;
    tex.height = entry.height;
    tex.clampWidth = entry.clampWidth;
    tex.clampHeight = entry.clampHeight;
    tex.realWidth = entry.realWidth;
    tex.realHeight = entry.realHeight;
    tex.maskS = entry.maskS;
    tex.maskT = entry.maskT;
    tex.clampS = entry.clampS;
    tex.clampT = entry.clampT;
    tex.mirrorS = entry.mirrorS;
    tex.mirrorT = entry.mirrorT;
    return tex;
}

// True when the reader has to wrap at the end of TMEM to give the texture its texels.
bool readsPastTmemEnd(const TmemTexture& tex, u32 line) {
    // Also keeps realHeight - 1 below from wrapping around at zero.
    if (tex.realWidth == 0 || tex.realHeight == 0)
        return false;
    const TexelWrap wrapS =
        makeTexelWrap(tex.width, tex.clampWidth, tex.maskS, tex.clampS, tex.mirrorS);
    const TexelWrap wrapT =
        makeTexelWrap(tex.height, tex.clampHeight, tex.maskT, tex.clampT, tex.mirrorT);
    // The highest texel need not be in the last column: with mirroring and mask 5, column 63 maps
    // back to 0 while columns 31 and 32 map to 31. So the whole range is scanned.
    u32 sMax = 0, tMax = 0;
    for (u32 x = 0; x < tex.realWidth; ++x)
        sMax = std::max<u32>(sMax, wrapS.apply(static_cast<u16>(x)));
    for (u32 y = 0; y < tex.realHeight; ++y)
        tMax = std::max<u32>(tMax, wrapT.apply(static_cast<u16>(y)));
    // 32-bit texels are counted in 16-bit words within one half of TMEM, which has 0x400 of them.
    if (tex.size == SIZE_32B)
        return tex.tmem * 4 + 4 * line * tMax + sMax >= 0x400;
    // line is doubled here because readTmemTexels has not yet done so when this check runs.
    if (tex.format == FORMAT_YUV)
        return 8 * (tex.tmem + (tex.realHeight - 1) * 2 * line) + 2 * tex.realWidth > TMEM_SIZE;
    const u32 rowMask = tex.textureLut != 0 ? 0xFF : 0x1FF;
    const u32 rowStart = 8 * ((tex.tmem + line * tMax) & rowMask);
    // The row's length is rounded up to whole bytes: five 4-bit texels take three.
    return rowStart + (((sMax + 1) << tex.size) + 1) / 2 > TMEM_SIZE;
}

// The command numbers mean different things to different microcodes, so the type is checked first.
// No current microcode counts as no background.
bool backgroundCommandRunning() {
    const MicrocodeRecord* microcode = commandTable.currentMicrocode;
    if (microcode == nullptr)
        return false;
    switch (microcode->type) {
    case MICROCODE_S2D_V1:
    case MICROCODE_S2D_V103:
    case MICROCODE_S2D_V105:
        return rspState.cmd == 1 || rspState.cmd == 2;
    case MICROCODE_S2D_V2:
        return rspState.cmd == 9 || rspState.cmd == 10;
    default:
        return false;
    }
}

bool enhancementWanted() {
    const auto& filter = currentSettings.textureFilter;
    return (filter.txFilterMode != 0 || filter.txEnhancementMode != 0) && hiresLibraryStarted != 0;
}

// Applies only while drawing goes to the depth image itself, that is, when the color and depth
// image addresses are equal.
bool depthTextureWanted() {
    return (currentSettings.generalEmulation.gameHacks & GameHack::DepthImageTextures) != 0 &&
           rdpState.colorImage.address == rdpState.depthImageAddress;
}

// A row of 16-bit texels with odd width is not a multiple of four bytes: 5 texels take 10, and
// with alignment 4 the driver would step 12 and skew the image. Callers must end with
// restoreAlignment, since the setting stays in force for later uploads.
void setAlignmentForOddRows(u32 width, u32 internalFormat) {
    const N64TextureCache& cache = N64TextureCache::instance();
    if ((width & 1) != 0 && internalFormat != texformat::RGBA8 && cache.unpackAlignment > 1)
        gfxContext->setUnpackAlignment(2);
}

void restoreAlignment() {
    const N64TextureCache& cache = N64TextureCache::instance();
    if (cache.unpackAlignment > 1)
        gfxContext->setUnpackAlignment(static_cast<s32>(cache.unpackAlignment));
}

// info.format is the internal format and goes through the context's conversion; info.textureFormat
// describes the pixels. The caller must have checked the data pointer and sizes.
void uploadHires(const HiresTextureInfo& info, const TextureCacheEntry& entry, u32 unit) {
    graphics::TextureInitParams params;
    params.handle = graphics::ObjectId(entry.name);
    params.textureUnitIndex = unit;
    params.width = static_cast<u32>(info.width);
    params.height = static_cast<u32>(info.height);
    params.format = info.textureFormat;
    params.internalFormat = gfxContext->convertInternalFormat(info.format);
    params.dataType = info.pixelType;
    params.data = info.data;
    gfxContext->initTexture2D(params);
}

// The hi-res library's palette copy for a 4-bit or 8-bit palette texture, else null.
const u8* hiresPalette(u32 size, u32 format, u32 palette) {
    // Larger texels carry no palette index. Smaller ones count as palette textures when a palette
    // mode is set or the format is CI.
    if (size > PIXEL_SIZE_8BIT ||
        ((rdpState.otherModeH & 0xC000) == 0 && format != IMAGE_FORMAT_CI))
        return nullptr;
    const u8* words = reinterpret_cast<const u8*>(rdpState.paletteWords);
    if (size == PIXEL_SIZE_8BIT)
        return words;
    // Distance in bytes between 4-bit palettes: palette 3 starts at byte 96, or at 192 with the
    // alternative checksum.
    const u32 step = currentSettings.textureFilter.txHresAltCRC != 0 ? 64 : 32;
    return words + (palette & 15) * step;
}

// Enhancement through the library's filters; true when it uploaded the result.
bool uploadFiltered(const void* texels, u32 width, u32 height, u32 internalFormat,
                    TextureCacheEntry& entry, u32 unit) {
    HiresTextureInfo info{};
    // A result without data or with an empty size counts as a failure, so the caller uploads the
    // unfiltered texels instead.
    if (!hiresTexFilter(texels, static_cast<s32>(width), static_cast<s32>(height), internalFormat,
                        entry.crc, 0, info) ||
        info.data == nullptr || info.width <= 0 || info.height <= 0)
        return false;
    // The library's result can differ from the input in width and format, so the alignment follows
    // the result. The caller restores it.
    setAlignmentForOddRows(static_cast<u32>(info.width), info.format);
    uploadHires(info, entry, unit);
    applyHiresInfo(info, entry, width != 0 ? static_cast<f32>(info.width) / width : 1.0f);
    return true;
}

// What the hi-res checksums may read: RDRAM, and the palette copy (bytes before either read as 0).
ByteRange rdramRange() {
    const EmulatedMemory memory = rdram();
    return {memory.hostBase(),
            memory.hostBase() != nullptr ? memory.hostBase() + memory.size() : nullptr};
}
// sizeof gives the size of the whole palette copy only while paletteWords is an array.
ByteRange paletteRange() {
    const u8* words = reinterpret_cast<const u8*>(rdpState.paletteWords);
    return {words, words + sizeof rdpState.paletteWords};
}

// Falls back to 2048 when the context reports no positive size.
u32 maxTextureSize() {
    const s32 size = gfxContext->getMaxTextureSize();
    return size > 0 ? static_cast<u32>(size) : 2048u;
}

} // namespace

// Indices 0 and 1 mean the two tiles chosen for texturing, which can be any RDP tiles; until one
// is set, and for higher indices, the number is a plain RDP tile index.
TileDescriptor& tileForIndex(u32 t) {
    if (t < 2 && geometryState.textureTiles[t] != nullptr)
        return *geometryState.textureTiles[t];
    return rdpState.tiles[t & 7];
}

// Derives the texture's size from masks, tile bounds and the last load. It also changes state: it
// rewrites the tile's masks and uses up the load tile's recorded maximum, so a second call for the
// same tile can give another size.
TileSizes calcTileSizes(u32 t, const TileDescriptor* loadTile) {
    TileDescriptor& tile = tileForIndex(t);
    // Starts again from the masks of the tile command, because an earlier call may have shrunk
    // masks and maskt further down.
    tile.masks = tile.commandMaskS & 0xF;
    tile.maskt = tile.commandMaskT & 0xF;

    const u32 textureLut = textureLutOf(rdpState.otherModeH);
    const TextureFormatParams& params = textureFormat(textureLut, tile.size, tile.format);
    const u32 maxTexels = params.maxTexels;
    const bool copyMode = cycleTypeOf(rdpState.otherModeH) == CYCLE_TYPE_COPY;

    // The difference is taken modulo 1024, so the result runs from 1 to 1024: bounds 0 and 31 give
    // 32.
    u32 tileWidth = ((tile.lrs - tile.uls) & 0x3FF) + 1;
    u32 tileHeight = ((tile.lrt - tile.ult) & 0x3FF) + 1;
    // A one-texel tile in copy mode after a block load says nothing about the image size, so the
    // size is taken from the rectangle being drawn.
    if (tileWidth == 1 && tileHeight == 1 && copyMode && loadTile != nullptr &&
        loadTile->loadType == LOAD_TYPE_BLOCK) {
        // The texture rectangle's corners; inverted corners keep the one-texel size.
        const s32 w = static_cast<s32>((rdpFifo.w0 >> 14) & 0x3FF) -
                      static_cast<s32>((rdpFifo.w1 >> 14) & 0x3FF) + 1;
        const s32 h = static_cast<s32>((rdpFifo.w0 >> 2) & 0x3FF) -
                      static_cast<s32>((rdpFifo.w1 >> 2) & 0x3FF) + 1;
        tileWidth = w > 0 ? static_cast<u32>(w) : 1;
        tileHeight = h > 0 ? static_cast<u32>(h) : 1;
    }

    const u32 lineTexels = tile.line << params.lineShift;
    const u32 lineHeight = lineTexels != 0 ? std::min(tileHeight, maxTexels / lineTexels) : 0;
    u32 maskWidth = 1u << tile.masks;
    u32 maskHeight = 1u << tile.maskt;

    // A copy, so that the overrides below do not alter the stored load record. With a palette only
    // the lower 256 words can hold texels, hence the smaller mask.
    TmemLoadInfo info = rdpState.loadInfo[tile.tmem & (textureLut != 0 ? 0xFF : 0x1FF)];
    if (TileDescriptor* load = rdpState.loadTile; load != nullptr && tile.tmem == load->tmem) {
        // The recorded maximum replaces the load's own size only on an axis where the load tile
        // has no mask.
        if (load->maxLoadWidth != 0 && load->masks == 0)
            info.width = load->maxLoadWidth;
        if (load->maxLoadHeight != 0 && load->maskt == 0) {
            info.height = load->maxLoadHeight;
            info.bytes = load->line * 8 * load->maxLoadHeight;
            // line covers one half of TMEM, and a 32-bit texture fills both halves.
            if (load->size == PIXEL_SIZE_32BIT)
                info.bytes *= 2;
        }
        // Cleared so that the maximum applies to one calculation only.
        load->maxLoadWidth = 0;
        load->maxLoadHeight = 0;
    }

    TileSizes sizes{};
    sizes.bytes = info.bytes;
    // The masks are trusted on either axis only if their product fits: 32 x 64 fills the 2048
    // texels of a 16-bit texture, while 64 x 64 does not fit and both are ignored.
    const u32 maskSize = maskWidth * maskHeight;
    const bool maskFitsS = tile.masks != 0 && maskSize <= maxTexels;
    const bool maskFitsT = tile.maskt != 0 && maskSize <= maxTexels;
    u32 width, height;
    if (info.loadType == LOAD_TYPE_TILE) {
        // Textures are often loaded with larger texels than they are drawn with. 16 texels of 16
        // bits drawn as 4-bit texels make 16 << 2 = 64.
        const u32 shift = info.texelSize > tile.size ? info.texelSize - tile.size : 0;
        width = maskFitsS ? maskWidth : static_cast<u32>(info.width) << shift;
        height = maskFitsT ? maskHeight : info.height;
    } else {
        // A block load records no row length, so the size falls back from the mask to the tile
        // bounds and then to the tile line.
        const bool tileFits = tileWidth * tileHeight <= maxTexels;
        width = maskFitsS ? maskWidth : tileFits ? tileWidth : lineTexels;
        height = maskFitsT ? maskHeight : tileFits ? tileHeight : lineHeight;
    }
    const bool clampS = (tile.cms & 2) != 0, clampT = (tile.cmt & 2) != 0;
    const u32 clampWidth = clampS && !copyMode ? tileWidth : width;
    const u32 clampHeight = clampT && !copyMode ? tileHeight : height;

    // A mask wider than the data would repeat texels that were not loaded. Width 20 with mask 6
    // lowers the mask to 5, the smallest that still covers 20.
    if (maskWidth > width) {
        tile.masks = smallestMaskFor(width);
        maskWidth = 1u << tile.masks;
    }
    if (maskHeight > height) {
        tile.maskt = smallestMaskFor(height);
        maskHeight = 1u << tile.maskt;
    }

    sizes.maskWidth = maskWidth;
    sizes.maskHeight = maskHeight;
    sizes.width = width;
    sizes.height = height;
    sizes.clampWidth = clampWidth;
    sizes.clampHeight = clampHeight;
    // Size of the decoded texture. A clamped axis covers the whole tile, with any repeats written
    // out; otherwise one mask period is enough, and without a mask the plain width is used.
    sizes.realWidth = clampS ? clampWidth : tile.masks != 0 ? maskWidth : width;
    sizes.realHeight = clampT ? clampHeight : tile.maskt != 0 ? maskHeight : height;
    // Powers of two let each mipmap level be exactly half of the one before it.
    if (geometryState.textureLevel > 0) {
        sizes.realWidth = roundUpToPowerOfTwo(sizes.realWidth);
        sizes.realHeight = roundUpToPowerOfTwo(sizes.realHeight);
    }
    return sizes;
}

// Returns true only when a replacement was uploaded. After a false result checksum64 may still
// hold the texture's checksum, which loadTexture uses when dumping, or it keeps the caller's value
// if the function left early.
bool loadHiresTile(u32 t, TextureCacheEntry& entry, u64& checksum64) {
    if (currentSettings.textureFilter.txHiresEnable == 0 || hiresLibraryStarted == 0)
        return false;
    const TmemLoadInfo& info = rdpState.loadInfo[entry.tmem & (TMEM_WORDS - 1)];
    u32 address = info.address;
    u32 width, height, bpl;
    if (info.loadType == LOAD_TYPE_TILE) {
        // Bytes per RDRAM row: 320 texels of 16 bits give (320 << 2) >> 1 = 640. The start column
        // is rounded up to a whole byte, so 4-bit column 3 adds 2.
        bpl = (static_cast<u32>(info.textureWidth) << info.texelSize) >> 1;
        address += info.ult * bpl + (((static_cast<u32>(info.uls) << info.texelSize) + 1) >> 1);
        width = std::min<u32>(info.textureWidth, info.width);
        // Restates the loaded width in the texels that the texture is drawn with.
        if (info.texelSize > entry.size)
            width <<= info.texelSize - entry.size;
        height = info.height;
        // A height of 1 drops to 0 here and is then rejected by the size check below.
        if ((height & 1) != 0 &&
            (currentSettings.generalEmulation.gameHacks & GameHack::EvenTileLoadHeight) != 0)
            --height;
    } else {
        const TileDescriptor& tile = rdpState.tiles[t & 1];
        const u32 tileWidth = ((tile.lrs - tile.uls) & 0x3FF) + 1;
        const u32 tileHeight = ((tile.lrt - tile.ult) & 0x3FF) + 1;
        width = tile.masks != 0 ? 1u << tile.masks : tileWidth;
        height = tile.maskt != 0 ? 1u << tile.maskt : tileHeight;
        // A clamped tile may be smaller than its mask, and only the tile's part then goes into the
        // checksum. Bounds above 256 are not used for this.
        if ((tile.cms & 2) != 0 && tileWidth <= 256)
            width = std::min(width, tileWidth);
        if (((tile.cmt & 2) != 0 && tileHeight <= 256) || height > 256)
            height = std::min(height, tileHeight);
        const TileDescriptor& textureTile = tileForIndex(t & 1);
        // line counts the words of one TMEM half, so a 32-bit row in RDRAM is twice as long: 16
        // bytes per line word.
        if (textureTile.size == PIXEL_SIZE_32BIT) {
            bpl = textureTile.line << 4;
        } else if (info.dxt == 0) {
            bpl = textureTile.line << 3;
        } else {
            // dxt is about 2048 divided by the words per row, rounded up, so the row length has to
            // be worked back from it. lo and hi bound the word counts that give this dxt. For 256,
            // lo goes from 7 to 8 and hi is 8, so a row has 8 words or 64 bytes.
            const u32 d = info.dxt;
            u32 words;
            // Handled apart because d - 1 would be a zero divisor for 1, and 2048 means one word
            // per row, which the formula below does not yield.
            if (d == 1 || d == 2048) {
                words = 1;
            } else {
                u32 lo = 2047 / d;
                if (lo != 0 && (lo + 2047) / lo > d)
                    ++lo;
                const u32 hi = 2047 / (d - 1);
                if (lo == hi) {
                    words = lo;
                } else if (lo > hi) {
                    // No word count gives this dxt exactly: 700 makes lo 3 and hi 2, and the
                    // average picks 2.
                    words = (lo + hi) / 2;
                } else {
                    // Several word counts fit a small dxt: 20 allows 103 to 107. The count implied
                    // by the width decides if it is in the range, so 416 texels of 16 bits pick
                    // 104; otherwise the middle, 105, is used.
                    const u32 expected = entry.size == 0
                                             ? std::max(1u, width >> 4)
                                             : std::max(1u, (width << (entry.size - 1)) >> 3);
                    words = (lo + hi) / 2;
                    for (u32 w = lo; w <= hi && w - lo < 2048; ++w)
                        if (w == expected) {
                            words = w;
                            break;
                        }
                }
            }
            bpl = words * 8;
        }
    }
    // Computed in 64 bits so that a large row length times height cannot wrap and slip through the
    // range check. The check has to come before the checksum reads RDRAM; on failure loadTexture
    // decodes from TMEM instead.
    const u64 span = static_cast<u64>(bpl) * height;
    if (width == 0 || height == 0 || span > 0xFFFFFFFFu ||
        !rdram().contains(address, static_cast<u32>(span))) {
        logMessage(LOG_LEVEL_ERROR, "Hi-res texture at 0x%08x (%u x %u) passes the end of RDRAM\n",
                   address, width, height);
        return false;
    }
    const u8* palette = hiresPalette(entry.size, entry.format, entry.palette);
    checksum64 = hiresTexChecksum(rdram().hostBase() + address, static_cast<s32>(width),
                                  static_cast<s32>(height), (entry.format << 8) | entry.size,
                                  static_cast<s32>(bpl), palette, rdramRange(), paletteRange());
    HiresTextureInfo replacement{};
    if (!hiresTexLookup(entry.crc, 0, static_cast<u32>(checksum64),
                        static_cast<u32>(checksum64 >> 32), nullptr, replacement) ||
        replacement.width <= 0 || replacement.height <= 0 || replacement.data == nullptr)
        return false;
    uploadHires(replacement, entry, t & 1);
    // The ratio of replacement width to N64 width lets texture coordinates stay in N64 texels.
    applyHiresInfo(replacement, entry, static_cast<f32>(replacement.width) / width);
    return true;
}

// Tries a hi-res replacement first, then decodes TMEM and uploads one mipmap level per pass of the
// loop. It returns false, with nothing uploaded, when the size is unusable or memory runs out.
bool loadTexture(u32 t, TextureCacheEntry& entry) {
    u64 checksum64 = 0;
    if (loadHiresTile(t, entry, checksum64))
        return true;

    const u32 limit = maxTextureSize();
    if (entry.realWidth == 0 || entry.realHeight == 0 || entry.realWidth > limit ||
        entry.realHeight > limit) {
        logMessage(LOG_LEVEL_ERROR, "Texture of tile %u has no usable size (%u x %u)\n", t,
                   entry.realWidth, entry.realHeight);
        return false;
    }

    const TextureFormatParams& params =
        textureFormat(textureLutOf(rdpState.otherModeH), entry.size, entry.format);
    TmemTexture tex = tmemTextureOf(entry);
    // 32-bit and YUV tiles always decode to 32-bit texels, whatever the row's choice.
    const bool wide = tmemReaderWrites32(tex, params.autoFormat);
    const u32 internalFormat = wide ? params.glInternalFormat32 : params.glInternalFormat16;
    const u32 dataType = wide ? params.glType32 : params.glType16;
    const TexelFetcher fetch = wide ? params.fetch32 : params.fetch16;
    const u32 texelBytes = wide ? 4 : 2;
    const u32 textureBytes = static_cast<u32>(entry.realWidth) * entry.realHeight * texelBytes;

    // Sized for level 0 and reused for the later levels, which are never larger.
    Buffer buffer = allocate(textureBytes);
    if (!buffer) {
        logMessage(LOG_LEVEL_ERROR, "No memory for a texture of %u bytes\n", textureBytes);
        return false;
    }
    entry.textureBytes = textureBytes;

    u32 maxMipLevel = 0;
    if (currentSettings.generalEmulation.enableLOD != 0 && geometryState.textureLevel > 1 &&
        t != 0) {
        u32 level = geometryState.textureLevel - 1;
        const u32 largest = std::max(entry.width, entry.height);
        // Drops levels that would be smaller than one texel: a largest side of 32 allows level 5
        // but not 6. The test against 31 comes first because a wider shift would be undefined.
        while (level > 0 && (level >= 31 || largest < (1u << level)))
            --level;
        // Mipmap level k reads tile textureTile + 1 + k, and there are eight tiles.
        const u32 top = geometryState.textureTile < 6 ? 6 - geometryState.textureTile : 0;
        if (level > top) {
            logMessage(LOG_LEVEL_NOTICE,
                       "Mipmap levels past tile 7 dropped (texture tile %u, %u levels)\n",
                       geometryState.textureTile, level);
            level = top;
        }
        maxMipLevel = level;
    }
    entry.maxMipLevel = static_cast<u8>(maxMipLevel);

    const auto& filter = currentSettings.textureFilter;
    N64TextureCache& cache = N64TextureCache::instance();
    // A local copy, since the YUV path of readTmemTexels doubles the variable it is given; each
    // further level sets it again.
    u32 line = entry.line;
    // The loop has no condition of its own; it ends at the returns for a depth upload or for the
    // last level.
    for (u32 level = 0;;) {
        if (readsPastTmemEnd(tex, line))
            logMessage(
                LOG_LEVEL_NOTICE,
                "Texture at TMEM word %u (line %u, %u x %u) reads past the end of TMEM; it wraps\n",
                tex.tmem, line, tex.realWidth, tex.realHeight);
        readTmemTexels(tex, buffer.get(), internalFormat, fetch, line);

        // Without a depth upload the decoded texels are uploaded as they are, so that the
        // texture never stays empty.
        if (depthTextureWanted() && loadDepthTexture(entry, buffer.get(), textureBytes)) {
            // The depth upload makes a single image, so the level count set above no longer holds.
            entry.maxMipLevel = 0;
            return true;
        }
        // The checksum goes along as the texture's identity and is 0 when loadHiresTile stopped
        // before computing it.
        if (cache.dumpEnabled && filter.txHiresEnable != 0 && filter.txDump != 0)
            hiresTexDumpTexture(buffer.get(), tex.realWidth, tex.realHeight, tex.realWidth,
                                internalFormat, (entry.format << 8) | entry.size,
                                static_cast<u32>(checksum64), static_cast<u32>(checksum64 >> 32));

        bool uploaded = false;
        // A filtered result has its own size and is uploaded as one level, so it is tried only for
        // textures without mipmaps.
        if (enhancementWanted() && maxMipLevel == 0 &&
            !(filter.txFilterIgnoreBG != 0 && backgroundCommandRunning()))
            uploaded = uploadFiltered(buffer.get(), tex.realWidth, tex.realHeight, internalFormat,
                                      entry, t & 1);
        if (!uploaded) {
            // Needed at each level, because halving can turn an even width into an odd one.
            // Alignment 2 also suits the later levels, so it is restored only after the last.
            setAlignmentForOddRows(tex.realWidth, internalFormat);
            graphics::TextureInitParams params;
            params.handle = graphics::ObjectId(entry.name);
            params.textureUnitIndex = t & 1;
            params.width = tex.realWidth;
            params.height = tex.realHeight;
            params.mipMapLevel = static_cast<s32>(level);
            params.mipMapLevels = static_cast<s32>(maxMipLevel + 1);
            params.format = graphicsParameters::RGBA;
            params.internalFormat = gfxContext->convertInternalFormat(internalFormat);
            params.dataType = dataType;
            params.data = buffer.get();
            gfxContext->initTexture2D(params);
        }

        if (level == maxMipLevel) {
            restoreAlignment();
            return true;
        }
        ++level;
        // level has just been raised, so with texture tile 0 the first smaller level reads tile 2.
        const u32 mipIndex = geometryState.textureTile + 1 + level;
        const TileDescriptor& mip = rdpState.tiles[mipIndex & 7];
        tex.tmem = mip.tmem;
        tex.palette = mip.palette;
        tex.maskS = static_cast<u8>(mip.masks);
        tex.maskT = static_cast<u8>(mip.maskt);
        line = mip.line;
        // The null load tile rules out taking the size from a texture rectangle, which describes
        // only the base image.
        const TileSizes sizes = calcTileSizes(mipIndex & 7, nullptr);
        tex.width = static_cast<u16>(sizes.width);
        tex.clampWidth = static_cast<u16>(sizes.clampWidth);
        tex.height = static_cast<u16>(sizes.height);
        tex.clampHeight = static_cast<u16>(sizes.clampHeight);
        // The output size is halved from the level before rather than taken from the tile, so the
        // levels form a full chain; no side goes below 1. Texel size and format stay those of
        // level 0, which the chosen fetcher depends on.
        if (tex.realWidth > 1)
            tex.realWidth /= 2;
        if (tex.realHeight > 1)
            tex.realHeight /= 2;
        entry.textureBytes += static_cast<u32>(tex.realWidth) * tex.realHeight * texelBytes;
    }
}

// Makes the entry describe the uploaded replacement in place of the N64 texture. scale is how many
// replacement texels span one N64 texel.
void applyHiresInfo(const HiresTextureInfo& info, TextureCacheEntry& entry, f32 scale) {
    const u32 format = info.format;
    const bool sixteenBit = format == graphicsParameters::RGB8 ||
                            format == graphicsParameters::RGBA4 ||
                            format == graphicsParameters::RGB5_A1;
    entry.textureBytes =
        static_cast<u32>(info.width) * static_cast<u32>(info.height) * (sixteenBit ? 2 : 4);
    // These comparisons need the N64 sizes, so they must come before realWidth and realHeight are
    // overwritten.
    if (entry.realWidth == 2 * entry.width)
        entry.clampS = 0;
    if (entry.realHeight == 2 * entry.height)
        entry.clampT = 0;
    entry.realWidth = static_cast<u16>(info.width);
    entry.realHeight = static_cast<u16>(info.height);
    // Coordinates remain in N64 texels: a 32-texel texture replaced by one of 128 has scale 4, and
    // 4 / 128 is 1 / 32. One factor serves both axes.
    entry.scaleS = info.width != 0 ? scale / info.width : 0.0f;
    entry.scaleT = info.height != 0 ? scale / info.height : 0.0f;
    entry.isHiresTexture = true;
}

// Returns false without uploading when fragment depth write is off, and the caller then uploads
// the texels as color.
bool loadDepthTexture(TextureCacheEntry& entry, const void* texels, u32 texelBytes) {
    if (currentSettings.generalEmulation.useFragmentDepthWrite == 0)
        return false;
    // Limits the reads to the texels the buffer really holds; depths beyond that stay 0.
    const u32 n = std::min(static_cast<u32>(entry.realWidth) * entry.realHeight, texelBytes / 2);
    std::vector<f32> depth(static_cast<size_t>(entry.realWidth) * entry.realHeight, 0.0f);
    const u8* bytes = static_cast<const u8*>(texels);
    for (u32 i = 0; i < n; ++i)
        depth[i] = static_cast<f32>(bytes[2 * i] | bytes[2 * i + 1] << 8) / 65535.0f;
    graphics::TextureInitParams params;
    params.handle = graphics::ObjectId(entry.name);
    params.width = entry.realWidth;
    params.height = entry.realHeight;
    params.format = graphicsParameters::RED;
    params.internalFormat = graphicsParameters::R16F;
    params.dataType = graphicsParameters::FLOAT;
    params.data = depth.data();
    gfxContext->initTexture2D(params);
    return true;
}

// Expects an entry whose address and size updateBackground has checked against RDRAM. It returns
// false only when memory runs out.
bool loadBackground(TextureCacheEntry& entry) {
    const BackgroundImage& image = geometryState.bgImage;
    u64 checksum64 = 0;
    const u32 bpl = (entry.width << entry.size) >> 1;
    if (hiresLibraryStarted != 0) {
        const u8* palette = hiresPalette(entry.size, entry.format, entry.palette);
        checksum64 = hiresTexChecksum(rdram().hostBase() + entry.address, entry.width, entry.height,
                                      (entry.format << 8) | entry.size, static_cast<s32>(bpl),
                                      palette, rdramRange(), paletteRange());
        HiresTextureInfo info{};
        if (hiresTexLookup(entry.crc, 0, static_cast<u32>(checksum64),
                           static_cast<u32>(checksum64 >> 32), nullptr, info) &&
            info.width > 0 && info.height > 0 && info.data != nullptr) {
            uploadHires(info, entry, 0);
            applyHiresInfo(info, entry, static_cast<f32>(info.width) / image.width);
            return true;
        }
    }

    // Backgrounds take their palette mode from the format alone: CI adds 8 * 5 = 40, the start of
    // palette mode 2, and other formats use the rows without a palette. An 8-bit CI image gets row
    // 47.
    const u32 row = (entry.size + (entry.format == IMAGE_FORMAT_CI ? 8 : 0)) * 5 + entry.format;
    const TextureFormatParams& params = textureFormatTable()[row % 80];
    const bool wide = params.autoFormat == texformat::RGBA8;
    const u32 internalFormat = wide ? params.glInternalFormat32 : params.glInternalFormat16;
    const u32 dataType = wide ? params.glType32 : params.glType16;
    const TexelFetcher fetch = wide ? params.fetch32 : params.fetch16;
    const u32 textureBytes = static_cast<u32>(entry.realWidth) * entry.realHeight * (wide ? 4 : 2);
    entry.textureBytes = textureBytes;

    // The fetches read whole 32-bit texels, so the copy is padded to them.
    Buffer src = allocate(static_cast<size_t>(bpl) * entry.height + 8);
    if (!src)
        return false;
    std::memset(src.get(), 0, static_cast<size_t>(bpl) * entry.height + 8);
    copyRDRAMBytesMasked(entry.address, src.get(), 0, 0xFFFFFFFFu, bpl * entry.height);
    Buffer dst = allocate(textureBytes);
    if (!dst)
        return false;

    u32* out32 = reinterpret_cast<u32*>(dst.get());
    u16* out16 = reinterpret_cast<u16*>(dst.get());
    size_t n = 0;
    for (u32 y = 0; y < entry.realHeight; ++y) {
        // Output rows and columns past the image repeat its last row or column, which also keeps
        // the reads inside the copy.
        const u8* rowStart = src.get() + std::min<u32>(y, entry.height - 1) * bpl;
        for (u32 x = 0; x < entry.realWidth; ++x) {
            // The swizzle is 0 on all rows, because RDRAM does not swap the halves of odd rows as
            // TMEM does.
            const u32 texel = fetch(rowStart, static_cast<u16>(std::min<u32>(x, entry.width - 1)),
                                    0, static_cast<u8>(entry.palette));
            if (wide)
                out32[n++] = texel;
            else
                out16[n++] = static_cast<u16>(texel);
        }
    }

    if (depthTextureWanted() && loadDepthTexture(entry, dst.get(), textureBytes))
        return true;
    const auto& filter = currentSettings.textureFilter;
    if (N64TextureCache::instance().dumpEnabled && filter.txHiresEnable != 0 && filter.txDump != 0)
        hiresTexDumpTexture(dst.get(), entry.realWidth, entry.realHeight, entry.realWidth,
                            internalFormat, (entry.format << 8) | entry.size,
                            static_cast<u32>(checksum64), static_cast<u32>(checksum64 >> 32));
    bool uploaded = false;
    if (enhancementWanted() && filter.txFilterIgnoreBG == 0)
        uploaded =
            uploadFiltered(dst.get(), entry.realWidth, entry.realHeight, internalFormat, entry, 0);
    if (!uploaded) {
        setAlignmentForOddRows(entry.realWidth, internalFormat);
        graphics::TextureInitParams upload;
        upload.handle = graphics::ObjectId(entry.name);
        upload.width = entry.realWidth;
        upload.height = entry.realHeight;
        upload.format = graphicsParameters::RGBA;
        upload.internalFormat = gfxContext->convertInternalFormat(internalFormat);
        upload.dataType = dataType;
        upload.data = dst.get();
        gfxContext->initTexture2D(upload);
    }
    restoreAlignment();
    return true;
}

// Finds or creates the cache entry for the current background and binds it to tile 0. A background
// that is invalid or cannot be loaded leaves the binding as it was.
void updateBackground() {
    N64TextureCache& cache = N64TextureCache::instance();
    const BackgroundImage& image = geometryState.bgImage;
    // 64-bit arithmetic keeps huge sizes from wrapping. The cast to 32 bits below is reached only
    // after both sides passed the limit, when the byte count fits.
    const u64 bytes64 = ((static_cast<u64>(image.width) * image.height) << (image.size & 3)) >> 1;
    const EmulatedMemory memory = rdram();
    if (image.width == 0 || image.height == 0 || image.width > MAX_BACKGROUND_SIDE ||
        image.height > MAX_BACKGROUND_SIDE ||
        !memory.contains(image.address, static_cast<u32>(bytes64))) {
        logMessage(LOG_LEVEL_ERROR, "Background image at 0x%08x (%u x %u) is not inside RDRAM\n",
                   image.address, image.width, image.height);
        return;
    }
    const u32 bytes = static_cast<u32>(bytes64);
    u32 h = XXH32(memory.hostBase() + image.address, bytes, 0xFFFFFFFF);
    // The same image with another palette is another texture, so the palette's checksum is hashed
    // in: one of 16 for 4-bit texels, the whole palette for 8-bit ones.
    if ((rdpState.otherModeH & 0xC000) != 0 || image.format == IMAGE_FORMAT_CI) {
        if (image.size == PIXEL_SIZE_4BIT)
            h = XXH32(&rdpState.paletteCRC[image.palette & 15], 4, h);
        else if (image.size == PIXEL_SIZE_8BIT)
            h = XXH32(&rdpState.paletteCRC256, 4, h);
    }
    // Equal bytes can be read as images of different shape or format, so these fields are part of
    // the key.
    const u32 keyWords[4] = {image.width, image.height, image.format, image.size};
    const u32 key = XXH32(keyWords, sizeof keyWords, h);

    if (TextureCacheEntry* cached = cache.reuseTexture(key)) {
        // Clamping is not part of the key, so a cached entry may carry the flags of an earlier use
        // and has to be updated.
        cached->clampS = image.clampS;
        cached->clampT = image.clampT;
        cache.setTileTexture(0, cached);
        ++cache.hitCount;
        return;
    }

    ++cache.missCount;
    TextureCacheEntry& entry = cache.addTexture(key);
    entry.address = image.address;
    entry.format = static_cast<u16>(image.format);
    entry.size = static_cast<u16>(image.size & 3);
    entry.palette = image.palette;
    // All three sizes are equal and the masks are 0, so the background is decoded once without
    // repeats or mirroring.
    entry.width = entry.clampWidth = entry.realWidth = static_cast<u16>(image.width);
    entry.height = entry.clampHeight = entry.realHeight = static_cast<u16>(image.height);
    entry.maskS = entry.maskT = 0;
    entry.mirrorS = entry.mirrorT = 0;
    entry.line = 0;
    entry.tmem = 0;
    entry.frameBufferTexture = 0;
    entry.clampS = image.clampS;
    entry.clampT = image.clampT;
    entry.tileScaleS = entry.tileScaleT = 1.0f;
    entry.offsetS = entry.offsetT = 0.5f;
    // Set before loadBackground, because a hi-res or filtered image replaces these scales through
    // applyHiresInfo.
    entry.scaleS = 1.0f / image.width;
    entry.scaleT = 1.0f / image.height;
    if (!loadBackground(entry)) {
        logMessage(LOG_LEVEL_ERROR, "No memory for a background image of %u x %u\n", image.width,
                   image.height);
        // The entry was added before its texels existed, so a failed load must take it out again
        // or a later lookup would find an empty texture. It is still the newest one here.
        cache.removeNewestTexture();
        return;
    }
    // Comes after the load, since entry.textureBytes gets its final value there.
    cache.enforceByteBudget(&entry);
    cache.setTileTexture(0, &entry);
}
