// The drawer's render data: the noise fill, a whole start, the shader cache loaded from program
// binaries and from keys, and one post-processing pass over a 640 x 480 frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/PostProcessor.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/NoiseBuffers.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "renderer/opengl/ShadersStorage.h"
#include "tests/support/gl/GlContext.h"
#include "textures/N64TextureCache.h"

namespace fs = std::filesystem;
namespace gp = graphicsParameters;

namespace {

// Program binaries need Mesa's disk cache: in a folder of this run.
const std::string mesaCache = [] {
    std::string folder = (fs::temp_directory_path() / "vantorix-bench-mesa-XXXXXX").string();
    if (mkdtemp(folder.data()) != nullptr)
        setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 1);
    return folder;
}();

struct Session {
    PrimitiveDrawer drawer;
    bool open = false;
};

Session& session(benchmark::State& state) {
    static Session s;
    if (!s.open) {
        if (!gltest::makeContextCurrent()) {
            state.SkipWithError(gltest::failureReason().c_str());
            return s;
        }
        resetGraphicsSession();
        currentSettings.restoreDefaults();
        currentSettings.frameBufferEmulation.enable = 0;
        DisplayWindow& window = DisplayWindow::instance();
        window.screenWidth = window.width = 640;
        window.screenHeight = window.height = 480;
        std::strcpy(rspState.romName, "BENCH CACHE");
        // Program binaries are probed with the cache setting on; the drawer's own start and end
        // leave the cache alone.
        gfxContext.open(opengl::createContext());
        currentSettings.generalEmulation.enableShadersStorage = 0;
        s.drawer.createRenderData();
        s.open = true;
    }
    return s;
}

void BM_FillNoiseBuffers(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    for (auto _ : state)
        fillNoiseBuffers(threads);
}
BENCHMARK(BM_FillNoiseBuffers)
    ->Arg(1)
    ->Arg(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond);

// Destroy and create again, noise buffers already filled, shader cache off.
void BM_CreateRenderData(benchmark::State& state) {
    Session& s = session(state);
    if (!s.open)
        return;
    for (auto _ : state) {
        s.drawer.destroyRenderData();
        s.drawer.createRenderData();
        opengl::gl.Finish();
    }
}
BENCHMARK(BM_CreateRenderData)->Unit(benchmark::kMillisecond);

const CombinerKey KEYS[] = {
    0x00FFFFFFFFFE793Cull, 0x0030B2615566DB6Dull | 1ull << 56, 0x00121824FF33FFFFull | 1ull << 57,
    0x0012F0E4FF3F99FFull, 0x00323864557FDB6Dull | 1ull << 57, 0x001210FFFFFCF279ull};

void clear(graphics::CombinerProgramMap& map) {
    for (auto& [key, program] : map)
        delete program;
    map.clear();
}

// Loads the six programs saved once; arg 1: from the binary file, 0: from the keys file (each
// key compiled, then both files written again).
void BM_LoadShaderCache(benchmark::State& state) {
    Session& s = session(state);
    if (!s.open)
        return;
    const bool binaries = state.range(0) != 0;
    if (binaries && !graphicsFeatures.programBinaries) {
        state.SkipWithError("no program binaries");
        return;
    }
    graphics::CombinerProgramMap programs;
    for (CombinerKey key : KEYS)
        programs[key] = compileCombinerKey(key);
    gfxContext->saveShadersStorage(programs);
    clear(programs);
    const std::string binaryFile = shaderstorage::getStorageFileName(false, "shaders");
    for (auto _ : state) {
        state.PauseTiming();
        if (!binaries)
            fs::remove(binaryFile);
        state.ResumeTiming();
        gfxContext->loadShadersStorage(programs);
        opengl::gl.Finish();
        state.PauseTiming();
        clear(programs);
        state.ResumeTiming();
    }
    fs::remove(binaryFile);
    fs::remove(shaderstorage::getStorageFileName(false, "keys"));
}
BENCHMARK(BM_LoadShaderCache)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One gamma pass over a 640 x 480 frame buffer.
void BM_GammaPass640x480(benchmark::State& state) {
    Session& s = session(state);
    if (!s.open)
        return;
    FrameBuffer source;
    source.width = 640;
    source.height = 480;
    source.scale = 1.0f;
    source.fbo = gfxContext->createFramebuffer();
    TextureCacheEntry* texture = N64TextureCache::instance().createFrameBufferTexture(false);
    texture->width = texture->realWidth = 640;
    texture->height = texture->realHeight = 480;
    texture->frameBufferTexture = 1;
    source.colorTexture = texture;
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(texture->name);
    init.width = 640;
    init.height = 480;
    init.format = gp::RGBA;
    init.internalFormat = gfxContext->convertInternalFormat(gp::RGBA8);
    init.dataType = gp::UNSIGNED_BYTE;
    gfxContext->initTexture2D(init);
    PostProcessor& post = PostProcessor::instance();
    for (auto _ : state) {
        benchmark::DoNotOptimize(post.runPass(&source, post.gammaCorrectionProgram.get()));
        opengl::gl.Finish();
    }
}
BENCHMARK(BM_GammaPass640x480)->Unit(benchmark::kMillisecond);

} // namespace
