// Stand-ins for the enhancement filters: every pass hands the texture on unchanged (enlarged by
// pixel repetition where the mode asks for a bigger image), and nothing is down-sampled.
#include "textures/filters/TextureFilters.h"

#include "core/Log.h"

#include <atomic>

namespace {

void logStandInOnce() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        logMessage(LOG_LEVEL_NOTICE,
                   "Texture enhancement filters are not built: textures pass unchanged\n");
}

} // namespace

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

void applyTextureFilter(const u32* source, s32 width, s32 height, u32* destination, u32 options,
                        u32) {
    logStandInOnce();
    if (source == nullptr || destination == nullptr || width <= 0 || height <= 0)
        return;
    const s32 factor = textureFilterFactor(options);
    const size_t outWidth = static_cast<size_t>(width) * factor;
    for (size_t y = 0; y < static_cast<size_t>(height) * factor; ++y)
        for (size_t x = 0; x < outWidth; ++x)
            destination[y * outWidth + x] = source[(y / factor) * width + x / factor];
}

bool downsampleImage(u32*&, s32&, s32&, s32) {
    logStandInOnce();
    return false;
}
