// One emulated colour image kept as a GPU frame buffer.
#pragma once
#include <vector>

#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

struct TextureCacheEntry;
struct EmulatedDepthBuffer;

// Lines of a colour texture for an image of the given width: 480 (580 on PAL) for hi-res or
// interlaced output, else 240 (290 on PAL).
u16 heightForWidth(u16 width);
// Whole lines of lineBytes bytes from the address that fit below the end of RDRAM (at most lines).
u32 linesInRDRAM(u32 address, u32 lines, u32 lineBytes);

// Marker words written into the RDRAM of an auxiliary buffer that is not copied back.
inline constexpr u32 RDRAM_MARKER_WORDS[4] = {0xDEADBEEF, 0xFEEDF00D, 0xCAFED00D, 0xBAADC0DE};
// RDRAM comparisons ignore the lowest bit of each 16-bit half (5551 alpha or coverage).
inline constexpr u32 RDRAM_COMPARE_MASK = 0xFFFEFFFE;

struct FrameBuffer {
    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // Sets the buffer up for a colour image; the GPU objects are made here on first use, so a
    // buffer built without a graphics context holds only its RDRAM description.
    void init(u32 address, u16 format, u16 size, u16 width, bool cfb);
    void updateEndAddress();
    // Records what the buffer's RDRAM holds now: a snapshot, or marker words for an auxiliary
    // buffer that is not copied back.
    void saveRDRAMState();
    // Whether RDRAM still holds what the buffer recorded; unforced checks run once per frame.
    bool matchesRDRAM(bool force);
    void resolveMSAA(bool force);
    TextureCacheEntry* copyColorTexture();
    TextureCacheEntry* copyTileRegion(u32 tile);
    // The texture a tile (0 or 1) samples when it reads this buffer, offsets and scales set.
    TextureCacheEntry* textureForTile(u32 tile);

    static void describeTexture(u32 address, u32 width, f32 scale, u32 textureHeight, u16 format,
                                u16 size, TextureCacheEntry* entry);
    static void attachTexture(TextureCacheEntry* entry, u32 unit, graphics::ObjectId framebuffer,
                              bool multisampled);

    // Bytes per line of the image.
    u32 lineBytes() const { return (width << size) >> 1; }

    u32 startAddress = 0;
    u32 endAddress = 0;
    u32 size = 0; // pixel-size code: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    u32 width = 0;
    u32 height = 0;
    u32 offsetX = 0;
    u32 offsetY = 0;
    u32 swapCount = 0;
    f32 scale = 0.0f;
    u8 copiedToRDRAM = 0;
    u8 rdramMarkerWritten = 0;
    u8 rdramFilled = 0;
    u8 modified = 0;
    u8 cfb = 0;
    u8 isDepthBuffer = 0;
    u8 rdramImageCopied = 0;
    u8 drawnInRDRAM = 0;
    u8 completed = 0;
    u8 colorCopyValid = 0;
    // Pixels were written straight into the image's RDRAM (2D YUV objects): the colour copy to
    // RDRAM must leave them.
    u8 skipCopyToRdram = 0;
    u32 loadUls = 0;
    u32 loadUlt = 0;
    u32 loadType = 0;
    graphics::ObjectId fbo;
    TextureCacheEntry* colorTexture = nullptr;
    EmulatedDepthBuffer* depthBuffer = nullptr;
    graphics::ObjectId resolveFbo;
    TextureCacheEntry* resolveTexture = nullptr;
    u8 resolved = 0;
    graphics::ObjectId tileCopyFbo;
    TextureCacheEntry* tileCopyTexture = nullptr;
    graphics::ObjectId copyFbo;
    TextureCacheEntry* copyTexture = nullptr;
    std::vector<u8> rdramCopy;
    u32 fillColor = 0;
    u32 fillX0 = 0, fillY0 = 0, fillX1 = 0, fillY1 = 0;
    u32 lastCheckSwapCount = 0;

    // The texture load's own flag: the other buffer's image still has to be copied to the depth
    // image.
    u8 depthCopyPending = 0;
};
