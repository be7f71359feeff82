// The list of emulated colour buffers, the choice of the current one and the screen-output state.
#pragma once
#include <list>
#include <memory>

#include "framebuffer/FrameBuffer.h"
#include "framebuffer/ScreenOutput.h"

class FrameBufferRegistry {
  public:
    static FrameBufferRegistry& instance();
    FrameBufferRegistry() = default;
    ~FrameBufferRegistry();
    FrameBufferRegistry(const FrameBufferRegistry&) = delete;
    FrameBufferRegistry& operator=(const FrameBufferRegistry&) = delete;

    // Finds, keeps, trims, replaces or creates the buffer for a colour image and makes it current.
    void selectBuffer(u32 address, u16 format, u16 size, u16 width, bool cfb);
    // The first buffer from the front with startAddress <= address <= endAddress, or null.
    FrameBuffer* findBufferContaining(u32 address);
    // The first buffer from the front that starts at the address, or null.
    FrameBuffer* findBufferStartingAt(u32 address);
    // Deletes the first buffer that starts at the address.
    void deleteBufferAt(u32 address);
    // Leaves no current buffer and deletes every buffer of the width.
    void deleteBuffersOfWidth(u32 width);
    // Deletes every buffer whose width differs from the width (the auxiliary buffers).
    void deleteBuffersNotOfWidth(u32 width);
    // Deletes every buffer; nothing points at one afterwards.
    void deleteAll();
    // Removes or trims the buffers that overlap the current one.
    void removeOverlaps();
    // Primitives reached line y.
    void markDrawn(f32 y);
    // Binds the current buffer (or the last one of the list) for drawing.
    void bindCurrent();
    // Pairs the current depth buffer with the current colour buffer.
    void attachDepthBuffer();
    // A new buffer at the front of the list.
    FrameBuffer* addBuffer();
    // The buffers, most recently made first.
    const std::list<std::unique_ptr<FrameBuffer>>& allBuffers() const { return buffers; }
    // Deletes the least recently drawn buffers (never the current one or the one on screen) while
    // more than maxBuffers are alive or they hold more than maxBufferBytes of GPU memory.
    void enforceLimits();
    // GPU bytes of the buffers' colour, resolve and copy textures.
    u64 bufferBytes() const;

    // A game keeps a few colour images and some auxiliary ones; a list of random words makes a new
    // one with every colour-image command and would grow GPU memory without end.  The byte cap
    // leaves room for all 16 at full screen up to a 2560-wide window.
    static constexpr size_t MAX_BUFFERS = 16;
    static constexpr u64 MAX_BUFFER_BYTES = 512ull << 20;
    size_t maxBuffers = MAX_BUFFERS;
    u64 maxBufferBytes = MAX_BUFFER_BYTES;
    bool limitReported = false;

    // Shows the VI image in the window; with frame-buffer emulation off, presentLastBuffer
    // (both through the screen output, framebuffer/ScreenOutput.h).
    void renderToScreen();
    // Shows the list's single buffer centred (frame-buffer emulation off).
    void presentLastBuffer();

    FrameBuffer* current = nullptr;
    FrameBuffer* pendingRDRAMCopy = nullptr;
    s32 screenOffsetX = 0;
    s32 screenOffsetY = 0;
    f32 targetScale = 1.0f;
    s32 targetWidth = 0;
    s32 targetBufferWidth = 0;
    s32 targetBufferHeight = 0;
    u8 overscan = 0;
    graphics::ObjectId overscanFbo;
    TextureCacheEntry* overscanTexture = nullptr;
    ViOutputState viOutputState;

  private:
    // Every pointer into the list (current, pendingRDRAMCopy, the RDRAM copier's buffer and the
    // write tracker's slots) is cleared by eraseBuffer before its buffer goes.
    std::list<std::unique_ptr<FrameBuffer>> buffers;

    // Takes the buffer out of the list, clearing every pointer to it first.
    void eraseBuffer(std::list<std::unique_ptr<FrameBuffer>>::iterator position);
};

// Bracket the life of the GL context: the list and the copiers' GPU resources.
void startFrameBufferEmulation();
void stopFrameBufferEmulation();
