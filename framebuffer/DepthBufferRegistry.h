// The emulated depth buffers, the N64 depth conversion table and the depth look-up texture.
#pragma once
#include <list>
#include <memory>

#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

struct FrameBuffer;
struct TextureCacheEntry;

// The GPU depth of one depth-image address.
struct EmulatedDepthBuffer {
    EmulatedDepthBuffer() = default;
    ~EmulatedDepthBuffer();
    EmulatedDepthBuffer(const EmulatedDepthBuffer&) = delete;
    EmulatedDepthBuffer& operator=(const EmulatedDepthBuffer&) = delete;

    // Depth storage for the frame buffer (null: sized from the VI).
    void initDepthBufferTexture(FrameBuffer* frameBuffer);
    void initDepthTexture(FrameBuffer* frameBuffer, TextureCacheEntry* entry, bool multisampled);
    void initDepthImageTexture(FrameBuffer* frameBuffer, TextureCacheEntry* entry,
                               graphics::ObjectId framebuffer);
    void attachToFramebuffer(graphics::ObjectId framebuffer, u32 target);
    TextureCacheEntry* resolvedDepthTexture(FrameBuffer* frameBuffer);
    TextureCacheEntry* depthTextureCopy(FrameBuffer* frameBuffer);

    u32 address = 0;
    u32 width = 0;
    u8 cleared = 0;
    TextureCacheEntry* depthTexture = nullptr;
    graphics::ObjectId depthRenderbuffer;
    u32 depthRenderbufferWidth = 0;
    TextureCacheEntry* depthImageZTexture = nullptr;
    TextureCacheEntry* depthImageDeltaZTexture = nullptr;
    graphics::ObjectId depthImageZFramebuffer;
    graphics::ObjectId depthImageDeltaZFramebuffer;
    TextureCacheEntry* resolveTexture = nullptr;
    u8 resolved = 0;
    graphics::ObjectId copyFramebuffer;
    TextureCacheEntry* copyTexture = nullptr;
    u8 copied = 0;
};

class DepthBufferRegistry {
  public:
    static constexpr u32 DEPTH_TABLE_SIZE = 0x40000;

    static DepthBufferRegistry& instance();
    DepthBufferRegistry();
    ~DepthBufferRegistry();

    // The first buffer whose address equals it, or null.
    EmulatedDepthBuffer* findByAddress(u32 address);
    // A new zeroed buffer at the front of the list.
    EmulatedDepthBuffer* addBuffer();
    // Finds or makes the buffer of a depth-image address and makes it current.
    void selectBuffer(u32 address);
    // Clears the current depth (the GPU depth, or the depth-image textures with N64 depth compare).
    void clearCurrent();
    // Sets `cleared` of every depth buffer.
    void markAllCleared(bool value);
    // Destroys every buffer; frame buffers that pointed at one and `current` lose the pointer.
    void deleteAll();

    // Deletes the least recently selected buffers (never the current one) while more than
    // maxBuffers are alive.
    void enforceLimits();

    // A game draws with one or two depth images; a list of random words names a new one with
    // every depth-image command, each with GPU storage the size of its colour buffer.
    static constexpr size_t MAX_BUFFERS = 8;
    size_t maxBuffers = MAX_BUFFERS;
    bool limitReported = false;

    // The buffers, most recently selected first.
    const std::list<std::unique_ptr<EmulatedDepthBuffer>>& allBuffers() const { return buffers; }

    EmulatedDepthBuffer* current = nullptr;
    std::unique_ptr<u16[]> depthConversionTable;

  private:
    // Frame buffers point into the list (FrameBuffer::depthBuffer): removeBuffer and deleteAll
    // clear those pointers before a buffer goes.
    std::list<std::unique_ptr<EmulatedDepthBuffer>> buffers;

    // Removes the buffer and clears every frame buffer's pointer to it.
    void removeBuffer(EmulatedDepthBuffer* buffer);
};

// Clears the current depth and sets the depth write mask from the other mode (depth update).
void clearCurrentDepthAndWriteMask();

// The N64 depth word (3-bit exponent, 11-bit mantissa in bits 15-2) of an 18-bit depth.
u16 n64DepthWord(u32 depth18);

// The 512 x 512 look-up texture of depth words for the shaders, or null.
TextureCacheEntry*& sessionDepthLUTTexture();
inline TextureCacheEntry*& depthLUTTexture = sessionDepthLUTTexture();
// Makes depthLUTTexture where the back end has integer textures.
void createDepthLUTTexture();
