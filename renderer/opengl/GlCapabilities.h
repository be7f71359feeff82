// What the current GL context can do: version, flavour, renderer class and optional features.
#pragma once
#include "core/Types.h"
#include <string>

// Renderer classes that select driver work-arounds, tested in this order.
enum class GlRenderer : s32 {
    ADRENO_530 = 0,
    ADRENO_540_OR_6XX = 1,
    ADRENO_OTHER = 2,
    VIDEOCORE_IV = 3,
    INTEL = 4,
    POWERVR = 5,
    NVIDIA_TEGRA = 6,
    OTHER = 7,
};

// The class of a GL_RENDERER string.
GlRenderer classifyRenderer(const std::string& renderer);
// Whether a GL_VERSION string of an NVIDIA Tegra driver names a driver older than 390 (or
// names none that can be read).
bool isOldTegraDriver(const char* version);
// The extension test of contexts below version 3: name stands alone in the blank-separated list.
bool extensionListContains(const char* extensions, const char* name);

struct GlCapabilities {
    s32 majorVersion = 0;
    s32 minorVersion = 0;
    bool isGLES2 = false;
    bool isGLESX = false;
    bool imageTextures = false;
    bool bufferStorage = false;
    bool textureStorage = false;
    bool shaderStorage = false;
    bool msaa = false;
    bool depthTexture = false;
    bool noPerspective = false;
    bool fetchDepth = false;
    bool textureBarrier = false;
    bool textureBarrierNV = false;
    bool arbFragmentShaderInterlock = false;
    bool nvFragmentShaderInterlock = false;
    bool intelFragmentShaderOrdering = false;
    bool framebufferFetch = false;
    GlRenderer renderer = GlRenderer::OTHER;

    // Probes the current context; switches off settings it cannot honour, with a notice.
    void init();
    bool isExtensionSupported(const char* name) const;
    s32 version() const { return majorVersion * 10 + minorVersion; }
};
