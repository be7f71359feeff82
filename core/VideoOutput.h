// The window, the graphics context and the texture library as the emulation core sees them.
#pragma once
#include "core/Types.h"

// The plugin layer implements this over the display window, the context and the hi-res library;
// the empty default is what the core sees before it is installed.
class VideoOutput {
  public:
    virtual ~VideoOutput() = default;

    // True while the settings dialog runs or a resize waits: lists only raise their interrupt.
    virtual bool drawingSuspended() { return false; }
    // The VI origin moved: the output size is read again and the screen scale follows it.
    virtual void videoSizeChanged() {}
    // Near-plane clipping of the loaded microcode: off clamps depth instead.
    virtual void setNearClipping(bool /*clip*/) {}
    // The hi-res texture library: whether it runs, and its end when another ROM starts.
    virtual bool textureLibraryRunning() { return false; }
    virtual void stopTextureLibrary() {}
    // A display list starts and ends: the time it may spend building GPU pipelines counts between.
    virtual void displayListStarted() {}
    virtual void displayListEnded() {}
};

// The installed output, else one that shows nothing.
VideoOutput& videoOutput();
// Installs the output (the session does at start-up); null restores the empty one.
void setVideoOutput(VideoOutput* output);
