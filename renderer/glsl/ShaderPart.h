// The text parts that combiner and special programs are assembled from.
#pragma once
#include <ostream>
#include <string>

#include "core/Types.h"
#include "renderer/glsl/ShaderConfig.h"

namespace glsl {

// One piece of GLSL; an empty text is a valid part that writes nothing.
class ShaderPart {
  public:
    virtual ~ShaderPart() = default;
    virtual void write(std::ostream& out) const { out << text; }
    const std::string& getText() const { return text; }

  protected:
    std::string text;
};

// Key values of the program being built, read by the parts that make their text while being
// written.  Valid only during one build on the worker thread.
extern s32 buildCycleType;
// bit 0 bilerp1 (texel 1 filtered), bit 1 bilerp0 (texel 0 filtered).
extern s32 buildBilerpBits;
// The program features of the form being built.
extern u32 buildFeatures;

// A part whose text depends on the key of the program being built.
class DynamicShaderPart : public ShaderPart {
  public:
    explicit DynamicShaderPart(const ShaderConfig& config) : config(config) {}

  protected:
    ShaderConfig config;
};

#define VANTORIX_SHADER_PART(name)                                                                 \
    class name : public ShaderPart {                                                               \
      public:                                                                                      \
        explicit name(const ShaderConfig& config);                                                 \
    };
#define VANTORIX_DYNAMIC_SHADER_PART(name)                                                         \
    class name : public DynamicShaderPart {                                                        \
      public:                                                                                      \
        using DynamicShaderPart::DynamicShaderPart;                                                \
        void write(std::ostream& out) const override;                                              \
    };

// Combiner parts, in the order the builder owns them.
namespace combiner {
VANTORIX_SHADER_PART(ShaderBlender1)
VANTORIX_SHADER_PART(ShaderBlender2)
VANTORIX_SHADER_PART(ShaderLegacyBlender)
VANTORIX_SHADER_PART(ShaderClamp)
VANTORIX_SHADER_PART(ShaderSignExtendColorC)
VANTORIX_SHADER_PART(ShaderSignExtendAlphaC)
VANTORIX_SHADER_PART(ShaderSignExtendColorABD)
VANTORIX_SHADER_PART(ShaderSignExtendAlphaABD)
VANTORIX_SHADER_PART(ShaderAlphaTest)
VANTORIX_SHADER_PART(ShaderAlphaTestFixed)
VANTORIX_SHADER_PART(ShaderCallDither)
VANTORIX_SHADER_PART(ShaderCallColorDither)
VANTORIX_SHADER_PART(ShaderCallAlphaDither)
VANTORIX_SHADER_PART(VertexShaderHeader)
VANTORIX_SHADER_PART(VertexShaderEnd)
VANTORIX_SHADER_PART(VertexShaderRect)
VANTORIX_SHADER_PART(VertexShaderTexturedRect)
VANTORIX_SHADER_PART(VertexShaderTriangle)
VANTORIX_SHADER_PART(VertexShaderTexturedTriangle)
VANTORIX_SHADER_PART(FragmentShaderHeader)
VANTORIX_SHADER_PART(ShaderFragmentGlobalVariablesTex)
VANTORIX_SHADER_PART(ShaderFragmentGlobalVariablesNotex)
VANTORIX_SHADER_PART(ShaderFragmentBlendMuxUniforms)
VANTORIX_SHADER_PART(ShaderFragmentHeaderNoise)
VANTORIX_SHADER_PART(ShaderFragmentHeaderWriteDepth)
VANTORIX_SHADER_PART(ShaderFragmentHeaderCalcLight)
VANTORIX_SHADER_PART(ShaderFragmentHeaderMipMap)
VANTORIX_DYNAMIC_SHADER_PART(ShaderFragmentHeaderReadMSTex)
VANTORIX_SHADER_PART(ShaderFragmentHeaderDither)
VANTORIX_SHADER_PART(ShaderFragmentHeaderDepthCompare)
VANTORIX_DYNAMIC_SHADER_PART(ShaderFragmentHeaderReadTex)
VANTORIX_DYNAMIC_SHADER_PART(ShaderFragmentHeaderReadTexCopyMode)
VANTORIX_SHADER_PART(ShaderFragmentMain)
VANTORIX_SHADER_PART(ShaderFragmentMain2Cycle)
VANTORIX_SHADER_PART(ShaderFragmentMainNoDepth)
VANTORIX_SHADER_PART(ShaderFragmentMain2CycleNoDepth)
VANTORIX_SHADER_PART(ShaderFragmentBlendMux)
VANTORIX_DYNAMIC_SHADER_PART(ShaderFragmentReadTex0)
VANTORIX_DYNAMIC_SHADER_PART(ShaderFragmentReadTex1)
VANTORIX_SHADER_PART(ShaderFragmentReadTexCopyMode)
VANTORIX_SHADER_PART(ShaderFragmentReadTexMipmap)
VANTORIX_SHADER_PART(ShaderFragmentCallN64Depth)
VANTORIX_SHADER_PART(ShaderFragmentRenderTarget)
VANTORIX_SHADER_PART(ShaderFragmentDepthWrite)
VANTORIX_SHADER_PART(ShaderFragmentMainEnd)
VANTORIX_SHADER_PART(ShaderNoise)
VANTORIX_SHADER_PART(ShaderDither)
VANTORIX_SHADER_PART(ShaderWriteDepth)
VANTORIX_SHADER_PART(ShaderMipmap)
VANTORIX_SHADER_PART(ShaderCalcLight)
VANTORIX_DYNAMIC_SHADER_PART(ShaderReadtex)
VANTORIX_SHADER_PART(ShaderReadtexCopyMode)
VANTORIX_SHADER_PART(ShaderN64DepthCompare)
VANTORIX_SHADER_PART(ShaderN64DepthRender)
} // namespace combiner

// Parts of the special programs.
VANTORIX_SHADER_PART(VertexShaderTexturedRect)
VANTORIX_SHADER_PART(VertexShaderRectNocolor)
VANTORIX_SHADER_PART(FXAAVertexShader)
VANTORIX_SHADER_PART(ShadowMapFragmentShader)
VANTORIX_SHADER_PART(TexrectDrawerTexBilinearFilter)
VANTORIX_SHADER_PART(TexrectDrawerTex3PointFilter)
VANTORIX_SHADER_PART(TexrectDrawerFragmentDraw)
VANTORIX_SHADER_PART(TexrectDrawerFragmentClear)
VANTORIX_SHADER_PART(TexrectCopy)
VANTORIX_SHADER_PART(GammaCorrection)
VANTORIX_SHADER_PART(OrientationCorrection)
VANTORIX_SHADER_PART(TextDraw)
VANTORIX_SHADER_PART(FXAAFragmentShader)

#undef VANTORIX_SHADER_PART
#undef VANTORIX_DYNAMIC_SHADER_PART

// Light entries the lighting uniforms hold: the most lights a display list can set, plus the
// ambient colour that follows the last light.
constexpr int MAX_LIGHT_ENTRIES = 12;

} // namespace glsl
