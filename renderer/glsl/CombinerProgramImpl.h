// A combiner program generated from a combiner key: its GL programs (one per set of fragment
// features drawn with), input flags and uniform groups.
#pragma once
#include <memory>
#include <vector>

#include "renderer/glsl/ProgramFeatures.h"
#include "renderer/glsl/UniformGroups.h"
#include "renderer/graphics/CombinerProgram.h"

namespace glsl {

class CombinerProgramBuilder;

// A program-binary record: key low and high word, input flags, features, binary format and
// length (u32 each, little-endian), then the binary.
inline constexpr size_t PROGRAM_RECORD_HEADER_BYTES = 24;

class CombinerProgramImpl : public graphics::CombinerProgram {
  public:
    // Takes the groups; the caller's vector is left empty.  features: the ProgramFeature bits
    // the GL program was built with.
    CombinerProgramImpl(CombinerKey key, u32 program, u32* currentProgramSlot, u32 inputFlags,
                        UniformGroups& groups, u32 features = ALL_PROGRAM_FEATURES);
    ~CombinerProgramImpl() override;
    CombinerProgramImpl(const CombinerProgramImpl&) = delete;
    CombinerProgramImpl& operator=(const CombinerProgramImpl&) = delete;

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
    // One record per GL program, each as the shader cache stores it.
    bool getProgramBinary(std::vector<u8>& output) const override;
    void selectVariant() override;
    u32 gpuProgramCount() const override { return static_cast<u32>(m_variants.size()); }

    // The GL program and features of the form drawn with now.
    u32 programName() const { return m_active->program; }
    u32 activeFeatures() const { return m_active->features; }
    u32 inputFlags() const { return m_inputFlags; }
    // Takes the GL programs of another object of the same key (the shader cache holds one record
    // per form); a form this one already has is kept and the other's deleted.
    void adoptVariants(CombinerProgramImpl& other);

    // Forms kept per key; past it the least recently drawn goes.
    static constexpr size_t MAX_VARIANTS = 8;

  private:
    struct Variant {
        u32 features = ALL_PROGRAM_FEATURES;
        u32 program = 0;
        UniformGroups groups;
        bool firstUpdate = true;
        u64 lastUse = 0;
    };
    Variant* findVariant(u32 features) const;
    void addVariant(std::unique_ptr<Variant> variant);
    void deleteProgram(u32 program);
    void makeActive(Variant* variant);

    CombinerKey m_key;
    u32* m_currentProgramSlot;
    u32 m_inputFlags;
    // The shader settings the program was built under; forms are added only under the same.
    u32 m_settingsHash;
    std::vector<std::unique_ptr<Variant>> m_variants;
    Variant* m_active = nullptr;
    u64 m_uses = 0;
};

} // namespace glsl
