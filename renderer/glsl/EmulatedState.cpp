// Gathering the emulated state for the combiner programs, and writing their changes back.
#include "renderer/glsl/EmulatedState.h"

#include <cstring>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "textures/N64TextureCache.h"

namespace glsl {
namespace {

// Gathers the RDP, geometry, microcode, video, texture-cache and frame-buffer state into one
// shared record that the combiner code reads. refreshEmulatedState pulls the source records in,
// and small writers push single changes back to both the record and its source. One flag governs
// both directions: switched off, a refresh returns at once and the writers touch only the record,
// so values filled in by hand survive. The record is a snapshot, so a refresh has to precede a
// reader that needs current values.
bool s_refresh = true;

// Matches only the exact start address, unlike textureSizeAt, which asks for the buffer containing
// the address. Null entries in the list are skipped.
bool registryHasBufferAt(u32 address) {
    for (const auto& buffer : FrameBufferRegistry::instance().allBuffers())
        if (buffer && buffer->startAddress == address)
            return true;
    return false;
}

} // namespace

EmulatedState& emulatedState() {
    // Built on the first call and kept for the rest of the run, so fields that a refresh does not
    // write hold what their owners last put there.
    static EmulatedState state;
    return state;
}

void setEmulatedStateRefresh(bool enabled) {
    s_refresh = enabled;
}

// A null descriptor leaves the previous tile values standing.
static void copyTile(const TileDescriptor* from, EmulatedState::Tile& to) {
    if (!from)
        return;
    to.format = from->format;
    to.size = from->size;
    to.textureMode = from->textureMode;
    to.masks = from->masks;
    to.maskt = from->maskt;
    to.cms = from->cms;
    to.cmt = from->cmt;
    to.shifts = from->shifts;
    to.shiftt = from->shiftt;
    to.uls = from->uls;
    to.ult = from->ult;
    to.fuls = from->fuls;
    to.fult = from->fult;
    to.frameBufferAddress = from->frameBufferAddress;
}

// On false, width and height are left as the caller set them, so the result must be tested before
// they are used.
static bool textureSizeAt(u32 address, u32& width, u32& height) {
    const FrameBuffer* buffer = FrameBufferRegistry::instance().findBufferContaining(address);
    if (!buffer || !buffer->colorTexture)
        return false;
    width = buffer->colorTexture->realWidth;
    height = buffer->colorTexture->realHeight;
    return true;
}

static void copyBound(const TextureCacheEntry* from, EmulatedState::BoundTexture& to) {
    // Set before the null test so that an unbound tile is marked absent. The other fields then
    // still describe the last texture, and readers must check present first.
    to.present = from != nullptr;
    if (!from)
        return;
    to.frameBufferTexture = from->frameBufferTexture;
    to.size = from->size;
    to.realWidth = from->realWidth;
    to.realHeight = from->realHeight;
    to.tileScaleS = from->tileScaleS;
    to.tileScaleT = from->tileScaleT;
    to.scaleS = from->scaleS;
    to.scaleT = from->scaleT;
    to.offsetS = from->offsetS;
    to.offsetT = from->offsetT;
}

void refreshEmulatedState() {
    if (!s_refresh)
        return;
    EmulatedState& s = emulatedState();
    const RdpState& r = rdpState;
    s.otherModeL = r.otherModeL;
    s.otherModeH = r.otherModeH;
    s.combineMux = r.combineMux;
    // Overwrites the record's change bits, which is why the writers below also change rdpState: a
    // bit cleared only here would return at the next refresh.
    s.rdpChanged = r.changed;
    std::memcpy(s.fogColor, r.fogColor, sizeof s.fogColor);
    std::memcpy(s.blendColor, r.blendColor, sizeof s.blendColor);
    std::memcpy(s.envColor, r.envColor, sizeof s.envColor);
    s.fillColor.r = r.fillColor.r;
    s.fillColor.g = r.fillColor.g;
    s.fillColor.b = r.fillColor.b;
    s.fillColor.a = r.fillColor.a;
    s.fillColor.raw = r.fillColor.raw;
    s.primColor.r = r.primColor.r;
    s.primColor.g = r.primColor.g;
    s.primColor.b = r.primColor.b;
    s.primColor.a = r.primColor.a;
    s.primColor.l = r.primColor.l;
    s.primColor.m = r.primColor.m;
    s.primDepth.z = r.primDepth.z;
    s.primDepth.dz = r.primDepth.dz;
    std::memcpy(s.convert, r.convert, sizeof s.convert);
    std::memcpy(s.keyCenter, r.key.center, sizeof s.keyCenter);
    std::memcpy(s.keyScale, r.key.scale, sizeof s.keyScale);
    s.colorImageAddress = r.colorImage.address;
    s.depthImageAddress = r.depthImageAddress;
    s.paletteCRC256 = r.paletteCRC256;

    const GeometryState& g = geometryState;
    copyTile(g.textureTiles[0], s.textureTiles[0]);
    copyTile(g.textureTiles[1], s.textureTiles[1]);
    s.geometryMode = g.geometryMode;
    s.viewportVscale2 = g.viewport.vscale[2];
    s.viewportVtrans2 = g.viewport.vtrans[2];
    s.fogMultiplierF = g.fogMultiplierF;
    s.fogOffsetF = g.fogOffsetF;
    s.textureScaleS = g.textureScaleS;
    s.textureScaleT = g.textureScaleT;
    s.textureLevel = g.textureLevel;
    s.numLights = g.numLights;
    // The copies below take their length from the destination, so the build stops if the two light
    // arrays differ in total size.
    static_assert(sizeof s.lightColor == sizeof g.lightColor &&
                  sizeof s.lightDirection == sizeof g.lightDirection);
    std::memcpy(s.lightColor, g.lightColor, sizeof s.lightColor);
    std::memcpy(s.lightDirection, g.lightDirection, sizeof s.lightDirection);

    const MicrocodeRecord* microcode = commandTable.currentMicrocode;
    s.microcodeInstalled = microcode != nullptr;
    // Without a microcode the type becomes MICROCODE_NONE instead of keeping the last one;
    // fogUsage tests microcodeInstalled as well as the type.
    s.microcodeType = microcode ? microcode->type : u32(MICROCODE_NONE);
    s.texturePerspFromOtherMode = microcode && microcode->texturePerspFromOtherMode;
    s.hwLightingSupported = commandTable.hwLightingSupported;
    s.processingRdpList = rspState.processingRdpList != 0;
    s.depthClearValue = depthClearValue;

    s.viWidth = viState.width;
    s.viInterlaced = viState.interlaced;
    s.viPal = viState.pal;
    s.swapCount = DisplayWindow::instance().swapCount;
    // The register is reached through a pointer that may be null; the origin then reads as 0.
    s.viOrigin = hostRegisters.VI_ORIGIN_REG ? *hostRegisters.VI_ORIGIN_REG : 0;

    const N64TextureCache& cache = N64TextureCache::instance();
    copyBound(cache.boundTextures[0], s.bound[0]);
    copyBound(cache.boundTextures[1], s.bound[1]);

    // These are functions, not copied values, because the address is known only to the reader.
    // They query the registry at the time of the call, and are null until the first refresh.
    s.frameBufferStartsAt = registryHasBufferAt;
    s.frameBufferTextureSizeAt = textureSizeAt;
    const FrameBuffer* current = FrameBufferRegistry::instance().current;
    s.hasCurrentFrameBuffer = current != nullptr;
    // With no current buffer, width and scale keep their last values, so hasCurrentFrameBuffer
    // decides whether they mean anything.
    if (current) {
        s.currentFrameBufferWidth = current->width;
        s.currentFrameBufferScale = current->scale;
    }
    // The depth buffer of the current frame buffer, the window scale and the texture-rectangle
    // batcher are set by their owners through emulatedState().
}

void clearRdpChangedBits(u32 bits) {
    // Only the given bits drop: 0x7 with bits 0x2 leaves 0x5.
    emulatedState().rdpChanged &= ~bits;
    if (s_refresh)
        rdpState.changed &= ~bits;
}

void setRdpChangedBits(u32 bits) {
    emulatedState().rdpChanged |= bits;
    if (s_refresh)
        rdpState.changed |= bits;
}

// Both copies get the new mux, otherwise the next refresh would bring back the old one.
void storeCombineMux(u64 mux) {
    emulatedState().combineMux = mux;
    if (s_refresh)
        rdpState.combineMux = mux;
}

void clearTileFrameBufferAddress(int tile) {
    // The mask keeps the index within the two tiles: tile 2 maps to 0 and tile 3 to 1.
    emulatedState().textureTiles[tile & 1].frameBufferAddress = 0;
    if (s_refresh && geometryState.textureTiles[tile & 1])
        geometryState.textureTiles[tile & 1]->frameBufferAddress = 0;
}

} // namespace glsl
