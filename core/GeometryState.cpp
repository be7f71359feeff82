// Storage of the geometry state and segmented-address translation.
#include "core/GeometryState.h"

#include <cmath>
#include <cstring>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/MatrixMath.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/RspState.h"

// Bits 24 to 27 choose the segment and the top four bits are ignored. The sum is masked again
// because base plus offset can pass the end of RDRAM. With a mask of 0x7FFFFF and segment 6 at
// 0x200000, 0x06001000 becomes 0x201000.
u32 translateSegmentedAddress(u32 address) {
    return (geometryState.segments[(address >> 24) & 0x0F] + (address & rdramAddressMask)) &
           rdramAddressMask;
}

namespace {

GeometryState& gs = geometryState;

// Bad game data repeats every frame: report the first few refusals only.
void reportBlockOutside(const char* what, u32 address, u32 offset, u32 count) {
    // The budget is shared by all kinds of block: 31 refusals are described, the 32nd prints the
    // closing notice, and later ones are silent.
    static int reportsLeft = 32;
    if (reportsLeft <= 0)
        return;
    if (--reportsLeft == 0) {
        logMessage(LOG_LEVEL_ERROR, "Further geometry data outside RDRAM is not logged\n");
        return;
    }
    logMessage(LOG_LEVEL_ERROR,
               "%s at 0x%08x (RDRAM 0x%08x, %u bytes) does not fit in RDRAM; skipped\n", what,
               address, offset, count);
}

void setIdentity(f32 (&m)[4][4]) {
    std::memset(m, 0, sizeof m);
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1.0f;
}

// 16 signed integer halves, then 16 unsigned fractions, row-major.
void readMatrix(u32 offset, f32 (&m)[4][4]) {
    // The 64 bytes from offset must already have been checked by the caller, as loadMatrix,
    // readMatrixAt and loadCombinedMatrix do.
    const EmulatedMemory memory = rdram();
    for (u32 i = 0; i < 16; ++i) {
        const s32 whole = static_cast<s16>(memory.read16(offset + 2 * i));
        const u32 fraction = memory.read16(offset + 32 + 2 * i);
        // The halves are joined as unsigned bits and only then read as signed, so the fraction
        // always adds upwards: 0x0001 and 0x8000 give 1.5, while 0xFFFF and 0x8000 give -0.5.
        const s32 fixed = static_cast<s32>(static_cast<u32>(whole) << 16 | fraction);
        m[i / 4][i % 4] = static_cast<f32>(fixed / 65536.0);
    }
}

// With no microcode detected yet this answers true, so loadViewport keeps the sign of the vertical
// scale.
bool microcodeNegativeY() {
    return commandTable.currentMicrocode == nullptr || commandTable.currentMicrocode->negativeY;
}

} // namespace

void normalize3(f32 (&v)[3]) {
    const f64 lengthSquared = static_cast<f64>(v[0]) * v[0] + static_cast<f64>(v[1]) * v[1] +
                              static_cast<f64>(v[2]) * v[2];
    // A zero vector has no direction; it stays zero instead of becoming NaN through a division by
    // zero.
    if (lengthSquared == 0.0)
        return;
    const f64 length = std::sqrt(lengthSquared);
    for (f32& c : v)
        c = static_cast<f32>(c / length);
}

// The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
// seem to fit.
bool rdramBlockFits(u32 offset, u32 count) {
    return hostRdram != nullptr && rdramAddressMask != 0 &&
           static_cast<u64>(offset) + count <= static_cast<u64>(rdramAddressMask);
}

// The loaders call this before they change any state, so a bad address leaves the earlier values
// in force. offset is written even on failure and may be used only when the result is true.
bool translateBlock(const char* what, u32 address, u32 count, u32& offset) {
    offset = translateSegmentedAddress(address);
    if (rdramBlockFits(offset, count))
        return true;
    reportBlockOutside(what, address, offset, count);
    return false;
}

void resetGeometryState() {
    // Zeroing comes first, as it also wipes the tile pointers and flags set below. The projection
    // stays all zero until one is loaded, and loadMatrix ignores pushes while modelViewStackSize
    // is 0.
    std::memset(&gs, 0, sizeof gs);
    gs.textureOn = 1;
    gs.textureScaleS = gs.textureScaleT = 1.0f;
    gs.textureTiles[0] = &rdpState.tiles[0];
    gs.textureTiles[1] = &rdpState.tiles[1];
    gs.changed = GEOMETRY_CHANGED_TEXTURE;
    gs.lookAt[0][1] = 1.0f;
    gs.lookAt[1][0] = 1.0f;
    gs.lookAtEnabled = 1;
    setIdentity(gs.modelView[0]);
    gs.clipRatio = 2;
}

// The product is made on demand: several matrix loads in a row cost one multiplication, made when
// this is next called with the flag set.
void updateCombinedMatrix() {
    if ((gs.changed & GEOMETRY_CHANGED_MATRIX) == 0)
        return;
    multiplyMatrices(gs.projection, gs.modelView[gs.modelViewIndex], gs.combined);
    gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
}

void loadMatrix(u32 address, u32 parameters) {
    u32 offset;
    if (!translateBlock("Matrix", address, 64, offset))
        return;
    f32 m[4][4];
    readMatrix(offset, m);
    const bool load = (parameters & static_cast<u32>(microcodeConstants.matrixLoadBit)) != 0;
    // The projection has no stack, so the push bit has no effect on this path.
    if ((parameters & static_cast<u32>(microcodeConstants.matrixProjectionBit)) != 0) {
        if (load)
            std::memcpy(gs.projection, m, sizeof m);
        else
            multiplyMatrixInPlace(gs.projection, m);
        gs.changed |= GEOMETRY_CHANGED_MATRIX;
        return;
    }
    // A push the stack cannot take is ignored and the command acts on the current entry.
    if ((parameters & static_cast<u32>(microcodeConstants.matrixPushBit)) != 0 &&
        gs.modelViewIndex < gs.modelViewStackSize &&
        gs.modelViewIndex < MODELVIEW_STACK_ENTRIES - 1) {
        // The current entry is copied up before it is replaced or multiplied, so the parent matrix
        // survives below for popModelView. The limit of MODELVIEW_STACK_ENTRIES - 1 keeps index +
        // 1 inside the array whatever stack size was set.
        std::memcpy(gs.modelView[gs.modelViewIndex + 1], gs.modelView[gs.modelViewIndex], sizeof m);
        ++gs.modelViewIndex;
    }
    if (load)
        std::memcpy(gs.modelView[gs.modelViewIndex], m, sizeof m);
    else
        multiplyMatrixInPlace(gs.modelView[gs.modelViewIndex], m);
    gs.changed |= GEOMETRY_CHANGED_MODELVIEW;
}

// Takes an RDRAM offset that is already translated, unlike loadMatrix. A range that does not fit
// gives false without a log line and leaves m untouched.
bool readMatrixAt(u32 offset, f32 (&m)[4][4]) {
    if (!rdramBlockFits(offset, 64))
        return false;
    readMatrix(offset, m);
    return true;
}

void loadCombinedMatrix(u32 address) {
    u32 offset;
    if (!translateBlock("Combined matrix", address, 64, offset))
        return;
    readMatrix(offset, gs.combined);
    // Without this, a pending matrix change would make updateCombinedMatrix overwrite the matrix
    // just loaded with projection times model-view.
    gs.changed &= ~GEOMETRY_CHANGED_MATRIX;
}

void popModelView(u32 count) {
    // A pop deeper than the stack is refused whole, not shortened: at index 1, a count of 1 leads
    // to index 0 and a count of 2 does nothing. The signed 64-bit form keeps count 0 from wrapping
    // to a huge number.
    if (static_cast<s64>(count) - 1 >= static_cast<s64>(gs.modelViewIndex))
        return;
    gs.modelViewIndex -= count;
    gs.changed |= GEOMETRY_CHANGED_MODELVIEW;
}

// Patches two neighbouring elements of a matrix in its N64 layout, where 32 bytes of integer
// halves precede 32 bytes of fractions. The offset picks the matrix: 0 to 63 the combined one,
// 0xFF80 to 0xFFBF the current model-view, 0xFFC0 and up the projection. Unaligned or other
// offsets are ignored.
void insertMatrixHalves(u32 offset, u32 value) {
    offset &= 0xFFFF;
    if ((offset & 3) != 0)
        return;
    f32(*target)[4];
    u32 d;
    if (offset >= 0xFF80 && offset <= 0xFFBF) {
        target = gs.modelView[gs.modelViewIndex];
        d = (offset + 128) & 0xFFFF;
    } else if (offset <= 63) {
        target = gs.combined;
        d = offset;
    } else if (offset >= 0xFFC0) {
        target = gs.projection;
        d = (offset + 64) & 0xFFFF;
    } else {
        return;
    }
    // d is the byte position inside the matrix. For offset 0x24, d is 36, so e is 2 and the
    // fractions are meant: value 0x80004000 sets the fraction of [0][2] to 0.5 and of [0][3] to
    // 0.25. As d is a multiple of 4, e + 1 never passes 15.
    const u32 e = (d % 32) / 2;
    const bool fraction = d >= 32;
    const u32 halves[2] = {value >> 16, value & 0xFFFF};
    for (u32 k = 0; k < 2; ++k) {
        f32& element = target[(e + k) / 4][(e + k) % 4];
        // The element goes back to 16.16 so that one half can be replaced and the other kept: -1.5
        // is 0xFFFE8000, and a new integer half of 2 makes it 0x00028000, or 2.5.
        u32 fixed =
            static_cast<u32>(truncateToInt32(std::floor(static_cast<f64>(element) * 65536.0)));
        fixed = fraction ? (fixed & 0xFFFF0000u) | halves[k] : (fixed & 0xFFFFu) | halves[k] << 16;
        element = static_cast<f32>(static_cast<s32>(fixed) / 65536.0);
    }
}

void loadViewport(u32 address) {
    u32 offset;
    if (!translateBlock("Viewport", address, 16, offset))
        return;
    const EmulatedMemory memory = rdram();
    s16 raw[8];
    for (u32 i = 0; i < 8; ++i)
        raw[i] = static_cast<s16>(memory.read16(offset + 2 * i));
    // The record holds four scales, then four translations; x and y are in quarter pixels. Scales
    // of 640 and 480 with equal translations give x and y 0, width 320 and height 240.
    ViewportState& v = gs.viewport;
    v.vscale[0] = raw[0] / 4.0f;
    v.vscale[1] = raw[1] / 4.0f;
    v.vscale[2] = raw[2] / 1024.0f;
    v.vscale[3] = raw[3];
    v.vtrans[0] = raw[4] / 4.0f;
    v.vtrans[1] = raw[5] / 4.0f;
    v.vtrans[2] = raw[6] / 1024.0f;
    v.vtrans[3] = raw[7];
    // Must precede the lines below, which derive y from the signed scale. Where a negative scale
    // is kept, y comes out as the centre plus half the height.
    if (v.vscale[1] < 0.0f && !microcodeNegativeY())
        v.vscale[1] = -v.vscale[1];
    v.x = v.vtrans[0] - v.vscale[0];
    v.y = v.vtrans[1] - v.vscale[1];
    v.width = 2.0f * std::fabs(v.vscale[0]);
    v.height = 2.0f * std::fabs(v.vscale[1]);
    v.nearz = v.vtrans[2] - v.vscale[2];
    v.farz = v.vtrans[2] + v.vscale[2];
    gs.changed |= GEOMETRY_CHANGED_VIEWPORT;
}

void loadLight(u32 lightNumber, u32 address) {
    u32 offset;
    // The record is read up to byte 15 (the quadratic attenuation at 14).
    if (!translateBlock("Light", address, 16, offset))
        return;
    // Lights count from 1 here and from 0 in the arrays. Any other number stores nothing.
    if (lightNumber >= 1 && lightNumber <= 8) {
        const EmulatedMemory memory = rdram();
        const u32 i = lightNumber - 1;
        for (u32 c = 0; c < 3; ++c) {
            gs.lightColor[i][c] = memory.read8(offset + c) / 255.0f;
            // Direction and position are two readings of the same bytes: three signed bytes from
            // 8, or three signed half-words from 8.
            gs.lightDirection[i][c] = static_cast<s8>(memory.read8(offset + 8 + c));
            gs.lightPosition[i][c] = static_cast<s16>(memory.read16(offset + 8 + 2 * c));
        }
        normalize3(gs.lightDirection[i]);
        gs.lightConstantAttenuation[i] = memory.read8(offset + 3);
        gs.lightLinearAttenuation[i] = memory.read8(offset + 7);
        gs.lightQuadraticAttenuation[i] = memory.read8(offset + 14);
    }
    gs.changed |= GEOMETRY_CHANGED_LIGHTS;
}

void loadLookAt(u32 index, u32 address) {
    u32 offset;
    // The index is tested first, so a wrong one is dropped without using up a log report.
    if (index > 1 || !translateBlock("Look-at", address, 12, offset))
        return;
    const EmulatedMemory memory = rdram();
    s8 raw[3];
    for (u32 c = 0; c < 3; ++c) {
        raw[c] = static_cast<s8>(memory.read8(offset + 8 + c));
        gs.lookAt[index][c] = raw[c];
    }
    normalize3(gs.lookAt[index]);
    // Tests the raw bytes, before normalizing. Loading vector 0 always enables look-at; loading
    // vector 1 disables it when its x and y are both zero, whatever its z.
    gs.lookAtEnabled = (index == 0 || raw[0] != 0 || raw[1] != 0) ? 1 : 0;
    gs.changed |= GEOMETRY_CHANGED_LOOKAT;
}

// The colour is packed with red in the top byte, and the lowest byte is ignored: 0xFF800000 gives
// 1.0, about 0.5 and 0.
void setLightColor(u32 lightNumber, u32 packedColor) {
    if (lightNumber < 1 || lightNumber > 8)
        return;
    f32* color = gs.lightColor[lightNumber - 1];
    color[0] = ((packedColor >> 24) & 0xFF) / 255.0f;
    color[1] = ((packedColor >> 16) & 0xFF) / 255.0f;
    color[2] = ((packedColor >> 8) & 0xFF) / 255.0f;
    // Directions are unchanged, so only the uniforms are marked and the lights need no new
    // transformation.
    gs.changed |= GEOMETRY_CHANGED_LIGHT_UNIFORMS;
}

void setFogFactors(s16 multiplier, s16 offset) {
    // Both the raw values and their 1/256 scaled forms are kept and must change together: 128 is
    // stored as 128 and as 0.5.
    gs.fogMultiplier = multiplier;
    gs.fogOffset = offset;
    gs.fogMultiplierF = multiplier / 256.0f;
    gs.fogOffsetF = offset / 256.0f;
    gs.changed |= GEOMETRY_CHANGED_FOG;
}

void textureOnTile0() {
    gs.textureOn = 1;
    gs.textureScaleS = gs.textureScaleT = 1.0f;
    gs.textureLevel = 0;
    gs.textureTile = 0;
    // These point into rdpState.tiles rather than copy from it, so later changes to a tile
    // descriptor show through.
    gs.textureTiles[0] = &rdpState.tiles[0];
    gs.textureTiles[1] = &rdpState.tiles[1];
    gs.changed |= GEOMETRY_CHANGED_TEXTURE;
}

f32 screenObjectDepth() {
    return (rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0 ? rdpState.primDepth.z
                                                                       : gs.viewport.nearz;
}

void setTexture(u32 level, u32 tile, f32 scaleS, f32 scaleT, u32 on) {
    gs.textureOn = on;
    // Switching off keeps the scales, level and tiles, but replaces the combiner setting.
    // Switching on again does not bring the old combiner back.
    if (on == 0) {
        rdpState.combineMux = 0x00FFFFFFull << 32 | 0xFFFE793Cull;
        rdpState.changed |= CHANGED_COMBINE;
        return;
    }
    tile &= 7;
    // A scale of zero is taken as 1, so texture coordinates do not all collapse to one point.
    gs.textureScaleS = scaleS != 0.0f ? scaleS : 1.0f;
    gs.textureScaleT = scaleT != 0.0f ? scaleT : 1.0f;
    gs.textureLevel = level;
    gs.textureTile = tile;
    gs.textureTiles[0] = &rdpState.tiles[tile];
    // The second tile follows the first and wraps round: tile 7 is paired with tile 0.
    gs.textureTiles[1] = &rdpState.tiles[(tile + 1) & 7];
    gs.changed |= GEOMETRY_CHANGED_TEXTURE;
}

void transformLightDirections() {
    // numLights is capped so that the transformation stays inside the light arrays.
    const u32 count = gs.numLights < LIGHT_ENTRIES ? gs.numLights : LIGHT_ENTRIES;
    transformNormalize3(gs.lightDirection, gs.transformedLightDirection,
                        gs.modelView[gs.modelViewIndex], count);
    // The results hold for the current model-view entry; the pending work passes from the
    // transformation to the uniforms that carry it.
    gs.changed &= ~GEOMETRY_CHANGED_LIGHTS;
    gs.changed |= GEOMETRY_CHANGED_LIGHT_UNIFORMS;
}

void transformLookAt() {
    // While look-at is off the old transformed vectors stay, yet the flag is cleared; loadLookAt
    // raises it again when it enables them.
    if (gs.lookAtEnabled != 0)
        transformNormalize3(gs.lookAt, gs.transformedLookAt, gs.modelView[gs.modelViewIndex], 2);
    gs.changed &= ~GEOMETRY_CHANGED_LOOKAT;
}

void loadMicrocode(u32 textAddress, u32 dataAddress, u32 dataSize) {
    // These resets come before the range check, so they take effect even when the microcode is
    // refused. The matrices themselves stay; only the stack index returns to 0.
    geometryState.changed |= GEOMETRY_CHANGED_LIST_START;
    geometryState.fogMultiplier = 0;
    geometryState.fogOffset = 0;
    geometryState.fogMultiplierF = 0.0f;
    geometryState.fogOffsetF = 0.0f;
    geometryState.geometryMode = 0;
    geometryState.modelViewIndex = 0;
    std::memset(geometryState.objStatus, 0, sizeof geometryState.objStatus);
    // These addresses are not segmented: the mask drops the top three bits, so 0x80001000 is taken
    // as 0x1000. The ends are 64-bit sums, and only the low 16 bits of dataSize count.
    const u64 textEnd = static_cast<u64>(textAddress & 0x1FFFFFFF) + 4096;
    const u64 dataEnd = static_cast<u64>(dataAddress & 0x1FFFFFFF) + (dataSize & 0xFFFF);
    if (textEnd > rdramAddressMask || dataEnd > rdramAddressMask) {
        logMessage(LOG_LEVEL_ERROR,
                   "Microcode at 0x%08x (data 0x%08x, %u bytes) outside RDRAM: not loaded\n",
                   textAddress, dataAddress, dataSize & 0xFFFF);
        return;
    }
    detectMicrocode(textAddress, dataAddress, static_cast<u16>(dataSize));
    rspState.microcodeAddress = textAddress;
    rspState.microcodeDataAddress = dataAddress;
}
