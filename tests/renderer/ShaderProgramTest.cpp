// Combiner and special programs compiled, linked, updated and drawn in every GL flavour.
#include <EGL/egl.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/GameHacks.h"
#include "core/PluginFolder.h"
#include "core/SettingsRecord.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/CombinerProgramImpl.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/ShaderCompiler.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/ContextImpl.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/LogWatch.h"
#include "tests/support/gl/GlCallCounter.h"
#include "tests/support/gl/GlHarness.h"

using opengl::gl;

namespace {

class ShaderTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        currentSettings.restoreDefaults();
        glsl::setEmulatedStateRefresh(false);
        glsl::emulatedState() = glsl::EmulatedState();
        gfxContext.open(opengl::createContext());
        ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    }
    void TearDown() override {
        if (ctx) {
            ctx->unbindShaderProgram();
            gfxContext.destroy();
        }
        ctx = nullptr;
        glsl::setEmulatedStateRefresh(true);
        GlTest::TearDown();
    }

    glsl::CombinerProgramImpl* compile(CombinerKey key) {
        DecodedCombiner color, alpha;
        decodeCombinerKey(key, color, alpha);
        return static_cast<glsl::CombinerProgramImpl*>(
            ctx->compileCombinerProgram(color, alpha, key));
    }
    static bool linked(u32 program) {
        GLint status = GL_FALSE;
        gl.GetProgramiv(program, GL_LINK_STATUS, &status);
        return status == GL_TRUE;
    }

    opengl::ContextImpl* ctx = nullptr;
};

// One-cycle key from the cycle fields (colour A, B, C, D, alpha A, B, C, D).
CombinerKey oneCycle(const u32 (&f)[8], u32 extraHigh = 0) {
    const u32 high =
        (f[0] << 20) | (f[2] << 15) | (f[4] << 12) | (f[6] << 9) | (f[0] << 5) | f[2] | extraHigh;
    const u32 low = (f[1] << 28) | (f[1] << 24) | (f[4] << 21) | (f[6] << 18) | (f[3] << 15) |
                    (f[5] << 12) | (f[7] << 9) | (f[3] << 6) | (f[5] << 3) | f[7];
    return (CombinerKey(high) << 32) | low;
}

CombinerKey twoCycle(const u32 (&c0)[8], const u32 (&c1)[8], u32 extraHigh = 0) {
    const u32 high = (c0[0] << 20) | (c0[2] << 15) | (c0[4] << 12) | (c0[6] << 9) | (c1[0] << 5) |
                     c1[2] | (1u << 25) | extraHigh;
    const u32 low = (c0[1] << 28) | (c1[1] << 24) | (c1[4] << 21) | (c1[6] << 18) | (c0[3] << 15) |
                    (c0[5] << 12) | (c0[7] << 9) | (c1[3] << 6) | (c1[5] << 3) | c1[7];
    return (CombinerKey(high) << 32) | low;
}

constexpr u32 RECT = 1u << 24, BILERP1 = 1u << 27, BILERP0 = 1u << 28;

std::vector<CombinerKey> keyTable() {
    // (TEXEL0 - 0) x SHADE + 0, and the same with TEXEL1 in a second cycle.
    const u32 texShade[8] = {1, 15, 4, 7, 1, 7, 4, 7};
    const u32 lerpTexels[8] = {2, 1, 13, 1, 2, 1, 0, 1}; // (T1 - T0) x LOD + T0
    const u32 noiseK[8] = {7, 7, 15, 6, 6, 7, 6, 7};     // (NOISE - K4) x K5 + 1
    const u32 keyed[8] = {3, 6, 6, 5, 3, 5, 4, 5};       // (PRIM - CENTER) x SCALE + ENV
    const u32 lodOnly[8] = {3, 5, 13, 5, 3, 5, 6, 5};    // (PRIM - ENV) x LOD + ENV, no texture
    const u32 combined[8] = {0, 4, 1, 2, 0, 4, 1, 2};    // cycle 1 reading COMBINED
    return {0x05FFFFFFFFFCF279ull,
            0x07FFFFFFFFFE793Cull,
            0x183238645572DB6Dull,
            0x183238645572DB6Dull | (CombinerKey(RECT) << 32),
            oneCycle(texShade),
            oneCycle(texShade, BILERP0),
            oneCycle(texShade, BILERP0 | BILERP1),
            oneCycle(texShade, RECT | BILERP1),
            oneCycle(noiseK),
            oneCycle(keyed, RECT),
            oneCycle(lodOnly),
            twoCycle(texShade, lerpTexels),
            twoCycle(texShade, lerpTexels, RECT | BILERP0 | BILERP1),
            twoCycle(texShade, combined, BILERP1),
            twoCycle(noiseK, combined, BILERP0)};
}

struct SettingsCase {
    const char* name;
    void (*apply)(SettingsRecord&);
};

const SettingsCase settingsCases[] = {
    {"defaults", [](SettingsRecord&) {}},
    {"noise, LOD, bilinear, halos",
     [](SettingsRecord& s) {
         s.generalEmulation.enableNoise = 1;
         s.generalEmulation.enableLOD = 1;
         s.texture.bilinearMode = 1;
         s.texture.enableHalosRemoval = 1;
     }},
    {"three-point halos, lighting",
     [](SettingsRecord& s) {
         s.texture.bilinearMode = 0;
         s.texture.enableHalosRemoval = 1;
         s.generalEmulation.enableHWLighting = 1;
     }},
    {"legacy blender, multisampling",
     [](SettingsRecord& s) {
         s.generalEmulation.useLegacyBlender = 1;
         s.video.multisampling = 4;
     }},
    {"fragment depth and look-up depth",
     [](SettingsRecord& s) {
         s.generalEmulation.useFragmentDepthWrite = 1;
         s.generalEmulation.gameHacks =
             GameHack::DepthThroughLookUp | GameHack::MonochromeCiFrameBuffers;
     }},
    {"N64 depth compare",
     [](SettingsRecord& s) {
         s.frameBufferEmulation.N64DepthCompare = 1;
         s.generalEmulation.enableLOD = 1;
     }},
};

TEST_F(ShaderTest, KeyTableCompilesAndLinksUnderEverySetting) {
    for (const SettingsCase& sc : settingsCases) {
        SCOPED_TRACE(sc.name);
        currentSettings.restoreDefaults();
        sc.apply(currentSettings);
        // The capability probe switches off what the flavour cannot do; a new context probes again.
        gfxContext.destroy();
        gfxContext.open(opengl::createContext());
        ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
        for (CombinerKey key : keyTable()) {
            SCOPED_TRACE(testing::Message() << std::hex << key);
            std::unique_ptr<glsl::CombinerProgramImpl> program(compile(key));
            ASSERT_TRUE(program);
            EXPECT_TRUE(linked(program->programName()));
            program->updateUniforms(true);
        }
        gltest::expectNoGlErrors(sc.name);
    }
}

// The forms a program takes for its draw states: each links, with every piece on (the text that
// reads all of that state from uniforms), with none, and with each piece alone.
TEST_F(ShaderTest, EveryFormOfAProgramLinks) {
    currentSettings.restoreDefaults();
    currentSettings.generalEmulation.enableNoise = 1;
    currentSettings.generalEmulation.useFragmentDepthWrite = 1;
    gfxContext.destroy();
    gfxContext.open(opengl::createContext());
    ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    glsl::CombinerProgramBuilder* builder = glsl::activeCombinerBuilder();
    ASSERT_NE(builder, nullptr);
    const u32 texShade[8] = {1, 15, 4, 7, 1, 7, 4, 7};
    const u32 lerpTexels[8] = {2, 1, 13, 1, 2, 1, 0, 1};
    std::vector<u32> forms = {glsl::ALL_PROGRAM_FEATURES, 0,
                              glsl::FEATURE_ALPHA_TEST | glsl::FEATURE_ALPHA_TEST_NOISE,
                              glsl::FEATURE_RENDER_TARGET | glsl::FEATURE_DEPTH_WRITE};
    for (u32 bit = 1; bit <= glsl::ALL_PROGRAM_FEATURES; bit <<= 1)
        forms.push_back(bit);
    for (CombinerKey key : std::initializer_list<CombinerKey>{
             oneCycle(texShade, BILERP0), twoCycle(texShade, lerpTexels, BILERP0),
             0x05FFFFFFFFFCF279ull, 0x07FFFFFFFFFE793Cull}) {
        for (u32 features : forms) {
            SCOPED_TRACE(testing::Message() << std::hex << key << " features " << features);
            u32 flags = 0;
            glsl::UniformGroups groups;
            const u32 program = builder->buildVariant(key, features, flags, groups);
            EXPECT_TRUE(linked(program));
            gl.DeleteProgram(program);
        }
    }
    gltest::expectNoGlErrors("forms");
}

TEST_F(ShaderTest, CompileFailureIsLoggedWithItsInfoLog) {
    const std::string log = testsupport::processLogFile();
    const auto sizeBefore = [&] {
        std::ifstream in(log, std::ios::ate);
        return in ? std::streamoff(in.tellg()) : std::streamoff(0);
    }();
    // The compiler's complaint is expected here, not a fault of the test.
    auto debugCallback = reinterpret_cast<PFNGLDEBUGMESSAGECALLBACKPROC>(
        eglGetProcAddress(isGLES() ? "glDebugMessageCallbackKHR" : "glDebugMessageCallback"));
    debugCallback(nullptr, nullptr);
    const u32 shader = glsl::compileShader(
        GL_FRAGMENT_SHADER, "#version 100\nvoid main() { undeclared = 1; }\n", "Broken test");
    const u32 program = gl.CreateProgram();
    gl.AttachShader(program, shader);
    EXPECT_FALSE(glsl::linkProgram(program, "Broken test"));
    gl.DeleteProgram(program);
    gl.DeleteShader(shader);
    gltest::expectNoGlErrors("after the broken shader");
    std::ifstream in(log);
    ASSERT_TRUE(in);
    in.seekg(sizeBefore);
    std::stringstream added;
    added << in.rdbuf();
    EXPECT_NE(added.str().find("Broken test fragment shader failed to compile"), std::string::npos)
        << added.str();
    EXPECT_NE(added.str().find("Broken test program failed to link"), std::string::npos);
    // The compiler's own message follows the line.
    EXPECT_GT(added.str().size(), 80u);
}

// Counts every glUniform entry point the groups use.
struct UniformCalls {
    gltest::CallCounter<&opengl::GlFunctions::Uniform1i> i1;
    gltest::CallCounter<&opengl::GlFunctions::Uniform1f> f1;
    gltest::CallCounter<&opengl::GlFunctions::Uniform2f> f2;
    gltest::CallCounter<&opengl::GlFunctions::Uniform2i> i2;
    gltest::CallCounter<&opengl::GlFunctions::Uniform4i> i4;
    gltest::CallCounter<&opengl::GlFunctions::Uniform3fv> fv3;
    gltest::CallCounter<&opengl::GlFunctions::Uniform4fv> fv4;
    int total() const {
        return i1.calls() + f1.calls() + f2.calls() + i2.calls() + i4.calls() + fv3.calls() +
               fv4.calls();
    }
};

TEST_F(ShaderTest, UnchangedStateSendsNothingAndForceSendsAgain) {
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7},
              c1[8] = {2, 1, 3, 1, 2, 1, 3, 1}; // (T1 - T0) x PRIM + T0
    std::unique_ptr<glsl::CombinerProgramImpl> program(
        compile(twoCycle(c0, c1, BILERP0 | BILERP1)));
    glsl::EmulatedState& s = glsl::emulatedState();
    s.otherModeH = 1u << 20;
    s.bound[0].present = s.bound[1].present = true;
    s.primColor = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.0f};
    UniformCalls calls;
    program->updateUniforms(false);
    const int first = calls.total();
    EXPECT_GT(first, 10);
    program->updateUniforms(false);
    EXPECT_EQ(calls.total(), first);
    s.primColor.g = 0.7f;
    program->updateUniforms(false);
    EXPECT_EQ(calls.total(), first + 1);
    program->updateUniforms(true);
    EXPECT_EQ(calls.total(), 2 * first + 1);
}

// Reads one int uniform back from GL.
s32 uniformInt(u32 program, const char* name) {
    static auto getUniformiv =
        reinterpret_cast<PFNGLGETUNIFORMIVPROC>(eglGetProcAddress("glGetUniformiv"));
    GLint value = -12345;
    getUniformiv(program, gl.GetUniformLocation(program, name), &value);
    return value;
}

void uniformFloats(u32 program, const char* name, f32* out) {
    static auto getUniformfv =
        reinterpret_cast<PFNGLGETUNIFORMFVPROC>(eglGetProcAddress("glGetUniformfv"));
    getUniformfv(program, gl.GetUniformLocation(program, name), out);
}

TEST_F(ShaderTest, GroupValuesFromTheState) {
    glsl::EmulatedState& s = glsl::emulatedState();
    // Two cycles with the blender half 0x50: both force-blend uniforms end at 0.
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7}, c1[8] = {0, 15, 4, 7, 0, 7, 4, 7};
    std::unique_ptr<glsl::CombinerProgramImpl> two(compile(twoCycle(c0, c1)));
    // A program takes the form its state needs when it is selected, as the drawer does.
    s.otherModeH = 1u << 20;
    s.otherModeL = (0x50u << 16) | (1u << 14);
    two->selectVariant();
    two->updateUniforms(false);
    // Forced off with both P inputs on the combiner colour, the blender passes the colour
    // through: the program drawing it has no blender code.
    EXPECT_EQ(two->activeFeatures() & (glsl::FEATURE_BLENDER1 | glsl::FEATURE_BLENDER2), 0u);
    EXPECT_EQ(gl.GetUniformLocation(two->programName(), "uForceBlendCycle1"), -1);
    s.otherModeL = (0x55u << 16) | (1u << 14);
    two->selectVariant();
    two->updateUniforms(false);
    EXPECT_EQ(uniformInt(two->programName(), "uForceBlendCycle1"), 1);
    EXPECT_EQ(uniformInt(two->programName(), "uForceBlendCycle2"), 1);

    // Screen-coordinate scale for 320-wide NTSC and 640-wide PAL images.
    const u32 shade[8] = {15, 15, 31, 4, 7, 7, 7, 4};
    std::unique_ptr<glsl::CombinerProgramImpl> tri(compile(oneCycle(shade)));
    struct {
        u32 width;
        bool pal;
        f32 x, y;
    } scales[] = {{320, false, 0.00625f, -1.0f / 120.0f}, {640, true, 0.003125f, -2.0f / 580.0f}};
    for (const auto& c : scales) {
        s.hasCurrentFrameBuffer = true;
        s.currentFrameBufferWidth = c.width;
        s.viPal = c.pal;
        tri->updateUniforms(false);
        f32 v[2] = {};
        uniformFloats(tri->programName(), "uScreenCoordsScale", v);
        EXPECT_FLOAT_EQ(v[0], c.x);
        EXPECT_FLOAT_EQ(v[1], c.y);
    }

    // Copy cycle with alpha compare tests against 0.5 whatever the blend colour.
    std::unique_ptr<glsl::CombinerProgramImpl> copy(compile(0x05FFFFFFFFFCF279ull));
    s.otherModeH = 2u << 20;
    s.otherModeL = 1;
    s.blendColor[3] = 0.9f;
    copy->selectVariant();
    copy->updateUniforms(false);
    f32 test = 0.0f;
    uniformFloats(copy->programName(), "uAlphaTestValue", &test);
    EXPECT_FLOAT_EQ(test, 0.5f);
    EXPECT_EQ(uniformInt(copy->programName(), "uEnableAlphaTest"), 1);

    // A tile whose frame-buffer address names no frame buffer loses it and uses fuls, fult.
    std::unique_ptr<glsl::CombinerProgramImpl> tex(compile(oneCycle(c0)));
    s.otherModeH = 0;
    s.textureTiles[0].frameBufferAddress = 0x100000;
    s.textureTiles[0].fuls = 3.0f;
    s.textureTiles[0].fult = 5.0f;
    s.frameBufferStartsAt = [](u32) { return false; };
    tex->updateUniforms(false);
    EXPECT_EQ(s.textureTiles[0].frameBufferAddress, 0u);
    f32 offset[2] = {};
    uniformFloats(tex->programName(), "uTexOffset[0]", offset);
    EXPECT_FLOAT_EQ(offset[0], 3.0f);
    EXPECT_FLOAT_EQ(offset[1], 5.0f);
}

TEST_F(ShaderTest, LightsSendTheLightsAndAmbientWithinTheArrays) {
    currentSettings.generalEmulation.enableHWLighting = 1;
    gfxContext.destroy();
    gfxContext.open(opengl::createContext());
    ctx = static_cast<opengl::ContextImpl*>(gfxContext.implementation.get());
    const u32 shade[8] = {15, 15, 31, 4, 7, 7, 7, 4};
    std::unique_ptr<glsl::CombinerProgramImpl> lit(compile(oneCycle(shade)));
    ASSERT_TRUE(lit->usesHwLighting());
    glsl::EmulatedState& s = glsl::emulatedState();
    struct {
        u32 lights;
        int entries;
    } cases[] = {{0, 1}, {2, 3}, {11, 12}, {200, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lights);
        s.numLights = c.lights;
        gltest::CallCounter<&opengl::GlFunctions::Uniform3fv> calls;
        lit->updateUniforms(true);
        // Entries 0 to the ambient one are sent, none past the arrays; a compiler may drop
        // direction 11 (eleven lights put the ambient colour there), which is then not sent.
        int located = 0;
        for (int i = 0; i < c.entries; ++i)
            for (const char* name : {"uLightDirection[%d]", "uLightColor[%d]"}) {
                char text[32];
                std::snprintf(text, sizeof text, name, i);
                located += gl.GetUniformLocation(lit->programName(), text) != -1 ? 1 : 0;
            }
        EXPECT_GE(located, 2 * c.entries - 1);
        EXPECT_EQ(calls.calls(), located);
    }
}

TEST_F(ShaderTest, InputQueriesAndProgramBinaryRecord) {
    // Two cycles whose second cycle reads TEXEL0_ALPHA, i.e. tile 1, and nothing else of a tile:
    // (ENV - 0) x TEXEL0_ALPHA + 0 in colour, alpha ENV.
    const u32 c0[8] = {5, 15, 31, 7, 5, 7, 7, 7}, c1[8] = {5, 15, 8, 7, 5, 7, 7, 7};
    std::unique_ptr<glsl::CombinerProgramImpl> program(compile(twoCycle(c0, c1)));
    EXPECT_TRUE(program->usesTexture());
    EXPECT_FALSE(program->usesTile(0));
    EXPECT_TRUE(program->usesTile(1));
    EXPECT_TRUE(program->usesTile(2));
    EXPECT_FALSE(program->usesShade());
    EXPECT_FALSE(program->usesLOD());

    std::vector<u8> record{1, 2, 3};
    GLint length = 0;
    if (graphicsFeatures.programBinaries)
        gl.GetProgramiv(program->programName(), GL_PROGRAM_BINARY_LENGTH, &length);
    if (length < 1) {
        EXPECT_FALSE(program->getProgramBinary(record));
        EXPECT_EQ(record.size(), 3u);
        return;
    }
    ASSERT_TRUE(program->getProgramBinary(record));
    auto word = [&](size_t at) {
        return u32(record[at]) | u32(record[at + 1]) << 8 | u32(record[at + 2]) << 16 |
               u32(record[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), u32(program->getKey()));
    EXPECT_EQ(word(4), u32(program->getKey() >> 32));
    EXPECT_EQ(word(8), program->inputFlags());
    EXPECT_EQ(word(12), program->activeFeatures());
    EXPECT_EQ(record.size(), 24u + word(20)) << "one record for the one form compiled";
}

TEST_F(ShaderTest, RegistryFilesProgramsByKeyAndTracksChanges) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    glsl::EmulatedState& s = glsl::emulatedState();
    registry.rectangleDraw = 0;
    s.otherModeH = 0xC00;
    s.combineMux = (u64(0x323864) << 32) | 0x5572DB6D;
    registry.selectCurrentProgram();
    ASSERT_TRUE(registry.current);
    EXPECT_EQ(registry.current->getKey(), 0x183238645572DB6Dull);
    EXPECT_EQ(registry.changed, 1);
    CombinerProgram* first = registry.current;
    registry.selectCurrentProgram();
    EXPECT_EQ(registry.changed, 0);
    // The same mux as a rectangle is another program; going back finds the first in the map.
    registry.rectangleDraw = 1;
    registry.selectCurrentProgram();
    EXPECT_NE(registry.current, first);
    EXPECT_EQ(registry.changed, 1);
    registry.rectangleDraw = 0;
    registry.selectCurrentProgram();
    EXPECT_EQ(registry.current, first);
    EXPECT_EQ(registry.changed, 1);
    EXPECT_EQ(registry.programs.size(), 2u);
    registry.current = nullptr;
    for (auto& entry : registry.programs)
        delete entry.second;
    registry.programs.clear();
}

// A small RGBA8 texture on unit 0 with nearest filtering.
u32 makeTexture(s32 width, s32 height, const std::vector<u8>& rgba) {
    u32 texture = 0;
    gl.GenTextures(1, &texture);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                  rgba.data());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

class SpecialShaderTest : public ShaderTest {
  protected:
    void SetUp() override {
        ShaderTest::SetUp();
        if (IsSkipped())
            return;
        target = std::make_unique<gltest::RenderTarget>(W, H);
        ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId(target->name()));
        ctx->setViewport(0, 0, W, H);
        ctx->setScissor(0, 0, W, H);
        ctx->clearColorBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    }
    void TearDown() override {
        if (ctx) {
            ctx->bindFramebuffer(GL_FRAMEBUFFER, graphics::ObjectId::Null);
            target.reset();
            if (texture)
                gl.DeleteTextures(1, &texture);
        }
        ShaderTest::TearDown();
    }
    // The whole target, texture coordinates 0..1 from bottom left.
    void drawFullScreen(graphics::CombinerProgram& program) {
        program.activate();
        gl.ActiveTexture(GL_TEXTURE0);
        gl.BindTexture(GL_TEXTURE_2D, texture);
        const RectVertex v[4] = {{-1, -1, 0, 1, 0, 0, 0, 0},
                                 {1, -1, 0, 1, 1, 0, 1, 0},
                                 {-1, 1, 0, 1, 0, 1, 0, 1},
                                 {1, 1, 0, 1, 1, 1, 1, 1}};
        graphics::RectDrawParams params;
        params.mode = GL_TRIANGLE_STRIP;
        params.texrect = true;
        params.verticesCount = 4;
        params.vertices = v;
        params.combiner = &program;
        ctx->drawRects(params);
    }
    static u8 red(u32 pixel) { return u8(pixel); }
    // The texture: W x H texels of one colour.
    void makeUniformTexture(u8 r, u8 g, u8 b, u8 a) {
        std::vector<u8> rgba;
        for (s32 i = 0; i < W * H; ++i)
            rgba.insert(rgba.end(), {r, g, b, a});
        texture = makeTexture(W, H, rgba);
    }

    static constexpr s32 W = 4, H = 2;
    std::unique_ptr<gltest::RenderTarget> target;
    u32 texture = 0;
};

TEST_F(SpecialShaderTest, GammaCorrectionMaps64To128) {
    texture = makeTexture(W, H, std::vector<u8>(W * H * 4, 64));
    std::unique_ptr<graphics::ShaderProgram> gamma(ctx->createGammaCorrectionShader());
    drawFullScreen(*gamma);
    const u32 pixel = gltest::readPixel(1, 1);
    EXPECT_NEAR(int(pixel & 0xFF), 128, 1);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), 128, 1);
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 128, 1);
}

TEST_F(SpecialShaderTest, OrientationTurnsThePictureHalfRound) {
    // Texel (x, y) holds red 40x + 1, green 100y + 1.
    std::vector<u8> rgba;
    for (s32 y = 0; y < H; ++y)
        for (s32 x = 0; x < W; ++x)
            rgba.insert(rgba.end(), {u8(40 * x + 1), u8(100 * y + 1), 0, 255});
    texture = makeTexture(W, H, rgba);
    std::unique_ptr<graphics::ShaderProgram> orientation(ctx->createOrientationCorrectionShader());
    drawFullScreen(*orientation);
    for (s32 y = 0; y < H; ++y)
        for (s32 x = 0; x < W; ++x) {
            const u32 pixel = gltest::readPixel(x, y);
            EXPECT_EQ(pixel & 0xFF, u32(40 * (W - 1 - x) + 1)) << x << "," << y;
            EXPECT_EQ((pixel >> 8) & 0xFF, u32(100 * (H - 1 - y) + 1)) << x << "," << y;
        }
}

TEST_F(SpecialShaderTest, CopyAndTextColour) {
    makeUniformTexture(255, 20, 30, 255);
    std::unique_ptr<graphics::ShaderProgram> copy(ctx->createTexrectCopyShader());
    drawFullScreen(*copy);
    EXPECT_EQ(gltest::readPixel(2, 1), 0xFF1E14FFu);
    std::unique_ptr<graphics::TextDrawerShaderProgram> text(ctx->createTextDrawerShader());
    const f32 color[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    text->setTextColor(color);
    drawFullScreen(*text);
    EXPECT_EQ(gltest::readPixel(2, 1), 0xFF00FF00u);
    // FXAA keeps a flat picture as it is.
    std::unique_ptr<graphics::ShaderProgram> fxaa(ctx->createFXAAShader());
    fxaa->activate();
    GLint current = 0;
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
    gl.Uniform2f(gl.GetUniformLocation(u32(current), "uTextureSize"), f32(W), f32(H));
    drawFullScreen(*fxaa);
    const u32 flat = gltest::readPixel(1, 1);
    EXPECT_NEAR(int(flat & 0xFF), 255, 1);
    EXPECT_NEAR(int((flat >> 8) & 0xFF), 20, 1);
    EXPECT_NEAR(int((flat >> 16) & 0xFF), 30, 1);
}

TEST_F(SpecialShaderTest, TexrectTestColourIsDiscardedAndClearWritesIt) {
    // Left half the cleared-area colour, right half red.
    std::vector<u8> rgba;
    for (s32 y = 0; y < H; ++y)
        for (s32 x = 0; x < W; ++x) {
            if (x < W / 2)
                rgba.insert(rgba.end(), {4, 2, 1, 0});
            else
                rgba.insert(rgba.end(), {255, 0, 0, 255});
        }
    texture = makeTexture(W, H, rgba);
    std::unique_ptr<graphics::TexrectDrawerShaderProgram> draw(
        ctx->createTexrectDrawerDrawShader());
    draw->setTextureSize(W, H);
    draw->setEnableAlphaTest(0);
    drawFullScreen(*draw);
    for (s32 y = 0; y < H; ++y) {
        EXPECT_EQ(gltest::readPixel(0, y), 0xFFFF0000u) << "discarded texel keeps the blue clear";
        EXPECT_EQ(gltest::readPixel(W - 1, y), 0xFF0000FFu);
    }
    // Magnified twice, the pixel next to a cleared texel filters with it as a neighbour: that
    // sample is replaced by the centre texel, so the drawn side stays pure red.
    gl.DeleteTextures(1, &texture);
    texture = makeTexture(2, 1, {4, 2, 1, 0, 255, 0, 0, 255});
    draw->setTextureSize(2, 1);
    ctx->clearColorBuffer(0.0f, 0.0f, 1.0f, 1.0f);
    drawFullScreen(*draw);
    EXPECT_EQ(gltest::readPixel(1, 0), 0xFFFF0000u);
    EXPECT_EQ(gltest::readPixel(2, 0), 0xFF0000FFu);
    std::unique_ptr<graphics::ShaderProgram> clear(ctx->createTexrectDrawerClearShader());
    drawFullScreen(*clear);
    EXPECT_EQ(gltest::readPixel(1, 1), 0x00010204u);
    // The depth-fog program needs integer textures, which OpenGL ES 2.0 lacks.
    std::unique_ptr<graphics::ShaderProgram> shadow(ctx->createShadowMapShader());
    EXPECT_EQ(shadow == nullptr, isGLES2());
    if (shadow) {
        GLint status = GL_FALSE;
        shadow->activate();
        GLint current = 0;
        gl.GetIntegerv(GL_CURRENT_PROGRAM, &current);
        gl.GetProgramiv(u32(current), GL_LINK_STATUS, &status);
        EXPECT_EQ(status, GL_TRUE);
        // The program's blend goes through the state cache: setting the blend it replaced
        // again reaches GL instead of being taken as already set.
        ctx->setBlendFunction(GL_ONE, GL_ZERO);
        shadow->activate();
        GLint source = 0;
        gl.GetIntegerv(GL_BLEND_SRC_RGB, &source);
        EXPECT_EQ(source, GL_SRC_ALPHA);
        ctx->setBlendFunction(GL_ONE, GL_ZERO);
        gl.GetIntegerv(GL_BLEND_SRC_RGB, &source);
        EXPECT_EQ(source, GL_ONE);
    }
}

TEST_F(SpecialShaderTest, GeneratedCombinersDrawTheirEquations) {
    texture = makeTexture(W, H, std::vector<u8>(W * H * 4, 255));
    glsl::EmulatedState& s = glsl::emulatedState();
    s.primColor = {0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f};
    s.envColor[0] = 0.5f;
    s.envColor[1] = 1.0f;
    s.envColor[2] = 0.5f;
    s.envColor[3] = 1.0f;
    s.fillColor = {0.2f, 0.4f, 0.6f, 1.0f, 0};
    s.bound[0].present = true;
    const u32 texPrim[8] = {1, 15, 3, 7, 1, 7, 3, 7};     // TEXEL0 x PRIMITIVE
    const u32 combinedEnv[8] = {0, 15, 5, 7, 0, 7, 5, 7}; // COMBINED x ENVIRONMENT
    struct Case {
        const char* name;
        CombinerKey key;
        u32 otherModeH;
        int r, g, b;
    } cases[] = {
        {"fill", 0x07FFFFFFFFFE793Cull, 3u << 20, 51, 102, 153},
        {"one cycle", oneCycle(texPrim, RECT | BILERP0 | BILERP1), 0xC00, 128, 64, 255},
        {"two cycles", twoCycle(texPrim, combinedEnv, RECT | BILERP0 | BILERP1), (1u << 20) | 0xC00,
         64, 64, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.otherModeH = c.otherModeH;
        std::unique_ptr<glsl::CombinerProgramImpl> program(compile(c.key));
        program->updateUniforms(false);
        ctx->clearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
        drawFullScreen(*program);
        const u32 pixel = gltest::readPixel(1, 1);
        EXPECT_NEAR(int(pixel & 0xFF), c.r, 1);
        EXPECT_NEAR(int((pixel >> 8) & 0xFF), c.g, 1);
        EXPECT_NEAR(int((pixel >> 16) & 0xFF), c.b, 1);
        EXPECT_EQ(pixel >> 24, 255u);
    }
}

// The drawer binds a draw's textures after choosing its program: the uniform update that follows
// takes the form with the frame-buffer texel rules once an 8-bit frame buffer is bound, whose
// texels read as their red channel with the fixed alpha.
TEST_F(SpecialShaderTest, AFrameBufferTextureBoundAfterTheChoiceGetsItsTexelRules) {
    makeUniformTexture(200, 100, 50, 255);
    glsl::EmulatedState& s = glsl::emulatedState();
    s.otherModeH = 0xC00 | (2u << 12); // both tiles filtered, bilinear
    s.bound[0].present = true;
    const u32 texel0[8] = {6, 15, 1, 7, 6, 7, 1, 7}; // (1 - 0) x TEXEL0 + 0
    std::unique_ptr<glsl::CombinerProgramImpl> program(
        compile(oneCycle(texel0, RECT | BILERP0 | BILERP1)));
    program->selectVariant();
    program->updateUniforms(false);
    // OpenGL ES 2.0 reads every texel through one function, with all its rules.
    const u32 fbRules = isGLES2() ? 0u : u32(glsl::FEATURE_FRAME_BUFFER_TEXELS);
    EXPECT_EQ(program->activeFeatures() & fbRules, 0u);
    drawFullScreen(*program);
    EXPECT_EQ(gltest::readPixel(1, 1), 0xFF3264C8u);

    s.bound[0].frameBufferTexture = 1;
    s.bound[0].size = 1;
    program->updateUniforms(false);
    EXPECT_EQ(program->activeFeatures() & fbRules, fbRules);
    drawFullScreen(*program);
    const u32 pixel = gltest::readPixel(1, 1);
    EXPECT_EQ(pixel & 0xFFFFFF, 0xC8C8C8u);
    EXPECT_NEAR(int(pixel >> 24), 210, 1); // 0.825
}

TEST_F(SpecialShaderTest, YuvConversionOfAnUnfilteredTexel) {
    // Texel (255, 255, 0) read as (U, V, Y) with k0..k3 = 10, 20, 30, 40: each channel is
    // b + (k x ... + 128) / 256 in integers, alpha b.
    makeUniformTexture(255, 255, 0, 255);
    glsl::EmulatedState& s = glsl::emulatedState();
    const s32 k[4] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i)
        s.convert[i] = k[i];
    s.bound[0].present = true;
    const int r = (k[0] * 255 + 128) / 256, g = (k[1] * 255 + k[2] * 255 + 128) / 256,
              b = (k[3] * 255 + 128) / 256;
    const u32 texel0[8] = {6, 15, 1, 7, 6, 7, 1, 7}; // (1 - 0) x TEXEL0 + 0
    std::unique_ptr<glsl::CombinerProgramImpl> program(compile(oneCycle(texel0, RECT)));
    program->updateUniforms(false);
    drawFullScreen(*program);
    const u32 pixel = gltest::readPixel(1, 1);
    EXPECT_EQ(pixel & 0xFF, u32(r));
    EXPECT_EQ((pixel >> 8) & 0xFF, u32(g));
    EXPECT_EQ((pixel >> 16) & 0xFF, u32(b));
    EXPECT_EQ(pixel >> 24, 0u);
}

// An unsigned-integer texture of one channel on a unit, nearest filtering.
u32 makeIntegerTexture(u32 unit, s32 width, s32 height, const std::vector<u32>& texels) {
    u32 name = 0;
    gl.GenTextures(1, &name);
    gl.ActiveTexture(GL_TEXTURE0 + unit);
    gl.BindTexture(GL_TEXTURE_2D, name);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, width, height, 0, GL_RED_INTEGER, GL_UNSIGNED_INT,
                  texels.data());
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.ActiveTexture(GL_TEXTURE0);
    return name;
}

TEST_F(SpecialShaderTest, ShadowMapFogAlphaFromTheDepthLookUp) {
    if (isGLES2())
        GTEST_SKIP() << "no integer textures";
    // Depth 1.0 everywhere: the look-up texel (511, 511) holds the largest N64 depth, whose
    // palette entry 255 gives the fog alpha 0x80 >> 0 = 128.
    texture = makeTexture(W, H, std::vector<u8>(W * H * 4, 255));
    std::vector<u32> zlut(512 * 512, 0);
    zlut[511 + 512 * 511] = 65532;
    std::vector<u32> tlut(256, 0);
    tlut[255] = 0x8000;
    const u32 zlutTexture = makeIntegerTexture(4, 512, 512, zlut);
    const u32 tlutTexture = makeIntegerTexture(5, 256, 1, tlut);
    glsl::EmulatedState& s = glsl::emulatedState();
    s.fogColor[0] = 1.0f;
    std::unique_ptr<graphics::ShaderProgram> shadow(ctx->createShadowMapShader());
    ASSERT_TRUE(shadow);
    // Where the driver hands the fragment's stored depth to the shader, that is what is read
    // instead of the depth image; both hold the same value here.
    const auto setDepth = [&](f32 depth) {
        gl.ClearDepthf(depth);
        ctx->clearDepthBuffer();
        gl.ClearDepthf(1.0f);
    };
    setDepth(1.0f);
    // The depth test is on (always passing) so that the stored depth reaches the shader.
    ctx->setCapabilityEnabled(GL_DEPTH_TEST, true);
    ctx->setDepthFunction(GL_ALWAYS);
    ctx->setDepthWriteEnabled(false);
    drawFullScreen(*shadow);
    EXPECT_EQ(gltest::readPixel(1, 1), 0x800000FFu);
    // A depth just below the top maps through texel (0, 0), entry 0: alpha 0.
    gl.DeleteTextures(1, &texture);
    texture = makeTexture(W, H, std::vector<u8>(W * H * 4, 0));
    setDepth(0.0f);
    drawFullScreen(*shadow);
    EXPECT_EQ(gltest::readPixel(1, 1), 0x000000FFu);
    ctx->setBlendFunction(GL_ONE, GL_ZERO);
    gl.DeleteTextures(1, &zlutTexture);
    gl.DeleteTextures(1, &tlutTexture);
}

} // namespace
