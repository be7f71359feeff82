// The depth-buffer copy back into RDRAM: scaling to N64 size, read-back and conversion.
#include "framebuffer/DepthBufferToRDRAM.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

// Copies GPU depth back into the RDRAM depth image as 16-bit N64 depth words. init must have made
// the read buffer first, since prepareCopy and copyToRDRAM both refuse without it. prepareCopy
// picks the source frame buffer and blits its depth down to N64 size into copyFramebuffer.
// copyToRDRAM then reads the wanted lines through readBuffer, turns them into floats and hands
// them to storeDepthValues, which converts each one through the registry's depth table. The two
// steps share sourceBuffer, copyFramebuffer and the depth buffer's cleared mark.
bool depthWordForValue(f32 z, u16& word) {
    if (z == 2.0f)
        return false;
    u32 index = 0;
    // NaN is caught before the cast below, because converting it to an integer is undefined.
    if (std::isnan(z) || z < 0.0f)
        index = 0;
    else if (z >= 1.0f)
        index = 0x3FFFF;
    else
        index = std::min<u32>(static_cast<u32>(std::floor(z * 262144.0f + 0.5f)), 0x3FFFF);
    word = DepthBufferRegistry::instance().depthConversionTable[index];
    return true;
}

void storeDepthValues(const EmulatedMemory& memory, const f32* values, u32 rowCount, u32 firstLine,
                      u32 imageStart, u32 width, u32 firstPixel, u32 count) {
    if (width == 0 || values == nullptr)
        return;
    for (u32 k = 0; k < count; ++k) {
        const u64 pixel = static_cast<u64>(firstPixel) + k;
        const u64 line = pixel / width;
        // Pixels ahead of the first supplied row are skipped, while running past the last row or
        // the end of memory ends the loop, since later pixels only lie further on.
        if (line < firstLine)
            continue;
        const u64 row = line - firstLine;
        if (row >= rowCount)
            break;
        const u64 address = imageStart + pixel * 2;
        if (address + 2 > memory.size())
            break;
        u16 word = 0;
        if (depthWordForValue(values[row * width + pixel % width], word))
            memory.write16(static_cast<u32>(address), word);
    }
}

// sourceBuffer is a plain pointer that copyToRDRAM dereferences, so it must be dropped before the
// frame buffer dies; copyToRDRAM then returns false.
void DepthBufferToRDRAM::forgetBuffer(const FrameBuffer* buffer) {
    if (sourceBuffer == buffer)
        sourceBuffer = nullptr;
}

namespace {

// Fills in only the cache entry's description; the GPU storage is allocated in init with the same
// 640 x 580 size, so the two must change together.
void describeCopyTexture(TextureCacheEntry& t, u32 bytesPerPixel) {
    t.format = 4;
    t.size = 2;
    t.clampS = t.clampT = 1;
    t.maskS = t.maskT = t.mirrorS = t.mirrorT = 0;
    t.frameBufferTexture = 1;
    t.realWidth = t.width = 640;
    t.realHeight = t.height = 580;
    t.textureBytes = 640 * 580 * bytesPerPixel;
}

} // namespace

void DepthBufferToRDRAM::init() {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    if (gpu == nullptr || formats == nullptr)
        return;
    // Releases the objects of an earlier init, so that calling it again starts afresh.
    destroy();
    if (graphicsFeatures[graphics::BackendFeature::OPENGL_ES] ||
        !graphicsFeatures[graphics::BackendFeature::DEPTH_TEXTURES]) {
        // OpenGL ES cannot read depth values back; software depth still writes RDRAM.
        if (!unsupportedReported)
            logMessage(LOG_LEVEL_NOTICE,
                       "This back end cannot read depth back: depth buffers are not copied to "
                       "RDRAM (software depth, copyDepthToRDRAM 2, still is)\n");
        unsupportedReported = true;
        return;
    }
    readBuffer = gpu->createPixelReadBuffer(READ_BUFFER_BYTES);
    if (!readBuffer)
        return;
    colorCopyTexture = fbgpu::createTexture(false);
    depthCopyTexture = fbgpu::createTexture(false);
    if (colorCopyTexture == nullptr || depthCopyTexture == nullptr) {
        // Also resets readBuffer, which makes the copy methods refuse instead of using a half-made
        // set.
        destroy();
        return;
    }
    describeCopyTexture(*colorCopyTexture, 1);
    describeCopyTexture(*depthCopyTexture, 4);
    const auto initTexture = [&](TextureCacheEntry* t, u32 internal, u32 format, u32 type) {
        graphics::TextureInitParams params;
        params.handle = graphics::ObjectId(t->name);
        params.width = 640;
        params.height = 580;
        params.internalFormat = internal;
        params.format = format;
        params.dataType = type;
        gpu->initTexture2D(params);
        fbgpu::setNearestSampling(gpu, params.handle);
    };
    initTexture(colorCopyTexture, formats->monochromeInternalFormat, formats->monochromeFormat,
                formats->monochromeType);
    initTexture(depthCopyTexture, formats->depthInternalFormat, formats->depthFormat,
                formats->depthType);
    copyFramebuffer = gpu->createFramebuffer();
    fbgpu::attachTexture(gpu, copyFramebuffer, DRAW_FRAMEBUFFER, COLOR_ATTACHMENT0, TEXTURE_2D,
                         graphics::ObjectId(colorCopyTexture->name));
    fbgpu::attachTexture(gpu, copyFramebuffer, DRAW_FRAMEBUFFER, DEPTH_ATTACHMENT, TEXTURE_2D,
                         graphics::ObjectId(depthCopyTexture->name));
    gpu->bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
}

void DepthBufferToRDRAM::destroy() {
    fbgpu::deleteFramebuffer(copyFramebuffer);
    fbgpu::releaseTexture(colorCopyTexture);
    fbgpu::releaseTexture(depthCopyTexture);
    readBuffer.reset();
}

bool DepthBufferToRDRAM::prepareCopy(u32& address, bool checkFrame) {
    const u32 frame = ScreenWindow::instance().swapCount;
    // A scaling already done in this frame is reused; address is then left as the caller passed
    // it.
    if (checkFrame && frame == lastSwapCount)
        return true;
    if (viState.width == 0 && viState.height == 0)
        return false;
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || !readBuffer)
        return false;
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    FrameBuffer* f = registry.findBufferContaining(address);
    if (f == nullptr || f->width != viState.width || f->depthBuffer == nullptr ||
        f->depthBuffer->cleared == 0)
        return false;
    // The depth image may lie inside another frame buffer, which then becomes the source;
    // otherwise the buffer found by address serves.
    FrameBuffer* s = registry.findBufferContaining(f->depthBuffer->address);
    if (s == nullptr)
        s = f;
    sourceBuffer = s;
    if (s->width != f->depthBuffer->width)
        return false;
    // s can differ from f, so its own depth buffer needs a null check too.
    const EmulatedDepthBuffer* d = s->depthBuffer;
    if (d == nullptr || s->colorTexture == nullptr)
        return false;
    // Computed in 64 bits so the sum cannot wrap; a 320 x 240 image takes 153600 bytes.
    const u64 bytes = static_cast<u64>(s->height) * s->width * 2;
    if (d->address + bytes > static_cast<u64>(rdramAddressMask) + 1 ||
        linesInRDRAM(d->address, s->height, s->width * 2) == 0)
        return false;
    // For address 0x123456 and a depth image at 0x123200, the page start 0x123000 lies below the
    // image, so the result is 0x123200.
    address = std::max(address & ~0xFFFu, d->address);
    graphics::ObjectId read = f->fbo;
    if (currentSettings.video.multisampling != 0) {
        s->depthBuffer->resolvedDepthTexture(s);
        read = s->resolveFbo;
    }
    // Shrinks the scaled picture to N64 size: at scale 2, 480 source rows become 240. Depth blits
    // require NEAREST filtering.
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = read;
    blit.drawBuffer = copyFramebuffer;
    blit.srcX1 = s->colorTexture->realWidth;
    blit.srcY1 = static_cast<s32>(static_cast<f32>(s->height) * s->scale);
    blit.dstX1 = static_cast<s32>(s->width);
    blit.dstY1 = static_cast<s32>(s->height);
    blit.mask = DEPTH_BUFFER_BIT;
    blit.filter = NEAREST;
    gpu->blitFramebuffers(blit);
    registry.bindCurrent();
    // Recorded only after the blit, so a refused attempt can be tried again within the same frame.
    lastSwapCount = frame;
    return true;
}

bool DepthBufferToRDRAM::copyToRDRAM(u32 start, u32 end) {
    FrameBuffer* s = sourceBuffer;
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* formats = fbgpu::formats();
    const EmulatedMemory memory = rdram();
    if (s == nullptr || s->depthBuffer == nullptr || !readBuffer || gpu == nullptr ||
        formats == nullptr || !memory.valid() || end <= start)
        return false;
    EmulatedDepthBuffer* d = s->depthBuffer;
    const u32 width = s->width;
    const u32 lb = width * 2;
    // Keeps the unsigned subtractions of d->address below from wrapping.
    if (width == 0 || start < d->address)
        return false;
    const u32 budget = linesInRDRAM(start, s->height, lb);
    if (budget == 0)
        return false;
    u32 pixels = (end - start) / 2;
    // Cuts the range to the lines that fit: at width 320 and a budget of 240, end becomes start +
    // 153600 and pixels 76800.
    if (pixels / width > budget) {
        end = start + budget * lb;
        pixels = budget * lb / 2;
    }
    const u32 firstLine = (start - d->address) / lb;
    u32 lineCount = std::min(budget, (end - d->address) / lb - firstLine + 1);
    // The rows must also fit the read buffer, at 4 bytes a value.
    lineCount = std::min(lineCount, READ_BUFFER_BYTES / (width * 4));
    if (lineCount == 0)
        return false;
    const u32 bytesPerValue = formats->depthFormatBytes != 0 ? formats->depthFormatBytes : 4;
    gpu->bindFramebuffer(READ_FRAMEBUFFER, copyFramebuffer);
    readBuffer->bind();
    readBuffer->readPixels(0, static_cast<s32>(firstLine), width, lineCount, formats->depthFormat,
                           formats->depthType);
    const void* mapped = readBuffer->mapRange(0, bytesPerValue * lineCount * width);
    // Bindings are put back here as well, and cleared stays set because nothing was written.
    if (mapped == nullptr) {
        readBuffer->unbind();
        gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
        return false;
    }
    std::vector<f32> values(static_cast<size_t>(lineCount) * width);
    if (formats->depthType == FLOAT) {
        std::memcpy(values.data(), mapped, values.size() * sizeof(f32));
    } else {
        const auto* raw = static_cast<const u32*>(mapped);
        // Any other depth type is read as 32-bit unsigned values, where 0xFFFFFFFF maps to 1.0.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<f32>(raw[i] / 4294967295.0);
    }
    u32 firstPixel = (start - d->address) / 2;
    // Starts at an even column: pixel 501 at width 320 is column 181, so writing begins at 500
    // with one more pixel and the same end. An odd column is at least 1, so this never steps into
    // the previous line.
    if ((firstPixel % width) % 2 == 1) {
        --firstPixel;
        ++pixels;
    }
    storeDepthValues(memory, values.data(), lineCount, firstLine, d->address, width, firstPixel,
                     pixels);
    // prepareCopy will not scale this depth again until cleared is set once more.
    d->cleared = 0;
    if (FrameBuffer* holder = FrameBufferRegistry::instance().findBufferContaining(d->address))
        holder->rdramFilled = 0;
    readBuffer->unmap();
    rdpState.changed |= CHANGED_SCISSOR;
    readBuffer->unbind();
    gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
    return true;
}
