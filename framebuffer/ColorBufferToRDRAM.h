// Copies between GPU colour and depth buffers and emulated RDRAM.
#pragma once
#include <memory>
#include <vector>

#include "core/Types.h"
#include "renderer/graphics/ColorBufferReader.h"
#include "renderer/graphics/ObjectId.h"

struct FrameBuffer;
struct TextureCacheEntry;
class EmulatedMemory;

// Reads a rendered colour buffer back and writes it into RDRAM in the buffer's N64 pixel format.
class ColorBufferToRDRAM {
  public:
    static ColorBufferToRDRAM& instance();
    ColorBufferToRDRAM() = default;
    virtual ~ColorBufferToRDRAM();
    ColorBufferToRDRAM(const ColorBufferToRDRAM&) = delete;
    ColorBufferToRDRAM& operator=(const ColorBufferToRDRAM&) = delete;

    // Copies the whole colour buffer that holds the address back into RDRAM after checking that
    // the host memory there is writable; false when nothing was copied.
    bool copyChecked(u32 address, bool sync);
    // Finds the buffer holding the address and leaves its lines ready to be read; the address is
    // rounded down to its 4 KiB page, but not below the buffer's start.  True: copy may follow.
    bool prepareCopy(u32& address);
    // Writes the prepared lines from start up to end (exclusive) of sourceBuffer into RDRAM;
    // false when the read-back gave nothing.
    bool copyToRDRAM(u32 start, u32 end, bool sync);
    void initBuffers();
    void destroyBuffers();
    static u32 chooseBufferWidth(u32 width);
    // The game sees a white frame in place of the rendered one.
    void fillRDRAM(FrameBuffer* buffer);
    // The buffer is going away: forget it.
    void forgetBuffer(const FrameBuffer* buffer);

    TextureCacheEntry* copyTexture = nullptr;
    graphics::ObjectId copyFramebuffer;
    FrameBuffer* sourceBuffer = nullptr;
    u32 lastSwapCount = 0xFFFFFFFF;
    u32 lastAddress = 0xFFFFFFFF;
    u32 bufferWidth = 0xFFFFFFFF;
    u32 allowedWidths[3] = {320, 480, 640};
    std::unique_ptr<graphics::ColorBufferReader> reader;

  private:
    // The asynchronous copy: each copy goes into the next target of a ring of copy targets and the
    // one made ringLength - 1 copies earlier is read back, so the read never waits on the drawing
    // of the frame in progress.  The synchronous copies keep to copyTexture (or read the buffer
    // itself at scale 1).
    struct CopyTarget {
        TextureCacheEntry* texture = nullptr;
        graphics::ObjectId framebuffer;
        bool holdsCopy = false;
    };
    bool prepare(u32& address, bool deferred);
    // Copies the prepared lines of the buffer from its framebuffer source into target.
    void copyLines(FrameBuffer& buffer, graphics::ObjectId source, u32 lines,
                   graphics::ObjectId target, const TextureCacheEntry& targetTexture);
    bool makeRing();
    void destroyRing();
    // Makes the copy into the ring that prepare left for after the read; false when none was.
    bool issuePendingCopy();
    const u8* readDeferred(u32 firstLine, u32 width, u32 lineCount, u32 size);

    CopyTarget m_ring[3];
    u32 m_ringLength = 0;
    u32 m_ringNext = 0;
    // The ring slot the next asynchronous read takes its lines from, or -1.
    s32 m_deferredSlot = -1;
    // This frame's copy into the ring, made once the older copy is read and stored, so that the
    // drawing it waits for goes on meanwhile.
    struct PendingCopy {
        FrameBuffer* buffer = nullptr;
        graphics::ObjectId source;
        u32 lines = 0;
        u32 slot = 0;
    };
    PendingCopy m_pending;
    // Rows of a ring slot that holds no copy yet: nothing to write.
    std::vector<u8> m_noRows;
    std::vector<u8> m_redRows; // an 8-bit image's bytes taken from the RGBA rows of a copy
};

// The 16-bit RDRAM pixel (RGBA5551) of a read-back RGBA8 pixel: alpha set when A is not 0.
inline u16 rgba8ToRgba5551(const u8* p) {
    return static_cast<u16>((p[0] & 0xF8) << 8 | (p[1] & 0xF8) << 3 | (p[2] >> 3) << 1 |
                            (p[3] != 0 ? 1 : 0));
}

// Places read-back colour pixels into RDRAM.  rows holds `rowCount` packed rows of `width` pixels
// (4 bytes each, or 1 byte for 8-bit images), the first being line firstLine of an image of pixel
// size `size` at bufferStart.  Pixels from pixel index firstPixel on are written, `count` of them;
// all-zero pixels are skipped.  Every destination is taken from its N64 address and must lie in
// RDRAM.
void storeColorPixels(const EmulatedMemory& memory, const u8* rows, u32 rowCount, u32 firstLine,
                      u32 bufferStart, u32 width, u32 size, u32 firstPixel, u32 count);

// Writes the buffer queued in FrameBufferRegistry::pendingRDRAMCopy, or else the depth buffer, into
// RDRAM for the CPU; false when nothing could be written.
bool copyDepthBufferToRDRAM(u32 colorImageAddress);

// Whether the host memory behind [address, address + length) of RDRAM is writable; the range is
// first cut at the end of RDRAM.
bool rdramWritable(u32 address, u32 length);
