// The uniform groups of combiner programs: values computed from the emulated state, sent when
// changed.
#pragma once
#include <memory>
#include <vector>

#include "core/Types.h"
#include "renderer/glsl/Combiner.h"
#include "renderer/glsl/ShaderConfig.h"

namespace glsl {

class UniformGroup {
  public:
    virtual ~UniformGroup() = default;
    // force sends every located uniform even when its value did not change.
    virtual void update(bool force) = 0;
};

using UniformGroups = std::vector<std::unique_ptr<UniformGroup>>;

// Picks the groups a program needs from its key, its input flags, the flavour and the settings.
class CombinerProgramUniformFactory {
  public:
    explicit CombinerProgramUniformFactory(const ShaderConfig& config) : m_config(config) {}
    UniformGroups buildUniforms(u32 program, u32 inputFlags, CombinerKey key) const;

  private:
    ShaderConfig m_config;
};

} // namespace glsl
