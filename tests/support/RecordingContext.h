// A graphics context that draws nothing and records the draws, binds and scissors it is asked
// for, for state tests without GL.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "renderer/graphics/ColorBufferReader.h"
#include "renderer/graphics/ContextImpl.h"
#include "renderer/graphics/FramebufferTextureFormats.h"
#include "renderer/graphics/PixelReadBuffer.h"
#include "renderer/graphics/ShaderProgram.h"

namespace testsupport {

// Stands in for the GL back end so that state code can run without a context. NullContext answers
// each graphics call with a no-op or a fixed value, and RecordingContext overrides a few of them
// to append their arguments to vectors in call order and to hand out distinct object names. A test
// passes a RecordingContext to the code it drives, then reads the vectors. RecordingProgram is the
// texrect program such code receives, and it remembers the last alpha test setting, which the test
// reaches through lastDrawProgram.
class RecordingProgram : public graphics::TexrectDrawerShaderProgram {
  public:
    void activate() override {}
    void setTextureSize(u32, u32) override {}
    void setEnableAlphaTest(s32 enable) override { alphaTest = enable; }
    // -1 means that setEnableAlphaTest was not called yet, which a test can tell from a recorded 0
    // or 1.
    s32 alphaTest = -1;
};

// Every operation does nothing; a test's context overrides what it watches.
class NullContext : public graphics::ContextImpl {
  public:
    void init() override {}
    void destroy() override {}
    // Returns a real object rather than null, but initFormats fills in nothing, so the format
    // fields keep whatever the base class gives them.
    std::unique_ptr<graphics::FramebufferTextureFormats> takeFramebufferTextureFormats() override {
        struct Formats : graphics::FramebufferTextureFormats {
            void initFormats() override {}
        };
        return std::make_unique<Formats>();
    }
    // Refuses every feature, so code that asks first takes its path for a back end without it.
    bool isFeatureSupported(graphics::BackendFeature) override { return false; }
    void setClampMode(graphics::ClampMode) override {}
    // A fixed answer: setClampMode stores nothing, so a mode set earlier does not come back here.
    graphics::ClampMode getClampMode() override { return graphics::ClampMode::DEPTH_CLAMP_OFF; }
    void setCapabilityEnabled(u32, bool) override {}
    bool isCapabilityEnabled(u32) override { return false; }
    void setCullFace(u32) override {}
    void setDepthWriteEnabled(bool) override {}
    void setDepthFunction(u32) override {}
    void setViewport(s32, s32, s32, s32) override {}
    void setScissor(s32, s32, s32, s32) override {}
    void setBlendFunction(u32, u32) override {}
    void setBlendColor(f32, f32, f32, f32) override {}
    void clearColorBuffer(f32, f32, f32, f32) override {}
    void clearDepthBuffer() override {}
    void setPolygonOffset(f32, f32) override {}
    graphics::ObjectId createTexture(u32) override { return {}; }
    void deleteTexture(graphics::ObjectId) override {}
    void initTexture2D(const graphics::TextureInitParams&) override {}
    void updateTexture2D(const graphics::TextureUpdateParams&) override {}
    void setTextureParameters(const graphics::TextureSamplingParams&) override {}
    void bindTexture(const graphics::TextureBindParams&) override {}
    void setUnpackAlignment(s32) override {}
    // 4 is GL's initial unpack alignment; a value passed to setUnpackAlignment is not reported
    // back.
    s32 getUnpackAlignment() override { return 4; }
    s32 getMaxTextureSize() override { return 0; }
    void bindImageTexture(const graphics::ImageTextureBindParams&) override {}
    // The identity mapping, so a format in a test's expectations is the same number the caller
    // passed in.
    u32 convertInternalFormat(u32 f) override { return f; }
    void textureBarrier() override {}
    graphics::ObjectId createFramebuffer() override { return {}; }
    void deleteFramebuffer(graphics::ObjectId) override {}
    void bindFramebuffer(u32, graphics::ObjectId) override {}
    void attachFramebufferTarget(const graphics::FramebufferAttachParams&) override {}
    graphics::ObjectId createRenderbuffer() override { return {}; }
    void initRenderbuffer(const graphics::RenderbufferInitParams&) override {}
    void deleteRenderbuffer(graphics::ObjectId) override {}
    // Reports that no blit took place, so a caller that checks the result sees a failure.
    bool blitFramebuffers(const graphics::FramebufferBlitParams&) override { return false; }
    void setDrawBuffers(u32) override {}
    // Null here and in the other factories below: a test whose code uses the created object must
    // override the factory, as RecordingContext does for two of the texrect programs.
    std::unique_ptr<graphics::PixelReadBuffer> createPixelReadBuffer(size_t) override {
        return nullptr;
    }
    std::unique_ptr<graphics::ColorBufferReader> createColorBufferReader(TextureCacheEntry*, u32,
                                                                         u32, u32) override {
        return nullptr;
    }
    bool isCombinerBuilderOutdated() override { return false; }
    void resetCombinerBuilder() override {}
    // No program is ever compiled, so combiners obtained this way are null.
    graphics::CombinerProgram* compileCombinerProgram(const DecodedCombiner&,
                                                      const DecodedCombiner&,
                                                      const CombinerKey&) override {
        return nullptr;
    }
    bool saveShadersStorage(const graphics::CombinerProgramMap&) override { return false; }
    // False means nothing was loaded, and the map is left as it came.
    bool loadShadersStorage(graphics::CombinerProgramMap&) override { return false; }
    graphics::ShaderProgram* createShadowMapShader() override { return nullptr; }
    graphics::TexrectDrawerShaderProgram* createTexrectDrawerDrawShader() override {
        return nullptr;
    }
    graphics::ShaderProgram* createTexrectDrawerClearShader() override { return nullptr; }
    graphics::ShaderProgram* createTexrectCopyShader() override { return nullptr; }
    graphics::ShaderProgram* createGammaCorrectionShader() override { return nullptr; }
    graphics::ShaderProgram* createOrientationCorrectionShader() override { return nullptr; }
    graphics::ShaderProgram* createFXAAShader() override { return nullptr; }
    graphics::TextDrawerShaderProgram* createTextDrawerShader() override { return nullptr; }
    void unbindShaderProgram() override {}
    void drawTriangles(const graphics::TriangleDrawParams&) override {}
    void drawRects(const graphics::RectDrawParams&) override {}
    void drawLine(f32, const TransformedVertex*) override {}
    f32 getMaxLineWidth() override { return 1.0f; }
    bool reservedQuery1() override { return false; }
    bool reservedQuery2() override { return false; }
};

// Unlike its base, it gives created objects non-zero names and a usable texture size limit. The
// vectors only grow, so a test that wants the calls of one step clears them or notes their sizes
// first.
class RecordingContext : public NullContext {
  public:
    struct RectDraw {
        // Not owned, and stored as passed, so it can be null.
        const graphics::CombinerProgram* program;
        std::vector<RectVertex> vertices;
    };
    std::vector<RectDraw> rectDraws;
    std::vector<std::pair<u32, u32>> framebufferBinds; // target, name
    // The arguments exactly as passed, with no clipping or change of origin.
    struct Box {
        s32 x, y, width, height;
    };
    std::vector<Box> scissors;
    std::vector<Box> viewports;
    // The latest program made for drawing, null before the first. The context never deletes it, so
    // the pointer is good only while the program's owner keeps it.
    RecordingProgram* lastDrawProgram = nullptr;
    // One counter serves textures, framebuffers and renderbuffers: creating one of each in that
    // order gives 1, 2 and 3, so a recorded name points to a single object. It starts at 1 because
    // GL keeps 0 for the default framebuffer and for no object.
    u32 nextName = 1;

    void setViewport(s32 x, s32 y, s32 w, s32 h) override { viewports.push_back({x, y, w, h}); }
    void setScissor(s32 x, s32 y, s32 w, s32 h) override { scissors.push_back({x, y, w, h}); }
    graphics::ObjectId createTexture(u32) override { return graphics::ObjectId(nextName++); }
    s32 getMaxTextureSize() override { return 4096; }
    graphics::ObjectId createFramebuffer() override { return graphics::ObjectId(nextName++); }
    void bindFramebuffer(u32 target, graphics::ObjectId id) override {
        framebufferBinds.emplace_back(target, id.name());
    }
    graphics::ObjectId createRenderbuffer() override { return graphics::ObjectId(nextName++); }
    graphics::TexrectDrawerShaderProgram* createTexrectDrawerDrawShader() override {
        lastDrawProgram = new RecordingProgram;
        return lastDrawProgram;
    }
    // Leaves lastDrawProgram alone, so creating the clear program after the draw program does not
    // hide the latter.
    graphics::ShaderProgram* createTexrectDrawerClearShader() override {
        return new RecordingProgram;
    }
    // Copies the vertices, because the caller's array may be reused or gone when the test looks. A
    // call with a count of 0 still adds an entry, with an empty list.
    void drawRects(const graphics::RectDrawParams& params) override {
        rectDraws.push_back(
            {params.combiner,
             std::vector<RectVertex>(params.vertices, params.vertices + params.verticesCount)});
    }
};

} // namespace testsupport
