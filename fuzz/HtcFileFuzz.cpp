// Fuzz program of the .htc cache reader: the input is the uncompressed stream (header word and
// records); it is gzipped into a file and read by a compressing store over small work buffers.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/PluginFolder.h"
#include "textures/hires/TextureStore.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

// A folder of this run, removed at exit (its name lives in a static buffer, which outlives the
// exit handlers).
char folderName[64] = "/tmp/fuzz-htc-XXXXXX";

void removeFolder() {
    std::error_code ec;
    std::filesystem::remove_all(folderName, ec);
}

std::string folder() {
    static const bool made = [] {
        if (mkdtemp(folderName) == nullptr)
            std::abort();
        std::atexit(removeFolder);
        return true;
    }();
    (void)made;
    return folderName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool pool = WorkBufferPool::instance().init(64, 64);
    (void)pool;
    const std::string file = folder() + "/GAME_MEMORYCACHE.htc";
    gzFile out = gzopen(file.c_str(), "wb1");
    if (out == nullptr)
        return 0;
    if (size != 0)
        gzwrite(out, data, static_cast<unsigned>(size));
    gzclose(out);
    const u32 header = size >= 4
                           ? static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8 |
                                 static_cast<u32>(data[2]) << 16 | static_cast<u32>(data[3]) << 24
                           : 0;
    TextureStore store(hiresoption::COMPRESS_MEMORY_CACHE, 1 << 16, widePath(folder()), L"GAME",
                       nullptr);
    store.loadFile(widePath(folder()), L"GAME_MEMORYCACHE.htc", header, false);
    // Everything that was kept must come back out.
    for (u64 key = 0; key < 4; ++key) {
        HiresTextureInfo info{};
        store.get(key, info);
    }
    return 0;
}
