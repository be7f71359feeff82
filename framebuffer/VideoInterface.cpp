// VI emulation: the output size from the VI registers, the frame-rate counters and the screen
// update that decides when a picture is shown.
#include "framebuffer/VideoInterface.h"

#include <chrono>
#include <cmath>

#include "core/GameHacks.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/GpuAccess.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/ScreenWindow.h"

// Drives one screen update per call: it counts the interrupt, serves a pending window request, and
// compares the VI origin with the one last shown to decide whether the output size must be
// recomputed. With frame-buffer emulation on, the swap mode then decides whether to upload
// CPU-written lines and draw; with it off, a newly finished list is enough. The stored last origin
// moves only when a picture is drawn, so it links one update to the next. Recomputing the size can
// delete frame buffers, so buffer pointers must be looked up again afterwards.
u64 monotonicNanoseconds() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

void resetFrameRateCounters() {
    const SettingsRecord::OnScreenDisplay& osd = currentSettings.onScreenDisplay;
    frameRateCounters = FrameRateCounters{};
    frameRateCounters.active = osd.showVIS != 0 || osd.showFPS != 0 || osd.showPercent != 0;
    // Without a start time the first window would reach back to the clock's epoch and give rates
    // near zero.
    frameRateCounters.lastTime = monotonicNanoseconds();
}

void updateVIDimensions() {
    const HostRegisterPointers& r = hostRegisters;
    // The PAL test below masks this register with 0x3FF: 1575 would leave 551 and count as PAL,
    // while 2100 leaves 52 and does not. The host's own register is changed, not a copy.
    if (readHostRegister(r.VI_V_SYNC_REG) == 1575)
        writeHostRegister(r.VI_V_SYNC_REG, 2100);
    const u32 xScaleReg = readHostRegister(r.VI_X_SCALE_REG);
    const f32 xs = static_cast<f32>(xScaleReg & 0xFFF) / 1024.0f;
    const u32 ys = readHostRegister(r.VI_Y_SCALE_REG) & 0xFFF;
    const u32 vStartReg = readHostRegister(r.VI_V_START_REG);
    const u32 vEnd = vStartReg & 0x3FF;
    const u32 vStart = (vStartReg >> 16) & 0x3FF;

    const u8 wasInterlaced = viState.interlaced;
    // A zero width never replaces the remembered one, so a blank period between two pictures
    // doesn't hide a width change.
    if (viState.width != 0)
        viState.lastWidth = viState.width;
    // Start and end are in half-lines and the scale is 2.10 fixed point: 37 to 511 at scale 0x400
    // gives 474 / 2 = 237 lines. An end at or before the start gives 0 instead of wrapping.
    viState.realHeight = vEnd > vStart ? (((vEnd - vStart) >> 1) * ys) >> 10 : 0;
    const u32 widthReg = readHostRegister(r.VI_WIDTH_REG);
    viState.width = widthReg;
    viState.interlaced = (readHostRegister(r.VI_STATUS_REG) & 0x40) != 0 ? 1 : 0;
    if (viState.interlaced != 0) {
        // An interlaced width register can span several lines. With an x scale of 0x200 the limit
        // is 320, so a width of 640 gives n = 2: the width becomes 320 and the line count doubles.
        // A zero scale gives limit 0 and skips the division.
        const f32 limit = (xScaleReg & 0x1FF) != 0 ? 640.0f : 640.0f * xs;
        if (limit > 0.0f && static_cast<f32>(widthReg) > limit) {
            const u32 n = static_cast<u32>(std::floor(static_cast<f32>(widthReg) / limit + 0.5f));
            if (n != 0) {
                viState.width = widthReg / n;
                viState.realHeight *= n;
            }
        }
        if ((viState.realHeight & 1) != 0)
            viState.realHeight -= 1;
    }
    viState.pal = (readHostRegister(r.VI_V_SYNC_REG) & 0x3FF) > 550 ? 1 : 0;

    if (viState.pal != 0 && vEnd > vStart && vEnd - vStart > 478) {
        viState.height = static_cast<u32>(static_cast<f32>(viState.realHeight) * 1.0041841f);
        if (viState.height > 576)
            viState.height = viState.realHeight = 576;
    } else {
        // Stretches the line count slightly, so that 237 lines become 240. The cap sets both
        // heights, keeping the upload's line count within the output size.
        viState.height = static_cast<u32>(static_cast<f32>(viState.realHeight) * 1.0126582f);
        if (viState.height > 480)
            viState.height = viState.realHeight = 480;
    }
    if ((viState.height & 1) != 0)
        viState.height -= 1;

    if (currentSettings.frameBufferEmulation.enable != 0) {
        FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
        // The last origin still names the picture shown before this update, so its depth buffer is
        // checked against the new width.
        const FrameBuffer* shown = frameBuffers.findBufferContaining(viState.lastOrigin);
        const EmulatedDepthBuffer* depth = shown != nullptr ? shown->depthBuffer : nullptr;
        const bool widthChanged = viState.width != 0 && viState.width != viState.lastWidth;
        if (viState.interlaced != wasInterlaced || widthChanged ||
            (viState.interlaced == 0 && depth != nullptr && depth->width != viState.width)) {
            // Both the old and the new width are purged, so no buffer made under the former layout
            // is found again at the new size.
            frameBuffers.deleteBuffersOfWidth(viState.lastWidth);
            frameBuffers.deleteBuffersOfWidth(viState.width);
            DepthBufferRegistry& depthBuffers = DepthBufferRegistry::instance();
            depthBuffers.deleteAll();
        }
    }
    viState.rwidth = viState.width != 0 ? 1.0f / static_cast<f32>(viState.width) : 0.0f;
    viState.rheight = viState.height != 0 ? 1.0f / static_cast<f32>(viState.height) : 0.0f;
}

namespace {

void setWindowScales(ScreenWindow& window) {
    // With an unknown VI size the former scales stay, which also avoids dividing by zero.
    if (viState.width == 0 || viState.height == 0)
        return;
    window.scaleX = static_cast<f32>(window.width) / static_cast<f32>(viState.width);
    window.scaleY = static_cast<f32>(window.height) / static_cast<f32>(viState.height);
}

// The full-screen and resize requests rebuild the render data around the window change.
bool serveWindowRequests(ScreenWindow& window) {
    // One request is served per call, full screen first; a resize raised as well waits for the
    // next update. The GPU objects go before the window changes and return once the new scales are
    // set.
    if (window.toggleFullscreenRequested) {
        window.destroyRenderData();
        window.toggleFullscreen();
        setWindowScales(window);
        window.createRenderData();
        window.toggleFullscreenRequested = false;
        return true;
    }
    if (window.resizeRequested) {
        window.destroyRenderData();
        // A refused resize starts the context again, so that the render data below is created in a
        // current one.
        if (!window.resizeWindow())
            window.startContext();
        setWindowScales(window);
        window.createRenderData();
        window.resizeRequested = false;
        return true;
    }
    return false;
}

// Lines of the shown image that the CPU wrote, brought over to its GPU buffer.
void uploadCpuWrites(u32 origin, bool cpuWrote) {
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    // A buffer left with no written addresses is released, and nothing is uploaded in this call.
    if (upload.buffer != nullptr && !upload.hasWrittenAddresses()) {
        upload.buffer = nullptr;
        return;
    }
    if (upload.buffer == nullptr &&
        (cpuWrote ||
         (currentSettings.frameBufferEmulation.copyFromRDRAM != 0 && fbInfoRequested == 0)))
        upload.buffer = frameBuffers.findBufferContaining(origin);
    FrameBuffer* target = upload.buffer;
    if (target == nullptr || target->size < 2)
        return;
    u32 lines = 0;
    // A buffer starting exactly at the origin uses the VI's line count, but is skipped while the
    // colour image is marked changed. When the origin lies inside the buffer, the height is
    // derived from its width instead.
    if (target->startAddress == origin) {
        if (rdpState.colorImage.changed != 0)
            return;
        lines = viState.realHeight;
    } else {
        lines = heightForWidth(static_cast<u16>(target->width));
    }
    // Cuts the count to the lines that fit in RDRAM; zero means no upload.
    lines = linesInRDRAM(target->startAddress, lines, target->lineBytes());
    if (lines != 0)
        upload.refreshFromRDRAM(lines, cpuWrote);
}

} // namespace

void handleVIScreenUpdate() {
    if (configDialogOpen)
        return;
    FrameRateCounters& counters = frameRateCounters;
    if (counters.active != 0) {
        ++counters.viCount;
        const u64 now = monotonicNanoseconds();
        const f64 elapsed = static_cast<f64>(now - counters.lastTime) / 1e9;
        // Rates are refreshed once at least half a second has passed: 30 interrupts and 15 frames
        // in 0.5 s give 60 and 30.
        if (elapsed >= 0.5) {
            counters.vis = static_cast<f32>(counters.viCount / elapsed);
            counters.fps = static_cast<f32>(counters.frameCount / elapsed);
            counters.viCount = counters.frameCount = 0;
            counters.lastTime = now;
        }
    }

    ScreenWindow& window = ScreenWindow::instance();
    // Returning here leaves the last origin untouched, so the next update still sees a changed
    // origin.
    if (serveWindowRequests(window))
        return;
    if (window.screenshotRequested) {
        window.saveFrontBufferScreenshot();
        window.screenshotRequested = false;
    }

    const u32 origin = readHostRegister(hostRegisters.VI_ORIGIN_REG);
    // Set once the dimensions have been recomputed, so the later branches don't repeat it in the
    // same update.
    bool fresh = false;
    if (origin != viState.lastOrigin) {
        updateVIDimensions();
        window.recomputeScreenScale();
        if (counters.active != 0)
            ++counters.frameCount;
        fresh = true;
    }

    const SettingsRecord::FrameBufferEmulation& fbe = currentSettings.frameBufferEmulation;
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    if (fbe.enable != 0) {
        const u32 hacks = currentSettings.generalEmulation.gameHacks;
        FrameBuffer* shown = frameBuffers.findBufferContaining(origin);
        if (shown == nullptr) {
            // An origin in no known buffer is treated as a picture the CPU wrote.
            rdpState.changed |= CHANGED_CPU_FB_WRITE;
        } else if (fbInfoRequested == 0 && (hacks & GameHack::Wide512AtViWidth) == 0 &&
                   !shown->matchesRDRAM(true)) {
            rdpState.changed |= CHANGED_CPU_FB_WRITE;
            if (fbe.copyToRDRAM == 0 && (hacks & GameHack::WhiteFramesInRdram) == 0)
                shown->saveRDRAMState();
        }
        const bool cpuWrote = (rdpState.changed & CHANGED_CPU_FB_WRITE) != 0;
        bool show = false;
        switch (fbe.bufferSwapMode) {
        case 0:
            show = true;
            break;
        case 1:
            show = cpuWrote || origin != viState.lastOrigin;
            break;
        case 2:
            show = cpuWrote || rdpState.colorImage.changed != 0;
            break;
        default:
            break;
        }
        if (show) {
            const u32 pixelType = readHostRegister(hostRegisters.VI_STATUS_REG) & 3;
            // The CPU's picture has no buffer of the right width, so one is selected from the VI
            // registers. They are read again first, as the width can change while the origin stays
            // the same.
            if (cpuWrote && (shown == nullptr || shown->width != viState.width)) {
                if (!fresh) {
                    updateVIDimensions();
                    window.recomputeScreenScale();
                    fresh = true;
                }
                if (viState.height > 0 && pixelType > 1 && viState.width != 0)
                    frameBuffers.selectBuffer(origin, 0, static_cast<u16>(pixelType),
                                              static_cast<u16>(viState.width), true);
            }
            if (pixelType != 0 && !fresh) {
                updateVIDimensions();
                fresh = true;
            }
            // The upload must precede drawing, and the changed mark is cleared only afterwards
            // because the upload tests it.
            uploadCpuWrites(origin, cpuWrote);
            frameBuffers.renderToScreen();
            rdpState.colorImage.changed = 0;
            // Looked up anew, since the steps above may have deleted or replaced the buffer found
            // earlier.
            if (FrameBuffer* shownNow = frameBuffers.findBufferContaining(origin))
                shownNow->modified = 0;
            viState.lastOrigin = origin;
        }
    } else if ((rdpState.changed & CHANGED_RDP_LIST) != 0) {
        frameBuffers.renderToScreen();
        // Clearing the mark shows each finished list once.
        rdpState.changed &= ~CHANGED_RDP_LIST;
        viState.lastOrigin = origin;
    }

    if (viState.lastOrigin == 0xFFFFFFFF)
        fbgpu::clearColor(0.0f, 0.0f, 0.0f, 0.0f);
}
