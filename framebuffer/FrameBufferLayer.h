// The frame-buffer layer behind the core's frame-buffer interface.
#pragma once
#include "core/FrameBufferEmulation.h"

// Serves the core's requests from the frame- and depth-buffer registries and the copiers.
class FrameBufferLayer final : public FrameBufferEmulation {
  public:
    // Gives the core one object for selecting images, finding textures and backgrounds in them,
    // and syncing them with RDRAM. It declares no fields, as the buffers live in the registries. A
    // colour image has to be selected before fills or drawing are noted on it.
    void selectColorBuffer(u32 address, u32 format, u32 size, u32 width, bool cfb) override;
    void selectDepthBuffer(u32 address) override;
    void markDepthBuffersCleared(bool cleared) override;
    FrameBuffer* currentColorBuffer() override;
    bool fillGoesToRdram() override;
    void noteRdramFill(u32 word, u32 x0, u32 y0, u32 x1, u32 y1) override;
    void markDrawn(f32 lry) override;
    bool loadTextureFromBuffer(TileDescriptor& loaded, u32 address, u32 width, u32 bytes) override;
    bool backgroundFromBuffer(u32 address, u32& start) override;
    // The caller may use `start` only when the result is true; otherwise it is left as it was.
    bool sampledBackgroundBuffer(u32 address, u32 size, bool colourIndexed8, u32& start) override;
    void targetPendingRdramCopy() override;
    bool isDepthBufferAddress(u32 address) override;
    void keepRdramImageOfTarget() override;
    void syncAuxiliaryBuffers() override;
    void finishFullSync() override;
    void displayListFinished() override;
};
