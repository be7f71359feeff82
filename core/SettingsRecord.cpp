// Defaults of the configuration record and the rules derived from it.
#include "core/SettingsRecord.h"

#include <algorithm>
#include <cwchar>

#include "core/PluginFolder.h"

// Fills the configuration record with its defaults and then reconciles options that exclude one
// another. restoreDefaults writes the fields in place, passes the three texture folders through
// setSettingsPath and refreshes the float copy of the font colour. applyDerivedSettings works on
// the shared currentSettings and only switches options off, so it has to run after the values it
// judges are in place.
void setSettingsPath(wchar_t (&field)[SETTINGS_PATH_LENGTH], const std::wstring& value) {
    // One slot stays reserved for the terminator, so the field is a valid string at every length:
    // a 300-character value keeps its first 259 characters and the terminator lands at index 259.
    const size_t length = std::min<size_t>(value.size(), SETTINGS_PATH_LENGTH - 1);
    std::wmemcpy(field, value.data(), length);
    field[length] = L'\0';
}

// The floats are a separate copy, so a change to the colour bytes needs this call again; 0xB5
// (181) becomes about 0.71.
void SettingsRecord::updateFontColorFloat() {
    font.colorFloat[0] = font.color.r / 255.0f;
    font.colorFloat[1] = font.color.g / 255.0f;
    font.colorFloat[2] = font.color.b / 255.0f;
    font.colorFloat[3] = font.color.a / 255.0f;
}

void SettingsRecord::restoreDefaults() {
    version = SETTINGS_VERSION;

    video.windowedWidth = 640;
    video.windowedHeight = 480;
    video.fullscreenWidth = 640;
    video.fullscreenHeight = 480;
    video.fullscreenRefresh = 60;
    video.fxaa = 0;
    video.multisampling = 0;
    video.verticalSync = 0;

    texture.maxAnisotropy = 0;
    texture.bilinearMode = 1;
    texture.enableHalosRemoval = 0;
    texture.screenShotFormat = 0;

    generalEmulation.enableNoise = 1;
    generalEmulation.enableLOD = 1;
    generalEmulation.enableHWLighting = 0;
    generalEmulation.enableCustomSettings = 1;
    generalEmulation.enableShadersStorage = 1;
    generalEmulation.useLegacyBlender = 0;
    generalEmulation.useFragmentDepthWrite = 1;
    generalEmulation.gameHacks = 0;

    graphics2D.correctTexrectCoords = 0;
    graphics2D.enableNativeResTexrects = 0;
    graphics2D.bgMode = 1;

    frameBufferEmulation.enable = 1;
    frameBufferEmulation.aspect = 1;
    frameBufferEmulation.bufferSwapMode = 0;
    frameBufferEmulation.nativeResFactor = 0;
    frameBufferEmulation.N64DepthCompare = 0;
    frameBufferEmulation.forceDepthBufferClear = 0;
    frameBufferEmulation.copyAuxToRDRAM = 0;
    frameBufferEmulation.copyToRDRAM = 2;
    frameBufferEmulation.copyDepthToRDRAM = 2;
    frameBufferEmulation.copyFromRDRAM = 0;
    frameBufferEmulation.fbInfoDisabled = 0;
    frameBufferEmulation.fbInfoReadColorChunk = 0;
    frameBufferEmulation.fbInfoReadDepthChunk = 1;
    frameBufferEmulation.enableOverscan = 0;

    textureFilter.txFilterMode = 0;
    textureFilter.txEnhancementMode = 0;
    textureFilter.txDeposterize = 0;
    textureFilter.txFilterIgnoreBG = 0;
    textureFilter.txCacheSize = 100 * 1024 * 1024;
    textureFilter.txHiresEnable = 0;
    textureFilter.txHiresFullAlphaChannel = 1;
    textureFilter.txHresAltCRC = 0;
    textureFilter.txDump = 0;
    textureFilter.txForce16bpp = 0;
    textureFilter.txCacheCompression = 1;
    textureFilter.txSaveCache = 1;
    const std::wstring folder = pluginFolder();
    setSettingsPath(textureFilter.txPath, folder + L"/hires_texture");
    setSettingsPath(textureFilter.txCachePath, folder + L"/cache");
    setSettingsPath(textureFilter.txDumpPath, folder + L"/texture_dump");

    font.name = "arial.ttf";
    font.size = 18;
    font.color.r = 0xB5;
    font.color.g = 0xE6;
    font.color.b = 0x1D;
    font.color.a = 0xFF;
    // Has to follow the four colour bytes, since it derives the floats from them.
    updateFontColorFloat();

    gammaCorrection.force = 0;
    gammaCorrection.level = 2.0f;

    onScreenDisplay.showVIS = 0;
    onScreenDisplay.showFPS = 0;
    onScreenDisplay.showPercent = 0;
    onScreenDisplay.osdPos = 8;

    debug.dumpMode = 0;
}

// Overwrites the choices in the record itself, so what was set before can't be read back from it.
// A second run changes nothing more.
void applyDerivedSettings() {
    SettingsRecord& s = currentSettings;
    if (s.frameBufferEmulation.enable != 0 && s.frameBufferEmulation.N64DepthCompare != 0)
        s.video.multisampling = 0;
    // At a factor of 1 both rectangle options go off. Otherwise native-resolution rectangles win
    // over coordinate correction, so at most one of the two stays on.
    if (s.frameBufferEmulation.nativeResFactor == 1) {
        s.graphics2D.enableNativeResTexrects = 0;
        s.graphics2D.correctTexrectCoords = 0;
    } else if (s.graphics2D.enableNativeResTexrects != 0) {
        s.graphics2D.correctTexrectCoords = 0;
    }
}
