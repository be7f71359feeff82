// The fixed-purpose programs (copies, post-processing, text, depth fog) seen as combiner programs.
#pragma once
#include "renderer/graphics/CombinerProgram.h"

namespace graphics {

// Answers for a program that samples tile 0 and nothing else; activation is the subclass's.
class ShaderProgram : public CombinerProgram {
  public:
    ShaderProgram() = default;
    ShaderProgram(u32 program, u32* currentProgramSlot)
        : program(program), currentProgramSlot(currentProgramSlot) {}

    void updateUniforms(bool) override {}
    const CombinerKey& getKey() const override { return s_nullKey; }
    bool usesTexture() const override { return true; }
    bool usesTile(s32 index) const override { return index == 0; }
    bool usesShade() const override { return false; }
    bool usesLOD() const override { return false; }
    bool usesHwLighting() const override { return false; }
    bool getProgramBinary(std::vector<u8>&) const override { return false; }

  protected:
    u32 program = 0;
    // The state cache's current-program field, shared by every program object.
    u32* currentProgramSlot = nullptr;

  private:
    static inline const CombinerKey s_nullKey = 0;
};

class TexrectDrawerShaderProgram : public ShaderProgram {
  public:
    using ShaderProgram::ShaderProgram;
    virtual void setTextureSize(u32 width, u32 height) = 0;
    virtual void setEnableAlphaTest(s32 enable) = 0;
};

class TextDrawerShaderProgram : public ShaderProgram {
  public:
    using ShaderProgram::ShaderProgram;
    // color points to four floats.
    virtual void setTextColor(const float* color) = 0;
};

} // namespace graphics
