// Texture stores of the hi-res library and their .htc files (a gzip stream of records).
#include "textures/hires/TextureStore.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/Log.h"
#include "core/Osal.h"
#include "core/PluginFolder.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

bool knownFormat(u32 format) {
    // Asks for the size of a single texel, where 0 means an unknown format. COMPRESSED_BIT has to
    // be masked off before the call.
    return textureBytesFor(1, 1, format) != 0;
}

// One record's fixed part: key, width, height, format, texture format, pixel type, hi-res flag
// and data size, little-endian without padding.
constexpr size_t RECORD_HEAD = 8 + 4 + 4 + 4 + 2 + 2 + 1 + 4;

u32 le32(const u8* p) {
    // Built byte by byte, so a cache file reads the same on hosts of either byte order.
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
void putLe(u8* p, u64 v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<u8>(v >> (8 * i));
}

std::string joinPath(const std::wstring& folder, const std::wstring& name) {
    return narrowPath(folder + L"/" + name);
}

} // namespace

// Compression needs two work buffers, because the data to pack or unpack may itself lie in one of
// them. The smaller size is used for both, so either can be the target. If one is missing,
// compression is switched off and textures are stored plain.
TextureStore::TextureStore(u32 options, s32 byteLimit, const std::wstring& cachePath,
                           const std::wstring& ident, HiresProgressCallback callback)
    : options(options), ident(ident), cachePath(cachePath), progressCallback(callback),
      byteLimit(byteLimit) {
    using namespace hiresoption;
    if ((options & (COMPRESS_MEMORY_CACHE | COMPRESS_PACK_CACHE)) != 0) {
        WorkBufferPool& pool = WorkBufferPool::instance();
        compressBuffers[0] = pool.buffer(0);
        compressBuffers[1] = pool.buffer(1);
        compressBufferSize = std::min(pool.bufferSize(0), pool.bufferSize(1));
        if (compressBuffers[0] == nullptr || compressBuffers[1] == nullptr ||
            compressBufferSize == 0) {
            // The parameter hides the member of the same name, so this-> is needed to change the
            // stored options.
            this->options &= ~(COMPRESS_MEMORY_CACHE | COMPRESS_PACK_CACHE);
            compressBufferSize = 0;
        }
    }
}

// Colons are replaced by dashes: the ident "A:B" with L"_MEMORYCACHE." gives
// "A-B_MEMORYCACHE.htc". Loading and saving must both build the name here to meet in the same
// file.
std::wstring TextureStore::cacheFileName(const std::wstring& ident, const wchar_t* kind) {
    std::wstring name = ident + kind + L"htc";
    for (wchar_t& c : name)
        if (c == L':')
            c = L'-';
    return name;
}

bool TextureStore::compressing() const {
    using namespace hiresoption;
    return (options & (COMPRESS_MEMORY_CACHE | COMPRESS_PACK_CACHE)) != 0 &&
           compressBufferSize != 0;
}

// Gives the second buffer when p lies in the first, otherwise the first. zlib thus does not get
// the same work buffer as both input and output.
u8* TextureStore::otherBuffer(const void* p) const {
    const u8* b = static_cast<const u8*>(p);
    const u8* first = compressBuffers[0];
    // Pointer order across blocks is compared through integers to stay defined.
    const auto at = reinterpret_cast<uintptr_t>(b);
    const auto begin = reinterpret_cast<uintptr_t>(first);
    const bool inFirst = first != nullptr && at >= begin && at < begin + compressBufferSize;
    return inFirst ? compressBuffers[1] : compressBuffers[0];
}

bool TextureStore::add(u64 key, const HiresTextureInfo& info, u32 dataSize) {
    if (key == 0 || info.data == nullptr || textures.count(key) != 0)
        return false;
    u32 format = info.format;
    const u8* source = static_cast<const u8*>(info.data);
    u64 n = dataSize;
    if (n == 0) {
        n = textureBytesFor(info.width, info.height, info.format);
        if (n == 0 || n > 0xFFFFFFFFu)
            return false;
        if (compressing()) {
            u8* target = otherBuffer(source);
            uLongf packed = compressBufferSize;
            // A failure, such as a target too small for the packed data, is no error: source, n
            // and format stay unchanged and the texels are stored plain.
            if (compress2(target, &packed, source, static_cast<uLong>(n), 1) == Z_OK) {
                source = target;
                n = packed;
                format |= hiresformat::COMPRESSED_BIT;
            }
        }
    }
    // The front of lruKeys is the least recently used texture. With a limit of 1000, 900 bytes in
    // use and 250 to add, dropping an oldest entry of 300 leaves 600 + 250 = 850 and ends the
    // loop. A limit of 0 or below switches this off.
    if (byteLimit > 0 && totalBytes + n > static_cast<u64>(byteLimit)) {
        // The loop also ends once the list is empty, so a texture larger than the whole limit is
        // stored alone.
        while (!lruKeys.empty() && totalBytes + n > static_cast<u64>(byteLimit)) {
            const u64 oldest = lruKeys.front();
            lruKeys.pop_front();
            auto found = textures.find(oldest);
            if (found != textures.end()) {
                totalBytes -= found->second.size;
                textures.erase(found);
            }
        }
    }
    StoredTexture stored;
    stored.data.reset(new (std::nothrow) u8[n]);
    if (!stored.data)
        return false;
    std::memcpy(stored.data.get(), source, n);
    stored.size = static_cast<u32>(n);
    stored.info = info;
    // The store keeps its own copy, and get() fills in the pointer; the caller's may not outlive
    // this call.
    stored.info.data = nullptr;
    stored.info.format = format;
    try {
        if (byteLimit > 0)
            stored.lruPosition = lruKeys.insert(lruKeys.end(), key);
        textures.emplace(key, std::move(stored));
    } catch (const std::bad_alloc&) {
        // Undoes the list entry when the map insertion failed. If the list insertion itself
        // failed, the back holds some other key and is left alone.
        if (byteLimit > 0 && !lruKeys.empty() && lruKeys.back() == key)
            lruKeys.pop_back();
        return false;
    }
    // Counted only once the texture is really in the map, so the early returns above need not take
    // it back.
    totalBytes += static_cast<u32>(n);
    return true;
}

// The returned pointer is not the caller's to free. Plain data points into the store and ends with
// the entry; unpacked data lies in a work buffer and lasts until that buffer is used again. info
// is left unchanged on failure.
bool TextureStore::get(u64 key, HiresTextureInfo& info) {
    if (key == 0 || textures.empty())
        return false;
    auto found = textures.find(key);
    if (found == textures.end())
        return false;
    StoredTexture& stored = found->second;
    // splice moves the node to the most recent end without invalidating iterators, so lruPosition
    // stays good.
    if (byteLimit > 0)
        lruKeys.splice(lruKeys.end(), lruKeys, stored.lruPosition);
    HiresTextureInfo result = stored.info;
    result.data = stored.data.get();
    if ((result.format & hiresformat::COMPRESSED_BIT) != 0) {
        if (compressBufferSize == 0)
            return false;
        u8* target = otherBuffer(stored.data.get());
        uLongf unpacked = compressBufferSize;
        if (uncompress(target, &unpacked, stored.data.get(), stored.size) != Z_OK)
            return false;
        result.format &= ~hiresformat::COMPRESSED_BIT;
        // Packed data that yields too few bytes is refused, since users of the result go by its
        // width, height and format.
        if (unpacked < textureBytesFor(result.width, result.height, result.format))
            return false;
        result.data = target;
    }
    info = result;
    return true;
}

bool TextureStore::remove(u64 key) {
    auto found = textures.find(key);
    if (found == textures.end())
        return false;
    // Must come before the map erase, because the list position is kept inside the entry.
    if (byteLimit > 0)
        lruKeys.erase(found->second.lruPosition);
    totalBytes -= found->second.size;
    textures.erase(found);
    return true;
}

void TextureStore::clear() {
    textures.clear();
    lruKeys.clear();
    totalBytes = 0;
}

// The result says whether the store holds any texture now, not whether this file was read: a
// missing file still gives true for a store already filled. Records read before a fault are not
// taken back.
bool TextureStore::loadFile(const std::wstring& folder, const std::wstring& fileName,
                            u32 expectedHeader, bool ignoreHeader) {
    const std::string path = joinPath(folder, fileName);
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return !textures.empty();
    u8 word[4];
    if (gzread(file, word, 4) != 4 || (le32(word) != expectedHeader && !ignoreHeader)) {
        gzclose(file);
        return !textures.empty();
    }
    std::vector<u8> data;
    size_t records = 0;
    const char* problem = nullptr;
    for (;;) {
        u8 head[RECORD_HEAD];
        const int got = gzread(file, head, RECORD_HEAD);
        // Zero bytes exactly between two records is the normal end of the file.
        if (got == 0)
            break;
        if (got != static_cast<int>(RECORD_HEAD)) {
            problem = "it ends inside a record";
            break;
        }
        const u64 key = le32(head) | static_cast<u64>(le32(head + 4)) << 32;
        const s32 width = static_cast<s32>(le32(head + 8));
        const s32 height = static_cast<s32>(le32(head + 12));
        const u32 storedFormat = le32(head + 16);
        const u16 textureFormat = static_cast<u16>(head[20] | head[21] << 8);
        const u16 pixelType = static_cast<u16>(head[22] | head[23] << 8);
        const u8 isHires = head[24];
        const s32 dataSize = static_cast<s32>(le32(head + 25));
        const bool compressed = (storedFormat & hiresformat::COMPRESSED_BIT) != 0;
        const u32 format = storedFormat & ~hiresformat::COMPRESSED_BIT;
        const u64 expected = textureBytesFor(width, height, format);
        if (key == 0 || width <= 0 || height <= 0 || width > HIRES_MAX_SIDE ||
            height > HIRES_MAX_SIDE || !knownFormat(format)) {
            problem = "a record has a zero key, a size out of range or an unknown format";
            break;
        }
        // Checked before any memory is asked for. Plain data must have exactly the size its
        // dimensions give. Packed data and its unpacked size must both fit a work buffer, or get()
        // could not unpack it later.
        const bool sizeFits = compressed ? dataSize > 0 &&
                                               static_cast<u64>(dataSize) <= compressBufferSize &&
                                               expected <= compressBufferSize
                                         : dataSize > 0 && static_cast<u64>(dataSize) == expected;
        if (!sizeFits) {
            problem = "a record's data size does not match its texture";
            break;
        }
        try {
            data.resize(static_cast<size_t>(dataSize));
        } catch (const std::bad_alloc&) {
            problem = "there is no memory for a record";
            break;
        }
        if (gzread(file, data.data(), static_cast<unsigned>(dataSize)) != dataSize) {
            problem = "it ends inside a record";
            break;
        }
        HiresTextureInfo info{};
        info.data = data.data();
        info.width = width;
        info.height = height;
        info.format = storedFormat;
        info.textureFormat = textureFormat;
        info.pixelType = pixelType;
        info.isHiresTexture = isHires != 0 ? 1 : 0;
        // Packed data goes in as it is; for plain data the 0 lets add() work out the size and pack
        // it if this store compresses. The byte limit applies here too, so later records can push
        // out earlier ones.
        add(key, info, compressed ? static_cast<u32>(dataSize) : 0);
        ++records;
        if (progressCallback != nullptr && textures.size() % 100 == 0)
            progressCallback(L"[%d] total mem:%.02fmb - %ls\n", static_cast<int>(textures.size()),
                             static_cast<double>(static_cast<f32>(totalBytes) / 1000000.0f),
                             fileName.c_str());
    }
    gzclose(file);
    if (problem != nullptr)
        logMessage(LOG_LEVEL_ERROR, "Texture cache %s: %s; kept the %zu records before it\n",
                   path.c_str(), problem, records);
    if (progressCallback != nullptr)
        progressCallback(L"[%d] total mem:%.02fmb - %ls\n", static_cast<int>(textures.size()),
                         static_cast<double>(static_cast<f32>(totalBytes) / 1000000.0f),
                         fileName.c_str());
    return !textures.empty();
}

bool TextureStore::saveFile(const std::wstring& folder, const std::wstring& fileName, u32 header) {
    if (textures.empty())
        return false;
    if (osal_mkdirp(folder.c_str()) != 0) {
        logMessage(LOG_LEVEL_ERROR, "Cannot create the texture cache folder %s\n",
                   narrowPath(folder).c_str());
        return false;
    }
    const std::string path = joinPath(folder, fileName);
    // Written under another name first, so the old cache stays whole until the new one is
    // complete. The process id keeps two running processes from writing to the same temporary
    // file.
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    gzFile file = gzopen(temporary.c_str(), "wb1");
    if (file == nullptr) {
        logMessage(LOG_LEVEL_ERROR, "Cannot write the texture cache %s\n", temporary.c_str());
        return false;
    }
    bool ok = true;
    u8 word[4];
    putLe(word, header, 4);
    ok = gzwrite(file, word, 4) == 4;
    int saved = 0;
    for (const auto& [key, stored] : textures) {
        if (!ok)
            break;
        if (stored.data && stored.size != 0) {
            u8 head[RECORD_HEAD];
            putLe(head, key, 8);
            putLe(head + 8, static_cast<u32>(stored.info.width), 4);
            putLe(head + 12, static_cast<u32>(stored.info.height), 4);
            // The format goes out with its COMPRESSED_BIT, and the data as it lies in memory.
            // loadFile needs that bit to tell which size rule applies.
            putLe(head + 16, stored.info.format, 4);
            putLe(head + 20, stored.info.textureFormat, 2);
            putLe(head + 22, stored.info.pixelType, 2);
            head[24] = stored.info.isHiresTexture;
            putLe(head + 25, stored.size, 4);
            ok = gzwrite(file, head, RECORD_HEAD) == static_cast<int>(RECORD_HEAD) &&
                 gzwrite(file, stored.data.get(), stored.size) == static_cast<int>(stored.size);
        }
        ++saved;
        if (progressCallback != nullptr)
            progressCallback(L"Total textures saved to HDD: %d\n", saved);
    }
    // gzclose writes what is still buffered, so its result counts as well. It stands first in the
    // condition so that the file is closed even after an earlier error.
    ok = gzclose(file) == Z_OK && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok) {
        std::remove(temporary.c_str());
        logMessage(LOG_LEVEL_ERROR, "Writing the texture cache %s failed; the old file stays\n",
                   path.c_str());
    }
    return ok;
}

// The pack-cache option is removed before the base sees it, so only the memory-cache option can
// turn on compression here.
MemoryTextureCache::MemoryTextureCache(u32 options, s32 byteLimit, const std::wstring& cachePath,
                                       const std::wstring& ident, HiresProgressCallback callback)
    : TextureStore(options & ~hiresoption::COMPRESS_PACK_CACHE, byteLimit, cachePath, ident,
                   callback) {
    using namespace hiresoption;
    // Without a folder, a name or a byte budget there is nothing to load or save; save() tests the
    // same bit and then does nothing.
    if (cachePath.empty() || ident.empty() || byteLimit == 0)
        this->options &= ~SAVE_MEMORY_CACHE;
    // The masked options act as the file's header, so a cache saved under other masked options is
    // not loaded. The member is used, not the parameter, because the base may have changed it and
    // save() writes the member.
    if ((this->options & SAVE_MEMORY_CACHE) != 0)
        fileInSync = loadFile(cachePath, cacheFileName(ident, L"_MEMORYCACHE."),
                              this->options & MEMORY_HEADER_MASK, false);
}

bool MemoryTextureCache::add(u64 key, const HiresTextureInfo& info) {
    // This cache takes new textures only with a positive limit, although the base treats 0 and
    // below as unlimited.
    if (byteLimit <= 0)
        return false;
    if (!TextureStore::add(key, info, 0))
        return false;
    fileInSync = false;
    return true;
}

void MemoryTextureCache::save() {
    // Skipped while nothing was added since the last successful load or save. A failed save leaves
    // fileInSync false, so the next call tries again.
    if ((options & hiresoption::SAVE_MEMORY_CACHE) != 0 && !fileInSync)
        fileInSync = saveFile(cachePath, cacheFileName(ident, L"_MEMORYCACHE."),
                              options & hiresoption::MEMORY_HEADER_MASK);
}
