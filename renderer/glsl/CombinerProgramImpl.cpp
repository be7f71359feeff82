// Activation, uniform updates and the program-binary record of a generated combiner program.
#include "renderer/glsl/CombinerProgramImpl.h"

#include <cstring>

#include "renderer/glsl/EmulatedState.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlFunctions.h"

namespace glsl {

using opengl::gl;

CombinerProgramImpl::CombinerProgramImpl(CombinerKey key, u32 program, u32* currentProgramSlot,
                                         u32 inputFlags, UniformGroups& groups)
    : m_key(key), m_program(program), m_currentProgramSlot(currentProgramSlot),
      m_inputFlags(inputFlags), m_uniformGroups(std::move(groups)) {
    groups.clear();
}

CombinerProgramImpl::~CombinerProgramImpl() {
    if (m_currentProgramSlot && *m_currentProgramSlot != 0) {
        *m_currentProgramSlot = 0;
        gl.UseProgram(0);
    }
    gl.DeleteProgram(m_program);
}

void CombinerProgramImpl::activate() {
    if (*m_currentProgramSlot == m_program)
        return;
    *m_currentProgramSlot = m_program;
    gl.UseProgram(m_program);
}

void CombinerProgramImpl::updateUniforms(bool force) {
    const bool f = force || m_firstUpdate;
    m_firstUpdate = false;
    activate();
    refreshEmulatedState();
    for (auto& group : m_uniformGroups)
        group->update(f);
}

bool CombinerProgramImpl::getProgramBinary(std::vector<u8>& output) const {
    // Without program binaries the length query itself is an error.
    if (!graphicsFeatures.programBinaries)
        return false;
    GLint length = 0;
    gl.GetProgramiv(m_program, GL_PROGRAM_BINARY_LENGTH, &length);
    if (length < 1)
        return false;
    std::vector<u8> binary(static_cast<size_t>(length));
    GLsizei written = 0;
    GLenum format = 0;
    gl.GetProgramBinary(m_program, length, &written, &format, binary.data());
    if (written < 0 || written > length)
        written = 0;
    output.resize(20 + size_t(written));
    const u32 header[5] = {u32(m_key), u32(m_key >> 32), m_inputFlags, u32(format), u32(written)};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            output[size_t(i * 4 + b)] = u8(header[i] >> (8 * b));
    std::memcpy(output.data() + 20, binary.data(), size_t(written));
    return true;
}

} // namespace glsl
