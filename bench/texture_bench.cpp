// Benchmarks of texture decoding and the texture cache: texels decoded from TMEM per format, the
// per-draw cost of a texture that stays cached, a miss that decodes and uploads, and whole
// textured draws (rectangles and triangles) through the primitive drawer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VertexBuffers.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlFunctions.h"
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
        // Draws go straight to the context's surface, and programs are not stored on disk.
        currentSettings.frameBufferEmulation.enable = 0;
        currentSettings.generalEmulation.enableShadersStorage = 0;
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
        if (cache.cachedTextures().size() > 256) {
            state.PauseTiming();
            cache.clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 32 * 32);
    cache.clear();
}
BENCHMARK(textureMiss);

// The drawer over the benchmark context, drawing 1-cycle and point-sampled through a combiner
// that shows texel 0, with two 32 x 16 RGBA16 textures loaded by load tile into TMEM words 0 and
// 128.  Textured draws take turns over `textures` of them (1: the texture stays bound).
class TexturedDrawSetup {
  public:
    static constexpr s32 WIDTH = 320, HEIGHT = 240;
    static constexpr u32 TEXTURE = 0x1000;

    TexturedDrawSetup() : m_memory(0x10000, 0) {
        if (!openGraphics())
            return;
        hostRdram = m_memory.data();
        rdramAddressMask = static_cast<u32>(m_memory.size() - 1);
        resetGeometryState();
        rdpState = RdpState{};
        resetRdpState();
        commandTable.currentMicrocode = nullptr;
        microcodeConstants = MicrocodeConstants{};
        rspState = RspState{};
        FrameBufferRegistry::instance().current = nullptr;
        viState.width = WIDTH;
        viState.height = HEIGHT;
        DisplayWindow& window = DisplayWindow::instance();
        window.screenWidth = window.width = WIDTH;
        window.screenHeight = window.height = HEIGHT;
        window.scaleX = window.scaleY = 1.0f;
        window.adjustScreen = false;
        N64TextureCache::instance().clear();
        m_drawer.createRenderData();
        if (!m_drawer.hasRenderData())
            return;

        for (u32 i = 0; i < 2 * 32 * 16; ++i)
            rdram().write16(TEXTURE + 2 * i, static_cast<u16>(i * 0x9E37u + 1));
        for (u32 k = 0; k < 2; ++k) {
            setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 32, TEXTURE + k * 1024);
            setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 8, k * 128, 7, 0, 0, 0, 0, 0, 0, 0);
            loadTile(7, 0, 0, 31 << 2, 15 << 2);
        }
        selectTexture(0);
        rdpState.colorImage.address = 0x8000;
        rdpState.colorImage.width = WIDTH;
        rdpState.depthImageAddress = 0xC000;
        rdpState.combineMux = 0x00FFFFFFFFFCF279ull; // texel 0 for colour and alpha
        rdpState.otherModeH = 6u << 9;               // point sampled, read as they are
        rdpState.otherModeL = 0;
        rdpState.scissor.lrx = WIDTH;
        rdpState.scissor.lry = HEIGHT;
        geometryState.viewport = ViewportState{{WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                                               {WIDTH / 2.0f, HEIGHT / 2.0f, 0.5f, 0},
                                               0,
                                               0,
                                               WIDTH,
                                               HEIGHT,
                                               0,
                                               1};
        geometryState.geometryMode = 0;
        rdpState.changed = geometryState.changed = 0xFFFFFFFF;
        const f32 corners[3][4] = {{-0.8f, 0.8f, 0, 0}, {0.8f, 0.8f, 32, 0}, {-0.8f, -0.8f, 0, 16}};
        for (u32 i = 0; i < 3; ++i) {
            TransformedVertex& v = vertexArrays.vertices[i];
            v = TransformedVertex{};
            v.x = corners[i][0];
            v.y = corners[i][1];
            v.w = 1.0f;
            v.r = v.g = v.b = v.a = 1.0f;
            v.s = corners[i][2];
            v.t = corners[i][3];
        }
        m_ready = true;
    }
    ~TexturedDrawSetup() {
        if (m_drawer.hasRenderData()) {
            opengl::gl.Finish();
            m_drawer.destroyRenderData();
        }
        N64TextureCache::instance().clear();
        hostRdram = nullptr;
        rdramAddressMask = 0;
    }
    bool ready() const { return m_ready; }
    PrimitiveDrawer& drawer() { return m_drawer; }

    // Tile 0 on the texture at TMEM word 128 × k.
    static void selectTexture(u32 k) {
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 8, k * 128, 0, 0, 0, 0, 0, 0, 0, 0);
        setTileSize(0, 0, 0, 31 << 2, 15 << 2);
        geometryState.textureTiles[0] = &rdpState.tiles[0];
        geometryState.textureTiles[1] = &rdpState.tiles[1];
    }

  private:
    std::vector<u8> m_memory;
    PrimitiveDrawer m_drawer;
    bool m_ready = false;
};

// Runs draw once per iteration; every 64 draws wait for GL, so the GPU's work is counted too
// (the rates are of wall-clock time).
template <typename Draw> void runTexturedDraws(benchmark::State& state, Draw draw) {
    TexturedDrawSetup setup;
    if (!setup.ready()) {
        state.SkipWithError("no GL context or render data");
        return;
    }
    const u32 textures = static_cast<u32>(state.range(0));
    // The first draw builds the combiner program and uploads the texture.
    draw(setup.drawer());
    opengl::gl.Finish();
    u32 turn = 0;
    for (auto _ : state) {
        if (textures > 1)
            TexturedDrawSetup::selectTexture(turn % textures);
        draw(setup.drawer());
        if ((++turn & 63) == 0)
            opengl::gl.Finish();
    }
    opengl::gl.Finish();
    state.SetItemsProcessed(state.iterations());
}

// A 64 x 32-pixel texture rectangle over the whole texture, 2 x 2 pixels per texel.
void texturedRectangleDraws(benchmark::State& state) {
    runTexturedDraws(state, [](PrimitiveDrawer& drawer) {
        TexturedRectParams params;
        params.ulx = 40;
        params.uly = 40;
        params.lrx = 104;
        params.lry = 72;
        params.dsdx = params.dtdy = 0.5f;
        params.fromRdpCommand = true;
        drawer.drawTextureRectangle(params);
    });
}
BENCHMARK(texturedRectangleDraws)->Arg(1)->Arg(2)->UseRealTime();

// A textured triangle over half the picture.
void texturedTriangleDraws(benchmark::State& state) {
    runTexturedDraws(state, [](PrimitiveDrawer& drawer) {
        drawer.appendTriangle(0, 1, 2);
        drawer.flushTriangles();
    });
}
BENCHMARK(texturedTriangleDraws)->Arg(1)->Arg(2)->UseRealTime();

} // namespace
