// The GLSL texts of the combiner programs for desktop GL, OpenGL ES 3.x and OpenGL ES 2.0.
#include <functional>
#include <sstream>

#include "core/GameHacks.h"
#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/ProgramFeatures.h"
#include "renderer/glsl/ShaderPart.h"

namespace glsl {

// Supplies the GLSL pieces from which the vertex and fragment shaders of combiner programs are put
// together. Most pieces fix their text in the constructor from the ShaderConfig; those with a
// write() method depend on the key too and may read the three build variables here, which must be
// set before writing. The pieces are tied together by GLSL names alone: prototypes, uniforms and
// macros have to precede the main text using them, and pieces of main rely on locals declared by
// earlier ones. A piece that a configuration does not need leaves its text empty.
s32 buildCycleType = 0;
// Bit 1 stands for tile 0 and bit 0 for tile 1. A set bit means a filtered read, a clear one a
// YUV-converted read.
s32 buildBilerpBits = 0;
// ProgramFeature bits of the form being written; readTexMacro and texelRead drop the pieces whose
// bits are clear.
u32 buildFeatures = ALL_PROGRAM_FEATURES;

namespace combiner {
namespace {

// A multi-line #define body on one line: not every GLSL compiler accepts line continuations.
std::string macro(const std::string& body) {
    std::string out;
    out.reserve(body.size() + 1);
    // The body must not contain // comments or nested directives: once the line ends are gone, a
    // comment would swallow the rest of the macro.
    for (char c : body)
        out += c == '\n' ? ' ' : c;
    // The one newline left ends the #define, so further text can follow directly.
    return out + "\n";
}

// The monochrome and fixed-alpha rules of frame-buffer textures, applied to name.
std::string frameBufferTexelRules(const char* name, bool withFetchMode) {
    std::string n = name;
    // Mode 1 spreads red over all four channels, alpha included. Mode 2 replaces rgb by its
    // weighted brightness and keeps alpha: pure red (1, 0, 0) becomes 0.2126 in each colour
    // channel.
    std::string s = "if (fbMonochrome == 1) " + n + " = vec4(" + n + ".r);\n";
    s += "else if (fbMonochrome == 2) " + n + ".rgb = vec3(dot(vec3(0.2126, 0.7152, 0.0722), " + n +
         ".rgb));\n";
    // Mode 3 is like mode 2 but clears alpha. Without this branch a texel in mode 3 passes through
    // unchanged.
    if (withFetchMode)
        s += "else if (fbMonochrome == 3) { " + n +
             ".rgb = vec3(dot(vec3(0.2126, 0.7152, 0.0722), " + n + ".rgb)); " + n +
             ".a = 0.0; }\n";
    // Comes last so that the fixed alpha wins over the alpha written by modes 1 and 3.
    s += "if (fbFixedAlpha == 1) " + n + ".a = 0.825;\n";
    return s;
}

// Three-point or four-tap filtering of name from tex at texCoord; TEX_OFFSET and texSize must be
// defined where the text is used.  premultiply: alpha-tested texels are premultiplied first
// (halos removal); cvgPairs: with coverage x alpha neighbour pairs keep the rgb of the more
// opaque member.
using Fetch = std::function<std::string(const std::string& offset)>;

// Writes its result to the literal word "name", which is a macro parameter in the macros and a
// local variable in the OpenGL ES 2.0 functions. f turns an offset in texels into a fetch at
// texCoord minus that offset.
std::string filterBody(bool bilinear, bool halosRemoval, const Fetch& f) {
    // The fraction tells where the sample lies between four texel centres. When x + y reaches 1
    // the sample is in the far triangle, and subtracting 1 from both makes the opposite corner the
    // base: (0.75, 0.5) becomes (-0.25, -0.5). The sign of the offset then points from the base to
    // its neighbours.
    std::string s = "mediump vec2 offset = fract(texCoord*texSize - vec2(0.5));\n"
                    "offset -= step(1.0, offset.x + offset.y);\n";
    if (!bilinear) {
        // The weights are 1 - |x| - |y| for c0, |x| for c1 and |y| for c2. For the fraction (0.25,
        // 0.5) they are 0.25, 0.25 and 0.5. A zero offset has sign 0, so the neighbour fetch
        // returns the base texel again, with weight 0.
        s += "lowp vec4 c0 = " + f("offset") +
             ";\n"
             "lowp vec4 c1 = " +
             f("vec2(offset.x - sign(offset.x), offset.y)") +
             ";\n"
             "lowp vec4 c2 = " +
             f("vec2(offset.x, offset.y - sign(offset.y))") + ";\n";
        // Premultiplying keeps the colour of transparent texels out of the mix. Opaque red and
        // fully transparent white at half weight each give (0.5, 0, 0) with alpha 0.5, and the
        // division below restores pure red; a plain mix would give a pink (1, 0.5, 0.5).
        if (halosRemoval)
            s +=
                "if (uEnableAlphaTest == 1 ) { c0.rgb *= c0.a; c1.rgb *= c1.a; c2.rgb *= c2.a; }\n";
        s += "name = c0 + abs(offset.x)*(c1-c0) + abs(offset.y)*(c2-c0);\n";
        // Undoes the premultiplication. The alpha check avoids dividing by zero where the sampled
        // texels are fully transparent.
        if (halosRemoval)
            s += "if (uEnableAlphaTest == 1 && name.a > 0.0) name.rgb /= name.a;\n";
        return s;
    }
    // The fourth texel is the diagonal one. The triangle shift above does no harm to the bilinear
    // result, since base corner and weights change together: the fraction (0.75, 0.5) gives
    // factors (0.25, 0.5) and the base a weight of 0.75 * 0.5 = 0.375, just as the far corner
    // would have unshifted.
    s += "lowp vec4 p0q0 = " + f("offset") +
         ";\n"
         "lowp vec4 p1q0 = " +
         f("vec2(offset.x - sign(offset.x), offset.y)") +
         ";\n"
         "lowp vec4 p0q1 = " +
         f("vec2(offset.x, offset.y - sign(offset.y))") +
         ";\n"
         "lowp vec4 p1q1 = " +
         f("vec2(offset.x - sign(offset.x), offset.y - sign(offset.y))") + ";\n";
    if (halosRemoval) {
        // The coverage branch copies rgb alone, so the interpolated alpha stays that of the
        // texture. The pairs are handled in sequence, the horizontal ones first, and the later
        // copies see the results of the earlier ones.
        s += "if (uEnableAlphaTest == 1) {\n"
             "p0q0.rgb *= p0q0.a; p1q0.rgb *= p1q0.a; p0q1.rgb *= p0q1.a; p1q1.rgb *= p1q1.a;\n"
             "} else if (uCvgXAlpha == 1) {\n"
             "if (p0q0.a > p1q0.a) p1q0.rgb = p0q0.rgb; else p0q0.rgb = p1q0.rgb;\n"
             "if (p0q1.a > p1q1.a) p1q1.rgb = p0q1.rgb; else p0q1.rgb = p1q1.rgb;\n"
             "if (p0q0.a > p0q1.a) p0q1.rgb = p0q0.rgb; else p0q0.rgb = p0q1.rgb;\n"
             "if (p1q0.a > p1q1.a) p1q1.rgb = p1q0.rgb; else p1q0.rgb = p1q1.rgb;\n"
             "}\n";
    }
    // Mixes the two rows along x and then the results along y. The factors are absolute values
    // because the offset may be negative after the triangle shift.
    s += "mediump vec2 interpolationFactor = abs(offset);\n"
         "lowp vec4 pInterp_q0 = mix(p0q0, p1q0, interpolationFactor.x);\n"
         "lowp vec4 pInterp_q1 = mix(p0q1, p1q1, interpolationFactor.x);\n"
         "name = mix(pInterp_q0, pInterp_q1, interpolationFactor.y);\n";
    if (halosRemoval)
        s += "if (uEnableAlphaTest == 1 && name.a > 0.0) name.rgb /= name.a;\n";
    return s;
}

// Works on integers from 0 to 255; format 1 centres red and green around 0 first. The parameters
// count in 1/256 and the 128 is for rounding: a parameter of 256 with a green of 40 adds (10240 +
// 128)/256 = 40. Alpha takes the blue input, and the result is not clamped here. highp is needed
// as the products outgrow a mediump integer.
const char* const yuvArithmetic =
    "highp ivec4 icolor = ivec4(name*255.0);\n"
    "if (format == 1) icolor.rg -= 128;\n"
    "highp ivec4 iconvert;\n"
    "iconvert.r = icolor.b + (uConvertParams[0]*icolor.g + 128)/256;\n"
    "iconvert.g = icolor.b + (uConvertParams[1]*icolor.r + uConvertParams[2]*icolor.g + 128)/256;\n"
    "iconvert.b = icolor.b + (uConvertParams[3]*icolor.r + 128)/256;\n"
    "iconvert.a = icolor.b;\n"
    "name = vec4(iconvert)/255.0;\n";

std::string macroFetch(const std::string& offset) {
    // The macro behind this text reads texSize, so the enclosing body has to declare that name
    // first.
    return "TEX_OFFSET(" + offset + ", tex, texCoord)";
}

// How a filtered tile's texel is read in the form being built: point-sampled, filtered, or, with
// both pieces or neither, as uTextureFilterMode says.
std::string texelRead(u32 features) {
    // Each bit is tested together with the other, since a form that holds both must still be able
    // to draw either kind.
    const bool point = (features & FEATURE_POINT_TEXELS) != 0;
    const bool filtered = (features & FEATURE_FILTERED_TEXELS) != 0;
    if (point && !filtered)
        return "name = texture(tex, texCoord);\n";
    if (filtered && !point)
        return "TEX_FILTER(name, tex, texCoord);\n";
    // The choice moves into the shader here, so one program can serve both filter modes at the
    // price of a branch.
    return "if (uTextureFilterMode == 0) name = texture(tex, texCoord);\n"
           "else TEX_FILTER(name, tex, texCoord);\n";
}

// READ_TEX reading a texel as read says; the frame-buffer texel rules (and the screen-space fetch
// of the monochrome colour-index buffers) only in a form that holds them.
std::string readTexMacro(const std::string& read) {
    std::string body = "#define READ_TEX(name, tex, texCoord, fbMonochrome, fbFixedAlpha)\n{\n";
    // The two frame-buffer arguments stay in the parameter list but go unused, so the callers'
    // text is the same for each form.
    if ((buildFeatures & FEATURE_FRAME_BUFFER_TEXELS) == 0)
        return macro(body + read + "}");
    // Mode 3 takes the texel at the fragment's own window position and ignores texCoord; the
    // texture must therefore line up with the render target pixel by pixel.
    return macro(body +
                 "if (fbMonochrome == 3) {\n"
                 "mediump ivec2 coord = ivec2(gl_FragCoord.xy);\n"
                 "name = texelFetch(tex, coord, 0);\n"
                 "} else {\n" +
                 read + "}\n" + frameBufferTexelRules("name", true) + "}");
}

} // namespace

// Needs clampedColor from ShaderClamp and the mux variables from ShaderFragmentBlendMux. With the
// legacy blender neither this text nor those variables are written.
ShaderBlender1::ShaderBlender1(const ShaderConfig& c) {
    if (c.useLegacyBlender)
        return;
    // Comparing a selector with vprobe gives a vector with a single 1, which picks a matrix column
    // or a vector component. A uBlendMux1[0] of 2 gives (0, 0, 1, 0) and so column 2 of muxPM, the
    // blend colour. muxB[0] is one minus the selected A factor, so it can be filled in only after
    // muxa is known. Without forced blending the first selected colour is taken as it is; alpha
    // stays unchanged either way.
    text = "  muxPM[0] = clampedColor;\n"
           "  lowp vec4 vprobe = vec4(0.0, 1.0, 2.0, 3.0);\n"
           "  if (uForceBlendCycle1 != 0) {\n"
           "    muxA[0] = clampedColor.a;\n"
           "    lowp float muxa = dot(muxA, vec4(equal(vec4(uBlendMux1[1]), vprobe)));\n"
           "    muxB[0] = 1.0 - muxa;\n"
           "    lowp vec4 muxpm0 = muxPM*vec4(equal(vec4(uBlendMux1[0]), vprobe));\n"
           "    lowp vec4 muxpm2 = muxPM*vec4(equal(vec4(uBlendMux1[2]), vprobe));\n"
           "    lowp float muxb = dot(muxB, vec4(equal(vec4(uBlendMux1[3]), vprobe)));\n"
           "    lowp vec4 blend1 = (muxpm0 * muxa) + (muxpm2 * muxb);\n"
           "    clampedColor.rgb = clamp(blend1.rgb, 0.0, 1.0);\n"
           "  } else {\n"
           "    clampedColor.rgb = (muxPM*vec4(equal(vec4(uBlendMux1[0]), vprobe))).rgb;\n"
           "  }\n";
}

// Has to follow the text of ShaderBlender1, which declares vprobe. Its own locals carry a 2
// because both texts share the scope of main.
ShaderBlender2::ShaderBlender2(const ShaderConfig& c) {
    if (c.useLegacyBlender)
        return;
    // clampedColor now holds the outcome of the first blender cycle, so column 0 is loaded again
    // to feed that into the second.
    text = "  muxPM[0] = clampedColor;\n"
           "  muxPM[1] = vec4(0.0);\n"
           "  if (uForceBlendCycle2 != 0) {\n"
           "    muxA[0] = clampedColor.a;\n"
           "    lowp float muxa2 = dot(muxA, vec4(equal(vec4(uBlendMux2[1]), vprobe)));\n"
           "    muxB[0] = 1.0 - muxa2;\n"
           "    lowp vec4 muxpm0_2 = muxPM*vec4(equal(vec4(uBlendMux2[0]), vprobe));\n"
           "    lowp vec4 muxpm2_2 = muxPM*vec4(equal(vec4(uBlendMux2[2]), vprobe));\n"
           "    lowp float muxb2 = dot(muxB, vec4(equal(vec4(uBlendMux2[3]), vprobe)));\n"
           "    lowp vec4 blend2 = (muxpm0_2 * muxa2) + (muxpm2_2 * muxb2);\n"
           "    clampedColor.rgb = clamp(blend2.rgb, 0.0, 1.0);\n"
           "  } else {\n"
           "    clampedColor.rgb = (muxPM*vec4(equal(vec4(uBlendMux2[0]), vprobe))).rgb;\n"
           "  }\n";
}

// Works on fragColor, so it belongs after the assignment of that output. In fog mode 1 the
// triangle vertex shader has put the fog factor into vShadeColor.a: 0 leaves the colour alone, 1
// gives pure fog colour.
ShaderLegacyBlender::ShaderLegacyBlender(const ShaderConfig&) {
    text = "  if (uFogUsage == 1) \n"
           "    fragColor.rgb = mix(fragColor.rgb, uFogColor.rgb, vShadeColor.a);\n";
}

// Wraps results outside about -0.5 to 1.5 by 2 before clamping. 1.75 becomes -0.25 and ends as 0,
// -0.75 becomes 1.25 and ends as 1, while 1.4 is inside the range and simply clamps to 1.
ShaderClamp::ShaderClamp(const ShaderConfig&) {
    text = "  lowp vec4 wrappedColor = cmbRes + 2.0 * step(cmbRes, vec4(-0.51)) - "
           "2.0*step(vec4(1.51), cmbRes); \n"
           "  lowp vec4 clampedColor = clamp(wrappedColor, 0.0, 1.0);\n";
}

// Values above 1.0 are taken as negative: 1.5 becomes -0.5. Exactly 1.0 stays, as step() returns 1
// on equality.
ShaderSignExtendColorC::ShaderSignExtendColorC(const ShaderConfig&) {
    text = "  color1 = color1 - 2.0*(vec3(1.0) - step(color1, vec3(1.0)));\n";
}

// The scalar counterpart for alpha, with the same limit: 1.25 becomes -0.75 and 1.0 is kept.
ShaderSignExtendAlphaC::ShaderSignExtendAlphaC(const ShaderConfig&) {
    text = "  alpha1 = alpha1 - 2.0*(1.0 - step(alpha1, 1.0));\n";
}

// Unlike the C input, these inputs wrap at both ends and at wider limits: 1.75 becomes -0.25,
// -0.75 becomes 1.25, and 1.25 is left alone.
ShaderSignExtendColorABD::ShaderSignExtendColorABD(const ShaderConfig&) {
    text = "  color1 = color1 + 2.0*step(color1, vec3(-0.51)) - 2.0*step(vec3(1.51), color1); \n";
}

// Uses the limits of the colour version, so alpha and colour inputs wrap at the same values.
ShaderSignExtendAlphaABD::ShaderSignExtendAlphaABD(const ShaderConfig&) {
    text = "  alpha1 = alpha1 + 2.0*step(alpha1, -0.51) - 2.0*step(1.51, alpha1); \n";
}

// Compare mode 3 tests against noise, so the program must hold snoise(). With coverage selected as
// alpha but not multiplied by it, a constant 0.125 is tested in place of the combined alpha: a
// threshold of 0.5 then discards, one of 0.1 does not. Equality passes, as the comparison is
// strictly less.
ShaderAlphaTest::ShaderAlphaTest(const ShaderConfig&) {
    text =
        "  if (uEnableAlphaTest != 0) {\n"
        "    lowp float alphaTestValue = (uAlphaCompareMode == 3) ? snoise() : uAlphaTestValue;\n"
        "    lowp float alphaValue;\n"
        "    if ((uAlphaCvgSel != 0) && (uCvgXAlpha == 0)) alphaValue = 0.125;\n"
        "    else alphaValue = clamp(alpha1, 0.0, 1.0);\n"
        "    if (alphaValue < alphaTestValue) discard;\n"
        "  }\n";
}

// The same test without the noise threshold, so it can be used in a program that has no snoise().
ShaderAlphaTestFixed::ShaderAlphaTestFixed(const ShaderConfig&) {
    text = "  if (uEnableAlphaTest != 0) {\n"
           "    lowp float alphaValue;\n"
           "    if ((uAlphaCvgSel != 0) && (uCvgXAlpha == 0)) alphaValue = 0.125;\n"
           "    else alphaValue = clamp(alpha1, 0.0, 1.0);\n"
           "    if (alphaValue < uAlphaTestValue) discard;\n"
           "  }\n";
}

namespace {
// Dithers in mode 2 alone; other modes leave the colour as it is. The call needs both snoise() and
// the function from ShaderDither.
const char* const colorDitherCall =
    "  if (uColorDitherMode == 2) colorNoiseDither(snoise(), clampedColor.rgb);\n";
const char* const alphaDitherCall =
    "  if (uAlphaDitherMode == 2) alphaNoiseDither(snoise(), clampedColor.a);\n";
} // namespace

// The condition is that of ShaderFragmentHeaderDither and ShaderDither. The three must change
// together, or a program would call functions it does not define.
ShaderCallDither::ShaderCallDither(const ShaderConfig& c) {
    if (c.isGLES2 || !c.enableNoise)
        return;
    text = std::string(colorDitherCall) + alphaDitherCall;
}

// For programs that dither colour alone; the condition is the one above turned round.
ShaderCallColorDither::ShaderCallColorDither(const ShaderConfig& c) {
    if (!c.isGLES2 && c.enableNoise)
        text = colorDitherCall;
}

// For programs that dither alpha alone.
ShaderCallAlphaDither::ShaderCallAlphaDither(const ShaderConfig& c) {
    if (!c.isGLES2 && c.enableNoise)
        text = alphaDitherCall;
}

// GLSL wants #version ahead of everything but comments and white space, so this piece has to open
// the shader.
VertexShaderHeader::VertexShaderHeader(const ShaderConfig& c) {
    if (c.isGLES2) {
        // Version 100 is below 120, so IN and OUT become attribute and varying here, and the later
        // vertex texts can use the same two words for each flavour.
        text = "#version 100\n"
               "#if (__VERSION__ > 120)\n"
               "# define IN in\n"
               "# define OUT out\n"
               "#else\n"
               "# define IN attribute\n"
               "# define OUT varying\n"
               "#endif // __VERSION\n";
    } else if (c.isGLESX) {
        text = "#version " + c.versionNumber() + " es \n";
        // An #extension line must stand before the first real declaration, hence its place ahead
        // of the defines and outputs.
        if (c.noPerspective)
            text += "#extension GL_NV_shader_noperspective_interpolation : enable\n";
        text += "# define IN in\n"
                "# define OUT out\n";
        // vZCoord carries z/w to the fragment shader without perspective correction;
        // ShaderFragmentHeaderWriteDepth declares the matching input under the same setting.
        if (c.noPerspective)
            text += "noperspective OUT highp float vZCoord;\n"
                    "uniform lowp int uClampMode;\n";
    } else {
        text = "#version " + c.versionNumber() +
               " core \n"
               "# define IN in\n"
               "# define OUT out\n";
    }
}

VertexShaderEnd::VertexShaderEnd(const ShaderConfig& c) {
    // The clip distance turns negative where z exceeds w, so geometry past the far plane is cut: z
    // 3 and w 2 give -1. It takes effect once the clip distance is enabled in GL.
    if (c.isDesktop())
        text = "  gl_ClipDistance[0] = gl_Position.w - gl_Position.z;\n";
    else if (c.useFragmentDepthWrite && c.noPerspective && !c.isGLES2)
        text = "  vZCoord = gl_Position.z / gl_Position.w;\n"
               "  if (uClampMode > 0)\n"
               "    gl_Position.z = 0.0;\n";
    // Closes the main that the preceding vertex piece left open, so it is added in each
    // configuration.
    text += "} \n";
}

// The position is passed on as clip coordinates, and one uniform colour stands in for the vertex
// shade. main stays open for VertexShaderEnd.
VertexShaderRect::VertexShaderRect(const ShaderConfig&) {
    text = "IN highp vec4 aRectPosition;\n"
           "OUT mediump vec4 vShadeColor;\n"
           "uniform lowp vec4 uRectColor;\n"
           "void main()\n"
           "{\n"
           "  gl_Position = aRectPosition;\n"
           "  vShadeColor = uRectColor;\n";
}

// Texture coordinates arrive ready for sampling, one pair per tile, and pass through without the
// scaling that textured triangles go through.
VertexShaderTexturedRect::VertexShaderTexturedRect(const ShaderConfig&) {
    // vLodTexCoord lets a rectangle program that reads the LOD fraction link.
    text = "IN highp vec4 aRectPosition;\n"
           "IN highp vec2 aTexCoord0;\n"
           "IN highp vec2 aTexCoord1;\n"
           "OUT mediump vec4 vShadeColor;\n"
           "OUT highp vec2 vTexCoord0;\n"
           "OUT highp vec2 vTexCoord1;\n"
           "OUT mediump vec2 vLodTexCoord;\n"
           "uniform lowp vec4 uRectColor;\n"
           "void main()\n"
           "{\n"
           "  gl_Position = aRectPosition;\n"
           "  vShadeColor = uRectColor;\n"
           "  vTexCoord0 = aTexCoord0;\n"
           "  vTexCoord1 = aTexCoord1;\n"
           "  vLodTexCoord = aTexCoord0;\n";
}

namespace {
// Kept apart from the main text so that the textured variant can put its own declarations between
// the two.
const char* const triangleDeclarations = "IN highp vec4 aPosition;\n"
                                         "IN mediump vec4 aColor;\n"
                                         "IN mediump float aNumLights;\n"
                                         "IN highp vec4 aModify;\n"
                                         "uniform lowp int uFogUsage;\n"
                                         "uniform mediump vec2 uFogScale;\n"
                                         "uniform mediump vec2 uScreenCoordsScale;\n"
                                         "OUT mediump vec4 vShadeColor;\n"
                                         "OUT mediump float vNumLights;\n";
// aModify marks components that were already given in screen space. Those are multiplied by w to
// cancel the later perspective divide: x 160 with a scale of 0.00625 gives 1 - 1 = 0, the middle
// of the screen. A set aModify[3] clears the light count, which makes calc_light return the colour
// unchanged. Fog uses the unmodified aPosition, takes z/w as -1 for points before the near plane,
// and goes to alpha in mode 1 or over rgb in other modes.
const char* const triangleMain =
    "void main()\n"
    "{\n"
    "  gl_Position = aPosition;\n"
    "  vShadeColor = aColor;\n"
    "  vNumLights = aNumLights;\n"
    "  if (aModify != vec4(0.0)) {\n"
    "    if (aModify[0] != 0.0) {\n"
    "      gl_Position.xy = gl_Position.xy * uScreenCoordsScale + vec2(-1.0, 1.0);\n"
    "      gl_Position.xy *= gl_Position.w;\n"
    "    }\n"
    "    if (aModify[1] != 0.0)\n"
    "      gl_Position.z *= gl_Position.w;\n"
    "    if (aModify[3] != 0.0)\n"
    "      vNumLights = 0.0;\n"
    "  }\n"
    "  gl_Position.y = -gl_Position.y;\n"
    "  if (uFogUsage > 0) {\n"
    "    mediump float fp;\n"
    "    if (aPosition.z < -aPosition.w && aModify[1] == 0.0)\n"
    "      fp = -uFogScale.s + uFogScale.t;\n"
    "    else\n"
    "      fp = aPosition.z/aPosition.w*uFogScale.s + uFogScale.t;\n"
    "    fp = clamp(fp, 0.0, 1.0);\n"
    "    if (uFogUsage == 1)\n"
    "      vShadeColor.a = fp;\n"
    "    else\n"
    "      vShadeColor.rgb = vec3(fp);\n"
    "  }\n";
} // namespace

VertexShaderTriangle::VertexShaderTriangle(const ShaderConfig&) {
    // Nothing is added after the shared main, which stays open for VertexShaderEnd.
    text = std::string(triangleDeclarations) + triangleMain;
}

VertexShaderTexturedTriangle::VertexShaderTexturedTriangle(const ShaderConfig&) {
    // The texture lines come after the shared main text and still inside its open body. Each tile
    // applies its shift, subtracts its own origin, adds the cache offset and then scales: a
    // coordinate of 24, a shift scale of 0.5, a tile offset of 4, a cache offset of 0 and a cache
    // scale of 1/32 give (12 - 4)/32 = 0.25. Coordinates are halved when perspective is off,
    // unless aModify[2] is set. vLodTexCoord keeps the value before the tile steps, which mipmap()
    // differentiates.
    text = std::string(triangleDeclarations) +
           "IN highp vec2 aTexCoord;\n"
           "uniform lowp int uTexturePersp;\n"
           "uniform highp vec2 uTexScale;\n"
           "uniform highp vec2 uTexOffset[2];\n"
           "uniform highp vec2 uCacheScale[2];\n"
           "uniform highp vec2 uCacheOffset[2];\n"
           "uniform highp vec2 uCacheShiftScale[2];\n"
           "uniform lowp ivec2 uCacheFrameBuffer;\n"
           "OUT highp vec2 vTexCoord0;\n"
           "OUT highp vec2 vTexCoord1;\n"
           "OUT mediump vec2 vLodTexCoord;\n" +
           triangleMain +
           "  highp vec2 texCoord = aTexCoord * uTexScale;\n"
           "  if (uTexturePersp == 0 && aModify[2] == 0.0) texCoord *= 0.5;\n"
           "  vTexCoord0 = (uCacheOffset[0] + texCoord * uCacheShiftScale[0] - uTexOffset[0]) * "
           "uCacheScale[0];\n"
           "  vTexCoord1 = (uCacheOffset[1] + texCoord * uCacheShiftScale[1] - uTexOffset[1]) * "
           "uCacheScale[1];\n"
           "  vLodTexCoord = texCoord;\n";
}

FragmentShaderHeader::FragmentShaderHeader(const ShaderConfig& c) {
    if (c.isGLES2) {
        text = "#version 100 \n";
        // mipmap() uses texture2DLodEXT, dFdx and dFdy, and OpenGL ES 2.0 has these as extensions
        // only.
        if (c.enableLOD)
            text += "#extension GL_EXT_shader_texture_lod : enable \n"
                    "#extension GL_OES_standard_derivatives : enable \n";
        // OUT is defined as nothing, so fragColor becomes an ordinary global that
        // ShaderFragmentMainEnd copies to gl_FragColor.
        text += "#if (__VERSION__ > 120)\n"
                "# define IN in\n"
                "# define OUT out\n"
                "# define texture2D texture\n"
                "#else\n"
                "# define IN varying\n"
                "# define OUT\n"
                "#endif // __VERSION __\n"
                // OpenGL ES fragment shaders have no default float precision.
                "#ifdef GL_FRAGMENT_PRECISION_HIGH\n"
                "precision highp float;\n"
                "#else\n"
                "precision mediump float;\n"
                "#endif\n";
        return;
    }
    if (c.isGLESX) {
        text = "#version " + c.versionNumber() + " es \n";
        if (c.noPerspective)
            text += "#extension GL_NV_shader_noperspective_interpolation : enable\n";
        // The depth comparison reads and rewrites stored depth per pixel. With images the
        // interlock puts overlapping fragments in order; with framebuffer fetch the stored values
        // arrive as inout outputs.
        if (c.N64DepthCompare) {
            if (c.imageTextures && c.nvFragmentShaderInterlock)
                text += "#extension GL_NV_fragment_shader_interlock : enable\n"
                        "layout(pixel_interlock_ordered) in;\n";
            else if (c.framebufferFetch)
                text += "#extension GL_EXT_shader_framebuffer_fetch : enable\n";
        }
        // GLSL ES gives fragment shaders no default float precision, so highp is set for the
        // declarations that name none.
        text += "# define IN in\n"
                "# define OUT out\n"
                "# define texture2D texture\n"
                "precision highp float;\n"
                "precision highp int;\n";
        return;
    }
    text = "#version " + c.versionNumber() + " core \n";
    if (c.N64DepthCompare) {
        if (c.imageTextures) {
            // Image access and layout(binding = ...) are core from GLSL 4.20 on; below that the
            // depth image declarations need both extensions.
            if (c.version() < 42)
                text += "#extension GL_ARB_shader_image_load_store : enable\n"
                        "#extension GL_ARB_shading_language_420pack : enable\n";
            // The order ARB, NV, Intel is repeated in ShaderFragmentCallN64Depth. Both must pick
            // the same one, or the shader would call an interlock whose extension is not enabled.
            if (c.arbFragmentShaderInterlock)
                text += "#extension GL_ARB_fragment_shader_interlock : enable\n"
                        "layout(pixel_interlock_ordered) in;\n";
            else if (c.nvFragmentShaderInterlock)
                text += "#extension GL_NV_fragment_shader_interlock : enable\n"
                        "layout(pixel_interlock_ordered) in;\n";
            else if (c.intelFragmentShaderOrdering)
                text += "#extension GL_INTEL_fragment_shader_ordering : enable\n";
        } else if (c.framebufferFetch) {
            text += "#extension GL_EXT_shader_framebuffer_fetch : enable\n";
        }
    }
    text += "# define IN in\n"
            "# define OUT out\n"
            "# define texture2D texture\n";
}

namespace {

std::string commonUniforms() {
    // Shared by the textured and untextured global pieces. uFogUsage is left out because those two
    // declare it under different conditions.
    return "uniform lowp vec4 uFogColor;\n"
           "uniform lowp vec4 uCenterColor;\n"
           "uniform lowp vec4 uScaleColor;\n"
           "uniform lowp vec4 uBlendColor;\n"
           "uniform lowp vec4 uEnvColor;\n"
           "uniform lowp vec4 uPrimColor;\n"
           "uniform lowp float uPrimLod;\n"
           "uniform mediump float uK4;\n"
           "uniform mediump float uK5;\n"
           "uniform lowp int uAlphaCompareMode;\n"
           "uniform lowp ivec2 uFbMonochrome;\n"
           "uniform lowp ivec2 uFbFixedAlpha;\n"
           "uniform lowp int uEnableAlphaTest;\n"
           "uniform lowp int uCvgXAlpha;\n"
           "uniform lowp int uAlphaCvgSel;\n"
           "uniform lowp float uAlphaTestValue;\n"
           "uniform lowp int uDepthSource;\n"
           "uniform highp float uPrimDepth;\n"
           "uniform mediump vec2 uScreenScale;\n";
}

std::string flavourUniforms(const ShaderConfig& c) {
    // nCurrentTile is a plain global and no uniform: the tile reads set it just before sampling,
    // and TextureFilter uses it to choose the size of the texture.
    if (c.isGLES2)
        return "lowp int nCurrentTile;\n";
    std::string s = "uniform sampler2D uDepthTex;\n"
                    "uniform lowp int uAlphaDitherMode;\n"
                    "uniform lowp int uColorDitherMode;\n"
                    "uniform lowp int uRenderTarget;\n"
                    "uniform mediump vec2 uDepthScale;\n";
    // Read by depth_compare and depth_render, which exist under this setting alone.
    if (c.N64DepthCompare)
        s += "uniform lowp int uEnableDepthCompare;\n";
    return s;
}

std::string fragmentOutputs(const ShaderConfig& c) {
    // Without images the stored depth and its delta are colour attachments 1 and 2, read and
    // written in place. Their names equal the locals that the image path loads, so the comparison
    // text is the same for both.
    if (c.N64DepthCompare && c.framebufferFetch && !c.imageTextures && !c.isGLES2)
        return "layout(location = 0) OUT lowp vec4 fragColor;\n"
               "layout(location = 1) inout highp vec4 depthZ;\n"
               "layout(location = 2) inout highp vec4 depthDeltaZ;\n";
    return "OUT lowp vec4 fragColor;\n";
}

const char* const blendMuxUniforms = "uniform lowp ivec4 uBlendMux1;\n"
                                     "uniform lowp int uForceBlendCycle1;\n";

} // namespace

ShaderFragmentGlobalVariablesTex::ShaderFragmentGlobalVariablesTex(const ShaderConfig& c) {
    // uFogUsage is declared in the triangle vertex shaders as well. GLSL ES links a uniform shared
    // by both stages only when type and precision agree, so lowp int must be kept in both places.
    text = "uniform sampler2D uTex0;\n"
           "uniform sampler2D uTex1;\n" +
           commonUniforms() + "uniform lowp int uFogUsage;\n";
    text += flavourUniforms(c);
    if (c.multisampling)
        text += "uniform lowp ivec2 uMSTexEnabled;\n"
                "uniform lowp sampler2DMS uMSTex0;\n"
                "uniform lowp sampler2DMS uMSTex1;\n";
    // The rectangle vertex shaders write no vNumLights. Linking accepts that as long as the
    // fragment text does not read it, so calc_light belongs to triangle programs.
    text += "IN mediump vec4 vShadeColor;\n"
            "IN highp vec2 vTexCoord0;\n"
            "IN highp vec2 vTexCoord1;\n"
            "IN mediump vec2 vLodTexCoord;\n"
            "IN mediump float vNumLights;\n" +
            fragmentOutputs(c);
}

ShaderFragmentGlobalVariablesNotex::ShaderFragmentGlobalVariablesNotex(const ShaderConfig& c) {
    text = commonUniforms();
    // Without textures the fog mode is read in the fragment stage by the legacy blender alone.
    if (c.useLegacyBlender)
        text += "uniform lowp int uFogUsage;\n";
    text += flavourUniforms(c);
    text += "IN mediump vec4 vShadeColor;\n"
            "IN mediump float vNumLights;\n" +
            fragmentOutputs(c);
}

// Written only where a blender cycle is more than a pass-through.
ShaderFragmentBlendMuxUniforms::ShaderFragmentBlendMuxUniforms(const ShaderConfig& c) {
    // The legacy blender does not use the mux selectors, so they are not declared for it.
    if (!c.useLegacyBlender)
        text = blendMuxUniforms;
}

ShaderFragmentHeaderNoise::ShaderFragmentHeaderNoise(const ShaderConfig&) {
    // Unconditional, since ShaderNoise defines snoise() even with noise turned off.
    text = "lowp float snoise();\n";
}

ShaderFragmentHeaderWriteDepth::ShaderFragmentHeaderWriteDepth(const ShaderConfig& c) {
    if (c.isGLES2)
        return;
    // These three names are what writeDepth() uses when it takes depth from vZCoord rather than
    // from gl_FragCoord.
    if (c.isGLESX && c.noPerspective)
        text = "noperspective IN highp float vZCoord;\n"
               "uniform lowp float uPolygonOffset;\n"
               "uniform lowp int uClampMode;\n";
    text += "highp float writeDepth();\n";
}

ShaderFragmentHeaderCalcLight::ShaderFragmentHeaderCalcLight(const ShaderConfig&) {
    // The signature must stay equal to the definition in ShaderCalcLight, or GLSL sees a second,
    // undefined overload.
    text = "void calc_light(in mediump float fLights, in mediump vec3 input_color, out mediump "
           "vec3 output_color);\n";
}

ShaderFragmentHeaderMipMap::ShaderFragmentHeaderMipMap(const ShaderConfig&) {
    // The returned value is the LOD fraction; both texels come back through the out parameters.
    text = "mediump float mipmap(out lowp vec4 readtex0, out lowp vec4 readtex1);\n";
}

namespace {
// Must agree with the definition in multisampleFunctions().
const char* const readTexMSPrototype = "lowp vec4 readTexMS(in lowp sampler2DMS mstex, in highp "
                                       "vec2 texCoord, in lowp int fbMonochrome, in lowp int "
                                       "fbFixedAlpha);\n";
// For OpenGL ES 2.0, where a function takes the place of the READ_TEX macro; gles2ReadTex()
// supplies the body.
const char* const readTexPrototype = "lowp vec4 readTex(in sampler2D tex, in highp vec2 texCoord, "
                                     "in lowp int fbMonochrome, in lowp int fbFixedAlpha);\n";
const char* const yuvUniforms = "uniform lowp ivec2 uTextureFormat;\n"
                                "uniform lowp int uTextureConvert;\n"
                                "uniform mediump ivec4 uConvertParams;\n";
} // namespace

void ShaderFragmentHeaderReadMSTex::write(std::ostream& out) const {
    // Decided at write time because it depends on the key: the function is wanted in copy mode or
    // when at least one tile is filtered, the cases in which its body is written too.
    if (!config.isGLES2 && config.multisampling &&
        (buildCycleType == CombinerCycle::COPY || buildBilerpBits != 0))
        out << readTexMSPrototype;
}

ShaderFragmentHeaderDither::ShaderFragmentHeaderDither(const ShaderConfig& c) {
    // Same condition as the definitions in ShaderDither and the calls in ShaderCallDither.
    if (c.isGLES2 || !c.enableNoise)
        return;
    text = "void colorNoiseDither(in lowp float _noise, inout lowp vec3 _color);\n"
           "void alphaNoiseDither(in lowp float _noise, inout lowp float _alpha);\n";
}

ShaderFragmentHeaderDepthCompare::ShaderFragmentHeaderDepthCompare(const ShaderConfig& c) {
    if (!c.N64DepthCompare || c.isGLES2)
        return;
    text = "bool depth_compare(highp float curZ);\n"
           "bool depth_render(highp float Z, highp float curZ);\n";
    // Units 2 and 3 are fixed in the shader text, so the depth images must be bound there, in a
    // 32-bit single-channel format.
    if (c.imageTextures)
        text += "layout(binding = 2, r32f) highp uniform restrict image2D uDepthImageZ;\n"
                "layout(binding = 3, r32f) highp uniform restrict image2D uDepthImageDeltaZ;\n";
}

void ShaderFragmentHeaderReadTex::write(std::ostream& out) const {
    // A value of 0 means that neither tile is filtered and 3 that both are. With 1 or 2 the two
    // tiles differ, so both the filter and the YUV texts are written.
    const s32 b = buildBilerpBits;
    if (config.isGLES2) {
        if (b != 0)
            out << "uniform lowp int uTextureFilterMode;\n" << readTexPrototype;
        if (b != 3)
            out << yuvUniforms
                << "lowp vec4 YUV_Convert(in sampler2D tex, in highp vec2 texCoord, in lowp int "
                   "convert, in lowp int "
                   "format, in lowp vec4 prev);\n";
        return;
    }
    if (b != 0) {
        // Bit 0 selects four-tap filtering and bit 1 halos removal: both on give 3, halos removal
        // with three-point filtering gives 2.
        const int index = config.bilinearMode + 2 * config.enableHalosRemoval;
        // TEX_OFFSET uses texSize, which TEX_FILTER declares inside its own braces; the name is
        // resolved where the macros expand. The braces also let a shader use TEX_FILTER twice
        // without clashing locals.
        out << "uniform lowp int uTextureFilterMode;\n"
            << "#define TEX_OFFSET(off, tex, texCoord) texture(tex, texCoord - (off)/texSize)\n"
            << macro("#define TEX_FILTER(name, tex, texCoord)\n{\n"
                     "mediump vec2 texSize = vec2(textureSize(tex, 0));\n" +
                     filterBody((index & 1) != 0, index >= 2, macroFetch) + "}")
            << readTexMacro(texelRead(buildFeatures));
    }
    if (b != 3) {
        // YUVCONVERT_TEX1 can take prev, the texel already read for tile 0, in place of a fetch
        // from its own texture. It then converts that value once more under its own format.
        out << yuvUniforms
            << macro(std::string("#define YUVCONVERT(name, format)\n") + yuvArithmetic)
            << "#define YUVCONVERT_TEX0(name, tex, texCoord, format) { name = texture(tex, "
               "texCoord); "
               "YUVCONVERT(name, format) }\n"
            << "#define YUVCONVERT_TEX1(name, tex, texCoord, format, prev) { if (uTextureConvert "
               "!= 0) name = "
               "prev; else name = texture(tex, texCoord); YUVCONVERT(name, format) }\n";
    }
}

void ShaderFragmentHeaderReadTexCopyMode::write(std::ostream& out) const {
    // Copy mode never filters, so the macro gets a plain read whatever the filter bits say; the
    // frame-buffer rules still depend on buildFeatures.
    if (config.isGLES2)
        out << readTexPrototype;
    else
        out << readTexMacro("name = texture(tex, texCoord);\n");
}

namespace {

// The opening of main; depth: the program computes its own fragment depth.
std::string mainOpening(bool twoCycle, bool depth) {
    std::string s = "void main() \n"
                    "{\n";
    // fragDepth is computed ahead of everything else, so later pieces can test, replace or write
    // it. writeDepth() may itself discard the fragment.
    if (depth)
        s += "  highp float fragDepth = writeDepth();\n";
    // Two-cycle programs get a second set of results, so that cycle 1 can read what cycle 0
    // produced.
    s += twoCycle ? "  lowp vec4 vec_color, combined_color;\n"
                    "  lowp float alpha1, alpha2;\n"
                    "  lowp vec3 color1, color2;\n"
                  : "  lowp vec4 vec_color;\n"
                    "  lowp float alpha1;\n"
                    "  lowp vec3 color1;\n";
    return s + "  mediump vec3 input_color;\n";
}

} // namespace

ShaderFragmentMain::ShaderFragmentMain(const ShaderConfig& c) {
    // OpenGL ES 2.0 gets no fragDepth, as the writeDepth() pieces are empty there.
    text = mainOpening(false, !c.isGLES2);
}

ShaderFragmentMain2Cycle::ShaderFragmentMain2Cycle(const ShaderConfig& c) {
    // The two-cycle opening follows the same depth rule.
    text = mainOpening(true, !c.isGLES2);
}

ShaderFragmentMainNoDepth::ShaderFragmentMainNoDepth(const ShaderConfig&) {
    // For programs that leave depth to the fixed pipeline. Pieces that mention fragDepth cannot
    // follow this opening.
    text = mainOpening(false, false);
}

ShaderFragmentMain2CycleNoDepth::ShaderFragmentMain2CycleNoDepth(const ShaderConfig&) {
    // Two-cycle opening without fragDepth; the same limit on later pieces applies.
    text = mainOpening(true, false);
}

ShaderFragmentBlendMux::ShaderFragmentBlendMux(const ShaderConfig& c) {
    if (c.useLegacyBlender)
        return;
    // Selector tables for the blender pieces. Colour columns 2 and 3 are the blend and fog
    // colours, while column 0 is a placeholder that each blender cycle fills with its input. Entry
    // 0 of muxA and muxB is filled there too, with the pixel's alpha and one minus the chosen A
    // factor. For example, an A selector of 2 gives the shade alpha.
    text = "  lowp mat4 muxPM = mat4(vec4(0.0), vec4(0.0), uBlendColor, uFogColor);\n"
           "  lowp vec4 muxA = vec4(0.0, uFogColor.a, vShadeColor.a, 0.0);\n"
           "  lowp vec4 muxB = vec4(0.0, 1.0, 1.0, 0.0);\n";
}

namespace {

// The read of one tile's texel: filtered (bilerp bit set) or YUV-converted.
std::string readTileTexel(const ShaderConfig& c, int tile, bool filtered) {
    const std::string t = std::to_string(tile);
    const std::string name = "readtex" + t, tex = "uTex" + t, coord = "vTexCoord" + t,
                      index = "[" + t + "]";
    const std::string fbArgs = "uFbMonochrome" + index + ", uFbFixedAlpha" + index;
    if (c.isGLES2) {
        // Set before the read because TextureFilter looks at it to find the texture's size.
        std::string s = "  nCurrentTile = " + t + "; \n";
        if (filtered)
            return s + "  lowp vec4 " + name + " = readTex(" + tex + ", " + coord + ", " + fbArgs +
                   ");\n";
        // Tile 0 has no earlier texel, so it passes a convert flag of 0 and a dummy for prev,
        // which is then not used.
        if (tile == 0)
            return s + "  lowp vec4 tmpTex = vec4(0.0);\n"
                       "  lowp vec4 readtex0 = YUV_Convert(uTex0, vTexCoord0, 0, "
                       "uTextureFormat[0], tmpTex);\n";
        // Passes readtex0 as the earlier texel, so the read of tile 0 has to stand before this one
        // in main.
        return s + "  lowp vec4 readtex1 = YUV_Convert(uTex1, vTexCoord1, uTextureConvert, "
                   "uTextureFormat[1], readtex0);\n";
    }
    // The variable is declared on its own line because the reads that follow are macros that
    // assign to it inside braces.
    std::string s = "  lowp vec4 " + name + ";\n";
    if (!filtered) {
        if (tile == 0)
            return s + "  YUVCONVERT_TEX0(readtex0, uTex0, vTexCoord0, uTextureFormat[0])\n";
        return s + "  YUVCONVERT_TEX1(readtex1, uTex1, vTexCoord1, uTextureFormat[1], readtex0)\n";
    }
    // Whether a tile's texture is multisampled can change from draw to draw, so a uniform decides
    // at run time and the program holds both reads.
    if (c.multisampling)
        return s + "  if (uMSTexEnabled" + index +
               " == 0) {\n"
               "    READ_TEX(" +
               name + ", " + tex + ", " + coord + ", " + fbArgs +
               ")\n"
               "  } else " +
               name + " = readTexMS(uMSTex" + t + ", " + coord + ", " + fbArgs + ");\n";
    return s + "  READ_TEX(" + name + ", " + tex + ", " + coord + ", " + fbArgs + ")\n";
}

} // namespace

void ShaderFragmentReadTex0::write(std::ostream& out) const {
    // Bit 1 of the bilerp bits belongs to tile 0: a value of 2 filters tile 0 and YUV-converts
    // tile 1.
    out << readTileTexel(config, 0, (buildBilerpBits & 2) != 0);
}

void ShaderFragmentReadTex1::write(std::ostream& out) const {
    // Bit 0 belongs to tile 1. The unfiltered case reads readtex0, so ShaderFragmentReadTex0 has
    // to be written earlier.
    out << readTileTexel(config, 1, (buildBilerpBits & 1) != 0);
}

ShaderFragmentReadTexCopyMode::ShaderFragmentReadTexCopyMode(const ShaderConfig& c) {
    // Copy mode reads tile 0 alone, so readtex1 does not exist in such a program.
    if (c.isGLES2)
        text = "  nCurrentTile = 0; \n"
               "  lowp vec4 readtex0 = readTex(uTex0, vTexCoord0, uFbMonochrome[0], "
               "uFbFixedAlpha[0]);\n";
    else if (c.multisampling)
        text = "  lowp vec4 readtex0;\n"
               "  if (uMSTexEnabled[0] == 0) {\n"
               "    READ_TEX(readtex0, uTex0, vTexCoord0, uFbMonochrome[0], uFbFixedAlpha[0])\n"
               "  } else readtex0 = readTexMS(uMSTex0, vTexCoord0, uFbMonochrome[0], "
               "uFbFixedAlpha[0]);\n";
    else
        text = "  lowp vec4 readtex0;\n"
               "  READ_TEX(readtex0, uTex0, vTexCoord0, uFbMonochrome[0], uFbFixedAlpha[0])\n";
}

ShaderFragmentReadTexMipmap::ShaderFragmentReadTexMipmap(const ShaderConfig&) {
    // One call fills both texels and gives the LOD fraction, replacing the separate reads of the
    // two tiles; using them together would declare readtex0 twice.
    text = "  lowp vec4 readtex0, readtex1;\n"
           "  lowp float lod_frac = mipmap(readtex0, readtex1);\n";
}

ShaderFragmentCallN64Depth::ShaderFragmentCallN64Depth(const ShaderConfig& c) {
    if (!c.N64DepthCompare || c.isGLES2)
        return;
    // The verdict is kept in a variable and the discard left to the end, so a rejected fragment
    // still passes the call that ends the interlock.
    text = "  bool should_discard = false;\n";
    if (c.imageTextures) {
        // Opens the critical section before the first access to the depth images. Overlapping
        // fragments would otherwise read the same old depth and overwrite each other's result.
        if (c.arbFragmentShaderInterlock)
            text += "  beginInvocationInterlockARB();\n";
        else if (c.nvFragmentShaderInterlock)
            text += "  beginInvocationInterlockNV();\n";
        else if (c.intelFragmentShaderOrdering)
            text += "  beginFragmentShaderOrderingINTEL();\n";
    }
    // When drawing into a depth image the red channel of the colour is the new depth and fragDepth
    // is just compared. Since fragColor is read, this piece must follow its assignment.
    text += "  if (uRenderTarget != 0) { if (!depth_render(fragColor.r, fragDepth)) should_discard "
            "= true; }\n"
            "  else if (!depth_compare(fragDepth)) should_discard = true;\n";
    // The Intel ordering extension has a begin call and no end call, so it does not appear here.
    if (c.imageTextures) {
        if (c.arbFragmentShaderInterlock)
            text += "  endInvocationInterlockARB();\n";
        else if (c.nvFragmentShaderInterlock)
            text += "  endInvocationInterlockNV();\n";
    }
    text += "  if (should_discard) discard;\n";
}

ShaderFragmentRenderTarget::ShaderFragmentRenderTarget(const ShaderConfig& c) {
    if (!c.useFragmentDepthWrite || c.isGLES2)
        return;
    // When the target is a depth image, red becomes the depth written. Above 1 the fragment is
    // first tested against the stored depth: 0.6 over a stored 0.5 is discarded, and so is an
    // equal value. The test has to come before fragDepth is replaced.
    text = "  if (uRenderTarget != 0) {\n"
           "    if (uRenderTarget > 1) {\n"
           "      mediump ivec2 coord = ivec2(gl_FragCoord.xy);\n"
           "      if (fragDepth >= texelFetch(uDepthTex, coord, 0).r) discard;\n"
           "    }\n"
           "    fragDepth = fragColor.r;\n"
           "  }\n"
           "  gl_FragDepth = fragDepth;\n";
}

// The fragment depth of a program that computes it, where the depth image is not drawn.
ShaderFragmentDepthWrite::ShaderFragmentDepthWrite(const ShaderConfig& c) {
    // The plain alternative to ShaderFragmentRenderTarget. It needs a main opening that declares
    // fragDepth.
    if (c.useFragmentDepthWrite && !c.isGLES2)
        text = "  gl_FragDepth = fragDepth;\n";
}

ShaderFragmentMainEnd::ShaderFragmentMainEnd(const ShaderConfig& c) {
    // On OpenGL ES 2.0 fragColor is an ordinary global, so without this copy nothing would reach
    // the frame buffer.
    text = c.isGLES2 ? "  gl_FragColor = fragColor; \n}\n\n" : "}\n\n";
}

ShaderNoise::ShaderNoise(const ShaderConfig& c) {
    if (!c.enableNoise) {
        // The function must exist even without noise, as the alpha test may call it; compare mode
        // 3 then works as a fixed threshold of 0.5.
        text = "lowp float snoise()\n{\n  return 0.5;\n}\n";
        return;
    }
    if (c.isGLES2)
        text = "uniform sampler2D uTexNoise;\n"
               "lowp float snoise()\n"
               "{\n"
               "  mediump vec2 texSize = vec2(640.0, 580.0);\n"
               "  mediump vec2 coord = gl_FragCoord.xy/uScreenScale/texSize;\n"
               "  return texture2D(uTexNoise, coord).r;\n"
               "}\n";
    else
        text = "uniform sampler2D uTexNoise;\n"
               "lowp float snoise()\n"
               "{\n"
               "  mediump ivec2 coord = ivec2(gl_FragCoord.xy/uScreenScale);\n"
               "  return texelFetch(uTexNoise, coord, 0).r;\n"
               "}\n";
}

ShaderDither::ShaderDither(const ShaderConfig& c) {
    // The functions below need integer bit operations, which GLSL ES 1.00 does not have.
    if (c.isGLES2 || !c.enableNoise)
        return;
    // Noise reaches the lowest three bits alone and can only set them, so a channel rises by at
    // most 7 and cannot pass 255. A channel of 100 with noise 0.5 gives 50 & 7 = 2, and 100 | 2 =
    // 102. Zero stays zero.
    text = "void colorNoiseDither(in lowp float _noise, inout lowp vec3 _color)\n"
           "{\n"
           "  mediump vec3 tmpColor = _color*255.0;\n"
           "  mediump ivec3 iColor = ivec3(tmpColor);\n"
           "  mediump ivec3 iNoise = ivec3(tmpColor*_noise) & 7;\n"
           "  iColor |= iNoise;\n"
           "  _color = vec3(iColor)/255.0;\n"
           "}\n"
           "void alphaNoiseDither(in lowp float _noise, inout lowp float _alpha)\n"
           "{\n"
           "  mediump float tmpAlpha = _alpha*255.0;\n"
           "  mediump int iAlpha = int(tmpAlpha);\n"
           "  mediump int iNoise = int(tmpAlpha*_noise) & 7;\n"
           "  iAlpha |= iNoise;\n"
           "  _alpha = float(iAlpha)/255.0;\n"
           "}\n";
}

ShaderWriteDepth::ShaderWriteDepth(const ShaderConfig& c) {
    if (c.isGLES2)
        return;
    // ShaderFragmentMain calls writeDepth() whatever these settings are, so a stub has to be
    // there. Its value is not written to gl_FragDepth in this case.
    if (!c.useFragmentDepthWrite && !c.N64DepthCompare) {
        text = "highp float writeDepth()\n{\n  return 0.0;\n}\n";
        return;
    }
    const bool esNoPerspective = c.isGLESX && c.noPerspective;
    // Depth is passed through a table held in an integer texture in this branch, and the result is
    // the table's entry rather than the scaled depth.
    if ((c.gameHacks & GameHack::DepthThroughLookUp) != 0) {
        text = "uniform highp usampler2D uZlutImage;\n"
               "highp float writeDepth()\n"
               "{\n"
               "  highp float FragDepth;\n";
        // vZCoord is already z/w, whereas gl_FragCoord.z runs from 0 to 1 and is stretched to -1
        // to 1 first. In clamp mode 1, fragments past the far plane are discarded here because the
        // vertex shader no longer lets them be clipped.
        if (esNoPerspective)
            text += "  if (uClampMode == 1 && (vZCoord > 1.0)) discard;\n"
                    "  FragDepth = clamp((vZCoord - uPolygonOffset) * uDepthScale.s + "
                    "uDepthScale.t, 0.0, 1.0);\n";
        else
            text += "  FragDepth = clamp((gl_FragCoord.z * 2.0 - 1.0) * uDepthScale.s + "
                    "uDepthScale.t, 0.0, 1.0);\n";
        // The depth becomes an 18-bit index into a 512 x 512 table, with the row in the upper nine
        // bits. A depth of 0.5 gives 131071, which is row 255 and column 131071 - 130560 = 511.
        // Values above 0.999 go straight to the last entry, and the row is clamped to stay inside
        // the texture.
        text += "  highp int iZ = FragDepth > 0.999 ? 262143 : int(floor(FragDepth * 262143.0));\n"
                "  highp int y0 = clamp(iZ/512, 0, 511);\n"
                "  highp int x0 = iZ - 512*y0;\n"
                "  highp uint iN64z = texelFetch(uZlutImage, ivec2(x0, y0), 0).r;\n"
                "  return clamp(float(iN64z)/65532.0, 0.0, 1.0);\n"
                "}\n";
        return;
    }
    text = "highp float writeDepth()\n"
           "{\n";
    // A non-zero uDepthSource returns the primitive's depth for the whole primitive. The far-plane
    // discard stands before it and so applies to both sources. With scale and offset 0.5, an
    // interpolated z of 0.5 gives 0.75.
    if (esNoPerspective)
        text += "  if (uClampMode == 1 && (vZCoord > 1.0)) discard;\n"
                "  if (uDepthSource != 0) return uPrimDepth;\n"
                "  return clamp((vZCoord - uPolygonOffset) * uDepthScale.s + uDepthScale.t, 0.0, "
                "1.0);\n";
    else
        text += "  if (uDepthSource != 0) return uPrimDepth;\n"
                "  return clamp((gl_FragCoord.z * 2.0 - 1.0) * uDepthScale.s + uDepthScale.t, 0.0, "
                "1.0);\n";
    text += "}\n";
}

ShaderMipmap::ShaderMipmap(const ShaderConfig& c) {
    const char* const fetch = c.isGLES2 ? "texture2D" : "texture";
    // Without LOD both tiles are read plainly and the fraction is a constant: 1.0 when there is a
    // single tile, uMinLod otherwise.
    if (!c.enableLOD) {
        text = std::string("uniform lowp int uMaxTile;\n"
                           "uniform mediump float uMinLod;\n"
                           "mediump float mipmap(out lowp vec4 readtex0, out lowp vec4 readtex1)\n"
                           "{\n"
                           "  readtex0 = ") +
               fetch + "(uTex0, vTexCoord0);\n  readtex1 = " + fetch +
               "(uTex1, vTexCoord1);\n"
               "  if (uMaxTile == 0) return 1.0;\n"
               "  return uMinLod;\n"
               "}\n";
        return;
    }
    text = "uniform lowp int uEnableLod;\n"
           "uniform mediump float uMinLod;\n"
           "uniform lowp int uMaxTile;\n"
           "uniform lowp int uTextureDetail;\n";
    if (c.isGLES2) {
        // The level is an explicit argument because mipmap() picks neighbouring levels itself
        // rather than leaving that to the sampler.
        text += "#define READ_TEX_NORMAL(name, tex, texCoord) name = texture2D(tex, texCoord)\n"
                "#define READ_TEX_MIPMAP(name, tex, texCoord, lod) name = texture2DLodEXT(tex, "
                "texCoord, lod)\n";
    } else if (c.bilinearMode) {
        // Here the sampler state does the filtering, so plain fetches are enough.
        text += "#define READ_TEX_NORMAL(name, tex, texCoord) name = texture(tex, texCoord)\n"
                "#define READ_TEX_MIPMAP(name, tex, texCoord, lod) name = textureLod(tex, "
                "texCoord, lod)\n";
    } else {
        // Both fetches use the texSize declared by the macro around them; in the mipmap macro that
        // is the size of the chosen level.
        const auto levelFetch = [](const std::string& offset) {
            return "textureLod(tex, texCoord - (" + offset + ")/texSize, lod)";
        };
        const auto baseFetch = [](const std::string& offset) {
            return "texture(tex, texCoord - (" + offset + ")/texSize)";
        };
        text += macro("#define READ_TEX_NORMAL(name, tex, texCoord)\n{\n"
                      "mediump vec2 texSize = vec2(textureSize(tex, 0));\n" +
                      filterBody(false, false, baseFetch) + "}");
        // A texel offset must be divided by the size of the level being read: one texel is 1/32 at
        // a width of 32, but 1/16 on the next level.
        text += macro("#define READ_TEX_MIPMAP(name, tex, texCoord, lod)\n{\n"
                      "mediump vec2 texSize = vec2(textureSize(tex, int(lod)));\n" +
                      filterBody(false, false, levelFetch) + "}");
    }
    // Without bit operations on OpenGL ES 2.0 the detail bit 1 is tested as "detail >= 2".
    const std::string detailBit1 =
        c.isGLES2 ? "(uTextureDetail >= 2)" : "((uTextureDetail & 2) != 0)";
    // Highest level that may be read from uTex1. With a uMaxTile of 3 it is 3 on OpenGL ES 2.0 and
    // 2 elsewhere.
    const std::string maxLodTile = c.isGLES2 ? "float(uMaxTile)" : "float(uMaxTile - 1)";
    // lod is the largest coordinate step per native pixel. A step of 5 gives tile floor(log2(5)) =
    // 2 and the fraction fract(5/4) = 0.25; a step below 1 is magnification and keeps tile 0, with
    // uMinLod as the least fraction. The fraction is settled first, since the early returns for a
    // single tile or disabled LOD need it. After that the texel pair is chosen: tile 2 gives
    // levels 1 and 2, or 2 and 3 with detail bit 1, clamped to the available range.
    text += "mediump float mipmap(out lowp vec4 readtex0, out lowp vec4 readtex1)\n"
            "{\n"
            "  READ_TEX_NORMAL(readtex0, uTex0, vTexCoord0);\n"
            "  READ_TEX_NORMAL(readtex1, uTex1, vTexCoord1);\n"
            "  mediump vec2 dx = abs(dFdx(vLodTexCoord)) * uScreenScale;\n"
            "  mediump vec2 dy = abs(dFdy(vLodTexCoord)) * uScreenScale;\n"
            "  mediump float lod = max(max(dx.x, dx.y), max(dy.x, dy.y));\n"
            "  bool magnify = lod < 1.0;\n"
            "  mediump float lod_tile = magnify ? 0.0 : floor(log2(floor(lod)));\n"
            "  bool distant = lod > 128.0 || lod_tile >= float(uMaxTile);\n"
            "  mediump float lod_frac = fract(lod / pow(2.0, lod_tile));\n"
            "  if (magnify) lod_frac = max(lod_frac, uMinLod);\n"
            "  if (uTextureDetail == 0) {\n"
            "    if (distant) lod_frac = 1.0;\n"
            "    else if (magnify) lod_frac = 0.0;\n"
            "  }\n"
            "  if (magnify && (uTextureDetail == 1 || uTextureDetail == 3)) lod_frac = 1.0 - "
            "lod_frac;\n"
            "  if (uMaxTile == 0) {\n"
            "    if (uEnableLod != 0) {\n"
            "      if (!" +
            detailBit1 +
            ") readtex1 = readtex0;\n"
            "      else if (!magnify) readtex0 = readtex1;\n"
            "    }\n"
            "    return lod_frac;\n"
            "  }\n"
            "  if (uEnableLod == 0) return lod_frac;\n"
            "  lod_tile = min(lod_tile, " +
            maxLodTile +
            ");\n"
            "  mediump float lod_tile_m1 = max(0.0, lod_tile - 1.0);\n"
            "  mediump float lod_tile_p1 = min(" +
            maxLodTile +
            ", lod_tile + 1.0);\n"
            "  lowp vec4 lodT, lodT_m1, lodT_p1;\n"
            "  READ_TEX_MIPMAP(lodT, uTex1, vTexCoord1, lod_tile);\n"
            "  READ_TEX_MIPMAP(lodT_m1, uTex1, vTexCoord1, lod_tile_m1);\n"
            "  READ_TEX_MIPMAP(lodT_p1, uTex1, vTexCoord1, lod_tile_p1);\n"
            "  if (lod_tile < 1.0) {\n"
            "    if (magnify) {\n"
            "      if (uTextureDetail == 0) readtex1 = readtex0;\n"
            "    } else if (" +
            detailBit1 +
            ") {\n"
            "      readtex0 = lodT;\n"
            "      readtex1 = lodT_p1;\n"
            "    }\n"
            "  } else {\n"
            "    if (" +
            detailBit1 +
            ") {\n"
            "      readtex0 = lodT;\n"
            "      readtex1 = lodT_p1;\n"
            "    } else {\n"
            "      readtex0 = lodT_m1;\n"
            "      readtex1 = lodT;\n"
            "    }\n"
            "  }\n"
            "  return lod_frac;\n"
            "}\n";
}

ShaderCalcLight::ShaderCalcLight(const ShaderConfig&) {
    // Constant loop bounds and indexes keep the text valid on OpenGL ES 2.0; the light count
    // is limited to the entries the arrays hold.
    const std::string n = std::to_string(MAX_LIGHT_ENTRIES);
    // input_color serves as the normal. Entries below nLights are directional lights weighted by
    // the dot product, and the entry at nLights is added in full, which is why the count is capped
    // one below the array size. With 2 lights, entries 0 and 1 are directional and entry 2 is the
    // constant term. The count arrives as an interpolated float and is rounded; zero returns the
    // input colour unchanged.
    text = "uniform mediump vec3 uLightDirection[" + n +
           "];\n"
           "uniform lowp vec3 uLightColor[" +
           n +
           "];\n"
           "void calc_light(in mediump float fLights, in mediump vec3 input_color, out mediump "
           "vec3 output_color)\n"
           "{\n"
           "  output_color = input_color;\n"
           "  mediump int nLights = int(floor(fLights + 0.5));\n"
           "  if (nLights <= 0) return;\n"
           "  if (nLights > " +
           std::to_string(MAX_LIGHT_ENTRIES - 1) +
           ") nLights = " + std::to_string(MAX_LIGHT_ENTRIES - 1) +
           ";\n"
           "  output_color = vec3(0.0);\n"
           "  for (int i = 0; i < " +
           n +
           "; ++i) {\n"
           "    if (i == nLights) {\n"
           "      output_color += uLightColor[i];\n"
           "      break;\n"
           "    }\n"
           "    mediump float intensity = max(dot(input_color, uLightDirection[i]), 0.0);\n"
           "    output_color += intensity*uLightColor[i];\n"
           "  }\n"
           "  output_color = clamp(output_color, 0.0, 1.0);\n"
           "}\n";
}

namespace {

std::string multisampleFunctions() {
    // Averages the samples of one texel, so uMSAASamples must be at least 1 and no more than the
    // texture holds. Frame-buffer mode 3 reads at the fragment's window position; otherwise the
    // normalised coordinate is scaled to a whole texel, with no filtering between texels.
    return std::string(
               "uniform lowp int uMSAASamples;\n"
               "lowp vec4 sampleMS(in lowp sampler2DMS mstex, in mediump ivec2 ipos)\n"
               "{\n"
               "  lowp vec4 texel = vec4(0.0);\n"
               "  for (int i = 0; i < uMSAASamples; ++i)\n"
               "    texel += texelFetch(mstex, ipos, i);\n"
               "  return texel / float(uMSAASamples);\n"
               "}\n"
               "lowp vec4 readTexMS(in lowp sampler2DMS mstex, in highp vec2 texCoord, in lowp int "
               "fbMonochrome, in lowp int fbFixedAlpha)\n"
               "{\n"
               "  mediump vec2 msTexSize = vec2(textureSize(mstex));\n"
               "  mediump ivec2 itexCoord;\n"
               "  if (fbMonochrome == 3) itexCoord = ivec2(gl_FragCoord.xy);\n"
               "  else itexCoord = ivec2(msTexSize * texCoord);\n"
               "  lowp vec4 texColor = sampleMS(mstex, itexCoord);\n") +
           frameBufferTexelRules("texColor", true) +
           "  return texColor;\n"
           "}\n";
}

std::string gles2ReadTex(bool filtered) {
    // The filtered variant calls TextureFilter, which must be written before it. The frame-buffer
    // rules leave out mode 3, because its screen-space fetch needs texelFetch.
    return std::string("lowp vec4 readTex(in sampler2D tex, in highp vec2 texCoord, in lowp int "
                       "fbMonochrome, in "
                       "lowp int fbFixedAlpha)\n"
                       "{\n"
                       "  lowp vec4 texColor;\n") +
           (filtered ? "  if (uTextureFilterMode == 0) texColor = texture2D(tex, texCoord);\n"
                       "  else texColor = TextureFilter(tex, texCoord);\n"
                     : "  texColor = texture2D(tex, texCoord);\n") +
           frameBufferTexelRules("texColor", false) +
           "  return texColor;\n"
           "}\n";
}

} // namespace

void ShaderReadtex::write(std::ostream& out) const {
    const s32 b = buildBilerpBits;
    if (!config.isGLES2) {
        // Outside OpenGL ES 2.0 the ordinary reads are macros from the header piece, so only the
        // multisample functions need a body here.
        if (config.multisampling && b != 0)
            out << multisampleFunctions();
        return;
    }
    if (b != 3) {
        // The float steps must truncate like the integer version: t = -300 gives -1, where a plain
        // floor would give -2. With convert set, the texel of the other tile is converted in place
        // of a new fetch.
        std::string body =
            "lowp vec4 YUV_Convert(in sampler2D tex, in highp vec2 texCoord, in lowp int convert, "
            "in "
            "lowp int format, in lowp vec4 prev)\n"
            "{\n"
            "  lowp vec4 name;\n"
            "  if (convert != 0) name = prev;\n"
            "  else name = texture2D(tex, texCoord);\n"
            // The products reach 16 bits and more, past what a mediump integer holds; the
            // integer steps are made in float, truncating toward zero as integer division does.
            "  vec4 icolor = floor(vec4(name)*255.0);\n"
            "  if (format == 1) icolor.rg -= 128.0;\n"
            "  vec4 iconvert;\n"
            "  vec4 t = vec4(float(uConvertParams[0])*icolor.g,\n"
            "    float(uConvertParams[1])*icolor.r + float(uConvertParams[2])*icolor.g,\n"
            "    float(uConvertParams[3])*icolor.r, 0.0) + 128.0;\n"
            "  t = sign(t)*floor(abs(t)/256.0);\n"
            "  iconvert.rgb = icolor.b + t.rgb;\n"
            "  iconvert.a = icolor.b;\n"
            "  return vec4(iconvert)/255.0;\n"
            "}\n";
        out << body;
    }
    if (b != 0) {
        const auto fetch = [](const std::string& offset) {
            return "texture2D(tex, texCoord - (" + offset + ")/texSize)";
        };
        // TextureFilter stands ahead of readTex, which calls it. The size comes from a uniform
        // because GLSL ES 1.00 has no textureSize, and the local called name receives the output
        // of filterBody.
        out << "uniform mediump vec2 uTextureSize[2];\n"
               "lowp vec4 TextureFilter(in sampler2D tex, in highp vec2 texCoord)\n"
               "{\n"
               "  mediump vec2 texSize;\n"
               "  if (nCurrentTile == 0) texSize = uTextureSize[0];\n"
               "  else texSize = uTextureSize[1];\n"
               "  lowp vec4 name;\n"
            << filterBody(config.bilinearMode != 0, false, fetch) << "  return name;\n}\n"
            << gles2ReadTex(true);
    }
}

ShaderReadtexCopyMode::ShaderReadtexCopyMode(const ShaderConfig& c) {
    // In the remaining case the READ_TEX macro does the whole job and no function is needed.
    if (c.isGLES2)
        text = gles2ReadTex(false);
    else if (c.multisampling)
        text = multisampleFunctions();
}

ShaderN64DepthCompare::ShaderN64DepthCompare(const ShaderConfig& c) {
    if (!c.N64DepthCompare || c.isGLES2)
        return;
    // With depth disabled the fragment passes at once and the stored depth is not touched, even if
    // updates are enabled.
    text = "uniform lowp int uEnableDepth;\n"
           "uniform lowp int uDepthMode;\n"
           "uniform lowp int uEnableDepthUpdate;\n"
           "uniform mediump float uDeltaZ;\n"
           "bool depth_compare(highp float curZ)\n"
           "{\n"
           "  if (uEnableDepth == 0) return true;\n";
    // Loads the stored values into locals named like the framebuffer-fetch outputs, so the text
    // that follows fits both paths.
    if (c.imageTextures)
        text += "  mediump ivec2 coord = ivec2(gl_FragCoord.xy);\n"
                "  highp vec4 depthZ = imageLoad(uDepthImageZ, coord);\n"
                "  highp vec4 depthDeltaZ = imageLoad(uDepthImageDeltaZ, coord);\n";
    // The delta is a tolerance around the new depth. With curZ 0.50, a stored 0.49 and a dzMin of
    // 0.02 the fragment is not in front, yet both 0.52 >= 0.49 and 0.48 <= 0.49 hold: modes 1 and
    // 3 accept it and the others reject it. A stored depth of exactly 1.0 counts as empty, which
    // passes except in mode 3. With comparison disabled the result is forced to true before the
    // update is decided.
    text += "  highp float bufZ = depthZ.r;\n"
            "  highp float dz, dzMin;\n"
            "  if (uDepthSource == 1) {\n"
            "    dzMin = dz = uDeltaZ;\n"
            "  } else {\n"
            "    dz = 4.0*fwidth(curZ);\n"
            "    dzMin = min(dz, depthDeltaZ.r);\n"
            "  }\n"
            "  bool bInfront = curZ < bufZ;\n"
            "  bool bFarther = (curZ + dzMin) >= bufZ;\n"
            "  bool bNearer = (curZ - dzMin) <= bufZ;\n"
            "  bool bMax = bufZ == 1.0;\n"
            "  bool bRes;\n"
            "  if (uDepthMode == 1) bRes = bMax || bNearer;\n"
            "  else if (uDepthMode == 3) bRes = bFarther && bNearer && !bMax;\n"
            "  else bRes = bMax || bInfront;\n"
            "  bRes = bRes || (uEnableDepthCompare == 0);\n"
            "  if (uEnableDepthUpdate != 0 && bRes) {\n";
    // Depth and delta are replaced together, since the next comparison takes the smaller of the
    // stored and the new delta.
    if (c.imageTextures)
        text += "    imageStore(uDepthImageZ, coord, vec4(curZ, 1.0, 1.0, 1.0));\n"
                "    imageStore(uDepthImageDeltaZ, coord, vec4(dz, 1.0, 1.0, 1.0));\n";
    else
        text += "    depthZ.r = curZ;\n"
                "    depthDeltaZ.r = dz;\n";
    text += "  }\n"
            "  return bRes;\n"
            "}\n";
}

ShaderN64DepthRender::ShaderN64DepthRender(const ShaderConfig& c) {
    if (!c.N64DepthCompare || c.isGLES2)
        return;
    // Used when the colour being drawn is itself depth. curZ, the depth of the geometry, is what
    // gets compared, but Z, the red channel, is what gets stored. A failed comparison returns
    // before the write, and the delta is reset to 0 because a drawn value has no slope.
    text = "bool depth_render(highp float Z, highp float curZ)\n"
           "{\n";
    if (c.imageTextures)
        text += "  mediump ivec2 coord = ivec2(gl_FragCoord.xy);\n"
                "  if (uEnableDepthCompare != 0) {\n"
                "    highp vec4 depthZ = imageLoad(uDepthImageZ, coord);\n"
                "    if (curZ >= depthZ.r) return false;\n"
                "  }\n"
                "  imageStore(uDepthImageZ, coord, vec4(Z, 1.0, 1.0, 1.0));\n"
                "  imageStore(uDepthImageDeltaZ, coord, vec4(0.0, 1.0, 1.0, 1.0));\n";
    else
        text += "  if (uEnableDepthCompare != 0 && curZ >= depthZ.r) return false;\n"
                "  depthZ.r = Z;\n"
                "  depthDeltaZ.r = 0.0;\n";
    text += "  return true;\n"
            "}\n";
}

} // namespace combiner
} // namespace glsl
