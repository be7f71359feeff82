// The screen output: VI register decoding and drawing the shown frame buffer into the window.
#include "framebuffer/ScreenOutput.h"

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
#include "framebuffer/PostProcessor.h"
#include "framebuffer/ScreenWindow.h"
#include "textures/N64TextureCache.h"

using namespace graphicsParameters;

namespace {

// Shows the emulated picture in the window. For a frame, render decodes the VI registers into an
// area, finds the frame buffer that holds the VI origin, works out which of its lines and columns
// are visible, post-processes it, converts the placement to window coordinates, copies and
// presents. With overscan on, the copy goes to an intermediate target that a second pass crops
// into the window, so that target has to be prepared before any coordinates are computed. The
// interlace state lives in the registry and carries over from frame to frame. With frame buffer
// emulation off, the last buffer in the registry is shown instead.
u32 vi(u32* reg) {
    return readHostRegister(reg);
}

// The buffer after every post-processing pass: the post-processor's own buffer, or the buffer
// itself when no pass is on.
FrameBuffer* postProcess(FrameBuffer* buffer) {
    return PostProcessor::instance().process(buffer);
}

// Cuts toward zero, so 2.9 becomes 2 and -1.5 becomes -1.
s32 trunc(f32 value) {
    return static_cast<s32>(value);
}

} // namespace

// Writes area only on success. The field state is updated before the rejecting checks, so it moves
// on even for frames that give no picture.
bool ViOutputState::decode(ViOutputArea& area) {
    const HostRegisterPointers& r = hostRegisters;
    const u32 status = vi(r.VI_STATUS_REG);
    const u32 vSync = vi(r.VI_V_SYNC_REG) & 0x3FF;
    const bool pal = vSync > 550;
    const s32 h0 = pal ? 128 : 108;
    const s32 v0 = pal ? 44 : 34;

    // The start is in the high half and the end in the low half: 0x006C02EC runs from 108 to 748,
    // which on NTSC gives w = 640 and h = 0.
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
        // Decided once, on the second frame in a row that reaches this branch: 1 if the line
        // parity changed between the two frames, 0 if it stayed the same. Until then a negative
        // mode leaves odd false.
        if (primed != 0 && fieldMode < 0)
            fieldMode = parity != lastFieldParity ? 1 : 0;
        // Mode 1 trusts the parity. Mode 0 goes by the vertical start: a repeated start flips the
        // field, otherwise the smaller start is the odd one, so 37 followed by 35 gives an odd
        // field.
        if (fieldMode == 1)
            odd = parity == 0;
        else if (fieldMode == 0)
            odd = vs == lastVStart ? oddField == 0 : vs < lastVStart;
        // The remembered values are replaced only after the comparisons above have used them.
        oddField = odd ? 1 : 0;
        primed = 1;
        lastVStart = vs;
        lastFieldParity = parity;
    } else {
        // Forgets the last parity as a basis for comparison, so a later interlaced frame is not
        // judged against a stale one. A mode already decided is kept.
        primed = 0;
        oddField = 0;
    }

    s64 yFraction = (vi(r.VI_Y_SCALE_REG) >> 16) & 0xFFF;
    u32 leftCrop = 8;
    // A picture that begins left of the screen loses its hidden part: a start of 98 on NTSC gives
    // h = -10, so a width of 650 becomes 640 at column 0 and no further left crop is taken.
    if (h < 0) {
        w += h;
        h = 0;
        leftCrop = 0;
    }
    // Lines above the screen are skipped in the source instead: v = -2 with a scale of 1024 adds
    // 2048 to the fraction, which is two source lines in units of 1/1024.
    if (v < 0) {
        yFraction -= static_cast<s64>(v) * yScale;
        v = 0;
    }
    s32 lines = span >> 1;
    // Has to be computed before w is limited below; afterwards h + w could not exceed 640 and the
    // crop would be 7 in any case.
    const u32 rightCrop = h + w > 640 ? 0 : 7;
    w = std::min(w, 640 - h);
    lines = std::min(lines, 625 - v);

    // An unset sync register of 0 gives -34 here and is rejected as no picture.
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

// Chooses between the two ways of showing a frame. When decoding fails a black frame is presented,
// but when no usable buffer holds the origin the function returns without presenting.
void ScreenOutput::render() {
    if (currentSettings.frameBufferEmulation.enable == 0) {
        presentLastBuffer();
        return;
    }
    ViOutputArea area;
    if (!decodePicture(area)) {
        presentBlackFrame();
        return;
    }
    FrameBuffer* shown = m_registry.findBufferContaining(area.origin);
    if (shown == nullptr || shown->colorTexture == nullptr || shown->width == 0)
        return;
    // Comes first because it sets targetScale and targetWidth, which the scale below and
    // mapToWindow read.
    prepareOverscanTarget(*shown);

    const bool overscan = m_registry.overscan != 0;
    // Target rows for one picture line: a window 960 high gives 4 on NTSC, while the overscan
    // target uses its own buffer scale.
    const f32 yToWindow =
        overscan ? m_registry.targetScale
                 : static_cast<f32>(ScreenWindow::instance().height) / (area.pal != 0 ? 288 : 240);
    // Placement uses the original buffer, whose start address and width relate to the VI origin;
    // the processed buffer supplies just the texture and scale for the copy.
    const Placement place = placePicture(area, *shown);
    FrameBuffer* processed = postProcess(shown);
    CopyRectParams copy;
    if (!mapToWindow(area, place, *processed, yToWindow, copy)) {
        // The picture is wider than the buffer: drop it so it is made again from RDRAM.
        m_registry.deleteBufferAt(shown->startAddress);
        return;
    }
    if (!blit(place, *processed, yToWindow, copy))
        return;
    if (overscan && m_registry.overscanTexture != nullptr)
        drawOverscanPass(area);
    present(overscan ? 0 : m_registry.screenOffsetX);
}

bool ScreenOutput::decodePicture(ViOutputArea& area) {
    if (!m_registry.viOutputState.decode(area))
        return false;
    // Zero here would lead to a division by zero when mapToWindow divides by the x scale, so such
    // frames are turned away early.
    if (area.viWidth != 0 && area.xScale != 0)
        return true;
    // Nothing of the image can be mapped onto the screen; say so once per register setting.
    static u32 reported[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    if (reported[0] != area.viWidth || reported[1] != area.xScale) {
        logMessage(LOG_LEVEL_NOTICE, "VI width %u and x scale %u give no picture\n", area.viWidth,
                   area.xScale);
        reported[0] = area.viWidth;
        reported[1] = area.xScale;
    }
    return false;
}

// Drawing goes back to the current buffer afterwards, so that rendering does not continue into the
// window.
void ScreenOutput::presentBlackFrame() {
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
    fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
    ScreenWindow::instance().presentFrame();
    if (m_registry.current != nullptr)
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, m_registry.current->fbo);
}

void ScreenOutput::prepareOverscanTarget(const FrameBuffer& shown) {
    FrameBufferRegistry& r = m_registry;
    if (r.overscan == 0)
        return;
    const TextureCacheEntry* color = shown.colorTexture;
    // The target is kept while its size and scale match the shown buffer, and is otherwise
    // released and built anew.
    if (r.overscanTexture != nullptr && r.overscanTexture->width == color->width &&
        r.overscanTexture->height == color->height && r.targetScale == shown.scale)
        return;
    fbgpu::releaseTexture(r.overscanTexture);
    r.overscanTexture = fbgpu::createTexture(false);
    FrameBuffer::describeTexture(0, shown.width, shown.scale, heightForWidth(shown.width),
                                 color->format, color->size, r.overscanTexture);
    FrameBuffer::attachTexture(r.overscanTexture, 0, r.overscanFbo, false);
    r.targetScale = shown.scale;
    if (r.overscanTexture != nullptr) {
        r.targetWidth = r.targetBufferWidth = r.overscanTexture->width;
        r.targetBufferHeight = r.overscanTexture->height;
    }
}

// Finds the part of the buffer to show and the screen lines it covers, in unscaled units. The
// shown buffer's width must not be 0; render checks that before calling.
ScreenOutput::Placement ScreenOutput::placePicture(const ViOutputArea& area,
                                                   const FrameBuffer& shown) {
    Placement place;
    // The origin as a pixel index into the buffer, and the line it falls on.
    const u32 originPixel = ((area.origin - shown.startAddress) * 2) >> shown.size;
    place.firstLine = originPixel / shown.width;
    if (originPixel != 0 && shown.width == 2 * originPixel)
        place.firstLine = 1;

    // Handles an origin that is not at a line start. With a VI width and buffer width of 320,
    // pixel 330 lies 10 into a line, so the source begins at column 10; pixel 310 is 10 short of
    // the next line, so the picture is moved right by 10 instead.
    if (area.viWidth != 0 && area.viWidth != 2 * originPixel) {
        const u32 intoLine = originPixel % area.viWidth;
        if (intoLine != 0) {
            const u32 toLineEnd = area.viWidth - intoLine;
            if (toLineEnd != shown.width) {
                if (toLineEnd > shown.width / 2)
                    place.partialColumn = static_cast<s32>(intoLine);
                else
                    place.shiftX = static_cast<s32>(toLineEnd);
            }
        }
    }

    place.firstScreenLine = area.vStart;
    // Outside odd fields the picture begins one screen line higher, and in buffers larger than 320
    // x 240 one source line earlier too. The checks against 0 keep the unsigned line from wrapping
    // and the screen line from going negative.
    if (area.oddField == 0) {
        if (place.firstLine > 0 && (shown.width > 320 || shown.height > 240))
            place.firstLine -= 1;
        if (area.vStart > 0)
            place.firstScreenLine = area.vStart - 1;
    }
    // Stands after the calculations above because it replaces their results; the first screen line
    // is kept.
    if ((currentSettings.generalEmulation.gameHacks & GameHack::PictureFromLineOne) != 0) {
        place.firstLine = 1;
        place.shiftX = 0;
        place.partialColumn = 0;
    }

    // The x scale counts source pixels in 1/1024 steps: 512 over 640 visible pixels gives 320,
    // limited to the VI width.
    place.sourceWidth = std::min<s32>(static_cast<s32>(area.viWidth),
                                      static_cast<s32>((area.xScale * area.visibleWidth) >> 10));
    // The line count is restated in the buffer's own lines: 237 lines at a VI width of 640 are 474
    // lines of a buffer 320 wide.
    place.sourceLines = static_cast<s32>(
        (((static_cast<u64>(area.yScale) * area.visibleLines + area.yStartFraction) >> 10) *
         area.viWidth) /
        shown.width);

    // A picture whose last line lies past the buffer continues in the buffer that holds it.
    const u32 lastLine = std::min<u32>(shown.height > 0 ? shown.height - 1 : 0,
                                       place.sourceLines > 0 ? place.sourceLines - 1 : 0);
    // Looks up the byte just before the last shown line ends up starting. For 240 lines of 640
    // bytes and lastLine 239, an origin one line in gives offset 153599, the final byte of those
    // lines; two lines in goes past them.
    place.continuation =
        m_registry.findBufferContaining(area.origin - 1 + lastLine * shown.lineBytes());
    if (place.continuation == &shown)
        place.continuation = nullptr;
    const s32 firstLine = static_cast<s32>(place.firstLine);
    if (place.continuation != nullptr) {
        place.topLines = area.visibleLines - firstLine + place.firstScreenLine;
        place.secondLines = firstLine;
    } else {
        place.topLines = area.visibleLines + place.firstScreenLine;
        place.sourceLines += firstLine;
    }
    return place;
}

// Turns the placement into copy rectangles. On false, copy is only partly filled and must not be
// drawn.
bool ScreenOutput::mapToWindow(const ViOutputArea& area, const Placement& place,
                               const FrameBuffer& processed, f32 yToWindow, CopyRectParams& copy) {
    const ScreenWindow& window = ScreenWindow::instance();
    const TextureCacheEntry* texture = processed.colorTexture;
    const f32 scale = processed.scale;
    const f32 xs = static_cast<f32>(area.xScale) / 1024.0f;
    // Window pixels for one source pixel: with an x scale of 512, xs is 0.5, the screen spans 320
    // source pixels, and a 1280 wide window gives 4.
    const f32 xToWindow = static_cast<f32>(window.width) / (xs * 640.0f);
    const s32 h0 = area.pal != 0 ? 128 : 108;
    // Screen columns left free on the right plus the crop: an NTSC end of 748 gives 0 + 7, and an
    // end of 728 gives 20 + 7.
    const s32 rightBorder = h0 - static_cast<s32>(vi(hostRegisters.VI_H_START_REG) & 0x3FF) + 640 +
                            static_cast<s32>(area.rightCrop);

    copy.dstX0 =
        trunc(((area.hStart + static_cast<s32>(area.leftCrop)) * xs + place.shiftX) * xToWindow);
    // A negative border is raised to 0, so a picture running past the screen ends at the target's
    // edge.
    copy.dstX1 = m_registry.targetWidth - trunc(std::max(rightBorder, 0) * xs * xToWindow);
    // Takes the same left crop from the source as dstX0 takes from the window, so cropping hides
    // the edge without stretching the picture.
    copy.srcX0 = trunc(area.leftCrop * xs * scale) + trunc(place.partialColumn * scale);
    copy.srcX1 = trunc((place.partialColumn - place.shiftX + place.sourceWidth) * scale) -
                 trunc(area.rightCrop * xs * scale);
    copy.srcY0 = trunc(place.firstLine * scale);
    copy.srcY1 = std::min<s32>(texture->realHeight, trunc(place.sourceLines * scale));
    if (copy.srcX1 > texture->realWidth)
        return false;

    // The window offsets are left out for the overscan target, because drawOverscanPass adds them
    // when it draws into the window.
    const bool overscan = m_registry.overscan != 0;
    const s32 offsetX = overscan ? 0 : m_registry.screenOffsetX;
    const s32 offsetY = overscan ? 0 : m_registry.screenOffsetY;
    copy.dstX0 += offsetX;
    copy.dstX1 += offsetX;
    copy.dstY0 = trunc(place.firstScreenLine * yToWindow) + offsetY;
    copy.dstY1 = trunc(place.topLines * yToWindow) + offsetY;
    return true;
}

namespace {

// The box of the target that a copy fills, in the target's rows from the bottom: a copy from a
// source that lies inside its texture writes every pixel of its destination.  False when it may
// not, or fills nothing.
bool filledBox(const CopyRectParams& c, s32 box[4]) {
    if (c.srcX0 < 0 || c.srcY0 < 0 || c.srcX1 <= c.srcX0 || c.srcY1 <= c.srcY0 ||
        c.srcX1 > c.srcWidth || c.srcY1 > c.srcHeight || c.dstX1 <= c.dstX0 || c.dstY1 <= c.dstY0)
        return false;
    // An inverted axis is mirrored: rows 0 to 240 of a 480 high target become 240 to 480 counted
    // from the bottom.
    box[0] = c.invertX != 0 ? c.dstWidth - c.dstX1 : c.dstX0;
    box[2] = c.invertX != 0 ? c.dstWidth - c.dstX0 : c.dstX1;
    box[1] = c.invertY != 0 ? c.dstHeight - c.dstY1 : c.dstY0;
    box[3] = c.invertY != 0 ? c.dstHeight - c.dstY0 : c.dstY1;
    return true;
}

} // namespace

// Copies the picture, and its continuation if there is one, into the window or the overscan
// target. False means there was no texture to read and nothing was drawn.
bool ScreenOutput::blit(const Placement& place, FrameBuffer& processed, f32 yToWindow,
                        CopyRectParams& copy) {
    FrameBufferRegistry& r = m_registry;
    ScreenWindow& window = ScreenWindow::instance();
    const graphics::ObjectId windowFbo = fbgpu::windowFramebuffer();
    graphics::ObjectId readFbo = processed.fbo;
    TextureCacheEntry* texture = processed.colorTexture;
    // A texture of this kind is resolved first, and both the framebuffer and the texture to read
    // are switched to the resolved pair so that they stay matched.
    if (texture->frameBufferTexture == 2) {
        processed.resolveMSAA(true);
        readFbo = processed.resolveFbo;
        texture = processed.resolveTexture;
    }
    if (texture == nullptr)
        return false;
    const graphics::ObjectId target = r.overscan != 0 ? r.overscanFbo : windowFbo;
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, target);

    copy.srcWidth = texture->realWidth;
    copy.srcHeight = texture->realHeight;
    copy.dstWidth = r.targetBufferWidth;
    copy.dstHeight = r.targetBufferHeight;
    // The window counts rows from the bottom; the overscan pass turns its target over itself.
    copy.invertY = currentSettings.frameBufferEmulation.enableOverscan == 0 ? 1 : 0;
    copy.textures[0] = texture;
    copy.program = fbcopy::copyProgram();
    copy.filter = LINEAR;
    copy.readBuffer = readFbo;
    copy.drawBuffer = target;
    copy.plainCopy = 1;
    copy.mask = COLOR_BUFFER_BIT;

    // A second buffer continues the picture below the first.
    CopyRectParams second = copy;
    bool secondCopy = false;
    if (place.continuation != nullptr) {
        FrameBuffer* next = postProcess(place.continuation);
        TextureCacheEntry* color = next->colorTexture;
        TextureCacheEntry* secondTexture = color;
        graphics::ObjectId secondRead = next->fbo;
        if (color != nullptr && color->frameBufferTexture == 2) {
            next->resolveMSAA(false);
            secondTexture = next->resolveTexture;
            secondRead = next->resolveFbo;
        }
        if (color != nullptr && secondTexture != nullptr) {
            const s32 offsetY = r.overscan != 0 ? 0 : r.screenOffsetY;
            second.srcY0 = 0;
            second.srcY1 =
                std::min<s32>(color->realHeight, trunc(place.secondLines * processed.scale));
            second.srcWidth = secondTexture->realWidth;
            second.srcHeight = secondTexture->realHeight;
            // Starts exactly where the first copy ends, so rounding leaves neither a gap nor an
            // overlap between the two.
            second.dstY0 = copy.dstY1;
            second.dstY1 = trunc((place.topLines + place.secondLines) * yToWindow) + offsetY;
            second.textures[0] = secondTexture;
            second.readBuffer = secondRead;
            secondCopy = true;
        }
    }

    // The box the copies fill in the window.  A window surface known to be black around the
    // same box is not cleared again: on a software rasteriser that clear costs as much as the
    // copy.
    s32 box[4] = {0, 0, 0, 0};
    bool boxed = target == windowFbo && filledBox(copy, box);
    if (boxed && secondCopy) {
        s32 below[4];
        // The two boxes can be joined only if they share left and right edges and the second's top
        // meets the first's bottom; rows count upward, so that is below[3] against box[1].
        // Otherwise boxed is false and the surface is cleared.
        boxed = filledBox(second, below) && below[0] == box[0] && below[2] == box[2] &&
                below[3] == box[1];
        box[1] = below[1];
    }
    if (!boxed || !window.blackOutside(box))
        fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
    window.drawTextureCopyRect(copy);
    if (secondCopy)
        window.drawTextureCopyRect(second);
    // Holds on both paths: the surface outside the box was either just cleared or already known to
    // be black.
    if (boxed)
        window.markBlackOutside(box);
    fbgpu::bindFramebuffer(READ_FRAMEBUFFER, windowFbo);
    return true;
}

// Draws the overscan target into the window without its borders. The target's texture must exist;
// render checks this before the call.
void ScreenOutput::drawOverscanPass(const ViOutputArea& area) {
    const FrameBufferRegistry& r = m_registry;
    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    ScreenWindow& window = ScreenWindow::instance();
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, fbgpu::windowFramebuffer());
    fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
    const bool pal = area.pal != 0;
    const s32 left = pal ? fbe.overscanPalLeft : fbe.overscanNtscLeft;
    const s32 right = pal ? fbe.overscanPalRight : fbe.overscanNtscRight;
    const s32 top = pal ? fbe.overscanPalTop : fbe.overscanNtscTop;
    const s32 bottom = pal ? fbe.overscanPalBottom : fbe.overscanNtscBottom;
    const s32 fieldLines = pal ? 288 : 240;
    const f32 scale = r.targetScale;
    CopyRectParams pass;
    // Source y0 is the bottom edge and y1 the top one: the target's first line goes to the top.
    pass.srcX0 = trunc(left * scale);
    // With scale 2 and 8 lines cut at top and bottom on NTSC, the source runs from 480 - 16 = 464
    // down to 16, which turns the picture over.
    pass.srcY0 = trunc(fieldLines * scale) - trunc(bottom * scale);
    pass.srcX1 = r.targetBufferWidth - trunc(right * scale);
    pass.srcY1 = trunc(top * scale);
    pass.srcWidth = r.overscanTexture->realWidth;
    pass.srcHeight = r.overscanTexture->realHeight;
    pass.dstX0 = r.screenOffsetX;
    pass.dstY0 = r.screenOffsetY + static_cast<s32>(window.heightOffset);
    pass.dstX1 = static_cast<s32>(window.width) + r.screenOffsetX;
    pass.dstY1 =
        static_cast<s32>(window.height) + r.screenOffsetY + static_cast<s32>(window.heightOffset);
    pass.dstWidth = static_cast<s32>(window.screenWidth);
    pass.dstHeight = static_cast<s32>(window.screenHeight + window.heightOffset);
    pass.filter = LINEAR;
    pass.mask = COLOR_BUFFER_BIT;
    pass.textures[0] = r.overscanTexture;
    pass.program = fbcopy::copyProgram();
    pass.readBuffer = r.overscanFbo;
    window.drawTextureCopyRect(pass);
}

// Shows the finished window, then returns drawing to the current buffer, which the copies had
// replaced with the window.
void ScreenOutput::present(s32 offsetX) {
    ScreenWindow& window = ScreenWindow::instance();
    window.presentFrame();
    if (m_registry.current != nullptr)
        fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, m_registry.current->fbo);
    if (currentSettings.frameBufferEmulation.forceDepthBufferClear != 0)
        clearCurrentDepthAndWriteMask();
    if (graphics::ContextImpl* gpu = fbgpu::context())
        gpu->setScissor(offsetX, static_cast<s32>(window.heightOffset),
                        static_cast<s32>(window.width), static_cast<s32>(window.height));
    // The scissor was set directly on the context, so it is flagged for the next draw to apply its
    // own.
    rdpState.changed |= CHANGED_SCISSOR;
}

// Used when frame buffer emulation is off: centres the registry's last buffer in the window. With
// no buffers at all it returns without swapping.
void ScreenOutput::presentLastBuffer() {
    const auto& buffers = m_registry.allBuffers();
    if (buffers.empty())
        return;
    FrameBuffer* last = buffers.back().get();
    FrameBuffer* shown = postProcess(last);
    TextureCacheEntry* texture = shown->colorTexture;
    ScreenWindow& window = ScreenWindow::instance();
    const u32 width = window.width, height = window.height;
    const u32 screenWidth = window.screenWidth, screenHeight = window.screenHeight;
    const u32 statusBar = window.heightOffset;
    // Splits the spare width evenly: a 960 wide picture on a 1280 wide screen starts at 160. The
    // height is treated alike and then raised by the status bar.
    const s32 x = static_cast<s32>((screenWidth - width) >> 1);
    const s32 y = static_cast<s32>(((screenHeight - height) >> 1) + statusBar);
    const graphics::ObjectId windowFbo = fbgpu::windowFramebuffer();
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, windowFbo);
    fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);

    CopyRectParams copy;
    // Source rows from the top edge down to 0: the buffer is turned over into the window.
    copy.srcX0 = 0;
    copy.srcY0 = static_cast<s32>(height);
    copy.srcX1 = static_cast<s32>(width);
    copy.srcY1 = 0;
    copy.srcWidth = static_cast<s32>(width);
    copy.srcHeight = static_cast<s32>(height);
    copy.dstX0 = x;
    copy.dstY0 = y;
    copy.dstX1 = x + static_cast<s32>(width);
    copy.dstY1 = y + static_cast<s32>(height);
    copy.dstWidth = static_cast<s32>(screenWidth);
    copy.dstHeight = static_cast<s32>(statusBar + screenHeight);
    copy.textures[0] = texture;
    copy.program = fbcopy::copyProgram();
    copy.filter = LINEAR;
    copy.readBuffer = shown->fbo;
    copy.drawBuffer = windowFbo;
    copy.mask = COLOR_BUFFER_BIT;
    // Without a texture the copy is skipped, but the cleared window is still swapped in.
    if (texture != nullptr)
        window.blitRectWithFallback(copy);

    fbgpu::bindFramebuffer(READ_FRAMEBUFFER, windowFbo);
    window.drawOnScreenInfo();
    window.swapWindowBuffers();
    // The RDP modes are reset only between display lists, as a list still being processed depends
    // on them; each half can be kept by its own game setting.
    if (rspState.processingRdpList == 0) {
        const u32 hacks = currentSettings.generalEmulation.gameHacks;
        if ((hacks & GameHack::KeepOtherModeLowAtSwap) == 0)
            rdpState.otherModeL = 0;
        if ((hacks & GameHack::KeepOtherModeHighAtSwap) == 0)
            rdpState.otherModeH = 0xCFF;
    }
    ++window.swapCount;
    // Binds last rather than shown, since shown may be the post-processor's own buffer and
    // rendering has to continue in the original.
    fbgpu::bindFramebuffer(DRAW_FRAMEBUFFER, last->fbo);
    if (currentSettings.frameBufferEmulation.forceDepthBufferClear != 0)
        clearCurrentDepthAndWriteMask();
    rdpState.changed |= CHANGED_SCISSOR;
}
