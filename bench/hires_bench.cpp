// Benchmarks of the hi-res texture library: a pack scan of 1,000 images, .htc cache files saved
// and loaded (MB/s of texels), and the texel converter plain and dithered on 1 and 8 threads.
#include <benchmark/benchmark.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/PluginFolder.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/HiresTextureCache.h"
#include "textures/hires/TextureConverter.h"
#include "textures/hires/TextureStore.h"
#include "textures/hires/WorkBufferPool.h"

namespace {

namespace fs = std::filesystem;

// A folder removed at exit.
struct BenchFolder {
    // Stays empty when the folder could not be created.
    fs::path path;
    BenchFolder() {
        // mkdtemp replaces the six X characters in place, so it needs this writable string, which
        // then holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "vantorix-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~BenchFolder() {
        // With an error code remove_all reports failures there rather than throwing a filesystem
        // error out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// 1,000 pack images of 32 x 32 texels under packs/GAME, written once.
const fs::path& syntheticPack() {
    static BenchFolder folder;
    // A static initialiser makes the writing happen on the first call only. The folder is declared
    // before it because the lambda uses its path.
    static const bool written = [] {
        const fs::path game = folder.path / "packs" / "GAME";
        fs::create_directories(game);
        std::vector<uint8_t> texels(32 * 32 * 4);
        for (int i = 0; i < 1000; ++i) {
            for (size_t t = 0; t < texels.size(); ++t)
                texels[t] = static_cast<uint8_t>(t * 7 + i);
            char name[64];
            // The index goes into the hexadecimal field, so each name is different: image 0 gives
            // 00001000 and image 999 gives 000013E7. The scan benchmark relies on finding 1000
            // separate images.
            std::snprintf(name, sizeof name, "GAME#%08X#0#3_all.png", 0x1000u + i);
            png_image image{};
            image.version = PNG_IMAGE_VERSION;
            image.width = image.height = 32;
            image.format = PNG_FORMAT_RGBA;
            // The stride of 128 is one row of 32 texels at 4 bytes each.
            png_image_write_to_file(&image, (game / name).c_str(), 0, texels.data(), 128, nullptr);
            png_image_free(&image);
        }
        return true;
    }();
    (void)written;
    return folder.path;
}

void BM_PackScan(benchmark::State& state) {
    // Asking for the pack here, ahead of the loop, keeps the writing of the images out of the scan
    // time.
    const std::wstring root = widePath(syntheticPack().string());
    WorkBufferPool::instance().init(1024, 1024);
    for (auto _ : state) {
        // The scan happens inside the constructor, as the count is checked straight after it. The
        // cache is also destroyed within the iteration, so its teardown is timed too.
        HiresTextureCache cache(1024, 1024, 32, hiresoption::PACK_KIND_HIRES, root + L"/cache",
                                root + L"/packs", L"GAME", nullptr);
        if (cache.count() != 1000)
            state.SkipWithError("the scan did not find every image");
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PackScan)->UseRealTime()->Unit(benchmark::kMillisecond);

// A store of 256 textures of 64 x 64 RGBA8 texels (4 MiB), compressed (range 1) or not.
void fillStore(TextureStore& store) {
    std::vector<uint8_t> texels(64 * 64 * 4);
    for (u64 key = 1; key <= 256; ++key) {
        // Each run of 64 bytes, or 16 texels, has one value, which gives compression something to
        // work on. For key 1 bytes 0 to 63 are 1 and bytes 64 to 127 are 4. The buffer is
        // overwritten for the next key, so the store must be done with it once add returns.
        for (size_t t = 0; t < texels.size(); ++t)
            texels[t] = static_cast<uint8_t>((t / 64) * 3 + key);
        HiresTextureInfo info{texels.data(), 64, 64, hiresformat::RGBA8, 0x1908, 0x1401, 1};
        store.add(key, info, 0);
    }
}
// Counts uncompressed texels, 4,194,304 bytes, so the compressed and plain runs report comparable
// rates whatever the file size.
constexpr int64_t STORE_BYTES = 256 * 64 * 64 * 4;

// Also initialises the shared work buffer pool, so call it before building a store.
u32 storeOptions(const benchmark::State& state) {
    WorkBufferPool::instance().init(1024, 1024);
    return state.range(0) != 0 ? hiresoption::COMPRESS_MEMORY_CACHE : 0;
}

void BM_HtcSave(benchmark::State& state) {
    // Declared before the store so that it is destroyed after it, and the folder outlives its
    // user.
    BenchFolder folder;
    const std::wstring path = widePath(folder.path.string());
    TextureStore store(storeOptions(state), 0, path, L"GAME", nullptr);
    fillStore(store);
    for (auto _ : state)
        if (!store.saveFile(path, L"GAME_MEMORYCACHE.htc", 1))
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * STORE_BYTES);
}
BENCHMARK(BM_HtcSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HtcLoad(benchmark::State& state) {
    BenchFolder folder;
    const std::wstring path = widePath(folder.path.string());
    const u32 options = storeOptions(state);
    {
        // The writing store lives in its own block and is gone before the first load is timed.
        TextureStore store(options, 0, path, L"GAME", nullptr);
        fillStore(store);
        store.saveFile(path, L"GAME_MEMORYCACHE.htc", 1);
    }
    for (auto _ : state) {
        // A new store for each iteration starts without the earlier textures, so the count of 256
        // shows what this load brought in.
        TextureStore store(options, 0, path, L"GAME", nullptr);
        if (!store.loadFile(path, L"GAME_MEMORYCACHE.htc", 1, false) || store.count() != 256)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * STORE_BYTES);
}
BENCHMARK(BM_HtcLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// RGBA8 to RGBA4444 on a 512 x 512 image: range 0 dithered or plain, range 1 the thread count.
void BM_Convert(benchmark::State& state) {
    constexpr int SIZE = 512;
    std::vector<uint8_t> src(SIZE * SIZE * 4), dst(SIZE * SIZE * 2);
    // i * 13 alone repeats every 256 bytes; the shifted term adds 1 every 512 bytes to vary the
    // pattern. Bytes 0 and 256 are both 0, while byte 512 is 1.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    TextureConverter converter;
    converter.threadCount = static_cast<u32>(state.range(1));
    // The converter takes the opposite sense of the benchmark argument: dithered 0 means plain is
    // true.
    const bool plain = state.range(0) == 0;
    for (auto _ : state) {
        converter.convert(src.data(), dst.data(), SIZE, SIZE, hiresformat::RGBA8,
                          hiresformat::RGBA4, plain);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"dithered", "threads"})
    ->Args({0, 1})
    ->Args({0, 8})
    ->Args({1, 1})
    ->Args({1, 8})
    ->UseRealTime() // the stripes run on other threads
    ->Unit(benchmark::kMicrosecond);

} // namespace
