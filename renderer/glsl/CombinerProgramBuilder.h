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

    // The program of a key in the form the current emulated state needs.
    CombinerProgramImpl* buildProgram(const DecodedCombiner& color, const DecodedCombiner& alpha,
                                      CombinerKey key);
    // One GL program of a key with the given ProgramFeature bits; its input flags and uniform
    // groups through the out parameters.
    u32 buildVariant(CombinerKey key, u32 features, u32& inputFlags, UniformGroups& groups);

    const CombinerShaderText& text() const { return m_text; }
    const CombinerProgramUniformFactory& uniformFactory() const { return m_uniformFactory; }
    u32 settingsHash() const { return m_settingsHash; }
    u32* currentProgramSlot() const { return m_currentProgramSlot; }

  private:
    u32 buildVariant(const DecodedCombiner& color, const DecodedCombiner& alpha, CombinerKey key,
                     u32 features, u32& inputFlags, UniformGroups& groups);

    CombinerShaderText m_text;
    CombinerProgramUniformFactory m_uniformFactory;
    u32 m_vertexShaders[4] = {};
    u32* m_currentProgramSlot;
    u32 m_settingsHash;
};

// The builder made last and still alive: combiner programs build their further forms with it.
CombinerProgramBuilder* activeCombinerBuilder();

// The shader-relevant settings as one number; a builder made under another value is outdated.
u32 getShaderSettingsHash();

} // namespace glsl
