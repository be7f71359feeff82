// Which optional pieces of fragment code the current draw state needs.
#include "renderer/glsl/ProgramFeatures.h"

#include "core/GameHacks.h"
#include "core/SettingsRecord.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/graphics/CombinerProgram.h"

namespace glsl {
namespace {

bool bit(u32 word, int n) {
    return ((word >> n) & 1) != 0;
}

} // namespace

bool drawsDepthImage(const EmulatedState& s, u32 cycle) {
    return s.colorImageAddress == s.depthImageAddress ||
           (s.fillColor.raw == s.depthClearValue && cycle == 3);
}

s32 fogUsage(const EmulatedState& s) {
    if (s.processingRdpList)
        return 0;
    s32 usage = bit(s.geometryMode, 16) ? 1 : 0;
    if (s.microcodeInstalled && s.microcodeType == 22) {
        const u32 v = (s.geometryMode >> 13) & 9;
        if (v == 8)
            usage = 1;
        else if (v == 9)
            usage = 2;
    }
    return usage;
}

u32 applicableProgramFeatures(CombinerKey key, const ShaderConfig& c) {
    const s32 cycle = combinerKeyCycleType(key);
    u32 features = 0;
    if (cycle < CombinerCycle::FILL)
        features |= FEATURE_ALPHA_TEST | FEATURE_CVG_X_ALPHA;
    if (cycle <= CombinerCycle::TWO_CYCLE) {
        features |= FEATURE_ALPHA_TEST_NOISE;
        if (c.enableNoise && !c.isGLES2)
            features |= FEATURE_COLOR_DITHER_NOISE | FEATURE_ALPHA_DITHER_NOISE;
        if (!c.useLegacyBlender)
            features |= FEATURE_BLENDER1;
        if (!c.useLegacyBlender && cycle == CombinerCycle::TWO_CYCLE)
            features |= FEATURE_BLENDER2;
    }
    if (c.useLegacyBlender)
        features |= FEATURE_LEGACY_FOG;
    if (c.useFragmentDepthWrite && !c.N64DepthCompare && !c.isGLES2)
        features |= FEATURE_RENDER_TARGET | FEATURE_DEPTH_WRITE;
    // The read macro: in the copy cycle always, in the others for a filtered tile.
    if (!c.isGLES2) {
        if (cycle == CombinerCycle::COPY)
            features |= FEATURE_FRAME_BUFFER_TEXELS;
        else if (cycle <= CombinerCycle::TWO_CYCLE && combinerKeyBilerpBits(key) != 0)
            features |= TEXEL_READ_FEATURES;
    }
    return features;
}

u32 featuresForInputs(u32 features, u32 inputFlags) {
    const bool macroRead = (inputFlags & graphics::COMBINER_INPUTS_TEXTURE) != 0 &&
                           (inputFlags & (1u << CombinerInput::LOD_FRACTION)) == 0;
    return macroRead ? features : features & ~TEXEL_READ_FEATURES;
}

u32 neededProgramFeatures(CombinerKey key, const ShaderConfig& c) {
    const EmulatedState& s = emulatedState();
    const u32 oL = s.otherModeL, oH = s.otherModeH;
    const u32 cycle = (oH >> 20) & 3;
    const s32 keyCycle = combinerKeyCycleType(key);
    u32 features = 0;

    if (cycle < 3 && bit(oL, 0)) {
        features |= FEATURE_ALPHA_TEST;
        if (cycle < 2 && (oL & 3) == 3)
            features |= FEATURE_ALPHA_TEST_NOISE;
    }
    if (bit(oL, 12))
        features |= FEATURE_CVG_X_ALPHA;
    if (cycle < 2 && c.enableNoise && !c.isGLES2) {
        if (((oH >> 6) & 3) == 2)
            features |= FEATURE_COLOR_DITHER_NOISE;
        if (((oH >> 4) & 3) == 2)
            features |= FEATURE_ALPHA_DITHER_NOISE;
    }

    if (c.useLegacyBlender) {
        if (fogUsage(s) == 1)
            features |= FEATURE_LEGACY_FOG;
    } else if (keyCycle == CombinerCycle::ONE_CYCLE) {
        // Not forced, the cycle passes the colour its P input selects: the combiner's own.
        if (bit(oL, 14) || (oL >> 30) != 0)
            features |= FEATURE_BLENDER1;
    } else if (keyCycle == CombinerCycle::TWO_CYCLE) {
        bool force1 = true, force2 = bit(oL, 14);
        const u32 blender = oL >> 16;
        if (blender == 0x40 || blender == 0x50 ||
            (blender == 0x150 &&
             (currentSettings.generalEmulation.gameHacks & GameHack::BlendWord0150) != 0))
            force1 = force2 = false;
        if (force1 || (oL >> 30) != 0)
            features |= FEATURE_BLENDER1;
        if (force2 || ((oL >> 28) & 3) != 0)
            features |= FEATURE_BLENDER2;
    }

    if (c.useFragmentDepthWrite && !c.N64DepthCompare && !c.isGLES2) {
        bool write = false;
        if (drawsDepthImage(s, cycle)) {
            features |= FEATURE_RENDER_TARGET;
            write = true;
        }
        // The rasterised depth is what writeDepth computes only for a depth from the primitive's
        // vertices mapped by the identity: scale and offset 0.5 give clamp(z, 0, 1) = z.
        const bool primDepth = bit(oL, 2);
        const bool identityScale =
            s.processingRdpList || (s.viewportVscale2 == 0.5f && s.viewportVtrans2 == 0.5f);
        // Decals draw with a polygon offset, and whether gl_FragCoord.z holds it is the
        // driver's choice: they keep the program's own depth.  Read from the depth mode rather
        // than from GL, which the drawer sets only after the program is selected.
        const bool polygonOffset = ((oL >> 10) & 3) == 3;
        if (primDepth || !identityScale || polygonOffset || (c.isGLESX && c.noPerspective) ||
            (c.gameHacks & GameHack::DepthThroughLookUp) != 0)
            write = true;
        if (write)
            features |= FEATURE_DEPTH_WRITE;
    }
    // The texel rules of uFbMonochrome and uFbFixedAlpha apply to frame-buffer textures only;
    // the filter mode is that of uTextureFilterMode.
    for (const EmulatedState::BoundTexture& t : s.bound)
        if (t.present && t.frameBufferTexture != 0)
            features |= FEATURE_FRAME_BUFFER_TEXELS;
    features |= ((oH >> 12) & 3) == 0 ? FEATURE_POINT_TEXELS : FEATURE_FILTERED_TEXELS;
    // A piece the key's text never holds would only tell apart programs of the same text.
    return features & applicableProgramFeatures(key, c);
}

} // namespace glsl
