// The texture-cache, frame-buffer, VI and window values that the combiner programs read.
#pragma once
#include "renderer/glsl/EmulatedState.h"

class ShaderStateSource final : public glsl::EmulatedStateSource {
  public:
    void fillUpperState(glsl::EmulatedState& state) override;
};
