// The depth copy of a 2D background whose image is a depth image: that depth goes into the
// current frame buffer by a framebuffer blit.
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "renderer/DisplayWindow.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"

// Blits the depth found at the background's address into the current frame buffer, over the
// window's drawing area and without scaling. A depth buffer can't be read on its own, so it
// borrows the frame buffer object of another frame buffer for the blit. Nothing happens without an
// initialised context, frame buffer emulation, blit support or a current frame buffer.
void PrimitiveDrawer::copyDepthForBackground(u32 backgroundAddress) {
    namespace gp = graphicsParameters;
    if (!gfxContext.isInitialized() || currentSettings.frameBufferEmulation.enable == 0 ||
        !graphicsFeatures.framebufferBlit)
        return;
    FrameBufferRegistry& frameBuffers = FrameBufferRegistry::instance();
    DepthBufferRegistry& depthBuffers = DepthBufferRegistry::instance();
    FrameBuffer* current = frameBuffers.current;
    if (current == nullptr)
        return;
    depthBuffers.selectBuffer(rdpState.colorImage.address);
    FrameBuffer* source = nullptr;
    // Takes the first buffer whose address range does not hold the current one's start, so reading
    // and drawing use different objects.
    for (const auto& buffer : frameBuffers.allBuffers())
        if (!(buffer->startAddress <= current->startAddress &&
              current->startAddress <= buffer->endAddress)) {
            source = buffer.get();
            break;
        }
    EmulatedDepthBuffer* depth =
        source != nullptr ? depthBuffers.findByAddress(backgroundAddress) : nullptr;
    if (depth != nullptr) {
        depth->attachToFramebuffer(source->fbo, gp::READ_FRAMEBUFFER);
        const DisplayWindow& window = DisplayWindow::instance();
        graphics::FramebufferBlitParams blit;
        blit.readBuffer = source->fbo;
        blit.drawBuffer = current->fbo;
        blit.srcX1 = blit.dstX1 = static_cast<s32>(window.width);
        blit.srcY1 = blit.dstY1 = static_cast<s32>(window.height);
        blit.mask = 0x100;
        blit.filter = 0x2600;
        gfxContext->blitFramebuffers(blit);
        // The lender gets its own depth attachment back.
        if (source->depthBuffer != nullptr)
            source->depthBuffer->attachToFramebuffer(source->fbo, gp::READ_FRAMEBUFFER);
        gfxContext.bindFramebuffer(gp::FRAMEBUFFER, graphics::ObjectId());
    }
    // Reached whether or not a blit was made, so the selection changed above returns to the game's
    // depth image.
    depthBuffers.selectBuffer(rdpState.depthImageAddress);
}
