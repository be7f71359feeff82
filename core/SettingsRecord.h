// The one configuration record of the graphics plugin and its defaults.
#pragma once
#include <string>

#include "core/Types.h"

constexpr int SETTINGS_VERSION = 26;
// Counts wide characters including the terminator, so a path holds at most 259. setSettingsPath
// takes an array of exactly this length by reference, and a field of another size doesn't compile.
constexpr int SETTINGS_PATH_LENGTH = 260;

struct SettingsRecord {
    // Starts at 0, which differs from SETTINGS_VERSION, until restoreDefaults stamps it.
    s32 version = 0;
    std::string translation;

    struct Video {
        s32 windowedWidth = 0;
        s32 windowedHeight = 0;
        s32 fullscreenWidth = 0;
        s32 fullscreenHeight = 0;
        s32 fullscreenRefresh = 0;
        s32 fxaa = 0;
        s32 multisampling = 0;
        s32 verticalSync = 0;
    } video;

    struct Texture {
        s32 maxAnisotropy = 0;
        f32 anisotropyLevel = 0.0f;
        s32 bilinearMode = 0;
        s32 enableHalosRemoval = 0;
        s32 screenShotFormat = 0;
    } texture;

    struct GeneralEmulation {
        s32 enableNoise = 0;
        s32 enableLOD = 0;
        s32 enableHWLighting = 0;
        s32 enableCustomSettings = 0;
        s32 enableShadersStorage = 0;
        s32 useLegacyBlender = 0;
        s32 useFragmentDepthWrite = 0;
        s32 orientationCorrection = 0;
        // A set of GameHack bits tested with a mask, so several can be on at once.
        u32 gameHacks = 0;
    } generalEmulation;

    struct Graphics2D {
        s32 correctTexrectCoords = 0;
        s32 enableNativeResTexrects = 0;
        s32 bgMode = 0;
    } graphics2D;

    struct FrameBufferEmulation {
        s32 enable = 0;
        s32 aspect = 0;
        s32 bufferSwapMode = 0;
        // A value of 1 makes applyDerivedSettings turn off both texture-rectangle options in
        // graphics2D.
        s32 nativeResFactor = 0;
        // Together with enable, a nonzero value makes applyDerivedSettings set video.multisampling
        // to 0.
        s32 N64DepthCompare = 0;
        s32 forceDepthBufferClear = 0;
        s32 copyAuxToRDRAM = 0;
        s32 copyToRDRAM = 0;
        s32 copyDepthToRDRAM = 0;
        s32 copyFromRDRAM = 0;
        s32 fbInfoDisabled = 0;
        s32 fbInfoReadColorChunk = 0;
        s32 fbInfoReadDepthChunk = 0;
        s32 enableOverscan = 0;
        s32 overscanPalLeft = 0;
        s32 overscanPalRight = 0;
        s32 overscanPalTop = 0;
        s32 overscanPalBottom = 0;
        s32 overscanNtscLeft = 0;
        s32 overscanNtscRight = 0;
        s32 overscanNtscTop = 0;
        s32 overscanNtscBottom = 0;
    } frameBufferEmulation;

    struct TextureFilter {
        s32 txFilterMode = 0;
        s32 txEnhancementMode = 0;
        s32 txDeposterize = 0;
        s32 txFilterIgnoreBG = 0;
        s32 txCacheSize = 0;
        s32 txHiresEnable = 0;
        s32 txHiresFullAlphaChannel = 0;
        s32 txHresAltCRC = 0;
        s32 txDump = 0;
        s32 txForce16bpp = 0;
        s32 txCacheCompression = 0;
        s32 txSaveCache = 0;
        // The paths are stored inside the record, not pointed to; writing them through
        // setSettingsPath keeps them terminated.
        wchar_t txPath[SETTINGS_PATH_LENGTH] = {};
        wchar_t txCachePath[SETTINGS_PATH_LENGTH] = {};
        wchar_t txDumpPath[SETTINGS_PATH_LENGTH] = {};
    } textureFilter;

    struct Font {
        std::string name;
        s32 size = 0;
        struct {
            u8 r = 0, g = 0, b = 0, a = 0;
        } color;
        // Red, green, blue and alpha from 0 to 1; stale after a change to color until
        // updateFontColorFloat runs.
        f32 colorFloat[4] = {};
    } font;

    struct GammaCorrection {
        s32 force = 0;
        f32 level = 0.0f;
    } gammaCorrection;

    struct OnScreenDisplay {
        s32 showVIS = 0;
        s32 showFPS = 0;
        s32 showPercent = 0;
        s32 showInternalResolution = 0;
        s32 showRenderingResolution = 0;
        s32 osdPos = 0;
    } onScreenDisplay;

    struct Debug {
        s32 dumpMode = 0;
    } debug;

    // Writes every default; the translation, anisotropyLevel,
    // orientationCorrection, the overscan margins and the two resolution
    // display switches keep what they hold.
    void restoreDefaults();
    // Sets colorFloat from color.
    void updateFontColorFloat();
};

// The reference below is bound once to what this returns, so code including the header works on
// the same record.
SettingsRecord& sessionCurrentSettings();
inline SettingsRecord& currentSettings = sessionCurrentSettings();

// The rules that follow from other settings, applied after every load.
void applyDerivedSettings();

// Copies a wide path into one of the record's fixed path fields, cut to fit.
void setSettingsPath(wchar_t (&field)[SETTINGS_PATH_LENGTH], const std::wstring& value);
