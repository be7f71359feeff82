// The depth-buffer copy back into the RDRAM depth image, in the N64 depth format.
#pragma once
#include <memory>

#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"
#include "renderer/graphics/PixelReadBuffer.h"

struct FrameBuffer;
struct TextureCacheEntry;
class EmulatedMemory;

class DepthBufferToRDRAM {
  public:
    static DepthBufferToRDRAM& instance();
    DepthBufferToRDRAM() = default;
    DepthBufferToRDRAM(const DepthBufferToRDRAM&) = delete;
    DepthBufferToRDRAM& operator=(const DepthBufferToRDRAM&) = delete;

    // Makes the read buffer, the two copy textures and their framebuffer.
    void init();
    // Releases what init made.
    void destroy();
    // Scales the depth of the buffer holding the address down to N64 size; the address is
    // rounded down to its 4 KiB page, but not below the depth image.  With checkFrame, one scaling
    // serves the whole frame.
    bool prepareCopy(u32& address, bool checkFrame);
    // Writes the prepared depth from start up to end (exclusive) into RDRAM as N64 depth words.
    bool copyToRDRAM(u32 start, u32 end);
    // The buffer is going away: forget it.
    void forgetBuffer(const FrameBuffer* buffer);

    // 640 x 580 depth values of 4 bytes.
    static constexpr u32 READ_BUFFER_BYTES = 640 * 580 * 4;

    graphics::ObjectId copyFramebuffer;
    std::unique_ptr<graphics::PixelReadBuffer> readBuffer;
    u32 lastSwapCount = 0xFFFFFFFF;
    TextureCacheEntry* colorCopyTexture = nullptr;
    TextureCacheEntry* depthCopyTexture = nullptr;
    FrameBuffer* sourceBuffer = nullptr;
    bool unsupportedReported = false;
};

// The depth word written for a read-back depth value, or false when the value (exactly 2.0, the
// "nothing drawn" mark) leaves RDRAM as it is.  A NaN counts as depth 0.
bool depthWordForValue(f32 z, u16& word);

// Places read-back depth values (rowCount rows of width values, the first being line firstLine of
// the depth image at imageStart) into RDRAM from pixel index firstPixel on, count of them; every
// destination is taken from its N64 address and must lie in RDRAM.
void storeDepthValues(const EmulatedMemory& memory, const f32* values, u32 rowCount, u32 firstLine,
                      u32 imageStart, u32 width, u32 firstPixel, u32 count);
