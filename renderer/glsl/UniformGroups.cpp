// Uniform records and the 28 groups, in the order the factory makes them.
#include "renderer/glsl/UniformGroups.h"

#include <cstdlib>
#include <cstring>

#include "core/GameHacks.h"
#include "core/PluginRandom.h"
#include "core/SettingsRecord.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/ProgramFeatures.h"
#include "renderer/glsl/ShaderPart.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"

namespace glsl {
namespace {

using opengl::gl;

// Starting values for the cached copies below, picked outside the values the groups in this file
// normally send, so the first set() uploads even without force. A real value equal to a sentinel
// would be skipped on that first unforced call.
constexpr s32 INT_UNSET = -999;
constexpr f32 FLOAT_UNSET = -9999.9f;

// OpenGL answers -1 for a name that is not an active uniform of the linked program, including one
// the GLSL compiler dropped because nothing reads it. The program must therefore be linked before
// a group is constructed, since constructors do their look-ups here.
s32 location(u32 program, const char* name) {
    return gl.GetUniformLocation(program, name);
}

// One int uniform with a copy of the value last sent. set() uploads only on a change or when
// forced, and does nothing for a uniform the program lacks, so groups need not check which names
// survived linking. glUniform calls act on the program in use, so that program must be bound
// during set(), or the copy no longer matches what the program holds.
struct IUniform {
    s32 loc = -1;
    s32 val = INT_UNSET;
    void init(u32 program, const char* name) { loc = location(program, name); }
    void set(s32 v, bool force) {
        if (loc == -1 || (!force && v == val))
            return;
        val = v;
        gl.Uniform1i(loc, v);
    }
};

// Float version with the same caching rule. The comparison is exact, without a tolerance, so the
// smallest change is uploaded.
struct FUniform {
    s32 loc = -1;
    f32 val = FLOAT_UNSET;
    void init(u32 program, const char* name) { loc = location(program, name); }
    void set(f32 v, bool force) {
        // A NaN never equals itself, so it always counts as changed.
        if (loc == -1 || (!force && v == val))
            return;
        val = v;
        gl.Uniform1f(loc, v);
    }
};

// Both components travel in one call, so a change in either one sends the pair again.
struct FV2Uniform {
    s32 loc = -1;
    f32 val[2] = {FLOAT_UNSET, FLOAT_UNSET};
    void init(u32 program, const char* name) { loc = location(program, name); }
    void set(f32 a, f32 b, bool force) {
        if (loc == -1 || (!force && a == val[0] && b == val[1]))
            return;
        val[0] = a;
        val[1] = b;
        gl.Uniform2f(loc, a, b);
    }
};

struct IV2Uniform {
    s32 loc = -1;
    s32 val[2] = {INT_UNSET, INT_UNSET};
    void init(u32 program, const char* name) { loc = location(program, name); }
    void set(s32 a, s32 b, bool force) {
        if (loc == -1 || (!force && a == val[0] && b == val[1]))
            return;
        val[0] = a;
        val[1] = b;
        gl.Uniform2i(loc, a, b);
    }
};

// Four ints sent as one ivec4, used for values that belong together such as the blender selectors;
// one differing component is enough to resend them all.
struct IV4Uniform {
    s32 loc = -1;
    s32 val[4] = {INT_UNSET, INT_UNSET, INT_UNSET, INT_UNSET};
    void init(u32 program, const char* name) { loc = location(program, name); }
    void set(s32 a, s32 b, s32 c, s32 d, bool force) {
        if (loc == -1 || (!force && a == val[0] && b == val[1] && c == val[2] && d == val[3]))
            return;
        val[0] = a;
        val[1] = b;
        val[2] = c;
        val[3] = d;
        gl.Uniform4i(loc, a, b, c, d);
    }
};

// vec3 and vec4 values compare as raw bytes.
template <int N> struct FVNUniform {
    // Because the comparison is bytewise, 0.0 and -0.0 count as different, while a NaN with the
    // same bits counts as unchanged, unlike in FUniform.
    s32 loc = -1;
    f32 val[N];
    FVNUniform() {
        for (f32& v : val)
            v = FLOAT_UNSET;
    }
    void init(u32 program, const char* name) { loc = location(program, name); }
    // Reads N floats from v, so the caller's array must hold at least that many: three for the
    // light entries, four for the colours.
    void set(const f32* v, bool force) {
        if (loc == -1 || (!force && std::memcmp(v, val, sizeof val) == 0))
            return;
        std::memcpy(val, v, sizeof val);
        if constexpr (N == 3)
            gl.Uniform3fv(loc, 1, val);
        else
            gl.Uniform4fv(loc, 1, val);
    }
};

const EmulatedState& st() {
    return emulatedState();
}
// Bits 20 and 21 of the high other-mode word, giving 0 to 3. On the N64 these are one-cycle,
// two-cycle, copy and fill, which is why the groups below test for cycle < 2 when something
// applies to the two blending modes only.
u32 cycleType() {
    return (st().otherModeH >> 20) & 3;
}
// Bit 0 is the lowest. n must stay between 0 and 31, as a shift by the full width of the word is
// undefined.
bool bit(u32 word, int n) {
    return ((word >> n) & 1) != 0;
}
u32 gameHacks() {
    return currentSettings.generalEmulation.gameHacks;
}

// 1. - 2. Samplers at fixed units.
class USampler : public UniformGroup {
  public:
    // The unit is fixed for the group's lifetime. After the first upload, update() costs only a
    // comparison unless it is forced.
    USampler(u32 program, const char* name, s32 unit) : m_unit(unit) { m_u.init(program, name); }
    void update(bool force) override { m_u.set(m_unit, force); }

  private:
    IUniform m_u;
    s32 m_unit;
};

// Scale and offset for depth. While an RDP list is processed the viewport values are bypassed and
// a fixed 0.5 and 0.5 are sent; otherwise the pair follows the current viewport.
class UDepthScale : public UniformGroup {
  public:
    explicit UDepthScale(u32 p) { m_u.init(p, "uDepthScale"); }
    void update(bool force) override {
        if (st().processingRdpList)
            m_u.set(0.5f, 0.5f, force);
        else
            m_u.set(st().viewportVscale2, st().viewportVtrans2, force);
    }

  private:
    FV2Uniform m_u;
};

// Texture tile 0 is read from unit 0 and tile 1 from unit 1, so textures for these samplers have
// to be bound to those units.
class UTextures : public UniformGroup {
  public:
    explicit UTextures(u32 p) {
        m_tex0.init(p, "uTex0");
        m_tex1.init(p, "uTex1");
    }
    void update(bool force) override {
        m_tex0.set(0, force);
        m_tex1.set(1, force);
    }

  private:
    IUniform m_tex0, m_tex1;
};

// Built only when the configuration has a nonzero sample count. That count is copied at
// construction, so a changed multisampling setting reaches the shader only through newly built
// groups.
class UMSAATextures : public UniformGroup {
  public:
    UMSAATextures(u32 p, s32 samples) : m_samples(samples) {
        m_tex0.init(p, "uMSTex0");
        m_tex1.init(p, "uMSTex1");
        m_count.init(p, "uMSAASamples");
    }
    void update(bool force) override {
        m_tex0.set(graphicsParameters::TEXTURE_UNIT_MSTEX0, force);
        m_tex1.set(graphicsParameters::TEXTURE_UNIT_MSTEX1, force);
        m_count.set(m_samples, force);
    }

  private:
    IUniform m_tex0, m_tex1, m_count;
    s32 m_samples;
};

// Tells the shader which of the two bound textures come from a frame buffer and how their texels
// need to be treated. Each uniform is a pair indexed by tile, and a tile that is absent or not
// backed by a frame buffer normally contributes 0.
class UFrameBufferInfo : public UniformGroup {
  public:
    explicit UFrameBufferInfo(u32 p) {
        m_monochrome.init(p, "uFbMonochrome");
        m_fixedAlpha.init(p, "uFbFixedAlpha");
        m_msTexEnabled.init(p, "uMSTexEnabled");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        s32 mono[2] = {0, 0}, fixedAlpha[2] = {0, 0}, ms[2] = {0, 0};
        // Inverted on purpose: the fixed-alpha flag is raised when bit 6 of the low other-mode
        // word is clear, and then only for textures of size 1.
        const bool alphaClear = !bit(s.otherModeL, 6);
        const EmulatedState::BoundTexture& t0 = s.bound[0];
        if (t0.present && t0.frameBufferTexture != 0) {
            const EmulatedState::Tile& tile = s.textureTiles[0];
            // The texture's own size is tested first, so a size 1 texture gets mode 1 whatever the
            // tile descriptor says. The tile's size and format decide only for the other sizes.
            if (t0.size == 1) {
                mono[0] = 1;
                fixedAlpha[0] = alphaClear ? 1 : 0;
            } else if (tile.size == 2 && tile.format == 3) {
                mono[0] = 2;
            } else if ((gameHacks() & GameHack::MonochromeCiFrameBuffers) != 0 && t0.size == 2 &&
                       tile.size == 1 && tile.format == 2) {
                // This writes the entry of tile 1 as well, even if no second texture is bound. The
                // block for tile 1 runs afterwards and may replace the 3 with 1 or 2, so the two
                // blocks must keep this order.
                mono[0] = mono[1] = 3;
            }
            // A frameBufferTexture value of 2 marks the multisampled kind; any other nonzero value
            // is still a frame buffer texture but leaves this flag at 0.
            ms[0] = t0.frameBufferTexture == 2 ? 1 : 0;
        }
        const EmulatedState::BoundTexture& t1 = s.bound[1];
        if (t1.present && t1.frameBufferTexture != 0) {
            const EmulatedState::Tile& tile = s.textureTiles[1];
            if (t1.size == 1) {
                mono[1] = 1;
                fixedAlpha[1] = alphaClear ? 1 : 0;
            } else if (tile.size == 2 && tile.format == 3) {
                mono[1] = 2;
            }
            ms[1] = t1.frameBufferTexture == 2 ? 1 : 0;
        }
        m_monochrome.set(mono[0], mono[1], force);
        m_fixedAlpha.set(fixedAlpha[0], fixedAlpha[1], force);
        m_msTexEnabled.set(ms[0], ms[1], force);
        // A side effect beyond the uniforms: updating this group also changes the shared RDP
        // state, so it is not a pure read of it.
        clearRdpChangedBits(0x400);
    }

  private:
    IV2Uniform m_monochrome, m_fixedAlpha, m_msTexEnabled;
};

// Made for each texturing program that uses the LOD fraction, whether or not the LOD setting is
// on. The minimum LOD comes from the m member of the primitive colour state.
class UMipmap1 : public UniformGroup {
  public:
    explicit UMipmap1(u32 p) {
        m_minLod.init(p, "uMinLod");
        m_maxTile.init(p, "uMaxTile");
    }
    void update(bool force) override {
        m_minLod.set(st().primColor.m, force);
        m_maxTile.set(s32(st().textureLevel), force);
    }

  private:
    FUniform m_minLod;
    IUniform m_maxTile;
};

// Added to UMipmap1 only when the LOD setting is enabled. Bit 16 of the high other-mode word
// switches LOD, and bits 17 and 18 form the detail mode, from 0 to 3.
class UMipmap2 : public UniformGroup {
  public:
    explicit UMipmap2(u32 p) {
        m_enableLod.init(p, "uEnableLod");
        m_detail.init(p, "uTextureDetail");
    }
    void update(bool force) override {
        m_enableLod.set(bit(st().otherModeH, 16) ? 1 : 0, force);
        m_detail.set(s32((st().otherModeH >> 17) & 3), force);
    }

  private:
    IUniform m_enableLod, m_detail;
};

// Filter, format and colour conversion inputs for programs without the LOD fraction in the one-
// and two-cycle modes. The format pair is taken from the tile descriptors, not from the bound
// textures.
class UTextureFetchMode : public UniformGroup {
  public:
    explicit UTextureFetchMode(u32 p) {
        m_filterMode.init(p, "uTextureFilterMode");
        m_format.init(p, "uTextureFormat");
        m_convert.init(p, "uTextureConvert");
        m_params.init(p, "uConvertParams");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        m_filterMode.set(s32((s.otherModeH >> 12) & 3), force);
        m_format.set(s32(s.textureTiles[0].format), s32(s.textureTiles[1].format), force);
        m_convert.set(s32((s.otherModeH >> 9) & 1), force);
        // With bits 10 and 11 both set the four coefficients are not sent, even when forced, and
        // the uniform keeps its earlier values. For example 0xC00 skips the upload, while 0x400 or
        // 0 performs it.
        if ((s.otherModeH & 0xC00) != 0xC00)
            m_params.set(s.convert[0], s.convert[1], s.convert[2], s.convert[3], force);
    }

  private:
    IUniform m_filterMode, m_convert;
    IV2Uniform m_format;
    IV4Uniform m_params;
};

// Perspective correction is forced on when a microcode is installed, no raw RDP list is running
// and the state does not ask for the other-mode bit. In the remaining cases bit 19 of the high
// other-mode word decides.
class UTexturePersp : public UniformGroup {
  public:
    explicit UTexturePersp(u32 p) { m_u.init(p, "uTexturePersp"); }
    void update(bool force) override {
        const EmulatedState& s = st();
        const bool fixed =
            !s.processingRdpList && s.microcodeInstalled && !s.texturePerspFromOtherMode;
        m_u.set(fixed ? 1 : (bit(s.otherModeH, 19) ? 1 : 0), force);
    }

  private:
    IUniform m_u;
};

// Needed only on OpenGL ES 2.0, whose shading language has no textureSize(). A tile the program
// does not use, or one without a bound texture, is left alone and keeps its last size.
class UTextureSize : public UniformGroup {
  public:
    UTextureSize(u32 p, bool tile0, bool tile1) : m_use{tile0, tile1} {
        m_size[0].init(p, "uTextureSize[0]");
        m_size[1].init(p, "uTextureSize[1]");
    }
    void update(bool force) override {
        for (int t = 0; t < 2; ++t)
            if (m_use[t] && st().bound[t].present)
                m_size[t].set(st().bound[t].realWidth, st().bound[t].realHeight, force);
    }

  private:
    bool m_use[2];
    FV2Uniform m_size[2];
};

// Turns a tile shift into a coordinate factor. Values 1 to 10 divide by a power of two and values
// from 11 up multiply: 1 gives 0.5, 10 gives 1/1024, 11 gives 1 << 5 = 32 and 15 gives 1 << 1 = 2.
// Zero leaves the coordinate unchanged.
f32 shiftScale(u32 shift) {
    if (shift > 10)
        return f32(1 << (16 - shift));
    if (shift > 0)
        return 1.0f / f32(1 << shift);
    return 1.0f;
}

// Per-tile values for mapping texture coordinates onto the cached texture: tile offset, shift
// factor, cache scale and cache offset. The factory leaves this group out for rectangle programs.
// update() relies on the tile descriptors, the bound textures and the registry's current program,
// so these must be in place before it runs.
class UTextureParams : public UniformGroup {
  public:
    UTextureParams(u32 p, bool tile0, bool tile1) : m_use{tile0, tile1} {
        static const char* const names[4][2] = {{"uTexOffset[0]", "uTexOffset[1]"},
                                                {"uCacheShiftScale[0]", "uCacheShiftScale[1]"},
                                                {"uCacheScale[0]", "uCacheScale[1]"},
                                                {"uCacheOffset[0]", "uCacheOffset[1]"}};
        for (int t = 0; t < 2; ++t) {
            m_texOffset[t].init(p, names[0][t]);
            m_cacheShiftScale[t].init(p, names[1][t]);
            m_cacheScale[t].init(p, names[2][t]);
            m_cacheOffset[t].init(p, names[3][t]);
        }
        m_texScale.init(p, "uTexScale");
        m_cacheFrameBuffer.init(p, "uCacheFrameBuffer");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        // Starts at 0 so that a skipped tile is reported as no frame buffer texture instead of
        // keeping the flag of an earlier draw.
        s32 frameBuffer[2] = {0, 0};
        for (int t = 0; t < 2; ++t) {
            if (!m_use[t])
                continue;
            const EmulatedState::Tile& tile = s.textureTiles[t];
            // In these two texture modes the tile origin is not applied and the offset is zero;
            // the other modes use the tile's upper-left corner.
            if (tile.textureMode == 2 || tile.textureMode == 4) {
                m_texOffset[t].set(0.0f, 0.0f, force);
            } else {
                f32 x = tile.fuls, y = tile.fult;
                if (tile.frameBufferAddress != 0) {
                    // A tile may still name a frame buffer that is gone. If none starts at the
                    // address, or the look-up callback is not installed, the address is dropped
                    // from the tile and the plain corner computed above is used.
                    if (!s.frameBufferStartsAt || !s.frameBufferStartsAt(tile.frameBufferAddress)) {
                        clearTileFrameBufferAddress(t);
                    } else {
                        // Where the axis has a mask and clamp bit 2 is clear, the corner is
                        // reduced to its place inside one repeat. With masks 5 and uls 70 the
                        // period is 32 and x becomes 70 % 32 = 6. Masking the shift count with 31
                        // keeps it below the word width.
                        if (tile.masks != 0 && (tile.cms & 2) == 0)
                            x = f32(tile.uls % (1u << (tile.masks & 31)));
                        if (tile.maskt != 0 && (tile.cmt & 2) == 0)
                            y = f32(tile.ult % (1u << (tile.maskt & 31)));
                    }
                }
                m_texOffset[t].set(x, y, force);
            }
            const EmulatedState::BoundTexture& entry = s.bound[t];
            // The tile offset has been sent by now, but the cache values below need a texture.
            // Without one they keep what the previous draw set.
            if (!entry.present)
                continue;
            if (tile.textureMode != 0) {
                m_cacheShiftScale[t].set(entry.tileScaleS, entry.tileScaleT, force);
            } else {
                const CombinerProgram* current = CombinerProgramRegistry::instance().current;
                // Tile 1 borrows the shifts of tile 0 when LOD is switched on, the texture level
                // is 0 and the current program does not itself use LOD. With no current program,
                // it counts as not using LOD.
                const bool useTile0 = t == 1 && bit(s.otherModeH, 16) && s.textureLevel == 0 &&
                                      !(current && current->usesLOD());
                const EmulatedState::Tile& shiftTile = useTile0 ? s.textureTiles[0] : tile;
                m_cacheShiftScale[t].set(shiftScale(shiftTile.shifts), shiftScale(shiftTile.shiftt),
                                         force);
            }
            m_cacheScale[t].set(entry.scaleS, entry.scaleT, force);
            m_cacheOffset[t].set(entry.offsetS, entry.offsetT, force);
            frameBuffer[t] = s32(entry.frameBufferTexture);
        }
        // Sent after the loop because one uniform carries the flags of both tiles, and both must
        // be known first.
        m_cacheFrameBuffer.set(frameBuffer[0], frameBuffer[1], force);
        m_texScale.set(s.textureScaleS, s.textureScaleT, force);
    }

  private:
    bool m_use[2];
    FV2Uniform m_texOffset[2], m_cacheShiftScale[2], m_cacheScale[2], m_cacheOffset[2], m_texScale;
    IV2Uniform m_cacheFrameBuffer;
};

// Present in every combiner program. The usage value comes from fogUsage() and is refreshed in all
// cases, whereas the multiplier and offset are skipped during an RDP list and keep their last
// values.
class UFog : public UniformGroup {
  public:
    explicit UFog(u32 p) {
        m_usage.init(p, "uFogUsage");
        m_scale.init(p, "uFogScale");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        m_usage.set(fogUsage(s), force);
        if (s.processingRdpList)
            return;
        m_scale.set(s.fogMultiplierF, s.fogOffsetF, force);
    }

  private:
    IUniform m_usage;
    FV2Uniform m_scale;
};

// Extracts the four two-bit selectors of the first blender cycle, at bits 30, 26, 22 and 18. The
// second cycle's selectors sit two bits below each of these. For 0x00500000 the first cycle yields
// 0, 0, 1, 0, and so does the second. The top field needs no mask since nothing lies above it.
void blendMux1(u32 oL, s32 (&m)[4]) {
    m[0] = s32(oL >> 30);
    m[1] = s32((oL >> 26) & 3);
    m[2] = s32((oL >> 22) & 3);
    m[3] = s32((oL >> 18) & 3);
}

// Blender inputs for one-cycle programs. Only the first set of selectors is used, and bit 14 of
// the low other-mode word decides whether blending is forced.
class UBlendMode1Cycle : public UniformGroup {
  public:
    UBlendMode1Cycle(u32 p, bool legacy) : m_legacy(legacy) {
        m_mux.init(p, "uBlendMux1");
        m_force.init(p, "uForceBlendCycle1");
    }
    void update(bool force) override {
        if (m_legacy) {
            m_force.set(0, force);
            return;
        }
        s32 m[4];
        blendMux1(st().otherModeL, m);
        m_mux.set(m[0], m[1], m[2], m[3], force);
        m_force.set(bit(st().otherModeL, 14) ? 1 : 0, force);
    }

  private:
    bool m_legacy;
    IV4Uniform m_mux;
    IUniform m_force;
};

// Blender inputs for two-cycle programs. It shares uniform names with the one-cycle group, but the
// factory picks at most one of them by cycle type, so each uniform has a single cached copy.
class UBlendMode2Cycle : public UniformGroup {
  public:
    UBlendMode2Cycle(u32 p, bool legacy) : m_legacy(legacy) {
        m_mux1.init(p, "uBlendMux1");
        m_mux2.init(p, "uBlendMux2");
        m_force1.init(p, "uForceBlendCycle1");
        m_force2.init(p, "uForceBlendCycle2");
    }
    void update(bool force) override {
        if (m_legacy) {
            m_force1.set(0, force);
            m_force2.set(0, force);
            return;
        }
        const u32 oL = st().otherModeL;
        s32 m[4];
        blendMux1(oL, m);
        m_mux1.set(m[0], m[1], m[2], m[3], force);
        m_mux2.set(s32((oL >> 28) & 3), s32((oL >> 24) & 3), s32((oL >> 20) & 3),
                   s32((oL >> 16) & 3), force);
        // In two-cycle mode the first cycle is forced by default and bit 14 governs the second one
        // only.
        s32 force1 = 1, force2 = bit(oL, 14) ? 1 : 0;
        // The upper half of the word holds the selectors of both cycles, so comparing it matches
        // one exact blender setup. The listed setups turn forcing off for both cycles, overriding
        // bit 14; 0x150 does so only with its game hack enabled.
        const u32 blender = oL >> 16;
        if (blender == 0x40 || blender == 0x50 ||
            (blender == 0x150 && (gameHacks() & GameHack::BlendWord0150) != 0))
            force1 = force2 = 0;
        m_force1.set(force1, force);
        m_force2.set(force2, force);
    }

  private:
    bool m_legacy;
    IV4Uniform m_mux1, m_mux2;
    IUniform m_force1, m_force2;
};

// Sends the alpha compare and dither modes, and also chooses and binds the noise texture. The
// noise state lives in the shared emulated state, so the first program that needs noise after a
// buffer swap picks the texture for the others until the next swap.
class UDitherMode : public UniformGroup {
  public:
    UDitherMode(u32 p, bool usesNoise, bool noiseEnabled)
        : m_usesNoise(usesNoise), m_noiseEnabled(noiseEnabled) {
        m_alphaCompare.init(p, "uAlphaCompareMode");
        m_alphaDither.init(p, "uAlphaDitherMode");
        m_colorDither.init(p, "uColorDitherMode");
    }
    void update(bool force) override {
        EmulatedState& s = emulatedState();
        const u32 cycle = cycleType();
        s32 alphaCompare = 0, alphaDither = 0, colorDither = 0;
        // Outside the one- and two-cycle modes all three values are sent as 0, so bits left over
        // in the other-mode words have no effect there.
        if (cycle < 2) {
            alphaCompare = s32(s.otherModeL & 3);
            alphaDither = s32((s.otherModeH >> 4) & 3);
            colorDither = s32((s.otherModeH >> 6) & 3);
        }
        m_alphaCompare.set(alphaCompare, force);
        m_alphaDither.set(alphaDither, force);
        m_colorDither.set(colorDither, force);
        // Noise is wanted if the combiner reads it, or if either dither mode is 2 or alpha compare
        // is 3. The swap count check afterwards limits the change of texture to once per swap.
        const bool needed =
            m_usesNoise ||
            (cycle < 2 && (colorDither == 2 || alphaDither == 2 || alphaCompare == 3));
        if (!needed || !m_noiseEnabled || s.swapCount == s.lastNoiseSwap)
            return;
        u32 i = s.currentNoiseIndex;
        // The draw is bounded by the table; the loop ends as soon as a different index comes up.
        for (int tries = 0; i == s.lastNoiseIndex && tries < 64; ++tries)
            i = pluginRandomBelow(EmulatedState::NOISE_TEXTURES);
        // Current and last index are made equal, so the next pass enters the loop and draws a new
        // number instead of repeating this one. If all 64 draws hit the old index, the same
        // texture is simply used again.
        s.currentNoiseIndex = i;
        s.lastNoiseIndex = i;
        const graphics::ObjectId texture = s.noiseTextures[i % EmulatedState::NOISE_TEXTURES];
        if (texture.isNull() || !gfxContext.implementation)
            return;
        graphics::TextureBindParams params;
        params.handle = texture;
        params.textureUnitIndex = graphicsParameters::TEXTURE_UNIT_NOISE;
        params.target = graphicsParameters::TEXTURE_2D;
        gfxContext->bindTexture(params);
        // Recorded only after the bind. If the texture or the graphics context was not there, the
        // swap still counts as unserved and the next update that needs noise tries again.
        s.lastNoiseSwap = s.swapCount;
    }

  private:
    bool m_usesNoise, m_noiseEnabled;
    IUniform m_alphaCompare, m_alphaDither, m_colorDither;
};

// The order of the tests matters: a texrect batch being held uses scale 1 even if a frame buffer
// is current, then the frame buffer's own scale applies, and the window scale is the fallback.
class UScreenScale : public UniformGroup {
  public:
    explicit UScreenScale(u32 p) { m_u.init(p, "uScreenScale"); }
    void update(bool force) override {
        const EmulatedState& s = st();
        if (s.texrectBatcherHolding)
            m_u.set(1.0f, 1.0f, force);
        else if (s.hasCurrentFrameBuffer)
            m_u.set(s.currentFrameBufferScale, s.currentFrameBufferScale, force);
        else
            m_u.set(s.windowScaleX, s.windowScaleY, force);
    }

  private:
    FV2Uniform m_u;
};

// Derives the alpha test from the cycle type and bit 0 of the low other-mode word. When the test
// is off, the threshold and coverage selection are not refreshed, as only the enable flag matters
// then.
class UAlphaTestInfo : public UniformGroup {
  public:
    explicit UAlphaTestInfo(u32 p) {
        m_enable.init(p, "uEnableAlphaTest");
        m_cvgSel.init(p, "uAlphaCvgSel");
        m_cvgXAlpha.init(p, "uCvgXAlpha");
        m_value.init(p, "uAlphaTestValue");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        const u32 cycle = cycleType();
        const bool compare = bit(s.otherModeL, 0);
        if (cycle == 3) {
            m_enable.set(0, force);
        } else if (cycle == 2) {
            // Copy mode compares against a fixed 0.5 and ignores both the blend colour's alpha and
            // the coverage selection bit. The other cycle types below use that alpha as threshold.
            if (compare) {
                m_enable.set(1, force);
                m_cvgSel.set(0, force);
                m_value.set(0.5f, force);
            } else {
                m_enable.set(0, force);
            }
        } else if (compare) {
            m_enable.set(1, force);
            m_value.set(s.blendColor[3], force);
            m_cvgSel.set(bit(s.otherModeL, 13) ? 1 : 0, force);
        } else {
            m_enable.set(0, force);
        }
        // Independent of the alpha test, so it is sent on each path, including fill mode.
        m_cvgXAlpha.set(bit(s.otherModeL, 12) ? 1 : 0, force);
    }

  private:
    IUniform m_enable, m_cvgSel, m_cvgXAlpha;
    FUniform m_value;
};

// Depth inputs for N64 depth compare. It covers the uniforms of UDepthSource as well, which is why
// the factory creates one or the other and never both.
class UDepthInfo : public UniformGroup {
  public:
    explicit UDepthInfo(u32 p) {
        m_enable.init(p, "uEnableDepth");
        m_compare.init(p, "uEnableDepthCompare");
        m_updateDepth.init(p, "uEnableDepthUpdate");
        m_mode.init(p, "uDepthMode");
        m_source.init(p, "uDepthSource");
        m_primDepth.init(p, "uPrimDepth");
        m_deltaZ.init(p, "uDeltaZ");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        // Without a current frame buffer that has a depth buffer nothing is sent, and the uniforms
        // stay as the last update left them.
        if (!s.hasCurrentFrameBuffer || !s.currentFrameBufferHasDepth)
            return;
        const u32 oL = s.otherModeL;
        // Depth takes part if the geometry mode asks for it or the primitive supplies the depth
        // (bit 2), and only in the one- and two-cycle modes. Compare and update below are tied to
        // this flag, so neither can be on while depth is off.
        const bool enable = (bit(s.geometryMode, 0) || bit(oL, 2)) && cycleType() < 2;
        m_enable.set(enable ? 1 : 0, force);
        m_compare.set(enable && bit(oL, 4) ? 1 : 0, force);
        m_updateDepth.set(enable && bit(oL, 5) ? 1 : 0, force);
        m_mode.set(s32((oL >> 10) & 3), force);
        m_source.set(bit(oL, 2) ? 1 : 0, force);
        // The primitive's depth and delta are uploaded only while they are the chosen source;
        // otherwise stale values may remain.
        if (bit(oL, 2)) {
            m_deltaZ.set(s.primDepth.dz, force);
            m_primDepth.set(s.primDepth.z, force);
        }
    }

  private:
    IUniform m_enable, m_compare, m_updateDepth, m_mode, m_source;
    FUniform m_primDepth, m_deltaZ;
};

// The smaller variant for programs without N64 depth compare: just the source switch and the
// primitive depth.
class UDepthSource : public UniformGroup {
  public:
    explicit UDepthSource(u32 p) {
        m_source.init(p, "uDepthSource");
        m_primDepth.init(p, "uPrimDepth");
    }
    void update(bool force) override {
        const bool prim = bit(st().otherModeL, 2);
        m_source.set(prim ? 1 : 0, force);
        if (prim)
            m_primDepth.set(st().primDepth.z, force);
    }

  private:
    IUniform m_source;
    FUniform m_primDepth;
};

// Tells the shader whether the draw goes into a depth image: 0 for no, 1 for yes, and 2 if depth
// compare also applies. The condition for 2 uses the same bits as the compare flag in UDepthInfo.
class URenderTarget : public UniformGroup {
  public:
    explicit URenderTarget(u32 p) { m_u.init(p, "uRenderTarget"); }
    void update(bool force) override {
        const EmulatedState& s = st();
        const u32 cycle = cycleType();
        s32 target = 0;
        if (drawsDepthImage(s, cycle))
            target = cycle < 2 && bit(s.otherModeL, 4) &&
                             (bit(s.geometryMode, 0) || bit(s.otherModeL, 2))
                         ? 2
                         : 1;
        m_u.set(target, force);
    }

  private:
    IUniform m_u;
};

// Passes on the context's clamp mode. Anything outside 0 to 2, or having no graphics context yet,
// becomes -1.
class UClampMode : public UniformGroup {
  public:
    explicit UClampMode(u32 p) { m_u.init(p, "uClampMode"); }
    void update(bool force) override {
        s32 mode = -1;
        if (gfxContext.implementation) {
            const s32 m = s32(gfxContext->getClampMode());
            mode = m >= 0 && m <= 2 ? m : -1;
        }
        m_u.set(mode, force);
    }

  private:
    IUniform m_u;
};

// Gives the shader a constant offset of 0.003 while polygon offset is enabled in the context, and
// 0 otherwise or without a context.
class UPolygonOffset : public UniformGroup {
  public:
    explicit UPolygonOffset(u32 p) { m_u.init(p, "uPolygonOffset"); }
    void update(bool force) override {
        const bool on = gfxContext.implementation &&
                        gfxContext->isCapabilityEnabled(graphicsParameters::POLYGON_OFFSET_FILL);
        m_u.set(on ? 0.003f : 0.0f, force);
    }

  private:
    FUniform m_u;
};

// Factors that turn screen pixels into a clip-space span of 2, with y negated because screen rows
// count downwards. The height is chosen from the width, PAL and interlace state, not read from the
// frame buffer. A 320-wide non-interlaced NTSC image gives 2 / 320 = 0.00625 and -2 / 240, about
// -0.00833.
class UScreenCoordsScale : public UniformGroup {
  public:
    explicit UScreenCoordsScale(u32 p) { m_u.init(p, "uScreenCoordsScale"); }
    void update(bool force) override {
        const EmulatedState& s = st();
        const u32 w = s.hasCurrentFrameBuffer ? s.currentFrameBufferWidth : s.viWidth;
        f32 h;
        if ((w & 0xFFFF) <= 320 && !s.viInterlaced)
            h = s.viPal ? 290.0f : 240.0f;
        else
            h = s.viPal ? 580.0f : 480.0f;
        // A zero width (no image yet) leaves the scale at 0 rather than dividing by it.
        m_u.set(w != 0 ? 2.0f / f32(w) : 0.0f, -2.0f / h, force);
    }

  private:
    FV2Uniform m_u;
};

// The colour registers that combiner and blender formulas read. They are sent for every program,
// and names a shader does not use cost nothing because their location is -1.
class UColors : public UniformGroup {
  public:
    explicit UColors(u32 p) {
        m_fog.init(p, "uFogColor");
        m_center.init(p, "uCenterColor");
        m_scale.init(p, "uScaleColor");
        m_blend.init(p, "uBlendColor");
        m_env.init(p, "uEnvColor");
        m_prim.init(p, "uPrimColor");
        m_primLod.init(p, "uPrimLod");
        m_k4.init(p, "uK4");
        m_k5.init(p, "uK5");
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        // Key centre and scale have three components in the state but four in the uniform, so
        // local copies fill the last one with 0. The primitive colour is copied too, since it is
        // stored as separate members.
        const f32 center[4] = {s.keyCenter[0], s.keyCenter[1], s.keyCenter[2], 0.0f};
        const f32 scale[4] = {s.keyScale[0], s.keyScale[1], s.keyScale[2], 0.0f};
        const f32 prim[4] = {s.primColor.r, s.primColor.g, s.primColor.b, s.primColor.a};
        m_fog.set(s.fogColor, force);
        m_center.set(center, force);
        m_scale.set(scale, force);
        m_blend.set(s.blendColor, force);
        m_env.set(s.envColor, force);
        m_prim.set(prim, force);
        m_primLod.set(s.primColor.l, force);
        // The factor is about 1/255, so a coefficient of 255 becomes 1.0 and 51 becomes 0.2.
        m_k4.set(f32(s.convert[4]) * 0.003921569f, force);
        m_k5.set(f32(s.convert[5]) * 0.003921569f, force);
    }

  private:
    FVNUniform<4> m_fog, m_center, m_scale, m_blend, m_env, m_prim;
    FUniform m_primLod, m_k4, m_k5;
};

// The fill colour, needed only by rectangle programs; the factory skips it for the rest.
class URectColor : public UniformGroup {
  public:
    explicit URectColor(u32 p) { m_u.init(p, "uRectColor"); }
    void update(bool force) override {
        const auto& f = st().fillColor;
        const f32 color[4] = {f.r, f.g, f.b, f.a};
        m_u.set(color, force);
    }

  private:
    FVNUniform<4> m_u;
};

// Directions and colours of the lights, for programs with the lighting flag. Array elements have
// locations of their own, so each is looked up by an indexed name such as uLightColor[3].
class ULights : public UniformGroup {
  public:
    explicit ULights(u32 p) {
        char name[32];
        for (int i = 0; i < MAX_LIGHT_ENTRIES; ++i) {
            std::snprintf(name, sizeof name, "uLightDirection[%d]", i);
            m_direction[i].init(p, name);
            std::snprintf(name, sizeof name, "uLightColor[%d]", i);
            m_color[i].init(p, name);
        }
    }
    void update(bool force) override {
        const EmulatedState& s = st();
        // The ambient colour follows the last light; a count past the arrays is cut to them.
        const u32 last =
            s.numLights < u32(MAX_LIGHT_ENTRIES) ? s.numLights : u32(MAX_LIGHT_ENTRIES - 1);
        // The bound is inclusive: two lights send entries 0, 1 and 2. Entries above it keep old
        // values.
        for (u32 i = 0; i <= last; ++i) {
            m_direction[i].set(s.lightDirection[i], force);
            m_color[i].set(s.lightColor[i], force);
        }
    }

  private:
    FVNUniform<3> m_direction[MAX_LIGHT_ENTRIES], m_color[MAX_LIGHT_ENTRIES];
};

} // namespace

// Builds the groups a program needs from its input flags, its key and the configuration the
// factory holds. Looking up the uniforms happens in the group constructors, so the program must
// already be linked. The caller owns the returned groups, and each holds cached values for this
// one program, so they must not be reused for another.
UniformGroups CombinerProgramUniformFactory::buildUniforms(u32 program, u32 inputFlags,
                                                           CombinerKey key) const {
    const ShaderConfig& c = m_config;
    // 0x606 is the union of the tile masks 0x202 and 0x404 below, so texture is true exactly when
    // at least one tile is used. Change the three masks together.
    const bool texture = (inputFlags & 0x606) != 0;
    const bool lod = (inputFlags & (1u << CombinerInput::LOD_FRACTION)) != 0;
    const bool lighting = (inputFlags & (1u << 22)) != 0;
    const s32 cycle = combinerKeyCycleType(key);
    const bool rect = combinerKeyIsRect(key);
    const bool tile0 = (inputFlags & 0x202) != 0, tile1 = (inputFlags & 0x404) != 0;

    UniformGroups g;
    if (c.enableNoise)
        g.push_back(std::make_unique<USampler>(program, "uTexNoise",
                                               graphicsParameters::TEXTURE_UNIT_NOISE));
    // Skipped on OpenGL ES 2.0, so neither the depth sampler nor its scale is set there.
    if (!c.isGLES2) {
        g.push_back(std::make_unique<USampler>(program, "uDepthTex",
                                               graphicsParameters::TEXTURE_UNIT_DEPTH));
        g.push_back(std::make_unique<UDepthScale>(program));
    }
    if (texture) {
        g.push_back(std::make_unique<UTextures>(program));
        if (c.multisampling != 0)
            g.push_back(std::make_unique<UMSAATextures>(program, c.multisampling));
        g.push_back(std::make_unique<UFrameBufferInfo>(program));
        // A program with the LOD fraction gets the mipmap groups and no fetch-mode group. The
        // remaining ones get the fetch mode in the one- and two-cycle modes, while copy and fill
        // programs get neither.
        if (lod) {
            g.push_back(std::make_unique<UMipmap1>(program));
            if (c.enableLOD)
                g.push_back(std::make_unique<UMipmap2>(program));
        } else if (cycle < 2) {
            g.push_back(std::make_unique<UTextureFetchMode>(program));
        }
        g.push_back(std::make_unique<UTexturePersp>(program));
        if (c.isGLES2)
            g.push_back(std::make_unique<UTextureSize>(program, tile0, tile1));
        if (!rect)
            g.push_back(std::make_unique<UTextureParams>(program, tile0, tile1));
    }
    g.push_back(std::make_unique<UFog>(program));
    // At most one blend group is added. Copy and fill programs, and all programs under the legacy
    // blender, have none.
    if (!c.useLegacyBlender && cycle == CombinerCycle::ONE_CYCLE)
        g.push_back(std::make_unique<UBlendMode1Cycle>(program, false));
    if (!c.useLegacyBlender && cycle == CombinerCycle::TWO_CYCLE)
        g.push_back(std::make_unique<UBlendMode2Cycle>(program, false));
    g.push_back(std::make_unique<UDitherMode>(
        program, (inputFlags & (1u << CombinerInput::NOISE)) != 0, c.enableNoise != 0));
    g.push_back(std::make_unique<UScreenScale>(program));
    g.push_back(std::make_unique<UAlphaTestInfo>(program));
    // The shader declares the depth look-up image whenever it writes depth through it, with
    // fragment depth writes or N64 depth compare; the sampler must be bound in both cases.
    if ((c.gameHacks & GameHack::DepthThroughLookUp) != 0 && !c.isGLES2 &&
        (c.useFragmentDepthWrite || c.N64DepthCompare))
        g.push_back(std::make_unique<USampler>(program, "uZlutImage",
                                               graphicsParameters::TEXTURE_UNIT_ZLUT));
    // Both groups write uDepthSource and uPrimDepth. Keeping this an either-or choice avoids two
    // caches for one uniform, where one could skip an upload after the other had changed the
    // value.
    if (c.N64DepthCompare)
        g.push_back(std::make_unique<UDepthInfo>(program));
    else
        g.push_back(std::make_unique<UDepthSource>(program));
    // The render target is relevant only if the fragment shader handles depth itself, through
    // either of these two settings.
    if (c.useFragmentDepthWrite || c.N64DepthCompare)
        g.push_back(std::make_unique<URenderTarget>(program));
    if (c.isGLESX && c.noPerspective) {
        g.push_back(std::make_unique<UClampMode>(program));
        g.push_back(std::make_unique<UPolygonOffset>(program));
    }
    g.push_back(std::make_unique<UScreenCoordsScale>(program));
    g.push_back(std::make_unique<UColors>(program));
    // The counterpart of the texture parameters above, which rectangle programs do without.
    if (rect)
        g.push_back(std::make_unique<URectColor>(program));
    if (lighting)
        g.push_back(std::make_unique<ULights>(program));
    return g;
}

} // namespace glsl
