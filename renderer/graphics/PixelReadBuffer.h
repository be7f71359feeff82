// A GPU buffer that pixels are read into and mapped from (the depth-buffer copies use it).
#pragma once
#include "core/Types.h"

namespace graphics {

class PixelReadBuffer {
  public:
    virtual ~PixelReadBuffer() = default;
    // Reads into the buffer at offset 0; bind first.
    virtual void readPixels(s32 x, s32 y, u32 width, u32 height, u32 format, u32 type) = 0;
    // Maps at most the buffer's size; null when the map fails.
    virtual const void* mapRange(u32 offset, u32 length) = 0;
    virtual void unmap() = 0;
    virtual void bind() = 0;
    virtual void unbind() = 0;
};

} // namespace graphics
