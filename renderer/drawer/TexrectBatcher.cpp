// The texture-rectangle batcher: joins touching texture rectangles, draws them into its own
// native-resolution texture and that texture once into the target.
#include "renderer/drawer/TexrectBatcher.h"

#include <algorithm>
#include <cstdlib>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/RdpFifo.h"
#include "core/RspState.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/drawer/DrawStateKey.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/FramebufferTextureFormats.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/graphics/ShaderProgram.h"
#include "textures/N64TextureCache.h"

namespace {

namespace gp = graphicsParameters;

struct Area {
    u32 width, height;
};

// The target's area at native resolution: its width, and 240 or 480 lines (290 or 580 on PAL).
Area nativeArea(const FrameBuffer* destination) {
    // With no destination the video interface's width stands in. Both the batch viewport and the
    // texture coordinates of the final quad derive from this result, so they have to be computed
    // with the same destination.
    const u32 w = destination != nullptr ? destination->width : viState.width;
    return {w, static_cast<u32>(screenSpaceHeight(w))};
}

// The tolerance is inclusive and in quarter pixels: 128 and 132 meet, being one whole pixel apart,
// while 128 and 133 do not.
bool within(s32 a, s32 b) {
    return std::abs(a - b) <= TexrectBatcher::TOUCH_TOLERANCE;
}

// The texture-rectangle coordinates of a command's two words (10.2).
struct CommandRect {
    s32 ulx, uly, lrx, lry;
};
// The lower right corner sits in the first word and the upper left in the second. A first word of
// 0xE45003C0 gives lrx 0x500 = 1280 and lry 0x3C0 = 960, which is pixel 320, 240.
CommandRect commandRect(u32 w0, u32 w1) {
    return {static_cast<s32>((w1 >> 12) & 0xFFF), static_cast<s32>(w1 & 0xFFF),
            static_cast<s32>((w0 >> 12) & 0xFFF), static_cast<s32>(w0 & 0xFFF)};
}

// Reads the other modes in RdpState, so drawBatch() has to call it while the batch's own modes are
// swapped in.
bool alphaTestOn() {
    const u32 l = rdpState.otherModeL;
    switch (cycleTypeOf(rdpState.otherModeH)) {
    case CYCLE_TYPE_ONE:
    case CYCLE_TYPE_TWO:
        // With bit 0 set and bit 13 clear the test counts, unless bit 14 is set and the blend
        // alpha is zero, a threshold that rejects nothing.
        if ((l & 0x1) != 0 && (l & 0x2000) == 0 &&
            ((l & 0x4000) == 0 || rdpState.blendColor[3] > 0.0f))
            return true;
        // Catches what the zero threshold above let through: with both low bits set the test is on
        // whatever the blend alpha is.
        if ((l & 0x3) == 0x3 && (l & 0x2000) == 0)
            return true;
        return (l & 0x1000) != 0;
    case CYCLE_TYPE_COPY:
        return (l & 0x1) != 0;
    default:
        return false;
    }
}

// Puts the batch's other modes and scissor into the RDP state for its draw and brings the current
// ones back on every way out.
class BatchStateScope {
  public:
    // The initialiser list saves the current values before the body overwrites them. The combine
    // mode is left alone, because the batch is drawn with its own program and not with a combiner.
    BatchStateScope(u32 otherModeL, u32 otherModeH, const RdpScissor& scissor)
        : m_l(rdpState.otherModeL), m_h(rdpState.otherModeH), m_scissor(rdpState.scissor) {
        rdpState.otherModeL = otherModeL;
        rdpState.otherModeH = otherModeH;
        rdpState.scissor = scissor;
    }
    // Restoring raises no change bits, so drawBatch() has to raise them itself for the next state
    // update to notice.
    ~BatchStateScope() {
        rdpState.otherModeL = m_l;
        rdpState.otherModeH = m_h;
        rdpState.scissor = m_scissor;
    }
    BatchStateScope(const BatchStateScope&) = delete;
    BatchStateScope& operator=(const BatchStateScope&) = delete;

  private:
    u32 m_l, m_h;
    RdpScissor m_scissor;
};

} // namespace

// Defined here and not in the header, where the two program classes are only declared: unique_ptr
// needs the complete types to delete them.
TexrectBatcher::~TexrectBatcher() = default;

// Without an open context nothing is built and the members keep their empty values.
void TexrectBatcher::init() {
    if (!gfxContext.isInitialized())
        return;
    graphics::ContextImpl& context = *gfxContext.implementation;
    framebuffer = context.createFramebuffer();
    N64TextureCache& cache = N64TextureCache::instance();
    texture = cache.createFrameBufferTexture(false);
    const graphics::FramebufferTextureFormats* formats = gfxContext.framebufferTextureFormats.get();
    texture->format = 0;
    texture->clampS = texture->clampT = 1;
    texture->frameBufferTexture = 1;
    texture->maskS = texture->maskT = texture->mirrorS = texture->mirrorT = 0;
    texture->realWidth = static_cast<u16>(TEXTURE_WIDTH);
    texture->realHeight = static_cast<u16>(TEXTURE_HEIGHT);
    texture->width = texture->realWidth;
    texture->height = texture->realHeight;
    // Four bytes per texel are assumed when the context provides no format table.
    texture->textureBytes =
        TEXTURE_WIDTH * TEXTURE_HEIGHT * (formats != nullptr ? formats->colorFormatBytes : 4);
    graphics::TextureInitParams params;
    params.handle = graphics::ObjectId(texture->name);
    params.width = TEXTURE_WIDTH;
    params.height = TEXTURE_HEIGHT;
    if (formats != nullptr) {
        params.internalFormat = formats->colorInternalFormat;
        params.format = formats->colorFormat;
        params.dataType = formats->colorType;
    }
    context.initTexture2D(params);
    graphics::TextureSamplingParams sampling;
    sampling.handle = params.handle;
    sampling.textureUnitIndex = 0;
    sampling.target = gp::TEXTURE_2D;
    sampling.minFilter = sampling.magFilter = gp::LINEAR;
    context.setTextureParameters(sampling);
    graphics::FramebufferAttachParams attach;
    attach.bufferHandle = framebuffer;
    attach.bufferTarget = gp::DRAW_FRAMEBUFFER;
    attach.attachment = gp::COLOR_ATTACHMENT0;
    attach.textureTarget = gp::TEXTURE_2D;
    attach.textureHandle = params.handle;
    context.attachFramebufferTarget(attach);
    context.bindFramebuffer(gp::DRAW_FRAMEBUFFER, graphics::ObjectId());
    drawProgram.reset(context.createTexrectDrawerDrawShader());
    clearProgram.reset(context.createTexrectDrawerClearShader());
    if (drawProgram)
        drawProgram->setTextureSize(TEXTURE_WIDTH, TEXTURE_HEIGHT);
    corners.clear();
    // Each rectangle passed to add() stores two corners, so this holds 128 rectangles before the
    // vector has to grow.
    corners.reserve(256);
    count = 0;
}

void TexrectBatcher::destroy() {
    count = 0;
    corners.clear();
    destination = nullptr;
    // GPU objects are deleted only while the context exists, but the handles below are reset
    // either way, so a second call finds nothing to delete.
    if (gfxContext.isInitialized()) {
        if (framebuffer != graphics::ObjectId())
            gfxContext->deleteFramebuffer(framebuffer);
        if (texture != nullptr)
            N64TextureCache::instance().deleteFrameBufferTexture(texture);
    }
    framebuffer = graphics::ObjectId();
    texture = nullptr;
    drawProgram.reset();
    clearProgram.reset();
}

// One viewport unit is one N64 pixel: a 320 pixel wide target with 240 lines uses just the 320 by
// 240 corner at the origin of the 640 by 580 texture. It depends on destination, which must still
// be the batch's own.
void TexrectBatcher::setBatchViewport() {
    const Area area = nativeArea(destination);
    gfxContext->setViewport(0, 0, static_cast<s32>(area.width), static_cast<s32>(area.height));
}

// Falls back from the batch's destination to the current frame buffer, then to the last registered
// one. With none of them the binding stays as it was.
void TexrectBatcher::bindDestination() {
    FrameBufferRegistry& registry = FrameBufferRegistry::instance();
    const FrameBuffer* target = destination != nullptr ? destination : registry.current;
    if (target == nullptr && !registry.allBuffers().empty())
        target = registry.allBuffers().back().get();
    if (target != nullptr)
        gfxContext.bindFramebuffer(gp::DRAW_FRAMEBUFFER, target->fbo);
}

// Looks ahead in the display list without executing anything. With requireTouch the next rectangle
// must share an edge with the current one; without it, any following texture rectangle will do,
// since add() checks the join itself when that one arrives.
bool TexrectBatcher::peekNextTexrect(bool requireTouch) {
    // Here, and for the microcode types below, the list is not walked and a following rectangle is
    // assumed.
    if (rspState.processingRdpList != 0)
        return true;
    if (const MicrocodeRecord* microcode = commandTable.currentMicrocode) {
        const u32 type = microcode->type;
        if (type == MICROCODE_TYPE14 || type == MICROCODE_TYPE20 || type == MICROCODE_TYPE25 ||
            type == MICROCODE_TYPE26)
            return true;
    }
    const EmulatedMemory memory = rdram();
    // Each step moves 8 bytes on; the walk stops at RDRAM's end, and after a run of state
    // commands longer than any list puts between two rectangles: a list of rectangles over RDRAM
    // full of such words would otherwise walk it again for every rectangle.
    constexpr u32 MAX_STEPS = 256;
    u32 steps = 0;
    // The bounds check covers both words of a command before they are read.
    for (u32 pc = rspState.pcStack[rspState.pcIndex]; memory.contains(pc, 8) && steps < MAX_STEPS;
         pc += 8, ++steps) {
        const u32 w0 = memory.read32(pc), w1 = memory.read32(pc + 4);
        switch (w0 >> 24) {
        case 0xE6:
        case 0xE7:
        case 0xE8:
        case 0xF0:
        case 0xF2:
        case 0xF3:
        case 0xF4:
        case 0xF5:
        case 0xFD:
            // These commands load or describe textures, or synchronise, and leave the modes
            // compared by matchesRdpState() alone, so they may stand between two rectangles of one
            // batch.
            continue;
        case 0xE4:
        case 0xE5: {
            if (!requireTouch)
                return true;
            const CommandRect next = commandRect(w0, w1);
            // Equal left edges allow only a neighbour below or above. With the current rectangle
            // ending at lry 128, a next one with uly 130 touches and one with uly 140 does not.
            if (within(curUlx, next.ulx))
                return within(curLry, next.uly) || within(curUly, next.lry);
            // Equal top edges allow a neighbour to the right or to the left.
            if (within(curUly, next.uly))
                return within(curLrx, next.ulx) || within(curUlx, next.lrx);
            return false;
        }
        default:
            return false;
        }
    }
    return false;
}

// The 64-bit combine mode is kept as two halves, low word first, in the order open() stores them.
// The scissor is not compared; the batch is drawn with the one saved at its opening.
bool TexrectBatcher::matchesRdpState() const {
    return otherModeL == rdpState.otherModeL && otherModeH == rdpState.otherModeH &&
           combineMux[0] == static_cast<u32>(rdpState.combineMux) &&
           combineMux[1] == static_cast<u32>(rdpState.combineMux >> 32);
}

// Starts a batch from the current RDP state and the first rectangle's vertices, so both must be in
// place before the call. It leaves the batch framebuffer bound, and drawIntoBatch() relies on that
// for every later rectangle.
void TexrectBatcher::open(f32 defaultZ) {
    count = 1;
    destination = FrameBufferRegistry::instance().current;
    otherModeL = rdpState.otherModeL;
    otherModeH = rdpState.otherModeH;
    combineMux[0] = static_cast<u32>(rdpState.combineMux);
    combineMux[1] = static_cast<u32>(rdpState.combineMux >> 32);
    // The whole batch gets a single depth, used when its texture is drawn into the target.
    z = (rdpState.otherModeL & OTHER_MODE_L_DEPTH_SOURCE_PRIM) != 0 ? rdpState.primDepth.z
                                                                    : defaultZ;
    savedScissor = rdpState.scissor;
    const RectVertex* v = m_drawer.rectVertices;
    // Vertex 0 is the upper left corner and vertex 3 the lower right, in clip space.
    ulX = v[0].x;
    ulY = v[0].y;
    lrX = maxLrX = v[3].x;
    lrY = maxLrY = v[3].y;
    CombinerProgramRegistry& registry = CombinerProgramRegistry::instance();
    registry.selectCurrentProgram();
    if (registry.current != nullptr)
        registry.current->updateUniforms(false);
    graphics::ContextImpl& context = *gfxContext.implementation;
    // Rectangles go into the private texture without depth or blending. Both are applied once, in
    // drawBatch(), when the result meets the target.
    context.setDepthWriteEnabled(false);
    context.setCapabilityEnabled(gp::DEPTH_TEST, false);
    context.setCapabilityEnabled(gp::BLEND, false);
    setBatchViewport();
    const RdpScissor& s = rdpState.scissor;
    // The scissor is cut to whole native pixels and not scaled, because the batch texture has the
    // N64's resolution.
    context.setScissor(static_cast<s32>(s.ulx), static_cast<s32>(s.uly),
                       static_cast<s32>(s.lrx - s.ulx), static_cast<s32>(s.lry - s.uly));
    gfxContext.bindFramebuffer(gp::DRAW_FRAMEBUFFER, framebuffer);
}

// Draws into whatever framebuffer is bound, so a batch must be open. The current combiner program
// is used, which lets rectangles with different textures share the batch.
void TexrectBatcher::drawIntoBatch() {
    graphics::RectDrawParams params;
    params.mode = gp::TRIANGLE_STRIP;
    params.texrect = true;
    params.verticesCount = 4;
    params.vertices = m_drawer.rectVertices;
    params.combiner = CombinerProgramRegistry::instance().current;
    PipelineBudget::instance().draw(currentDrawState(static_cast<u32>(DrawingState::TexRect)),
                                    [&] { gfxContext->drawRects(params); });
}

// Edges are compared in the command's quarter pixels, while the area to draw grows in clip space
// from the vertices. The first rectangle opens a batch only if its successor touches it; a lone
// one is refused and left to the drawer.
bool TexrectBatcher::add() {
    if (!gfxContext.isInitialized())
        return false;
    const CommandRect cur = commandRect(rdpFifo.w0, rdpFifo.w1);
    curUlx = cur.ulx;
    curUly = cur.uly;
    curLrx = cur.lrx;
    curLry = cur.lry;
    bool joinsAbove = false;
    if (count != 0) {
        bool joins = false;
        if (matchesRdpState()) {
            // The left edge matches the batch's column, so the rectangle must sit directly above
            // or below. Tiles of 128 by 128 at (0,0) and (128,0) leave prevUlx at 0 and prevLry at
            // 128, so the next row's tile at (0,128) joins here.
            if (within(prevUlx, curUlx)) {
                joinsAbove = within(prevUly, curLry);
                joins = joinsAbove || within(prevLry, curUly);
            } else {
                // Otherwise its upper left corner must meet a right-hand corner of a rectangle
                // already batched, newest first. A rectangle from (0,0) to (128,64) stored (128,0)
                // and (128,64), so one starting at (128,0) joins.
                for (auto it = corners.rbegin(); it != corners.rend() && !joins; ++it)
                    joins = within(it->first, curUlx) && within(it->second, curUly);
            }
        }
        // The old batch has to reach its target before this rectangle. Drawing it replaces
        // viewport, textures, program and blending, so the states are rebuilt for the new
        // rectangle, which may then open a batch of its own, as count is 0 again.
        if (!joins) {
            drawBatch();
            m_drawer.updateStates(DrawingState::TexRect);
            gfxContext->setCapabilityEnabled(gp::CULL_FACE, false);
            joinsAbove = false;
        }
    }
    const RectVertex* v = m_drawer.rectVertices;
    if (count == 0) {
        if (!peekNextTexrect(true))
            return false;
        open(0.0f);
        prevUlx = curUlx;
        prevUly = curUly;
        prevLry = curLry;
    } else {
        ++count;
    }
    // Growing upwards moves the upper left corner and keeps the lower right one; otherwise it is
    // the reverse. In the second case prevUlx stays unchanged, so it keeps marking the column
    // where a new row begins.
    if (joinsAbove) {
        ulX = v[0].x;
        ulY = v[0].y;
        prevUlx = curUlx;
        prevUly = curUly;
    } else {
        lrX = v[3].x;
        lrY = v[3].y;
        // The last rectangle may be narrower or shorter than earlier ones, so the furthest extent
        // is tracked apart from lrX and lrY.
        maxLrX = std::max(maxLrX, lrX);
        maxLrY = std::max(maxLrY, lrY);
        prevLry = curLry;
    }
    corners.emplace_back(curLrx, curUly);
    corners.emplace_back(curLrx, curLry);
    drawIntoBatch();
    // When no further rectangle follows, the batch is drawn at once, before other primitives reach
    // the target. For a first rectangle the stricter look-ahead has already succeeded.
    if (count > 1 && !peekNextTexrect(false))
        drawBatch();
    return true;
}

// Strips are neither tested for touching nor looked ahead for, and they extend the area only to
// the right and down. The batch stays open until drawBatch() is called.
void TexrectBatcher::addStrip() {
    if (!gfxContext.isInitialized())
        return;
    if (count == 0)
        open(geometryState.viewport.nearz);
    else
        ++count;
    const RectVertex* v = m_drawer.rectVertices;
    lrX = v[3].x;
    lrY = v[3].y;
    maxLrX = std::max(maxLrX, lrX);
    maxLrY = std::max(maxLrY, lrY);
    drawIntoBatch();
}

// The order matters: the batch's modes are swapped in, its area is drawn into the target, the used
// texels are cleared, and then the current state is flagged for renewal.
bool TexrectBatcher::drawBatch() {
    if (count == 0)
        return false;
    // Without a context the rectangles are dropped, yet the result is true because the batch was
    // not empty.
    if (!gfxContext.isInitialized()) {
        count = 0;
        corners.clear();
        return true;
    }
    const BatchStateScope scope(otherModeL, otherModeH, savedScissor);
    graphics::ContextImpl& context = *gfxContext.implementation;
    m_drawer.setBlendMode();
    // The swap of modes above raises no change bit of its own.
    rdpState.changed |= CHANGED_RENDERMODE;
    m_drawer.updateDepthCompare();
    const bool alphaTest = alphaTestOn();

    lrX = maxLrX;
    lrY = maxLrY;
    const Area area = nativeArea(destination);
    // Clip space to native pixels: at width 320, x = -1 gives 0, x = 0 gives 160 and x = 1 gives
    // 320.
    const auto px = [&](f32 x) { return (x + 1.0f) * static_cast<f32>(area.width) / 2.0f; };
    const auto py = [&](f32 y) { return (y + 1.0f) * static_cast<f32>(area.height) / 2.0f; };
    const f32 w = static_cast<f32>(TEXTURE_WIDTH), h = static_cast<f32>(TEXTURE_HEIGHT);
    // The coordinates divide by the full texture size, not the used area. For ulX = -1 and lrX = 0
    // at width 320, s0 is 0.5 / 640, the middle of the first column, and s1 is 160 / 640 = 0.25.
    const f32 s0 = (px(ulX) + 0.5f) / w, s1 = px(lrX) / w;
    const f32 t0 = py(ulY) / h, t1 = py(lrY) / h;

    m_drawer.setScreenSpaceViewport(destination);
    // The batch texture takes the place of tile 0, which is why the texture change bit is raised
    // at the end.
    N64TextureCache::instance().setTileTexture(0, texture);
    if (texture != nullptr) {
        graphics::TextureSamplingParams sampling;
        sampling.handle = graphics::ObjectId(texture->name);
        sampling.textureUnitIndex = 0;
        sampling.target = gp::TEXTURE_2D;
        // Nearest sampling takes single texels, so the cleared surroundings are not mixed into the
        // batch's edges.
        sampling.minFilter = sampling.magFilter = gp::NEAREST;
        context.setTextureParameters(sampling);
    }
    if (drawProgram) {
        drawProgram->activate();
        drawProgram->setEnableAlphaTest(alphaTest ? 1 : 0);
    }
    const RectVertex quad[4] = {{ulX, lrY, z, 1.0f, s0, t1, 0, 0},
                                {lrX, lrY, z, 1.0f, s1, t1, 0, 0},
                                {ulX, ulY, z, 1.0f, s0, t0, 0, 0},
                                {lrX, ulY, z, 1.0f, s1, t0, 0, 0}};
    // Uses the scissor put into RdpState by the scope, so it has to run before the function
    // returns.
    m_drawer.updateScissor(destination);
    bindDestination();
    graphics::RectDrawParams params;
    params.mode = gp::TRIANGLE_STRIP;
    params.texrect = true;
    params.verticesCount = 4;
    params.vertices = quad;
    params.combiner = drawProgram.get();
    if (drawProgram)
        context.drawRects(params);

    // Clear what the batch used, with a margin, for the next batch.
    gfxContext.bindFramebuffer(gp::DRAW_FRAMEBUFFER, framebuffer);
    if (clearProgram)
        clearProgram->activate();
    // At width 320 a pixel spans 2/320 of clip space, so the horizontal margin of 1/320 is half a
    // pixel. The result is clamped to the clip range.
    const f32 x0 = std::max(ulX - clearMarginX, -1.0f), x1 = std::min(lrX + clearMarginX, 1.0f);
    const f32 y0 = std::max(ulY - clearMarginY, -1.0f), y1 = std::min(lrY + clearMarginY, 1.0f);
    const RectVertex clear[4] = {{x0, y0, 0, 1.0f, 0, 0, 0, 0},
                                 {x1, y0, 0, 1.0f, 0, 0, 0, 0},
                                 {x0, y1, 0, 1.0f, 0, 0, 0, 0},
                                 {x1, y1, 0, 1.0f, 0, 0, 0, 0}};
    // Has to come before destination is replaced below, as the clear must use the same native area
    // the rectangles were drawn with.
    setBatchViewport();
    context.setCapabilityEnabled(gp::BLEND, false);
    // With the scissor on, the margin around the batch could be cut off and leave texels behind
    // for the next one.
    context.setCapabilityEnabled(gp::SCISSOR_TEST, false);
    params.vertices = clear;
    params.combiner = clearProgram.get();
    if (clearProgram)
        context.drawRects(params);
    context.setCapabilityEnabled(gp::SCISSOR_TEST, true);

    // Leaves the current frame buffer bound for whatever is drawn next, which may differ from the
    // one the batch was opened for.
    destination = FrameBufferRegistry::instance().current;
    bindDestination();
    count = 0;
    corners.clear();
    // The calls above changed GL state behind the usual tracking. These bits make the next update
    // apply the restored modes, scissor, viewport and textures again.
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_SCISSOR | CHANGED_COMBINE;
    geometryState.changed |=
        GEOMETRY_CHANGED_VIEWPORT | GEOMETRY_CHANGED_TEXTURE | GEOMETRY_CHANGED_GEOMETRYMODE;
    return true;
}
