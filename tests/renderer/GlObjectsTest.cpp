// Textures, framebuffers, renderbuffers and blits over the real context; the format table round
// trip.
#include "BackendFixture.h"
#include "tests/support/LogWatch.h"
#include "tests/support/gl/GlCallCounter.h"
#include <vector>

using gltest::CallCounter;
using opengl::gl;
using opengl::GlFunctions;

// Checks the renderer context against a live GL context in two ways: by counting the calls that
// get through to the driver, and by reading state or pixels back. The helpers form a chain:
// makeTexture creates and fills a texture, attachColor wraps it in a framebuffer that stays bound,
// and release undoes both. Counters start at zero where they are constructed or reset, so their
// position decides which calls a test measures. Tests for features that a GL flavour lacks skip
// themselves or expect a different count.
class GlObjectsTest : public BackendTest {
  protected:
    // Returns a single-level texture that the caller must delete. With null data the image is only
    // allocated, and its contents are undefined until something is drawn or cleared into it.
    graphics::ObjectId makeTexture(u32 width, u32 height, u32 internalFormat, u32 format, u32 type,
                                   const void* data) {
        const graphics::ObjectId texture = ctx->createTexture(GL_TEXTURE_2D);
        graphics::TextureInitParams init;
        init.handle = texture;
        init.width = width;
        init.height = height;
        init.internalFormat = internalFormat;
        init.format = format;
        init.dataType = type;
        init.data = data;
        // The rows in data have no padding. At GL's default alignment of 4, a row of six one-byte
        // texels would be read as eight bytes and shift the rows after it.
        ctx->setUnpackAlignment(1);
        ctx->initTexture2D(init);
        graphics::TextureSamplingParams sampling;
        sampling.handle = texture;
        sampling.target = GL_TEXTURE_2D;
        sampling.magFilter = GL_NEAREST;
        // GL's default minification filter expects mipmaps, and a texture with level 0 alone would
        // count as incomplete. These two values also end up in the parameter cache, which the
        // sampling test builds on.
        sampling.minFilter = GL_NEAREST;
        ctx->setTextureParameters(sampling);
        return texture;
    }

    // Returns a new framebuffer with the texture as its colour attachment; the caller deletes
    // both. Callers go straight on to check, clear or read the bound framebuffer, so the attach
    // must leave this one bound.
    graphics::ObjectId attachColor(graphics::ObjectId texture) {
        const graphics::ObjectId fbo = ctx->createFramebuffer();
        graphics::FramebufferAttachParams attach;
        attach.bufferHandle = fbo;
        attach.bufferTarget = GL_FRAMEBUFFER;
        attach.attachment = GL_COLOR_ATTACHMENT0;
        attach.textureTarget = GL_TEXTURE_2D;
        attach.textureHandle = texture;
        ctx->attachFramebufferTarget(attach);
        return fbo;
    }

    // The framebuffer is unbound through the context first, so the cached binding does not keep
    // naming a deleted object; GL itself falls back to framebuffer 0 when a bound one is deleted.
    // Other attachments, such as a depth texture or renderbuffer, stay the caller's to delete.
    void release(graphics::ObjectId fbo, graphics::ObjectId texture) {
        ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
        ctx->deleteFramebuffer(fbo);
        ctx->deleteTexture(texture);
    }
};

TEST_F(GlObjectsTest, SamplingParametersAreSentOncePerTexture) {
    const graphics::ObjectId texture =
        makeTexture(4, 4, ctx->convertInternalFormat(GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr); // sets mag and min
    // Constructed after makeTexture, so the two filter calls made there are not counted.
    CallCounter<&GlFunctions::TexParameteri> calls;
    graphics::TextureSamplingParams params;
    params.handle = texture;
    params.target = GL_TEXTURE_2D;
    params.magFilter = GL_NEAREST;
    params.minFilter = GL_NEAREST;
    ctx->setTextureParameters(params);
    EXPECT_EQ(calls.calls(), 0);
    // Only the wrap mode differs from the cached values, so one call goes out although params
    // still carries both filters.
    params.wrapS = GL_CLAMP_TO_EDGE;
    ctx->setTextureParameters(params);
    EXPECT_EQ(calls.calls(), 1);

    // A fresh entry is all zero, so a maximum level of 0 is never sent, nor on OpenGL ES 2.0.
    graphics::TextureSamplingParams level;
    level.handle = texture;
    level.target = GL_TEXTURE_2D;
    level.maxMipmapLevel = 0;
    ctx->setTextureParameters(level);
    EXPECT_EQ(calls.calls(), 1);
    // The maximum level does not exist in OpenGL ES 2.0, so the count stays at 1 there and rises
    // to 2 elsewhere.
    level.maxMipmapLevel = 3;
    ctx->setTextureParameters(level);
    EXPECT_EQ(calls.calls(), isGLES2() ? 1 : 2);

    // Deleting has to drop the cached parameters too. GL may hand out the same name again, and the
    // new texture starts from GL defaults; with a stale entry the three values below would look
    // already set.
    ctx->deleteTexture(texture);
    const graphics::ObjectId again = ctx->createTexture(GL_TEXTURE_2D);
    calls.reset();
    params.handle = again;
    ctx->setTextureParameters(params);
    // Both filters and the wrap mode: three values, three calls.
    EXPECT_EQ(calls.calls(), 3);
    ctx->deleteTexture(again);
}

TEST_F(GlObjectsTest, AnisotropyIsSentAsAFloatAndCached) {
    // Either extension is enough, as both use the same parameter name.
    if (!gltest::contextHasExtension("GL_EXT_texture_filter_anisotropic") &&
        !gltest::contextHasExtension("GL_ARB_texture_filter_anisotropic"))
        GTEST_SKIP() << "no anisotropic filtering";
    const graphics::ObjectId texture = ctx->createTexture(GL_TEXTURE_2D);
    CallCounter<&GlFunctions::TexParameterf> calls;
    graphics::TextureSamplingParams params;
    params.handle = texture;
    params.target = GL_TEXTURE_2D;
    params.maxAnisotropy = 16.0f;
    ctx->setTextureParameters(params);
    // The same value again must be answered from the cache, so the total stays at 1.
    ctx->setTextureParameters(params);
    EXPECT_EQ(calls.calls(), 1);
    GLfloat value = 0.0f;
    // This queries whichever texture is bound, so it relies on setTextureParameters having left
    // this one bound.
    gl.GetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &value);
    EXPECT_EQ(value, 16.0f);
    // The cache is indexed by the GL name of the texture.
    EXPECT_EQ(ctx->stateCache()->textureParameters[texture.name()].maxAnisotropy, 16.0f);
    ctx->deleteTexture(texture);
}

TEST_F(GlObjectsTest, TextureStorageAllocatesOnceForAllLevels) {
    if (!ctx->capabilities().textureStorage)
        GTEST_SKIP() << "flavour without texture storage";
    // Sixteen texels cover the largest level, 4 x 4; the smaller levels read only the start of the
    // array.
    const u32 texels[16] = {};
    const graphics::ObjectId texture = ctx->createTexture(GL_TEXTURE_2D);
    CallCounter<&GlFunctions::TexStorage2D> storage;
    CallCounter<&GlFunctions::TexSubImage2D> uploads;
    for (s32 level = 0; level < 3; ++level) {
        graphics::TextureInitParams init;
        init.handle = texture;
        // Shifting by the level gives 4, 2 and 1, a full chain for a 4 x 4 image.
        init.width = 4 >> level;
        init.height = 4 >> level;
        init.mipMapLevel = level;
        // Every call states the full number of levels, so the first one can allocate the whole
        // chain and the later ones only upload.
        init.mipMapLevels = 3;
        init.internalFormat = GL_RGBA8;
        init.format = GL_RGBA;
        init.dataType = GL_UNSIGNED_BYTE;
        init.data = texels;
        ctx->initTexture2D(init);
    }
    EXPECT_EQ(storage.calls(), 1);
    EXPECT_EQ(uploads.calls(), 3);
    ctx->deleteTexture(texture);
}

TEST_F(GlObjectsTest, TextureStorageIsTrackedPerTexture) {
    if (!ctx->capabilities().textureStorage)
        GTEST_SKIP() << "flavour without texture storage";
    // Texels are bytes in R, G, B, A order, so on a little-endian machine 0xFF0000FF is opaque red
    // and 0xFF00FF00 opaque green.
    const u32 red[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    const u32 green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
    auto init = [&](graphics::ObjectId texture, u32 size, const u32* texels) {
        graphics::TextureInitParams params;
        params.handle = texture;
        params.width = params.height = size;
        params.internalFormat = GL_RGBA8;
        params.format = GL_RGBA;
        params.dataType = GL_UNSIGNED_BYTE;
        params.data = texels;
        ctx->initTexture2D(params);
    };
    CallCounter<&GlFunctions::TexStorage2D> storage;
    CallCounter<&GlFunctions::TexSubImage2D> uploads;

    // Filled again after another texture was allocated: its storage stays, the data is new.
    const graphics::ObjectId a = ctx->createTexture(GL_TEXTURE_2D);
    const graphics::ObjectId b = ctx->createTexture(GL_TEXTURE_2D);
    init(a, 2, red);
    init(b, 2, red);
    // If only the last allocated texture were remembered, b at this point, a would be allocated
    // again and the count would be three instead of two.
    init(a, 2, green);
    EXPECT_EQ(storage.calls(), 2);
    EXPECT_EQ(uploads.calls(), 3);
    // Attached only to read it back: the call counts show that an upload happened, the pixel shows
    // that the green data replaced the red.
    const graphics::ObjectId fbo = attachColor(a);
    EXPECT_EQ(gltest::readPixel(1, 1), 0xFF00FF00u);

    // Asked for at another size: immutable storage cannot change, so nothing reaches GL (which
    // would reject a second allocation or an upload past the storage) and the log says so.
    testsupport::LogWatch log;
    // The refused call must not touch the data either: green holds the 4 texels of a 2 x 2 image,
    // while 4 x 4 would take 16.
    init(b, 4, green);
    EXPECT_EQ(storage.calls(), 2);
    EXPECT_EQ(uploads.calls(), 3);
    EXPECT_NE(log.added().find("has storage of 2 x 2"), std::string::npos) << log.added();

    release(fbo, a);
    ctx->deleteTexture(b);
}

namespace {
// Names one set of columns in the format table through pointers to members, so a single loop body
// can look up any set at run time, whatever values the current flavour filled in.
struct FormatGroup {
    const char* name;
    u32 graphics::FramebufferTextureFormats::*internalFormat;
    u32 graphics::FramebufferTextureFormats::*format;
    u32 graphics::FramebufferTextureFormats::*type;
    u32 graphics::FramebufferTextureFormats::*bytes;
};
using F = graphics::FramebufferTextureFormats;
// Depth is left out because its data cannot be read back as colour; it has a test of its own
// below.
const FormatGroup colourGroups[] = {
    {"colour", &F::colorInternalFormat, &F::colorFormat, &F::colorType, &F::colorFormatBytes},
    {"monochrome", &F::monochromeInternalFormat, &F::monochromeFormat, &F::monochromeType,
     &F::monochromeFormatBytes},
    {"depth image", &F::depthImageInternalFormat, &F::depthImageFormat, &F::depthImageType,
     &F::depthImageFormatBytes},
    {"lut", &F::lutInternalFormat, &F::lutFormat, &F::lutType, &F::lutFormatBytes},
    {"noise", &F::noiseInternalFormat, &F::noiseFormat, &F::noiseType, &F::noiseFormatBytes},
};

// Whether glReadPixels takes this format and type straight from the bound framebuffer.
bool readableAsIs(u32 format, u32 type) {
    // Desktop GL converts to whatever format and type the caller asks for. OpenGL ES promises far
    // less: one fixed pair for ordinary colour buffers, plus one pair that the implementation
    // picks.
    if (!gltest::currentFlavour().gles)
        return true;
    if (format == GL_RGBA && type == GL_UNSIGNED_BYTE)
        return true;
    // The answer depends on the framebuffer bound for reading, so this function must run after the
    // texture is attached and the framebuffer is complete.
    GLint implFormat = 0, implType = 0;
    gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &implFormat);
    gl.GetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &implType);
    return u32(implFormat) == format && u32(implType) == type;
}
} // namespace

TEST_F(GlObjectsTest, EveryColourFormatUploadsAndReadsBackBitExact) {
    constexpr u32 W = 8, H = 4;
    for (const FormatGroup& group : colourGroups) {
        SCOPED_TRACE(group.name);
        // Applies the stored member pointer to the table of the current flavour; the next three
        // lines do the same for the other columns.
        const u32 internalFormat = formats().*group.internalFormat;
        const u32 format = formats().*group.format;
        const u32 type = formats().*group.type;
        const u32 bytes = formats().*group.bytes;
        if (internalFormat == graphics::UNSET_PARAMETER)
            continue; // not used by this flavour
        // Luminance textures cannot be rendered to; they only need to take their data.
        const bool renderable = internalFormat != GL_LUMINANCE;
        std::vector<u8> pattern(W * H * bytes);
        // The factor is odd, so the bytes run through all 256 values before repeating: 11, 48, 85
        // and so on, wrapping at i = 7, where 270 becomes 14. Swapped or shifted texels therefore
        // show up.
        for (size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = u8(i * 37 + 11);
        if (type == GL_FLOAT)
            for (size_t i = 0; i < pattern.size() / 4; ++i) {
                // Arbitrary bytes could form NaNs, which need not survive a copy unchanged.
                // Multiples of 1/64 are exact in binary, for example 3 / 64 = 0.046875, so a
                // bit-for-bit comparison is fair.
                const f32 value = f32(i) / 64.0f;
                std::memcpy(&pattern[i * 4], &value, 4);
            }
        const graphics::ObjectId texture =
            makeTexture(W, H, internalFormat, format, type, pattern.data());
        if (!renderable) {
            ctx->deleteTexture(texture);
            continue;
        }
        const graphics::ObjectId fbo = attachColor(texture);
        // Fatal, because reading from an incomplete framebuffer is a GL error and the comparisons
        // below would mean nothing.
        ASSERT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        if (readableAsIs(format, type)) {
            // The filler differs from the pattern, so a read that writes nothing cannot pass.
            std::vector<u8> back(pattern.size(), 0xCD);
            // Packs the rows without padding, so they line up with the tightly packed pattern.
            gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
            gl.ReadPixels(0, 0, W, H, format, type, back.data());
            EXPECT_EQ(back, pattern);
        } else if (format == GL_RED_INTEGER) {
            // OpenGL ES reads unsigned integer buffers as four 32-bit channels per texel. Red
            // comes first, so texel 5 is back[20], compared with pattern bytes 20 to 23.
            std::vector<u32> back(W * H * 4);
            gl.ReadPixels(0, 0, W, H, GL_RGBA_INTEGER, GL_UNSIGNED_INT, back.data());
            for (u32 i = 0; i < W * H; ++i)
                EXPECT_EQ(std::memcmp(&back[i * 4], &pattern[i * 4], 4), 0) << "texel " << i;
        } else if (type == GL_FLOAT) {
            // The result steps four floats per texel and the pattern one, so this compares the red
            // channel of a single-channel format, by its bits and not as rounded values.
            std::vector<f32> back(W * H * 4);
            gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_FLOAT, back.data());
            for (u32 i = 0; i < W * H; ++i)
                EXPECT_EQ(std::memcmp(&back[i * 4], &pattern[i * 4], 4), 0) << "texel " << i;
        } else {
            // A one-channel byte format comes back widened to RGBA, with its value in every fourth
            // byte: texel 5 is back[20] and pattern[5].
            std::vector<u8> back(W * H * 4);
            gl.ReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            if (format == GL_RED) {
                for (u32 i = 0; i < W * H; ++i)
                    EXPECT_EQ(back[i * 4], pattern[i]) << "texel " << i;
            } else {
                // Makes a format without a read path fail visibly instead of passing unchecked.
                ADD_FAILURE() << "no way to read format 0x" << std::hex << format << " back";
            }
        }
        release(fbo, texture);
    }
}

TEST_F(GlObjectsTest, DepthFormatMakesACompleteFramebuffer) {
    if (!ctx->capabilities().depthTexture)
        GTEST_SKIP() << "no depth textures";
    constexpr u32 W = 16, H = 16;
    const graphics::ObjectId colour = makeTexture(
        W, H, formats().colorInternalFormat, formats().colorFormat, formats().colorType, nullptr);
    const graphics::ObjectId depth = makeTexture(
        W, H, formats().depthInternalFormat, formats().depthFormat, formats().depthType, nullptr);
    // Leaves the framebuffer bound with colour only; the depth texture is then added to the same
    // one by a second attach.
    const graphics::ObjectId fbo = attachColor(colour);
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = fbo;
    attach.bufferTarget = GL_FRAMEBUFFER;
    attach.attachment = GL_DEPTH_ATTACHMENT;
    attach.textureTarget = GL_TEXTURE_2D;
    attach.textureHandle = depth;
    ctx->attachFramebufferTarget(attach);
    EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    ctx->clearDepthBuffer();
    // OpenGL ES has no core way to read depth with glReadPixels, so there the completeness check
    // has to do.
    if (!isGLES()) {
        // Depth lies between 0 and 1, so any -1 left over shows a texel that was not read. The
        // clear is expected to have written the far value, 1.
        std::vector<f32> back(W * H, -1.0f);
        gl.ReadPixels(0, 0, W, H, GL_DEPTH_COMPONENT, GL_FLOAT, back.data());
        for (f32 value : back)
            EXPECT_EQ(value, 1.0f);
    }
    // Deleted while still attached: GL detaches a deleted texture from the framebuffer that is
    // bound at the time.
    ctx->deleteTexture(depth);
    release(fbo, colour);
}

TEST_F(GlObjectsTest, RenderbufferDepthAttachmentIsFreedByItsOwner) {
    constexpr u32 W = 16, H = 16;
    const graphics::ObjectId colour = makeTexture(
        W, H, formats().colorInternalFormat, formats().colorFormat, formats().colorType, nullptr);
    const graphics::ObjectId fbo = attachColor(colour);
    const graphics::ObjectId depth = ctx->createRenderbuffer();
    graphics::RenderbufferInitParams init;
    init.handle = depth;
    init.target = GL_RENDERBUFFER;
    // OpenGL ES 2.0 guarantees only 16-bit depth renderbuffers; 24 bits would need an extension
    // there.
    init.internalFormat = isGLES2() ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
    init.width = W;
    init.height = H;
    ctx->initRenderbuffer(init);
    GLint bound = 0;
    // Asks GL itself and not the cache, so a bind that was wrongly skipped is noticed.
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(u32(bound), depth.name());
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = fbo;
    attach.bufferTarget = GL_FRAMEBUFFER;
    attach.attachment = GL_DEPTH_ATTACHMENT;
    // The target tells the attach that textureHandle holds a renderbuffer here and not a texture.
    attach.textureTarget = GL_RENDERBUFFER;
    attach.textureHandle = depth;
    ctx->attachFramebufferTarget(attach);
    EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    release(fbo, colour);
    // The release above frees only the framebuffer and the colour texture, so the renderbuffer
    // needs its own delete.
    ctx->deleteRenderbuffer(depth);
    // A new renderbuffer, likely under the same name, binds again.
    const graphics::ObjectId next = ctx->createRenderbuffer();
    init.handle = next;
    // If the delete had left the old name in the cached binding, a reused name would look already
    // bound, the bind would be skipped, and the query below would return 0.
    ctx->initRenderbuffer(init);
    gl.GetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    EXPECT_EQ(u32(bound), next.name());
    ctx->deleteRenderbuffer(next);
}

TEST_F(GlObjectsTest, MultisampleTextureAttachesAtLevelZero) {
    if (!ctx->capabilities().msaa)
        GTEST_SKIP() << "no multisample textures";
    const graphics::ObjectId texture = ctx->createTexture(GL_TEXTURE_2D_MULTISAMPLE);
    graphics::TextureInitParams init;
    init.handle = texture;
    // Asks for four samples per texel, matching the multisample target the texture was created
    // with.
    init.msaaLevel = 4;
    init.width = 16;
    init.height = 16;
    // No format, type or data is given, because GL cannot upload client data into a multisample
    // texture.
    init.internalFormat = GL_RGBA8;
    ctx->initTexture2D(init);
    const graphics::ObjectId fbo = ctx->createFramebuffer();
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = fbo;
    attach.bufferTarget = GL_FRAMEBUFFER;
    attach.attachment = GL_COLOR_ATTACHMENT0;
    attach.textureTarget = GL_TEXTURE_2D_MULTISAMPLE;
    attach.textureHandle = texture;
    ctx->attachFramebufferTarget(attach);
    // Multisample textures have level 0 only, and attaching any other level would be an error and
    // leave the framebuffer incomplete.
    EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    release(fbo, texture);
}

namespace {
// Records the rectangle of the last blit and forwards it.
struct BlitRecorder {
    // The function table holds plain function pointers, which carry no object, so the saved entry
    // and the recorded edges have to be static.
    static inline PFNGLBLITFRAMEBUFFERPROC original = nullptr;
    static inline GLint srcX0 = -1, dstX0 = -1;
    static void call(GLint sx0, GLint sy0, GLint sx1, GLint sy1, GLint dx0, GLint dy0, GLint dx1,
                     GLint dy1, GLbitfield mask, GLenum filter) {
        srcX0 = sx0;
        dstX0 = dx0;
        original(sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
    }
};
} // namespace

TEST_F(GlObjectsTest, OlderAdrenoBlitsShiftTheLeftEdge) {
    if (isGLES2())
        GTEST_SKIP() << "no blits";
    opengl::GlStateCache& cache = *ctx->stateCache();
    // Saved before the swap: the recorder forwards through this pointer, which would otherwise
    // still be null at the first blit.
    BlitRecorder::original = gl.BlitFramebuffer;
    gl.BlitFramebuffer = &BlitRecorder::call;
    const graphics::ObjectId fbo =
        attachColor(makeTexture(8, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = fbo;
    blit.drawBuffer = fbo;
    blit.srcX0 = 2;
    blit.dstX0 = 4;
    blit.srcX1 = blit.srcY1 = 6;
    blit.dstX1 = blit.dstY1 = 8;
    blit.mask = GL_COLOR_BUFFER_BIT;
    blit.filter = GL_NEAREST;
    // A shift of 1 moves both left edges together: source 2 becomes 3 and target 4 becomes 5. The
    // other two renderers must leave them as given.
    const struct {
        GlRenderer renderer;
        GLint shift;
    } cases[] = {
        {GlRenderer::ADRENO_OTHER, 1}, {GlRenderer::ADRENO_530, 0}, {GlRenderer::OTHER, 0}};
    for (const auto& c : cases) {
        // The operation is built directly with the renderer from the table, so the shift can be
        // checked on whatever GPU runs the test.
        opengl::BlitFramebuffersImpl op(cache.framebufferBinding, cache, c.renderer);
        // Overlapping source and target within one buffer is not allowed; blit into a second.
        const graphics::ObjectId other =
            attachColor(makeTexture(8, 8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
        blit.drawBuffer = other;
        EXPECT_TRUE(op.apply(blit));
        EXPECT_EQ(BlitRecorder::srcX0, 2 + c.shift);
        EXPECT_EQ(BlitRecorder::dstX0, 4 + c.shift);
        ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
        ctx->deleteFramebuffer(other);
    }
    // Takes the recorder out of the shared table again, so later blits go straight to the driver.
    gl.BlitFramebuffer = BlitRecorder::original;
    ctx->deleteFramebuffer(fbo);
}

TEST_F(GlObjectsTest, BlitCopiesExceptOnOpenGLES2) {
    constexpr u32 W = 8, H = 8;
    const u32 c = formats().colorInternalFormat, f = formats().colorFormat, t = formats().colorType;
    const graphics::ObjectId source = makeTexture(W, H, c, f, t, nullptr);
    const graphics::ObjectId target = makeTexture(W, H, c, f, t, nullptr);
    const graphics::ObjectId sourceFbo = attachColor(source);
    // Clears the source to green. It works without a bind because attachColor has just left this
    // framebuffer bound, so each clear must directly follow its own attach.
    ctx->clearColorBuffer(0.0f, 1.0f, 0.0f, 1.0f);
    const graphics::ObjectId targetFbo = attachColor(target);
    ctx->clearColorBuffer(0.0f, 0.0f, 1.0f, 1.0f);

    graphics::FramebufferBlitParams blit;
    blit.readBuffer = sourceFbo;
    blit.drawBuffer = targetFbo;
    blit.srcX1 = blit.dstX1 = W;
    blit.srcY1 = blit.dstY1 = H;
    blit.mask = GL_COLOR_BUFFER_BIT;
    blit.filter = GL_NEAREST;
    CallCounter<&GlFunctions::BlitFramebuffer> blits;
    // The result tells the caller whether anything was copied; on OpenGL ES 2.0 it is false and no
    // GL call is made.
    const bool copied = ctx->blitFramebuffers(blit);
    EXPECT_EQ(copied, !isGLES2());
    EXPECT_EQ(blits.calls(), isGLES2() ? 0 : 1);
    // The scissor test also clips blits, so a blit that turns it off must turn it on again before
    // returning.
    EXPECT_TRUE(ctx->isCapabilityEnabled(GL_SCISSOR_TEST));
    ctx->bindFramebuffer(GL_FRAMEBUFFER, targetFbo);
    ctx->bindFramebuffer(GL_FRAMEBUFFER, targetFbo);
    // Green, 0xFF00FF00, means the copy arrived; the target's own blue, 0xFFFF0000, must survive
    // where nothing was copied.
    EXPECT_EQ(gltest::readPixel(3, 3), copied ? 0xFF00FF00u : 0xFFFF0000u);
    ctx->deleteFramebuffer(sourceFbo);
    release(targetFbo, target);
    ctx->deleteTexture(source);
}
