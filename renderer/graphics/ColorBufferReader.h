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

    // Copies read a frame later: the owner copies a picture into one of its own copy targets
    // (slot 0 to 2), marks it here, and reads that target back at a later frame, when the copy has
    // long finished, so the read never waits on the drawing of the frame in progress.
    virtual void markCopyIssued(u32 slot) { (void)slot; }
    // Whether the copy marked in slot has finished; the wait is bounded (0.1 s), and a copy that
    // is not done by then is reported as not finished.
    virtual bool waitForCopy(u32 slot) {
        (void)slot;
        return true;
    }
    // The pixels of the bound read framebuffer as readPixels gives them, read at once: no ring,
    // no pixel buffer to wait on and no wait for the rest of the drawing.
    const u8* readPixelsNow(s32 x0, s32 y0, u32 width, u32 height, u32 size);

    TextureCacheEntry* texture() const { return colorBufferTexture; }

  protected:
    // Whole rows of the texture's real width from row y0 on; rowOffset and stride (in pixels)
    // locate the first requested row in the result.
    virtual const u8* readRaw(const ColorBufferReadParams& params, u32& rowOffset, u32& stride) = 0;
    // As readRaw, straight into memory; a reader that cannot do better reads synchronously.
    virtual const u8* readRawNow(const ColorBufferReadParams& params, u32& rowOffset, u32& stride) {
        ColorBufferReadParams now = params;
        now.sync = true;
        return readRaw(now, rowOffset, stride);
    }

    const u8* read(s32 x0, s32 y0, u32 width, u32 height, u32 size, bool sync, bool now);

    TextureCacheEntry* colorBufferTexture;
    u32 realWidth;
    u32 realHeight;
    std::vector<u8> pixelData;
    std::vector<u8> tempPixelData;
};

} // namespace graphics
