// The display window, the graphics context and the hi-res library behind the core's video output.
#include "plugin/WindowOutput.h"

#include "framebuffer/VideoInterface.h"
#include "renderer/DisplayWindow.h"
#include "renderer/glsl/PipelineBudget.h"
#include "renderer/graphics/GraphicsContext.h"
#include "textures/hires/HiresLibrary.h"

// Forwards the core's video requests to the window, graphics context, texture library and pipeline
// budget, and reads shared flags such as configDialogOpen directly.
bool WindowOutput::drawingSuspended() {
    return configDialogOpen || DisplayWindow::instance().resizeRequested;
}

void WindowOutput::videoSizeChanged() {
    updateVIDimensions();
    DisplayWindow::instance().recomputeScreenScale();
}

void WindowOutput::setNearClipping(bool clip) {
    // A request made before the context exists is dropped, not remembered, so the caller has to
    // repeat it afterwards.
    if (!gfxContext.isInitialized())
        return;
    gfxContext->setClampMode(clip ? graphics::ClampMode::DEPTH_CLAMP_WITH_CLIP_PLANE
                                  : graphics::ClampMode::DEPTH_CLAMP_OFF);
}

bool WindowOutput::textureLibraryRunning() {
    return hiresLibraryStarted != 0;
}

void WindowOutput::stopTextureLibrary() {
    hiresTexShutdown();
    hiresLibraryOptions = 0;
    // Clearing this makes textureLibraryRunning() report false, and closing the ROM then skips
    // saving the texture caches.
    hiresLibraryStarted = 0;
}

void WindowOutput::displayListStarted() {
    PipelineBudget::instance().startList();
}

void WindowOutput::displayListEnded() {
    PipelineBudget::instance().endList();
}
