// Keyed stores of the hi-res library's textures, optionally compressed and bounded, and their
// .htc cache files.
#pragma once
#include <list>
#include <map>
#include <memory>
#include <string>

#include "core/Types.h"
#include "textures/hires/HiresLibrary.h"

// Option bits that the stores read.
namespace hiresoption {
constexpr u32 PACK_KIND = 0x000F0000;
constexpr u32 PACK_KIND_HIRES = 0x00020000;
constexpr u32 COMPRESS_MEMORY_CACHE = 0x00400000;
constexpr u32 COMPRESS_PACK_CACHE = 0x00800000;
constexpr u32 SAVE_MEMORY_CACHE = 0x01000000;
constexpr u32 SAVE_PACK_CACHE = 0x02000000;
constexpr u32 FORCE_16BPP_PACK = 0x10000000;
constexpr u32 FORCE_16BPP_FILTERED = 0x20000000;
constexpr u32 FULL_ALPHA = 0x40000000;
constexpr u32 DUMP = 0x80000000;
constexpr u32 MEMORY_HEADER_MASK = 0x20400FFF;
constexpr u32 PACK_HEADER_MASK = 0x548F0000;
} // namespace hiresoption

struct StoredTexture {
    u32 size = 0; // bytes of data as stored
    std::unique_ptr<u8[]> data;
    HiresTextureInfo info{}; // info.format carries the compressed bit; info.data is not used
    std::list<u64>::iterator lruPosition;
};

class TextureStore {
  public:
    TextureStore(u32 options, s32 byteLimit, const std::wstring& cachePath,
                 const std::wstring& ident, HiresProgressCallback callback);
    virtual ~TextureStore() = default;
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    // Stores a copy of the texels under key (0 and known keys are refused). dataSize 0 measures the
    // texels by their format (and compresses them when the store compresses); a non-zero dataSize
    // is a record from a file, stored as it is.
    bool add(u64 key, const HiresTextureInfo& info, u32 dataSize);
    // Fills info; decompressed texels live in a pool buffer until the library's next call.
    bool get(u64 key, HiresTextureInfo& info);
    bool remove(u64 key);
    bool contains(u64 key) const { return textures.count(key) != 0; }
    void clear();
    size_t count() const { return textures.size(); }
    bool empty() const { return textures.empty(); }
    u32 storedBytes() const { return totalBytes; }
    u32 storeOptions() const { return options; }

    // Reads the records of folder/fileName; true when the store holds any texture afterwards.
    // Reading stops at the first short read or invalid record; what came before stays.
    bool loadFile(const std::wstring& folder, const std::wstring& fileName, u32 expectedHeader,
                  bool ignoreHeader);
    // Writes every texture to folder/fileName through a temporary file renamed on success; false
    // for an empty store or any failed write (the old file then stays as it was).
    bool saveFile(const std::wstring& folder, const std::wstring& fileName, u32 header);

    // The .htc file name of a store: ident, the kind and the extension.
    static std::wstring cacheFileName(const std::wstring& ident, const wchar_t* kind);

  protected:
    std::list<u64> lruKeys;
    u8* compressBuffers[2] = {nullptr, nullptr};
    u32 compressBufferSize = 0;
    u32 options;
    std::wstring ident;
    std::wstring cachePath;
    HiresProgressCallback progressCallback;
    u32 totalBytes = 0;
    s32 byteLimit;
    std::map<u64, StoredTexture> textures;

  private:
    bool compressing() const;
    // The compression buffer that does not hold p.
    u8* otherBuffer(const void* p) const;
};

class MemoryTextureCache : public TextureStore {
  public:
    MemoryTextureCache(u32 options, s32 byteLimit, const std::wstring& cachePath,
                       const std::wstring& ident, HiresProgressCallback callback);
    using TextureStore::add;
    // Stores a filter result (measured, compressed when asked); false when the cache is off.
    bool add(u64 key, const HiresTextureInfo& info);
    void save();
    bool fileInSync = false;
};
