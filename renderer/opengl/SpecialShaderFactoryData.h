// What the special-program factories read: capabilities, the builder's shared text parts, the
// program cache.
#pragma once
#include "core/Types.h"

struct GlCapabilities;
namespace glsl {
class ShaderPart;
}

struct SpecialShaderFactoryData {
    const GlCapabilities* glInfo = nullptr;
    // Owned by the combiner-program builder.
    const glsl::ShaderPart* vertexHeader = nullptr;
    const glsl::ShaderPart* fragmentHeader = nullptr;
    const glsl::ShaderPart* fragmentEnd = nullptr;
    // The state cache's current-program field.
    u32* currentProgram = nullptr;
};
