// A combiner program generated from a combiner key: its GL program, input flags and uniform groups.
#pragma once
#include "renderer/glsl/UniformGroups.h"
#include "renderer/graphics/CombinerProgram.h"

namespace glsl {

class CombinerProgramImpl : public graphics::CombinerProgram {
  public:
    // Takes the groups; the caller's vector is left empty.
    CombinerProgramImpl(CombinerKey key, u32 program, u32* currentProgramSlot, u32 inputFlags,
                        UniformGroups& groups);
    ~CombinerProgramImpl() override;

    void activate() override;
    void updateUniforms(bool force) override;
    const CombinerKey& getKey() const override { return m_key; }
    bool usesTexture() const override {
        return (m_inputFlags & graphics::COMBINER_INPUTS_TEXTURE) != 0;
    }
    bool usesTile(s32 index) const override {
        return (m_inputFlags & (index != 0 ? graphics::COMBINER_INPUTS_TILE1
                                           : graphics::COMBINER_INPUTS_TILE0)) != 0;
    }
    bool usesShade() const override {
        return (m_inputFlags & graphics::COMBINER_INPUTS_SHADE) != 0;
    }
    bool usesLOD() const override { return (m_inputFlags & graphics::COMBINER_INPUTS_LOD) != 0; }
    bool usesHwLighting() const override {
        return (m_inputFlags & graphics::COMBINER_INPUTS_HW_LIGHTING) != 0;
    }
    bool getProgramBinary(std::vector<u8>& output) const override;

    u32 programName() const { return m_program; }
    u32 inputFlags() const { return m_inputFlags; }

  private:
    bool m_firstUpdate = true;
    CombinerKey m_key;
    u32 m_program;
    u32* m_currentProgramSlot;
    u32 m_inputFlags;
    UniformGroups m_uniformGroups;
};

} // namespace glsl
