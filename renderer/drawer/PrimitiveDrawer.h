// The primitive drawer: render state from the N64 state, triangles, lines and fill rectangles.
#pragma once
#include "core/PrimitiveSink.h"
#include "core/TransformedVertex.h"
#include "core/Types.h"
#include "renderer/drawer/TexrectBatcher.h"
#include "renderer/graphics/ContextImpl.h"

struct FrameBuffer;
struct CopyRectParams;
struct BlendState;

// Kind of the last primitive set up.
enum class DrawingState : u32 { None = 0, Line = 1, Triangle = 2, Rect = 3, TexRect = 4 };

// Lines of the screen-space coordinate system for an image of width w (240 or 480, PAL 290 or
// 580): the N64's own resolution of texture rectangles.
f32 screenSpaceHeight(u32 w);

// The one object through which every emulated primitive reaches the graphics back end.  Geometry
// fills the shared vertex arrays (core/VertexBuffers.h) and calls the PrimitiveSink entry points;
// the drawer brings the GL state in line with the N64 state and submits the primitives.  It is
// the display window's member and the current primitive sink while its render data exists.
class PrimitiveDrawer : public PrimitiveSink {
  public:
    static constexpr u32 ELEMENTS_SIZE = 1024;

    PrimitiveDrawer() = default;
    ~PrimitiveDrawer() override;
    PrimitiveDrawer(const PrimitiveDrawer&) = delete;
    PrimitiveDrawer& operator=(const PrimitiveDrawer&) = delete;

    // GPU objects, programs and state of the drawer, built on the worker with the context
    // current.  Nothing is built while no graphics context is open.
    void createRenderData();
    void destroyRenderData();
    bool hasRenderData() const { return m_renderData; }

    // PrimitiveSink.
    void appendTriangle(u32 a, u32 b, u32 c) override;
    void flushTriangles() override;
    void drawTriangleList(u32 count) override;
    void drawScreenTriangles(u32 count, u32 mode) override;
    void drawLineSegment(f32 width, u32 a, u32 b) override;
    void drawFilledRect(s32 ulx, s32 uly, s32 lrx, s32 lry) override;
    void drawTextureRectangle(const TexturedRectParams& params) override;
    void drawTexrectBatch() override { texrectBatcher.drawBatch(); }
    void setBackgroundStripBatch(bool on) override { backgroundStripBatch = on; }
    void copyDepthForBackground(u32 backgroundAddress) override;
    void clearCurrentDepthBuffer() override;

    // A textured copy of the source rectangle of textures[0] (and [1]) into the destination
    // rectangle of the bound draw framebuffer with the record's program.
    void drawTextureCopyRect(const CopyRectParams& params);
    // The same copy as a framebuffer blit; a refused blit binds the two framebuffers and draws.
    void blitRectWithFallback(const CopyRectParams& params);
    // A plain one-texel-per-pixel copy made as a framebuffer blit; false when it is not one or
    // the context has no blits (it is drawn then).
    bool blitTexelForPixel(const CopyRectParams& params);

    // The on-screen display: the statistics the settings switch on, drawn into the window.
    void drawOnScreenInfo();

    // State updates, also used by the texture-rectangle paths.
    void updateStates(DrawingState state);
    void updateDepthCompare();
    void updateScissor(const FrameBuffer* buffer);
    void updateViewport();
    void setScreenSpaceViewport(const FrameBuffer* buffer);
    void updateTextures();
    void setBlendMode();
    void setRenderModeBlend();
    void prepareDrawTriangle();

    // False while frame-buffer emulation is on and no frame buffer is current.
    static bool hasTarget();

    // A per-game hook run before each texture rectangle of the RDP; true: the rectangle is
    // handled and not drawn.
    using TexrectHook = bool (*)(PrimitiveDrawer& drawer, const TexturedRectParams& params);
    TexrectHook texrectHook = nullptr;

    DrawingState drawingState = DrawingState::None;
    u16 elements[ELEMENTS_SIZE] = {};
    u32 elementsCount = 0;
    u32 maxElement = 0;
    RectVertex rectVertices[4] = {};
    u32 modifyVertices = 0;
    f32 maxLineWidth = 1.0f;
    bool flatColors = false;
    bool backgroundStripBatch = false;
    TexrectBatcher texrectBatcher{*this};

  private:
    // A texture rectangle with the batch's modes, combiner and target joins the open batch without
    // a state update (its program and textures are brought up to date).
    bool continueTexrectBatch();
    bool texrectBatchable(const TexturedRectParams& p,
                          const graphics::CombinerProgram& program) const;
    void drawWideLine(f32 halfWidth, u32 a, u32 b);
    // Shade-colour rules of flat and unshaded primitives for the given slots.
    void applyFlatColors(const u32* slots, u32 count, u32 provokingSlot);
    // What follows a draw with frame-buffer emulation on: the frame buffer's drawn height and the
    // depth image's copy state.
    void afterDraw(f32 lowestLine);
    void blend(bool enable, u32 source, u32 destination);
    void applyBlendState(const BlendState& state);

    bool m_renderData = false;

    // What a draw's state is made of besides the change bits: the tiles and images in use, the
    // frame buffers, the frame, the window scale, the microcode and the list kind.  A draw whose
    // bits are clear and whose inputs equal the last served ones needs no state update.
    struct DrawInputs {
        DrawingState state;
        const void* tiles[2];
        u32 textureLevel;
        u32 colorImage[3];
        u32 depthImageAddress;
        const void* frameBuffer;
        const void* frameBufferDepth;
        const void* depthBuffer;
        const void* boundTextures[2];
        u32 swapCount;
        u32 vi[4];
        u32 viOrigin;
        const void* microcode;
        u32 rsp[2];
        f32 windowScale[2];
        s32 convert[6];
        f32 key[8];
    };
    void currentDrawInputs(DrawingState state, DrawInputs& inputs) const;
    bool statesNeedUpdate(DrawingState state) const;
    DrawInputs m_servedInputs{};
    bool m_servedInputsValid = false;
};
