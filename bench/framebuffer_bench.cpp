// Copies between frame buffers and RDRAM and the software depth renderer: the colour copy back to
// RDRAM (synchronous and through the read-back ring, at scale 1 and 4), the store of its pixels
// alone, a 320 x 240 refresh from RDRAM, and 2,000 triangles of about 50 pixels into a 320 x 240
// depth image.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthRasterizer.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlContext.h"
#include "textures/N64TextureCache.h"

namespace {

constexpr u32 RDRAM_BYTES = 0x400000;
constexpr u32 COLOR_IMAGE = 0x100000;
constexpr u32 DEPTH_IMAGE = 0x200000;

std::vector<u8>& memoryBlock() {
    static std::vector<u8> block(RDRAM_BYTES, 0);
    return block;
}

void attachMemory() {
    hostRdram = memoryBlock().data();
    rdramAddressMask = RDRAM_BYTES - 1;
}

bool openGraphics() {
    static const bool open = [] {
        if (!gltest::makeContextCurrent())
            return false;
        currentSettings.restoreDefaults();
        currentSettings.generalEmulation.enableShadersStorage = 0;
        gfxContext.open(opengl::createContext());
        return true;
    }();
    return open;
}

// Frame-buffer emulation over a window of 320 x scale by 240 x scale, a 320 x 240 16-bit colour
// image at COLOR_IMAGE drawn to its last line.
struct FrameBufferSetup {
    explicit FrameBufferSetup(u32 scale, s32 copyMode) {
        if (!openGraphics())
            return;
        attachMemory();
        currentSettings.frameBufferEmulation.enable = 1;
        currentSettings.frameBufferEmulation.nativeResFactor = static_cast<s32>(scale);
        currentSettings.frameBufferEmulation.copyToRDRAM = copyMode;
        viState = VideoInterfaceState{};
        viState.width = 320;
        viState.height = 240;
        viState.realHeight = 240;
        DisplayWindow& window = DisplayWindow::instance();
        window.width = window.screenWidth = 320 * scale;
        window.height = window.screenHeight = 240 * scale;
        window.heightOffset = 0;
        window.scaleX = window.scaleY = static_cast<f32>(scale);
        window.swapCount = 1;
        rdpState.scissor.lrx = 320;
        rdpState.scissor.lry = 240;
        startFrameBufferEmulation();
        FrameBufferRegistry& list = FrameBufferRegistry::instance();
        list.selectBuffer(COLOR_IMAGE, 0, 2, 320, false);
        buffer = list.current;
        if (buffer == nullptr)
            return;
        gfxContext->bindFramebuffer(graphicsParameters::DRAW_FRAMEBUFFER, buffer->fbo);
        gfxContext->clearColorBuffer(1.0f, 0.5f, 0.25f, 1.0f);
        list.markDrawn(240.0f);
        buffer->updateEndAddress();
    }
    ~FrameBufferSetup() {
        if (!openGraphics())
            return;
        opengl::gl.Finish();
        stopFrameBufferEmulation();
    }
    FrameBuffer* buffer = nullptr;
};

// copyChecked of the whole buffer, once a frame; arguments: the scale and 1 (synchronous read) or
// 2 (through the read-back ring).
void BM_ColourCopyToRdram(benchmark::State& state) {
    const u32 scale = static_cast<u32>(state.range(0));
    const s32 mode = static_cast<s32>(state.range(1));
    FrameBufferSetup setup(scale, mode);
    if (setup.buffer == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
    for (auto _ : state) {
        DisplayWindow::instance().swapCount++;
        if (!copier.copyChecked(COLOR_IMAGE, mode == 1)) {
            state.SkipWithError("the copy was refused");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 320 * 240);
    state.SetLabel(mode == 1 ? "sync" : "async");
}
BENCHMARK(BM_ColourCopyToRdram)
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({4, 1})
    ->Args({4, 2})
    ->Unit(benchmark::kMicrosecond);

// The whole 320 x 240 16-bit image from RDRAM converted, uploaded and drawn over its buffer.
void BM_RefreshFromRdram(benchmark::State& state) {
    FrameBufferSetup setup(1, 1);
    if (setup.buffer == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    for (u32 i = 0; i < 320 * 240; ++i)
        rdram().write16(COLOR_IMAGE + 2 * i, static_cast<u16>(i * 0x9E37u | 1));
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    for (auto _ : state) {
        upload.buffer = setup.buffer;
        upload.refreshFromRDRAM(240, true);
    }
    opengl::gl.Finish();
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_RefreshFromRdram)->Unit(benchmark::kMicrosecond);

// The store of one read-back 320 x 240 RGBA frame into a 16-bit image in RDRAM, without the GL
// read: every fourth pixel all zero, which the store skips.
void BM_StoreColourPixels(benchmark::State& state) {
    attachMemory();
    std::vector<u8> rows(320 * 240 * 4);
    std::mt19937 random(5);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = (i / 4) % 4 == 3 ? 0 : static_cast<u8>(random());
    for (auto _ : state) {
        storeColorPixels(rdram(), rows.data(), 240, 0, COLOR_IMAGE, 320, 2, 0, 320 * 240);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 320 * 240);
}
BENCHMARK(BM_StoreColourPixels)->Unit(benchmark::kMicrosecond);

// 2,000 screen-space triangles of about 50 pixels each (legs of 10 pixels) over a 320 x 240 depth
// image, drawn with depth update on.
void BM_SoftwareDepth(benchmark::State& state) {
    resetGraphicsSession();
    attachMemory();
    currentSettings.restoreDefaults();
    currentSettings.frameBufferEmulation.copyDepthToRDRAM = 2;
    rdpState.otherModeL = 0x20;
    rdpState.depthImageAddress = DEPTH_IMAGE;
    rdpState.scissor.lrx = 320;
    rdpState.scissor.lry = 240;
    geometryState.viewport =
        ViewportState{{160, 120, 0.5f, 0}, {160, 120, 0.5f, 0}, 0, 0, 320, 240, 0, 1};
    geometryState.geometryMode = 0;
    microcodeConstants = MicrocodeConstants{};
    DepthBufferRegistry& depth = DepthBufferRegistry::instance();
    EmulatedDepthBuffer* image = depth.addBuffer();
    image->address = DEPTH_IMAGE;
    image->width = 320;
    depth.current = image;

    std::vector<TransformedVertex> vertices(6000);
    std::mt19937 random(23);
    std::uniform_real_distribution<f32> x(0, 310), y(0, 230), z(0.1f, 0.9f);
    for (u32 t = 0; t < 2000; ++t) {
        const f32 x0 = x(random), y0 = y(random), z0 = z(random);
        const f32 corners[3][2] = {{x0, y0}, {x0 + 10, y0}, {x0, y0 + 10}};
        for (u32 i = 0; i < 3; ++i) {
            TransformedVertex& v = vertices[t * 3 + i];
            v = TransformedVertex{};
            v.x = corners[i][0];
            v.y = corners[i][1];
            v.z = z0;
            v.w = 1.0f;
            v.modify = VERTEX_MODIFY_XY | VERTEX_MODIFY_Z;
        }
    }
    for (auto _ : state) {
        for (u32 i = 0; i < 320 * 240; ++i)
            rdram().write16(DEPTH_IMAGE + 2 * i, 0xFFFC);
        benchmark::DoNotOptimize(rasterizeDepthTriangles(vertices.data(), nullptr, 6000, 6000));
    }
    state.SetItemsProcessed(state.iterations() * 2000);
    depth.current = nullptr;
    depth.deleteAll();
}
BENCHMARK(BM_SoftwareDepth)->Unit(benchmark::kMicrosecond);

} // namespace
