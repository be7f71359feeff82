// Packing of read-back rows shared by every colour-buffer reader.
#include "renderer/graphics/ColorBufferReader.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include <algorithm>
#include <cstring>

namespace graphics {

// Both vectors are zero-filled to textureBytes here and read never resizes them, so this size is
// the limit each later copy is held to. The texture pointer is kept for texture() and is not
// deleted by this class.
ColorBufferReader::ColorBufferReader(TextureCacheEntry* texture, u32 realWidth, u32 realHeight,
                                     u32 textureBytes)
    : colorBufferTexture(texture), realWidth(realWidth), realHeight(realHeight),
      pixelData(textureBytes, 0), tempPixelData(textureBytes, 0) {}

const u8* ColorBufferReader::readPixels(s32 x0, s32 y0, u32 width, u32 height, u32 size,
                                        bool sync) {
    return read(x0, y0, width, height, size, sync, false);
}

// Passes sync as true as well as now, so params already asks for a synchronous read whichever
// override of readRawNow receives it.
const u8* ColorBufferReader::readPixelsNow(s32 x0, s32 y0, u32 width, u32 height, u32 size) {
    return read(x0, y0, width, height, size, true, true);
}

const u8* ColorBufferReader::read(s32 x0, s32 y0, u32 width, u32 height, u32 size, bool sync,
                                  bool now) {
    const FramebufferTextureFormats* formats = gfxContext.framebufferTextureFormats.get();
    // A zero realWidth would make rawRowBytes zero and the division for rowsThatFit undefined, and
    // a zero width would do the same to the later divisions by the output row size.
    if (formats == nullptr || realWidth == 0 || width == 0 || height == 0)
        return nullptr;
    ColorBufferReadParams params;
    params.x0 = static_cast<u32>(std::max(x0, 0));
    params.y0 = static_cast<u32>(std::max(y0, 0));
    params.sync = sync;
    if (size < 2) {
        params.colorFormat = formats->monochromeFormat;
        params.colorType = formats->monochromeType;
        params.colorFormatBytes = formats->monochromeFormatBytes;
    } else {
        params.colorFormat = formats->colorFormat;
        params.colorType = formats->colorType;
        params.colorFormatBytes = formats->colorFormatBytes;
    }
    // A zero pixel size gives a zero divisor too, so a format group left at its defaults ends here
    // with null.
    if (params.colorFormatBytes == 0)
        return nullptr;
    // The raw read covers whole rows of the real width, so its height is bounded by what the
    // buffers (all of the texture's byte size) can hold; a row is never wider than the texture.
    const bool floatPath = params.colorType == graphicsParameters::FLOAT && size >= 2;
    const size_t rawRowBytes = size_t(realWidth) * params.colorFormatBytes;
    // For example, 320 pixels of 4 bytes make a 1280-byte row, so a 307200-byte buffer holds 240
    // rows and a request for 300 is cut to 240.
    const u32 rowsThatFit = static_cast<u32>(pixelData.size() / rawRowBytes);
    params.width = std::min(width, realWidth);
    params.height = std::min(height, rowsThatFit);
    if (params.height == 0)
        return nullptr;

    u32 rowOffset = 0;
    u32 stride = 0;
    // The reader fills rowOffset and stride; both stay 0 until it does, and the loops below rely
    // on them to find each source row.
    const u8* ptr =
        now ? readRawNow(params, rowOffset, stride) : readRaw(params, rowOffset, stride);
    if (ptr == nullptr)
        return nullptr;
    const u32 rows = params.height;
    width = params.width;

    if (floatPath) {
        // A raw float pixel is four f32 components, hence 16 bytes. The copy is skipped when the
        // reader already delivered into tempPixelData.
        const size_t rawBytes = std::min(size_t(realWidth) * rows * 16, tempPixelData.size());
        if (ptr != tempPixelData.data())
            std::memcpy(tempPixelData.data(), ptr, rawBytes);
        const size_t outRow = size_t(width) * 4;
        const u32 outRows = static_cast<u32>(std::min<size_t>(rows, pixelData.size() / outRow));
        const auto* floats = reinterpret_cast<const f32*>(tempPixelData.data());
        const size_t floatCount = tempPixelData.size() / sizeof(f32);
        for (u32 r = 0; r < outRows; ++r) {
            const size_t first = size_t(rowOffset + r) * stride * 4;
            u8* out = pixelData.data() + r * outRow;
            // Values are clamped before scaling, and the cast truncates: 0.5 becomes 127.5 and is
            // stored as 127, while 1.7 is stored as 255. The second condition stops at the end of
            // the float buffer.
            for (size_t i = 0; i < outRow && first + i < floatCount; ++i)
                out[i] = static_cast<u8>(std::clamp(floats[first + i], 0.0f, 1.0f) * 255.0f);
        }
        return pixelData.data();
    }

    const size_t rowBytes = size_t(width) * params.colorFormatBytes;
    const u32 outRows = static_cast<u32>(std::min<size_t>(rows, pixelData.size() / rowBytes));
    // Squeezes out the gap between width and stride. memmove is needed because ptr may point into
    // pixelData itself; while stride is at least width, a destination row never lies past its
    // source, so going upward does not overwrite rows still to be read.
    for (u32 r = 0; r < outRows; ++r)
        std::memmove(pixelData.data() + r * rowBytes,
                     ptr + size_t(rowOffset + r) * stride * params.colorFormatBytes, rowBytes);
    return pixelData.data();
}

} // namespace graphics
