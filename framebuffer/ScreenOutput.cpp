// The screen output: VI register decoding and drawing the shown frame buffer into the window.
#include <algorithm>

#include "core/GameHacks.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

namespace {

u32 vi(u32* reg) {
    return readHostRegister(reg);
}

// The post-processing passes: none are built yet, so the buffer is shown as it is.
FrameBuffer* postProcess(FrameBuffer* buffer) {
    return buffer;
}

s32 trunc(f32 value) {
    return static_cast<s32>(value);
}

} // namespace

bool ViOutputState::decode(ViOutputArea& area) {
    const HostRegisterPointers& r = hostRegisters;
    const u32 status = vi(r.VI_STATUS_REG);
    const u32 vSync = vi(r.VI_V_SYNC_REG) & 0x3FF;
    const bool pal = vSync > 550;
    const s32 h0 = pal ? 128 : 108;
    const s32 v0 = pal ? 44 : 34;

    const u32 hStartReg = vi(r.VI_H_START_REG);
    const s32 hEnd = static_cast<s32>(hStartReg & 0x3FF);
    const s32 hBegin = static_cast<s32>((hStartReg >> 16) & 0x3FF);
    s32 w = hEnd - hBegin;
    s32 h = hBegin - h0;

    const u32 vStartReg = vi(r.VI_V_START_REG);
    const s32 vEnd = static_cast<s32>(vStartReg & 0x3FF);
    const s32 vs = static_cast<s32>((vStartReg >> 16) & 0x3FF);
    const s32 span = vEnd - vs;
    s32 v = (vs - v0) / 2;

    const u32 xScale = vi(r.VI_X_SCALE_REG) & 0xFFF;
    const u32 yScale = vi(r.VI_Y_SCALE_REG) & 0xFFF;
    bool odd = false;
    if ((status & 0x2) != 0 && (status & 0x40) != 0) {
        const s32 parity = static_cast<s32>(vi(r.VI_V_CURRENT_LINE_REG) & 1);
        if (primed != 0 && fieldMode < 0)
            fieldMode = parity != lastFieldParity ? 1 : 0;
        if (fieldMode == 1)
            odd = parity == 0;
        else if (fieldMode == 0)
            odd = vs == lastVStart ? oddField == 0 : vs < lastVStart;
        oddField = odd ? 1 : 0;
        primed = 1;
        lastVStart = vs;
        lastFieldParity = parity;
    } else {
        primed = 0;
        oddField = 0;
    }

    s64 yFraction = (vi(r.VI_Y_SCALE_REG) >> 16) & 0xFFF;
    u32 leftCrop = 8;
    if (h < 0) {
        w += h;
        h = 0;
        leftCrop = 0;
    }
    if (v < 0) {
        yFraction -= static_cast<s64>(v) * yScale;
        v = 0;
    }
    s32 lines = span >> 1;
    const u32 rightCrop = h + w > 640 ? 0 : 7;
    w = std::min(w, 640 - h);
    lines = std::min(lines, 625 - v);

    const s32 activeLines = static_cast<s32>(vSync) - v0;
    if (activeLines > 625) {
        logMessage(LOG_LEVEL_DEBUG, "VI_V_SYNC_REG too big\n");
        return false;
    }
    if (activeLines < 0) {
        logMessage(LOG_LEVEL_DEBUG, "vactivelines lesser than 0\n");
        return false;
    }
    if (w <= 0 || lines <= 0 || (status & 0x2) == 0)
        return false;

    area.visibleLines = lines;
    area.visibleWidth = w;
    area.vStart = v;
    area.hStart = h;
    area.yStartFraction = static_cast<u32>(yFraction);
    area.xScale = xScale;
    area.yScale = yScale;
    area.viWidth = vi(r.VI_WIDTH_REG) & 0xFFF;
    area.origin = vi(r.VI_ORIGIN_REG) & 0xFFFFFF;
    area.leftCrop = leftCrop;
    area.rightCrop = rightCrop;
    area.oddField = odd ? 1 : 0;
    area.pal = pal ? 1 : 0;
    return true;
}

void FrameBufferRegistry::renderToScreen() {
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    if (fbe.enable == 0) {
        presentLastBuffer();
        return;
    }
    DisplayWindow& window = DisplayWindow::instance();
    const graphics::ObjectId windowFbo = fbgpu::windowFramebuffer();
    ViOutputArea area;
    bool picture = viOutputState.decode(area);
    if (picture && (area.viWidth == 0 || area.xScale == 0)) {
        // Nothing of the image can be mapped onto the screen; say so once per register setting.
        static u32 reported[2] = {0xFFFFFFFF, 0xFFFFFFFF};
        if (reported[0] != area.viWidth || reported[1] != area.xScale) {
            logMessage(LOG_LEVEL_NOTICE, "VI width %u and x scale %u give no picture\n",
                       area.viWidth, area.xScale);
            reported[0] = area.viWidth;
            reported[1] = area.xScale;
        }
        picture = false;
    }
    if (!picture) {
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, windowFbo);
        fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
        window.presentFrame();
        if (current != nullptr)
            fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, current->fbo);
        return;
    }
    FrameBuffer* q = findBufferContaining(area.origin);
    if (q == nullptr || q->colorTexture == nullptr || q->width == 0)
        return;

    if (overscan != 0) {
        const TextureCacheEntry* color = q->colorTexture;
        const bool keep = overscanTexture != nullptr && overscanTexture->width == color->width &&
                          overscanTexture->height == color->height && targetScale == q->scale;
        if (!keep) {
            fbgpu::releaseTexture(overscanTexture);
            overscanTexture = fbgpu::createTexture(false);
            FrameBuffer::describeTexture(0, q->width, q->scale, heightForWidth(q->width),
                                         color->format, color->size, overscanTexture);
            FrameBuffer::attachTexture(overscanTexture, 0, overscanFbo, false);
            targetScale = q->scale;
            if (overscanTexture != nullptr) {
                targetWidth = targetBufferWidth = overscanTexture->width;
                targetBufferHeight = overscanTexture->height;
            }
        }
    }

    const s32 f = area.pal ? 288 : 240;
    const f32 sy = overscan != 0 ? targetScale : static_cast<f32>(window.height) / f;

    const u32 p = ((area.origin - q->startAddress) * 2) >> q->size;
    u32 l = p / q->width;
    if (p != 0 && q->width == 2 * p)
        l = 1;

    s32 x = 0, c = 0;
    if (area.viWidth != 0 && area.viWidth != 2 * p) {
        const u32 r = p % area.viWidth;
        if (r != 0) {
            const u32 d = area.viWidth - r;
            if (d != q->width) {
                if (d > q->width / 2)
                    c = static_cast<s32>(r);
                else
                    x = static_cast<s32>(d);
            }
        }
    }

    s32 vPrime = area.vStart;
    if (area.oddField == 0) {
        if (l > 0 && (q->width > 320 || q->height > 240))
            l -= 1;
        if (area.vStart > 0)
            vPrime = area.vStart - 1;
    }
    if ((currentSettings.generalEmulation.gameHacks & GameHack::PictureFromLineOne) != 0) {
        l = 1;
        x = 0;
        c = 0;
    }

    const s32 sw = std::min<s32>(static_cast<s32>(area.viWidth),
                                 static_cast<s32>((area.xScale * area.visibleWidth) >> 10));
    s32 sl = static_cast<s32>(
        (((static_cast<u64>(area.yScale) * area.visibleLines + area.yStartFraction) >> 10) *
         area.viWidth) /
        q->width);

    const u32 lineBytes = q->lineBytes();
    const u32 lastLine =
        std::min<u32>(q->height > 0 ? q->height - 1 : 0, sl > 0 ? static_cast<u32>(sl - 1) : 0);
    FrameBuffer* b2 = findBufferContaining(area.origin - 1 + lastLine * lineBytes);
    if (b2 == q)
        b2 = nullptr;
    s32 t = 0, g = 0;
    if (b2 != nullptr) {
        t = area.visibleLines - static_cast<s32>(l) + vPrime;
        g = static_cast<s32>(l);
    } else {
        t = area.visibleLines + vPrime;
        sl += static_cast<s32>(l);
    }

    FrameBuffer* s = postProcess(q);
    TextureCacheEntry* e = s->colorTexture;
    const f32 xs = static_cast<f32>(area.xScale) / 1024.0f;
    const f32 k = static_cast<f32>(window.width) / (xs * 640.0f);
    const s32 h0 = area.pal ? 128 : 108;
    const s32 border = h0 - static_cast<s32>(vi(hostRegisters.VI_H_START_REG) & 0x3FF) + 640 +
                       static_cast<s32>(area.rightCrop);

    CopyRectParams copy;
    copy.dstX0 = trunc(((area.hStart + static_cast<s32>(area.leftCrop)) * xs + x) * k);
    copy.dstX1 = targetWidth - trunc(std::max(border, 0) * xs * k);
    copy.srcX0 = trunc(area.leftCrop * xs * s->scale) + trunc(c * s->scale);
    copy.srcX1 = trunc((c - x + sw) * s->scale) - trunc(area.rightCrop * xs * s->scale);
    copy.srcY0 = trunc(l * s->scale);
    copy.srcY1 = std::min<s32>(e->realHeight, trunc(sl * s->scale));
    if (copy.srcX1 > e->realWidth) {
        // The picture is wider than the buffer: drop it so it is made again from RDRAM.
        deleteBufferAt(q->startAddress);
        return;
    }
    const s32 offsetX = overscan != 0 ? 0 : screenOffsetX;
    const s32 offsetY = overscan != 0 ? 0 : screenOffsetY;
    copy.dstX0 += offsetX;
    copy.dstX1 += offsetX;
    copy.dstY0 = trunc(vPrime * sy) + offsetY;
    copy.dstY1 = trunc(t * sy) + offsetY;

    graphics::ObjectId readFbo = s->fbo;
    TextureCacheEntry* texture = e;
    if (e->frameBufferTexture == 2) {
        s->resolveMSAA(true);
        readFbo = s->resolveFbo;
        texture = s->resolveTexture;
    }
    if (texture == nullptr)
        return;
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, overscan != 0 ? overscanFbo : windowFbo);
    fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);

    copy.srcWidth = texture->realWidth;
    copy.srcHeight = texture->realHeight;
    copy.dstWidth = targetBufferWidth;
    copy.dstHeight = targetBufferHeight;
    copy.invertY = fbe.enableOverscan == 0 ? 1 : 0;
    copy.textures[0] = texture;
    copy.program = fbcopy::copyProgram();
    copy.filter = LINEAR;
    copy.readBuffer = readFbo;
    copy.mask = COLOR_BUFFER_BIT;
    window.drawer().drawTextureCopyRect(copy);

    if (b2 != nullptr) {
        FrameBuffer* s2 = postProcess(b2);
        TextureCacheEntry* e2 = s2->colorTexture;
        TextureCacheEntry* texture2 = e2;
        graphics::ObjectId read2 = s2->fbo;
        if (e2 != nullptr && e2->frameBufferTexture == 2) {
            s2->resolveMSAA(false);
            texture2 = s2->resolveTexture;
            read2 = s2->resolveFbo;
        }
        if (e2 != nullptr && texture2 != nullptr) {
            copy.srcY0 = 0;
            copy.srcY1 = std::min<s32>(e2->realHeight, trunc(g * s->scale));
            copy.srcWidth = texture2->realWidth;
            copy.srcHeight = texture2->realHeight;
            copy.dstY0 = copy.dstY1;
            copy.dstY1 = trunc((t + g) * sy) + offsetY;
            copy.textures[0] = texture2;
            copy.readBuffer = read2;
            window.drawer().drawTextureCopyRect(copy);
        }
    }
    fbgpu::bindFramebuffer(READ_FRAMEBUFFER, windowFbo);

    if (overscan != 0 && overscanTexture != nullptr) {
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, windowFbo);
        fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
        const bool palMargins = area.pal != 0;
        const s32 left = palMargins ? fbe.overscanPalLeft : fbe.overscanNtscLeft;
        const s32 right = palMargins ? fbe.overscanPalRight : fbe.overscanNtscRight;
        const s32 top = palMargins ? fbe.overscanPalTop : fbe.overscanNtscTop;
        const s32 bottom = palMargins ? fbe.overscanPalBottom : fbe.overscanNtscBottom;
        const f32 scale = targetScale;
        CopyRectParams pass;
        pass.srcX0 = trunc(left * scale);
        pass.srcY0 = trunc(f * scale) - trunc(bottom * scale);
        pass.srcX1 = targetBufferWidth - trunc(right * scale);
        pass.srcY1 = trunc(top * scale);
        pass.srcWidth = overscanTexture->realWidth;
        pass.srcHeight = overscanTexture->realHeight;
        pass.dstX0 = screenOffsetX;
        pass.dstY0 = screenOffsetY + static_cast<s32>(window.heightOffset);
        pass.dstX1 = static_cast<s32>(window.width) + screenOffsetX;
        pass.dstY1 =
            static_cast<s32>(window.height) + screenOffsetY + static_cast<s32>(window.heightOffset);
        pass.dstWidth = static_cast<s32>(window.screenWidth);
        pass.dstHeight = static_cast<s32>(window.screenHeight + window.heightOffset);
        pass.filter = LINEAR;
        pass.mask = COLOR_BUFFER_BIT;
        pass.textures[0] = overscanTexture;
        pass.program = fbcopy::copyProgram();
        pass.readBuffer = overscanFbo;
        window.drawer().drawTextureCopyRect(pass);
    }

    window.presentFrame();
    if (current != nullptr)
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, current->fbo);
    if (fbe.forceDepthBufferClear != 0)
        clearCurrentDepthAndWriteMask();
    if (graphics::ContextImpl* gpu = fbgpu::context())
        gpu->setScissor(offsetX, static_cast<s32>(window.heightOffset),
                        static_cast<s32>(window.width), static_cast<s32>(window.height));
    rdpState.changed |= CHANGED_SCISSOR;
}

void FrameBufferRegistry::presentLastBuffer() {
    if (buffers.empty())
        return;
    FrameBuffer* b = buffers.back().get();
    FrameBuffer* shown = postProcess(b);
    TextureCacheEntry* e = shown->colorTexture;
    DisplayWindow& window = DisplayWindow::instance();
    const u32 w = window.width, h = window.height;
    const u32 sw = window.screenWidth, sh = window.screenHeight, status = window.heightOffset;
    const s32 x = static_cast<s32>((sw - w) >> 1);
    const s32 y = static_cast<s32>(((sh - h) >> 1) + status);
    const graphics::ObjectId windowFbo = fbgpu::windowFramebuffer();
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, windowFbo);
    fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);

    CopyRectParams copy;
    copy.srcX0 = 0;
    copy.srcY0 = static_cast<s32>(h);
    copy.srcX1 = static_cast<s32>(w);
    copy.srcY1 = 0;
    copy.srcWidth = static_cast<s32>(w);
    copy.srcHeight = static_cast<s32>(h);
    copy.dstX0 = x;
    copy.dstY0 = y;
    copy.dstX1 = x + static_cast<s32>(w);
    copy.dstY1 = y + static_cast<s32>(h);
    copy.dstWidth = static_cast<s32>(sw);
    copy.dstHeight = static_cast<s32>(status + sh);
    copy.textures[0] = e;
    copy.program = fbcopy::copyProgram();
    copy.filter = LINEAR;
    copy.readBuffer = shown->fbo;
    copy.drawBuffer = windowFbo;
    copy.mask = COLOR_BUFFER_BIT;
    if (e != nullptr)
        window.drawer().blitRectWithFallback(copy);

    fbgpu::bindFramebuffer(READ_FRAMEBUFFER, windowFbo);
    window.drawer().drawOnScreenInfo();
    window.swapWindowBuffers();
    if (rspState.processingRdpList == 0) {
        const u32 hacks = currentSettings.generalEmulation.gameHacks;
        if ((hacks & GameHack::KeepOtherModeLowAtSwap) == 0)
            rdpState.otherModeL = 0;
        if ((hacks & GameHack::KeepOtherModeHighAtSwap) == 0)
            rdpState.otherModeH = 0xCFF;
    }
    ++window.swapCount;
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, b->fbo);
    if (currentSettings.frameBufferEmulation.forceDepthBufferClear != 0)
        clearCurrentDepthAndWriteMask();
    rdpState.changed |= CHANGED_SCISSOR;
}
