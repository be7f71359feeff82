// Reading the flavour and the shader settings into one record.
#include "renderer/glsl/ShaderConfig.h"

#include "core/SettingsRecord.h"
#include "renderer/opengl/GlCapabilities.h"

namespace glsl {

// Joins the digits without a dot, so 3.1 gives "310" and 4.5 gives "450". The minor number must be
// a single digit for the result to keep three characters.
std::string ShaderConfig::versionNumber() const {
    return std::to_string(majorVersion) + std::to_string(minorVersion) + "0";
}

// Copies values instead of keeping references, so a settings change after this call shows only in
// a config made anew.
ShaderConfig ShaderConfig::from(const GlCapabilities& caps, const SettingsRecord& settings) {
    ShaderConfig c;
    c.isGLES2 = caps.isGLES2;
    c.isGLESX = caps.isGLESX;
    c.majorVersion = caps.majorVersion;
    c.minorVersion = caps.minorVersion;
    c.noPerspective = caps.noPerspective;
    c.imageTextures = caps.imageTextures;
    c.framebufferFetch = caps.framebufferFetch;
    c.fetchDepth = caps.fetchDepth;
    c.arbFragmentShaderInterlock = caps.arbFragmentShaderInterlock;
    c.nvFragmentShaderInterlock = caps.nvFragmentShaderInterlock;
    c.intelFragmentShaderOrdering = caps.intelFragmentShaderOrdering;
    // Holds only what the context can do; the user's choice stays separate in
    // enableShadersStorage.
    c.programBinaries = caps.shaderStorage;
    // Multisample textures do not exist below OpenGL ES 3.1.
    c.multisampling = caps.msaa ? settings.video.multisampling : 0;
    c.bilinearMode = settings.texture.bilinearMode;
    c.enableHalosRemoval = settings.texture.enableHalosRemoval;
    c.enableHWLighting = settings.generalEmulation.enableHWLighting;
    c.enableNoise = settings.generalEmulation.enableNoise;
    c.enableLOD = settings.generalEmulation.enableLOD;
    c.N64DepthCompare = settings.frameBufferEmulation.N64DepthCompare;
    c.useLegacyBlender = settings.generalEmulation.useLegacyBlender;
    // GLSL ES 1.00 has no gl_FragDepth in its core language, so the setting is forced off there
    // whatever the user chose.
    c.useFragmentDepthWrite = caps.isGLES2 ? 0 : settings.generalEmulation.useFragmentDepthWrite;
    c.enableShadersStorage = settings.generalEmulation.enableShadersStorage;
    c.gameHacks = settings.generalEmulation.gameHacks;
    // Both are copied as they are; createGammaCorrectionShader uses the level only when force is
    // non-zero.
    c.gammaCorrectionForce = settings.gammaCorrection.force;
    c.gammaCorrectionLevel = settings.gammaCorrection.level;
    for (int i = 0; i < 4; ++i)
        c.fontColor[i] = settings.font.colorFloat[i];
    return c;
}

} // namespace glsl
