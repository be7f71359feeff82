// The combiner equations and the order in which a combiner program's parts are written.
#include "renderer/glsl/CombinerShaderText.h"

#include <sstream>

namespace glsl {
namespace {

using I = CombinerInput;

// Indexed by the CombinerInput value, so the order here must follow that enum and must match
// alphaNames entry for entry. Adding an input means adding a string to both tables, since a short
// table would leave null pointers at its end.
constexpr const char* colorNames[I::COUNT] = {"combined_color.rgb",
                                              "readtex0.rgb",
                                              "readtex1.rgb",
                                              "uPrimColor.rgb",
                                              "vec_color.rgb",
                                              "uEnvColor.rgb",
                                              "uCenterColor.rgb",
                                              "uScaleColor.rgb",
                                              "combined_color.a",
                                              "vec3(readtex0.a)",
                                              "vec3(readtex1.a)",
                                              "vec3(uPrimColor.a)",
                                              "vec3(vec_color.a)",
                                              "vec3(uEnvColor.a)",
                                              "vec3(lod_frac)",
                                              "vec3(uPrimLod)",
                                              "vec3(0.5 + 0.5*snoise())",
                                              "vec3(uK4)",
                                              "vec3(uK5)",
                                              "vec3(1.0)",
                                              "vec3(0.0)"};
// The scalar counterparts, used when the left-hand side is alpha1 or alpha2. A colour input and
// its alpha variant share one string here: positions 1 and 9 both give readtex0.a, because an
// alpha equation has no use for three components.
constexpr const char* alphaNames[I::COUNT] = {"combined_color.a",
                                              "readtex0.a",
                                              "readtex1.a",
                                              "uPrimColor.a",
                                              "vec_color.a",
                                              "uEnvColor.a",
                                              "uCenterColor.a",
                                              "uScaleColor.a",
                                              "combined_color.a",
                                              "readtex0.a",
                                              "readtex1.a",
                                              "uPrimColor.a",
                                              "vec_color.a",
                                              "uEnvColor.a",
                                              "lod_frac",
                                              "uPrimLod",
                                              "0.5 + 0.5*snoise()",
                                              "uK4",
                                              "uK5",
                                              "1.0",
                                              "0.0"};

// An input outside the table (a corrupt stored key) reads as zero.
const char* inputName(s32 input, bool alpha) {
    // The test covers negative values as well, because input is signed and would otherwise index
    // before the array.
    if (input < 0 || input >= I::COUNT)
        input = I::ZERO;
    return alpha ? alphaNames[input] : colorNames[input];
}

// The usage mask has one bit per input, at the position of its enum value. An input out of range
// sets no bit, which agrees with inputName: it is written as a constant zero and so needs nothing
// declared for it.
u32 inputBit(s32 input) {
    return input >= 0 && input < I::COUNT ? 1u << input : 0u;
}

// Hands each parameter to f by reference so that f can rewrite it in place. All three parameters
// are visited whatever the operation is, including those the operation does not read, and the loop
// stops at six operations even if numOps is larger.
template <typename F> void forEachParam(CombinerStage& stage, F f) {
    for (int i = 0; i < stage.numOps && i < 6; ++i) {
        f(stage.ops[i].param1);
        f(stage.ops[i].param2);
        f(stage.ops[i].param3);
    }
}

// Extracts count bits starting at bit first, counted from the least significant. For example,
// field(0x00E00000, 21, 3) shifts down to 7 and masks with 7, giving 7. count must stay below 32,
// or the shift that builds the mask is undefined.
constexpr u32 field(u32 word, int first, int count) {
    return (word >> first) & ((1u << count) - 1);
}

} // namespace

// Writes the right-hand side of an assignment whose left-hand side the caller has already written,
// and returns the mask of inputs it names. LOAD texel 0, SUB environment, MUL primitive, ADD shade
// gives "(readtex0.rgb - uEnvColor.rgb)*uPrimColor.rgb+ vec_color.rgb;".
u32 writeStageEquation(const CombinerStage& stage, bool alpha, std::ostream& out) {
    if (stage.numOps <= 0) {
        out << ";\n";
        return 0;
    }
    u32 bits = 0;
    // True while a parenthesis written by LOAD still waits for its partner. The bracket makes a
    // following sum bind before a later multiplication.
    bool open = false;
    for (int i = 0; i < stage.numOps && i < 6; ++i) {
        const CombinerOp& op = stage.ops[i];
        // param1 is counted before the switch because every handled operation reads it; param2 and
        // param3 are counted in the INTERPOLATE case, where they are used.
        bits |= inputBit(op.param1);
        const char* p1 = inputName(op.param1, alpha);
        switch (op.op) {
        case CombinerOperation::LOAD:
            out << "(" << p1 << " ";
            open = true;
            break;
        case CombinerOperation::SUB:
        case CombinerOperation::ADD:
            out << (op.op == CombinerOperation::SUB ? "- " : "+ ") << p1;
            // The bracket closes after the first term that follows LOAD, so a later MUL scales the
            // whole sum. Further ADD or SUB terms are appended outside it.
            if (open) {
                out << ")";
                open = false;
            }
            break;
        case CombinerOperation::MUL:
            // With the bracket still open, LOAD was followed directly by MUL, so it is closed here
            // first: "(a )*b".
            out << (open ? ")*" : "*") << p1;
            open = false;
            break;
        case CombinerOperation::INTERPOLATE:
            bits |= inputBit(op.param2) | inputBit(op.param3);
            // GLSL mix(x, y, t) is x*(1-t) + y*t, so param2 is the result at factor 0, param1 the
            // result at factor 1, and param3 the factor. With param2 = 0.2, param1 = 1.0 and
            // param3 = 0.5 the result is 0.6.
            out << "mix(" << inputName(op.param2, alpha) << "," << p1 << ","
                << inputName(op.param3, alpha) << ")";
            break;
        default:
            break;
        }
    }
    // A stage that ends right after LOAD still has its bracket open.
    if (open)
        out << ")";
    out << ";\n";
    return bits;
}

// Redirects texel 1 to texel 0 in a stage that runs outside two-cycle mode. It must run before the
// equation is written, because the returned mask then has no texel 1 bits and buildFragmentShader
// does not emit the readtex1 fetch.
void correctFirstStageInputs(CombinerStage& stage) {
    forEachParam(stage, [](s32& p) {
        if (p == I::TEXEL1)
            p = I::TEXEL0;
        else if (p == I::TEXEL1_ALPHA)
            p = I::TEXEL0_ALPHA;
    });
}

// Exchanges the two texels for the second cycle, where texel 0 names the value held in readtex1
// and the reverse. Applying it twice to the same stage restores the original inputs, so it must
// run exactly once, before the equation is written.
void swapTexelInputs(CombinerStage& stage) {
    forEachParam(stage, [](s32& p) {
        switch (p) {
        case I::TEXEL0:
            p = I::TEXEL1;
            break;
        case I::TEXEL1:
            p = I::TEXEL0;
            break;
        case I::TEXEL0_ALPHA:
            p = I::TEXEL1_ALPHA;
            break;
        case I::TEXEL1_ALPHA:
            p = I::TEXEL0_ALPHA;
            break;
        default:
            break;
        }
    });
}

// Creates all the parts up front from one config, whether or not a given shader will use them; the
// other methods just choose which to write. A new part needs an entry here, since its pointer
// would otherwise be null when write is called.
CombinerShaderText::CombinerShaderText(const ShaderConfig& c) : m_config(c) {
    using namespace combiner;
    m_blender1 = std::make_unique<ShaderBlender1>(c);
    m_blender2 = std::make_unique<ShaderBlender2>(c);
    m_legacyBlender = std::make_unique<ShaderLegacyBlender>(c);
    m_clamp = std::make_unique<ShaderClamp>(c);
    m_signExtendColorC = std::make_unique<ShaderSignExtendColorC>(c);
    m_signExtendAlphaC = std::make_unique<ShaderSignExtendAlphaC>(c);
    m_signExtendColorABD = std::make_unique<ShaderSignExtendColorABD>(c);
    m_signExtendAlphaABD = std::make_unique<ShaderSignExtendAlphaABD>(c);
    m_alphaTest = std::make_unique<ShaderAlphaTest>(c);
    m_callDither = std::make_unique<ShaderCallDither>(c);
    m_vertexHeader = std::make_unique<VertexShaderHeader>(c);
    m_vertexEnd = std::make_unique<VertexShaderEnd>(c);
    m_vertexRect = std::make_unique<VertexShaderRect>(c);
    m_vertexTexturedRect = std::make_unique<combiner::VertexShaderTexturedRect>(c);
    m_vertexTriangle = std::make_unique<VertexShaderTriangle>(c);
    m_vertexTexturedTriangle = std::make_unique<VertexShaderTexturedTriangle>(c);
    m_fragmentHeader = std::make_unique<FragmentShaderHeader>(c);
    m_globalsTex = std::make_unique<ShaderFragmentGlobalVariablesTex>(c);
    m_globalsNotex = std::make_unique<ShaderFragmentGlobalVariablesNotex>(c);
    m_headerNoise = std::make_unique<ShaderFragmentHeaderNoise>(c);
    m_headerWriteDepth = std::make_unique<ShaderFragmentHeaderWriteDepth>(c);
    m_headerCalcLight = std::make_unique<ShaderFragmentHeaderCalcLight>(c);
    m_headerMipMap = std::make_unique<ShaderFragmentHeaderMipMap>(c);
    m_headerReadMSTex = std::make_unique<ShaderFragmentHeaderReadMSTex>(c);
    m_headerDither = std::make_unique<ShaderFragmentHeaderDither>(c);
    m_headerDepthCompare = std::make_unique<ShaderFragmentHeaderDepthCompare>(c);
    m_headerReadTex = std::make_unique<ShaderFragmentHeaderReadTex>(c);
    m_headerReadTexCopyMode = std::make_unique<ShaderFragmentHeaderReadTexCopyMode>(c);
    m_main = std::make_unique<ShaderFragmentMain>(c);
    m_main2Cycle = std::make_unique<ShaderFragmentMain2Cycle>(c);
    m_blendMux = std::make_unique<ShaderFragmentBlendMux>(c);
    m_readTex0 = std::make_unique<ShaderFragmentReadTex0>(c);
    m_readTex1 = std::make_unique<ShaderFragmentReadTex1>(c);
    m_readTexCopyMode = std::make_unique<ShaderFragmentReadTexCopyMode>(c);
    m_readTexMipmap = std::make_unique<ShaderFragmentReadTexMipmap>(c);
    m_callN64Depth = std::make_unique<ShaderFragmentCallN64Depth>(c);
    m_renderTarget = std::make_unique<ShaderFragmentRenderTarget>(c);
    m_fragmentMainEnd = std::make_unique<ShaderFragmentMainEnd>(c);
    m_noise = std::make_unique<ShaderNoise>(c);
    m_dither = std::make_unique<ShaderDither>(c);
    m_writeDepth = std::make_unique<ShaderWriteDepth>(c);
    m_mipmap = std::make_unique<ShaderMipmap>(c);
    m_calcLight = std::make_unique<ShaderCalcLight>(c);
    m_readtex = std::make_unique<ShaderReadtex>(c);
    m_readtexCopyMode = std::make_unique<ShaderReadtexCopyMode>(c);
    m_n64DepthCompare = std::make_unique<ShaderN64DepthCompare>(c);
    m_n64DepthRender = std::make_unique<ShaderN64DepthRender>(c);
    m_alphaTestFixed = std::make_unique<ShaderAlphaTestFixed>(c);
    m_callColorDither = std::make_unique<ShaderCallColorDither>(c);
    m_callAlphaDither = std::make_unique<ShaderCallAlphaDither>(c);
    m_blendMuxUniforms = std::make_unique<ShaderFragmentBlendMuxUniforms>(c);
    m_mainNoDepth = std::make_unique<ShaderFragmentMainNoDepth>(c);
    m_main2CycleNoDepth = std::make_unique<ShaderFragmentMain2CycleNoDepth>(c);
    m_depthWrite = std::make_unique<ShaderFragmentDepthWrite>(c);
}

// Writes the part of main that computes the combiner result, up to the assignment of fragColor,
// and returns the inputs used by both channels. The decoded combiners are taken by value because
// their stages are rewritten below, which must not reach the caller's copies.
u32 CombinerShaderText::writeCombinerBody(CombinerKey key, DecodedCombiner color,
                                          DecodedCombiner alpha, std::ostream& out,
                                          u32 features) const {
    const bool cvgXAlpha = (features & FEATURE_CVG_X_ALPHA) != 0;
    const s32 c = combinerKeyCycleType(key);
    const u32 lowKey = combinerKeyLow(key), highKey = combinerKeyHigh(key);
    u32 bits = 0;
    // This has to precede both first-stage equations, as it changes the names they write and the
    // bits they report.
    if (c != CombinerCycle::TWO_CYCLE) {
        correctFirstStageInputs(alpha.stages[0]);
        correctFirstStageInputs(color.stages[0]);
    }
    out << "  alpha1 = ";
    bits |= writeStageEquation(alpha.stages[0], true, out);
    if (c == CombinerCycle::TWO_CYCLE) {
        // These selectors come straight from the packed key rather than from the decoded stages.
        // The sign extension text goes after alpha1 is assigned and before alpha1 is copied into
        // combined_color.
        const u32 a = field(lowKey, 21, 3), b = field(lowKey, 3, 3), cc = field(lowKey, 18, 3),
                  d = field(lowKey, 0, 3);
        // At most one of the two parts is written, and the order of tests matters. Selector cc = 0
        // wins over everything, then d = 0. Otherwise the ABD part needs a or b to be 0 and cc not
        // to be 7: a = 0, b = 5, cc = 3, d = 1 writes it, while the same with cc = 7 writes
        // nothing.
        if (cc == 0)
            m_signExtendAlphaC->write(out);
        else if (d == 0)
            m_signExtendAlphaABD->write(out);
        else if (!((a != 0 && b != 0) || cc == 7))
            m_signExtendAlphaABD->write(out);
    }
    // The noise variant takes precedence when both flags are set. The test sits between alpha1 and
    // color1, so in two-cycle mode alpha2 has not been assigned when it runs.
    if (c < CombinerCycle::FILL) {
        if ((features & FEATURE_ALPHA_TEST_NOISE) != 0)
            m_alphaTest->write(out);
        else if ((features & FEATURE_ALPHA_TEST) != 0)
            m_alphaTestFixed->write(out);
    }
    out << "  color1 = ";
    bits |= writeStageEquation(color.stages[0], false, out);
    if (c == CombinerCycle::TWO_CYCLE) {
        // The same decision as for alpha, with wider colour fields: a and b have four bits and cc
        // has five, so the value that suppresses the last case is 31 instead of 7.
        const u32 a = field(highKey, 5, 4), b = field(lowKey, 24, 4), cc = field(highKey, 0, 5),
                  d = field(lowKey, 6, 3);
        if (cc == 0)
            m_signExtendColorC->write(out);
        else if (d == 0)
            m_signExtendColorABD->write(out);
        else if (!((a != 0 && b != 0) || cc == 31))
            m_signExtendColorABD->write(out);
        // Second-stage equations read the first result through combined_color, so it must be
        // filled before either of them is written.
        out << "  combined_color = vec4(color1, alpha1);\n";
        // A combiner with a single stage passes its first result through, so the code below can
        // use alpha2 in both cases. Colour is treated the same way, independently of alpha.
        if (alpha.numStages == 2) {
            swapTexelInputs(alpha.stages[1]);
            out << "  alpha2 = ";
            bits |= writeStageEquation(alpha.stages[1], true, out);
        } else {
            out << "  alpha2 = alpha1;\n";
        }
        // The cut-off is strict: an alpha of 0.1 is discarded and 0.125 is kept. Two-cycle mode
        // tests alpha2, the other path tests alpha1. The uniform allows the test to be switched
        // off without building another shader.
        if (cvgXAlpha)
            out << "  if (uCvgXAlpha != 0 && alpha2 < 0.125) discard;\n";
        if (color.numStages == 2) {
            swapTexelInputs(color.stages[1]);
            out << "  color2 = ";
            bits |= writeStageEquation(color.stages[1], false, out);
        } else {
            out << "  color2 = color1;\n";
        }
        out << "  lowp vec4 cmbRes = vec4(color2, alpha2);\n";
    } else {
        if (c < CombinerCycle::FILL && cvgXAlpha)
            out << "  if (uCvgXAlpha != 0 && alpha1 < 0.125) discard;\n";
        out << "  lowp vec4 cmbRes = vec4(color1, alpha1);\n";
    }
    // The cycle types are compared by order, here and below, so the numeric order of the
    // CombinerCycle values matters. The text after this point reads clampedColor, so both branches
    // have to provide it.
    if (c > CombinerCycle::TWO_CYCLE)
        out << "  lowp vec4 clampedColor = clamp(cmbRes, 0.0, 1.0);\n";
    else
        m_clamp->write(out);
    if (c <= CombinerCycle::TWO_CYCLE) {
        const u32 dither = features & (FEATURE_COLOR_DITHER_NOISE | FEATURE_ALPHA_DITHER_NOISE);
        // Both flags together select one combined part, so the single-channel tests compare for
        // equality rather than testing a bit.
        if (dither == (FEATURE_COLOR_DITHER_NOISE | FEATURE_ALPHA_DITHER_NOISE))
            m_callDither->write(out);
        else if (dither == FEATURE_COLOR_DITHER_NOISE)
            m_callColorDither->write(out);
        else if (dither == FEATURE_ALPHA_DITHER_NOISE)
            m_callAlphaDither->write(out);
    }
    // The two blender paths differ in order. Here fragColor is assigned first and the legacy fog
    // text follows it; in the other branch the blender text comes first and fragColor is assigned
    // last.
    if (m_config.useLegacyBlender) {
        out << "  fragColor = clampedColor;\n";
        if ((features & FEATURE_LEGACY_FOG) != 0)
            m_legacyBlender->write(out);
    } else {
        // buildFragmentShader repeats these two conditions to decide which uniforms and functions
        // to emit, so a change here must be made there too.
        const bool blend1 = c <= CombinerCycle::TWO_CYCLE && (features & FEATURE_BLENDER1) != 0;
        const bool blend2 = c == CombinerCycle::TWO_CYCLE && (features & FEATURE_BLENDER2) != 0;
        if (blend1)
            m_blender1->write(out);
        // The second cycle's selection vector is declared by the first cycle's code.
        if (blend2 && !blend1)
            out << "  lowp vec4 vprobe = vec4(0.0, 1.0, 2.0, 3.0);\n";
        if (blend2)
            m_blender2->write(out);
        out << "  fragColor = clampedColor;\n";
    }
    return bits;
}

// Assembles the whole fragment shader. The combiner body is generated first into its own buffer,
// because the inputs it turns out to use decide which declarations, texture reads and functions
// must surround it.
CombinerShaderSource CombinerShaderText::buildFragmentShader(const DecodedCombiner& color,
                                                             const DecodedCombiner& alpha,
                                                             CombinerKey key,
                                                             bool hwLightingSupported,
                                                             u32 features) const {
    // These three outlive the call and are overwritten by each build, so they describe the latest
    // build. They are set before writeCombinerBody, which already writes parts.
    buildCycleType = combinerKeyCycleType(key);
    buildBilerpBits = combinerKeyBilerpBits(key);
    buildFeatures = features;
    const s32 c = buildCycleType;

    std::ostringstream body;
    u32 flags = writeCombinerBody(key, color, alpha, body, features);
    // 0x606 is bits 1, 2, 9 and 10 (2 + 4 + 512 + 1024), the table positions of texel 0, texel 1
    // and their alpha variants. Changing the input order breaks this mask and the 0x202 and 0x404
    // masks below.
    const bool usesTexture = (flags & 0x606) != 0;
    const bool usesLOD = (flags & (1u << CombinerInput::LOD_FRACTION)) != 0;
    const bool rect = combinerKeyIsRect(key);
    bool lighting = false;
    // Lighting replaces the shade colour, so it is pointless when no equation reads SHADE; reading
    // shade alpha alone does not turn it on. The extra flag is returned in inputFlags so the
    // caller can tell that the shader calculates lighting.
    if (!rect && m_config.enableHWLighting && hwLightingSupported &&
        (flags & (1u << CombinerInput::SHADE)) != 0) {
        flags |= INPUT_FLAG_HW_LIGHTING;
        lighting = true;
    }

    // Which of the functions after main the text calls.
    const bool blend1 = c <= CombinerCycle::TWO_CYCLE && (features & FEATURE_BLENDER1) != 0;
    const bool blend2 = c == CombinerCycle::TWO_CYCLE && (features & FEATURE_BLENDER2) != 0;
    const bool dither = c <= CombinerCycle::TWO_CYCLE &&
                        (features & (FEATURE_COLOR_DITHER_NOISE | FEATURE_ALPHA_DITHER_NOISE)) != 0;
    // Three separate users can need the noise function: an equation that names the noise input,
    // the noisy alpha test, and dithering. The last counts when the target is not GLES2 and noise
    // is enabled in the config.
    const bool noise = (flags & (1u << CombinerInput::NOISE)) != 0 ||
                       (c < CombinerCycle::FILL && (features & FEATURE_ALPHA_TEST_NOISE) != 0) ||
                       (dither && !m_config.isGLES2 && m_config.enableNoise);
    const bool depth =
        !m_config.isGLES2 && (m_config.N64DepthCompare ||
                              (features & (FEATURE_DEPTH_WRITE | FEATURE_RENDER_TARGET)) != 0);

    std::ostringstream out;
    m_fragmentHeader->write(out);
    (usesTexture ? m_globalsTex : m_globalsNotex)->write(out);
    if (blend1 || blend2)
        m_blendMuxUniforms->write(out);
    if (blend2 && !m_config.useLegacyBlender)
        out << "uniform lowp ivec4 uBlendMux2;\n"
               "uniform lowp int uForceBlendCycle2;\n";
    if (dither)
        m_headerDither->write(out);
    if (noise)
        m_headerNoise->write(out);
    if (depth)
        m_headerWriteDepth->write(out);
    m_headerDepthCompare->write(out);
    // The choice between mipmap, ordinary and copy-mode reading is made three times: here for the
    // headers, inside main for the reads, and after main for the functions. All three must take
    // the same branch, or main would call something undefined.
    if (usesTexture) {
        m_headerReadMSTex->write(out);
        if (usesLOD)
            m_headerMipMap->write(out);
        else if (c <= CombinerCycle::TWO_CYCLE)
            m_headerReadTex->write(out);
        else
            m_headerReadTexCopyMode->write(out);
    }
    if (lighting)
        m_headerCalcLight->write(out);
    // From here on the text is inside main, so the locals that the body uses must be written
    // before the body is inserted.
    if (depth)
        (c == CombinerCycle::TWO_CYCLE ? m_main2Cycle : m_main)->write(out);
    else
        (c == CombinerCycle::TWO_CYCLE ? m_main2CycleNoDepth : m_mainNoDepth)->write(out);
    if (blend1 || blend2)
        m_blendMux->write(out);
    if (usesTexture) {
        if (usesLOD) {
            m_readTexMipmap->write(out);
        } else if (c <= CombinerCycle::TWO_CYCLE) {
            if (flags & 0x202)
                m_readTex0->write(out);
            else // tile 1's YUV conversion of the previous texel reads it: zero, never garbage
                out << "  lowp vec4 readtex0 = vec4(0.0);\n";
            // Bits 2 and 10, texel 1 and its alpha. The mask is built after the swap, so a second
            // stage that asked for texel 0 sets bit 2 and causes this read.
            if (flags & 0x404)
                m_readTex1->write(out);
        } else {
            m_readTexCopyMode->write(out);
        }
    } else if (usesLOD) {
        // The LOD fraction needs texture coordinates; without a texture there is none.
        out << "  lowp float lod_frac = 0.0;\n";
    }
    // The equations read vec_color, so it must be complete before the body. Lighting replaces its
    // rgb; its alpha comes from vShadeColor in both cases.
    out << (lighting ? "  calc_light(vNumLights, vShadeColor.rgb, input_color);\n"
                     : "  input_color = vShadeColor.rgb;\n");
    out << "  vec_color = vec4(input_color, vShadeColor.a);\n";
    out << body.str() << "\n";
    // One depth step at most is written, in this order of priority: the N64 comparison, then the
    // render target, then the plain depth write. The last is reached when depth output is on and
    // neither of the others applies.
    if (m_config.N64DepthCompare)
        m_callN64Depth->write(out);
    else if ((features & FEATURE_RENDER_TARGET) != 0)
        m_renderTarget->write(out);
    else if (depth)
        m_depthWrite->write(out);
    // Main is closed here. The function bodies follow, under the same conditions that governed
    // their headers above, since GLSL requires a function to be declared before it is called.
    m_fragmentMainEnd->write(out);
    if (lighting)
        m_calcLight->write(out);
    if (usesTexture) {
        if (usesLOD)
            m_mipmap->write(out);
        else if (c <= CombinerCycle::TWO_CYCLE)
            m_readtex->write(out);
        else
            m_readtexCopyMode->write(out);
    }
    if (noise)
        m_noise->write(out);
    if (dither)
        m_dither->write(out);
    if (depth)
        m_writeDepth->write(out);
    m_n64DepthCompare->write(out);
    m_n64DepthRender->write(out);

    CombinerShaderSource source;
    source.fragment = out.str();
    source.inputFlags = flags;
    // The vertex shader kind follows the same usesTexture value that selected the fragment
    // globals, so both stages agree on whether texture coordinates are involved.
    source.vertexShader =
        rect ? (usesTexture ? VertexShaderKind::TEXTURED_RECT : VertexShaderKind::RECT)
             : (usesTexture ? VertexShaderKind::TEXTURED_TRIANGLE : VertexShaderKind::TRIANGLE);
    return source;
}

// Builds the vertex shader for a kind such as the one returned by buildFragmentShader. The text
// depends on the kind and the parts, not on a combiner key, so shaders of the same kind can use
// the same source.
std::string CombinerShaderText::vertexShader(VertexShaderKind kind) const {
    // Starting from the triangle body keeps the pointer valid even if kind holds a value outside
    // the four cases.
    const ShaderPart* body = m_vertexTriangle.get();
    switch (kind) {
    case VertexShaderKind::RECT:
        body = m_vertexRect.get();
        break;
    case VertexShaderKind::TEXTURED_RECT:
        body = m_vertexTexturedRect.get();
        break;
    case VertexShaderKind::TRIANGLE:
        body = m_vertexTriangle.get();
        break;
    case VertexShaderKind::TEXTURED_TRIANGLE:
        body = m_vertexTexturedTriangle.get();
        break;
    }
    std::ostringstream out;
    m_vertexHeader->write(out);
    body->write(out);
    m_vertexEnd->write(out);
    return out.str();
}

} // namespace glsl
