// The frame-buffer layer behind the core's frame-buffer interface: the registries' side of colour
// and depth images, textures from frame buffers, full syncs and the end of a display list.
#include "framebuffer/FrameBufferLayer.h"

#include <algorithm>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"

// Turns the core's drawing, texture and sync requests into calls on the colour and depth
// registries and the RDRAM copiers. Drawing requests act on the registry's current buffer, so
// selectColorBuffer has to come before them. For textures and backgrounds the buffer covering the
// address is looked up, and it is deleted when its GPU image can no longer stand for what RDRAM
// holds there. finishFullSync and displayListFinished bring images back to RDRAM as the settings
// ask, unless the host has taken over the copies.
void FrameBufferLayer::selectColorBuffer(u32 address, u32 format, u32 size, u32 width, bool cfb) {
    FrameBufferRegistry::instance().selectBuffer(
        address, static_cast<u16>(format), static_cast<u16>(size), static_cast<u16>(width), cfb);
}

void FrameBufferLayer::selectDepthBuffer(u32 address) {
    DepthBufferRegistry::instance().selectBuffer(address);
}

void FrameBufferLayer::markDepthBuffersCleared(bool cleared) {
    DepthBufferRegistry::instance().markAllCleared(cleared);
}

FrameBuffer* FrameBufferLayer::currentColorBuffer() {
    return FrameBufferRegistry::instance().current;
}

bool FrameBufferLayer::fillGoesToRdram() {
    // Without copies from RDRAM the RDRAM image stays what the game wrote, so it gets the fill
    // too; a depth image is always read back from RDRAM.
    const FrameBuffer* target = FrameBufferRegistry::instance().current;
    return target != nullptr &&
           (currentSettings.frameBufferEmulation.copyFromRDRAM == 0 || target->isDepthBuffer != 0);
}

// Only notes the fill on the target. While rdramFilled is set, selectBuffer takes no snapshot of
// the buffer when it moves on to another image.
void FrameBufferLayer::noteRdramFill(u32 word, u32 x0, u32 y0, u32 x1, u32 y1) {
    FrameBuffer* target = FrameBufferRegistry::instance().current;
    if (target == nullptr)
        return;
    target->fillColor = word;
    target->fillX0 = x0;
    target->fillY0 = y0;
    target->fillX1 = x1;
    target->fillY1 = y1;
    target->rdramFilled = 1;
}

void FrameBufferLayer::markDrawn(f32 lry) {
    FrameBufferRegistry::instance().markDrawn(lry);
}

// Returns true when the load can sample a colour buffer in place of RDRAM; the tile then carries
// the buffer's start address and the frame-buffer texture mode. The refusals before the RDRAM
// comparison leave the tile untouched.
bool FrameBufferLayer::loadTextureFromBuffer(TileDescriptor& loaded, u32 address, u32 width,
                                             u32 bytes) {
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    FrameBuffer* buffer = frameBuffers.findBufferContaining(address);
    // selectBuffer sets completed on the buffer that was current when the next image is selected,
    // so a buffer still in its first drawing is not sampled.
    if (buffer == nullptr || buffer->completed == 0)
        return false;

    const u32 gameHacks = currentSettings.generalEmulation.gameHacks;
    const RdpColorImage& colorImage = rdpState.colorImage;
    if ((gameHacks & GameHack::CopyBufferToDepthImage) != 0 &&
        colorImage.address == rdpState.depthImageAddress && buffer->depthCopyPending != 0) {
        // Bytes of the drawn image: 320 x 240 at pixel-size code 2 is (76800 << 2) >> 1 = 153600.
        const u32 length = (buffer->height * buffer->width << buffer->size) >> 1;
        const EmulatedMemory memory = rdram();
        if (memory.contains(buffer->startAddress, length) &&
            memory.contains(rdpState.depthImageAddress, length)) {
            // Going through a separate copy keeps the source bytes intact when the two ranges
            // overlap.
            std::vector<u8> copy(length);
            memory.readBytes(buffer->startAddress, copy.data(), length);
            memory.writeBytes(rdpState.depthImageAddress, copy.data(), length);
        } else
            logMessage(LOG_LEVEL_NOTICE, "Depth copy of %u bytes from 0x%08x lies outside RDRAM\n",
                       length, buffer->startAddress);
        // Cleared also when the ranges were refused, so the copy is tried and reported once per
        // request.
        buffer->depthCopyPending = 0;
        if (frameBuffers.current != nullptr)
            frameBuffers.current->rdramImageCopied = 1;
        // When the source is itself the current target, the mark set just above ends the load
        // here.
        if (buffer->rdramImageCopied != 0)
            return false;
    }

    if (textureLutOf(rdpState.otherModeH) == 2 &&
        (gameHacks & GameHack::NoPalettedFrameBufferTextures) != 0)
        return false;

    // Deleting the buffer, not just refusing it, keeps later lookups from finding it again.
    if (buffer->cfb != 0 ||
        ((gameHacks & GameHack::NoDepthImageTextures) != 0 && buffer->isDepthBuffer != 0)) {
        frameBuffers.deleteBufferAt(buffer->startAddress);
        return false;
    }

    const u64 rowBytes = (static_cast<u64>(width) << buffer->size) >> 1;
    // A load that starts inside the buffer with another line width may run past the buffer's end
    // by at most one of its own rows: with the end at 0x257FF and rows of 640 bytes, the last byte
    // may be 0x25A7F. The sums are 64-bit so that they cannot wrap.
    if (address > buffer->startAddress && buffer->width != width &&
        static_cast<u64>(address) + bytes - 1 > static_cast<u64>(buffer->endAddress) + rowBytes)
        return false;

    const RdpTextureImage& image = rdpState.textureImage;
    // A tile load is refused only when both width and pixel size differ from the buffer's; one of
    // them matching is enough.
    if (loaded.loadType == LOAD_TYPE_TILE && image.width != buffer->width &&
        image.size != buffer->size)
        return false;

    const bool ok = buffer->matchesRDRAM(false);
    // The current target survives a mismatch, since deleting it would take away the image being
    // drawn. Its tile is still marked below, but the result is false.
    if (!ok && buffer != frameBuffers.current) {
        frameBuffers.deleteBufferAt(buffer->startAddress);
        return false;
    }
    buffer->loadType = loaded.loadType;
    buffer->loadUls = loaded.uls;
    buffer->loadUlt = loaded.ult;
    loaded.frameBufferAddress = buffer->startAddress;
    loaded.textureMode = TEXTURE_MODE_FRAMEBUFFER;
    return ok;
}

// Checks neither the pixel size nor the RDRAM contents, unlike sampledBackgroundBuffer; `start` is
// written only on success.
bool FrameBufferLayer::backgroundFromBuffer(u32 address, u32& start) {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    FrameBuffer* buffer = registry.findBufferContaining(address);
    if (buffer == nullptr)
        return false;
    if (buffer->cfb != 0) {
        // A buffer that the CPU fills is read from RDRAM.
        registry.deleteBufferAt(buffer->startAddress);
        return false;
    }
    start = buffer->startAddress;
    return true;
}

bool FrameBufferLayer::sampledBackgroundBuffer(u32 address, u32 size, bool colourIndexed8,
                                               u32& start) {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    FrameBuffer* buffer = registry.findBufferContaining(address);
    // These refusals leave the buffer in the list, as it may still serve other requests; only the
    // check below deletes it.
    if (buffer == nullptr || buffer->size != size ||
        (buffer->isDepthBuffer != 0 && buffer->modified == 0) || colourIndexed8)
        return false;
    if (!(buffer->cfb == 0 && buffer->matchesRDRAM(false))) {
        registry.deleteBufferAt(buffer->startAddress);
        return false;
    }
    start = buffer->startAddress;
    return true;
}

// There is one pending slot, so a later call replaces an earlier one. copyDepthBufferToRDRAM takes
// the buffer and empties the slot; eraseBuffer empties it if the buffer is deleted first.
void FrameBufferLayer::targetPendingRdramCopy() {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    // The background drawn over the depth image goes to RDRAM in place of the next depth copy.
    if (registry.current != nullptr)
        registry.pendingRDRAMCopy = registry.current;
}

// Compares start addresses only: an address further inside a depth image gives false.
bool FrameBufferLayer::isDepthBufferAddress(u32 address) {
    for (const auto& buffer : DepthBufferRegistry::instance().allBuffers())
        if (buffer->address == address)
            return true;
    return false;
}

// Holds until selectBuffer next takes this buffer by its start address, which clears the flag.
void FrameBufferLayer::keepRdramImageOfTarget() {
    if (FrameBuffer* current = FrameBufferRegistry::instance().current)
        current->skipCopyToRdram = 1;
}

void FrameBufferLayer::syncAuxiliaryBuffers() {
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;

    if (fbe.copyAuxToRDRAM != 0) {
        // Auxiliary buffers (of another width than the screen) go back to RDRAM and are dropped.
        for (const auto& buffer : frameBuffers.allBuffers())
            if (buffer->width != viState.width)
                ColorBufferToRDRAM::instance().copyChecked(buffer->startAddress, true);
        // Deleting after the loop keeps the loop's iterators valid. If the target is among the
        // deleted buffers, the registry's current pointer becomes null, which finishFullSync
        // allows for.
        frameBuffers.deleteBuffersNotOfWidth(viState.width);
    }
}

void FrameBufferLayer::finishFullSync() {
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;

    FrameBuffer* current = frameBuffers.current;
    if (current != nullptr) {
        // The size follows the drawn height, with at least one line so that the range is never cut
        // to nothing by a zero height: 320 x 240 at 16 bits from 0x100000 ends at 0x1257FF. The
        // end is inclusive and is held within RDRAM.
        const u64 bytes =
            (static_cast<u64>(std::max(current->height, 1u)) * current->width << current->size) >>
            1;
        const u64 end = static_cast<u64>(current->startAddress) + bytes - 1;
        current->endAddress = static_cast<u32>(std::min<u64>(rdramAddressMask, end));
        // Needs the new end address. It never erases the current buffer, so the pointer taken
        // above stays valid.
        frameBuffers.removeOverlaps();
    }

    const u32 gameHacks = currentSettings.generalEmulation.gameHacks;
    // With fbInfoRequested set, the host fetches what it needs through handleFBRead, so neither
    // copy below is made.
    if ((fbe.copyToRDRAM != 0 || (gameHacks & GameHack::WhiteFramesInRdram) != 0) &&
        fbInfoRequested == 0 && current != nullptr && current->width == viState.width)
        ColorBufferToRDRAM::instance().copyChecked(rdpState.colorImage.address,
                                                   fbe.copyToRDRAM == 1);

    if (rspState.processingRdpList != 0 && fbe.copyDepthToRDRAM != 0 && fbInfoRequested == 0)
        copyDepthBufferToRDRAM(rdpState.colorImage.address);
}

// NoDepthCopyAtListEnd stops only this copy; the one in finishFullSync does not look at it.
void FrameBufferLayer::displayListFinished() {
    const u32 hacks = currentSettings.generalEmulation.gameHacks;
    if (currentSettings.frameBufferEmulation.copyDepthToRDRAM == 0 ||
        (hacks & GameHack::NoDepthCopyAtListEnd) != 0)
        return;
    const bool copy = (hacks & GameHack::DepthCopyOncePerFrame) != 0
                          ? ScreenWindow::instance().swapCount == lastDepthCopyFrame
                          : fbInfoRequested == 0;
    if (copy)
        copyDepthBufferToRDRAM(rdpState.colorImage.address);
}
