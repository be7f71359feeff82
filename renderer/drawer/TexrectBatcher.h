// The texture-rectangle batcher: runs of touching texture rectangles drawn at the N64's own
// resolution into a private texture, then once, scaled, into the target.
#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "core/RdpState.h"
#include "core/Types.h"
#include "renderer/graphics/ObjectId.h"

class PrimitiveDrawer;
struct FrameBuffer;
struct TextureCacheEntry;
namespace graphics {
class ShaderProgram;
class TexrectDrawerShaderProgram;
} // namespace graphics

class TexrectBatcher {
  public:
    static constexpr u32 TEXTURE_WIDTH = 640;
    static constexpr u32 TEXTURE_HEIGHT = 580;
    // Quarter pixels within which two rectangle edges meet.
    static constexpr s32 TOUCH_TOLERANCE = 4;

    explicit TexrectBatcher(PrimitiveDrawer& drawer) : m_drawer(drawer) {}
    ~TexrectBatcher();
    TexrectBatcher(const TexrectBatcher&) = delete;
    TexrectBatcher& operator=(const TexrectBatcher&) = delete;

    // GPU objects, with the context current (the drawer's render data).
    void init();
    void destroy();

    // The drawer's rectVertices hold the rectangle in clip space, its program and textures are
    // set up and RdpState is that of its command.  False: the drawer draws it itself.
    bool add();
    // A background strip: always batched, never drawn here.
    void addStrip();
    // Draws the batch into its target; false when it was empty.
    bool drawBatch();
    // Whether the display list goes on with a texture rectangle of this batch.
    bool peekNextTexrect(bool requireTouch);
    // Whether the RDP's other modes and combine mode are still those the batch was opened with.
    bool matchesRdpState() const;

    u32 count = 0;
    u32 otherModeL = 0, otherModeH = 0;
    u32 combineMux[2] = {};
    f32 ulX = 0, lrX = 0, ulY = 0, lrY = 0;
    f32 z = 0;
    s32 prevUlx = 0, prevUly = 0, prevLry = 0;
    f32 maxLrX = 0, maxLrY = 0;
    f32 clearMarginY = 1.0f / 290.0f;
    f32 clearMarginX = 1.0f / 320.0f;
    graphics::ObjectId framebuffer;
    RdpScissor savedScissor;
    TextureCacheEntry* texture = nullptr;
    FrameBuffer* destination = nullptr;
    std::unique_ptr<graphics::TexrectDrawerShaderProgram> drawProgram;
    std::unique_ptr<graphics::ShaderProgram> clearProgram;
    std::vector<std::pair<s32, s32>> corners;
    s32 curUlx = 0, curUly = 0, curLrx = 0, curLry = 0;

  private:
    void setBatchViewport();
    void bindDestination();
    // Opens a batch with the current state; z is the depth when the primitive depth is not used.
    void open(f32 defaultZ);
    void drawIntoBatch();

    PrimitiveDrawer& m_drawer;
};
