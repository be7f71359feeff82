// The drawer's entry points as the emulation core sees them.
#pragma once
#include "core/Types.h"

struct TransformedVertex;
struct FrameBuffer;

// One texture rectangle as the RDP command and frame-buffer emulation hand it to the drawer.
struct TexturedRectParams {
    f32 ulx = 0, uly = 0, lrx = 0, lry = 0; // colour-image pixels
    f32 dsdx = 0, dtdy = 0;                 // texels per pixel
    s16 s = 0, t = 0;                       // upper-left texture coordinates, S10.5
    bool flip = false;                      // s runs down and t across
    bool forceAdjustScale = false;
    bool fromRdpCommand = false;
    FrameBuffer* frameBuffer = nullptr; // target, or null for the VI size
};

// Every primitive that display lists and RDP commands produce reaches the drawer
// through this interface.  Each entry point has an empty default body, so the
// drawer (and the recording sink of the tests) override only what they draw.
class PrimitiveSink {
  public:
    virtual ~PrimitiveSink() = default;

    // Geometry (vertex arrays in core/VertexBuffers.h).
    // Buffers one triangle of three slots of the indexed vertex array.
    virtual void appendTriangle(u32 /*a*/, u32 /*b*/, u32 /*c*/) {}
    // Draws the buffered triangles.
    virtual void flushTriangles() {}
    // Draws the first count unindexed vertices as a triangle list.
    virtual void drawTriangleList(u32 /*count*/) {}
    // Draws the first count unindexed vertices as screen-space primitives (PRIMITIVE_* mode).
    virtual void drawScreenTriangles(u32 /*count*/, u32 /*mode*/) {}
    // Draws a line of the given width between two slots of the indexed vertex array.
    virtual void drawLineSegment(f32 /*width*/, u32 /*a*/, u32 /*b*/) {}

    // RDP rectangles.
    // A filled rectangle in colour-image pixels, in the fill colour (or the combiner's output).
    virtual void drawFilledRect(s32 /*ulx*/, s32 /*uly*/, s32 /*lrx*/, s32 /*lry*/) {}
    virtual void drawTextureRectangle(const TexturedRectParams& /*params*/) {}
    // Clears the current depth buffer (a fill rectangle on the depth image).
    virtual void clearCurrentDepthBuffer() {}
    // Draws what the texture-rectangle batcher holds.
    virtual void drawTexrectBatch() {}
    // Background strips: while set, texture rectangles are collected into one batch that the
    // strip drawer draws when it finishes.
    virtual void setBackgroundStripBatch(bool /*on*/) {}
    // A 2D background whose image is a depth image: copies that depth into the current buffer.
    virtual void copyDepthForBackground(u32 /*backgroundAddress*/) {}
};

// Modes of drawScreenTriangles (the GL primitive values).
constexpr u32 PRIMITIVE_TRIANGLES = 0x0004;
constexpr u32 PRIMITIVE_TRIANGLE_STRIP = 0x0005;

// The sink in use: the display window's drawer once it is set up, else one that draws nothing.
PrimitiveSink& primitiveSink();
// Installs a sink (the drawer at start-up, a recording one in tests); null restores the empty one.
void setPrimitiveSink(PrimitiveSink* sink);
