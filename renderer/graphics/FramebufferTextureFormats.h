// The GL formats per use (colour, monochrome, depth, depth image, look-up tables, noise) of the
// flavour in use.
#pragma once
#include "core/Types.h"

namespace graphics {

// Each group: internal format, format, type, bytes per pixel.  All ones means unset.
class FramebufferTextureFormats {
  public:
    virtual ~FramebufferTextureFormats() = default;
    virtual void initFormats() = 0;

    u32 colorInternalFormat = ~0u, colorFormat = ~0u, colorType = ~0u, colorFormatBytes = 0;
    u32 monochromeInternalFormat = ~0u, monochromeFormat = ~0u, monochromeType = ~0u,
        monochromeFormatBytes = 0;
    u32 depthInternalFormat = ~0u, depthFormat = ~0u, depthType = ~0u, depthFormatBytes = 0;
    u32 depthImageInternalFormat = ~0u, depthImageFormat = ~0u, depthImageType = ~0u,
        depthImageFormatBytes = 0;
    u32 lutInternalFormat = ~0u, lutFormat = ~0u, lutType = ~0u, lutFormatBytes = 0;
    u32 noiseInternalFormat = ~0u, noiseFormat = ~0u, noiseType = ~0u, noiseFormatBytes = 0;
};

} // namespace graphics
