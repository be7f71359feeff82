// The display window, the graphics context and the hi-res library behind the core's video output.
#pragma once
#include "core/VideoOutput.h"

class WindowOutput final : public VideoOutput {
  public:
    bool drawingSuspended() override;
    void videoSizeChanged() override;
    void setNearClipping(bool clip) override;
    bool textureLibraryRunning() override;
    void stopTextureLibrary() override;
    void displayListStarted() override;
    void displayListEnded() override;
};
