// The capability probe, the renderer-string classes and the extension test.
#include "renderer/opengl/GlCapabilities.h"
#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "renderer/opengl/GlFunctions.h"
#include <cctype>
#include <cstdlib>
#include <cstring>

using opengl::gl;

namespace {
// The whole string matches "Adreno.*<tail>": it starts with Adreno and ends with the tail, where
// '#' in the tail stands for any decimal digit.
bool adrenoEndingWith(const std::string& renderer, const char* tail) {
    // Tail matching is by fixed length from the end of the string. For "Adreno (TM) 640" and the
    // tail "6##", the size is 15 and the tail length 3, so comparison starts at index 12 and sees
    // '6', '4', '0', which match.
    static const std::string prefix = "Adreno";
    const size_t tailLength = std::strlen(tail);
    // The size test comes first, so the subtraction below cannot wrap around and the tail cannot
    // overlap the prefix. The shortest renderer accepted with the tail "530" is "Adreno530", 9
    // characters. compare gives non-zero when the prefix differs.
    if (renderer.size() < prefix.size() + tailLength || renderer.compare(0, prefix.size(), prefix))
        return false;
    const size_t start = renderer.size() - tailLength;
    for (size_t i = 0; i < tailLength; ++i) {
        const char c = renderer[start + i];
        // The condition is true on a mismatch: at '#' when the character is no digit, elsewhere
        // when the two characters differ. The cast matters because isdigit is undefined for
        // negative values, which a plain char above 127 may have.
        if (tail[i] == '#' ? !std::isdigit(static_cast<unsigned char>(c)) : c != tail[i])
            return false;
    }
    return true;
}
} // namespace

// The exact model tests must run before the substring table, since the general "Adreno" entry
// would otherwise take those models too. "Adreno (TM) 530" gives ADRENO_530, while "Adreno (TM)
// 730" fails all three tails and falls through to ADRENO_OTHER. An empty string gives OTHER.
GlRenderer classifyRenderer(const std::string& renderer) {
    if (adrenoEndingWith(renderer, "530"))
        return GlRenderer::ADRENO_530;
    if (adrenoEndingWith(renderer, "540") || adrenoEndingWith(renderer, "6##"))
        return GlRenderer::ADRENO_540_OR_6XX;
    static const struct {
        const char* text;
        GlRenderer renderer;
    } substrings[] = {
        {"Adreno", GlRenderer::ADRENO_OTHER},
        {"VideoCore IV", GlRenderer::VIDEOCORE_IV},
        {"Intel", GlRenderer::INTEL},
        {"PowerVR", GlRenderer::POWERVR},
        {"NVIDIA Tegra", GlRenderer::NVIDIA_TEGRA},
    };
    // The first entry found anywhere in the string wins, so the table order decides when a string
    // holds more than one of the texts.
    for (const auto& entry : substrings)
        if (renderer.find(entry.text) != std::string::npos)
            return entry.renderer;
    return GlRenderer::OTHER;
}

// Each way of failing to find a number counts as old, so an unknown driver is treated with
// caution. In init this result matters only when the renderer class is NVIDIA_TEGRA, where true
// turns off the ARB and NV interlock flags.
bool isOldTegraDriver(const char* version) {
    if (version == nullptr)
        return true;
    const char* nvidia = std::strstr(version, "NVIDIA");
    if (nvidia == nullptr)
        return true;
    // The number follows "NVIDIA" and one more character; a string ending early is old.
    if (nvidia[6] == '\0')
        return true;
    // "NVIDIA" is 6 characters and index 6 is the separator, so the number starts at index 7. With
    // "3.2.0 NVIDIA 361.00" this points at "361.00". The check above proved index 6 is not the
    // terminator, so index 7 is at worst the terminator itself.
    const char* number = nvidia + 7;
    char* end = nullptr;
    const double driver = std::strtod(number, &end);
    // strtod leaves end at the start when it could convert nothing, which tells a missing number
    // from a real 0.
    if (end == number)
        return true;
    // The bound is exclusive: 361.00 is old, 390.00 is not.
    return driver < 390.0;
}

// A plain substring search is not enough, as many extension names begin with another's full name.
// Looking for GL_ARB_texture_storage in "GL_ARB_texture_storage_multisample
// GL_ARB_texture_storage", the first hit is followed by '_' and is passed over, and the second
// ends the string and counts.
bool extensionListContains(const char* extensions, const char* name) {
    // An empty name has to be refused here: its length of 0 would keep the loop below at the same
    // place for ever. A name with a blank is refused because it could match across two
    // neighbouring entries.
    if (extensions == nullptr || name == nullptr || *name == '\0' || std::strchr(name, ' '))
        return false;
    const size_t length = std::strlen(name);
    // Resuming behind the whole hit loses nothing. A standalone match needs a blank or the list
    // start before it, and the name just skipped holds no blank.
    for (const char* at = std::strstr(extensions, name); at != nullptr;
         at = std::strstr(at + length, name)) {
        // The comparison with the list start must come first, because at[-1] would otherwise read
        // before the string.
        const bool startsWord = at == extensions || at[-1] == ' ';
        const bool endsWord = at[length] == ' ' || at[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// The path depends on majorVersion, so init must have set it before the first call. Core profiles
// from version 3 on no longer give the whole list through GetString, hence the indexed query. The
// result is not cached: each call walks the driver's list again.
bool GlCapabilities::isExtensionSupported(const char* name) const {
    if (majorVersion >= 3) {
        // The count starts at 0, so if the query writes nothing the loop does not run and the
        // extension counts as absent.
        GLint count = 0;
        gl.GetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const auto* extension = reinterpret_cast<const char*>(gl.GetStringi(GL_EXTENSIONS, i));
            if (extension != nullptr && std::strcmp(extension, name) == 0)
                return true;
        }
        return false;
    }
    return extensionListContains(reinterpret_cast<const char*>(gl.GetString(GL_EXTENSIONS)), name);
}

// Needs a current context and a filled function table, so loadGlFunctions comes first. The order
// inside matters as well: the version steers the extension test, the interlock flags narrow
// imageTextures, and the later flags and settings read the narrowed value. The changes go into the
// global currentSettings and are not undone here, so a later probe on a better context finds those
// settings still off.
void GlCapabilities::init() {
    const auto* versionText = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
    // A null version string becomes empty, which matches neither ES text, so the context is then
    // handled as desktop GL.
    const std::string versionString = versionText ? versionText : "";
    isGLESX = versionString.find("OpenGL ES") != std::string::npos;
    // The longer text contains the shorter one, so isGLES2 implies isGLESX. Code that tells the
    // flavours apart must therefore test isGLES2 first.
    isGLES2 = versionString.find("OpenGL ES 2") != std::string::npos;
    // GL_MAJOR_VERSION and GL_MINOR_VERSION can be queried only from ES 3.0 and GL 3.0 on, so for
    // ES 2 the numbers are set by hand.
    if (isGLES2) {
        majorVersion = 2;
        minorVersion = 0;
    } else {
        gl.GetIntegerv(GL_MAJOR_VERSION, &majorVersion);
        gl.GetIntegerv(GL_MINOR_VERSION, &minorVersion);
    }
    const char* flavour = isGLESX ? "OpenGL ES" : "OpenGL";
    logMessage(LOG_LEVEL_DEBUG, "%s major version: %d\n", flavour, majorVersion);
    logMessage(LOG_LEVEL_DEBUG, "%s minor version: %d\n", flavour, minorVersion);
    const auto* vendor = reinterpret_cast<const char*>(gl.GetString(GL_VENDOR));
    logMessage(LOG_LEVEL_DEBUG, "OpenGL vendor: %s\n", vendor ? vendor : "");
    const auto* rendererText = reinterpret_cast<const char*>(gl.GetString(GL_RENDERER));
    renderer = classifyRenderer(rendererText ? rendererText : "");
    logMessage(LOG_LEVEL_DEBUG, "OpenGL renderer: %s\n", rendererText ? rendererText : "");

    // The version is a two-digit number, so 4.2 becomes 42 and ES 3.1 becomes 31. The same number
    // means different features on the two flavours, which is why the comparisons below look at
    // isGLESX as well.
    const s32 ver = version();
    if (isGLES2) {
        imageTextures = false;
        msaa = false;
    } else if (isGLESX) {
        // Image load/store and multisample textures both entered ES with 3.1. On desktop, image
        // load/store is core from 4.2.
        imageTextures = ver >= 31;
        msaa = ver >= 31;
    } else {
        imageTextures = ver >= 42 || isExtensionSupported("GL_ARB_shader_image_load_store");
        msaa = true;
    }

    // The version string is parsed only for Tegra renderers. Elsewhere the flag is false, even
    // though isOldTegraDriver would call a string without "NVIDIA" old.
    const bool oldTegra =
        renderer == GlRenderer::NVIDIA_TEGRA && isOldTegraDriver(versionString.c_str());
    // At most one of the three ordering flags ends up set, with ARB preferred over NV and NV over
    // Intel. Each later test reads the earlier flags, so these statements cannot be reordered. An
    // old Tegra driver loses the first two even if it lists the extensions.
    arbFragmentShaderInterlock =
        isExtensionSupported("GL_ARB_fragment_shader_interlock") && !oldTegra;
    nvFragmentShaderInterlock = isExtensionSupported("GL_NV_fragment_shader_interlock") &&
                                !arbFragmentShaderInterlock && !oldTegra;
    intelFragmentShaderOrdering = isExtensionSupported("GL_INTEL_fragment_shader_ordering") &&
                                  !arbFragmentShaderInterlock && !nvFragmentShaderInterlock;
    // Image access alone is not enough here; one of the ordering extensions must come with it. A
    // GL 4.6 context that lists none of the three ends with imageTextures false, whatever its
    // version allows.
    imageTextures = imageTextures && (arbFragmentShaderInterlock || nvFragmentShaderInterlock ||
                                      intelFragmentShaderOrdering);

    // ES 2 shaders cannot write the fragment depth without an extension. Unlike the other settings
    // changed below, this one is switched off without a log message.
    if (isGLES2)
        currentSettings.generalEmulation.useFragmentDepthWrite = 0;

    // Buffer storage is core on desktop from 4.4. ES has it only as an extension, so no ES version
    // number is accepted.
    bufferStorage = (!isGLESX && ver >= 44) || isExtensionSupported("GL_ARB_buffer_storage") ||
                    isExtensionSupported("GL_EXT_buffer_storage");
    textureStorage =
        (isGLESX ? ver >= 30 : ver >= 42) || isExtensionSupported("GL_ARB_texture_storage");

    // Cleared first, so the flag stays false when the setting is off or program binaries are not
    // available, also on a repeated probe.
    shaderStorage = false;
    if (currentSettings.generalEmulation.enableShadersStorage != 0) {
        const bool binaries = (isGLESX ? ver >= 30 : ver >= 41) ||
                              isExtensionSupported(isGLESX ? "GL_OES_get_program_binary"
                                                           : "GL_ARB_get_program_binary");
        if (binaries) {
            // A driver may offer the program binary calls and still report zero formats, in which
            // case no binary can be retrieved. The flag therefore follows the count, which stays 0
            // if the query fails.
            GLint formats = 0;
            gl.GetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
            shaderStorage = formats > 0;
        }
    }

    // Per-attachment draw buffer state is core in ES from 3.2. The value is used only for
    // framebufferFetch below.
    const bool drawBuffersIndexed =
        isGLESX && (isExtensionSupported("GL_EXT_draw_buffers_indexed") || ver >= 32);

    if (isGLES2) {
        // Values 0 and 1 are left alone. Anything higher drops to 0, not to 1, so the copy is
        // switched off altogether.
        if (currentSettings.frameBufferEmulation.copyToRDRAM > 1) {
            currentSettings.frameBufferEmulation.copyToRDRAM = 0;
            logMessage(LOG_LEVEL_NOTICE, "Async color buffer copies are not supported on GLES2\n");
        }
        // Both extensions are required: one gives texture reads at an explicit level, the other
        // the derivatives from which a level is worked out. Lacking either one turns the setting
        // off.
        if (currentSettings.generalEmulation.enableLOD != 0 &&
            (!isExtensionSupported("GL_EXT_shader_texture_lod") ||
             !isExtensionSupported("GL_OES_standard_derivatives"))) {
            currentSettings.generalEmulation.enableLOD = 0;
            logMessage(LOG_LEVEL_NOTICE, "LOD emulation not possible on this device\n");
        }
        // FramebufferTextureFormatsGLES2::initFormats asks for the same extension when it picks
        // the depth format, so the two answers must stay in step.
        depthTexture = isExtensionSupported("GL_OES_depth_texture");
    } else {
        depthTexture = true;
    }

    noPerspective = isExtensionSupported("GL_NV_shader_noperspective_interpolation");
    fetchDepth = isExtensionSupported("GL_ARM_shader_framebuffer_fetch_depth_stencil");
    // Core on desktop from 4.5. ES contexts get false here but may still set textureBarrierNV,
    // which is tested without regard to the flavour.
    textureBarrier = !isGLESX && (ver >= 45 || isExtensionSupported("GL_ARB_texture_barrier"));
    textureBarrierNV = isExtensionSupported("GL_NV_texture_barrier");
    // Framebuffer fetch is the fallback for image textures, so the two flags are never both set.
    // On ES 3 it also needs the indexed draw buffer state; on desktop the extension alone is
    // enough.
    framebufferFetch = isExtensionSupported("GL_EXT_shader_framebuffer_fetch") && !isGLES2 &&
                       (!isGLESX || drawBuffersIndexed) && !imageTextures;

    // This has to stay behind the final values of imageTextures and framebufferFetch, as either
    // one is enough to keep the setting. Testing earlier could keep it on for a context whose
    // image textures are dropped for want of an ordering extension.
    if (currentSettings.frameBufferEmulation.N64DepthCompare != 0 && !imageTextures &&
        !framebufferFetch) {
        currentSettings.frameBufferEmulation.N64DepthCompare = 0;
        logMessage(LOG_LEVEL_NOTICE,
                   "Your GPU does not support the extensions needed for N64 Depth Compare.\n");
    }
}
