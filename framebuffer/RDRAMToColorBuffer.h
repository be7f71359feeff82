// The copier that uploads colour images from RDRAM (CPU-drawn or host-written) into frame buffers.
#pragma once
#include <mutex>
#include <vector>

#include "framebuffer/FrameBuffer.h"

// Reads a colour image back from RDRAM, converts it to RGBA8 and draws it alpha-blended over its
// frame buffer.
class RDRAMToColorBuffer {
  public:
    static RDRAMToColorBuffer& instance();
    RDRAMToColorBuffer() = default;
    RDRAMToColorBuffer(const RDRAMToColorBuffer&) = delete;
    RDRAMToColorBuffer& operator=(const RDRAMToColorBuffer&) = delete;

    // Brings `height` lines of buffer's RDRAM image into its colour buffer; buffer and the
    // recorded addresses are reset afterwards whatever happened.
    void refreshFromRDRAM(u32 height, bool fullAlpha);
    // Converts the image (or the recorded pixels) into destination (width x height RGBA8 words);
    // true when something non-zero was read and is to be drawn.
    bool gatherPixels(const FrameBuffer& source, u32 height, bool fullAlpha,
                      const std::vector<u32>& addresses, u32* destination) const;

    // The host thread records its writes while the worker may consume them.
    void recordWrittenAddress(u32 address);
    bool hasWrittenAddresses();
    std::vector<u32> takeWrittenAddresses();

    // The largest image the upload texture holds.
    static constexpr u32 MAX_WIDTH = 640;
    static constexpr u32 MAX_HEIGHT = 580;

    FrameBuffer* buffer = nullptr;
    TextureCacheEntry* texture = nullptr;
    std::vector<u32> writtenAddresses;
    std::vector<u8> pixelBuffer;
    std::mutex writtenAddressesLock;
};

// An RGBA5551 pixel as R, G, B, A bytes in memory order (the low three bits of each channel 0).
u32 RGBA5551ToRGBA8888(u16 pixel, bool fullAlpha);
