// Benchmarks of the OpenGL back end: GL calls per unchanged draw, vertex upload, colour read-back.
#include "core/SettingsRecord.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/ContextImpl.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlCallCounter.h"
#include "tests/support/gl/GlContext.h"
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

using opengl::gl;

namespace {

// The back end opened on the harness context (flavour from VANTORIX_GL_FLAVOUR), kept for the run.
opengl::ContextImpl* backend() {
    // The lambda runs once, on the first call. A failure is remembered too: the pointer stays null
    // and each benchmark that asks for the back end skips itself.
    static opengl::ContextImpl* context = [] {
        if (!gltest::makeContextCurrent())
            return static_cast<opengl::ContextImpl*>(nullptr);
        currentSettings.restoreDefaults();
        gfxContext.open(opengl::createContext());
        // Borrowed pointer: gfxContext keeps ownership of the implementation. The cast relies on
        // createContext() producing a ContextImpl.
        return static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    }();
    return context;
}

// An FBO with an RGBA8 colour texture of the given size, bound for drawing and reading.
struct Target {
    graphics::ObjectId texture, fbo;
    // Needs gfxContext to be open already, since the texture formats are read from it. There is no
    // destructor, so the GL objects are not released here; the benchmarks hold their targets as
    // statics to create them once.
    Target(opengl::ContextImpl& ctx, u32 width, u32 height) {
        texture = ctx.createTexture(GL_TEXTURE_2D);
        graphics::TextureInitParams init;
        init.handle = texture;
        init.width = width;
        init.height = height;
        init.internalFormat = gfxContext.framebufferTextureFormats->colorInternalFormat;
        init.format = gfxContext.framebufferTextureFormats->colorFormat;
        init.dataType = gfxContext.framebufferTextureFormats->colorType;
        // Gives the texture its storage before it is attached, as a framebuffer is not complete
        // with an attachment that has no image.
        ctx.initTexture2D(init);
        fbo = ctx.createFramebuffer();
        graphics::FramebufferAttachParams attach;
        attach.bufferHandle = fbo;
        attach.bufferTarget = GL_FRAMEBUFFER;
        attach.attachment = GL_COLOR_ATTACHMENT0;
        attach.textureTarget = GL_TEXTURE_2D;
        attach.textureHandle = texture;
        ctx.attachFramebufferTarget(attach);
        ctx.setViewport(0, 0, width, height);
    }
};

void unchangedStateDraw(benchmark::State& state) {
    opengl::ContextImpl* ctx = backend();
    if (ctx == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    // The library may call this function several times while it settles on an iteration count; the
    // static lets those calls share one target.
    static Target target(*ctx, 64, 64);
    // Corners in x, y, z, w order, arranged for a triangle strip that covers the whole viewport
    // from -1 to 1.
    const RectVertex quad[4] = {{-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1}, {1, 1, 0, 1}};
    graphics::RectDrawParams params;
    params.mode = GL_TRIANGLE_STRIP;
    params.verticesCount = 4;
    params.vertices = quad;
    // Created after the target and the parameters, so the setup calls stay out of the count.
    gltest::GlCallTally tally;
    u64 draws = 0;
    for (auto _ : state) {
        // What a drawer sets before every rectangle, unchanged from the last one.
        ctx->bindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        ctx->setViewport(0, 0, 64, 64);
        ctx->setScissor(0, 0, 64, 64);
        ctx->setCapabilityEnabled(GL_DEPTH_TEST, false);
        ctx->setCapabilityEnabled(GL_BLEND, false);
        ctx->setDepthWriteEnabled(false);
        ctx->setBlendFunction(GL_ONE, GL_ZERO);
        ctx->setCullFace(GL_BACK);
        ctx->drawRects(params);
        ++draws;
    }
    gl.Finish();
    // Takes off the one Finish call above. With 1000 draws and 3001 counted calls the result is
    // 3000 / 1000 = 3 calls per draw. State changes made by the first draw are included and fade
    // as the draw count grows.
    state.counters["gl_calls_per_draw"] = double(tally.calls() - 1) / double(draws);
}
BENCHMARK(unchangedStateDraw);

void triangleUpload(benchmark::State& state) {
    opengl::ContextImpl* ctx = backend();
    if (ctx == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    static Target target(*ctx, 64, 64);
    ctx->bindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    const u32 count = static_cast<u32>(state.range(0));
    // 80-byte vertex records, all at one point so the rasteriser has nothing to fill.
    std::vector<u8> vertices(size_t(count) * 80, 0);
    for (u32 i = 0; i < count; ++i) {
        const f32 w = 1.0f;
        // Byte 12 follows three 4-byte floats, so this sets the fourth one, w, to 1. The rest of
        // the record stays zero, which puts each vertex at (0, 0, 0, 1).
        std::memcpy(&vertices[size_t(i) * 80 + 12], &w, 4);
    }
    graphics::TriangleDrawParams params;
    params.mode = GL_TRIANGLES;
    params.verticesCount = count;
    // The bytes are passed off as TransformedVertex records, so the 80-byte stride and the offset
    // of w must match that type's layout.
    params.vertices = reinterpret_cast<const TransformedVertex*>(vertices.data());
    for (auto _ : state)
        ctx->drawTriangles(params);
    // Runs after the timed loop has ended; it drains the queued draws so that they do not spill
    // into the next benchmark.
    gl.Finish();
    state.SetBytesProcessed(state.iterations() * int64_t(count) * 80);
}
// Vertex counts for 1, 32 and 256 triangles, or 240, 7680 and 61440 bytes per draw.
BENCHMARK(triangleUpload)->Arg(3)->Arg(96)->Arg(768);

// 640 x 480 colour read-back in each reader variant; range(0): 0 buffer storage, 1 pixel
// buffer, 2 read pixels; range(1): 1 synchronous.
void colorReadBack(benchmark::State& state) {
    opengl::ContextImpl* ctx = backend();
    if (ctx == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    constexpr u32 W = 640, H = 480;
    static Target target(*ctx, W, H);
    ctx->bindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    const u32 bytes = W * H * gfxContext.framebufferTextureFormats->colorFormatBytes;
    std::unique_ptr<graphics::ColorBufferReader> reader;
    const auto& caps = ctx->capabilities();
    // A variant whose capability is missing leaves the reader empty, and the check after the
    // switch turns that into a skip instead of a null call.
    switch (state.range(0)) {
    case 0:
        if (caps.bufferStorage)
            reader = std::make_unique<opengl::ColorBufferReaderWithBufferStorage>(
                nullptr, W, H, bytes, ctx->sharedStateCache());
        break;
    case 1:
        if (!caps.isGLES2)
            reader = std::make_unique<opengl::ColorBufferReaderWithPixelBuffer>(
                nullptr, W, H, bytes, ctx->sharedStateCache());
        break;
    default:
        reader = std::make_unique<opengl::ColorBufferReaderWithReadPixels>(nullptr, W, H, bytes);
        break;
    }
    if (!reader) {
        state.SkipWithError("reader not available in this flavour");
        return;
    }
    const bool sync = state.range(1) != 0;
    for (auto _ : state) {
        // Clearing in each iteration puts new rendering ahead of the read, so the time covers the
        // clear as well as the read-back.
        ctx->clearColorBuffer(0.5f, 0.25f, 0.75f, 1.0f);
        benchmark::DoNotOptimize(reader->readPixels(0, 0, W, H, 2, sync));
        // Pairs with readPixels: each read is finished before the next iteration starts another.
        reader->finishRead();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(W) * H * 4);
}
// The read-pixels variant is registered only as synchronous; the two buffer variants run both
// ways.
BENCHMARK(colorReadBack)
    ->ArgNames({"reader", "sync"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1});

} // namespace
