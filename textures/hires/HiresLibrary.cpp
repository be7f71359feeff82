// The hi-res texture library: its one instance, options, checksums, enhancement passes, look-ups
// and dumps.
#include "textures/hires/HiresLibrary.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

#include "core/Log.h"
#include "core/Osal.h"
#include "core/PluginFolder.h"
#include "core/SettingsRecord.h"
#include "textures/filters/TextureFilters.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/HiresTextureCache.h"
#include "textures/hires/ImageFiles.h"
#include "textures/hires/Stripes.h"
#include "textures/hires/TextureConverter.h"
#include "textures/hires/TextureStore.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

using namespace hiresoption;

// These fields have to agree with the masks in TextureFilters.h, since the option words built here
// are passed on to applyTextureFilter.
constexpr u32 FILTER_BITS = 0xFF;
constexpr u32 MODE_BITS = 0xF00;
constexpr u32 DEPOSTERIZE = 0x1000;
constexpr u32 MODE_HQ2X = 0x300, MODE_HQ4X = 0x500, MODE_2XBRZ = 0x800, MODE_6XBRZ = 0xC00;
// Checksums read at most this many bytes; larger rectangles are no texture.
constexpr u64 MAX_CHECKSUM_BYTES = 64ull * 1024 * 1024;

// Everything the library keeps between calls. An instance can exist without being ready: after a
// null path it has no converter and no caches, and after a failed buffer allocation it can still
// look up textures but neither enhance nor dump them.
struct HiresTextureLibrary {
    u32 threadCount = 1;
    // Owned by WorkBufferPool. Filter passes write to them in turn, and results handed to callers
    // may point into them.
    u8* workBuffers[2] = {nullptr, nullptr};
    s32 maxWidth = 0, maxHeight = 0, maxBpp = 0;
    // Starts as the options given to hiresTexInit, but the PACK_KIND bits are cleared while the
    // pack cache is empty, so it can differ from hiresLibraryOptions.
    u32 options = 0;
    // 0 turns the memory cache off for both filtering and look-ups.
    s32 cacheSize = 0;
    std::wstring ident;
    std::wstring dumpPath;
    std::unique_ptr<TextureConverter> converter;
    std::unique_ptr<MemoryTextureCache> memoryCache;
    std::unique_ptr<HiresTextureCache> packCache;
    // Set only when both work buffers exist; filtering, dumping and palette conversion depend on
    // it.
    bool ready = false;

    ~HiresTextureLibrary() {
        packCache.reset();
        memoryCache.reset();
        WorkBufferPool::instance().release();
        converter.reset();
    }
    // Texels that fit one work buffer.
    u64 bufferTexels() const {
        // The smaller buffer counts, because passes swap between the two and either may have to
        // hold the result. The division by 4 is for RGBA8 texels.
        const WorkBufferPool& pool = WorkBufferPool::instance();
        return std::min(pool.bufferSize(0), pool.bufferSize(1)) / 4;
    }
};

// Null before hiresTexInit and after hiresTexShutdown; the entry points check for that and report
// failure or 0.
HiresTextureLibrary* library = nullptr;

// Works on integers, because an address computed for a checksum may lie outside the memory block,
// where comparing pointers is not defined. The end is exclusive, and a range with a null begin
// contains nothing.
bool insideRange(uintptr_t at, const ByteRange& range) {
    const auto begin = reinterpret_cast<uintptr_t>(range.begin);
    const auto end = reinterpret_cast<uintptr_t>(range.end);
    return range.begin != nullptr && at >= begin && at < end;
}

// The little-endian word at `at`, with bytes outside the range read as 0.
u32 wordAt(uintptr_t at, const ByteRange& range) {
    // With the first and last byte inside, the two between are inside as well. The last test
    // rejects an address so high that adding 3 wraps round.
    if (insideRange(at, range) && insideRange(at + 3, range) && at + 3 > at) {
        const u8* p = range.begin + (at - reinterpret_cast<uintptr_t>(range.begin));
        return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
               static_cast<u32>(p[3]) << 24;
    }
    // The word crosses an edge of the range or lies outside it, so its bytes are tested one at a
    // time and the missing ones stay 0.
    u32 word = 0;
    for (u32 j = 0; j < 4; ++j)
        if (insideRange(at + j, range))
            word |= static_cast<u32>(range.begin[at + j - reinterpret_cast<uintptr_t>(range.begin)])
                    << (8 * j);
    return word;
}

u32 rotl4(u32 v) {
    return v << 4 | v >> 28;
}

// The rows of a checksum from the bottom up: calls onWord(word) for every word read and returns
// the sum. rowBytes may be below 4; then the one word starts before the row.
template <typename OnWord>
u32 checksumRows(uintptr_t src, s32 rowBytes, s32 height, s32 bpl, const ByteRange& range,
                 OnWord onWord) {
    u32 c = 0;
    for (s32 r = height - 1; r >= 0; --r) {
        // The row offset is signed, so a negative bpl walks backwards through memory. Staying in
        // integers means that no pointer outside the block is formed; wordAt tests the address
        // later.
        const uintptr_t row = src + static_cast<uintptr_t>(static_cast<intptr_t>(r) * bpl);
        u32 t = 0;
        // Words are taken from the end of the row towards its start. For 10 bytes the offsets are
        // 6 and 2, and bytes 0 and 1 are not read. For 2 bytes the single offset is -2, which the
        // do-while form still visits.
        s32 i = rowBytes - 4;
        do {
            const u32 w = wordAt(row + static_cast<uintptr_t>(static_cast<intptr_t>(i)), range);
            onWord(w);
            // Mixing in the offset, together with the rotation, makes the sum depend on where a
            // word stands and not only on its value.
            t = w ^ static_cast<u32>(i);
            c = rotl4(c) + t;
            i -= 4;
        } while (i >= 0);
        // t still holds the last word read, the leftmost of the row; combining it with the row
        // number makes the order of rows count.
        c += t ^ static_cast<u32>(r);
    }
    return c;
}

// Bounds the work before any memory is read. A row below 4 bytes counts as 4, since checksumRows
// reads one whole word for it, and the product is taken in 64 bits so that it cannot overflow.
bool checksumSizeOk(s32 width, s32 height, s32 rowBytes) {
    return width > 0 && height > 0 && width <= 0x10000 && height <= 0x10000 &&
           static_cast<u64>(rowBytes < 4 ? 4 : rowBytes) * static_cast<u64>(height) <=
               MAX_CHECKSUM_BYTES;
}

// Gives a key for texels that came without one. 0 stands for no key: a null source, an unknown
// format or a size beyond the 32-bit length that crc32 takes.
u32 computeDataCrc(const void* src, s32 width, s32 height, u32 format) {
    if (src == nullptr)
        return 0;
    const u64 bytes = textureBytesFor(width, height, format);
    if (bytes == 0 || bytes > 0xFFFFFFFFu)
        return 0;
    return static_cast<u32>(crc32(0, static_cast<const Bytef*>(src), static_cast<uInt>(bytes)));
}

// One pass of the filter dispatcher over src into dst, split into stripes of rows.
bool runFilterPass(const HiresTextureLibrary& lib, const u8* src, u8* dst, s32 width, s32 height,
                   s32 scale, u32 passOptions) {
    const StripePlan plan = planStripes(lib.threadCount, height);
    const auto* in = reinterpret_cast<const u32*>(src);
    auto* out = reinterpret_cast<u32*>(dst);
    if (plan.count <= 1) {
        applyTextureFilter(in, width, height, out, passOptions, 0);
        return true;
    }
    // Tables the stripes share are built here, never inside a stripe thread.
    prepareTextureFilters(passOptions);
    return runStripes(plan.count, [&](u32 i) {
        // Stripes have plan.rows rows each, except the last, which takes whatever remains of the
        // height.
        const s32 first = static_cast<s32>(i) * plan.rows;
        const s32 rows = i + 1 < plan.count ? plan.rows : height - first;
        // Counts source texels. The destination is wider and higher by the scale, hence the factor
        // squared: at width 64 and scale 2, a stripe from row 32 starts at texel 2048 of the
        // source and 8192 of the destination, which is row 64 of 128 texels.
        const size_t offset = static_cast<size_t>(first) * width;
        // The stripe number doubles as the scratch buffer index, so stripes running together do
        // not share scratch memory.
        applyTextureFilter(in + offset, width, rows, out + offset * scale * scale, passOptions, i);
    });
}

} // namespace

// Translates the settings into one option word. A filter or enhancement setting outside its table
// adds no bits.
u32 composeHiresOptions() {
    const auto& f = currentSettings.textureFilter;
    // Both tables are indexed by the setting's value, so their order is part of the settings
    // format. It does not follow the size of the bits: enhancement setting 8 gives 0x500 and
    // setting 9 gives 0x800.
    static constexpr u32 filters[7] = {0, 1, 2, 3, 4, 0x10, 0x20};
    static constexpr u32 modes[14] = {0,     0,     0x100, 0x200, 0x300, 0x600, 0x400,
                                      0x700, 0x500, 0x800, 0x900, 0xA00, 0xB00, 0xC00};
    u32 options = 0;
    if (f.txFilterMode >= 0 && f.txFilterMode < 7)
        options |= filters[f.txFilterMode];
    if (f.txEnhancementMode >= 0 && f.txEnhancementMode < 14)
        options |= modes[f.txEnhancementMode];
    if (f.txDeposterize != 0)
        options |= DEPOSTERIZE;
    if (f.txHiresEnable != 0)
        options |= PACK_KIND_HIRES;
    if (f.txCacheCompression != 0)
        options |= COMPRESS_MEMORY_CACHE | COMPRESS_PACK_CACHE;
    if (f.txSaveCache != 0)
        options |= SAVE_MEMORY_CACHE | SAVE_PACK_CACHE;
    if (f.txForce16bpp != 0)
        options |= FORCE_16BPP_PACK | FORCE_16BPP_FILTERED;
    if (f.txHiresFullAlphaChannel != 0)
        options |= FULL_ALPHA;
    if (f.txDump != 0)
        options |= DUMP;
    return options;
}

// Fills in the three format fields that belong together. Formats without a case of their own keep
// the RGBA byte upload set first.
void setHiresFormat(u32 internalFormat, HiresTextureInfo& info) {
    using namespace hiresformat;
    info.format = internalFormat;
    info.textureFormat = RGBA;
    info.pixelType = UNSIGNED_BYTE;
    switch (internalFormat) {
    case RGB8:
        info.textureFormat = RGB;
        info.pixelType = UNSIGNED_SHORT_5_6_5;
        break;
    case RGBA4:
        info.pixelType = UNSIGNED_SHORT_4_4_4_4;
        break;
    case RGB5_A1:
        info.pixelType = UNSIGNED_SHORT_5_5_5_1;
        break;
    default:
        break;
    }
}

// Picks the enlargement that still fits the size limits. A mode that is too large falls back to
// the 2x mode of its own family, and when that does not fit either, nothing is enlarged.
HiresScale chooseHiresScale(u32 mode, s32 width, s32 height, s32 maxWidth, s32 maxHeight) {
    // Divides the limit rather than multiplying the side, which cannot overflow. With a limit of
    // 1024, scale 4 accepts sides up to 256.
    auto fits = [&](s32 scale) { return width <= maxWidth / scale && height <= maxHeight / scale; };
    if (mode == 0 || mode > MODE_6XBRZ)
        return {};
    if (mode == MODE_HQ4X) {
        if (fits(4))
            return {MODE_HQ4X, 4};
        if (fits(2))
            return {MODE_HQ2X, 2};
        return {};
    }
    if (mode > MODE_2XBRZ) {
        // The factor is part of the mode: 0x900 gives 3 and 0xC00 gives 6. There is no step in
        // between on fallback, so 6x that does not fit goes straight to 2x.
        const s32 scale = static_cast<s32>(mode >> 8) - 6;
        if (fits(scale))
            return {mode, scale};
        if (fits(2))
            return {MODE_2XBRZ, 2};
        return {};
    }
    // The modes left over here enlarge by two.
    if (fits(2))
        return {mode, 2};
    return {};
}

u32 rowChecksum(const u8* src, s32 width, s32 height, u32 size, s32 bpl, ByteRange readable) {
    if (width <= 0 || height <= 0)
        return 0;
    // Texel size 0 means half a byte, and each step up doubles it: 16 texels are 8 bytes at size 0
    // and 32 bytes at size 2. A width large enough to overflow the cast exceeds 65536 and is
    // refused by the next check.
    const s32 rowBytes = static_cast<s32>((static_cast<s64>(width) << (size & 3)) >> 1);
    if (!checksumSizeOk(width, height, rowBytes))
        return 0;
    return checksumRows(reinterpret_cast<uintptr_t>(src), rowBytes, height, bpl, readable,
                        [](u32) {});
}

u64 computeChecksum64(const u8* src, s32 width, s32 height, u32 size, s32 bpl, const u8* palette,
                      ByteRange texelMemory, ByteRange paletteMemory) {
    const u32 texelSize = size & 0xFF;
    // The checksum without a palette is worked out first, as every early exit below and the zero
    // case at the end return it.
    const u64 plain = rowChecksum(src, width, height, texelSize, bpl, texelMemory);
    if (palette == nullptr || texelSize > 1 || width <= 0 || height <= 0)
        return plain;
    const s32 rowBytes = texelSize == 0 ? width >> 1 : width;
    if (!checksumSizeOk(width, height, rowBytes))
        return plain;
    // The highest palette index the texels use. Only that part of the palette enters the checksum,
    // so changes to unused entries do not turn the texture into a different one.
    u32 largest = 0;
    u32 c = 0;
    if (texelSize == 0) {
        c = checksumRows(reinterpret_cast<uintptr_t>(src), rowBytes, height, bpl, texelMemory,
                         [&](u32 w) {
                             // Looks at the eight 4-bit indices of a word and stops once 15 is
                             // found, as no index can be higher.
                             for (u32 k = 0; k < 8 && largest < 15; ++k)
                                 largest = std::max(largest, (w >> (4 * k)) & 15);
                         });
    } else {
        c = checksumRows(reinterpret_cast<uintptr_t>(src), rowBytes, height, bpl, texelMemory,
                         [&](u32 w) {
                             for (u32 k = 0; k < 4 && largest < 255; ++k)
                                 largest = std::max(largest, (w >> (8 * k)) & 255);
                         });
    }
    // Checksums the used entries as a single row of 16-bit texels. If the highest index is 9, that
    // is 10 entries or 20 bytes. With only row 0, the row pitch passed here has no effect.
    const u64 p = rowChecksum(palette, static_cast<s32>(largest + 1), 1, 2,
                              texelSize == 0 ? 32 : 512, paletteMemory);
    // Texels go into the low half and the palette into the high half, which lets hiresTexLookup
    // search by the low half alone.
    const u64 checksum = c | p << 32;
    // hiresTexLookup takes 0 to mean no checksum, so a sum that happens to be 0 is replaced.
    return checksum != 0 ? checksum : plain;
}

bool hiresTexInit(s32 maxWidth, s32 maxHeight, s32 maxBpp, u32 options, s32 cacheSize,
                  const wchar_t* cachePath, const wchar_t* dumpPath, const wchar_t* packPath,
                  const wchar_t* ident, HiresProgressCallback callback) {
    // One library at a time: hiresTexShutdown has to run before another can be set up.
    if (library != nullptr)
        return false;
    auto lib = std::make_unique<HiresTextureLibrary>();
    // With a null path the library is still created and the call succeeds, but it stays not ready
    // and without caches, so its other functions decline to work.
    if (cachePath != nullptr && dumpPath != nullptr && packPath != nullptr) {
        lib->options = options;
        lib->converter = std::make_unique<TextureConverter>();
        lib->threadCount = hiresThreadCount();
        lib->maxWidth = std::clamp(maxWidth, 0, HIRES_MAX_SIDE);
        lib->maxHeight = std::clamp(maxHeight, 0, HIRES_MAX_SIDE);
        lib->maxBpp = maxBpp;
        lib->cacheSize = cacheSize;
        lib->dumpPath = dumpPath;
        // The title comes from the ROM header: it becomes a folder and file names.
        if (ident != nullptr && std::wcscmp(ident, L"DEFAULT") != 0)
            lib->ident = safeFileNamePart(ident);
        WorkBufferPool& pool = WorkBufferPool::instance();
        // Failure here is not fatal. Packs are still loaded below, and only what needs the buffers
        // is turned off through the ready flag.
        if (pool.init(static_cast<u32>(lib->maxWidth), static_cast<u32>(lib->maxHeight))) {
            lib->workBuffers[0] = pool.buffer(0);
            lib->workBuffers[1] = pool.buffer(1);
        } else {
            logMessage(LOG_LEVEL_ERROR,
                       "No memory for the hi-res texture work buffers (%d x %d): textures are "
                       "neither enhanced nor dumped\n",
                       lib->maxWidth, lib->maxHeight);
        }
        lib->memoryCache = std::make_unique<MemoryTextureCache>(options, cacheSize, cachePath,
                                                                lib->ident, callback);
        lib->packCache =
            std::make_unique<HiresTextureCache>(lib->maxWidth, lib->maxHeight, maxBpp, options,
                                                cachePath, packPath, lib->ident, callback);
        // Without any pack texture the kind bits are cleared, which spares hiresTexLookup its pack
        // searches and, unless dumping is on, lets hiresTexChecksum return at once.
        if (lib->packCache->empty())
            lib->options &= ~PACK_KIND;
        lib->ready = lib->workBuffers[0] != nullptr && lib->workBuffers[1] != nullptr;
    }
    // Set last, so the other entry points see either no library or a fully built one.
    library = lib.release();
    return true;
}

// Does nothing when no library exists, so a second call has no effect. The destructor also
// releases the work buffers, which ends the life of results pointing into them.
void hiresTexShutdown() {
    delete library;
    library = nullptr;
}

bool hiresTexSaveCaches() {
    if (library == nullptr || !library->memoryCache || !library->packCache)
        return false;
    library->memoryCache->save();
    // Stays true when there is nothing to save; a cache whose save option is off or that is empty
    // cannot make the call fail.
    bool ok = true;
    if ((library->memoryCache->storeOptions() & SAVE_MEMORY_CACHE) != 0 &&
        !library->memoryCache->empty())
        ok = library->memoryCache->fileInSync;
    HiresTextureCache& packs = *library->packCache;
    // Written only when its contents differ from the file. A store marked aborted is left out, so
    // it does not replace the file on disk.
    if ((packs.storeOptions() & SAVE_PACK_CACHE) != 0 && !packs.fileInSync && !packs.aborted &&
        !packs.empty()) {
        packs.fileInSync = packs.save();
        ok = ok && packs.fileInSync;
    }
    return ok;
}

bool hiresTexFilter(const void* source, s32 width, s32 height, u32 glFormat, u32 keyLow,
                    u32 keyHigh, HiresTextureInfo& info) {
    HiresTextureLibrary* lib = library;
    if (lib == nullptr || !lib->ready || source == nullptr || width <= 0 || height <= 0)
        return false;
    u64 key = keyLow | static_cast<u64>(keyHigh) << 32;
    if (lib->cacheSize != 0) {
        // The caller gave no key, so the texels themselves supply one.
        if (key == 0)
            key = computeDataCrc(source, width, height, glFormat);
        // Only keys without a high half are searched here, which includes the CRC made above. Full
        // 64-bit keys are searched by hiresTexLookup, while the result below is stored under
        // either kind.
        if ((key >> 32) == 0 && lib->memoryCache->get(key, info))
            return true;
    }
    const u8* current = static_cast<const u8*>(source);
    u32 format = glFormat;
    // Results go back to 16 bits per texel when the depth limit or the option asks for it.
    const bool reduce = lib->maxBpp < 32 || (lib->options & FORCE_16BPP_FILTERED) != 0;
    // The filters need at least 4 pixels in each direction. Smaller images, and those with no
    // filter, enhancement or reduction to do, skip the block and are passed on as they came.
    if (width >= 4 && height >= 4 &&
        ((lib->options & 0xFFF) != 0 || (glFormat == hiresformat::RGBA8 && reduce))) {
        const u64 capacity = lib->bufferTexels();
        // Backgrounds bring sizes of the game's choosing.
        if (static_cast<u64>(width) * static_cast<u64>(height) > capacity) {
            logMessage(LOG_LEVEL_NOTICE,
                       "Texture of %d x %d is larger than the enhancement buffers; left as it is\n",
                       width, height);
            return false;
        }
        u8* const* buffers = lib->workBuffers;
        // The filters work on RGBA8 only, so other formats are first converted into buffer 0.
        if (format != hiresformat::RGBA8) {
            if (!lib->converter->convert(current, buffers[0], width, height, format,
                                         hiresformat::RGBA8, true))
                return false;
            current = buffers[0];
            format = hiresformat::RGBA8;
        }
        const HiresScale choice = chooseHiresScale(lib->options & MODE_BITS, width, height,
                                                   lib->maxWidth, lib->maxHeight);
        bool scaling = choice.mode != 0 && choice.scale > 1;
        const u32 filterBits = lib->options & FILTER_BITS;
        // The deposterize bit goes along with a scaling or filter pass; it does not start one of
        // its own.
        u32 passOptions = (scaling ? choice.mode : 0) | filterBits | (lib->options & DEPOSTERIZE);
        // Enlarging and filtering are separate passes, so there are at most two.
        const int passes = (scaling ? 1 : 0) + (filterBits != 0 ? 1 : 0);
        for (int pass = 0; pass < passes; ++pass) {
            // Writes to the buffer that does not hold the input, because a pass cannot read and
            // overwrite the same memory. When the input is the caller's own RGBA8 source, buffer 0
            // is taken.
            u8* target = current == buffers[0] ? buffers[1] : buffers[0];
            const s32 scale = scaling ? choice.scale : 1;
            // Checked in 64 bits before each pass, since the size may just have grown and the
            // output has to fit the smaller buffer.
            if (static_cast<u64>(width) * scale * static_cast<u64>(height) * scale > capacity)
                return false;
            if (!runFilterPass(*lib, current, target, width, height, scale, passOptions))
                return false;
            current = target;
            // The enlargement is done once. Clearing the mode bits makes the second pass a plain
            // filter at scale 1: a 64 x 32 texture at 2x becomes 128 x 64 in the first pass and
            // keeps that size in the second.
            if (scaling) {
                width *= scale;
                height *= scale;
                scaling = false;
                passOptions &= ~MODE_BITS;
            }
        }
        if (reduce) {
            // An RGBA8 source is reduced to RGBA4, while a source that was converted to RGBA8
            // above returns to its own format.
            const u32 target = glFormat == hiresformat::RGBA8 ? hiresformat::RGBA4 : glFormat;
            u8* into = current == buffers[0] ? buffers[1] : buffers[0];
            if (!lib->converter->convert(current, into, width, height, hiresformat::RGBA8, target,
                                         true))
                return false;
            current = into;
            format = target;
        }
    }
    info = {};
    // Points at the caller's source when nothing was done, otherwise at a work buffer that a later
    // filter, look-up or dump may overwrite, so the caller must use it before then.
    info.data = const_cast<u8*>(current);
    info.width = width;
    info.height = height;
    info.isHiresTexture = 0;
    setHiresFormat(format, info);
    if (lib->cacheSize != 0)
        lib->memoryCache->add(key, info);
    return true;
}

// Searches from the most to the least exact: the pack cache by the full checksum, then by the
// texel half alone with the given palette applied, and last the memory cache by key.
bool hiresTexLookup(u32 keyLow, u32 keyHigh, u32 checksumLow, u32 checksumHigh, const u8* palette,
                    HiresTextureInfo& info) {
    HiresTextureLibrary* lib = library;
    if (lib == nullptr || !lib->packCache)
        return false;
    const u64 checksum = checksumLow | static_cast<u64>(checksumHigh) << 32;
    if ((lib->options & PACK_KIND) != 0 && checksum != 0) {
        // A separate result, so that a colour-index match that is turned down does not reach the
        // caller's info.
        HiresTextureInfo found{};
        // A colour-index image needs a palette to become colours; without one it is no match.
        if (lib->packCache->get(checksum, found) && found.format != hiresformat::COLOR_INDEX8) {
            info = found;
            return true;
        }
        if (lib->packCache->get(checksumLow, found)) {
            if (found.format != hiresformat::COLOR_INDEX8) {
                info = found;
                return true;
            }
            u8* const* buffers = lib->workBuffers;
            const u64 bytes = textureBytesFor(found.width, found.height, hiresformat::RGB5_A1);
            // Conversion needs a palette and a work buffer with room for two bytes per texel;
            // otherwise the search goes on in the memory cache.
            if (palette != nullptr && lib->ready && bytes <= lib->bufferTexels() * 4) {
                // The found texels may themselves lie in a work buffer, and converting in place
                // would overwrite indices not yet read.
                u8* into = found.data == buffers[0] ? buffers[1] : buffers[0];
                u16 entries[256];
                // Copied because the byte pointer need not be aligned for 16-bit reads. It must
                // give access to 512 bytes, even for an image that uses few colours.
                std::memcpy(entries, palette, sizeof entries);
                lib->converter->convertIndexed(static_cast<const u8*>(found.data),
                                               reinterpret_cast<u16*>(into), found.width,
                                               found.height, entries);
                info = {};
                info.data = into;
                info.width = found.width;
                info.height = found.height;
                info.isHiresTexture = 1;
                setHiresFormat(hiresformat::RGB5_A1, info);
                // Stored under the full checksum, so the next look-up with the same palette can
                // match in the first search without converting again.
                lib->packCache->add(checksum, info, 0);
                return true;
            }
        }
    }
    const u64 key = keyLow | static_cast<u64>(keyHigh) << 32;
    // Key 0 means that the caller has none.
    if (lib->cacheSize != 0 && key != 0 && lib->memoryCache)
        return lib->memoryCache->get(key, info);
    return false;
}

u64 hiresTexChecksum(const u8* address, s32 width, s32 height, u32 size, s32 bpl, const u8* palette,
                     ByteRange texelMemory, ByteRange paletteMemory) {
    // The sum is only of use for matching packs or naming dumps, so the work is skipped when
    // neither is on.
    if (library == nullptr || (library->options & (DUMP | PACK_KIND)) == 0)
        return 0;
    return computeChecksum64(address, width, height, size, bpl, palette, texelMemory,
                             paletteMemory);
}

bool hiresTexDumpTexture(const void* source, s32 width, s32 height, s32 rowPitch, u32 glFormat,
                         u32 n64Format, u32 checksumLow, u32 checksumHigh) {
    HiresTextureLibrary* lib = library;
    if (lib == nullptr || !lib->ready || (lib->options & DUMP) == 0 || source == nullptr ||
        width <= 0 || height <= 0 || rowPitch < width)
        return false;
    const u8* data = static_cast<const u8*>(source);
    if (glFormat != hiresformat::RGBA8) {
        // Measured with the row pitch and not the width, because the conversion below covers the
        // padding at the end of the rows too. That keeps the pitch the same for writePng.
        if (static_cast<u64>(rowPitch) * static_cast<u64>(height) > lib->bufferTexels())
            return false;
        if (!lib->converter->convert(source, lib->workBuffers[0], rowPitch, height, glFormat,
                                     hiresformat::RGBA8, true))
            return false;
        data = lib->workBuffers[0];
    }
    if (lib->dumpPath.empty() || lib->ident.empty())
        return false;
    const std::wstring folder = lib->dumpPath + L"/" + lib->ident + L"/Brackwin";
    if (osal_is_directory(folder.c_str()) == 0 && osal_mkdirp(folder.c_str()) != 0) {
        logMessage(LOG_LEVEL_ERROR, "Cannot create the texture dump folder %s\n",
                   narrowPath(folder).c_str());
        return false;
    }
    wchar_t name[256];
    const u32 format = (n64Format >> 8) & 0xFF, texelSize = n64Format & 0xF;
    // Format 2 has a palette, so its file name also carries the palette half of the checksum;
    // dumps of one image with different palettes then do not overwrite each other.
    const int written =
        format == 2
            ? std::swprintf(name, 256, L"/%ls#%08X#%01X#%01X#%08X_ciByRGBA.png", lib->ident.c_str(),
                            checksumLow, format, texelSize, checksumHigh)
            : std::swprintf(name, 256, L"/%ls#%08X#%01X#%01X_all.png", lib->ident.c_str(),
                            checksumLow, format, texelSize);
    // swprintf reports a name that does not fit as a negative value rather than a shortened
    // length.
    if (written < 0)
        return false;
    const std::string path = narrowPath(folder + name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        logMessage(LOG_LEVEL_ERROR, "Cannot write the texture dump %s\n", path.c_str());
        return false;
    }
    const bool ok = writePng(data, file, width, height, rowPitch * 4);
    // Closing comes first in the condition, so it happens even after a failed write. Its result
    // counts as well, since buffered data may only fail to reach the disk at that point, and an
    // incomplete file is removed.
    if (std::fclose(file) != 0 || !ok) {
        std::remove(path.c_str());
        logMessage(LOG_LEVEL_ERROR, "Writing the texture dump %s failed\n", path.c_str());
        return false;
    }
    return true;
}

namespace {

// Uses the configured folder only if it is an absolute path; an empty, missing or relative one
// gives the default inside the plugin folder.
std::wstring settingsFolder(const wchar_t* setting, const wchar_t* fallback) {
    if (setting != nullptr && setting[0] != L'\0' && osal_is_absolute_path(setting) != 0)
        return setting;
    return pluginFolder() + fallback;
}

} // namespace

void startHiresLibrary(const char* romName, s32 maxTextureSize, HiresProgressCallback callback) {
    const auto& f = currentSettings.textureFilter;
    // A library already started is left alone, and none is created while packs, enhancement and
    // filtering are all off.
    if (hiresLibraryStarted != 0 ||
        (f.txHiresEnable == 0 && f.txEnhancementMode == 0 && f.txFilterMode == 0))
        return;
    const u32 options = composeHiresOptions();
    std::wstring ident;
    // Takes at most 32 characters. Going through u8 keeps bytes above 127 positive, so they become
    // 128 to 255 instead of negative character codes.
    for (size_t i = 0; romName != nullptr && romName[i] != '\0' && i < 32; ++i)
        ident += static_cast<wchar_t>(static_cast<u8>(romName[i]));
    const std::wstring pack = settingsFolder(f.txPath, L"/hires_texture");
    const std::wstring cache = settingsFolder(f.txCachePath, L"/cache");
    const std::wstring dump = settingsFolder(f.txDumpPath, L"/texture_dump");
    if (hiresTexInit(maxTextureSize, maxTextureSize, 32, options, f.txCacheSize, cache.c_str(),
                     dump.c_str(), pack.c_str(), ident.c_str(), callback)) {
        hiresLibraryStarted = 1;
        // Remembers the composed word rather than the library's own options, which may lose their
        // pack bits, so that the later comparison is not misled by an empty pack cache.
        hiresLibraryOptions = options;
    }
}

void stopHiresLibraryIfOptionsChanged() {
    // Only settings that end up in the option word are compared; a new folder or cache size does
    // not stop the library. Starting again is left to startHiresLibrary.
    if (hiresLibraryStarted == 0 || composeHiresOptions() == hiresLibraryOptions)
        return;
    hiresTexShutdown();
    hiresLibraryStarted = 0;
    hiresLibraryOptions = 0;
}

bool hiresTexReloadPacks() {
    HiresTextureLibrary* lib = library;
    if (lib == nullptr || !lib->packCache)
        return false;
    HiresTextureCache& packs = *lib->packCache;
    const bool loaded = packs.reload(false) && !packs.empty();
    // What the store holds changed: the file no longer matches it.
    packs.fileInSync = false;
    // Cleared first and set again only after a successful load. The bits come from the store
    // because the library's own copy may have lost them when an earlier load found nothing.
    lib->options &= ~PACK_KIND;
    if (loaded)
        lib->options |= packs.storeOptions() & PACK_KIND;
    return loaded;
}
