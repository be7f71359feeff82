// Compiling and linking the program of one combiner key.
#include "renderer/glsl/CombinerProgramBuilder.h"

#include "core/CommandTable.h"
#include "core/SettingsRecord.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/ShaderCompiler.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/GlFunctions.h"

namespace glsl {

using opengl::gl;

namespace {
// Compiles and links the GL program of a combiner key and wraps it in a CombinerProgramImpl. The
// constructor compiles four vertex shaders once; buildVariant then turns decoded colour and alpha
// operations into fragment source, links that against one of them and looks up the uniforms.
// buildProgram makes a key's first form, while existing programs reach the public buildVariant
// through activeCombinerBuilder() to get further forms. That pointer follows the builder
// constructed last and becomes null when that builder is destroyed.
CombinerProgramBuilder* s_activeBuilder = nullptr;
} // namespace

CombinerProgramBuilder* activeCombinerBuilder() {
    return s_activeBuilder;
}

u32 getShaderSettingsHash() {
    const SettingsRecord& s = currentSettings;
    const u32 v[9] = {s.video.multisampling != 0 ? 1u : 0u,
                      u32(s.texture.bilinearMode),
                      u32(s.texture.enableHalosRemoval),
                      u32(s.generalEmulation.enableHWLighting),
                      u32(s.generalEmulation.enableNoise),
                      u32(s.generalEmulation.enableLOD),
                      u32(s.frameBufferEmulation.N64DepthCompare),
                      u32(s.generalEmulation.useLegacyBlender),
                      u32(s.generalEmulation.useFragmentDepthWrite)};
    u32 hash = 0;
    // Option i is shifted left by i and merged: values 1, 2 and 0 in the first three places give 1
    // | 4 = 5. Another option needs the 9 raised both here and in the array.
    for (u32 i = 0; i < 9; ++i)
        hash |= v[i] << i;
    return hash;
}

CombinerProgramBuilder::CombinerProgramBuilder(const ShaderConfig& config, u32* currentProgramSlot)
    : m_text(config), m_uniformFactory(config), m_currentProgramSlot(currentProgramSlot),
      m_settingsHash(getShaderSettingsHash()) {
    // buildVariant indexes m_vertexShaders with int(source.vertexShader), so this order has to
    // match the values of the enum.
    const VertexShaderKind kinds[4] = {VertexShaderKind::RECT, VertexShaderKind::TEXTURED_RECT,
                                       VertexShaderKind::TRIANGLE,
                                       VertexShaderKind::TEXTURED_TRIANGLE};
    for (int i = 0; i < 4; ++i)
        m_vertexShaders[i] =
            compileShader(GL_VERTEX_SHADER, m_text.vertexShader(kinds[i]), "Combiner");
    s_activeBuilder = this;
}

CombinerProgramBuilder::~CombinerProgramBuilder() {
    // A newer builder may have taken the pointer over already, and then it must stay.
    if (s_activeBuilder == this)
        s_activeBuilder = nullptr;
    for (u32 shader : m_vertexShaders)
        gl.DeleteShader(shader);
}

CombinerProgramImpl* CombinerProgramBuilder::buildProgram(const DecodedCombiner& color,
                                                          const DecodedCombiner& alpha,
                                                          CombinerKey key) {
    // The needed features follow from the emulated state, so it has to be fresh before they are
    // worked out.
    refreshEmulatedState();
    const u32 features = neededProgramFeatures(key, m_text.config());
    u32 flags = 0;
    UniformGroups groups;
    const u32 program = buildVariant(color, alpha, key, features, flags, groups);
    return new CombinerProgramImpl(key, program, m_currentProgramSlot, flags, groups, features);
}

u32 CombinerProgramBuilder::buildVariant(CombinerKey key, u32 features, u32& inputFlags,
                                         UniformGroups& groups) {
    DecodedCombiner color, alpha;
    decodeCombinerKey(key, color, alpha);
    return buildVariant(color, alpha, key, features, inputFlags, groups);
}

u32 CombinerProgramBuilder::buildVariant(const DecodedCombiner& color, const DecodedCombiner& alpha,
                                         CombinerKey key, u32 features, u32& inputFlags,
                                         UniformGroups& groups) {
    const CombinerShaderSource source = m_text.buildFragmentShader(
        color, alpha, key, commandTable.hwLightingSupported != 0, features);
    // Bits 1, 2, 9 and 10, the CombinerInput codes TEXEL0, TEXEL1, TEXEL0_ALPHA and TEXEL1_ALPHA.
    const bool usesTexture = (source.inputFlags & 0x606) != 0;
    const bool rect = combinerKeyIsRect(key);
    // The text takes at most 37 bytes: 11 characters of prefix, 16 key digits, a slash, up to 8
    // feature digits and the terminator.
    char what[48];
    std::snprintf(what, sizeof what, "Combiner 0x%016llx/%03x",
                  static_cast<unsigned long long>(key), features);

    const u32 fragment = compileShader(GL_FRAGMENT_SHADER, source.fragment, what);
    const u32 program = gl.CreateProgram();
    // Attribute locations and the retrievable hint take effect at the next link, so both are set
    // before linkProgram.
    bindAttributeLocations(program, rect, usesTexture);
    gl.AttachShader(program, m_vertexShaders[int(source.vertexShader)]);
    gl.AttachShader(program, fragment);
    if (m_text.config().enableShadersStorage && graphicsFeatures.programBinaries &&
        gl.ProgramParameteri)
        gl.ProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    const bool linked = linkProgram(program, what);
    // GL keeps an attached shader until its program goes, so this gives up the name without
    // harming the program.
    gl.DeleteShader(fragment);
    // A program that did not link is still filed, so the key is not compiled again each draw;
    // it has no uniforms to look up.
    groups.clear();
    if (linked)
        groups = m_uniformFactory.buildUniforms(program, source.inputFlags, key);
    inputFlags = source.inputFlags;
    return program;
}

} // namespace glsl
