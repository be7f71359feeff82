// The GLSL texts of the special programs: copies, gamma, orientation, FXAA, text, texrect and depth
// fog.
#include "renderer/glsl/ShaderPart.h"

namespace glsl {
namespace {

// A texel component of the batcher's cleared-area colour; 8-bit colour buffers store the clear
// exactly, so half a step of tolerance finds it.
const char* const testColorDeclaration =
    "const lowp vec4 uTestColor = vec4(4.0/255.0, 2.0/255.0, 1.0/255.0, 0.0);\n";

// Builds the GLSL function texFilter, placed in front of TexrectDrawerFragmentDraw. Texels that
// still hold the test colour count as not drawn: at the centre they discard the fragment, and as
// neighbours they are replaced from the centre sample so that the clear colour does not bleed into
// edges.
std::string texrectFilter(const ShaderConfig& c, bool bilinear) {
    const bool gles2 = c.isGLES2;
    const std::string fetch = gles2 ? "texture2D" : "texture";
    // Emits one neighbour fetch and its repair. The mix weight is worked out per component: a
    // component within 0.5/255 of the test colour takes the value from c, the others stay as
    // fetched. The emitted lines use c, offset and texSize, so they must follow the text that
    // declares them.
    auto at = [&](const std::string& name, const std::string& offset) {
        return "  lowp vec4 " + name + " = " + fetch + "(tex, texCoord - (" + offset +
               ")/texSize);\n" + "  " + name + " = mix(" + name + ", c, vec4(lessThan(abs(" + name +
               " - uTestColor), vec4(0.5/255.0))));\n";
    };
    // The offset is the distance from the reference texel centre. At texel position (10.75, 10.5)
    // it is (0.25, 0), which leads back to the centre (10.5, 10.5). When x + y reaches 1 the step
    // moves the reference to the opposite corner: (0.75, 0.5) becomes (-0.25, -0.5), and the
    // sign() terms then pick neighbours on the other side. GLSL ES 1.00 lacks textureSize, hence
    // the uniform on that flavour.
    std::string body = std::string("  lowp vec4 c = ") + fetch +
                       "(tex, texCoord);\n"
                       "  if (all(lessThan(abs(c - uTestColor), vec4(0.5/255.0)))) discard;\n" +
                       (gles2 ? "  if (uEnableAlphaTest != 0 && !(c.a > 0.0)) discard;\n"
                              : "  if (uEnableAlphaTest == 1 && !(c.a > 0.0)) discard;\n") +
                       (gles2 ? "  mediump vec2 texSize = uTextureSize;\n"
                              : "  mediump vec2 texSize = vec2(textureSize(tex, 0));\n") +
                       "  mediump vec2 offset = fract(texCoord*texSize - vec2(0.5));\n"
                       "  offset -= step(1.0, offset.x + offset.y);\n";
    // The bilinear form blends four texels, first along x and then along y. The other form blends
    // three: an offset of (0.25, 0.5) weighs c0 by 0.25, c1 by 0.25 and c2 by 0.5. It relies on
    // the step above, which keeps |x| + |y| at 1 or less, so the weight of c0 cannot go negative.
    if (bilinear)
        body += at("p0q0", "offset") + at("p1q0", "vec2(offset.x - sign(offset.x), offset.y)") +
                at("p0q1", "vec2(offset.x, offset.y - sign(offset.y))") +
                at("p1q1", "vec2(offset.x - sign(offset.x), offset.y - sign(offset.y))") +
                "  mediump vec2 interpolationFactor = abs(offset);\n"
                "  lowp vec4 pInterp_q0 = mix(p0q0, p1q0, interpolationFactor.x);\n"
                "  lowp vec4 pInterp_q1 = mix(p0q1, p1q1, interpolationFactor.x);\n"
                "  return mix(pInterp_q0, pInterp_q1, interpolationFactor.y);\n";
    else
        body += at("c0", "offset") + at("c1", "vec2(offset.x - sign(offset.x), offset.y)") +
                at("c2", "vec2(offset.x, offset.y - sign(offset.y))") +
                "  return c0 + abs(offset.x)*(c1-c0) + abs(offset.y)*(c2-c0);\n";
    // A function on every flavour: texelFetch-free, and callable as TEX_FILTER on the others.
    std::string text = testColorDeclaration;
    // uTextureSize exists only in the GLES2 text, so its location is -1 elsewhere and
    // TexrectDrawerShaderDraw::setTextureSize does nothing there.
    if (gles2)
        text += "uniform lowp int uEnableAlphaTest;\n"
                "uniform mediump vec2 uTextureSize;\n";
    else
        text += "uniform lowp int uEnableAlphaTest;\n";
    text += "lowp vec4 texFilter(in sampler2D tex, in mediump vec2 texCoord)\n{\n" + body + "}\n";
    // The draw part calls the macro outside GLES2 and the function directly on GLES2, so both
    // names must stay in step with it.
    if (!gles2)
        text += "#define TEX_FILTER(name, tex, texCoord) name = texFilter(tex, texCoord)\n";
    return text;
}

// Shared by the fragment parts that sample one texture. The varying must match the one
// VertexShaderTexturedRect writes in name and type, or linking fails.
const char* const texturedRectInputs = "uniform sampler2D uTex0;\n"
                                       "IN mediump vec2 vTexCoord0;\n"
                                       "OUT lowp vec4 fragColor;\n";

} // namespace

// The position goes through untransformed, so callers supply clip-space coordinates. IN and OUT
// are not GLSL keywords; the header text put in front has to give them a meaning.
VertexShaderTexturedRect::VertexShaderTexturedRect(const ShaderConfig&) {
    text = "IN highp vec4 aRectPosition;\n"
           "IN highp vec2 aTexCoord0;\n"
           "OUT mediump vec2 vTexCoord0;\n"
           "void main()\n"
           "{\n"
           "  gl_Position = aRectPosition;\n"
           "  vTexCoord0 = aTexCoord0;\n"
           "}\n";
}

// Has no varyings because the shadow map fragment part finds its texel from gl_FragCoord alone.
VertexShaderRectNocolor::VertexShaderRectNocolor(const ShaderConfig&) {
    text = "IN highp vec4 aRectPosition;\n"
           "void main()\n"
           "{\n"
           "  gl_Position = aRectPosition;\n"
           "}\n";
}

// Turns clip-space positions into 0..1 coordinates, x = -1 giving 0 and x = 1 giving 1, and passes
// on the centre and its four diagonal neighbours one texel away. This expects w to be 1. The
// fragment part declares uTextureSize too, and GLSL ES requires the same precision in both stages.
FXAAVertexShader::FXAAVertexShader(const ShaderConfig&) {
    text = "IN highp vec4 aRectPosition;\n"
           "uniform mediump vec2 uTextureSize;\n"
           "OUT mediump vec2 vRgbNW;\n"
           "OUT mediump vec2 vRgbNE;\n"
           "OUT mediump vec2 vRgbSW;\n"
           "OUT mediump vec2 vRgbSE;\n"
           "OUT mediump vec2 vRgbM;\n"
           "void main()\n"
           "{\n"
           "  gl_Position = aRectPosition;\n"
           "  mediump vec2 uv = (aRectPosition.xy + vec2(1.0)) * 0.5;\n"
           "  mediump vec2 fragCoord = uv * uTextureSize;\n"
           "  mediump vec2 inverseVP = vec2(1.0) / uTextureSize;\n"
           "  vRgbNW = (fragCoord + vec2(-1.0, -1.0)) * inverseVP;\n"
           "  vRgbNE = (fragCoord + vec2(1.0, -1.0)) * inverseVP;\n"
           "  vRgbSW = (fragCoord + vec2(-1.0, 1.0)) * inverseVP;\n"
           "  vRgbSE = (fragCoord + vec2(1.0, 1.0)) * inverseVP;\n"
           "  vRgbM = fragCoord * inverseVP;\n"
           "}\n";
}

// Computes fog alpha per pixel through two tables: the depth selects an entry of uZlutImage, and
// that value selects an entry of uTlutImage, which ShadowMapShader::activate fills from the
// palette.
ShadowMapFragmentShader::ShadowMapFragmentShader(const ShaderConfig& c) {
    // The text stays empty because GLSL ES 1.00 has neither integer samplers nor texelFetch;
    // createShadowMapShader returns null on that flavour and never builds it.
    if (c.isGLES2)
        return;
    const bool depthCompare = c.N64DepthCompare != 0;
    // Must be the very first text of the part: fragmentText moves an #extension line up only when
    // the body begins with it.
    if (!depthCompare && c.fetchDepth)
        text = "#extension GL_ARM_shader_framebuffer_fetch_depth_stencil : enable\t\n";
    // The look-up tables hold 16-bit values and the depth index 18 bits: lower precisions do
    // not hold them whole.
    text += "uniform highp usampler2D uZlutImage;\n"
            "uniform highp usampler2D uTlutImage;\n"
            "uniform sampler2D uDepthImage;\n"
            "uniform lowp vec4 uFogColor;\n";
    std::string bufZ;
    // With N64 depth compare on, the depth comes from a colour-type image or attachment and not
    // from the depth buffer. The branches differ only in declarations and in the expression put
    // into bufZ.
    if (depthCompare) {
        if (c.imageTextures) {
            text += "layout(binding = 2, r32f) highp uniform readonly image2D uDepthImageZ;\n"
                    "OUT lowp vec4 fragColor;\n";
            bufZ = "imageLoad(uDepthImageZ, coord).r";
        } else {
            // With two outputs possible, the locations are written out so that colour stays at 0
            // and the depth value at 1.
            text += "layout(location = 0) OUT lowp vec4 fragColor;\n";
            if (c.framebufferFetch)
                text += "layout(location = 1) inout highp vec4 depthZ;\n";
            bufZ = "depthZ.r";
        }
    } else {
        text += "OUT lowp vec4 fragColor;\n";
        // Fetching the depth of the current fragment needs the extension enabled above; otherwise
        // the same pixel is read from the depth texture by integer coordinates.
        bufZ = c.fetchDepth ? "gl_LastFragDepthARM" : "texelFetch(uDepthImage, coord, 0).r";
    }
    // Depth is scaled to 0..262143 and split into rows of 512: 0.5 gives 131071, so y0 = 255 and
    // x0 = 511. Values above 0.999 snap to the last entry, (511, 511). The table value is scaled
    // to a palette index of 0..255, and the high byte of that palette entry becomes alpha, so
    // 0x8000 gives 128/255.
    text += "lowp float get_alpha()\n"
            "{\n"
            "  mediump ivec2 coord = ivec2(gl_FragCoord.xy);\n"
            "  highp float bufZ = " +
            bufZ +
            ";\n"
            "  highp int iZ = bufZ > 0.999 ? 262143 : int(floor(bufZ * 262143.0));\n"
            "  highp int y0 = clamp(iZ/512, 0, 511);\n"
            "  highp int x0 = iZ - 512*y0;\n"
            "  highp uint iN64z = texelFetch(uZlutImage, ivec2(x0, y0), 0).r;\n"
            "  highp float n64z = clamp(float(iN64z)/65532.0, 0.0, 1.0);\n"
            "  highp int index = min(255, int(n64z*255.0));\n"
            "  highp uint iAlpha = texelFetch(uTlutImage, ivec2(index, 0), 0).r;\n"
            "  return float(iAlpha >> 8u)/255.0;\n"
            "}\n"
            "void main()\n"
            "{\n"
            "  fragColor = vec4(uFogColor.rgb, get_alpha());\n"
            "}\n";
}

TexrectDrawerTexBilinearFilter::TexrectDrawerTexBilinearFilter(const ShaderConfig& c) {
    text = texrectFilter(c, true);
}

TexrectDrawerTex3PointFilter::TexrectDrawerTex3PointFilter(const ShaderConfig& c) {
    text = texrectFilter(c, false);
}

// This part closes main itself, so the program is built without the shared main end.
TexrectDrawerFragmentDraw::TexrectDrawerFragmentDraw(const ShaderConfig& c) {
    // With no shared main end to rely on, gl_FragColor is written here. The branch has no
    // uPrimDepth, so activate finds location -1 and skips the depth.
    if (c.isGLES2) {
        text = std::string(texturedRectInputs) + "void main()\n"
                                                 "{\n"
                                                 "  fragColor = texFilter(uTex0, vTexCoord0);\n"
                                                 "  gl_FragColor = fragColor;\n"
                                                 "}\n";
        return;
    }
    text = std::string(texturedRectInputs) + "uniform highp float uPrimDepth;\n"
                                             "void main()\n"
                                             "{\n"
                                             "  TEX_FILTER(fragColor, uTex0, vTexCoord0);\n";
    // Leaving out this write leaves uPrimDepth unused; a linker that drops it reports location -1,
    // which activate also accepts.
    if (c.useFragmentDepthWrite && !c.N64DepthCompare)
        text += "  gl_FragDepth = uPrimDepth;\n";
    text += "}\n";
}

// Fills the area with the colour that texFilter later recognises as not drawn, so both must use
// the same declaration.
TexrectDrawerFragmentClear::TexrectDrawerFragmentClear(const ShaderConfig& c) {
    text = std::string("OUT lowp vec4 fragColor;\n") + testColorDeclaration +
           "void main()\n"
           "{\n"
           "  fragColor = uTestColor;\n" +
           (c.isGLES2 ? "  gl_FragColor = fragColor;\n" : "") + "}\n";
}

// The closing brace is missing on purpose: the shared main end is appended to this part, as it is
// to the gamma, orientation, text and FXAA parts.
TexrectCopy::TexrectCopy(const ShaderConfig&) {
    text = std::string(texturedRectInputs) + "void main()\n"
                                             "{\n"
                                             "  fragColor = texture2D(uTex0, vTexCoord0);\n";
}

GammaCorrection::GammaCorrection(const ShaderConfig&) {
    text = std::string(texturedRectInputs) +
           "uniform mediump float uGammaCorrectionLevel;\n"
           "void main()\n"
           "{\n"
           "  fragColor = texture2D(uTex0, vTexCoord0);\n"
           "  fragColor.rgb = pow(fragColor.rgb, vec3(1.0 / uGammaCorrectionLevel));\n";
}

// Mirrors both axes, which is a half turn: (0.25, 0.1) samples (0.75, 0.9).
OrientationCorrection::OrientationCorrection(const ShaderConfig&) {
    text = std::string(texturedRectInputs) +
           "void main()\n"
           "{\n"
           "  fragColor = texture2D(uTex0, vec2(1.0 - vTexCoord0.x, 1.0 - vTexCoord0.y));\n";
}

// The red channel is the glyph coverage. The power lifts partial coverage, 0.5 becoming about
// 0.68, and the result scales all four components of uColor, alpha included.
TextDraw::TextDraw(const ShaderConfig&) {
    text = std::string(texturedRectInputs) +
           "uniform lowp vec4 uColor;\n"
           "void main()\n"
           "{\n"
           "  fragColor = pow(texture2D(uTex0, vTexCoord0).r, 1.0/1.8) * uColor;\n";
}

// Blurs along an edge, at right angles to the luma gradient. With the left corners at luma 1 and
// the right ones at 0, dir starts as (0, 2), dirReduce is 0.0625, and the scaled (0, 32) is
// clamped to (0, 8) texels. rgbA samples a sixth of that span to each side, and rgbB adds samples
// at half of it. If the luma of rgbB leaves the range of the five nearby samples, the wide blur
// has reached past the edge and rgbA is used.
FXAAFragmentShader::FXAAFragmentShader(const ShaderConfig&) {
    // FXAA_REDUCE_MIN keeps the divisor above zero in flat areas, where dir is zero and the centre
    // colour comes back unchanged. The corner coordinates are interpolated while the blur starts
    // from gl_FragCoord, so they agree only when the viewport starts at the origin and has the
    // size in uTextureSize.
    text = "#ifndef FXAA_REDUCE_MIN\n"
           "  #define FXAA_REDUCE_MIN (1.0/ 128.0)\n"
           "#endif\n"
           "#ifndef FXAA_REDUCE_MUL\n"
           "  #define FXAA_REDUCE_MUL (1.0 / 8.0)\n"
           "#endif\n"
           "#ifndef FXAA_SPAN_MAX\n"
           "  #define FXAA_SPAN_MAX 8.0\n"
           "#endif\n"
           "uniform sampler2D uTex0;\n"
           "uniform mediump vec2 uTextureSize;\n"
           "IN mediump vec2 vRgbNW;\n"
           "IN mediump vec2 vRgbNE;\n"
           "IN mediump vec2 vRgbSW;\n"
           "IN mediump vec2 vRgbSE;\n"
           "IN mediump vec2 vRgbM;\n"
           "OUT lowp vec4 fragColor;\n"
           "void main()\n"
           "{\n"
           "  mediump vec2 fragCoord = gl_FragCoord.xy;\n"
           "  mediump vec2 inverseVP = vec2(1.0) / uTextureSize;\n"
           "  lowp vec3 rgbNW = texture2D(uTex0, vRgbNW).xyz;\n"
           "  lowp vec3 rgbNE = texture2D(uTex0, vRgbNE).xyz;\n"
           "  lowp vec3 rgbSW = texture2D(uTex0, vRgbSW).xyz;\n"
           "  lowp vec3 rgbSE = texture2D(uTex0, vRgbSE).xyz;\n"
           "  lowp vec4 texColor = texture2D(uTex0, vRgbM);\n"
           "  lowp vec3 rgbM = texColor.xyz;\n"
           "  lowp vec3 luma = vec3(0.299, 0.587, 0.114);\n"
           "  mediump float lumaNW = dot(rgbNW, luma);\n"
           "  mediump float lumaNE = dot(rgbNE, luma);\n"
           "  mediump float lumaSW = dot(rgbSW, luma);\n"
           "  mediump float lumaSE = dot(rgbSE, luma);\n"
           "  mediump float lumaM  = dot(rgbM,  luma);\n"
           "  mediump float lumaMin = min(lumaM, min(min(lumaNW, lumaNE), min(lumaSW, lumaSE)));\n"
           "  mediump float lumaMax = max(lumaM, max(max(lumaNW, lumaNE), max(lumaSW, lumaSE)));\n"
           "  mediump vec2 dir;\n"
           "  dir.x = -((lumaNW + lumaNE) - (lumaSW + lumaSE));\n"
           "  dir.y =  ((lumaNW + lumaSW) - (lumaNE + lumaSE));\n"
           "  mediump float dirReduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * (0.25 * "
           "FXAA_REDUCE_MUL), "
           "FXAA_REDUCE_MIN);\n"
           "  mediump float rcpDirMin = 1.0 / (min(abs(dir.x), abs(dir.y)) + dirReduce);\n"
           "  dir = min(vec2(FXAA_SPAN_MAX, FXAA_SPAN_MAX), max(vec2(-FXAA_SPAN_MAX, "
           "-FXAA_SPAN_MAX), dir * "
           "rcpDirMin)) * inverseVP;\n"
           "  lowp vec3 rgbA = 0.5 * (\n"
           "    texture2D(uTex0, fragCoord * inverseVP + dir * (1.0 / 3.0 - 0.5)).xyz +\n"
           "    texture2D(uTex0, fragCoord * inverseVP + dir * (2.0 / 3.0 - 0.5)).xyz);\n"
           "  lowp vec3 rgbB = rgbA * 0.5 + 0.25 * (\n"
           "    texture2D(uTex0, fragCoord * inverseVP + dir * -0.5).xyz +\n"
           "    texture2D(uTex0, fragCoord * inverseVP + dir * 0.5).xyz);\n"
           "  mediump float lumaB = dot(rgbB, luma);\n"
           "  if ((lumaB < lumaMin) || (lumaB > lumaMax))\n"
           "    fragColor = vec4(rgbA, texColor.a);\n"
           "  else\n"
           "    fragColor = vec4(rgbB, texColor.a);\n";
}

} // namespace glsl
