// The emulated state the combiner programs read, gathered in one record for the uniform groups.
#pragma once
#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

namespace glsl {

// What the uniform groups, the registry and the special programs read of the RDP, geometry,
// microcode, texture-cache, frame-buffer and window state.  refreshEmulatedState copies the
// state records into it; the writers below carry changes back.
struct EmulatedState {
    struct Tile {
        u32 format = 0, size = 0, textureMode = 0;
        u32 masks = 0, maskt = 0, cms = 0, cmt = 0, shifts = 0, shiftt = 0, uls = 0, ult = 0;
        f32 fuls = 0.0f, fult = 0.0f;
        u32 frameBufferAddress = 0;
    };
    // A texture bound for a tile by the texture cache.
    struct BoundTexture {
        bool present = false;
        u32 frameBufferTexture = 0; // 0 none, 1 frame buffer, 2 multisampled frame buffer
        u32 size = 0;
        f32 realWidth = 0.0f, realHeight = 0.0f;
        f32 tileScaleS = 1.0f, tileScaleT = 1.0f, scaleS = 1.0f, scaleT = 1.0f, offsetS = 0.0f,
            offsetT = 0.0f;
    };

    // RDP.
    u32 otherModeL = 0, otherModeH = 0;
    u64 combineMux = 0;
    u32 rdpChanged = 0;
    f32 fogColor[4] = {}, blendColor[4] = {}, envColor[4] = {};
    struct {
        f32 r = 0, g = 0, b = 0, a = 0;
        u32 raw = 0;
    } fillColor;
    struct {
        f32 r = 0, g = 0, b = 0, a = 0, l = 0, m = 0;
    } primColor;
    struct {
        f32 z = 0, dz = 0;
    } primDepth;
    s32 convert[6] = {};
    f32 keyCenter[4] = {}, keyScale[4] = {};
    u32 colorImageAddress = 0, depthImageAddress = 0;
    u32 paletteCRC256 = 0;
    Tile textureTiles[2];
    // Geometry.
    u32 geometryMode = 0;
    f32 viewportVscale2 = 0.0f, viewportVtrans2 = 0.0f;
    f32 fogMultiplierF = 0.0f, fogOffsetF = 0.0f;
    f32 textureScaleS = 1.0f, textureScaleT = 1.0f;
    u32 textureLevel = 0;
    u32 numLights = 0;
    f32 lightDirection[12][3] = {}, lightColor[12][3] = {};
    // Microcode and RSP.
    bool microcodeInstalled = false;
    u32 microcodeType = 29;
    bool texturePerspFromOtherMode = false;
    bool hwLightingSupported = true;
    bool processingRdpList = false;
    u32 depthClearValue = 0xFFFCFFFC;
    // Texture cache.
    BoundTexture bound[2];
    // Frame buffers and window.
    bool hasCurrentFrameBuffer = false;
    bool currentFrameBufferHasDepth = false;
    f32 currentFrameBufferScale = 1.0f;
    u32 currentFrameBufferWidth = 0;
    u32 viWidth = 320;
    bool viInterlaced = false, viPal = false;
    f32 windowScaleX = 1.0f, windowScaleY = 1.0f;
    u32 swapCount = 0;
    bool texrectBatcherHolding = false;
    // Noise textures.
    static constexpr int NOISE_TEXTURES = 30;
    graphics::ObjectId noiseTextures[NOISE_TEXTURES];
    u32 currentNoiseIndex = 0, lastNoiseIndex = 0, lastNoiseSwap = 0xFFFFFFFF;
    // Frame-buffer start addresses known to the frame-buffer list (for texture offsets).
    bool (*frameBufferStartsAt)(u32 address) = nullptr;
    // Real size of the colour texture of the first frame buffer holding the address.
    bool (*frameBufferTextureSizeAt)(u32 address, u32& width, u32& height) = nullptr;
    u32 viOrigin = 0;
    // The palette image of the depth-fog program, owned by the drawer's render data.
    struct {
        graphics::ObjectId texture;
        u32 width = 0, height = 0;
        u32* buffer = nullptr; // width x height entries
        u32 lastChecksum = 0;
    } shadowMapPalette;
};

// The values that live above the GL back end (the texture cache's bound textures, the
// frame-buffer list, the VI and the window's swap count): the layer that owns them implements
// this and the session installs it.  Without one, those fields keep what they hold.
class EmulatedStateSource {
  public:
    virtual ~EmulatedStateSource() = default;
    virtual void fillUpperState(EmulatedState& state) = 0;
};
void setEmulatedStateSource(EmulatedStateSource* source);

EmulatedState& emulatedState();
// Copies the emulated records into emulatedState(); tests that fill the record themselves
// switch it off.
void refreshEmulatedState();
void setEmulatedStateRefresh(bool enabled);

// Writers of the state that the combiner code changes.
void clearRdpChangedBits(u32 bits);
void setRdpChangedBits(u32 bits);
void storeCombineMux(u64 mux);
void clearTileFrameBufferAddress(int tile);

} // namespace glsl
