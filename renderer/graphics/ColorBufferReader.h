// Reads a colour buffer back into tightly packed pixels, synchronously or through a ring of
// buffers.
#pragma once
#include "core/Types.h"
#include "renderer/graphics/ContextImpl.h"
#include <vector>

namespace graphics {

class ColorBufferReader {
  public:
    // width, height and bytes describe the colour-buffer texture; both vectors get its byte size.
    ColorBufferReader(TextureCacheEntry* texture, u32 realWidth, u32 realHeight, u32 textureBytes);
    virtual ~ColorBufferReader() = default;

    // width x height pixels from (x0, y0), tightly packed, or null.  size is the N64 pixel size
    // code: below 2 the monochrome formats are read, else the colour formats.  An asynchronous
    // read returns the rows of an earlier read.
    virtual const u8* readPixels(s32 x0, s32 y0, u32 width, u32 height, u32 size, bool sync);
    // Ends a read whose result the caller has consumed.
    virtual void finishRead() {}

    TextureCacheEntry* texture() const { return colorBufferTexture; }

  protected:
    // Whole rows of the texture's real width from row y0 on; rowOffset and stride (in pixels)
    // locate the first requested row in the result.
    virtual const u8* readRaw(const ColorBufferReadParams& params, u32& rowOffset, u32& stride) = 0;

    TextureCacheEntry* colorBufferTexture;
    u32 realWidth;
    u32 realHeight;
    std::vector<u8> pixelData;
    std::vector<u8> tempPixelData;
};

} // namespace graphics
