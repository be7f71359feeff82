// The capability probe against each flavour of the matrix, and what init builds from it.
#include "BackendFixture.h"
#include "renderer/graphics/Parameters.h"
#include <string>

using opengl::gl;

namespace {

bool contextHas(const char* name) {
    return gltest::contextHasExtension(name);
}

// One row per flavour, holding the outcomes that follow from its version and extensions. glesx
// covers every GLES flavour, while gles2 is true for 2.0 alone.
struct Expected {
    const char* flavour;
    bool gles2, glesx, textureStorage, msaa, textureBarrier, buffered;
    // -1: follows the extension named in the test
    int bufferStorage;
};

// What the rules give for each flavour's version and (overridden) extension set.
const Expected expectations[] = {
    {"gl45", false, false, true, true, true, true, 1},
    {"gl33", false, false, false, true, false, true, 0},
    {"gles32", false, true, true, true, false, true, -1},
    {"gles30", false, true, true, false, false, false, -1},
    {"gles20", true, true, false, false, false, false, -1},
};

// Finds the row by the running flavour's name. A flavour without a row falls back to the first
// one, gl45, so a new flavour needs its own row to be checked properly.
const Expected& expected() {
    for (const Expected& e : expectations)
        if (gltest::currentFlavour().name == std::string(e.flavour))
            return e;
    return expectations[0];
}

// Asks for options that some contexts cannot honour. The tests can then see which requests were
// kept and which were switched off, which default values might hide.
class CapabilitiesTest : public BackendTest {
  protected:
    void prepareSettings() override {
        currentSettings.frameBufferEmulation.copyToRDRAM = 2;
        currentSettings.frameBufferEmulation.N64DepthCompare = 1;
        currentSettings.generalEmulation.enableShadersStorage = 1;
        currentSettings.generalEmulation.enableLOD = 1;
        currentSettings.generalEmulation.useFragmentDepthWrite = 1;
    }
};

} // namespace

TEST_F(CapabilitiesTest, ProbeGivesWhatTheFlavourImplies) {
    const GlCapabilities& caps = ctx->capabilities();
    const Expected& e = expected();
    const bool desktop = !e.glesx;
    EXPECT_EQ(caps.majorVersion, gltest::currentFlavour().major);
    EXPECT_EQ(caps.minorVersion, gltest::currentFlavour().minor);
    EXPECT_EQ(caps.isGLES2, e.gles2);
    EXPECT_EQ(caps.isGLESX, e.glesx);
    EXPECT_EQ(caps.textureStorage, e.textureStorage);
    EXPECT_EQ(caps.msaa, e.msaa);
    EXPECT_EQ(caps.textureBarrier, e.textureBarrier);
    EXPECT_EQ(caps.renderer, GlRenderer::OTHER);

    // Either the desktop or the GLES extension name counts. It decides the result for rows marked
    // -1, while the desktop rows state theirs outright.
    const bool bufferStorageExtension =
        contextHas("GL_ARB_buffer_storage") || contextHas("GL_EXT_buffer_storage");
    EXPECT_EQ(caps.bufferStorage,
              e.bufferStorage < 0 ? bufferStorageExtension : e.bufferStorage == 1);

    // The software rasteriser offers none of the fragment ordering extensions.
    ASSERT_FALSE(contextHas("GL_ARB_fragment_shader_interlock"));
    ASSERT_FALSE(contextHas("GL_NV_fragment_shader_interlock"));
    ASSERT_FALSE(contextHas("GL_INTEL_fragment_shader_ordering"));
    // Image textures depend on one of the ordering extensions ruled out above, so they must be off
    // even on gl45.
    EXPECT_FALSE(caps.imageTextures);
    EXPECT_EQ(caps.depthTexture, e.gles2 ? contextHas("GL_OES_depth_texture") : true);
    EXPECT_EQ(caps.textureBarrierNV, contextHas("GL_NV_texture_barrier"));
    // The extension alone is not enough on GLES: version 3.2 passes as 32, but 3.0 also needs
    // indexed draw buffers. GLES 2.0 is refused whatever it offers.
    EXPECT_EQ(caps.framebufferFetch,
              !e.gles2 && contextHas("GL_EXT_shader_framebuffer_fetch") &&
                  (desktop || caps.version() >= 32 || contextHas("GL_EXT_draw_buffers_indexed")));

    GLint binaryFormats = 0;
    // Program binaries are part of GLES from 3.0 and of desktop GL from 4.1. Older contexts such
    // as gl33 need the extension.
    const bool binaries =
        (e.glesx ? caps.version() >= 30 : caps.version() >= 41) ||
        contextHas(e.glesx ? "GL_OES_get_program_binary" : "GL_ARB_get_program_binary");
    // The count is queried only where the context knows the name, as an unknown one raises a GL
    // error. A driver may support the calls yet offer zero formats, and then nothing can be
    // stored.
    if (binaries)
        gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
    EXPECT_EQ(caps.shaderStorage, binaries && binaryFormats > 0);

    // Settings the context cannot honour are switched off.
    EXPECT_EQ(currentSettings.frameBufferEmulation.copyToRDRAM, e.gles2 ? 0 : 2);
    // With image textures off, framebuffer fetch is the one remaining way to keep the depth
    // compare setting.
    EXPECT_EQ(currentSettings.frameBufferEmulation.N64DepthCompare, caps.framebufferFetch ? 1 : 0);
    // GLES 2.0 needs both extensions for LOD, and having just one switches the setting off.
    const bool lod = !e.gles2 || (contextHas("GL_EXT_shader_texture_lod") &&
                                  contextHas("GL_OES_standard_derivatives"));
    EXPECT_EQ(currentSettings.generalEmulation.enableLOD, lod ? 1 : 0);
    EXPECT_EQ(currentSettings.generalEmulation.useFragmentDepthWrite, e.gles2 ? 0 : 1);

    using graphics::BackendFeature;
    EXPECT_EQ(graphicsFeatures.framebufferBlit, !e.gles2);
    EXPECT_EQ(graphicsFeatures.openGLES, e.glesx);
    EXPECT_EQ(graphicsFeatures.integerTextures, !e.gles2);
    EXPECT_EQ(graphicsFeatures.depthClamp, desktop);
    EXPECT_EQ(graphicsFeatures.multisampledTextures, e.msaa);
    EXPECT_FALSE(ctx->isFeatureSupported(static_cast<BackendFeature>(10)));
}

TEST_F(CapabilitiesTest, InitChoosesTheFlavoursObjects) {
    const Expected& e = expected();
    // The cast gives null when init chose another kind of drawer, which shows the choice without
    // asking the context.
    const bool buffered = dynamic_cast<opengl::BufferedDrawer*>(ctx->drawer()) != nullptr;
    // Applies to gles32 alone, the row that could buffer but whose storage depends on the
    // extension. gles30 is also marked -1, but is never buffered, so it takes the other branch.
    if (e.bufferStorage < 0 && e.buffered)
        EXPECT_EQ(buffered, ctx->capabilities().bufferStorage);
    else
        EXPECT_EQ(buffered, e.buffered);
    // GLES 2.0 has no pixel buffer objects, so no read buffer is returned there.
    EXPECT_EQ(ctx->createPixelReadBuffer(64) == nullptr, e.gles2);
    // GLES 2.0 has a single framebuffer target, so drawing and reading share it. The other
    // flavours keep the two apart.
    EXPECT_EQ(graphicsParameters::DRAW_FRAMEBUFFER,
              e.gles2 ? u32(GL_FRAMEBUFFER) : u32(GL_DRAW_FRAMEBUFFER));
    EXPECT_EQ(graphicsParameters::READ_FRAMEBUFFER,
              e.gles2 ? u32(GL_FRAMEBUFFER) : u32(GL_READ_FRAMEBUFFER));
    // GLES 2.0 takes unsized texture formats, so RGBA8 and RGB8 lose their size there. R8 passes
    // through unchanged on every flavour.
    EXPECT_EQ(ctx->convertInternalFormat(GL_RGBA8), e.gles2 ? u32(GL_RGBA) : u32(GL_RGBA8));
    EXPECT_EQ(ctx->convertInternalFormat(GL_RGB8), e.gles2 ? u32(GL_RGB) : u32(GL_RGB8));
    EXPECT_EQ(ctx->convertInternalFormat(GL_R8), u32(GL_R8));
    EXPECT_GE(ctx->getMaxTextureSize(), 1024);
    EXPECT_GE(ctx->getMaxLineWidth(), 1.0f);
    EXPECT_EQ(ctx->getUnpackAlignment(), 4);
    // The formats went to the holder.
    EXPECT_EQ(ctx->takeFramebufferTextureFormats(), nullptr);
    // Taking the formats hands them over once. The context has none left to give, and the global
    // holder must have them.
    ASSERT_NE(gfxContext.framebufferTextureFormats, nullptr);
}
