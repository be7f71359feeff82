// The upload of RDRAM colour images into frame buffers: conversion, texture update and the
// blended draw over the buffer.
#include "framebuffer/RDRAMToColorBuffer.h"

#include <algorithm>

#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

// Brings colour images that were written into emulated RDRAM onto the GPU. Addresses of host
// writes collect in a locked list; refreshFromRDRAM takes that list over, has gatherPixels convert
// either the listed pixels or, with an empty list, the whole image, and then uploads the result to
// a texture and draws it blended over the target. Pixels that were not read keep alpha 0, which is
// how a partial update leaves the rest of the picture alone. The caller sets buffer before the
// refresh, and it is null again afterwards on each path.
u32 RGBA5551ToRGBA8888(u16 pixel, bool fullAlpha) {
    const u32 r = static_cast<u32>(pixel >> 11) << 3;
    const u32 g = static_cast<u32>((pixel >> 6) & 0x1F) << 3;
    const u32 b = static_cast<u32>((pixel >> 1) & 0x1F) << 3;
    const u32 a = fullAlpha || (pixel & 1) != 0 ? 0xFF : 0;
    return r | g << 8 | b << 16 | a << 24;
}

namespace {

// Reverses the byte order, since red sits in the top byte of the RDRAM word and in the lowest byte
// of the result: 0x11223344 becomes 0x44332211, or 0xFF332211 with fullAlpha.
u32 convert32(u32 word, bool fullAlpha) {
    const u32 a = fullAlpha ? 0xFF : (word & 0xFF);
    return (word >> 24) | ((word >> 16) & 0xFF) << 8 | ((word >> 8) & 0xFF) << 16 | a << 24;
}

} // namespace

// Repeated addresses are kept; they merely make gatherPixels convert the same pixel again.
void RDRAMToColorBuffer::recordWrittenAddress(u32 address) {
    std::lock_guard<std::mutex> guard(writtenAddressesLock);
    writtenAddresses.push_back(address);
}

bool RDRAMToColorBuffer::hasWrittenAddresses() {
    std::lock_guard<std::mutex> guard(writtenAddressesLock);
    return !writtenAddresses.empty();
}

// Swapping under the lock empties the shared list in one step, so an address recorded a moment
// later goes into the next batch and is neither lost nor handed out twice.
std::vector<u32> RDRAMToColorBuffer::takeWrittenAddresses() {
    std::lock_guard<std::mutex> guard(writtenAddressesLock);
    std::vector<u32> taken;
    taken.swap(writtenAddresses);
    return taken;
}

// An empty address list means the whole image, not nothing. The destination must hold width x
// height words, because it is cleared in full before any check.
bool RDRAMToColorBuffer::gatherPixels(const FrameBuffer& source, u32 height, bool fullAlpha,
                                      const std::vector<u32>& addresses, u32* destination) const {
    const EmulatedMemory memory = rdram();
    const u32 width = source.width;
    const u32 start = source.startAddress;
    const u32 pixels = width * height;
    // Zero words have alpha 0, so pixels that are skipped below do not cover what the frame buffer
    // already shows.
    std::fill(destination, destination + pixels, 0u);
    // The start check keeps the unsigned subtraction for the available pixels from wrapping, and a
    // zero pixel count also covers a width of 0, by which the address loop divides.
    if (!memory.valid() || start >= memory.size() || pixels == 0)
        return false;
    const bool halfWords = source.size == 2;
    const u32 bytesPerPixel = halfWords ? 2 : 4;
    // Pixels past the end of RDRAM stay zero, and so transparent.
    const u32 available = (memory.size() - start) / bytesPerPixel;
    const auto read = [&](u32 pixel) -> u32 {
        return halfWords ? memory.read16(start + pixel * 2) : memory.read32(start + pixel * 4);
    };
    // The sum is taken over raw values, not converted ones: an all-zero image reports false even
    // when fullAlpha would turn it into opaque black.
    u32 sum = 0;
    if (addresses.empty()) {
        const u32 count = std::min(pixels, available);
        for (u32 m = 0; m < count; ++m) {
            const u32 raw = read(m);
            sum += raw;
            destination[m] = halfWords ? RGBA5551ToRGBA8888(static_cast<u16>(raw), fullAlpha)
                                       : convert32(raw, fullAlpha);
        }
        return sum != 0;
    }
    for (const u32 address : addresses) {
        // Addresses outside the refreshed lines (another buffer's, or lines the VI does not
        // show) are left out; the pixels inside are still drawn.
        if (address < start)
            continue;
        // With a 16-bit image at 0x1000, address 0x1006 gives pixel 3; first and last then become
        // 2 and 3, the two halves of one 32-bit word.
        const u32 p = (address - start) / bytesPerPixel;
        if (p / width >= height)
            continue;
        // A host write of one pixel lands in a 32-bit word: both pixels of the word are brought
        // over, each with its own contents.
        const u32 first = halfWords ? (p & ~1u) : p;
        const u32 last = halfWords ? first + 1 : p;
        for (u32 q = first; q <= last; ++q) {
            // The partner pixel can fall outside the image: with 9 pixels in total, pixel 8 pairs
            // with 9, which has no place in destination.
            if (q >= pixels || q >= available)
                continue;
            const u32 raw = read(q);
            sum += raw;
            destination[q] = halfWords ? RGBA5551ToRGBA8888(static_cast<u16>(raw), fullAlpha)
                                       : convert32(raw, fullAlpha);
        }
    }
    return sum != 0;
}

void RDRAMToColorBuffer::refreshFromRDRAM(u32 height, bool fullAlpha) {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    FrameBuffer* const remembered = registry.current;
    FrameBuffer* const target = buffer;
    // The list is taken before any early return, so addresses meant for this refresh cannot leak
    // into a later one for another buffer.
    std::vector<u32> addresses = takeWrittenAddresses();
    const auto finish = [&] {
        buffer = nullptr;
        registry.current = remembered;
    };
    if (target == nullptr) {
        finish();
        return;
    }
    const u32 width = target->width;
    // Checked before the pixel vector is allocated, as the upload texture holds no more than this.
    if (width > MAX_WIDTH || height > MAX_HEIGHT) {
        logMessage(LOG_LEVEL_NOTICE,
                   "RDRAM image at 0x%08x of %u x %u is larger than the upload texture; not "
                   "uploaded\n",
                   target->startAddress, width, height);
        finish();
        return;
    }
    // Set ahead of the size check, so images that are not uploaded are marked as well.
    target->modified = 1;
    const bool clearAfter = !fullAlpha;
    if (target->size < 2) {
        // Monochrome and 4-bit images are not uploaded.
        finish();
        return;
    }
    std::vector<u32> pixels(static_cast<size_t>(width) * height);
    const bool draw = gatherPixels(*target, height, fullAlpha, addresses, pixels.data());

    // Must come after gatherPixels, which reads the same bytes. Once zeroed, the image reads as
    // empty, so old pixels are not drawn again by a later refresh unless something writes there.
    if (fbInfoRequested == 0 && clearAfter &&
        currentSettings.frameBufferEmulation.copyToRDRAM == 0) {
        const EmulatedMemory memory = rdram();
        const u32 bytesPerPixel = target->size == 2 ? 2 : 4;
        if (memory.valid() && target->startAddress < memory.size()) {
            // The product is formed in 64 bits and cut at the end of RDRAM, so the clearing loop
            // stays inside memory.
            const u32 bytes =
                static_cast<u32>(std::min<u64>(static_cast<u64>(pixels.size()) * bytesPerPixel,
                                               memory.size() - target->startAddress));
            for (u32 i = 0; i < bytes; ++i)
                memory.write8(target->startAddress + i, 0);
        }
    }

    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (draw && gpu != nullptr && formats != nullptr && texture != nullptr &&
        target->colorTexture != nullptr && !pixelBuffer.empty()) {
        texture->width = static_cast<u16>(width);
        texture->height = static_cast<u16>(height);
        const void* data = pixels.data();
        // Float textures take four floats a pixel in place of four bytes: 255 becomes 1.0 and 0
        // stays 0.0.
        if (formats->colorType == FLOAT) {
            const size_t values = pixels.size() * 4;
            if (pixelBuffer.size() >= values * sizeof(f32)) {
                auto* out = reinterpret_cast<f32*>(pixelBuffer.data());
                const auto* bytes = reinterpret_cast<const u8*>(pixels.data());
                for (size_t i = 0; i < values; ++i)
                    out[i] = bytes[i] / 255.0f;
                data = pixelBuffer.data();
            }
        }
        graphics::TextureUpdateParams update;
        update.handle = graphics::ObjectId(texture->name);
        update.textureUnitIndex = 0;
        update.x = 0;
        update.y = 0;
        update.width = width;
        update.height = height;
        update.mipMapLevel = 0;
        update.format = formats->colorFormat;
        update.internalFormat = ~0u;
        update.dataType = formats->colorType;
        update.data = data;
        gpu->updateTexture2D(update);

        CopyRectParams copy;
        copy.srcX1 = static_cast<s32>(width);
        copy.srcY1 = static_cast<s32>(height);
        copy.srcWidth = texture->realWidth;
        copy.srcHeight = texture->realHeight;
        // The source is in RDRAM pixels and the destination in scaled ones: 320 x 240 at scale 2
        // fills 640 x 480.
        copy.dstX1 = static_cast<s32>(static_cast<f32>(width) * target->scale);
        copy.dstY1 = static_cast<s32>(static_cast<f32>(height) * target->scale);
        copy.dstWidth = target->colorTexture->realWidth;
        copy.dstHeight = target->colorTexture->realHeight;
        copy.textures[0] = texture;
        copy.program = fbcopy::copyProgram();
        // Copy mode samples texels as they are.
        copy.filter = NEAREST;
        copy.mask = COLOR_BUFFER_BIT;
        // Blending is what makes the alpha 0 of unread pixels count; a plain copy would wipe the
        // picture around them.
        copy.blend = 1;
        gpu->bindFramebuffer(DRAW_FRAMEBUFFER, target->fbo);
        ScreenWindow::instance().drawTextureCopyRect(copy);
        // The copy bound the target's framebuffer and drew with its own program and blending, so
        // the earlier buffer is put back and the render mode and combiner are flagged to be set up
        // again.
        registry.current = remembered;
        registry.bindCurrent();
        rdpState.changed |= CHANGED_RENDERMODE | CHANGED_COMBINE;
    } else if (draw && gpu == nullptr) {
        logMessage(LOG_LEVEL_DEBUG, "RDRAM image at 0x%08x not uploaded: no graphics context\n",
                   target->startAddress);
    }
    finish();
}
