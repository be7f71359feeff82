// The primitive drawer: render state, triangles, lines, fill rectangles and its render data.
#include "renderer/drawer/PrimitiveDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/CommandTable.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Microcode.h"
#include "core/PluginRandom.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "core/platform/FontResolver.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthRasterizer.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/PostProcessor.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/BlendMode.h"
#include "renderer/drawer/DrawStateKey.h"
#include "renderer/drawer/NoiseBuffers.h"
#include "renderer/drawer/TexrectHooks.h"
#include "renderer/drawer/TextDrawer.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/FramebufferTextureFormats.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/ShadersStorage.h"
#include "textures/N64TextureCache.h"
#include "textures/hires/HiresLibrary.h"

namespace gp = graphicsParameters;

namespace {

// With lighting on, applyFlatColors leaves the vertex colours alone and prepareDrawTriangle turns
// flatColors off.
constexpr u32 GEOMETRY_MODE_FLAT_COLORS_OFF = GEOMETRY_MODE_LIGHTING;
constexpr u32 OTHER_MODE_L_DEPTH_COMPARE = 0x10;
constexpr u32 OTHER_MODE_L_DEPTH_UPDATE = 0x20;

// Float pixel values from game data become integers without overflow.
s32 roundToInt(f32 value) {
    // Rounds halves upwards: 2.5 gives 3 and -2.5 gives -2. The sum is taken in f64 because
    // 0.49999997f + 0.5f would round to 1 in f32 and turn a value below one half into 1.
    return truncateToInt32(std::floor(static_cast<f64>(value) + 0.5));
}

// For viewport and scissor sizes: OpenGL rejects a negative width or height and would keep the
// previous rectangle.
s32 nonNegative(s32 value) {
    return std::max(value, 0);
}

const MicrocodeRecord* currentMicrocode() {
    return commandTable.currentMicrocode;
}

bool microcodeHasNoNearClip() {
    return currentMicrocode() != nullptr && currentMicrocode()->noNearClip;
}

// Runs a draw unless the list has spent its time on new pipelines and the state is a new one.
template <typename Draw> void drawWithinBudget(DrawingState state, Draw&& draw) {
    // The key is computed here from the program, textures and target that are current at this
    // moment, so a caller must have finished its state update before it comes here.
    PipelineBudget::instance().draw(currentDrawState(static_cast<u32>(state)), draw);
}

FrameBuffer* currentFrameBuffer() {
    return FrameBufferRegistry::instance().current;
}

u32 cycleType() {
    return cycleTypeOf(rdpState.otherModeH);
}

bool oneOrTwoCycle() {
    return cycleType() == CYCLE_TYPE_ONE || cycleType() == CYCLE_TYPE_TWO;
}

graphics::CombinerProgram* currentProgram() {
    return CombinerProgramRegistry::instance().current;
}

// Keeps NaN and huge values from game data out of the frame buffer's line arithmetic.
f32 saneLine(f32 y) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // up as 0. Infinity is caught by the upper limit below.
    if (!(y > 0.0f))
        return 0.0f;
    return std::min(y, 65535.0f);
}

} // namespace

// The height of the N64 coordinate space that belongs to a buffer of width w. A width of 320
// without interlacing gives 240 lines, or 290 for PAL; 640, or 320 with interlacing, gives 480 or
// 580. The rectangle code and setScreenSpaceViewport must both take their height from here, or
// rectangles would be stretched against their viewport.
f32 screenSpaceHeight(u32 w) {
    const bool small = w <= 320 && !viState.interlaced;
    if (viState.pal)
        return small ? 290.0f : 580.0f;
    return small ? 240.0f : 480.0f;
}

PrimitiveDrawer::~PrimitiveDrawer() = default;

// Without frame buffer emulation there is no buffer object to wait for, so a missing current
// buffer stops a draw only when the emulation is on.
bool PrimitiveDrawer::hasTarget() {
    return currentSettings.frameBufferEmulation.enable == 0 || currentFrameBuffer() != nullptr;
}

// ---- triangles ----

void PrimitiveDrawer::applyFlatColors(const u32* slots, u32 count, u32 provokingSlot) {
    // Four cases: lighting on leaves the colours as they are; shading off puts the primitive
    // colour into the flat fields; smooth shading again changes nothing; and flat shading spreads
    // the provoking vertex's colour over the given slots. The order matters, because the smooth
    // bit counts only once shading is known to be on.
    const u32 mode = geometryState.geometryMode;
    if ((mode & GEOMETRY_MODE_FLAT_COLORS_OFF) != 0)
        return;
    TransformedVertex* v = vertexArrays.vertices;
    if ((mode & GEOMETRY_MODE_SHADE) == 0) {
        // Only the flat fields are written here: r, g, b and a keep the vertex's own colour,
        // unlike in the flat-shaded case below.
        const RdpPrimColor& prim = rdpState.primColor;
        for (u32 i = 0; i < count; ++i) {
            TransformedVertex& vertex = v[slots[i]];
            vertex.flatR = prim.r;
            vertex.flatG = prim.g;
            vertex.flatB = prim.b;
            vertex.flatA = prim.a;
        }
        return;
    }
    if ((mode & static_cast<u32>(microcodeConstants.smoothShadingBit)) != 0)
        return;
    const TransformedVertex provoking = v[provokingSlot];
    for (u32 i = 0; i < count; ++i) {
        TransformedVertex& vertex = v[slots[i]];
        vertex.r = vertex.flatR = provoking.r;
        vertex.g = vertex.flatG = provoking.g;
        vertex.b = vertex.flatB = provoking.b;
        vertex.a = vertex.flatA = provoking.a;
    }
}

// Queues three slots of the shared vertex array for flushTriangles. The vertices themselves are
// not copied, so their slots must keep their content until the flush. Colour and depth overrides
// are written straight into the slots.
void PrimitiveDrawer::appendTriangle(u32 a, u32 b, u32 c) {
    // Slots from game data beyond the vertex array refer to nothing.
    if (a >= VERTEX_BUFFER_SIZE || b >= VERTEX_BUFFER_SIZE || c >= VERTEX_BUFFER_SIZE)
        return;
    // Flushes before anything of this triangle is queued, so that a triangle is never split over
    // two draws. The flush sets elementsCount back to 0, which is why the write position is read
    // after it.
    if (elementsCount + 3 > ELEMENTS_SIZE)
        flushTriangles();
    TransformedVertex* v = vertexArrays.vertices;
    const u32 i = elementsCount;
    elements[i] = static_cast<u16>(a);
    elements[i + 1] = static_cast<u16>(b);
    elements[i + 2] = static_cast<u16>(c);
    elementsCount += 3;
    // The highest slot in use tells the flush how many vertices to hand over: slots 4, 7 and 5
    // need the first 8.
    maxElement = std::max({maxElement, a, b, c});
    // Collected over the whole queue: one vertex with modified x and y is enough to make
    // prepareDrawTriangle use the screen-space viewport for the batch.
    modifyVertices |= v[a].modify | v[b].modify | v[c].modify;

    const u32 slots[3] = {a, b, c};
    // The top byte of the command's second word picks the provoking vertex among the three just
    // queued. Values 0 to 2 pick that corner and 3 wraps to corner 0, so the index stays inside
    // this triangle.
    const u32 flag = rspState.w1 >> 24;
    applyFlatColors(slots, 3, elements[i + (flag & 3) % 3]);

    const u32 otherModeL = rdpState.otherModeL;
    // The primitive depth replaces the vertex depth. It is multiplied by w so that the perspective
    // division yields it again: with w = 4 and a primitive depth of 0.5, z becomes 2 and 2 / 4 is
    // 0.5.
    if ((otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0)
        for (u32 slot : slots)
            v[slot].z = v[slot].w * rdpState.primDepth.z;
    // Stands in for depth clamping where the GPU has none. The microcode does not clip at the near
    // plane, but the GPU would cut off such triangles. As depth is neither compared nor written, z
    // can be set to 0, which lies between -w and w for a positive w.
    if (!graphicsFeatures.depthClamp && microcodeHasNoNearClip() &&
        (otherModeL & (OTHER_MODE_L_DEPTH_COMPARE | OTHER_MODE_L_DEPTH_UPDATE)) == 0)
        for (u32 slot : slots)
            v[slot].z = 0.0f;
}

// The common start of the triangle draws. Pending texture rectangles go out first because they
// came earlier in the display list. Then the state is brought up to date, flatColors is chosen
// and, for vertices in screen coordinates, the viewport is replaced.
void PrimitiveDrawer::prepareDrawTriangle() {
    drawTexrectBatch();
    const bool screenSpace = (modifyVertices & VERTEX_MODIFY_XY) != 0;
    // updateStates need not set the game's viewport, since setScreenSpaceViewport replaces it
    // below. That call raises the bit again, so the next ordinary draw gets its own viewport back.
    if (screenSpace)
        geometryState.changed &= ~GEOMETRY_CHANGED_VIEWPORT;
    if (statesNeedUpdate(DrawingState::Triangle))
        updateStates(DrawingState::Triangle);
    drawingState = DrawingState::Triangle;
    const u32 mode = geometryState.geometryMode;
    // Matches the cases in which applyFlatColors fills the flat fields: no lighting, and either
    // shading off or the smooth bit clear. Triangles of an RDP list are never drawn flat.
    if (rspState.processingRdpList != 0 || (mode & GEOMETRY_MODE_FLAT_COLORS_OFF) != 0)
        flatColors = false;
    else
        flatColors = (mode & static_cast<u32>(microcodeConstants.smoothShadingBit)) == 0 ||
                     (mode & GEOMETRY_MODE_SHADE) == 0;
    if (screenSpace)
        setScreenSpaceViewport(nullptr);
    // Reset here so that the next batch collects its own flags and is not taken for a screen-space
    // one.
    modifyVertices = 0;
}

// Records how far down the current buffer has been drawn, with lowest as the largest y of the
// draw. Call it after the draw, while the same buffer is still current.
void PrimitiveDrawer::afterDraw(f32 lowest) {
    if (currentSettings.frameBufferEmulation.enable == 0)
        return;
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    registry.markDrawn(saneLine(lowest));
    if (currentSettings.frameBufferEmulation.copyDepthToRDRAM == 2 &&
        (rdpState.otherModeL & OTHER_MODE_L_DEPTH_UPDATE) != 0) {
        // The software depth render changes that RDRAM: its recorded state no longer holds.
        if (FrameBuffer* depth = registry.findBufferContaining(rdpState.depthImageAddress)) {
            depth->rdramFilled = 0;
            depth->rdramCopy.clear();
        }
    }
}

void PrimitiveDrawer::flushTriangles() {
    // Without a target or a context the queue is emptied as well, so its triangles are dropped and
    // don't turn up later in another buffer.
    if (elementsCount == 0 || !hasTarget() || !gfxContext.isInitialized()) {
        elementsCount = maxElement = 0;
        return;
    }
    prepareDrawTriangle();
    if (graphics::CombinerProgram* program = currentProgram()) {
        graphics::TriangleDrawParams params;
        params.mode = gp::TRIANGLES;
        params.elementsType = gp::UNSIGNED_SHORT;
        // The elements index from slot 0, so the vertex count covers every slot up to the highest
        // one, including slots that no element names.
        params.verticesCount = maxElement + 1;
        params.elementsCount = elementsCount;
        params.flatColors = flatColors;
        params.vertices = vertexArrays.vertices;
        params.elements = elements;
        params.combiner = program;
        drawWithinBudget(DrawingState::Triangle, [&] { gfxContext->drawTriangles(params); });
        // holdDepthTriangles is called only with frame buffer emulation on. The 0 passed otherwise
        // has no effect, as afterDraw then returns at once.
        afterDraw(currentSettings.frameBufferEmulation.enable != 0
                      ? holdDepthTriangles(vertexArrays.vertices, elements, elementsCount,
                                           VERTEX_BUFFER_SIZE)
                      : 0.0f);
    }
    elementsCount = maxElement = 0;
}

// Draws the first count vertices of the DMA array as separate triangles, without an element list.
// Unlike appendTriangle it applies no flat colours or primitive depth, so the vertices must arrive
// finished.
void PrimitiveDrawer::drawTriangleList(u32 count) {
    VertexArrays& arrays = vertexArrays;
    // Cuts the count to the array's size, so that neither the draw nor holdDepthTriangles reads
    // past its end.
    count = std::min<u32>(count, static_cast<u32>(arrays.dmaVertices.size()));
    if (count == 0 || !hasTarget() || !gfxContext.isInitialized())
        return;
    prepareDrawTriangle();
    if (graphics::CombinerProgram* program = currentProgram()) {
        graphics::TriangleDrawParams params;
        params.mode = gp::TRIANGLES;
        params.verticesCount = count;
        params.flatColors = flatColors;
        params.vertices = arrays.dmaVertices.data();
        params.combiner = program;
        drawWithinBudget(DrawingState::Triangle, [&] { gfxContext->drawTriangles(params); });
    }
    // Only the counter is reset. The vertices stay in the array, and holdDepthTriangles still
    // reads them below by the local count.
    arrays.dmaVerticesCount = 0;
    afterDraw(currentSettings.frameBufferEmulation.enable != 0
                  ? holdDepthTriangles(arrays.dmaVertices.data(), nullptr, count, count)
                  : 0.0f);
}

// Draws vertices of the DMA array whose positions are already screen coordinates. mode is the
// primitive type; drawWideLine passes a triangle strip.
void PrimitiveDrawer::drawScreenTriangles(u32 count, u32 mode) {
    VertexArrays& arrays = vertexArrays;
    count = std::min<u32>(count, static_cast<u32>(arrays.dmaVertices.size()));
    if (count == 0 || !hasTarget() || !gfxContext.isInitialized())
        return;
    // Screen y grows downwards, so the lowest point is the largest y. Starting from 0 ignores
    // vertices above the top edge.
    f32 lowest = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        arrays.dmaVertices[i].modify = 0xFFFFFFFF;
        lowest = std::max(lowest, arrays.dmaVertices[i].y);
    }
    // With all modify flags set, prepareDrawTriangle takes the screen-space path and installs the
    // viewport that covers the whole buffer.
    modifyVertices = 0xFFFFFFFF;
    // Hides a pending geometry mode change from updateStates, which would set the game's culling.
    // Culling is switched off after the update, since the winding of these triangles carries no
    // meaning, and the bit is raised again at the end so that the next draw restores it.
    geometryState.changed &= ~GEOMETRY_CHANGED_GEOMETRYMODE;
    prepareDrawTriangle();
    gfxContext->setCapabilityEnabled(gp::CULL_FACE, false);
    if (graphics::CombinerProgram* program = currentProgram()) {
        graphics::TriangleDrawParams params;
        params.mode = mode;
        params.verticesCount = count;
        params.flatColors = flatColors;
        params.vertices = arrays.dmaVertices.data();
        params.combiner = program;
        drawWithinBudget(DrawingState::Triangle, [&] { gfxContext->drawTriangles(params); });
    }
    arrays.dmaVerticesCount = 0;
    FrameBufferRegistry::instance().markDrawn(saneLine(lowest));
    geometryState.changed |= GEOMETRY_CHANGED_GEOMETRYMODE;
}

// ---- lines ----

void PrimitiveDrawer::drawLineSegment(f32 width, u32 a, u32 b) {
    // Rectangles batched earlier must reach the target before the line does, or the line would end
    // up beneath them.
    drawTexrectBatch();
    if (!hasTarget() || !gfxContext.isInitialized())
        return;
    if (a >= VERTEX_BUFFER_SIZE || b >= VERTEX_BUFFER_SIZE)
        return;
    const s32 nativeFactor = currentSettings.frameBufferEmulation.nativeResFactor;
    // Line widths come in N64 pixels and the GPU wants target pixels. A native resolution factor,
    // when set, takes the place of the window's scale.
    const f32 scale =
        nativeFactor != 0 ? static_cast<f32>(nativeFactor) : DisplayWindow::instance().scaleX;
    if (width * scale > maxLineWidth) {
        drawWideLine(width / 2.0f, a, b);
        return;
    }
    const TransformedVertex* v = vertexArrays.vertices;
    const bool screenSpace = (v[a].modify & VERTEX_MODIFY_XY) != 0;
    if (screenSpace)
        geometryState.changed &= ~GEOMETRY_CHANGED_VIEWPORT;
    if (statesNeedUpdate(DrawingState::Line))
        updateStates(DrawingState::Line);
    drawingState = DrawingState::Line;
    if (screenSpace)
        setScreenSpaceViewport(nullptr);
    // The two ends can lie anywhere in the vertex array, whereas the draw reads them side by side.
    const TransformedVertex ends[2] = {v[a], v[b]};
    drawWithinBudget(DrawingState::Line, [&] { gfxContext->drawLine(width * scale, ends); });
}

// Builds a line as a strip of four vertices around its centre line. The ends are projected to
// screen coordinates, moved by h to both sides and passed to drawScreenTriangles. h is half the
// line's width in N64 pixels.
void PrimitiveDrawer::drawWideLine(f32 h, u32 a, u32 b) {
    TransformedVertex* v = vertexArrays.vertices;
    // The flag byte can point past the last slot: wrap within the array instead of reading past it.
    const u32 flag = rspState.w1 >> 24;
    const u32 slots[2] = {a, b};
    applyFlatColors(slots, 2, (a + (flag & 3)) % VERTEX_BUFFER_SIZE);

    VertexArrays& arrays = vertexArrays;
    arrays.reserveDmaVertices(4);
    const MicrocodeRecord* microcode = currentMicrocode();
    // The direction of y depends on the microcode: only one that is known and has no negativeY
    // keeps the sign. Without a microcode record y is negated.
    const f32 ySign = microcode != nullptr && !microcode->negativeY ? 1.0f : -1.0f;
    const ViewportState& vp = geometryState.viewport;
    struct ScreenPoint {
        f32 x, y, z;
    };
    // Does by hand what the GPU would do with clip coordinates: divide by w, scale and move. An x
    // / w of 0.5 with scale 160 and translation 160 gives pixel 240.
    const auto toScreen = [&](const TransformedVertex& vertex) {
        return ScreenPoint{vertex.x / vertex.w * vp.vscale[0] + vp.vtrans[0],
                           ySign * vertex.y / vertex.w * vp.vscale[1] + vp.vtrans[1],
                           vertex.z / vertex.w * vp.vscale[2] + vp.vtrans[2]};
    };
    const ScreenPoint pa = toScreen(v[a]), pb = toScreen(v[b]);
    // The pointer is taken after the reservation, because growing the array may move its storage.
    TransformedVertex* quad = arrays.dmaVertices.data();
    // Strip vertices 0 and 1 start at end a, 2 and 3 at end b. Copying the whole vertex first
    // carries over its colour and other attributes; only the position is replaced.
    for (u32 i = 0; i < 4; ++i) {
        const ScreenPoint& p = i < 2 ? pa : pb;
        quad[i] = v[i < 2 ? a : b];
        quad[i].x = p.x;
        quad[i].y = p.y;
        quad[i].z = p.z;
    }
    // Level and upright lines are moved along one axis only. This also handles two ends in the
    // same place: they take this first branch, so the division by the length further down never
    // sees 0.
    if (std::fabs(pa.y - pb.y) < 0.0001f) {
        quad[0].y = quad[2].y = pa.y - h;
        quad[1].y = quad[3].y = pa.y + h;
    } else if (std::fabs(pa.x - pb.x) < 0.0001f) {
        quad[0].x = quad[2].x = pa.x - h;
        quad[1].x = quad[3].x = pa.x + h;
    } else {
        const f32 dx = pb.x - pa.x, dy = pb.y - pa.y;
        const f32 length = std::sqrt(dx * dx + dy * dy);
        // The offset is the line's direction turned by 90 degrees and brought to length h. From
        // (0, 0) to (3, 4) with h = 1 the length is 5, px is 0.8 and py is 0.6, so the corners at
        // a are (0.8, -0.6) and (-0.8, 0.6), 2 apart.
        const f32 px = dy * h / length, py = dx * h / length;
        quad[0].x = pa.x + px;
        quad[0].y = pa.y - py;
        quad[1].x = pa.x - px;
        quad[1].y = pa.y + py;
        quad[2].x = pb.x + px;
        quad[2].y = pb.y - py;
        quad[3].x = pb.x - px;
        quad[3].y = pb.y + py;
    }
    drawScreenTriangles(4, gp::TRIANGLE_STRIP);
}

// ---- rectangles ----

namespace {

// A fill-mode rectangle over the whole screen-space viewport writes the fill colour to each of its
// pixels, and when the depth image is its target (or it fills with the depth clear word) its red
// as depth too.  That depth is a clear's only for the clear word, whose red is exactly 1.  True
// with depth negative when no depth is written.
bool fillCoversViewport(s32 ulx, s32 uly, s32 lrx, s32 lry, f32 width, f32 height, f32& depth) {
    // The rectangle may reach beyond the viewport but must not fall short of it: for 320 by 240, a
    // fill from 0,0 to 320,240 qualifies and one to 319,240 does not, because a clear would also
    // touch the last column.
    if (cycleType() != CYCLE_TYPE_FILL || ulx > 0 || uly > 0 || static_cast<f32>(lrx) < width ||
        static_cast<f32>(lry) < height)
        return false;
    const bool clearWord = rdpState.fillColor.raw == depthClearValue;
    depth = -1.0f;
    // A fill that neither uses the clear word nor goes to the depth image leaves depth alone, so
    // it can be a clear of the colour only.
    if (!clearWord && rdpState.colorImage.address != rdpState.depthImageAddress)
        return true;
    const SettingsRecord& s = currentSettings;
    // From here on the fill concerns depth. It counts as a clear only for the clear word, and only
    // where the fragment program would have written that depth to the GPU's depth buffer;
    // otherwise the caller draws the rectangle.
    if (!clearWord || s.generalEmulation.useFragmentDepthWrite == 0 ||
        s.frameBufferEmulation.N64DepthCompare != 0)
        return false;
    depth = rdpState.fillColor.r;
    return true;
}

} // namespace

// Draws a rectangle given in N64 pixels with the current program. The corners become clip
// coordinates with w = 1 under the screen-space viewport. A fill over the whole viewport is first
// tried as a clear, which yields the same pixels.
void PrimitiveDrawer::drawFilledRect(s32 ulx, s32 uly, s32 lrx, s32 lry) {
    drawTexrectBatch();
    if (!hasTarget() || !gfxContext.isInitialized())
        return;
    // Viewport and culling are set by hand below, so the state update need not set the game's.
    // Both bits are raised again after the draw, so that the next triangles get theirs back.
    geometryState.changed &= ~(GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE);
    if (statesNeedUpdate(DrawingState::Rect))
        updateStates(DrawingState::Rect);
    drawingState = DrawingState::Rect;
    setScreenSpaceViewport(nullptr);
    gfxContext->setCapabilityEnabled(gp::CULL_FACE, false);

    const FrameBuffer* buffer = currentFrameBuffer();
    const u32 w = buffer != nullptr ? buffer->width : viState.width;
    if (w == 0)
        return; // no coordinate space yet
    const f32 fw = static_cast<f32>(w), fh = screenSpaceHeight(w);
    const f32 z =
        (rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0 ? rdpState.primDepth.z : 0.0f;
    // Maps 0 to w onto -1 to 1. In a buffer 320 wide, x from 80 to 240 becomes -0.5 to 0.5.
    const f32 x0 = 2.0f * static_cast<f32>(ulx) / fw - 1.0f;
    const f32 x1 = 2.0f * static_cast<f32>(lrx) / fw - 1.0f;
    const f32 y0 = 2.0f * static_cast<f32>(uly) / fh - 1.0f;
    const f32 y1 = 2.0f * static_cast<f32>(lry) / fh - 1.0f;
    const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (u32 i = 0; i < 4; ++i)
        rectVertices[i] = RectVertex{corners[i][0], corners[i][1], z, 1.0f, 0, 0, 0, 0};

    const DisplayWindow& window = DisplayWindow::instance();
    // The horizontal adjustment is for narrow rectangles on a target about as wide as the screen.
    // With a VI width of 320 the colour image must be at least 314 wide and the rectangle at most
    // 287, so full-width backgrounds and fades keep covering everything. A negative width becomes
    // a huge unsigned number and fails the test.
    if (window.adjustScreen && rdpState.colorImage.width > viState.width * 98 / 100 &&
        static_cast<u32>(lrx - ulx) < viState.width * 9 / 10)
        for (RectVertex& corner : rectVertices)
            corner.x *= window.adjustScale;

    if (graphics::CombinerProgram* program = currentProgram()) {
        f32 depth = -1.0f;
        if (fillCoversViewport(ulx, uly, lrx, lry, fw, fh, depth)) {
            // The fill program's output over every pixel of the viewport: a clear draws the same.
            const RdpFillColor& fill = rdpState.fillColor;
            // The clear can be refused, in which case the rectangle is drawn below like any other.
            if (gfxContext->clearViewportAsDrawn(fill.r, fill.g, fill.b, fill.a, depth)) {
                geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
                return;
            }
        }
        graphics::RectDrawParams params;
        params.mode = gp::TRIANGLE_STRIP;
        params.texrect = false;
        params.verticesCount = 4;
        params.vertices = rectVertices;
        params.combiner = program;
        drawWithinBudget(DrawingState::Rect, [&] { gfxContext->drawRects(params); });
    }
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
}

// ---- texture rectangles ----

namespace {

// Shift of a tile coordinate (S10.5) and the matching scale of lengths.
void applyTileShift(s16& coordinate, f32& scale, u32 shift) {
    // Shifts of 11 to 15 move left by 16 - shift, 1 to 10 move right. Shift 15 doubles the
    // coordinate and gives scale 2, shift 11 gives scale 32, and shift 1 halves and gives 0.5. The
    // left shift goes through u16, so negative coordinates are not shifted as signed numbers and
    // the result wraps to 16 bits.
    if (shift > 10) {
        coordinate = static_cast<s16>(static_cast<u16>(coordinate) << (16 - shift));
        scale = static_cast<f32>(1u << (16 - shift));
    } else if (shift > 0) {
        coordinate = static_cast<s16>(coordinate >> shift);
        scale = 1.0f / static_cast<f32>(1u << shift);
    } else {
        scale = 1.0f;
    }
}

} // namespace

// Returns true when this rectangle may join the running batch: there is one, the RDP state still
// matches it and the target is the same. Then only program, textures and uniforms are refreshed.
// On false the caller must draw the batch before it changes any state.
bool PrimitiveDrawer::continueTexrectBatch() {
    const TexrectBatcher& batch = texrectBatcher;
    if (batch.count == 0 || !batch.matchesRdpState() ||
        batch.destination != FrameBufferRegistry::instance().current)
        return false;
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    registry.rectangleDraw = 1;
    registry.selectCurrentProgram();
    updateTextures();
    if (registry.current != nullptr)
        registry.current->updateUniforms(false);
    return true;
}

bool PrimitiveDrawer::texrectBatchable(const TexturedRectParams& p,
                                       const graphics::CombinerProgram& program) const {
    // Batching is limited to textured rectangles with native-resolution texrects enabled and a
    // filter mode (bits 12 and 13 of other-mode H) other than point sampling. Targets whose buffer
    // has cfb set are left out.
    if (currentSettings.graphics2D.enableNativeResTexrects == 0 ||
        ((rdpState.otherModeH >> 12) & 3) == 0 || !program.usesTexture() ||
        (p.frameBuffer != nullptr && p.frameBuffer->cfb != 0))
        return false;
    const N64TextureCache& cache = N64TextureCache::instance();
    const auto plain = [](const TextureCacheEntry* e) {
        return e->frameBufferTexture == 0 && !e->isHiresTexture;
    };
    // Tile 0 must have an ordinary texture, neither from a frame buffer nor a hires replacement.
    // Tile 1 may be empty, but if it is bound it must be ordinary too.
    return cache.boundTextures[0] != nullptr && plain(cache.boundTextures[0]) &&
           (cache.boundTextures[1] == nullptr || plain(cache.boundTextures[1]));
}

// Draws one texture rectangle or adds it to the batch. The state comes first, then the positions
// and both tiles' texture coordinates are written to rectVertices, which the batcher or the direct
// draw takes from there. Positions are in N64 pixels, s and t in S10.5, and dsdx and dtdy in
// texels per pixel.
void PrimitiveDrawer::drawTextureRectangle(const TexturedRectParams& p) {
    GeometryState& gs = geometryState;
    gs.changed &= ~GEOMETRY_CHANGED_GEOMETRYMODE;
    drawingState = DrawingState::TexRect;
    if (!gfxContext.isInitialized())
        return;
    // A rectangle that fits the running batch skips the full state update. Otherwise the batch is
    // drawn first, while its own state is still set, and only then is the state changed for the
    // new rectangle.
    if (!continueTexrectBatch()) {
        drawTexrectBatch();
        gs.changed &= ~(GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE);
        // A rectangle that does not stem from an RDP command keeps the state its caller has set,
        // and no hook sees it either.
        if (p.fromRdpCommand && statesNeedUpdate(DrawingState::TexRect))
            updateStates(DrawingState::TexRect);
        gfxContext->setCapabilityEnabled(gp::CULL_FACE, false);
        // A hook that returns true has dealt with the rectangle itself. Viewport and culling are
        // then marked as changed, just as after an ordinary draw.
        if (p.fromRdpCommand && texrectHook != nullptr && texrectHook(*this, p)) {
            gs.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
            return;
        }
        if (!hasTarget())
            return;
    }
    graphics::CombinerProgram* program = currentProgram();
    if (program == nullptr)
        return;
    const bool canBatch = backgroundStripBatch || texrectBatchable(p, *program);

    const u32 w = p.frameBuffer != nullptr ? p.frameBuffer->width : viState.width;
    if (w == 0)
        return;
    const f32 fw = static_cast<f32>(w), fh = screenSpaceHeight(w);
    const f32 z =
        (rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0 ? rdpState.primDepth.z : 0.0f;
    const f32 x0 = 2.0f * p.ulx / fw - 1.0f, y0 = 2.0f * p.uly / fh - 1.0f;
    const f32 x1 = 2.0f * p.lrx / fw - 1.0f, y1 = 2.0f * p.lry / fh - 1.0f;
    // The texels covered along each axis: 32 pixels at dsdx 0.5 are 16 texels. A flipped rectangle
    // runs s down the screen and t across it, so height and width swap roles.
    const f32 lenS = p.flip ? (p.lry - p.uly) * p.dsdx : (p.lrx - p.ulx) * p.dsdx;
    const f32 lenT = p.flip ? (p.lrx - p.ulx) * p.dtdy : (p.lry - p.uly) * p.dtdy;

    N64TextureCache& cache = N64TextureCache::instance();
    f32 coords[2][4] = {}; // s0, t0, s1, t1 of each tile
    for (u32 t = 0; t < 2; ++t) {
        TextureCacheEntry* entry = cache.boundTextures[t];
        const TileDescriptor* tile = gs.textureTiles[t];
        // A tile that is not sampled, or has no texture or descriptor, leaves its coordinates at
        // 0.
        if (!program->usesTile(static_cast<s32>(t)) || entry == nullptr || tile == nullptr)
            continue;
        s16 s = p.s, tc = p.t;
        f32 scaleS = 1.0f, scaleT = 1.0f;
        applyTileShift(s, scaleS, tile->shifts);
        applyTileShift(tc, scaleT, tile->shiftt);
        // S10.5 has five fraction bits, so a start of 48 is texel 1.5. The start has already been
        // shifted, while the length still needs the matching scale.
        const f32 uls = static_cast<f32>(s) / 32.0f, lrs = scaleS * lenS + uls;
        const f32 ult = static_cast<f32>(tc) / 32.0f, lrt = scaleT * lenT + ult;
        f32 s0 = uls - tile->fuls, s1 = lrs - tile->fuls;
        f32 t0 = ult - tile->fult, t1 = lrt - tile->fult;
        // With the texture running backwards, both ends move one step so that whole texels are
        // covered. Start 31, dsdx -1 and 32 pixels give 31 to -1; subtracting dsdx makes it 32 to
        // 0, the same texels as the forward case.
        if (uls > lrs) {
            s0 -= scaleS * p.dsdx;
            s1 -= scaleS * p.dsdx;
        }
        if (ult > lrt) {
            t0 -= scaleT * p.dtdy;
            t1 -= scaleT * p.dtdy;
        }
        if (entry->frameBufferTexture != 0) {
            s0 += entry->offsetS;
            s1 += entry->offsetS;
            t0 += entry->offsetT;
            t1 += entry->offsetT;
        }
        // Value 2 marks a multisampled texture, which has no wrap or filter parameters to set.
        if (entry->frameBufferTexture != 2) {
            // Clamp where the rectangle stays inside the texture, so that no wrapped texel bleeds
            // in at its edges.
            graphics::TextureSamplingParams sampling;
            sampling.handle = graphics::ObjectId(entry->name);
            sampling.textureUnitIndex = t;
            sampling.target = gp::TEXTURE_2D;
            const f32 minS = std::min(s0, s1), maxS = std::max(s0, s1);
            const f32 minT = std::min(t0, t1), maxT = std::max(t0, t1);
            // Without a mask the s axis clamps in two cases: the rectangle stays within the
            // texture's width, or it leaves the S10.5 range, which goes from -1024 to just under
            // 1024. All else keeps the wrapping that the tile set up.
            if (entry->maskS == 0 && entry->mirrorS == 0 && minS >= 0.0f &&
                maxS <= static_cast<f32>(entry->width))
                sampling.wrapS = gp::CLAMP_TO_EDGE;
            else if (entry->maskS == 0 && (s0 < -1024.0f || s1 > 1023.99f))
                sampling.wrapS = gp::CLAMP_TO_EDGE;
            if (entry->mirrorT == 0 && minT >= 0.0f && maxT <= static_cast<f32>(entry->height))
                sampling.wrapT = gp::CLAMP_TO_EDGE;
            if (sampling.wrapS != graphics::UNSET_PARAMETER ||
                sampling.wrapT != graphics::UNSET_PARAMETER)
                gfxContext->setTextureParameters(sampling);
        }
        coords[t][0] = s0 * entry->scaleS;
        coords[t][1] = t0 * entry->scaleT;
        coords[t][2] = s1 * entry->scaleS;
        coords[t][3] = t1 * entry->scaleT;
    }

    // The RDP's copy mode moves texels without filtering, so unit 0 samples the nearest texel
    // whatever filter the tile setup chose.
    if (cycleType() == CYCLE_TYPE_COPY && cache.boundTextures[0] != nullptr &&
        cache.boundTextures[0]->frameBufferTexture != 2) {
        graphics::TextureSamplingParams sampling;
        sampling.handle = graphics::ObjectId(cache.boundTextures[0]->name);
        sampling.textureUnitIndex = 0;
        sampling.target = gp::TEXTURE_2D;
        sampling.magFilter = gp::NEAREST;
        sampling.minFilter = gp::NEAREST;
        gfxContext->setTextureParameters(sampling);
    }

    // Corners in strip order: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    const f32 positions[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
    for (u32 i = 0; i < 4; ++i)
        rectVertices[i] = RectVertex{positions[i][0], positions[i][1], z, 1.0f, 0, 0, 0, 0};
    // Gives a corner the start or the end of each axis, for both tiles at once.
    const auto setCoords = [&](u32 corner, bool sEnd, bool tEnd) {
        rectVertices[corner].s0 = coords[0][sEnd ? 2 : 0];
        rectVertices[corner].t0 = coords[0][tEnd ? 3 : 1];
        rectVertices[corner].s1 = coords[1][sEnd ? 2 : 0];
        rectVertices[corner].t1 = coords[1][tEnd ? 3 : 1];
    };
    setCoords(0, false, false);
    setCoords(3, true, true);
    // The opposite corners 0 and 3 are the same either way; flipping only exchanges 1 and 2.
    // Upright, the upper right corner takes the end of s and the start of t; flipped, it takes the
    // start of s and the end of t.
    setCoords(1, !p.flip, p.flip);
    setCoords(2, p.flip, !p.flip);

    const DisplayWindow& window = DisplayWindow::instance();
    // The same limits as in drawFilledRect, except that a caller can demand the adjustment with
    // forceAdjustScale.
    if (window.adjustScreen &&
        (p.forceAdjustScale ||
         (rdpState.colorImage.width > viState.width * 98 / 100 &&
          static_cast<u32>(truncateToInt32(p.lrx - p.ulx)) < viState.width * 9 / 10)))
        for (RectVertex& corner : rectVertices)
            corner.x *= window.adjustScale;

    if (canBatch) {
        // Background strips go to the batch without the texrectBatchable test. Other rectangles
        // that the batcher does not take fall through to the direct draw.
        if (backgroundStripBatch) {
            texrectBatcher.addStrip();
            return;
        }
        if (texrectBatcher.add())
            return;
    }
    // Set only for a rectangle drawn now, against its own buffer when it names one. It must be the
    // buffer whose width the positions were divided by.
    setScreenSpaceViewport(p.frameBuffer);
    graphics::RectDrawParams params;
    params.mode = gp::TRIANGLE_STRIP;
    params.texrect = true;
    params.verticesCount = 4;
    params.vertices = rectVertices;
    params.combiner = program;
    drawWithinBudget(DrawingState::TexRect, [&] { gfxContext->drawRects(params); });
    gs.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
}

// ---- copies ----

namespace {

// A blit between the copy's buffers, with its mask and filter, that reads a mirrored axis of the
// source backwards; the destination rectangle is the caller's.
graphics::FramebufferBlitParams blitReadingBackwards(const CopyRectParams& p) {
    // A blit mirrors an axis when its source ends run against its destination ends, so an inverted
    // axis just swaps them: 0 to 100 is read as 100 to 0.
    graphics::FramebufferBlitParams blit;
    blit.readBuffer = p.readBuffer;
    blit.drawBuffer = p.drawBuffer;
    blit.srcX0 = p.invertX ? p.srcX1 : p.srcX0;
    blit.srcX1 = p.invertX ? p.srcX0 : p.srcX1;
    blit.srcY0 = p.invertY ? p.srcY1 : p.srcY0;
    blit.srcY1 = p.invertY ? p.srcY0 : p.srcY1;
    blit.mask = p.mask;
    blit.filter = p.filter;
    return blit;
}

} // namespace

// Tries a copy as a framebuffer blit and returns false when it has to be drawn. It needs a plain
// copy without blending, a single texture that is not multisampled, a buffer to read from, and
// source and destination of the same positive size.
bool PrimitiveDrawer::blitTexelForPixel(const CopyRectParams& p) {
    const TextureCacheEntry* texture = p.textures[0];
    const s32 srcW = p.srcX1 - p.srcX0, srcH = p.srcY1 - p.srcY0;
    const s32 dstW = p.dstX1 - p.dstX0, dstH = p.dstY1 - p.dstY0;
    if (p.plainCopy == 0 || p.blend != 0 || p.textures[1] != nullptr || texture == nullptr ||
        texture->frameBufferTexture == 2 || p.readBuffer.isNull() || srcW <= 0 || srcH <= 0 ||
        srcW != dstW || srcH != dstH)
        return false;
    // The drawn quad's rows and columns, as the viewport over the destination places them.
    graphics::FramebufferBlitParams blit = blitReadingBackwards(p);
    // An inverted quad is mirrored across the whole target, not within its own rectangle. With a
    // target 320 wide, destination 0 to 100 lands on 220 to 320, and the blit must place it there
    // as well.
    blit.dstX0 = p.invertX ? p.dstWidth - p.dstX1 : p.dstX0;
    blit.dstX1 = p.invertX ? p.dstWidth - p.dstX0 : p.dstX1;
    blit.dstY0 = p.invertY ? p.dstHeight - p.dstY1 : p.dstY0;
    blit.dstY1 = p.invertY ? p.dstHeight - p.dstY0 : p.dstY1;
    return gfxContext->blitFramebuffers(blit);
}

// Draws a rectangle of one texture into another target with the program in p, or blits it when
// that gives the same result. The drawn path writes to the draw framebuffer that is bound at the
// call, so the caller binds it beforehand.
void PrimitiveDrawer::drawTextureCopyRect(const CopyRectParams& p) {
    drawingState = DrawingState::TexRect;
    if (!gfxContext.isInitialized() || p.program == nullptr || p.dstWidth <= 0 ||
        p.dstHeight <= 0 || p.srcWidth <= 0 || p.srcHeight <= 0)
        return;
    // One texel per pixel of the plain copy program is what a blit copies, at a fraction of the
    // cost of sampling on a software rasteriser.
    if (blitTexelForPixel(p)) {
        // Leaves the target bound for drawing, as the blit got its buffers as parameters. The
        // change bits below then make the next draw set its state again, just as after a drawn
        // copy.
        gfxContext->bindFramebuffer(gp::DRAW_FRAMEBUFFER, p.drawBuffer);
        geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
        rdpState.changed |= CHANGED_RENDERMODE | CHANGED_TILE | CHANGED_COMBINE;
        return;
    }
    // Turns a pixel position into a clip coordinate: 160 of 320 is 0. Inverting negates it, which
    // mirrors the position about the middle of the target.
    const auto position = [](s32 value, s32 size, bool invert) {
        const f32 v = 2.0f * static_cast<f32>(value) / static_cast<f32>(size) - 1.0f;
        return invert ? -v : v;
    };
    const f32 x0 = position(p.dstX0, p.dstWidth, p.invertX);
    const f32 x1 = position(p.dstX1, p.dstWidth, p.invertX);
    const f32 y0 = position(p.dstY0, p.dstHeight, p.invertY);
    const f32 y1 = position(p.dstY1, p.dstHeight, p.invertY);
    const f32 w = static_cast<f32>(p.srcWidth), h = static_cast<f32>(p.srcHeight);
    // Coordinates are fractions of the source size, so source pixel 80 of 320 becomes 0.25.
    const f32 s0 = static_cast<f32>(p.srcX0) / w, s1 = static_cast<f32>(p.srcX1) / w;
    const f32 t0 = static_cast<f32>(p.srcY0) / h, t1 = static_cast<f32>(p.srcY1) / h;
    rectVertices[0] = RectVertex{x0, y0, 0, 1, s0, t0, 0, 0};
    rectVertices[1] = RectVertex{x1, y0, 0, 1, s1, t0, 0, 0};
    rectVertices[2] = RectVertex{x0, y1, 0, 1, s0, t1, 0, 0};
    rectVertices[3] = RectVertex{x1, y1, 0, 1, s1, t1, 0, 0};

    for (u32 i = 0; i < 2; ++i) {
        const TextureCacheEntry* texture = p.textures[i];
        if (texture == nullptr)
            continue;
        graphics::TextureSamplingParams sampling;
        sampling.handle = graphics::ObjectId(texture->name);
        sampling.textureUnitIndex = i;
        // Multisampled textures are bound under their own target and take neither filter nor wrap
        // mode.
        if (texture->frameBufferTexture == 2) {
            sampling.target = gp::TEXTURE_2D_MULTISAMPLE;
        } else {
            sampling.target = gp::TEXTURE_2D;
            sampling.magFilter = sampling.minFilter = p.filter;
            sampling.wrapS = sampling.wrapT = gp::CLAMP_TO_EDGE;
        }
        gfxContext->setTextureParameters(sampling);
    }

    // From here the GPU state is set directly, past updateStates. Depth is neither tested nor
    // written, and nothing is culled, so that every pixel of the rectangle arrives and the
    // target's depth stays untouched.
    graphics::ContextImpl& context = *gfxContext.implementation;
    context.setViewport(0, 0, p.dstWidth, p.dstHeight);
    context.setCapabilityEnabled(gp::CULL_FACE, false);
    context.setCapabilityEnabled(gp::BLEND, p.blend != 0);
    if (p.blend != 0)
        context.setBlendFunction(gp::SRC_ALPHA, gp::ONE_MINUS_SRC_ALPHA);
    context.setCapabilityEnabled(gp::DEPTH_TEST, false);
    context.setDepthWriteEnabled(false);
    p.program->activate();
    // The scissor still holds the game's rectangle, which has nothing to do with this copy. The
    // test is otherwise left on, so it is enabled again right after the draw.
    context.setCapabilityEnabled(gp::SCISSOR_TEST, false);
    graphics::RectDrawParams params;
    params.mode = gp::TRIANGLE_STRIP;
    params.texrect = true;
    params.verticesCount = 4;
    params.vertices = rectVertices;
    params.combiner = p.program;
    context.drawRects(params);
    context.setCapabilityEnabled(gp::SCISSOR_TEST, true);
    // The drawer's record of the GPU state no longer holds for viewport, culling, blending, depth,
    // textures and program. These bits make the next draw set them again.
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_GEOMETRYMODE;
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_TILE | CHANGED_COMBINE;
}

void PrimitiveDrawer::blitRectWithFallback(const CopyRectParams& p) {
    if (!gfxContext.isInitialized())
        return;
    graphics::FramebufferBlitParams blit = blitReadingBackwards(p);
    blit.dstX0 = p.dstX0;
    blit.dstY0 = p.dstY0;
    blit.dstX1 = p.dstX1;
    blit.dstY1 = p.dstY1;
    // A blit can be refused, for example for an unsupported pair of buffers. The copy is then
    // drawn as a quad, which needs the target bound first because drawTextureCopyRect draws into
    // the bound buffer.
    if (gfxContext->blitFramebuffers(blit))
        return;
    gfxContext->bindFramebuffer(gp::READ_FRAMEBUFFER, p.readBuffer);
    gfxContext->bindFramebuffer(gp::DRAW_FRAMEBUFFER, p.drawBuffer);
    drawTextureCopyRect(p);
}

// ---- state ----

namespace {

// The change bits that a state update serves completely (the drawer is their only reader); the
// others (reject box, list and host-write bits) belong to other readers and stay.
constexpr u32 SERVED_RDP_CHANGES = CHANGED_RENDERMODE | CHANGED_CYCLETYPE | CHANGED_SCISSOR |
                                   CHANGED_TMEM | CHANGED_TILE | CHANGED_COMBINE |
                                   CHANGED_OTHERMODE | CHANGED_FOGCOLOR | CHANGED_BLENDCOLOR |
                                   CHANGED_FB_TEXTURE | CHANGED_PRIMCOLOR | CHANGED_ENVCOLOR |
                                   CHANGED_FILLCOLOR | CHANGED_PRIMDEPTH;
constexpr u32 SERVED_GEOMETRY_CHANGES = GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_TEXTURE |
                                        GEOMETRY_CHANGED_GEOMETRYMODE | GEOMETRY_CHANGED_FOG |
                                        GEOMETRY_CHANGED_LIGHT_UNIFORMS;

} // namespace

// Takes a snapshot of what a draw depends on besides the change bits. statesNeedUpdate compares it
// with the one from the last update, so a new dependency of updateStates that raises no change bit
// must be added here. Pointers are compared by address, not by content.
void PrimitiveDrawer::currentDrawInputs(DrawingState state, DrawInputs& in) const {
    // Zeroed whole, padding included, as inputs are compared bytewise.
    std::memset(&in, 0, sizeof in);
    in.state = state;
    in.tiles[0] = geometryState.textureTiles[0];
    in.tiles[1] = geometryState.textureTiles[1];
    in.textureLevel = geometryState.textureLevel;
    in.colorImage[0] = rdpState.colorImage.address;
    in.colorImage[1] = rdpState.colorImage.width;
    in.colorImage[2] = rdpState.colorImage.size;
    in.depthImageAddress = rdpState.depthImageAddress;
    const FrameBuffer* buffer = FrameBufferRegistry::instance().current;
    in.frameBuffer = buffer;
    in.frameBufferDepth = buffer != nullptr ? buffer->depthBuffer : nullptr;
    in.depthBuffer = DepthBufferRegistry::instance().current;
    const N64TextureCache& cache = N64TextureCache::instance();
    in.boundTextures[0] = cache.boundTextures[0];
    in.boundTextures[1] = cache.boundTextures[1];
    const DisplayWindow& window = DisplayWindow::instance();
    in.swapCount = window.swapCount;
    in.vi[0] = viState.width;
    in.vi[1] = viState.height;
    in.vi[2] = viState.interlaced;
    in.vi[3] = viState.pal;
    in.viOrigin = readHostRegister(hostRegisters.VI_ORIGIN_REG);
    in.microcode = currentMicrocode();
    in.rsp[0] = rspState.processingRdpList;
    in.rsp[1] = commandTable.hwLightingSupported;
    in.windowScale[0] = window.scaleX;
    in.windowScale[1] = window.scaleY;
    std::memcpy(in.convert, rdpState.convert, sizeof in.convert);
    std::memcpy(in.key, rdpState.key.center, sizeof rdpState.key.center);
    std::memcpy(in.key + 4, rdpState.key.scale, sizeof rdpState.key.scale);
}

// Spares unchanged draws the whole update. The cheap tests of the change bits come first, and the
// snapshot is built only when no bit is set and an earlier update left something to compare with.
bool PrimitiveDrawer::statesNeedUpdate(DrawingState state) const {
    if ((rdpState.changed & SERVED_RDP_CHANGES) != 0 ||
        (geometryState.changed & SERVED_GEOMETRY_CHANGES) != 0 || !m_servedInputsValid)
        return true;
    DrawInputs now;
    currentDrawInputs(state, now);
    return std::memcmp(&now, &m_servedInputs, sizeof now) != 0;
}

// Brings the GPU to the emulated state. The program is selected first, as textures and uniforms
// depend on it, then culling, depth, scissor, viewport, textures and blending follow where they
// changed. The last part replaces the depth state for draws into the depth image.
void PrimitiveDrawer::updateStates(DrawingState state) {
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    registry.rectangleDraw = state == DrawingState::Rect || state == DrawingState::TexRect;
    registry.selectCurrentProgram();
    const bool programChanged = registry.changed != 0;

    GeometryState& gs = geometryState;
    if ((gs.changed & GEOMETRY_CHANGED_GEOMETRYMODE) != 0) {
        const MicrocodeConstants& k = microcodeConstants;
        const u32 cullBoth = static_cast<u32>(k.cullBothBits);
        // Both faces are culled only if both bits are set and the microcode has cullBoth. With any
        // other microcode the pair is treated as the back bit alone.
        if ((gs.geometryMode & cullBoth) != 0) {
            gfxContext->setCapabilityEnabled(gp::CULL_FACE, true);
            const MicrocodeRecord* microcode = currentMicrocode();
            // The y flip of the back end turns the N64's back faces into GL's front faces.
            if ((gs.geometryMode & cullBoth) == cullBoth && microcode != nullptr &&
                microcode->cullBoth)
                gfxContext->setCullFace(gp::FRONT_AND_BACK);
            else if ((gs.geometryMode & static_cast<u32>(k.cullBackBit)) != 0)
                gfxContext->setCullFace(gp::FRONT);
            else
                gfxContext->setCullFace(gp::BACK);
        } else {
            gfxContext->setCapabilityEnabled(gp::CULL_FACE, false);
        }
        gs.changed &= ~GEOMETRY_CHANGED_GEOMETRYMODE;
    }

    // Must run before the blend block below, which clears the render mode and cycle type bits that
    // the depth update also tests.
    updateDepthCompare();
    if ((rdpState.changed & CHANGED_SCISSOR) != 0)
        updateScissor(currentFrameBuffer());
    if ((gs.changed & GEOMETRY_CHANGED_VIEWPORT) != 0)
        updateViewport();
    // Besides changed tiles or texture memory, a new program also requires this, since it may
    // sample other tiles. Texture rectangles that get here refresh their textures each time.
    if ((gs.changed & GEOMETRY_CHANGED_TEXTURE) != 0 ||
        (rdpState.changed & (CHANGED_TMEM | CHANGED_TILE)) != 0 || programChanged ||
        state == DrawingState::TexRect)
        updateTextures();
    if ((rdpState.changed & (CHANGED_RENDERMODE | CHANGED_CYCLETYPE)) != 0) {
        setBlendMode();
        rdpState.changed &= ~(CHANGED_RENDERMODE | CHANGED_CYCLETYPE);
    }

    graphics::CombinerProgram* program = registry.current;
    if (program != nullptr) {
        glsl::EmulatedState& shared = glsl::emulatedState();
        // Written ahead of updateUniforms, so that a program reading the shared state sees the
        // scale of this draw.
        shared.windowScaleX = DisplayWindow::instance().scaleX;
        shared.windowScaleY = DisplayWindow::instance().scaleY;
        program->updateUniforms(false);
    }
    // Served: an unchanged draw after this one sends nothing.  What follows may ask for the next
    // draw to be served again.
    rdpState.changed &= ~SERVED_RDP_CHANGES;
    gs.changed &= ~SERVED_GEOMETRY_CHANGES;
    // Taken after the update, because updateTextures may have bound other textures. An earlier
    // snapshot would differ at the next draw and force a needless update.
    currentDrawInputs(state, m_servedInputs);
    m_servedInputsValid = true;

    if (currentSettings.generalEmulation.useFragmentDepthWrite == 0)
        return;
    const bool depthImageDrawn = rdpState.colorImage.address == rdpState.depthImageAddress;
    const bool depthFill =
        cycleType() == CYCLE_TYPE_FILL && rdpState.fillColor.raw == depthClearValue;
    // The rest concerns draws into the depth image and fills with the depth clear word, where the
    // fragment program writes the depth.
    if ((!depthImageDrawn && !depthFill) || currentSettings.frameBufferEmulation.N64DepthCompare)
        return;
    FrameBuffer* buffer = currentFrameBuffer();
    // A draw that compares depth while writing it reads the old values from a copy of the depth
    // texture, as it cannot sample the buffer it is drawing to. Without a copy the ordinary state
    // stays.
    if (oneOrTwoCycle() && (rdpState.otherModeL & OTHER_MODE_L_DEPTH_COMPARE) != 0) {
        TextureCacheEntry* copy = buffer != nullptr && buffer->depthBuffer != nullptr
                                      ? buffer->depthBuffer->depthTextureCopy(buffer)
                                      : nullptr;
        if (copy == nullptr)
            return;
        graphics::TextureSamplingParams sampling;
        sampling.handle = graphics::ObjectId(copy->name);
        sampling.textureUnitIndex = gp::TEXTURE_UNIT_DEPTH;
        sampling.target = gp::TEXTURE_2D;
        sampling.magFilter = gp::NEAREST;
        sampling.minFilter = gp::NEAREST;
        sampling.maxMipmapLevel = 0;
        gfxContext->setTextureParameters(sampling);
    } else if (buffer == nullptr) {
        // With no frame buffer object the colour must not reach the window. Source factor 0 and
        // destination factor 1 keep each pixel as it was, and only depth is written.
        blend(true, gp::ZERO, gp::ONE);
    }
    // OpenGL writes no depth while the depth test is off, so the test is enabled with a function
    // that always passes.
    gfxContext->setCapabilityEnabled(gp::DEPTH_TEST, true);
    gfxContext->setDepthFunction(gp::ALWAYS);
    gfxContext->setDepthWriteEnabled(true);
    // Raised after the served bits were cleared, so the next draw sets its own depth and blend
    // state over this special one.
    rdpState.changed |= CHANGED_RENDERMODE;
}

void PrimitiveDrawer::updateDepthCompare() {
    // With N64DepthCompare the GPU's own depth test and writes stay off. This is set at each
    // update, whatever has changed.
    if (currentSettings.frameBufferEmulation.N64DepthCompare != 0) {
        gfxContext->setCapabilityEnabled(gp::DEPTH_TEST, false);
        gfxContext->setDepthWriteEnabled(false);
        return;
    }
    if ((rdpState.changed & (CHANGED_RENDERMODE | CHANGED_CYCLETYPE)) == 0)
        return;
    const u32 l = rdpState.otherModeL;
    const bool noNearClip = microcodeHasNoNearClip();
    // Depth counts only in one- and two-cycle mode, and only if the geometry uses the Z buffer or
    // the depth comes from the primitive depth register.
    if (((geometryState.geometryMode & GEOMETRY_MODE_ZBUFFER) != 0 ||
         (l & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0) &&
        oneOrTwoCycle()) {
        if ((l & OTHER_MODE_L_DEPTH_COMPARE) != 0) {
            // Bits 10 and 11 hold the Z mode: 0 opaque, 1 interpenetrating, 2 translucent and 3
            // decal. A decal lies in the plane of an earlier surface, so it is drawn with the
            // polygon offset from createRenderData, which pulls it towards the viewer, and equal
            // depth passes.
            switch ((l >> 10) & 3) {
            case 1:
                gfxContext->setCapabilityEnabled(gp::POLYGON_OFFSET_FILL, false);
                gfxContext->setDepthFunction(gp::LEQUAL);
                break;
            case 3: // decal
                gfxContext->setCapabilityEnabled(gp::POLYGON_OFFSET_FILL, true);
                gfxContext->setDepthFunction(gp::LEQUAL);
                break;
            default:
                gfxContext->setCapabilityEnabled(gp::POLYGON_OFFSET_FILL, false);
                // A primitive depth of exactly 1 lies on the far plane, where a cleared buffer
                // also holds 1. With LESS such a background would fail everywhere, so equality is
                // let through for it.
                gfxContext->setDepthFunction((l & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0 &&
                                                     rdpState.primDepth.z == 1.0f
                                                 ? gp::LEQUAL
                                                 : gp::LESS);
                break;
            }
        } else {
            // Without a comparison every pixel passes, but the test itself stays enabled so that
            // the update bit can still write depth.
            gfxContext->setCapabilityEnabled(gp::POLYGON_OFFSET_FILL, false);
            gfxContext->setDepthFunction(gp::ALWAYS);
        }
        gfxContext->setDepthWriteEnabled((l & OTHER_MODE_L_DEPTH_UPDATE) != 0);
        gfxContext->setCapabilityEnabled(gp::DEPTH_TEST, true);
        if (!noNearClip)
            gfxContext->setClampMode(graphics::ClampMode::DEPTH_CLAMP_OFF);
    } else {
        gfxContext->setCapabilityEnabled(gp::DEPTH_TEST, false);
        // A draw without depth is clamped, so it is not cut off at the near or far plane. For
        // microcodes without near clipping the mode is left as it is in both branches.
        if (!noNearClip)
            gfxContext->setClampMode(graphics::ClampMode::DEPTH_CLAMP_ONLY);
    }
}

// Converts the RDP scissor to target pixels. A frame buffer has one scale for both axes and an
// offset; the window has a scale for each axis.
void PrimitiveDrawer::updateScissor(const FrameBuffer* buffer) {
    const DisplayWindow& window = DisplayWindow::instance();
    f32 sx, sy, originX = 0.0f, originY = 0.0f;
    if (buffer != nullptr) {
        sx = sy = buffer->scale;
        originX = static_cast<f32>(buffer->offsetX);
        originY = static_cast<f32>(buffer->offsetY);
    } else {
        sx = window.scaleX;
        sy = window.scaleY;
    }
    const RdpScissor& scissor = rdpState.scissor;
    f32 x0 = originX + scissor.ulx, x1 = originX + scissor.lrx;
    f32 y0 = originY + scissor.uly, y1 = originY + scissor.lry;
    const u32 viWidthRegister = readHostRegister(hostRegisters.VI_WIDTH_REG);
    // The hack keeps the number of pixels when a 512-wide image is laid out at the VI width. At VI
    // width 320 the right edge becomes 320 and the bottom grows by 512 / 320 = 1.6, so 240 lines
    // become 384.
    if (truncateToInt32(x1) == 512 &&
        (currentSettings.generalEmulation.gameHacks & GameHack::Wide512AtViWidth) != 0 &&
        viWidthRegister != 0) {
        x1 = static_cast<f32>(viWidthRegister);
        y1 *= 512.0f / static_cast<f32>(viWidthRegister);
    }
    // Scales both edges about the middle of the colour image. With a width of 320 and a scale of
    // 0.75, 0 to 320 becomes 40 to 280.
    if (window.isAdjustScreenActive()) {
        const f32 half = static_cast<f32>(rdpState.colorImage.width) / 2.0f;
        x0 = (x0 - half) * window.adjustScale + half;
        x1 = (x1 - half) * window.adjustScale + half;
    }
    gfxContext->setScissor(roundToInt(x0 * sx), roundToInt(y0 * sy),
                           nonNegative(roundToInt((x1 - x0) * sx)),
                           nonNegative(roundToInt((y1 - y0) * sy)));
    rdpState.changed &= ~CHANGED_SCISSOR;
}

// Sets the viewport of the game's geometry in target pixels. setScreenSpaceViewport is its
// counterpart for draws in screen coordinates and raises the bit that brings control back here.
void PrimitiveDrawer::updateViewport() {
    const DisplayWindow& window = DisplayWindow::instance();
    const ViewportState& v = geometryState.viewport;
    const FrameBuffer* buffer = currentFrameBuffer();
    // A negative scale mirrors the viewport, and x is then its right edge. Adding twice the scale
    // leads to the left one: 320 + 2 * -160 = 0.
    f32 x = v.vscale[0] < 0.0f ? v.x + 2.0f * v.vscale[0] : v.x;
    const auto adjust = [&](f32 value) {
        if (!window.isAdjustScreenActive())
            return value;
        const f32 half = static_cast<f32>(rdpState.colorImage.width) / 2.0f;
        // Moves the viewport's centre towards the middle of the image and leaves its width alone.
        // For an image 320 wide, a scale of 0.75 and a viewport of width 100 at 0, the centre goes
        // from 50 to 77.5 and the left edge to 27.5.
        return ((v.width / 2.0f + value) - half) * window.adjustScale + half - v.width / 2.0f;
    };
    if (buffer == nullptr) {
        x = adjust(x);
        const f32 sx = window.scaleX, sy = window.scaleY;
        gfxContext->setViewport(truncateToInt32(x * sx), truncateToInt32(v.y * sy),
                                nonNegative(truncateToInt32(v.width * sx)),
                                nonNegative(truncateToInt32(v.height * sy)));
    } else {
        const f32 s = buffer->scale;
        x = adjust(x + static_cast<f32>(buffer->offsetX));
        const f32 y = v.vscale[1] < 0.0f ? v.y + 2.0f * v.vscale[1] : v.y;
        gfxContext->setViewport(
            roundToInt(x * s), roundToInt((y + static_cast<f32>(buffer->offsetY)) * s),
            nonNegative(roundToInt(v.width * s)), nonNegative(roundToInt(v.height * s)));
    }
    geometryState.changed &= ~GEOMETRY_CHANGED_VIEWPORT;
}

// Covers the whole target, so that clip coordinates from -1 to 1 span the N64 pixel space of the
// rectangles. Without an argument it uses the current buffer, and without that the window. A
// 320-wide buffer at scale 2 gets 640 by 480 pixels for NTSC without interlacing.
void PrimitiveDrawer::setScreenSpaceViewport(const FrameBuffer* buffer) {
    if (buffer == nullptr)
        buffer = currentFrameBuffer();
    const DisplayWindow& window = DisplayWindow::instance();
    f32 w, h, sx, sy;
    s32 originX = 0, originY = 0;
    if (buffer == nullptr) {
        w = static_cast<f32>(viState.width);
        h = static_cast<f32>(viState.height);
        sx = window.scaleX;
        sy = window.scaleY;
    } else {
        w = static_cast<f32>(buffer->width);
        // Not the buffer's own height: it must be the same value that the rectangles divided their
        // y by.
        h = screenSpaceHeight(buffer->width);
        sx = sy = buffer->scale;
        originX = roundToInt(static_cast<f32>(buffer->offsetX) * sx);
        originY = roundToInt(static_cast<f32>(buffer->offsetY) * sy);
    }
    gfxContext->setViewport(originX, originY, nonNegative(roundToInt(w * sx)),
                            nonNegative(roundToInt(h * sy)));
    // The game's viewport has been overwritten, so the next draw that needs it must set it again.
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT;
}

void PrimitiveDrawer::updateTextures() {
    N64TextureCache& cache = N64TextureCache::instance();
    const graphics::CombinerProgram* program = currentProgram();
    for (u32 t = 0; t < 2; ++t) {
        // A unit that the program does not sample gets the dummy texture, and without a program
        // both do. The program must therefore be selected before this runs.
        if (program != nullptr && program->usesTile(static_cast<s32>(t)))
            cache.updateTile(t);
        else
            cache.setDummyTexture(t);
    }
    rdpState.changed &= ~(CHANGED_TMEM | CHANGED_TILE);
    geometryState.changed &= ~GEOMETRY_CHANGED_TEXTURE;
}

void PrimitiveDrawer::blend(bool enable, u32 source, u32 destination) {
    gfxContext->setCapabilityEnabled(gp::BLEND, enable);
    // With blending off the factors have no effect, so the GPU keeps the earlier ones.
    if (enable)
        gfxContext->setBlendFunction(source, destination);
}

namespace {

// The RDP and drawer state that both ways of choosing the blend read.
BlendInputs currentBlendInputs() {
    const graphics::CombinerProgram* program = currentProgram();
    BlendInputs in;
    in.otherModeL = rdpState.otherModeL;
    in.cycleType = cycleType();
    in.gameHacks = currentSettings.generalEmulation.gameHacks;
    in.untexturedWithTexturingProgram =
        geometryState.textureOn == 0 && program != nullptr && program->usesTexture();
    return in;
}

} // namespace

// Chooses between the two translations by the legacy blender setting. setRenderModeBlend below
// skips that choice and uses the render-mode table in either case.
void PrimitiveDrawer::setBlendMode() {
    const BlendInputs in = currentBlendInputs();
    const BlendState state = currentSettings.generalEmulation.useLegacyBlender != 0
                                 ? renderModeBlendState(in)
                                 : blenderBlendState(in);
    applyBlendState(state);
}

void PrimitiveDrawer::setRenderModeBlend() {
    applyBlendState(renderModeBlendState(currentBlendInputs()));
}

void PrimitiveDrawer::applyBlendState(const BlendState& state) {
    // The fog colour is sent only for factors that read the constant alpha; otherwise the GPU's
    // blend colour keeps its old value.
    if (state.fogBlendColor) {
        const f32* fog = rdpState.fogColor;
        gfxContext->setBlendColor(fog[0], fog[1], fog[2], fog[3]);
    }
    blend(state.enabled, state.source, state.destination);
}

// ---- render data ----

namespace {

// The drawer whose render data exists, for the texture cache's question about triangles.
const PrimitiveDrawer* renderDataOwner = nullptr;

// A plain function, so that the texture cache can hold a pointer to it. It answers false once the
// owner has destroyed its render data.
bool ownerDrawsTriangles() {
    return renderDataOwner != nullptr && renderDataOwner->drawingState == DrawingState::Triangle;
}

// The 2 x 2 texture bound for tiles the current program does not sample.
TextureCacheEntry* createDummyTexture(graphics::ContextImpl& context, bool multisampled) {
    N64TextureCache& cache = N64TextureCache::instance();
    TextureCacheEntry* entry = cache.createFrameBufferTexture(multisampled);
    initDummyTexture(entry);
    // Sixteen zero bytes make four transparent black RGBA texels. The multisampled dummy gets no
    // data, because OpenGL cannot upload texels into such a texture.
    static const u8 zeros[2 * 2 * 4] = {};
    graphics::TextureInitParams params;
    params.handle = graphics::ObjectId(entry->name);
    params.textureUnitIndex = multisampled ? gp::TEXTURE_UNIT_MSTEX0 : 0;
    params.msaaLevel = multisampled ? static_cast<u32>(currentSettings.video.multisampling) : 0;
    params.width = entry->realWidth;
    params.height = entry->realHeight;
    params.format = gp::RGBA;
    params.internalFormat = context.convertInternalFormat(gp::RGBA8);
    params.dataType = gp::UNSIGNED_BYTE;
    params.data = multisampled ? nullptr : zeros;
    context.initTexture2D(params);
    return entry;
}

// The palette image of the depth-fog program: 256 entries on the palette unit.
TextureCacheEntry* shadowMapPaletteTexture = nullptr;

// Creates the GPU texture and the shared palette record with its buffer in main memory. The
// texture starts without texels. destroyShadowMapPalette releases both.
void createShadowMapPalette(graphics::ContextImpl& context) {
    const graphics::FramebufferTextureFormats& formats = *gfxContext.framebufferTextureFormats;
    N64TextureCache& cache = N64TextureCache::instance();
    TextureCacheEntry* entry = cache.createFrameBufferTexture(false);
    entry->format = 3;
    entry->width = entry->clampWidth = entry->realWidth = 256;
    entry->height = entry->clampHeight = entry->realHeight = 1;
    entry->textureBytes = 256 * formats.lutFormatBytes;
    entry->clampS = entry->clampT = 1;
    entry->frameBufferTexture = 1;
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(entry->name);
    init.textureUnitIndex = gp::TEXTURE_UNIT_TLUT;
    init.width = 256;
    init.height = 1;
    init.format = formats.lutFormat;
    init.internalFormat = formats.lutInternalFormat;
    init.dataType = formats.lutType;
    context.initTexture2D(init);
    graphics::TextureSamplingParams sampling;
    sampling.handle = init.handle;
    sampling.textureUnitIndex = gp::TEXTURE_UNIT_TLUT;
    sampling.target = gp::TEXTURE_2D;
    sampling.magFilter = sampling.minFilter = gp::NEAREST;
    sampling.wrapS = sampling.wrapT = gp::CLAMP_TO_EDGE;
    context.setTextureParameters(sampling);
    shadowMapPaletteTexture = entry;

    // The record owns the buffer, which is freed with std::free and so has to come from the C
    // allocator. At 2 bytes a texel the texture needs 512 bytes, but the 256 entries of 4 bytes
    // need 1024, so the larger size is allocated.
    auto& palette = glsl::emulatedState().shadowMapPalette;
    palette.texture = init.handle;
    palette.width = 256;
    palette.height = 1;
    palette.lastChecksum = 0;
    // The program writes one 32-bit entry per colour, whatever the texel size.
    palette.buffer =
        static_cast<u32*>(std::calloc(std::max<u32>(entry->textureBytes, 256 * sizeof(u32)), 1));
}

// Also works when no palette was made, as std::free ignores null. Without a context the GPU
// texture is not deleted, but the pointer is dropped all the same.
void destroyShadowMapPalette() {
    auto& palette = glsl::emulatedState().shadowMapPalette;
    std::free(palette.buffer);
    palette = {};
    if (shadowMapPaletteTexture != nullptr && gfxContext.isInitialized())
        N64TextureCache::instance().deleteFrameBufferTexture(shadowMapPaletteTexture);
    shadowMapPaletteTexture = nullptr;
}

// The 30 noise textures that the combiner programs sample on the noise unit.
TextureCacheEntry* noiseTextures[NOISE_BUFFER_COUNT] = {};

void createNoiseTextures(graphics::ContextImpl& context) {
    if (!gfxContext.framebufferTextureFormats)
        return;
    // The bytes outlive the render data, so the slow fill happens once and later calls just upload
    // them again.
    if (noiseBuffers()[0].empty())
        fillNoiseBuffers();
    const graphics::FramebufferTextureFormats& formats = *gfxContext.framebufferTextureFormats;
    N64TextureCache& cache = N64TextureCache::instance();
    glsl::EmulatedState& state = glsl::emulatedState();
    // The noise rows are packed without padding, which an alignment of 1 describes for any row
    // length. The previous value is put back after the loop, so other uploads don't notice.
    const s32 savedAlignment = context.getUnpackAlignment();
    context.setUnpackAlignment(1);
    for (u32 i = 0; i < NOISE_BUFFER_COUNT; ++i) {
        TextureCacheEntry* entry = cache.createFrameBufferTexture(false);
        // Stops at the first texture that cannot be made. The remaining entries stay null, and
        // destroyNoiseTextures skips them.
        if (entry == nullptr)
            break;
        entry->format = 0;
        entry->clampS = entry->clampT = 1;
        entry->frameBufferTexture = 1;
        entry->width = entry->clampWidth = entry->realWidth = NOISE_TEXTURE_WIDTH;
        entry->height = entry->clampHeight = entry->realHeight = NOISE_TEXTURE_HEIGHT;
        entry->textureBytes = NOISE_BUFFER_BYTES;
        graphics::TextureInitParams init;
        init.handle = graphics::ObjectId(entry->name);
        init.textureUnitIndex = gp::TEXTURE_UNIT_NOISE;
        init.width = NOISE_TEXTURE_WIDTH;
        init.height = NOISE_TEXTURE_HEIGHT;
        init.format = formats.noiseFormat;
        init.internalFormat = formats.noiseInternalFormat;
        init.dataType = formats.noiseType;
        init.data = noiseBuffers()[i].data();
        context.initTexture2D(init);
        graphics::TextureSamplingParams sampling;
        sampling.handle = init.handle;
        sampling.textureUnitIndex = gp::TEXTURE_UNIT_NOISE;
        sampling.target = gp::TEXTURE_2D;
        sampling.magFilter = sampling.minFilter = gp::NEAREST;
        context.setTextureParameters(sampling);
        // Kept twice: the entry for deleting the texture later, the handle for the programs that
        // sample it.
        noiseTextures[i] = entry;
        state.noiseTextures[i] = init.handle;
    }
    context.setUnpackAlignment(savedAlignment);
    // The first program that reads noise binds one again.
    state.lastNoiseSwap = 0xFFFFFFFF;
}

// context says whether a GPU context still exists. Without one no texture is deleted, but entries
// and handles are cleared so that nothing refers to them any more.
void destroyNoiseTextures(bool context) {
    glsl::EmulatedState& state = glsl::emulatedState();
    for (u32 i = 0; i < NOISE_BUFFER_COUNT; ++i) {
        if (noiseTextures[i] != nullptr && context)
            N64TextureCache::instance().deleteFrameBufferTexture(noiseTextures[i]);
        noiseTextures[i] = nullptr;
        state.noiseTextures[i] = graphics::ObjectId{};
    }
}

} // namespace

void PrimitiveDrawer::clearCurrentDepthBuffer() {
    if (!hasTarget() || !gfxContext.isInitialized())
        return;
    clearCurrentDepthAndWriteMask();
}

// Builds all that drawing needs once a context exists: base GPU state, dummy textures, font, frame
// buffer emulation, programs, post-processing and the optional noise and palette textures. The
// drawer is registered as the primitive sink at the very end, when everything is in place.
// destroyRenderData undoes it.
void PrimitiveDrawer::createRenderData() {
    if (!gfxContext.isInitialized())
        return; // no context: nothing can be built, and nothing may be drawn
    DisplayWindow& window = DisplayWindow::instance();
    graphics::ContextImpl& context = *gfxContext.implementation;

    context.setCapabilityEnabled(gp::CULL_FACE, false);
    context.setCapabilityEnabled(gp::SCISSOR_TEST, true);
    context.setDepthWriteEnabled(false);
    context.setDepthFunction(gp::ALWAYS);
    if (currentSettings.frameBufferEmulation.N64DepthCompare != 0) {
        context.setCapabilityEnabled(gp::DEPTH_TEST, false);
        context.setCapabilityEnabled(gp::POLYGON_OFFSET_FILL, false);
    } else {
        context.setCapabilityEnabled(gp::DEPTH_TEST, true);
        // The offset is set once here. updateDepthCompare merely switches it on for decals and off
        // for other surfaces.
        context.setPolygonOffset(-3.0f, -3.0f);
    }

    context.setViewport(0, static_cast<s32>(window.heightOffset),
                        static_cast<s32>(window.screenWidth),
                        static_cast<s32>(window.screenHeight));
    context.clearColorBuffer(0.0f, 0.0f, 0.0f, 0.0f);
    seedPluginRandomFromClock();
    window.presentFrame();

    // The choice depends on the ROM's name, so that name must be known before the render data is
    // created.
    texrectHook = chooseTexrectHook(rspState.romName);

    // Texture cache dummies.
    N64TextureCache& cache = N64TextureCache::instance();
    cache.dummyTexture = createDummyTexture(context, false);
    cache.unpackAlignment = 0;
    cache.setDummyTexture(0);
    cache.setDummyTexture(1);
    // The dummies are on the GPU, but for the drawer no game texture is bound yet. Code that tests
    // boundTextures for null relies on this until the first real texture arrives.
    cache.boundTextures[0] = cache.boundTextures[1] = nullptr;
    if (currentSettings.video.multisampling != 0 && graphicsFeatures.multisampledTextures) {
        cache.dummyMultisampleTexture = createDummyTexture(context, true);
        cache.setDummyMultisampleTexture(0);
        cache.setDummyMultisampleTexture(1);
    }
    renderDataOwner = this;
    cache.drawerDrawingTriangles = ownerDrawsTriangles;

    TextDrawer::loadFont(platform::resolveFontFile(currentSettings.font.name),
                         currentSettings.font.size);

    DepthBufferRegistry::instance().current = nullptr;
    startFrameBufferEmulation();

    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    context.resetCombinerBuilder();
    registry.current = nullptr;
    registry.programsLoadedFromStorage = 0;
    shaderstorage::setProgressMessage(showProgressMessage);
    if (currentSettings.generalEmulation.enableShadersStorage != 0) {
        if (context.loadShadersStorage(registry.programs)) {
            // Remembers how many programs came from storage. destroyRenderData compares it with
            // the final number to decide whether saving is worthwhile.
            registry.programsLoadedFromStorage = static_cast<u32>(registry.programs.size());
        } else {
            // A failed load can leave some programs in the map. They are deleted before the map is
            // cleared, because it holds plain pointers.
            for (auto& [key, program] : registry.programs)
                delete program;
            registry.programs.clear();
            registry.lastUse.clear();
        }
    }
    if (registry.programs.empty()) {
        // The copy and fill programs are wanted by nearly every frame: compile them now.
        registry.rectangleDraw = 1;
        constexpr u32 cycleBits = 3u << 20;
        // The cycle type sits in bits 20 and 21 of other-mode H. It is set for each of the two
        // programs before its combiner words are given, as a program belongs to a cycle type.
        rdpState.otherModeH = (rdpState.otherModeH & ~cycleBits) | (CYCLE_TYPE_COPY << 20);
        registry.setCombine(0xFFFCF279, 0x00FFFFFF);
        rdpState.otherModeH = (rdpState.otherModeH & ~cycleBits) | (CYCLE_TYPE_FILL << 20);
        registry.setCombine(0xFFFE793C, 0x00FFFFFF);
    }
    registry.shadowMapProgram.reset(context.createShadowMapShader());
    registry.texrectCopyProgram.reset(context.createTexrectCopyShader());
    // Puts the cycle type back to one-cycle, whose value is 0, whether or not the programs above
    // were compiled.
    rdpState.otherModeH &= ~(3u << 20);

    startHiresLibrary(rspState.romName, context.getMaxTextureSize(), showProgressMessage);

    using ProgramPointer = std::unique_ptr<graphics::ShaderProgram>;
    PostProcessor::instance().init(
        ProgramPointer(context.createGammaCorrectionShader()),
        ProgramPointer(currentSettings.video.fxaa != 0 ? context.createFXAAShader() : nullptr),
        ProgramPointer(currentSettings.generalEmulation.orientationCorrection != 0
                           ? context.createOrientationCorrectionShader()
                           : nullptr));

    createDepthLUTTexture();
    if (currentSettings.generalEmulation.enableNoise != 0)
        createNoiseTextures(context);
    if (graphicsFeatures.integerTextures && gfxContext.framebufferTextureFormats)
        createShadowMapPalette(context);
    resetFrameRateCounters();
    resetFrameBufferInfo();

    drawingState = DrawingState::None;
    // Read by drawLineSegment to decide between a GPU line and a quad.
    maxLineWidth = context.getMaxLineWidth();
    // All bits are set, so the first draw sends the complete state and takes nothing over from the
    // setup above or an earlier ROM.
    rdpState.changed = 0xFFFFFFFF;
    geometryState.changed = 0xFFFFFFFF;
    std::memset(static_cast<void*>(vertexArrays.vertices), 0, sizeof vertexArrays.vertices);
    std::memset(elements, 0, sizeof elements);
    elementsCount = maxElement = 0;
    modifyVertices = 0;
    vertexArrays.dmaVerticesCount = 0;

    texrectBatcher.init();
    m_renderData = true;
    setPrimitiveSink(this);
}

// Takes everything down and does nothing when there is no render data, so a second call is
// harmless. The sink goes first, so that no new primitives arrive meanwhile. The context may
// already be gone; then only the records in main memory are dropped and the GPU calls left out.
void PrimitiveDrawer::destroyRenderData() {
    drawingState = DrawingState::None;
    if (!m_renderData)
        return;
    setPrimitiveSink(nullptr);
    m_renderData = false;
    elementsCount = maxElement = 0;
    const bool context = gfxContext.isInitialized();
    texrectBatcher.destroy();
    backgroundStripBatch = false;

    destroyShadowMapPalette();
    if (context && depthLUTTexture != nullptr) {
        N64TextureCache::instance().deleteFrameBufferTexture(depthLUTTexture);
        depthLUTTexture = nullptr;
    }
    destroyNoiseTextures(context);
    if (context)
        PostProcessor::instance().destroy();

    // A library started with unchanged options stays for the next ROM.
    stopHiresLibraryIfOptionsChanged();

    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    registry.shadowMapProgram.reset();
    registry.texrectCopyProgram.reset();
    registry.current = nullptr;
    // Saves only when programs were added since loading, for example 12 loaded and 15 now. It has
    // to happen before the loop below deletes them.
    if (context && currentSettings.generalEmulation.enableShadersStorage != 0 &&
        registry.programsLoadedFromStorage < registry.programs.size())
        gfxContext->saveShadersStorage(registry.programs);
    registry.programsLoadedFromStorage = 0;
    for (auto& [key, program] : registry.programs)
        delete program;
    registry.programs.clear();
    registry.lastUse.clear();

    // Frame and depth buffers refer to textures of the cache, so they are released before the
    // cache deletes those textures.
    stopFrameBufferEmulation();
    DepthBufferRegistry& depthBuffers = DepthBufferRegistry::instance();
    depthBuffers.current = nullptr;
    depthBuffers.deleteAll();

    if (context)
        TextDrawer::unloadFont();

    N64TextureCache& cache = N64TextureCache::instance();
    cache.boundTextures[0] = cache.boundTextures[1] = nullptr;
    if (context)
        cache.clear();
    cache.deleteFrameBufferTextures(context);
    // Only the drawer that registered itself takes the callback back, so one drawer's end cannot
    // remove another's.
    if (renderDataOwner == this) {
        cache.drawerDrawingTriangles = nullptr;
        renderDataOwner = nullptr;
    }
}

// ---- on-screen display ----

namespace {

// One bit for each position, so that a group can be tested with a mask: 0x38 is 8 + 16 + 32, the
// three bottom positions.
enum OsdPosition : s32 {
    OSD_TOP_LEFT = 1,
    OSD_TOP_CENTER = 2,
    OSD_TOP_RIGHT = 4,
    OSD_BOTTOM_LEFT = 8,
    OSD_BOTTOM_CENTER = 16,
    OSD_BOTTOM_RIGHT = 32,
};

} // namespace

// Draws the enabled lines of text over the finished picture, straight into the window's
// framebuffer. It needs a context and a loaded font and otherwise does nothing.
void PrimitiveDrawer::drawOnScreenInfo() {
    const SettingsRecord::OnScreenDisplay& osd = currentSettings.onScreenDisplay;
    if (osd.showFPS == 0 && osd.showVIS == 0 && osd.showPercent == 0 &&
        osd.showInternalResolution == 0 && osd.showRenderingResolution == 0)
        return;
    if (!gfxContext.isInitialized() || TextDrawer::atlas() == nullptr)
        return;
    DisplayWindow& window = DisplayWindow::instance();
    graphics::ContextImpl& context = *gfxContext.implementation;
    context.bindFramebuffer(gp::DRAW_FRAMEBUFFER, window.defaultFramebuffer);
    const s32 x0 = (static_cast<s32>(window.screenWidth) - static_cast<s32>(window.width)) / 2;
    context.setViewport(x0, static_cast<s32>(window.heightOffset), static_cast<s32>(window.width),
                        static_cast<s32>(window.height));
    context.setScissor(x0, static_cast<s32>(window.heightOffset), static_cast<s32>(window.width),
                       static_cast<s32>(window.height));
    // Viewport and scissor were just set for the window, so the next game draw has to set its own
    // again.
    geometryState.changed |= GEOMETRY_CHANGED_VIEWPORT;
    rdpState.changed |= CHANGED_SCISSOR;

    const s32 pos = osd.osdPos;
    f32 x = (pos == OSD_TOP_LEFT || pos == OSD_BOTTOM_LEFT) ? -1.0f : 1.0f;
    f32 y = (pos & 0x38) == 0 ? 1.0f : -1.0f;
    f32 w0 = 0, h0 = 0;
    TextDrawer::getTextSize("0", w0, h0);
    // Moves the start half a character away from the edge, to the inside on either side, as x and
    // y are 1 or -1. At the left edge -1 becomes -1 + w0 / 2, at the right 1 becomes 1 - w0 / 2.
    x -= x * w0 / 2.0f;
    y -= y * h0 / 2.0f;

    const bool top = (pos & 0x38) == 0;
    // Places one line and moves y on by one and a half text heights. At the top, y goes down by
    // the height before drawing, as text is drawn upwards from y. At the bottom the lines stack
    // upwards, so the first one printed is the lowest.
    const auto line = [&](const char* text) {
        f32 w = 0, h = 0;
        TextDrawer::getTextSize(text, w, h);
        f32 left = x;
        if (pos == OSD_TOP_CENTER || pos == OSD_BOTTOM_CENTER)
            left = -w / 2.0f;
        else if (pos == OSD_TOP_RIGHT || pos == OSD_BOTTOM_RIGHT)
            left = x - w;
        drawingState = DrawingState::None;
        if (top) {
            y -= h;
            TextDrawer::renderText(text, left, y);
            y -= h / 2.0f;
        } else {
            TextDrawer::renderText(text, left, y);
            y += 1.5f * h;
        }
    };

    char text[128];
    const FrameRateCounters& rates = frameRateCounters;
    if (osd.showFPS != 0) {
        std::snprintf(text, sizeof text, "%d FPS", truncateToInt32(rates.fps));
        line(text);
    }
    if (osd.showVIS != 0) {
        std::snprintf(text, sizeof text, "%d VI/S", truncateToInt32(rates.vis));
        line(text);
    }
    if (osd.showPercent != 0) {
        // Full speed is 50 VI per second for PAL and 60 otherwise, so the divisors make both 100
        // percent; 30 VI/s on NTSC show as 50.
        std::snprintf(text, sizeof text, "%d %%",
                      truncateToInt32(rates.vis / (viState.pal ? 0.5f : 0.6f)));
        line(text);
    }
    const FrameBuffer* buffer = currentFrameBuffer();
    if (buffer != nullptr && viState.width != 0) {
        const auto lines = [](u32 width) {
            // Derives the height from the VI's proportions: a width of 1280 with a VI of 320 by
            // 240 gives 960. The product is taken in 64 bits so that it cannot overflow, and the
            // test above rules out a division by 0.
            return static_cast<u32>(static_cast<u64>(width) * viState.height / viState.width);
        };
        if (osd.showRenderingResolution != 0 && buffer->colorTexture != nullptr) {
            const u32 w = buffer->colorTexture->width;
            std::snprintf(text, sizeof text, "Rendering Resolution %ux%u", w, lines(w));
            line(text);
        }
        if (osd.showInternalResolution != 0) {
            std::snprintf(text, sizeof text, "Internal Resolution %ux%u", buffer->width,
                          lines(buffer->width));
            line(text);
        }
    }
}
