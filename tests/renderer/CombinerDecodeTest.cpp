// Combiner keys, mux normalisation, stage merging and the equations written for them.
#include <gtest/gtest.h>

#include <sstream>

#include "core/RdpState.h"
#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/CombinerShaderText.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/ProgramFeatures.h"

namespace {

using I = CombinerInput;
using Op = CombinerOperation;

struct ExpectedOp {
    s32 op, p1, p2 = -1, p3 = -1;
};

void expectStage(const CombinerStage& stage, std::initializer_list<ExpectedOp> ops) {
    ASSERT_EQ(stage.numOps, s32(ops.size()));
    int i = 0;
    for (const ExpectedOp& e : ops) {
        EXPECT_EQ(stage.ops[i].op, e.op) << "op " << i;
        EXPECT_EQ(stage.ops[i].param1, e.p1) << "op " << i;
        if (e.op == Op::INTERPOLATE) {
            EXPECT_EQ(stage.ops[i].param2, e.p2);
            EXPECT_EQ(stage.ops[i].param3, e.p3);
        }
        ++i;
    }
}

TEST(CombinerKey, CopyAndFillWordsDecodeToOneLoad) {
    struct Case {
        CombinerKey key;
        s32 color, alpha;
    } cases[] = {{0x05FFFFFFFFFCF279ull, I::TEXEL0, I::TEXEL0_ALPHA},
                 {0x07FFFFFFFFFE793Cull, I::SHADE, I::SHADE_ALPHA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        DecodedCombiner color, alpha;
        decodeCombinerKey(c.key, color, alpha);
        EXPECT_EQ(color.numStages, 1);
        EXPECT_EQ(alpha.numStages, 1);
        expectStage(color.stages[0], {{Op::LOAD, c.color, -1, -1}});
        expectStage(alpha.stages[0], {{Op::LOAD, c.alpha, -1, -1}});
    }
    // The registry builds those keys from the fixed words under the copy and fill cycles.
    u32 low = 0x12345678, high = 0xABCDEF;
    normaliseCombinerMux(CombinerCycle::COPY, low, high);
    EXPECT_EQ(buildCombinerKey(low, high, 2u << 20, true), 0x05FFFFFFFFFCF279ull);
    normaliseCombinerMux(CombinerCycle::FILL, low, high);
    EXPECT_EQ(buildCombinerKey(low, high, 3u << 20, true), 0x07FFFFFFFFFE793Cull);
}

TEST(CombinerKey, OneCycleMuxGivesInterpolate) {
    u32 low = 0x5572DB6D, high = 0x323864;
    normaliseCombinerMux(CombinerCycle::ONE_CYCLE, low, high);
    const CombinerKey key = buildCombinerKey(low, high, 0xC00, false);
    EXPECT_EQ(key, 0x183238645572DB6Dull);
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    ASSERT_EQ(color.numStages, 1);
    EXPECT_EQ(color.stages[0].numOps, 1);
    EXPECT_EQ(color.stages[0].ops[0].op, Op::INTERPOLATE);
    EXPECT_EQ(alpha.stages[0].numOps, 1);
    EXPECT_EQ(alpha.stages[0].ops[0].op, Op::INTERPOLATE);
}

TEST(CombinerKey, KeyBitsFollowOtherModeAndRectangle) {
    const CombinerKey base = buildCombinerKey(0x11111111, 0x222222, 0, false);
    EXPECT_EQ(base, 0x0022222211111111ull);
    EXPECT_EQ(buildCombinerKey(0x11111111, 0x222222, 0, true) ^ base, 1ull << 56);
    EXPECT_EQ(buildCombinerKey(0x11111111, 0x222222, 1u << 20, false) ^ base, 1ull << 57);
    EXPECT_EQ(buildCombinerKey(0x11111111, 0x222222, 0x400, false) ^ base, 1ull << 59); // bilerp1
    EXPECT_EQ(buildCombinerKey(0x11111111, 0x222222, 0x800, false) ^ base, 1ull << 60); // bilerp0
    // Bits of other-mode H outside 10-11 and 20-21 do not reach the key.
    EXPECT_EQ(buildCombinerKey(0x11111111, 0x222222, 0xFF0FF3FF, false), base);
}

TEST(CombinerKey, OneCycleMirrorsCycleZeroAndTwoCycleMakesPassThrough) {
    // Two muxes that differ only in their cycle-1 fields become one.
    u32 lowA = 0x5572DB6D, highA = 0x323864, lowB = 0x5A7FDFFF ^ 0x0A0D0000, highB = 0x3238FF;
    lowB = (lowA & 0xF003FE00u) | (~lowA & 0x0FFC01FFu);
    highB = (highA & ~0x1FFu) | (~highA & 0x1FFu);
    EXPECT_TRUE(normaliseCombinerMux(CombinerCycle::ONE_CYCLE, lowB, highB));
    normaliseCombinerMux(CombinerCycle::ONE_CYCLE, lowA, highA);
    EXPECT_EQ(lowA, lowB);
    EXPECT_EQ(highA, highB);

    // Two cycles with equal colour fields but different alpha fields: cycle 1 passes through.
    u32 low = (lowA & ~0x3Fu) | 0x12, high = highA;
    EXPECT_TRUE(normaliseCombinerMux(CombinerCycle::TWO_CYCLE, low, high));
    EXPECT_EQ(low, (((lowA & ~0x3Fu) | 0x12) & 0xFFFFFE38u) | 0x0FFC0038u);
    EXPECT_EQ(high, highA | 0x1FF);
    DecodedCombiner color, alpha;
    decodeCombinerKey(buildCombinerKey(low, high, 1u << 20, false), color, alpha);
    EXPECT_EQ(color.numStages, 2);
    expectStage(color.stages[1], {{Op::LOAD, I::COMBINED, -1, -1}});
    expectStage(alpha.stages[1], {{Op::LOAD, I::COMBINED, -1, -1}});

    // Unequal colour cycles stay as they are.
    u32 low2 = 0x11111111, high2 = 0x00ABCDEF;
    EXPECT_FALSE(normaliseCombinerMux(CombinerCycle::TWO_CYCLE, low2, high2));
}

TEST(CombinerStage, MergeSimplifies) {
    struct Case {
        s32 a, b, c, d;
        std::initializer_list<ExpectedOp> ops;
    };
    const Case cases[] = {
        {I::TEXEL0,
         I::SHADE,
         I::PRIMITIVE,
         I::ENVIRONMENT,
         {{Op::LOAD, I::TEXEL0},
          {Op::SUB, I::SHADE},
          {Op::MUL, I::PRIMITIVE},
          {Op::ADD, I::ENVIRONMENT}}},
        {I::TEXEL0, I::ZERO, I::SHADE, I::ZERO, {{Op::LOAD, I::TEXEL0}, {Op::MUL, I::SHADE}}},
        {I::ONE, I::ZERO, I::SHADE, I::PRIMITIVE, {{Op::LOAD, I::SHADE}, {Op::ADD, I::PRIMITIVE}}},
        {I::TEXEL0, I::TEXEL0, I::SHADE, I::PRIMITIVE, {{Op::LOAD, I::PRIMITIVE}}},
        {I::TEXEL0, I::SHADE, I::ZERO, I::PRIMITIVE, {{Op::LOAD, I::PRIMITIVE}}},
        {I::ZERO, I::ZERO, I::ZERO, I::ZERO, {{Op::LOAD, I::ZERO}}},
        {I::PRIMITIVE, I::ENVIRONMENT, I::SHADE, I::ENVIRONMENT, {{Op::INTERPOLATE, 3, 5, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.d);
        CombinerStage stage;
        mergeCombinerStage(c.a, c.b, c.c, c.d, stage);
        expectStage(stage, c.ops);
    }
}

TEST(CombinerStage, OneCycleCombinedReadsAsZero) {
    // (COMBINED - ZERO) x PRIMITIVE + ZERO in cycle 1 of a one-cycle key: colour A 0, B 8,
    // C 3, D 7; alpha A 0, B 7, C 3, D 7.
    const u32 high = (0u << 5) | 3u;
    const u32 low = (8u << 24) | (0u << 21) | (3u << 18) | (7u << 6) | (7u << 3) | 7u;
    DecodedCombiner color, alpha;
    decodeCombinerKey((CombinerKey(high) << 32) | low, color, alpha);
    expectStage(color.stages[0], {{Op::LOAD, I::ZERO}});
    expectStage(alpha.stages[0], {{Op::LOAD, I::ZERO}});
}

TEST(CombinerEquation, WritesTheDocumentedForms) {
    auto text = [](std::initializer_list<CombinerOp> ops, bool alpha, u32* bits = nullptr) {
        CombinerStage stage;
        for (const CombinerOp& op : ops)
            stage.ops[stage.numOps++] = op;
        std::ostringstream out;
        const u32 b = glsl::writeStageEquation(stage, alpha, out);
        if (bits)
            *bits = b;
        return out.str();
    };
    u32 bits = 0;
    EXPECT_EQ(text({{Op::LOAD, I::TEXEL0},
                    {Op::SUB, I::SHADE},
                    {Op::MUL, I::PRIMITIVE},
                    {Op::ADD, I::ENVIRONMENT}},
                   false, &bits),
              "(readtex0.rgb - vec_color.rgb)*uPrimColor.rgb+ uEnvColor.rgb;\n");
    EXPECT_EQ(bits, (1u << 1) | (1u << 4) | (1u << 3) | (1u << 5));
    EXPECT_EQ(text({{Op::LOAD, I::TEXEL0_ALPHA}}, false), "(vec3(readtex0.a) );\n");
    EXPECT_EQ(text({{Op::LOAD, I::TEXEL0_ALPHA}}, true), "(readtex0.a );\n");
    EXPECT_EQ(text({{Op::LOAD, I::SHADE}, {Op::MUL, I::K5}}, false),
              "(vec_color.rgb )*vec3(uK5);\n");
    EXPECT_EQ(text({{Op::LOAD, I::NOISE}, {Op::ADD, I::ONE}}, true),
              "(0.5 + 0.5*snoise() + 1.0);\n");
    EXPECT_EQ(text({{Op::INTERPOLATE, I::PRIMITIVE, I::ENVIRONMENT, I::SHADE}}, true, &bits),
              "mix(uEnvColor.a,uPrimColor.a,vec_color.a);\n");
    EXPECT_EQ(bits, (1u << 3) | (1u << 5) | (1u << 4));
    EXPECT_EQ(text({}, false), ";\n");
}

// Builds the fragment text of a key under a configuration, for the text checks below; features:
// the form's pieces.
std::string fragmentOf(CombinerKey key, const glsl::ShaderConfig& config, u32* flags = nullptr,
                       bool lit = true, u32 features = glsl::ALL_PROGRAM_FEATURES) {
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    const glsl::CombinerShaderSource src =
        glsl::CombinerShaderText(config).buildFragmentShader(color, alpha, key, lit, features);
    if (flags)
        *flags = src.inputFlags;
    return src.fragment;
}

// The fragment text of the form that the emulated state needs of a key, unlit.
std::string fragmentForState(CombinerKey key, const glsl::ShaderConfig& config) {
    return fragmentOf(key, config, nullptr, false, glsl::neededProgramFeatures(key, config));
}

// A two-cycle key from its eight fields per cycle.
CombinerKey twoCycleKey(const u32 (&c0)[8], const u32 (&c1)[8], u32 extraHigh = 0) {
    // field order: colour A, B, C, D, alpha A, B, C, D
    const u32 high =
        (c0[0] << 20) | (c0[2] << 15) | (c0[4] << 12) | (c0[6] << 9) | (c1[0] << 5) | c1[2];
    const u32 low = (c0[1] << 28) | (c1[1] << 24) | (c1[4] << 21) | (c1[6] << 18) | (c0[3] << 15) |
                    (c0[5] << 12) | (c0[7] << 9) | (c1[3] << 6) | (c1[5] << 3) | c1[7];
    return (CombinerKey(high | (1u << 25) | extraHigh) << 32) | low;
}

TEST(CombinerShaderText, FirstStageCorrectionAndSecondCycleSwap) {
    glsl::ShaderConfig config;
    u32 flags = 0;
    // One cycle reading TEXEL1 in colour and alpha: (TEXEL1 - 0) x SHADE + 0.
    const u32 high1 = (2u << 5) | 4u;
    const u32 low1 = (15u << 24) | (2u << 21) | (4u << 18) | (7u << 6) | (7u << 3) | 7u;
    std::string text = fragmentOf((CombinerKey(high1) << 32) | low1, config, &flags);
    EXPECT_NE(text.find("color1 = (readtex0.rgb )*vec_color.rgb;"), std::string::npos) << text;
    EXPECT_EQ(text.find("readtex1.rgb"), std::string::npos);
    EXPECT_EQ(flags & 0x606, 0x202u);

    // Two cycles: cycle 1 TEXEL0 reads readtex1, TEXEL1 reads readtex0.
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7}, c1[8] = {2, 15, 1, 7, 2, 7, 1, 7};
    text = fragmentOf(twoCycleKey(c0, c1), config, &flags);
    EXPECT_NE(text.find("color2 = (readtex0.rgb )*readtex1.rgb;"), std::string::npos) << text;
    EXPECT_NE(text.find("alpha2 = (readtex0.a )*readtex1.a;"), std::string::npos);
}

TEST(CombinerShaderText, SignExtensionByCycleOneFields) {
    glsl::ShaderConfig config;
    const std::string colorC = "  color1 = color1 - 2.0*(vec3(1.0) - step(color1, vec3(1.0)));\n";
    const std::string colorABD = "  color1 = color1 + 2.0*step(color1, vec3(-0.51))";
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7};
    const u32 cZeroC[8] = {1, 2, 0, 7, 1, 7, 4, 7}; // colour C of cycle 1 is COMBINED
    const u32 c31A0[8] = {0, 2, 31, 7, 1, 7, 4, 7}; // colour C 31 with colour A 0
    const u32 cZeroD[8] = {1, 2, 4, 0, 1, 7, 4, 7}; // colour D of cycle 1 is COMBINED
    std::string text = fragmentOf(twoCycleKey(c0, cZeroC), config);
    const size_t eq = text.find("  color1 = ");
    EXPECT_EQ(text.find(colorC), text.find('\n', eq) + 1);
    text = fragmentOf(twoCycleKey(c0, c31A0), config);
    EXPECT_EQ(text.find(colorC), std::string::npos);
    EXPECT_EQ(text.find(colorABD), std::string::npos);
    text = fragmentOf(twoCycleKey(c0, cZeroD), config);
    EXPECT_NE(text.find(colorABD), std::string::npos);
}

TEST(CombinerShaderText, CycleTypesAndSettingsChooseParts) {
    glsl::ShaderConfig config;
    const std::string fill = fragmentOf(0x07FFFFFFFFFE793Cull, config);
    EXPECT_EQ(fill.find("uEnableAlphaTest != 0"), std::string::npos);
    EXPECT_EQ(fill.find("< 0.125) discard"), std::string::npos);
    EXPECT_NE(fill.find("  lowp vec4 clampedColor = clamp(cmbRes, 0.0, 1.0);\n"),
              std::string::npos);
    const std::string copy = fragmentOf(0x05FFFFFFFFFCF279ull, config);
    EXPECT_NE(copy.find("uEnableAlphaTest != 0"), std::string::npos);
    EXPECT_NE(copy.find("alpha1 < 0.125) discard"), std::string::npos);

    // Rectangles never get hardware lighting; triangles with SHADE do when allowed.
    config.enableHWLighting = 1;
    u32 flags = 0;
    const u32 high = (4u << 5) | 4u,
              low = (15u << 24) | (4u << 21) | (4u << 18) | (7u << 6) | (7u << 3) | 7u;
    fragmentOf((CombinerKey(high | 0x1000000) << 32) | low, config, &flags);
    EXPECT_EQ(flags & glsl::INPUT_FLAG_HW_LIGHTING, 0u);
    const std::string lit = fragmentOf((CombinerKey(high) << 32) | low, config, &flags);
    EXPECT_NE(flags & glsl::INPUT_FLAG_HW_LIGHTING, 0u);
    EXPECT_NE(lit.find("calc_light(vNumLights, vShadeColor.rgb, input_color);"), std::string::npos);
    fragmentOf((CombinerKey(high) << 32) | low, config, &flags, false);
    EXPECT_EQ(flags & glsl::INPUT_FLAG_HW_LIGHTING, 0u);

    // Legacy blender: no second blend mux, the fog mix after the colour is written.
    config.useLegacyBlender = 1;
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7}, c1[8] = {2, 15, 1, 7, 2, 7, 1, 7};
    const std::string legacy = fragmentOf(twoCycleKey(c0, c1), config);
    EXPECT_EQ(legacy.find("uBlendMux2"), std::string::npos);
    EXPECT_NE(legacy.find("  fragColor = clampedColor;\n  if (uFogUsage == 1) \n"),
              std::string::npos);

    // Only TEXEL1 in a two-cycle first stage: readtex0 is zero (tile 1 may convert it), tile 1
    // is read.
    config.useLegacyBlender = 0;
    const u32 t1[8] = {2, 15, 4, 7, 2, 7, 4, 7}, pass[8] = {0, 15, 31, 0, 0, 7, 7, 0};
    const std::string onlyTex1 = fragmentOf(twoCycleKey(t1, pass), config);
    EXPECT_NE(onlyTex1.find("  lowp vec4 readtex0 = vec4(0.0);\n  lowp vec4 readtex1;\n"),
              std::string::npos);
}

// The program a draw runs holds only what its state uses: the features the state needs, then
// the text of a program with those features.
TEST(CombinerShaderText, ProgramsHoldOnlyWhatTheirDrawStateUses) {
    glsl::setEmulatedStateRefresh(false);
    glsl::ShaderConfig config;
    config.useFragmentDepthWrite = 1;
    config.enableNoise = 1;
    // Shade colour and alpha, one cycle, a triangle.
    const CombinerKey shade = buildCombinerKey(0xFFFE793C, 0x00FFFFFF, 0, false);
    const u32 c0[8] = {1, 15, 4, 7, 1, 7, 4, 7}, c1[8] = {0, 15, 4, 7, 0, 7, 4, 7};
    const CombinerKey two = twoCycleKey(c0, c1);
    constexpr u32 TWO_CYCLE = 1u << 20;
    const char* const depthWrite = "gl_FragDepth = fragDepth;";
    const char* const noiseTest = "(uAlphaCompareMode == 3) ? snoise()";
    struct Case {
        const char* what;
        CombinerKey key;
        u32 otherModeL, otherModeH;
        f32 depthScale;  // viewport z scale and offset
        bool depthImage; // the colour image is the depth image
        std::vector<const char*> present, absent;
    } cases[] = {
        {"plain shade",
         shade,
         0,
         0,
         0.5f,
         false,
         {"color1 = (vec_color.rgb );"},
         {"snoise", "uBlendMux", "gl_FragDepth", "writeDepth", "discard", "NoiseDither"}},
        {"depth from the primitive", shade, 0x4, 0, 0.5f, false, {depthWrite, "uPrimDepth"}, {}},
        {"viewport depth range not 0..1", shade, 0, 0, 511.0f / 1024, false, {depthWrite}, {}},
        {"decal (polygon offset)", shade, 3u << 10, 0, 0.5f, false, {depthWrite}, {}},
        {"depth image drawn as colour",
         shade,
         0,
         0,
         0.5f,
         true,
         {"fragDepth = fragColor.r;", depthWrite},
         {}},
        {"alpha compare against the blend alpha",
         shade,
         0x1,
         0,
         0.5f,
         false,
         {"if (alphaValue < uAlphaTestValue) discard;"},
         {"snoise", "alpha1 < 0.125"}},
        {"alpha compare against noise", shade, 0x3, 0, 0.5f, false, {noiseTest, "snoise()\n{"}, {}},
        {"coverage times alpha", shade, 1u << 12, 0, 0.5f, false, {"alpha1 < 0.125) discard"}, {}},
        {"colour dither with noise",
         shade,
         0,
         2u << 6,
         0.5f,
         false,
         {"colorNoiseDither(snoise(), clampedColor.rgb)"},
         {"alphaNoiseDither(snoise()"}},
        {"forced blend", shade, 1u << 14, 0, 0.5f, false, {"uForceBlendCycle1 != 0"}, {"snoise"}},
        {"blender selects the fog colour", shade, 3u << 30, 0, 0.5f, false, {"uBlendMux1"}, {}},
        // Two cycles force the first blender cycle; the second passes the colour through.
        {"two cycles, first blender cycle",
         two,
         0,
         TWO_CYCLE,
         0.5f,
         false,
         {"uBlendMux1[1]"},
         {"uBlendMux2"}},
        // Blender half 0x50: both cycles forced off, their P inputs on the combiner colour.
        {"two cycles, blender passes through",
         two,
         0x50u << 16,
         TWO_CYCLE,
         0.5f,
         false,
         {},
         {"mux"}},
        {"two cycles, second cycle forced",
         two,
         1u << 14,
         TWO_CYCLE,
         0.5f,
         false,
         {"uBlendMux2"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glsl::EmulatedState& s = glsl::emulatedState();
        s = glsl::EmulatedState{};
        s.otherModeL = c.otherModeL;
        s.otherModeH = c.otherModeH;
        s.viewportVscale2 = s.viewportVtrans2 = c.depthScale;
        s.colorImageAddress = 0x100000;
        s.depthImageAddress = c.depthImage ? 0x100000 : 0x200000;
        const std::string text = fragmentForState(c.key, config);
        for (const char* piece : c.present)
            EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
        for (const char* piece : c.absent)
            EXPECT_EQ(text.find(piece), std::string::npos) << piece << "\n" << text;
    }
    glsl::emulatedState() = glsl::EmulatedState{};
    glsl::setEmulatedStateRefresh(true);
}

// The texel read holds the frame-buffer rules only while a frame-buffer texture is bound, and
// only the sampling its filter mode asks for; a program reading no texel with it has neither.
TEST(CombinerShaderText, TexelReadsHoldOnlyTheirFilterAndFrameBufferRules) {
    glsl::setEmulatedStateRefresh(false);
    glsl::ShaderConfig config;
    // Texel 0 in one cycle, both tiles filtered; the copy cycle's texture rectangle.
    const u32 high = (1u << 5) | 4u,
              low = (15u << 24) | (1u << 21) | (4u << 18) | (7u << 6) | (7u << 3) | 7u;
    const CombinerKey filtered = (CombinerKey(high | (3u << 27)) << 32) | low;
    const CombinerKey copy = 0x05FFFFFFFFFCF279ull;
    constexpr u32 COPY = 2u << 20, POINT = 0, BILINEAR = 2u << 12;
    const char* const fbRules = "if (fbMonochrome == 3)";
    const char* const choice = "if (uTextureFilterMode == 0)";
    const char* const filter = "TEX_FILTER(name, tex, texCoord);";
    const char* const point = "name = texture(tex, texCoord);";
    struct Case {
        const char* what;
        CombinerKey key;
        u32 otherModeH;
        bool frameBufferTexture;
        std::vector<const char*> present, absent;
    } cases[] = {
        {"point-sampled", filtered, POINT, false, {point}, {filter, choice, fbRules}},
        {"filtered", filtered, BILINEAR, false, {filter}, {point, choice, fbRules}},
        {"filtered frame-buffer texture", filtered, BILINEAR, true, {filter, fbRules}, {choice}},
        {"copy cycle", copy, COPY, false, {point}, {fbRules}},
        {"copy cycle, frame-buffer texture", copy, COPY, true, {point, fbRules}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glsl::EmulatedState& s = glsl::emulatedState();
        s = glsl::EmulatedState{};
        s.otherModeH = c.otherModeH;
        s.bound[0].present = true;
        s.bound[0].frameBufferTexture = c.frameBufferTexture ? 1 : 0;
        const std::string text = fragmentForState(c.key, config);
        const std::string macro = text.substr(text.find("#define READ_TEX"));
        for (const char* piece : c.present)
            EXPECT_NE(macro.find(piece), std::string::npos) << piece << "\n" << macro;
        for (const char* piece : c.absent)
            EXPECT_EQ(macro.find(piece), std::string::npos) << piece << "\n" << macro;
    }
    // A form with both filter pieces chooses by the filter-mode uniform.
    const u32 both = glsl::FEATURE_POINT_TEXELS | glsl::FEATURE_FILTERED_TEXELS;
    EXPECT_NE(fragmentOf(filtered, config, nullptr, false, both).find(choice), std::string::npos);
    // Inputs with no texture, or with mipmaps, take no texel-read piece.
    EXPECT_EQ(glsl::featuresForInputs(glsl::ALL_PROGRAM_FEATURES, 1u << CombinerInput::SHADE),
              glsl::ALL_PROGRAM_FEATURES & ~glsl::TEXEL_READ_FEATURES);
    EXPECT_EQ(glsl::featuresForInputs(glsl::ALL_PROGRAM_FEATURES,
                                      0x2u | (1u << CombinerInput::LOD_FRACTION)),
              glsl::ALL_PROGRAM_FEATURES & ~glsl::TEXEL_READ_FEATURES);
    EXPECT_EQ(glsl::featuresForInputs(glsl::ALL_PROGRAM_FEATURES, 0x2u),
              glsl::ALL_PROGRAM_FEATURES);
    glsl::emulatedState() = glsl::EmulatedState{};
    glsl::setEmulatedStateRefresh(true);
}

TEST(CombinerShaderText, VersionLinesAndBilerpDeclarations) {
    glsl::ShaderConfig desktop;
    desktop.majorVersion = 3;
    desktop.minorVersion = 3;
    glsl::ShaderConfig gles31 = desktop;
    gles31.isGLESX = true;
    gles31.minorVersion = 1;
    EXPECT_EQ(fragmentOf(0x05FFFFFFFFFCF279ull, desktop).rfind("#version 330 core", 0), 0u);
    EXPECT_EQ(fragmentOf(0x05FFFFFFFFFCF279ull, gles31).rfind("#version 310 es", 0), 0u);
    EXPECT_EQ(glsl::CombinerShaderText(gles31)
                  .vertexShader(glsl::VertexShaderKind::RECT)
                  .rfind("#version 310 es", 0),
              0u);

    // Texel 0 in one cycle: bilerp bits 3 omit the YUV declarations, 0 the filter ones.
    const u32 high = (1u << 5) | 4u,
              low = (15u << 24) | (1u << 21) | (4u << 18) | (7u << 6) | (7u << 3) | 7u;
    const std::string both = fragmentOf((CombinerKey(high | (3u << 27)) << 32) | low, desktop);
    EXPECT_EQ(both.find("uConvertParams"), std::string::npos);
    EXPECT_NE(both.find("#define READ_TEX"), std::string::npos);
    const std::string none = fragmentOf((CombinerKey(high) << 32) | low, desktop);
    EXPECT_NE(none.find("uConvertParams"), std::string::npos);
    EXPECT_EQ(none.find("uTextureFilterMode"), std::string::npos);

    // OpenGL ES 2.0 declares and calls no writeDepth.
    glsl::ShaderConfig gles2;
    gles2.isGLES2 = gles2.isGLESX = true;
    gles2.majorVersion = 2;
    gles2.minorVersion = 0;
    EXPECT_EQ(fragmentOf((CombinerKey(high) << 32) | low, gles2).find("writeDepth"),
              std::string::npos);
}

TEST(CombinerRegistry, OneCycleMuxIsStoredBackIntoTheRdpState) {
    // No graphics context: nothing is compiled, but the mux is normalised and the combine bit
    // consumed on the real RDP record.
    rdpState.otherModeH = 0;
    rdpState.combineMux = (u64(0x323864 | 0x1FF) << 32) | 0x5572DB6D;
    rdpState.changed = 0x40 | 0x1;
    CombinerProgramRegistry::instance().selectCurrentProgram();
    u32 low = 0x5572DB6D, high = 0x323864;
    normaliseCombinerMux(CombinerCycle::ONE_CYCLE, low, high);
    EXPECT_EQ(rdpState.combineMux, (u64(high) << 32) | low);
    EXPECT_EQ(rdpState.changed, 0x1u);
    // Copy cycle leaves the stored mux alone.
    const u64 stored = rdpState.combineMux;
    rdpState.otherModeH = 2u << 20;
    CombinerProgramRegistry::instance().selectCurrentProgram();
    EXPECT_EQ(rdpState.combineMux, stored);
    EXPECT_EQ(CombinerProgramRegistry::instance().current, nullptr);
    rdpState = RdpState();
}

} // namespace
