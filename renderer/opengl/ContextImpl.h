// The OpenGL implementation of the graphics back end.
#pragma once
#include "renderer/graphics/ContextImpl.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlObjects.h"
#include "renderer/opengl/GlReadBack.h"
#include "renderer/opengl/GlStateCache.h"
#include "renderer/opengl/GraphicsDrawer.h"
#include "renderer/opengl/SpecialShaderFactoryData.h"

namespace glsl {
class CombinerProgramBuilder;
}
#include <memory>

namespace opengl {

// Implements the back-end interface in OpenGL and keeps the record of GL bindings that other code
// must share. DisplayWindowEGL finds this object by a dynamic_cast on gfxContext.implementation
// and makes its own texture and framebuffer binds through stateCache(). GL state changed behind
// that cache leaves its record stale, and later binds and restores rely on the record.
class ContextImpl : public graphics::ContextImpl {
  public:
    ContextImpl();
    // Defined out of line because CombinerProgramBuilder is only forward-declared here, and a
    // unique_ptr needs the complete type to delete it.
    ~ContextImpl() override;

    // GL calls need a current context and loaded entry points. DisplayWindowEGL::startContext()
    // provides both, calling loadGlFunctions() only after makeSurface() succeeds.
    void init() override;
    // GL objects can be deleted only while their context is current, so their release has to come
    // before DisplayWindowEGL::stopContext() destroys the context.
    void destroy() override;

    void setClampMode(graphics::ClampMode mode) override;
    // Answers from the member without asking GL; it reads DEPTH_CLAMP_OFF until a mode is stored.
    graphics::ClampMode getClampMode() override { return m_clampMode; }
    void setCapabilityEnabled(u32 capability, bool enable) override;
    bool isCapabilityEnabled(u32 capability) override;
    void setCullFace(u32 face) override;
    void setDepthWriteEnabled(bool enable) override;
    void setDepthFunction(u32 function) override;
    void setViewport(s32 x, s32 y, s32 width, s32 height) override;
    void setScissor(s32 x, s32 y, s32 width, s32 height) override;
    void setBlendFunction(u32 source, u32 destination) override;
    void setBlendColor(f32 red, f32 green, f32 blue, f32 alpha) override;
    void clearColorBuffer(f32 red, f32 green, f32 blue, f32 alpha) override;
    void flush() override;
    // GL applies the depth write mask and the scissor test to clears, so with depth writes off a
    // plain glClear leaves the depth values as they were.
    void clearDepthBuffer() override;
    bool clearViewportAsDrawn(f32 red, f32 green, f32 blue, f32 alpha, f32 depth) override;
    void setPolygonOffset(f32 factor, f32 units) override;

    graphics::ObjectId createTexture(u32 target) override;
    // GL unbinds a deleted texture from the current context and may hand out its name again, so a
    // cached binding of that name must not outlive the deletion.
    void deleteTexture(graphics::ObjectId texture) override;
    void initTexture2D(const graphics::TextureInitParams& params) override;
    void updateTexture2D(const graphics::TextureUpdateParams& params) override;
    void setTextureParameters(const graphics::TextureSamplingParams& params) override;
    // A binding does not last across a buffer swap that copies the frame: the window then binds
    // its front texture on the active unit through the cache and does not put the old one back.
    void bindTexture(const graphics::TextureBindParams& params) override;
    // GL starts each uploaded row at a multiple of this value, which may be 1, 2, 4 or 8. With 4,
    // a row of five 3-byte pixels takes 16 bytes, not 15.
    void setUnpackAlignment(s32 alignment) override;
    s32 getUnpackAlignment() override;
    s32 getMaxTextureSize() override;
    void bindImageTexture(const graphics::ImageTextureBindParams& params) override;
    u32 convertInternalFormat(u32 internalFormat) override;
    void textureBarrier() override;

    std::unique_ptr<graphics::FramebufferTextureFormats> takeFramebufferTextureFormats() override;
    graphics::ObjectId createFramebuffer() override;
    // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so whatever is drawn
    // next would land on the window's surface.
    void deleteFramebuffer(graphics::ObjectId framebuffer) override;
    void bindFramebuffer(u32 target, graphics::ObjectId framebuffer) override;
    void attachFramebufferTarget(const graphics::FramebufferAttachParams& params) override;
    graphics::ObjectId createRenderbuffer() override;
    void initRenderbuffer(const graphics::RenderbufferInitParams& params) override;
    void deleteRenderbuffer(graphics::ObjectId renderbuffer) override;
    bool blitFramebuffers(const graphics::FramebufferBlitParams& params) override;
    void setDrawBuffers(u32 count) override;
    // Pack alignment is not restored by the window's reads, which leave it at 4, so each read-back
    // has to set its own.
    std::unique_ptr<graphics::PixelReadBuffer> createPixelReadBuffer(size_t sizeInBytes) override;
    std::unique_ptr<graphics::ColorBufferReader> createColorBufferReader(TextureCacheEntry* texture,
                                                                         u32 realWidth,
                                                                         u32 realHeight,
                                                                         u32 textureBytes) override;

    bool isCombinerBuilderOutdated() override;
    void resetCombinerBuilder() override;
    graphics::CombinerProgram* compileCombinerProgram(const DecodedCombiner& color,
                                                      const DecodedCombiner& alpha,
                                                      const CombinerKey& key) override;
    bool saveShadersStorage(const graphics::CombinerProgramMap& programs) override;
    bool loadShadersStorage(graphics::CombinerProgramMap& programs) override;
    // The shader factories return plain pointers, so unlike the unique_ptr results above, nothing
    // frees them when the pointer goes out of scope.
    graphics::ShaderProgram* createShadowMapShader() override;
    graphics::TexrectDrawerShaderProgram* createTexrectDrawerDrawShader() override;
    graphics::ShaderProgram* createTexrectDrawerClearShader() override;
    graphics::ShaderProgram* createTexrectCopyShader() override;
    graphics::ShaderProgram* createGammaCorrectionShader() override;
    graphics::ShaderProgram* createOrientationCorrectionShader() override;
    graphics::ShaderProgram* createFXAAShader() override;
    graphics::TextDrawerShaderProgram* createTextDrawerShader() override;
    void unbindShaderProgram() override;

    // Any draw, clear or blit that can reach framebuffer 0 has to raise windowWrites(). The window
    // trusts a pbuffer's black-border mark only while the count is unchanged: a mark made at 40 no
    // longer holds at 41.
    void drawTriangles(const graphics::TriangleDrawParams& params) override;
    void drawRects(const graphics::RectDrawParams& params) override;
    void drawLine(f32 width, const TransformedVertex* vertices) override;
    f32 getMaxLineWidth() override;

    bool isFeatureSupported(graphics::BackendFeature feature) override;
    bool reservedQuery1() override { return false; }
    bool reservedQuery2() override { return false; }

    // For tests and the program builders.
    const GlCapabilities& capabilities() const { return m_glInfo; }
    // Not owned by the caller, and null when no cache is held. The window code fetches it anew for
    // each bind or restore instead of storing it.
    GlStateCache* stateCache() const { return m_stateCache.get(); }
    // The reference alone keeps nothing alive; copy the shared_ptr to hold the cache past this
    // context.
    const std::shared_ptr<GlStateCache>& sharedStateCache() const { return m_stateCache; }
    GraphicsDrawer* drawer() const { return m_graphicsDrawer.get(); }
    // Draws, clears and blits so far that may have gone to the window's surface (framebuffer 0,
    // or a binding the cache does not know), counted over every context of the process.
    static u64 windowWrites();
    const SpecialShaderFactoryData* specialShaderFactoryData() const {
        return m_specialShaderFactoryData.get();
    }

  private:
    // Whether the framebuffer bound for drawing is the window's (or one the cache does not know);
    // what was bound last may be a framebuffer bound for reading only.
    bool defaultFramebufferBound() const;
    // Clears the bound framebuffer's colour as the scissor test stands.
    void clearBoundColor(f32 red, f32 green, f32 blue, f32 alpha);
    // Counts a write into the bound draw framebuffer when that may be the window's.
    void noteWrite() const;

    // Shared with the read-back objects, which their owners may keep past the
    // context.
    std::shared_ptr<GlStateCache> m_stateCache;
    // Members are destroyed in reverse order of declaration, so any operation object still held
    // goes before this context's share of the state cache.
    std::unique_ptr<Create2DTexture> m_createTextureOp;
    std::unique_ptr<Init2DTexture> m_initTextureOp;
    std::unique_ptr<Update2DTexture> m_updateTextureOp;
    std::unique_ptr<Set2DTextureParameters> m_setTextureParametersOp;
    std::unique_ptr<CreateFramebufferObject> m_createFramebufferOp;
    std::unique_ptr<CreateRenderbuffer> m_createRenderbufferOp;
    std::unique_ptr<InitRenderbuffer> m_initRenderbufferOp;
    std::unique_ptr<AddFramebufferRenderTarget> m_addFramebufferRenderTargetOp;
    std::unique_ptr<CreatePixelReadBuffer> m_createPixelReadBufferOp;
    std::unique_ptr<BlitFramebuffers> m_blitFramebuffersOp;
    std::unique_ptr<graphics::FramebufferTextureFormats> m_framebufferTextureFormats;
    std::unique_ptr<GraphicsDrawer> m_graphicsDrawer;
    std::unique_ptr<glsl::CombinerProgramBuilder> m_combinerProgramBuilder;
    std::unique_ptr<SpecialShaderFactoryData> m_specialShaderFactoryData;
    // Held by value, so the reference from capabilities() is valid only as long as this context.
    GlCapabilities m_glInfo;
    graphics::ClampMode m_clampMode = graphics::ClampMode::DEPTH_CLAMP_OFF;
};

} // namespace opengl
