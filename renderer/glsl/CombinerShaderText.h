// Writing combiner equations and assembling the shader texts of one combiner key.
#pragma once
#include <memory>
#include <ostream>
#include <string>

#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/ProgramFeatures.h"
#include "renderer/glsl/ShaderConfig.h"
#include "renderer/glsl/ShaderPart.h"

namespace glsl {

// Bit 22 of a program's input flags: the shade colour is lit per fragment.
constexpr u32 INPUT_FLAG_HW_LIGHTING = 0x400000;

// Writes one stage's equation followed by ";" and a newline; returns the input-code bits it reads.
u32 writeStageEquation(const CombinerStage& stage, bool alpha, std::ostream& out);
// One cycle, copy and fill read TEXEL1 as TEXEL0 in their only stage.
void correctFirstStageInputs(CombinerStage& stage);
// The second cycle sees the tiles the other way round.
void swapTexelInputs(CombinerStage& stage);

// The vertex shader a program of this kind uses.
enum class VertexShaderKind { RECT, TEXTURED_RECT, TRIANGLE, TEXTURED_TRIANGLE };

struct CombinerShaderSource {
    std::string fragment;
    u32 inputFlags = 0;
    VertexShaderKind vertexShader = VertexShaderKind::TRIANGLE;
};

// Every text part of the combiner programs, fixed for one flavour and settings.
class CombinerShaderText {
  public:
    explicit CombinerShaderText(const ShaderConfig& config);

    // The combiner part of main (the equations through the blender) and its input bits; the
    // optional pieces only as `features` (ProgramFeature bits) asks.
    u32 writeCombinerBody(CombinerKey key, DecodedCombiner color, DecodedCombiner alpha,
                          std::ostream& out, u32 features = ALL_PROGRAM_FEATURES) const;
    // The whole fragment shader of a key; sets buildCycleType and buildBilerpBits.
    // hwLightingSupported: the installed microcode may be lit per fragment.
    CombinerShaderSource buildFragmentShader(const DecodedCombiner& color,
                                             const DecodedCombiner& alpha, CombinerKey key,
                                             bool hwLightingSupported,
                                             u32 features = ALL_PROGRAM_FEATURES) const;
    std::string vertexShader(VertexShaderKind kind) const;

    const ShaderConfig& config() const { return m_config; }
    const ShaderPart& vertexHeader() const { return *m_vertexHeader; }
    const ShaderPart& fragmentHeader() const { return *m_fragmentHeader; }
    const ShaderPart& fragmentMainEnd() const { return *m_fragmentMainEnd; }

  private:
    ShaderConfig m_config;
    std::unique_ptr<ShaderPart> m_blender1, m_blender2, m_legacyBlender, m_clamp,
        m_signExtendColorC, m_signExtendAlphaC, m_signExtendColorABD, m_signExtendAlphaABD,
        m_alphaTest, m_callDither, m_vertexHeader, m_vertexEnd, m_vertexRect, m_vertexTexturedRect,
        m_vertexTriangle, m_vertexTexturedTriangle, m_fragmentHeader, m_globalsTex, m_globalsNotex,
        m_headerNoise, m_headerWriteDepth, m_headerCalcLight, m_headerMipMap, m_headerReadMSTex,
        m_headerDither, m_headerDepthCompare, m_headerReadTex, m_headerReadTexCopyMode, m_main,
        m_main2Cycle, m_blendMux, m_readTex0, m_readTex1, m_readTexCopyMode, m_readTexMipmap,
        m_callN64Depth, m_renderTarget, m_fragmentMainEnd, m_noise, m_dither, m_writeDepth,
        m_mipmap, m_calcLight, m_readtex, m_readtexCopyMode, m_n64DepthCompare, m_n64DepthRender,
        m_alphaTestFixed, m_callColorDither, m_callAlphaDither, m_blendMuxUniforms, m_mainNoDepth,
        m_main2CycleNoDepth, m_depthWrite;
};

} // namespace glsl
