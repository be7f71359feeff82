// Host frame-buffer reads and writes: the write tracker, the info records and the host read.
#include "framebuffer/FrameBufferInfo.h"

#include <cstring>

#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/PluginApi.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthBufferToRDRAM.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "include/host_plugin_api.h"

// Serves a host that reads and writes the emulated frame buffers in RDRAM by itself. A read brings
// the GPU image of the buffer at the address back to RDRAM, a write is collected for the upload to
// the GPU image, and the info call tells the host which buffers exist. They share fbWriteTracker:
// a buffer in its written list is no longer copied back on a read, and one in its copied list is
// copied again only in page mode. fillFrameBufferInfo empties both lists and starts a new round.
void resetFrameBufferInfo() {
    fbWriteTracker = HostFbWriteTracker{};
    fbInfoRequested = 0;
}

BufferListPosition findInBufferList(FrameBuffer* const (&list)[HostFbWriteTracker::SLOTS],
                                    const FrameBuffer* buffer) {
    for (u32 i = 0; i < HostFbWriteTracker::SLOTS; ++i) {
        if (list[i] == nullptr)
            return {false, i};
        if (list[i] == buffer)
            return {true, i + 1};
    }
    return {false, HostFbWriteTracker::SLOTS};
}

namespace {

// Stores the buffer at the free entry; a full list records no more (nothing is written past it).
void storeInList(FrameBuffer* (&list)[HostFbWriteTracker::SLOTS], FrameBuffer* buffer,
                 BufferListPosition position) {
    // A match carries the position after the entry, so storing there would give the same buffer a
    // second slot.
    if (position.found)
        return;
    if (position.index < HostFbWriteTracker::SLOTS)
        list[position.index] = buffer;
    else
        logMessage(LOG_LEVEL_DEBUG, "Host frame-buffer list full; buffer at 0x%08x not recorded\n",
                   buffer->startAddress);
}

constexpr u32 PAGE = 4096;

bool copyColorPage(u32 address) {
    // The chunk runs from the address itself to the end of its page, not over the whole page:
    // 0x1234 gives 0x1234 up to, but not including, 0x2000.
    const u32 end = (address & ~(PAGE - 1)) + PAGE;
    if (!rdramWritable(address, end - address))
        return false;
    ColorBufferToRDRAM& copier = ColorBufferToRDRAM::instance();
    u32 start = address;
    if (!copier.prepareCopy(start))
        return false;
    return copier.copyToRDRAM(start, end, true);
}

bool copyDepthPage(u32 address) {
    // With value 2 nothing is read from the GPU here, yet the result is true, so handleFBRead
    // records the buffer as copied.
    if (currentSettings.frameBufferEmulation.copyDepthToRDRAM == 2)
        return true;
    DepthBufferToRDRAM& copier = DepthBufferToRDRAM::instance();
    if (!copier.readBuffer)
        return false;
    const u32 end = (address & ~(PAGE - 1)) + PAGE;
    if (!rdramWritable(address, end - address))
        return false;
    u32 start = address;
    if (!copier.prepareCopy(start, true))
        return false;
    return copier.copyToRDRAM(start, end);
}

} // namespace

void handleFBRead(u32 hostAddress) {
    const u32 address = translateSegmentedAddress(hostAddress);
    FrameBuffer* buffer = FrameBufferRegistry::instance().findBufferContaining(address);
    if (buffer == nullptr)
        return;
    // Once the host has written to a buffer, its RDRAM is newer than the GPU image; a copy would
    // overwrite those writes.
    if (findInBufferList(fbWriteTracker.written, buffer).found)
        return;
    const BufferListPosition position = findInBufferList(fbWriteTracker.copied, buffer);
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    bool copied = false;
    if (buffer->isDepthBuffer != 0) {
        // Page mode copies on each read, since the list tells nothing about single pages;
        // whole-buffer mode copies once until the list is emptied.
        if (fbe.fbInfoReadDepthChunk != 0)
            copied = copyDepthPage(address);
        else if (!position.found)
            copied = copyDepthBufferToRDRAM(address);
    } else {
        if (fbe.fbInfoReadColorChunk != 0)
            copied = copyColorPage(address);
        else if (!position.found)
            copied = ColorBufferToRDRAM::instance().copyChecked(address, true);
    }
    // A copy that did not happen is not recorded: the next read tries again.
    if (copied)
        storeInList(fbWriteTracker.copied, buffer, position);
}

void recordHostWrite(u32 address, u32 size) {
    const u32 translated = translateSegmentedAddress(address);
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    FrameBuffer* buffer = registry.findBufferContaining(translated);
    if (buffer == nullptr)
        return;
    // Recorded before the alignment test below, so even a write that is dropped there stops later
    // copies back to RDRAM.
    storeInList(fbWriteTracker.written, buffer, findInBufferList(fbWriteTracker.written, buffer));
    RDRAMToColorBuffer& copier = RDRAMToColorBuffer::instance();
    if (copier.buffer == nullptr)
        copier.buffer = buffer;
    // A 4-bit buffer holds two pixels per byte: any byte address is aligned.
    u32 bytesPerPixel = (1u << copier.buffer->size) >> 1;
    if (bytesPerPixel == 0)
        bytesPerPixel = 1;
    // A write of exactly one pixel is taken at any address, other sizes only when they start on a
    // pixel: for a 16-bit image one byte at 0x100 is recorded and one at 0x101 is not.
    if (size != bytesPerPixel && translated % bytesPerPixel != 0)
        return;
    copier.recordWrittenAddress(translated);
    rdpState.colorImage.changed = 1;
}

void fillFrameBufferInfo(HostFrameBufferInfo* info) {
    // The host's array must have room for SLOTS records: all are cleared even when reporting is
    // disabled, and unused ones stay zero.
    std::memset(info, 0, sizeof(HostFrameBufferInfo) * HostFbWriteTracker::SLOTS);
    if (currentSettings.frameBufferEmulation.fbInfoDisabled != 0)
        return;
    u32 next = 0;
    if (const EmulatedDepthBuffer* depth = DepthBufferRegistry::instance().current) {
        info[0] = {depth->address, 2, depth->width, static_cast<u32>(viState.realHeight)};
        next = 1;
    }
    for (const auto& buffer : FrameBufferRegistry::instance().allBuffers()) {
        if (next >= HostFbWriteTracker::SLOTS)
            break;
        if (buffer->width != viState.width || buffer->isDepthBuffer != 0 || buffer->cfb != 0)
            continue;
        // Hosts take `size` as bytes per pixel (the depth entry's 2 reads the same either way),
        // not as the image's pixel-size code: a 32-bit image is 4, a 16-bit one 2.
        const u32 bytesPerPixel = (1u << buffer->size) >> 1;
        info[next++] = {buffer->startAddress, bytesPerPixel, buffer->width, buffer->height};
    }
    // The reset also clears fbInfoRequested, so the flag has to be set after it.
    resetFrameBufferInfo();
    fbInfoRequested = 1;
}
