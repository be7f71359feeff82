// The texture filter dispatcher: deposterizing, then one enhancement scaler or one smoothing or
// sharpening filter, as the options word asks.
#include "textures/filters/TextureFilters.h"

#include "core/Log.h"
#include "textures/filters/BasicFilters.h"
#include "textures/filters/Hq2x.h"
#include "textures/filters/Hq4x.h"
#include "textures/filters/Scale2xSaI.h"
#include "textures/filters/Xbrz.h"
#include "textures/hires/WorkBufferPool.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <limits>

namespace {

// Turns an options word into one filter run. applyTextureFilter checks its arguments and calls
// dispatch, which may first deposterize into two work buffers and then runs the scaler the
// enhancement mode names; only without such a mode does it look at the smoothing and sharpening
// bits. Modes in the xBRZ range share one branch, which falls back to replicate when xbrzScale
// fails. textureFilterFactor gives the enlargement per side and must agree with dispatch, since
// the destination's size follows from it.
bool isXbrzMode(u32 mode) {
    return mode >= 0x800 && mode <= 0xC00;
}

// Without the distance table xBRZ cannot run; the block copies keep the texture usable.
void replicate(const u32* source, s32 width, s32 height, u32* destination, s32 factor) {
    // Each output coordinate is divided by the factor: at factor 3, output columns 3 to 5 all read
    // source column 1.
    const size_t outWidth = static_cast<size_t>(width) * factor;
    for (size_t y = 0; y < static_cast<size_t>(height) * factor; ++y)
        for (size_t x = 0; x < outWidth; ++x)
            destination[y * outWidth + x] =
                source[(y / factor) * static_cast<size_t>(width) + x / factor];
}

// Two rounds of a horizontal and a vertical pass, swapping buffers each time. The source is only
// read, and the result ends in buffer0, where dispatch picks it up.
void deposterize(const u32* source, u32* buffer0, u32* buffer1, s32 width, s32 height) {
    deposterizeHorizontal(source, buffer1, width, 0, height);
    deposterizeVertical(buffer1, buffer0, width, height, 0, height);
    deposterizeHorizontal(buffer0, buffer1, width, 0, height);
    deposterizeVertical(buffer1, buffer0, width, height, 0, height);
}

void dispatch(const u32* source, s32 width, s32 height, u32* destination, u32 options,
              u32 threadIndex) {
    const u32 w = static_cast<u32>(width);
    if ((options & kDeposterizeBit) != 0) {
        const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
        WorkBufferPool& pool = WorkBufferPool::instance();
        u32* buffer0 = pool.threadBuffer(threadIndex, 0, count);
        u32* buffer1 = pool.threadBuffer(threadIndex, 1, count);
        // If either buffer is missing, deposterizing is skipped and the filters work on the
        // original pixels.
        if (buffer0 != nullptr && buffer1 != nullptr) {
            deposterize(source, buffer0, buffer1, width, height);
            source = buffer0;
        }
    }
    // An enhancement scaler returns straight away, so smoothing or sharpening bits set beside it
    // have no effect.
    const u32 mode = options & kEnhancementModeMask;
    switch (mode) {
    case 0x100:
        // Pitches are in bytes: 4 per source pixel, and 8 because each output row is twice as
        // wide.
        scaleX2(source, 4 * w, destination, 8 * w, width, height);
        return;
    case 0x200:
        scale2xSaI(source, destination, width, height, width);
        return;
    case 0x300:
        scaleHq2x(source, 4 * w, destination, 8 * w, width, height);
        return;
    case 0x400:
        scaleLq2x(source, 4 * w, destination, 8 * w, width, height);
        return;
    case 0x500:
        // Here the source pitch is in pixels but the output line in bytes: 4 * width pixels of 4
        // bytes.
        scaleHq4x(source, destination, width, height, width, 16 * width);
        return;
    case 0x600:
        scaleHq2xS(source, 4 * w, destination, 8 * w, width, height);
        return;
    case 0x700:
        scaleLq2xS(source, 4 * w, destination, 8 * w, width, height);
        return;
    default:
        break;
    }
    if (isXbrzMode(mode)) {
        // 0x800 gives 8 - 6 = 2 and 0xC00 gives 6, matching textureFilterFactor.
        const u32 factor = (mode >> 8) - 6;
        const XbrzConfig config{1.0, 30.0, 3.6, 2.2, 0.0};
        if (!xbrzScale(factor, source, destination, width, height, XBRZ_ARGB, &config, 0,
                       0x7FFFFFFF)) {
            // Every texture would say it again, from every stripe: once is enough.
            static std::atomic<bool> logged{false};
            // exchange returns the old value, so even when several threads fail together just one
            // of them logs.
            if (!logged.exchange(true))
                logMessage(LOG_LEVEL_ERROR,
                           "xBRZ cannot have the memory it needs (64 MiB for its colour table): "
                           "textures are enlarged without smoothing\n");
            replicate(source, width, height, destination, static_cast<s32>(factor));
        }
        return;
    }
    const u32 filter = options & kTextureFilterMask;
    // These filters keep the texture's size; any other value writes nothing to the destination.
    if (filter >= 1 && filter <= 4)
        smoothFilter(source, width, height, destination, filter & 0xF);
    else if (filter == 0x10 || filter == 0x20)
        sharpenFilter(source, width, height, destination, filter & 0xF0);
}

} // namespace

// Any case added to dispatch that enlarges needs its factor here too, or callers would size the
// destination for a factor of 1.
s32 textureFilterFactor(u32 options) {
    const u32 mode = options & kEnhancementModeMask;
    switch (mode) {
    case 0x100:
    case 0x200:
    case 0x300:
    case 0x400:
    case 0x600:
    case 0x700:
    case 0x800:
        return 2;
    case 0x500:
        return 4;
    case 0x900:
    case 0xA00:
    case 0xB00:
    case 0xC00:
        return static_cast<s32>(mode >> 8) - 6;
    default:
        return 1;
    }
}

// The table is only requested for xBRZ modes; other options succeed at once. A false result does
// not block later filtering, as dispatch has its own fallback.
bool prepareTextureFilters(u32 options) {
    if (!isXbrzMode(options & kEnhancementModeMask) || xbrzPrepareDistanceTable())
        return true;
    logMessage(LOG_LEVEL_ERROR, "Not enough memory for the xBRZ colour table (64 MiB)\n");
    return false;
}

// Capacity counts pixels, not bytes: 64 x 32 at factor 4 needs 256 * 128 = 32768. Null pointers
// and empty sizes return without writing.
void applyTextureFilter(const u32* source, s32 width, s32 height, u32* destination,
                        [[maybe_unused]] size_t destinationCapacity, u32 options, u32 threadIndex) {
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0)
        return;
    const size_t factor = static_cast<size_t>(textureFilterFactor(options));
    [[maybe_unused]] const size_t needed =
        static_cast<size_t>(width) * factor * static_cast<size_t>(height) * factor;
    // Builds with NDEBUG drop this check, which is why its inputs are marked maybe_unused.
    assert(needed <= destinationCapacity && "texture filter destination too small");
    // Nothing below throws; the guard keeps a surprise from ending a stripe thread, and so the
    // host.
    try {
        dispatch(source, width, height, destination, options, threadIndex);
    } catch (...) {
        // The destination may be partly written by then, and the caller gets no sign of the
        // failure beyond the log.
        logMessage(LOG_LEVEL_ERROR, "Texture filter 0x%04x failed on a %d x %d texture\n", options,
                   width, height);
    }
}

// For callers that state no capacity: the maximum always satisfies the assert, so they must size
// the destination themselves.
void applyTextureFilter(const u32* source, s32 width, s32 height, u32* destination, u32 options,
                        u32 threadIndex) {
    applyTextureFilter(source, width, height, destination, std::numeric_limits<size_t>::max(),
                       options, threadIndex);
}
