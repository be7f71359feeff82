// Benchmarks of texture decoding and the texture cache: texels decoded from TMEM per format, the
// per-draw cost of a texture that stays cached, and a miss that decodes and uploads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/GeometryState.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlContext.h"
#include "textures/N64TextureCache.h"
#include "textures/TexelFormats.h"

namespace {

void fillTmem() {
    for (u32 i = 0; i < TMEM_SIZE; ++i)
        tmemImage[i] = static_cast<u8>(i * 37 + 11);
}

struct DecodeCase {
    u32 textureLut, size, format;
    bool wide;
};
// range(0) picks: RGBA16, RGBA32, IA4, IA8, IA16, I4, I8, CI4 (RGBA16 palette), CI8 (IA16
// palette), YUV16.
const DecodeCase decodeCases[] = {
    {0, SIZE_16B, FORMAT_RGBA, false}, {0, SIZE_32B, FORMAT_RGBA, true},
    {0, SIZE_4B, FORMAT_IA, false},    {0, SIZE_8B, FORMAT_IA, false},
    {0, SIZE_16B, FORMAT_IA, true},    {0, SIZE_4B, FORMAT_I, false},
    {0, SIZE_8B, FORMAT_I, true},      {2, SIZE_4B, FORMAT_CI, false},
    {3, SIZE_8B, FORMAT_CI, true},     {0, SIZE_16B, FORMAT_YUV, true},
};
const char* const decodeNames[] = {"RGBA16", "RGBA32", "IA4",        "IA8",      "IA16",
                                   "I4",     "I8",     "CI4/RGBA16", "CI8/IA16", "YUV16"};

// A 32 x 32 tile (32-bit tiles 32 x 16, the half of TMEM they fill) decoded from TMEM.
void decodeTexels(benchmark::State& state) {
    const DecodeCase& c = decodeCases[state.range(0)];
    state.SetLabel(decodeNames[state.range(0)]);
    fillTmem();
    TmemTexture tex;
    tex.size = c.size;
    tex.format = c.format;
    tex.textureLut = c.textureLut;
    tex.width = tex.clampWidth = tex.realWidth = 32;
    tex.height = tex.clampHeight = tex.realHeight = c.size == SIZE_32B ? 16 : 32;
    tex.maskS = 5;
    tex.maskT = c.size == SIZE_32B ? 4 : 5;
    const TextureFormatParams& params = textureFormat(c.textureLut, c.size, c.format);
    const u32 internalFormat = c.wide ? params.glInternalFormat32 : params.glInternalFormat16;
    const TexelFetcher fetch = c.wide ? params.fetch32 : params.fetch16;
    std::vector<u32> out(32 * 32);
    const u32 rowWords = ((32u << c.size) >> 1) / 8;
    for (auto _ : state) {
        u32 line = c.size == SIZE_32B ? 8 : rowWords;
        readTmemTexels(tex, out.data(), internalFormat, fetch, line);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * tex.realWidth * tex.realHeight);
}
BENCHMARK(decodeTexels)->DenseRange(0, 9);

bool openGraphics() {
    static const bool open = [] {
        if (!gltest::makeContextCurrent())
            return false;
        currentSettings.restoreDefaults();
        gfxContext.open(opengl::createContext());
        return true;
    }();
    return open;
}

// An 8-bit 32 x 32 tile at TMEM word tmem, described as tile 0 with a block load behind it.
void describeTile(u32 tmem) {
    rdpState = RdpState{};
    rdpState.loadTile = &rdpState.tiles[7];
    rdpState.tiles[7].tmem = tmem;
    TileDescriptor& tile = rdpState.tiles[0];
    tile.format = IMAGE_FORMAT_I;
    tile.size = PIXEL_SIZE_8BIT;
    tile.line = 4;
    tile.tmem = tmem;
    tile.masks = tile.maskt = tile.commandMaskS = tile.commandMaskT = 5;
    tile.lrs = tile.lrt = 31;
    rdpState.loadInfo[tmem].bytes = 1024;
    geometryState.textureTiles[0] = &rdpState.tiles[0];
    geometryState.textureTiles[1] = &rdpState.tiles[1];
    geometryState.textureLevel = 0;
}

// What every draw with an unchanged texture costs: the key over TMEM and tile state, and the
// sampler state sent again.
void cachedTextureDraw(benchmark::State& state) {
    if (!openGraphics()) {
        state.SkipWithError("no GL context");
        return;
    }
    N64TextureCache& cache = N64TextureCache::instance();
    cache.clear();
    fillTmem();
    describeTile(0);
    cache.updateTile(0);
    for (auto _ : state)
        cache.updateTile(0);
    state.SetItemsProcessed(state.iterations());
    cache.clear();
}
BENCHMARK(cachedTextureDraw);

// Two textures taking turns on one tile: each draw is a look-up in the cache.
void alternatingTextures(benchmark::State& state) {
    if (!openGraphics()) {
        state.SkipWithError("no GL context");
        return;
    }
    N64TextureCache& cache = N64TextureCache::instance();
    cache.clear();
    fillTmem();
    u32 turn = 0;
    for (auto _ : state) {
        describeTile((turn++ & 1) * 0x80);
        cache.updateTile(0);
    }
    state.SetItemsProcessed(state.iterations());
    cache.clear();
}
BENCHMARK(alternatingTextures);

// A texture never seen before: key, decode and upload.
void textureMiss(benchmark::State& state) {
    if (!openGraphics()) {
        state.SkipWithError("no GL context");
        return;
    }
    N64TextureCache& cache = N64TextureCache::instance();
    cache.clear();
    fillTmem();
    u32 serial = 0;
    for (auto _ : state) {
        describeTile(0);
        std::memcpy(tmemImage, &serial, sizeof serial);
        ++serial;
        cache.updateTile(0);
        if (cache.textures.size() > 256) {
            state.PauseTiming();
            cache.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
    cache.clear();
}
BENCHMARK(textureMiss);

} // namespace
