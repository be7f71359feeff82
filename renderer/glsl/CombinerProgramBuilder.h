// Turns a decoded combiner into a linked GL program wrapped as a combiner program.
#pragma once
#include <memory>

#include "renderer/glsl/CombinerProgramImpl.h"
#include "renderer/glsl/CombinerShaderText.h"

namespace glsl {

class CombinerProgramBuilder {
  public:
    // Compiles the four vertex shaders shared by every program of this builder.
    CombinerProgramBuilder(const ShaderConfig& config, u32* currentProgramSlot);
    ~CombinerProgramBuilder();
    CombinerProgramBuilder(const CombinerProgramBuilder&) = delete;
    CombinerProgramBuilder& operator=(const CombinerProgramBuilder&) = delete;

    CombinerProgramImpl* buildProgram(const DecodedCombiner& color, const DecodedCombiner& alpha,
                                      CombinerKey key);

    const CombinerShaderText& text() const { return m_text; }
    const CombinerProgramUniformFactory& uniformFactory() const { return m_uniformFactory; }
    u32 settingsHash() const { return m_settingsHash; }
    u32* currentProgramSlot() const { return m_currentProgramSlot; }

  private:
    CombinerShaderText m_text;
    CombinerProgramUniformFactory m_uniformFactory;
    u32 m_vertexShaders[4] = {};
    u32* m_currentProgramSlot;
    u32 m_settingsHash;
};

// The shader-relevant settings as one number; a builder made under another value is outdated.
u32 getShaderSettingsHash();

} // namespace glsl
