// The special programs and the factories the graphics context forwards to.
#pragma once
#include <memory>

#include "renderer/graphics/ShaderProgram.h"

struct SpecialShaderFactoryData;
struct GlCapabilities;
struct DecodedCombiner;

namespace glsl {

class CombinerProgramBuilder;

// Null on OpenGL ES 2.0.
graphics::ShaderProgram* createShadowMapShader(const SpecialShaderFactoryData& data);
graphics::TexrectDrawerShaderProgram*
createTexrectDrawerDrawShader(const SpecialShaderFactoryData& data);
graphics::ShaderProgram* createTexrectDrawerClearShader(const SpecialShaderFactoryData& data);
graphics::ShaderProgram* createTexrectCopyShader(const SpecialShaderFactoryData& data);
graphics::ShaderProgram* createGammaCorrectionShader(const SpecialShaderFactoryData& data);
graphics::ShaderProgram* createOrientationCorrectionShader(const SpecialShaderFactoryData& data);
graphics::ShaderProgram* createFXAAShader(const SpecialShaderFactoryData& data);
graphics::TextDrawerShaderProgram* createTextDrawerShader(const SpecialShaderFactoryData& data);

// The combiner builder of a context: made when the shader settings changed since the last one.
bool isCombinerBuilderOutdated(const CombinerProgramBuilder* builder);
std::unique_ptr<CombinerProgramBuilder> createCombinerProgramBuilder(const GlCapabilities& caps,
                                                                     u32* currentProgramSlot);
// Points the special-program inputs at the builder's shared parts.
void fillSpecialShaderFactoryData(const CombinerProgramBuilder& builder,
                                  SpecialShaderFactoryData& data);
graphics::CombinerProgram* buildCombinerProgram(CombinerProgramBuilder& builder,
                                                const DecodedCombiner& color,
                                                const DecodedCombiner& alpha, CombinerKey key);

} // namespace glsl
