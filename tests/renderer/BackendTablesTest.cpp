// Renderer classes, driver age and extension-list tests, and the graphics holder's ownership rules.
#include "renderer/graphics/ColorBufferReader.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/graphics/PixelReadBuffer.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlFramebufferTextureFormats.h"
#include "tests/support/RecordingContext.h"
#include <cstring>
#include <gtest/gtest.h>

// Each row pins one edge of the match. "Adreno530" passes, so the "(TM)" part is optional, while
// the number has to be complete: 640 falls in the 540-or-6xx class, but "64" and "6a0" drop to the
// general Adreno class. A name that fits no family, including an empty one, gives OTHER instead of
// an error.
TEST(RendererClass, RecognisesDriverFamiliesInOrder) {
    const struct {
        const char* renderer;
        GlRenderer expected;
    } cases[] = {
        {"Adreno (TM) 530", GlRenderer::ADRENO_530},
        {"Adreno (TM) 540", GlRenderer::ADRENO_540_OR_6XX},
        {"Adreno (TM) 640", GlRenderer::ADRENO_540_OR_6XX},
        {"Adreno (TM) 330", GlRenderer::ADRENO_OTHER},
        // The full match fails, so only the substring rule applies.
        {"Adreno (TM) 5300", GlRenderer::ADRENO_OTHER},
        {"Adreno (TM) 64", GlRenderer::ADRENO_OTHER},
        {"Adreno530", GlRenderer::ADRENO_530},
        {"Adreno (TM) 6a0", GlRenderer::ADRENO_OTHER},
        {"Qualcomm Adreno (TM) 530", GlRenderer::ADRENO_OTHER}, // must begin with Adreno
        {"Adreno (TM) 530 v2", GlRenderer::ADRENO_OTHER},       // must end with the number
        {"VideoCore IV HW", GlRenderer::VIDEOCORE_IV},
        {"Mesa Intel(R) UHD Graphics 620", GlRenderer::INTEL},
        {"PowerVR Rogue GE8320", GlRenderer::POWERVR},
        {"NVIDIA Tegra X1 (nvgpu)/integrated", GlRenderer::NVIDIA_TEGRA},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", GlRenderer::OTHER},
        {"", GlRenderer::OTHER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyRenderer(c.renderer), c.expected) << c.renderer;
}

// The expected values put the limit above 384.00 and no higher than 390.01. A version that is
// null, lacks NVIDIA or has no readable number after it counts as old, so an unknown driver gets
// the same answer as an old one.
TEST(RendererClass, TegraDriverAgeFromVersionString) {
    const struct {
        const char* version;
        bool old;
    } cases[] = {
        {"OpenGL ES 3.2 NVIDIA 384.00", true},
        {"OpenGL ES 3.2 NVIDIA 390.01", false},
        {"4.6.0 NVIDIA 410.10", false},
        {"OpenGL ES 3.2 build 1.13", true}, // no NVIDIA at all
        {"OpenGL ES 3.2 NVIDIA", true},     // nothing after it
        {"OpenGL ES 3.2 NVIDIA r32", true}, // no number to read
        {nullptr, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOldTegraDriver(c.version), c.old) << (c.version ? c.version : "(null)");
}

// The list is built so that a plain substring search would give wrong answers: one name is the
// beginning of another, and "GL_OES_depth_texture" occurs only inside a longer name.
TEST(ExtensionList, NameMustStandAloneBetweenBlanks) {
    const char* list = "GL_EXT_foo_bar GL_EXT_foo GL_OES_depth_texture_cube_map";
    // The hit at offset 0 is followed by "_bar" and has to be rejected; the search must then go on
    // to the separate name at offset 15. Stopping at the first hit would return false here.
    EXPECT_TRUE(extensionListContains(list, "GL_EXT_foo"));     // first as a prefix, then alone
    EXPECT_TRUE(extensionListContains(list, "GL_EXT_foo_bar")); // at the start
    EXPECT_FALSE(extensionListContains(list, "GL_OES_depth_texture"));         // only ever a prefix
    EXPECT_TRUE(extensionListContains(list, "GL_OES_depth_texture_cube_map")); // at the end
    EXPECT_FALSE(extensionListContains(list, "foo"));
    EXPECT_FALSE(extensionListContains(list, ""));
    // Both names are in the list, but in the opposite order, so the whole text with its blank is
    // not found.
    EXPECT_FALSE(extensionListContains(list, "GL_EXT_foo GL_EXT_foo_bar"));
    EXPECT_FALSE(extensionListContains(nullptr, "GL_EXT_foo"));
}

TEST(ParameterRecords, SamplingDefaultsLeaveEverythingUnchanged) {
    graphics::TextureSamplingParams params;
    EXPECT_EQ(params.handle, graphics::ObjectId::Null);
    EXPECT_EQ(params.textureUnitIndex, 0u);
    for (u32 field :
         {params.target, params.magFilter, params.minFilter, params.wrapS, params.wrapT})
        EXPECT_EQ(field, 0xFFFFFFFFu);
    EXPECT_EQ(params.maxMipmapLevel, -1);
    // Read as a float, all one bits are a NaN, which is unequal even to itself, so the test copies
    // the bits out and compares them as an integer.
    u32 bits;
    std::memcpy(&bits, &params.maxAnisotropy, sizeof bits);
    EXPECT_EQ(bits, 0xFFFFFFFFu);

    const graphics::TextureInitParams init;
    EXPECT_EQ(init.mipMapLevels, 1);
    EXPECT_EQ(init.format, 0xFFFFFFFFu);
    EXPECT_EQ(init.data, nullptr);
}

// The byte counts follow from the formats: RGBA32F has four channels of 4 bytes, giving 16, and
// RGBA8 has four of 1 byte, giving 4. The second half shows that the float format is not used for
// the neighbouring Adreno class.
TEST(FramebufferFormats, OpenGLES3ColourBuffersAreFloatOnAdreno530) {
    GlCapabilities caps;
    caps.majorVersion = 3;
    caps.isGLESX = true;
    caps.renderer = GlRenderer::ADRENO_530;
    opengl::FramebufferTextureFormatsGLES3 adreno(caps);
    adreno.initFormats();
    EXPECT_EQ(adreno.colorInternalFormat, graphicsParameters::RGBA32F);
    EXPECT_EQ(adreno.colorType, graphicsParameters::FLOAT);
    EXPECT_EQ(adreno.colorFormatBytes, 16u);
    // The same record is changed for the second case only after all checks on the first object are
    // done, so those checks hold whether or not the object keeps a reference to it.
    caps.renderer = GlRenderer::ADRENO_540_OR_6XX;
    opengl::FramebufferTextureFormatsGLES3 other(caps);
    other.initFormats();
    EXPECT_EQ(other.colorInternalFormat, graphicsParameters::RGBA8);
    EXPECT_EQ(other.colorFormatBytes, 4u);
    EXPECT_EQ(other.depthType, graphicsParameters::UNSIGNED_INT);
}

namespace {

// The counts live outside the recorded objects because the test reads them after those objects
// have been deleted. A journal must therefore outlive each context and formats object that refers
// to it.
struct Journal {
    int inits = 0;
    int destroys = 0;
    int deleted = 0;
    int formatsDeleted = 0;
};

class RecordingFormats : public graphics::FramebufferTextureFormats {
  public:
    explicit RecordingFormats(Journal& journal) : m_journal(journal) {}
    ~RecordingFormats() override { ++m_journal.formatsDeleted; }
    void initFormats() override {}

  private:
    Journal& m_journal;
};

// Implements only what the holder calls; every other operation is a no-op.
class RecordingContext : public testsupport::NullContext {
  public:
    // The formats are created here and share the context's journal, so they can be taken at any
    // time after construction and their deletion is counted separately from the context's.
    RecordingContext(Journal& journal, u32 featureMask) : m_journal(journal), m_mask(featureMask) {
        m_formats = std::make_unique<RecordingFormats>(journal);
    }
    ~RecordingContext() override { ++m_journal.deleted; }
    void init() override { ++m_journal.inits; }
    void destroy() override { ++m_journal.destroys; }
    // Moving the pointer out passes ownership to the caller and leaves the member null, so a later
    // call returns null.
    std::unique_ptr<graphics::FramebufferTextureFormats> takeFramebufferTextureFormats() override {
        return std::move(m_formats);
    }
    bool isFeatureSupported(graphics::BackendFeature feature) override {
        // A feature's enum value is its bit position in the mask, so it must be below 32 for the
        // shift to be defined.
        return (m_mask >> static_cast<u32>(feature)) & 1;
    }
    void setBlendFunction(u32 s, u32 d) override { lastBlend = {s, d}; }
    void bindFramebuffer(u32 target, graphics::ObjectId id) override {
        lastBind = {target, id.name()};
    }

    std::pair<u32, u32> lastBlend{0, 0};
    std::pair<u32, u32> lastBind{0, 0};

  private:
    Journal& m_journal;
    u32 m_mask;
    std::unique_ptr<graphics::FramebufferTextureFormats> m_formats;
};

} // namespace

// Follows two implementations through one holder: the second open must release the first
// implementation with its formats and recompute the feature flags, and destroy must release the
// implementation alone.
TEST(GraphicsHolder, OpeningAgainReplacesImplementationAndFormats) {
    Journal first, second;
    {
        // The inner scope ends the holder's life before the last check, while both journals still
        // exist.
        GraphicsContext holder;
        holder.open(std::make_unique<RecordingContext>(first, 0b1000000101));
        EXPECT_EQ(first.inits, 1);
        ASSERT_NE(holder.framebufferTextureFormats, nullptr);
        // The formats were handed over: a second take gives nothing.
        EXPECT_EQ(holder.implementation->takeFramebufferTextureFormats(), nullptr);
        EXPECT_TRUE(graphicsFeatures.multisampledTextures);
        EXPECT_FALSE(graphicsFeatures.framebufferBlit);
        EXPECT_TRUE(graphicsFeatures.openGLES);
        EXPECT_TRUE(graphicsFeatures.textureBarrier);
        EXPECT_FALSE(graphicsFeatures[graphics::BackendFeature::DEPTH_CLAMP]);

        // Only bit 7 is set, which is the depth clamp flag. The first mask had it clear, so
        // depthClamp turns on and openGLES turns off, proving that no flags are carried over from
        // the first implementation.
        holder.open(std::make_unique<RecordingContext>(second, 0b0010000000));
        EXPECT_EQ(first.deleted, 1);
        EXPECT_EQ(first.formatsDeleted, 1);
        EXPECT_EQ(second.inits, 1);
        EXPECT_TRUE(graphicsFeatures.depthClamp);
        EXPECT_FALSE(graphicsFeatures.openGLES);

        // Fetched after the second open, since a pointer to the first implementation would dangle
        // by now. This one is valid only until the destroy call below.
        auto* impl = static_cast<RecordingContext*>(holder.implementation.get());
        holder.bindFramebuffer(0x8CA9, graphics::ObjectId(7));
        holder.setBlendFunction(1, 0x303);
        EXPECT_EQ(impl->lastBind, std::make_pair(0x8CA9u, 7u));
        EXPECT_EQ(impl->lastBlend, std::make_pair(1u, 0x303u));

        holder.destroy();
        EXPECT_EQ(second.destroys, 1);
        EXPECT_EQ(second.deleted, 1);
        EXPECT_FALSE(holder.isInitialized());
        // The formats outlive the implementation.
        EXPECT_EQ(second.formatsDeleted, 0);
    }
    // Leaving the scope ran the holder's destructor, which released the formats exactly once.
    EXPECT_EQ(second.formatsDeleted, 1);
}
