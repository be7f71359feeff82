// The graphics session: the one owner of the emulated machine's records and of every subsystem.
#pragma once
#include <atomic>

#include "core/MachineState.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthBufferToRDRAM.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferLayer.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/ShaderStateSource.h"
#include "plugin/TextureCacheLink.h"
#include "plugin/WindowOutput.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/opengl/DisplayWindowEGL.h"
#include "textures/N64TextureCache.h"
#include "textures/hires/HiresLibrary.h"

// Built with the plugin and kept for its life; InitiateGFX and RomOpen bring its records to a
// fresh start as they did the separate objects before.  The subsystems' instance() functions
// return its members.  Members are destroyed in reverse order: the window and its drawer first,
// the texture cache last.
class GraphicsSession {
  public:
    GraphicsSession();
    ~GraphicsSession();
    GraphicsSession(const GraphicsSession&) = delete;
    GraphicsSession& operator=(const GraphicsSession&) = delete;

    // Brings the machine's records, the frame- and depth-buffer lists and the frame-buffer
    // bookkeeping back to those of a freshly loaded plugin.  The window, the texture cache and
    // the combiner programs keep what they hold (their GL objects belong to the worker's
    // context), so this is for a session whose graphics are not open: tests and fuzz runs.
    void reset();

    MachineState machine;
    // Records of the layers above the core.
    FrameRateCounters frameRateCounters;
    u32 lastDepthCopyFrame = 0xFFFFFFFF;
    HostFbWriteTracker fbWriteTracker;
    u8 fbInfoRequested = 0;
    TextureCacheEntry* depthLUTTexture = nullptr;
    GraphicsFeatureFlags graphicsFeatures;
    GraphicsContext gfxContext;
    u32 hiresLibraryStarted = 0;
    u32 hiresLibraryOptions = 0;
    std::atomic<bool> configDialogOpen{false};

    N64TextureCache textureCache;
    CombinerProgramRegistry combinerPrograms;
    // The copiers outlive the frame-buffer list: its destructor clears their pointers into it.
    ColorBufferToRDRAM colorBufferToRdram;
    RDRAMToColorBuffer rdramToColorBuffer;
    DepthBufferToRDRAM depthBufferToRdram;
    DepthBufferRegistry depthBuffers;
    FrameBufferRegistry frameBuffers;
    opengl::DisplayWindowEGL window;

    // The core's way up to the frame-buffer layer and to the window, and the combiner
    // programs' and the texture cache's ways up to the layers above them.
    FrameBufferLayer frameBufferLayer;
    WindowOutput videoOutput;
    ShaderStateSource shaderState;
    TextureCacheLink textureCacheLink;
};

// The plugin's session.
GraphicsSession& graphicsSession();
// graphicsSession().reset(): a fresh state in one call.
void resetGraphicsSession();
