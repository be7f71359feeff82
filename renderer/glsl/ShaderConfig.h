// The GL flavour and the shader-relevant settings that fix the texts of the shader parts.
#pragma once
#include <string>

#include "core/Types.h"

struct GlCapabilities;
struct SettingsRecord;

namespace glsl {

struct ShaderConfig {
    // Flavour.
    bool isGLES2 = false;
    bool isGLESX = false;
    s32 majorVersion = 3;
    s32 minorVersion = 3;
    bool noPerspective = false;
    bool imageTextures = false;
    bool framebufferFetch = false;
    bool fetchDepth = false;
    bool arbFragmentShaderInterlock = false;
    bool nvFragmentShaderInterlock = false;
    bool intelFragmentShaderOrdering = false;
    bool programBinaries = false;
    // Settings.
    s32 multisampling = 0;
    s32 bilinearMode = 0;
    s32 enableHalosRemoval = 0;
    s32 enableHWLighting = 0;
    s32 enableNoise = 0;
    s32 enableLOD = 0;
    s32 N64DepthCompare = 0;
    s32 useLegacyBlender = 0;
    s32 useFragmentDepthWrite = 0;
    s32 enableShadersStorage = 0;
    u32 gameHacks = 0;
    s32 gammaCorrectionForce = 0;
    f32 gammaCorrectionLevel = 2.0f;
    f32 fontColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    bool isGLES3() const { return isGLESX && !isGLES2; }
    bool isDesktop() const { return !isGLESX; }
    s32 version() const { return majorVersion * 10 + minorVersion; }
    // "330" for 3.3: the version digits followed by 0.
    std::string versionNumber() const;

    // The flavour of a probed context and the current settings; settings the flavour cannot
    // honour are read as off.
    static ShaderConfig from(const GlCapabilities& caps, const SettingsRecord& settings);
};

} // namespace glsl
