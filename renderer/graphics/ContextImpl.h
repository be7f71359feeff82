// The abstract graphics back end and the parameter records of its operations.
#pragma once
#include "core/Types.h"
#include "renderer/graphics/CombinerProgram.h"
#include "renderer/graphics/ObjectId.h"
#include "renderer/graphics/ShaderProgram.h"
#include <map>
#include <memory>

struct TransformedVertex;
struct TextureCacheEntry;
struct DecodedCombiner;

// One vertex of a rectangle draw (32 bytes): clip-space position and the coordinates of tiles 0
// and 1.
struct RectVertex {
    f32 x = 0, y = 0, z = 0, w = 0;
    f32 s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};
static_assert(sizeof(RectVertex) == 32);

namespace graphics {

class ColorBufferReader;
class PixelReadBuffer;
class FramebufferTextureFormats;

enum class BackendFeature : u32 {
    MULTISAMPLED_TEXTURES = 0,
    FRAMEBUFFER_BLIT = 1,
    OPENGL_ES = 2,
    DEPTH_TEXTURES = 3,
    PROGRAM_BINARIES = 4,
    IMAGE_TEXTURES = 5,
    INTEGER_TEXTURES = 6,
    DEPTH_CLAMP = 7,
    FRAMEBUFFER_FETCH = 8,
    TEXTURE_BARRIER = 9,
};
inline constexpr u32 BACKEND_FEATURE_COUNT = 10;

enum class ClampMode : s32 {
    DEPTH_CLAMP_OFF = 0,             // depth clamp off, clip distance 0 off
    DEPTH_CLAMP_WITH_CLIP_PLANE = 1, // both on
    DEPTH_CLAMP_ONLY = 2,            // depth clamp on, clip distance 0 off
};

// Enum fields hold values of graphicsParameters; all ones means "unset".
inline constexpr u32 UNSET_PARAMETER = 0xFFFFFFFFu;

struct TextureInitParams {
    ObjectId handle;
    u32 textureUnitIndex = 0;
    u32 msaaLevel = 0; // 0: plain 2D texture, else the sample count
    u32 width = 0;
    u32 height = 0;
    s32 mipMapLevel = 0;
    s32 mipMapLevels = 1; // total levels, used by immutable storage
    u32 format = UNSET_PARAMETER;
    u32 internalFormat = UNSET_PARAMETER;
    u32 dataType = UNSET_PARAMETER;
    const void* data = nullptr; // null: storage only
};

// Filled field by field by its callers.
struct TextureUpdateParams {
    ObjectId handle;
    u32 textureUnitIndex;
    u32 x;
    u32 y;
    u32 width;
    u32 height;
    s32 mipMapLevel;
    u32 format;
    u32 internalFormat; // carried, not passed to GL
    u32 dataType;
    const void* data;
};

// Every field from magFilter on whose bits are all set (for the float: its representation) is
// left unchanged, so callers set only what they want to change.
struct TextureSamplingParams {
    ObjectId handle;
    u32 textureUnitIndex = 0;
    u32 target = UNSET_PARAMETER;
    u32 magFilter = UNSET_PARAMETER;
    u32 minFilter = UNSET_PARAMETER;
    u32 wrapS = UNSET_PARAMETER;
    u32 wrapT = UNSET_PARAMETER;
    s32 maxMipmapLevel = -1;
    f32 maxAnisotropy = unsetFloat();

    static f32 unsetFloat() {
        const u32 bits = UNSET_PARAMETER;
        f32 value;
        __builtin_memcpy(&value, &bits, sizeof value);
        return value;
    }
};

struct TextureBindParams {
    ObjectId handle;
    u32 textureUnitIndex = 0;
    u32 target = UNSET_PARAMETER;
};

struct ImageTextureBindParams {
    u32 imageUnit = 0;
    ObjectId handle;
    u32 accessMode = UNSET_PARAMETER;
    u32 textureFormat = UNSET_PARAMETER;
};

struct FramebufferAttachParams {
    ObjectId bufferHandle;
    u32 bufferTarget = UNSET_PARAMETER;
    u32 attachment = UNSET_PARAMETER;
    u32 textureTarget = UNSET_PARAMETER; // TEXTURE_2D, TEXTURE_2D_MULTISAMPLE or RENDERBUFFER
    ObjectId textureHandle;
};

struct RenderbufferInitParams {
    ObjectId handle;
    u32 target = UNSET_PARAMETER;
    u32 internalFormat = UNSET_PARAMETER;
    u32 width = 0;
    u32 height = 0;
};

struct FramebufferBlitParams {
    ObjectId readBuffer;
    ObjectId drawBuffer;
    s32 srcX0 = 0, srcY0 = 0, srcX1 = 0, srcY1 = 0;
    s32 dstX0 = 0, dstY0 = 0, dstX1 = 0, dstY1 = 0;
    u32 mask = 0;
    u32 filter = UNSET_PARAMETER;
};

struct ColorBufferReadParams {
    u32 x0 = 0;
    u32 y0 = 0;
    u32 width = 0;
    u32 height = 0;
    bool sync = false;
    u32 colorFormat = UNSET_PARAMETER;
    u32 colorType = UNSET_PARAMETER;
    u32 colorFormatBytes = 0;
};

struct TriangleDrawParams {
    u32 mode = UNSET_PARAMETER;
    u32 elementsType = UNSET_PARAMETER; // the drawers always use 16-bit indices
    u32 verticesCount = 0;
    u32 elementsCount = 0;
    bool flatColors = false; // take each vertex's second colour
    const TransformedVertex* vertices = nullptr;
    const u16* elements = nullptr; // null: non-indexed drawing
    const CombinerProgram* combiner = nullptr;
};

struct RectDrawParams {
    u32 mode = UNSET_PARAMETER;
    bool texrect = false; // the vertices carry texture coordinates
    u32 verticesCount = 0;
    const RectVertex* vertices = nullptr;
    const CombinerProgram* combiner = nullptr;
};

using CombinerProgramMap = std::map<CombinerKey, CombinerProgram*>;

// Every GPU operation of the plugin.  Operations are valid between init and destroy on the
// thread that owns the GL context; getClampMode, isCapabilityEnabled, convertInternalFormat,
// isFeatureSupported and the reserved queries touch no GL.  Objects returned by the create
// operations and factories belong to the caller.
class ContextImpl {
  public:
    virtual ~ContextImpl() = default;

    virtual void init() = 0;
    virtual void destroy() = 0;

    virtual void setClampMode(ClampMode mode) = 0;
    virtual ClampMode getClampMode() = 0;
    virtual void setCapabilityEnabled(u32 capability, bool enable) = 0;
    // True only when the capability was enabled through this context.
    virtual bool isCapabilityEnabled(u32 capability) = 0;
    virtual void setCullFace(u32 face) = 0;
    virtual void setDepthWriteEnabled(bool enable) = 0;
    virtual void setDepthFunction(u32 function) = 0;
    virtual void setViewport(s32 x, s32 y, s32 width, s32 height) = 0;
    virtual void setScissor(s32 x, s32 y, s32 width, s32 height) = 0;
    virtual void setBlendFunction(u32 source, u32 destination) = 0;
    virtual void setBlendColor(f32 red, f32 green, f32 blue, f32 alpha) = 0;
    // Both clears leave the scissor test enabled; the depth clear leaves depth writes on.
    virtual void clearColorBuffer(f32 red, f32 green, f32 blue, f32 alpha) = 0;
    virtual void clearDepthBuffer() = 0;
    // A clear of what a quad over the whole viewport would draw (the viewport within the scissor
    // box) when that gives the same pixels: blending off, and either the depth test off (depth
    // negative) or depth written as given (test on, function ALWAYS, writes on).  False, with
    // nothing done, when it would not or the state is not known; the caller draws then.
    virtual bool clearViewportAsDrawn(f32, f32, f32, f32, f32) { return false; }
    virtual void setPolygonOffset(f32 factor, f32 units) = 0;
    // Sends what was drawn so far on to be drawn, without waiting for it.
    virtual void flush() {}

    virtual ObjectId createTexture(u32 target) = 0;
    virtual void deleteTexture(ObjectId texture) = 0;
    // The texture operations leave the texture bound on the requested unit, that unit active.
    virtual void initTexture2D(const TextureInitParams& params) = 0;
    virtual void updateTexture2D(const TextureUpdateParams& params) = 0;
    virtual void setTextureParameters(const TextureSamplingParams& params) = 0;
    virtual void bindTexture(const TextureBindParams& params) = 0;
    virtual void setUnpackAlignment(s32 alignment) = 0;
    virtual s32 getUnpackAlignment() = 0;
    virtual s32 getMaxTextureSize() = 0;
    virtual void bindImageTexture(const ImageTextureBindParams& params) = 0;
    virtual u32 convertInternalFormat(u32 internalFormat) = 0;
    virtual void textureBarrier() = 0;

    // Hands the formats made by init to the caller; a second call returns null.
    virtual std::unique_ptr<FramebufferTextureFormats> takeFramebufferTextureFormats() = 0;
    virtual ObjectId createFramebuffer() = 0;
    virtual void deleteFramebuffer(ObjectId framebuffer) = 0;
    virtual void bindFramebuffer(u32 target, ObjectId framebuffer) = 0;
    // Leaves the framebuffer bound to the requested target.
    virtual void attachFramebufferTarget(const FramebufferAttachParams& params) = 0;
    virtual ObjectId createRenderbuffer() = 0;
    // Leaves the renderbuffer bound.
    virtual void initRenderbuffer(const RenderbufferInitParams& params) = 0;
    // Renderbuffers belong to their creator, who frees them with this.
    virtual void deleteRenderbuffer(ObjectId renderbuffer) = 0;
    // False: nothing was copied, draw a textured rectangle instead.  Leaves the draw
    // framebuffer bound.
    virtual bool blitFramebuffers(const FramebufferBlitParams& params) = 0;
    virtual void setDrawBuffers(u32 count) = 0;
    // Null where the flavour has no pixel-pack buffers.
    virtual std::unique_ptr<PixelReadBuffer> createPixelReadBuffer(size_t sizeInBytes) = 0;
    // The reader of a colour-buffer texture of the given real size and GPU byte size (the
    // entry's realWidth, realHeight and textureBytes); the rectangle read must lie inside it.
    virtual std::unique_ptr<ColorBufferReader> createColorBufferReader(TextureCacheEntry* texture,
                                                                       u32 realWidth,
                                                                       u32 realHeight,
                                                                       u32 textureBytes) = 0;

    virtual bool isCombinerBuilderOutdated() = 0;
    virtual void resetCombinerBuilder() = 0;
    virtual CombinerProgram* compileCombinerProgram(const DecodedCombiner& color,
                                                    const DecodedCombiner& alpha,
                                                    const CombinerKey& key) = 0;
    virtual bool saveShadersStorage(const CombinerProgramMap& programs) = 0;
    virtual bool loadShadersStorage(CombinerProgramMap& programs) = 0;
    // Null on OpenGL ES 2.0.
    virtual ShaderProgram* createShadowMapShader() = 0;
    virtual TexrectDrawerShaderProgram* createTexrectDrawerDrawShader() = 0;
    virtual ShaderProgram* createTexrectDrawerClearShader() = 0;
    virtual ShaderProgram* createTexrectCopyShader() = 0;
    virtual ShaderProgram* createGammaCorrectionShader() = 0;
    virtual ShaderProgram* createOrientationCorrectionShader() = 0;
    virtual ShaderProgram* createFXAAShader() = 0;
    virtual TextDrawerShaderProgram* createTextDrawerShader() = 0;
    virtual void unbindShaderProgram() = 0;

    virtual void drawTriangles(const TriangleDrawParams& params) = 0;
    virtual void drawRects(const RectDrawParams& params) = 0;
    // vertices points to two TransformedVertex records.
    virtual void drawLine(f32 width, const TransformedVertex* vertices) = 0;
    virtual f32 getMaxLineWidth() = 0;

    virtual bool isFeatureSupported(BackendFeature feature) = 0;
    virtual bool reservedQuery1() = 0;
    virtual bool reservedQuery2() = 0;
};

} // namespace graphics
