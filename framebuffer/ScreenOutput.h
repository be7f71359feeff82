// The screen output: VI register decoding and drawing the shown frame buffer into the window.
#pragma once
#include "core/Types.h"

class FrameBufferRegistry;
struct FrameBuffer;
struct CopyRectParams;

// One decode of the VI registers.
struct ViOutputArea {
    s32 visibleLines = 0;
    s32 visibleWidth = 0;
    s32 vStart = 0;
    s32 hStart = 0;
    u32 yStartFraction = 0; // 2.10 fixed point
    u32 xScale = 0, yScale = 0;
    u32 viWidth = 0;
    u32 origin = 0;
    u32 leftCrop = 0;
    u32 rightCrop = 0;
    u8 oddField = 0;
    u8 pal = 0;
};

// Interlaced-field tracking of the screen output between pictures.
struct ViOutputState {
    s32 lastVStart = 0;
    s32 lastFieldParity = 0;
    u8 primed = 0;
    u8 oddField = 0;
    s32 fieldMode = -1; // -1 undecided, 1 from the current-line register, 0 from the vertical start

    // The shown screen area of the VI registers; false when they give no picture.
    bool decode(ViOutputArea& area);
};

// Shows the frame buffers in the window: the picture the VI registers describe (frame-buffer
// emulation on) or the list's one buffer centred (off). Its state (the field tracking, offsets and
// the overscan target) lives in the registry it works for.
class ScreenOutput {
  public:
    explicit ScreenOutput(FrameBufferRegistry& registry) : m_registry(registry) {}

    // Shows the VI image in the window; with frame-buffer emulation off, presentLastBuffer.
    void render();
    // Shows the list's single buffer centred (frame-buffer emulation off).
    void presentLastBuffer();

  private:
    // Where the picture comes from in the shown buffer and where it goes on the screen, in lines
    // and VI pixels.
    struct Placement {
        FrameBuffer* continuation = nullptr; // the buffer that holds the picture's last lines
        u32 firstLine = 0;
        s32 shiftX = 0;        // screen pixels the picture starts to the right
        s32 partialColumn = 0; // source pixels skipped at the left
        s32 firstScreenLine = 0;
        s32 sourceWidth = 0;
        s32 sourceLines = 0;
        s32 topLines = 0;    // screen lines the shown buffer fills
        s32 secondLines = 0; // lines taken from the continuation buffer
    };

    // The VI area to show; false (logged once per setting) when nothing of it can be mapped.
    bool decodePicture(ViOutputArea& area);
    // A cleared black frame for VI settings without a picture.
    void presentBlackFrame();
    // Keeps or remakes the overscan target for the shown buffer's texture size and scale.
    void prepareOverscanTarget(const FrameBuffer& shown);
    Placement placePicture(const ViOutputArea& area, const FrameBuffer& shown);
    // The source and destination rectangles of the first part; false when the picture is wider
    // than the buffer's texture.
    bool mapToWindow(const ViOutputArea& area, const Placement& place, const FrameBuffer& processed,
                     f32 yToWindow, CopyRectParams& copy);
    // Draws the picture (and its continuation) into the window or the overscan target; false when
    // the shown buffer has no texture to read.
    bool blit(const Placement& place, FrameBuffer& processed, f32 yToWindow, CopyRectParams& copy);
    // Crops the overscan margins from the overscan target into the window.
    void drawOverscanPass(const ViOutputArea& area);
    // Swaps the window and brings the drawing state back for the next display list.
    void present(s32 offsetX);

    FrameBufferRegistry& m_registry;
};
