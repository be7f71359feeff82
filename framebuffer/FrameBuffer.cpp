// One emulated colour buffer: set-up, RDRAM bookkeeping, resolves, copies and tile textures.
#include "framebuffer/FrameBuffer.h"

#include <algorithm>
#include <cstring>

#include "core/EmulatedMemory.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/ScreenWindow.h"
#include "framebuffer/VideoInterface.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

namespace fbgpu {

TextureCacheEntry* createTexture(bool multisampled) {
    if (context() == nullptr)
        return nullptr;
    return N64TextureCache::instance().createFrameBufferTexture(multisampled);
}

void releaseTexture(TextureCacheEntry*& entry) {
    if (entry != nullptr && context() != nullptr)
        N64TextureCache::instance().deleteFrameBufferTexture(entry);
    entry = nullptr;
}

void initColorTexture(graphics::ContextImpl* gpu,
                      const graphics::FramebufferTextureFormats& formats, TextureCacheEntry& t,
                      u16 realWidth, u16 realHeight) {
    t.frameBufferTexture = 1;
    t.size = 2;
    t.format = 0;
    t.clampS = t.clampT = 1;
    t.maskS = t.maskT = t.mirrorS = t.mirrorT = 0;
    t.realWidth = realWidth;
    t.realHeight = realHeight;
    t.textureBytes = static_cast<u32>(realWidth) * realHeight * formats.colorFormatBytes;

    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(t.name);
    init.width = realWidth;
    init.height = realHeight;
    init.internalFormat = formats.colorInternalFormat;
    init.format = formats.colorFormat;
    init.dataType = formats.colorType;
    gpu->initTexture2D(init);
    graphics::TextureSamplingParams sampling;
    sampling.handle = init.handle;
    sampling.target = TEXTURE_2D;
    sampling.magFilter = sampling.minFilter = LINEAR;
    gpu->setTextureParameters(sampling);
}

graphics::ObjectId windowFramebuffer() {
    return ScreenWindow::instance().defaultFramebuffer;
}

} // namespace fbgpu

u16 heightForWidth(u16 width) {
    if (width > 320 || viState.interlaced != 0)
        return viState.pal != 0 ? 580 : 480;
    return viState.pal != 0 ? 290 : 240;
}

u32 linesInRDRAM(u32 address, u32 lines, u32 lineBytes) {
    if (address > rdramAddressMask || lineBytes == 0)
        return 0;
    const u64 end = static_cast<u64>(address) + static_cast<u64>(lines) * lineBytes;
    if (end > static_cast<u64>(rdramAddressMask) + 1)
        return (rdramAddressMask - address + 1) / lineBytes;
    return lines;
}

namespace {

bool multisampling() {
    return currentSettings.video.multisampling != 0;
}

// An RDRAM word for the comparisons, 0 outside RDRAM.
u32 readRdramWord(const EmulatedMemory& memory, u32 address) {
    return memory.contains(address, 4) ? memory.read32(address) : 0;
}

} // namespace

// copyFbo starts as the null id (the window's id on this platform); copyColorTexture makes it.
FrameBuffer::FrameBuffer() = default;

FrameBuffer::~FrameBuffer() {
    fbgpu::deleteFramebuffer(fbo);
    fbgpu::deleteFramebuffer(resolveFbo);
    fbgpu::deleteFramebuffer(tileCopyFbo);
    fbgpu::deleteFramebuffer(copyFbo);
    fbgpu::releaseTexture(colorTexture);
    fbgpu::releaseTexture(resolveTexture);
    fbgpu::releaseTexture(tileCopyTexture);
    fbgpu::releaseTexture(copyTexture);
}

void FrameBuffer::describeTexture(u32 address, u32 width, f32 scale, u32 textureHeight, u16 format,
                                  u16 size, TextureCacheEntry* entry) {
    if (entry == nullptr)
        return;
    entry->width = static_cast<u16>(static_cast<u32>(static_cast<f32>(width) * scale));
    entry->height = static_cast<u16>(static_cast<u32>(static_cast<f32>(textureHeight) * scale));
    entry->clampWidth = static_cast<u16>(width);
    entry->clampHeight = static_cast<u16>(textureHeight);
    entry->realWidth = entry->width;
    entry->realHeight = entry->height;
    entry->format = format;
    entry->size = size;
    entry->address = address;
    entry->clampS = entry->clampT = 1;
    entry->maskS = entry->maskT = 0;
    entry->mirrorS = entry->mirrorT = 0;
    entry->frameBufferTexture = 1;
    u32 bytes = 4;
    if (const graphics::FramebufferTextureFormats* f = fbgpu::formats())
        bytes = size > 1 ? f->colorFormatBytes : f->monochromeFormatBytes;
    entry->textureBytes = static_cast<u32>(entry->realWidth) * entry->realHeight * bytes;
}

void FrameBuffer::attachTexture(TextureCacheEntry* entry, u32 unit, graphics::ObjectId framebuffer,
                                bool multisampled) {
    graphics::ContextImpl* gpu = fbgpu::context();
    const graphics::FramebufferTextureFormats* f = fbgpu::formats();
    if (gpu == nullptr || f == nullptr || entry == nullptr)
        return;
    const bool color = entry->size > 1;
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(entry->name);
    init.textureUnitIndex = unit;
    init.msaaLevel = multisampled ? static_cast<u32>(currentSettings.video.multisampling) : 0;
    init.width = entry->realWidth;
    init.height = entry->realHeight;
    init.mipMapLevel = 0;
    init.mipMapLevels = 1;
    init.internalFormat = color ? f->colorInternalFormat : f->monochromeInternalFormat;
    init.format = color ? f->colorFormat : f->monochromeFormat;
    init.dataType = color ? f->colorType : f->monochromeType;
    gpu->initTexture2D(init);
    if (!multisampled)
        fbgpu::setNearestSampling(gpu, init.handle, unit);
    fbgpu::attachTexture(gpu, framebuffer, FRAMEBUFFER, COLOR_ATTACHMENT0,
                         multisampled ? TEXTURE_2D_MULTISAMPLE : TEXTURE_2D, init.handle);
}

void FrameBuffer::init(u32 address, u16 format, u16 size, u16 width, bool cfb) {
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    ScreenWindow& window = ScreenWindow::instance();
    startAddress = address;
    this->width = width;
    this->size = size;
    height = cfb ? viState.height : 1;
    updateEndAddress();
    if (width != viState.width && fbe.copyAuxToRDRAM != 0)
        scale = 1.0f;
    else if (fbe.nativeResFactor != 0 && fbe.enable != 0)
        scale = static_cast<f32>(fbe.nativeResFactor);
    else
        scale = window.scaleX;
    this->cfb = cfb ? 1 : 0;
    rdramMarkerWritten = 0;
    rdramFilled = 0;
    swapCount = window.swapCount;

    // The GPU side is made with the first set-up that finds a context.
    const bool msaa = multisampling();
    if (colorTexture == nullptr)
        colorTexture = fbgpu::createTexture(msaa);
    if (fbo.isNull())
        fbo = fbgpu::createFramebuffer();
    if (colorTexture == nullptr)
        return;
    describeTexture(address, width, scale, heightForWidth(width), format, size, colorTexture);
    if (!msaa) {
        attachTexture(colorTexture, 0, fbo, false);
        return;
    }
    attachTexture(colorTexture, 0, fbo, true);
    colorTexture->frameBufferTexture = 2;
    if (resolveTexture == nullptr)
        resolveTexture = fbgpu::createTexture(false);
    describeTexture(address, width, scale, heightForWidth(width), format, size, resolveTexture);
    if (resolveFbo.isNull())
        resolveFbo = fbgpu::createFramebuffer();
    attachTexture(resolveTexture, 0, resolveFbo, false);
    fbgpu::bindFramebuffer(FRAMEBUFFER, fbo);
}

void FrameBuffer::updateEndAddress() {
    const u64 bytes = (static_cast<u64>(width) * std::max(height, 1u) << size) >> 1;
    const u64 end = static_cast<u64>(startAddress) + bytes - (bytes != 0 ? 1 : 0);
    endAddress = static_cast<u32>(std::min<u64>(end, rdramAddressMask));
}

void FrameBuffer::saveRDRAMState() {
    const EmulatedMemory memory = rdram();
    if (startAddress > rdramAddressMask || !memory.valid())
        return;
    const u32 lines = linesInRDRAM(startAddress, height, lineBytes());
    if (lines == 0)
        return;
    const u32 bytes = lines * lineBytes();
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    if (width == viState.width || fbe.copyAuxToRDRAM != 0) {
        rdramCopy.resize(bytes);
        if (!memory.readBytes(startAddress, rdramCopy.data(), bytes))
            rdramCopy.clear();
        return;
    }
    // The marker words stay inside RDRAM even for a buffer of less than one marker.
    const u32 first = startAddress & ~3u;
    const u32 wanted = std::max<u32>(4, bytes / 200);
    const u32 room = (memory.size() - first) / 4;
    const u32 words = std::min(wanted, room);
    for (u32 i = 0; i < words; ++i)
        memory.write32(first + i * 4, i < 4 ? RDRAM_MARKER_WORDS[i] : 0);
    rdramMarkerWritten = 1;
    rdramFilled = 0;
}

bool FrameBuffer::matchesRDRAM(bool force) {
    const u32 frame = ScreenWindow::instance().swapCount;
    if (!force) {
        if (lastCheckSwapCount == frame)
            return true;
        lastCheckSwapCount = frame;
    }
    const EmulatedMemory memory = rdram();
    if (rdramFilled != 0) {
        const u32 expected = fillColor & RDRAM_COMPARE_MASK;
        const u32 lb = lineBytes();
        if (startAddress > rdramAddressMask || lb == 0 || size > 3)
            return false;
        u32 lines = fillY1;
        if (static_cast<u64>(startAddress) + static_cast<u64>(fillY1) * lb >
            static_cast<u64>(rdramAddressMask) + 1)
            lines = (rdramAddressMask - startAddress + 1) / lb;
        if (lines == 0)
            return false;
        // Only the words of each line are read, never the next line's.
        const u32 perLine = width >> (3 - size);
        const u32 lastColumn = std::min(fillX1, perLine);
        u32 differing = 0;
        const u32 base = startAddress & ~3u;
        for (u32 row = fillY0; row < lines; ++row)
            for (u32 column = fillX0; column < lastColumn; ++column) {
                const u32 address = base + (row * perLine + column) * 4;
                if ((readRdramWord(memory, address) & RDRAM_COMPARE_MASK) != expected)
                    ++differing;
            }
        return differing < std::max<u32>((endAddress - startAddress) / 400, 1);
    }
    if (rdramMarkerWritten != 0) {
        const u32 first = startAddress & ~3u;
        for (u32 i = 0; i < 4; ++i)
            if ((readRdramWord(memory, first + i * 4) & RDRAM_COMPARE_MASK) !=
                (RDRAM_MARKER_WORDS[i] & RDRAM_COMPARE_MASK))
                return false;
        return true;
    }
    if (rdramCopy.empty())
        return true;
    const u32 words = static_cast<u32>(rdramCopy.size() / 4);
    u32 differing = 0;
    if (startAddress % 4 == 0 && memory.contains(startAddress, words * 4)) {
        // The snapshot holds each word's bytes in N64 order, the host block in reverse.
        const u8* host = memory.hostBase() + startAddress;
        for (u32 i = 0; i < words; ++i) {
            u32 saved, now;
            std::memcpy(&saved, &rdramCopy[i * 4], 4);
            std::memcpy(&now, host + i * 4, 4);
            if (((__builtin_bswap32(saved) ^ now) & RDRAM_COMPARE_MASK) != 0)
                ++differing;
        }
    } else {
        for (u32 i = 0; i < words; ++i) {
            // The snapshot holds N64-ordered bytes; compare whole big-endian words.
            const u8* b = &rdramCopy[i * 4];
            const u32 saved = static_cast<u32>(b[0]) << 24 | static_cast<u32>(b[1]) << 16 |
                              static_cast<u32>(b[2]) << 8 | b[3];
            if (((readRdramWord(memory, startAddress + i * 4) ^ saved) & RDRAM_COMPARE_MASK) != 0)
                ++differing;
        }
    }
    return differing < std::max<u32>(static_cast<u32>(rdramCopy.size()) / 400, 1);
}

void FrameBuffer::resolveMSAA(bool force) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || !graphicsFeatures[graphics::BackendFeature::MULTISAMPLED_TEXTURES] ||
        (resolved != 0 && !force) || colorTexture == nullptr || resolveTexture == nullptr)
        return;
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = fbo;
    blit.drawBuffer = resolveFbo;
    blit.srcX1 = colorTexture->realWidth;
    blit.srcY1 = colorTexture->realHeight;
    blit.dstX1 = resolveTexture->realWidth;
    blit.dstY1 = resolveTexture->realHeight;
    blit.mask = COLOR_BUFFER_BIT;
    blit.filter = NEAREST;
    gpu->blitFramebuffers(blit);
    gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
    FrameBufferRegistry::instance().bindCurrent();
    resolved = 1;
}

TextureCacheEntry* FrameBuffer::copyColorTexture() {
    if (colorCopyValid != 0)
        return copyTexture;
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || colorTexture == nullptr)
        return colorTexture;
    const bool msaa = multisampling();
    if (copyTexture == nullptr) {
        copyFbo = fbgpu::createFramebuffer();
        copyTexture = fbgpu::createTexture(msaa);
        describeTexture(startAddress, width, scale, heightForWidth(width), colorTexture->format,
                        colorTexture->size, copyTexture);
        attachTexture(copyTexture, 0, copyFbo, msaa);
        if (msaa && copyTexture != nullptr)
            copyTexture->frameBufferTexture = 2;
    }
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = fbo;
    blit.drawBuffer = copyFbo;
    blit.srcX1 = blit.dstX1 = colorTexture->realWidth;
    blit.srcY1 = blit.dstY1 = colorTexture->realHeight;
    blit.mask = COLOR_BUFFER_BIT;
    blit.filter = NEAREST;
    gpu->blitFramebuffers(blit);
    gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
    FrameBufferRegistry::instance().bindCurrent();
    colorCopyValid = 1;
    return copyTexture;
}

TextureCacheEntry* FrameBuffer::copyTileRegion(u32 t) {
    graphics::ContextImpl* gpu = fbgpu::context();
    if (gpu == nullptr || colorTexture == nullptr ||
        !graphicsFeatures[graphics::BackendFeature::FRAMEBUFFER_BLIT])
        return colorTexture;
    if (tileCopyFbo.isNull())
        tileCopyFbo = fbgpu::createFramebuffer();
    const TileDescriptor* tile = geometryState.textureTiles[t & 1];
    if (tile == nullptr || tile->lrs < tile->uls || tile->lrt < tile->ult)
        return colorTexture;
    const u32 w = tile->lrs - tile->uls + 1;
    const u32 h = tile->lrt - tile->ult + 1;
    const bool reuse =
        tileCopyTexture != nullptr && tileCopyTexture->size == colorTexture->size &&
        static_cast<u32>(tileCopyTexture->clampWidth) * tileCopyTexture->clampHeight == w * h;
    if (!reuse) {
        fbgpu::releaseTexture(tileCopyTexture);
        tileCopyTexture = fbgpu::createTexture(false);
        if (tileCopyTexture == nullptr)
            return colorTexture;
        describeTexture(startAddress, w, scale, h, colorTexture->format, colorTexture->size,
                        tileCopyTexture);
        tileCopyTexture->clampS = (tile->cms >> 1) & 1;
        tileCopyTexture->clampT = (tile->cmt >> 1) & 1;
        tileCopyTexture->offsetS = tileCopyTexture->offsetT = 0.0f;
        attachTexture(tileCopyTexture, t, tileCopyFbo, false);
    }
    const s32 x0 = static_cast<s32>(scale * colorTexture->offsetS);
    const s32 y0 = static_cast<s32>(scale * colorTexture->offsetT);
    const s32 cw = std::min<s32>(tileCopyTexture->realWidth, colorTexture->realWidth - x0);
    const s32 ch = std::min<s32>(tileCopyTexture->realHeight, colorTexture->realHeight - y0);
    graphics::ObjectId read = fbo;
    if (graphicsFeatures[graphics::BackendFeature::OPENGL_ES] &&
        colorTexture->frameBufferTexture == 2) {
        resolveMSAA(true);
        read = resolveFbo;
    }
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = read;
    blit.drawBuffer = tileCopyFbo;
    blit.srcX0 = x0;
    blit.srcY0 = y0;
    blit.srcX1 = x0 + cw;
    blit.srcY1 = y0 + ch;
    blit.dstX1 = cw;
    blit.dstY1 = ch;
    blit.mask = COLOR_BUFFER_BIT;
    blit.filter = NEAREST;
    gpu->blitFramebuffers(blit);
    gpu->bindFramebuffer(READ_FRAMEBUFFER, fbgpu::windowFramebuffer());
    FrameBufferRegistry::instance().bindCurrent();
    return tileCopyTexture;
}

namespace {

f32 shiftScale(u32 shift) {
    if (shift > 10)
        return static_cast<f32>(1u << (16 - std::min<u32>(shift, 16)));
    if (shift > 0)
        return 1.0f / static_cast<f32>(1u << shift);
    return 1.0f;
}

} // namespace

TextureCacheEntry* FrameBuffer::textureForTile(u32 t) {
    t &= 1;
    const u32 hacks = currentSettings.generalEmulation.gameHacks;
    const bool depth = isDepthBuffer != 0 &&
                       rdpState.colorImage.address == rdpState.depthImageAddress &&
                       depthBuffer != nullptr && (hacks & GameHack::DepthImageAsColour) == 0;
    TextureCacheEntry* texture = depth ? depthBuffer->depthTexture : colorTexture;
    if (texture == nullptr)
        return nullptr;
    if (FrameBufferRegistry::instance().current == this) {
        if (graphicsFeatures[graphics::BackendFeature::TEXTURE_BARRIER]) {
            if (graphics::ContextImpl* gpu = fbgpu::context())
                gpu->textureBarrier();
        } else if (graphicsFeatures[graphics::BackendFeature::FRAMEBUFFER_BLIT]) {
            texture = depth ? depthBuffer->depthTextureCopy(this) : copyColorTexture();
            if (texture == nullptr)
                return nullptr;
        }
    }
    const TileDescriptor* tile = geometryState.textureTiles[t];
    if (tile == nullptr)
        return texture;
    const u32 shift = size > 0 ? size - 1 : 0;
    const u32 pixel =
        tile->imageAddress >= startAddress ? (tile->imageAddress - startAddress) >> shift : 0;
    const u32 w = std::max(width, 1u);
    f32 offsetS = static_cast<f32>(pixel % w);
    f32 offsetT = static_cast<f32>(pixel / w);
    if (loadType == 1) {
        offsetS += static_cast<f32>(loadUls);
        offsetT += static_cast<f32>(loadUlt);
    }
    texture->offsetS = offsetS;
    texture->offsetT = offsetT;
    if (!depth && texture != colorTexture) {
        // The tile copy takes its origin from the colour texture: give it this call's offsets.
        colorTexture->offsetS = offsetS;
        colorTexture->offsetT = offsetT;
    }
    if (!depth && ((tile->cms & 2) == 0 || (tile->cmt & 2) == 0))
        texture = copyTileRegion(t);
    if (texture == nullptr)
        return nullptr;
    texture->scaleS = texture->realWidth != 0 ? scale / texture->realWidth : 0.0f;
    texture->scaleT = texture->realHeight != 0 ? scale / texture->realHeight : 0.0f;
    texture->tileScaleS = shiftScale(tile->shifts);
    texture->tileScaleT = shiftScale(tile->shiftt);
    return texture;
}
