// The graphics session and the subsystems' accessors onto it.
#include "plugin/GraphicsSession.h"

#include <cstdlib>
#include <new>

#include "core/FrameBufferEmulation.h"
#include "core/VideoOutput.h"
#include "framebuffer/CopyRectParams.h"
#include "framebuffer/DepthRasterizer.h"

namespace {

graphics::ShaderProgram* combinerCopyProgram() {
    return CombinerProgramRegistry::instance().texrectCopyProgram.get();
}

} // namespace

GraphicsSession::GraphicsSession() {
    setFrameBufferEmulation(&frameBufferLayer);
    setVideoOutput(&videoOutput);
    glsl::setEmulatedStateSource(&shaderState);
    setTextureCacheHooks(&textureCacheLink);
    fbcopy::setSharedCopyProgramSource(combinerCopyProgram);
}

GraphicsSession::~GraphicsSession() {
    setFrameBufferEmulation(nullptr);
    setVideoOutput(nullptr);
    glsl::setEmulatedStateSource(nullptr);
    setTextureCacheHooks(nullptr);
    fbcopy::setSharedCopyProgramSource(nullptr);
}

namespace {

// Destroys a member and builds it again in its place, for members that are not assignable.
template <typename T> void rebuild(T& member) {
    member.~T();
    new (&member) T();
}

} // namespace

void GraphicsSession::reset() {
    machine = MachineState{};
    clearDetectedMicrocodes();
    resetCommandTable();
    resetGeometryState();
    resetRdpState();
    resetRdpFifo();
    // Frame buffers point at depth buffers: the frame-buffer list goes first.
    rebuild(frameBuffers);
    // The depth registry keeps its conversion table, which depends on nothing.
    discardHeldDepthTriangles();
    depthBuffers.deleteAll();
    depthBuffers.maxBuffers = DepthBufferRegistry::MAX_BUFFERS;
    depthBuffers.limitReported = false;
    rebuild(colorBufferToRdram);
    rebuild(rdramToColorBuffer);
    rebuild(depthBufferToRdram);
    frameRateCounters = FrameRateCounters{};
    lastDepthCopyFrame = 0xFFFFFFFF;
    fbWriteTracker = HostFbWriteTracker{};
    fbInfoRequested = 0;
    configDialogOpen = false;
}

void resetGraphicsSession() {
    graphicsSession().reset();
}

namespace {

// The session is built in place on first use.  Its address is known before its members are
// built, so a member's constructor may reach a member built before it through the accessors
// (the display window reads the machine's screen-adjust record) without a recursive start.
alignas(GraphicsSession) unsigned char sessionStorage[sizeof(GraphicsSession)];
GraphicsSession* builtSession = nullptr;

// The accessors keep returning the session while it is torn down: a member's destructor may
// still reach a member built before it, and must not start a second session over this one.
void endSession() {
    builtSession->~GraphicsSession();
    builtSession = nullptr;
}

} // namespace

GraphicsSession& graphicsSession() {
    if (builtSession == nullptr) {
        builtSession = reinterpret_cast<GraphicsSession*>(sessionStorage);
        new (sessionStorage) GraphicsSession();
        builtSession = std::launder(reinterpret_cast<GraphicsSession*>(sessionStorage));
        // Torn down when the plugin is unloaded (or the program ends), after everything built
        // later, as a function's static object would be.
        std::atexit(endSession);
    }
    return *builtSession;
}

N64TextureCache& N64TextureCache::instance() {
    return graphicsSession().textureCache;
}
CombinerProgramRegistry& CombinerProgramRegistry::instance() {
    return graphicsSession().combinerPrograms;
}
DepthBufferRegistry& DepthBufferRegistry::instance() {
    return graphicsSession().depthBuffers;
}
FrameBufferRegistry& FrameBufferRegistry::instance() {
    return graphicsSession().frameBuffers;
}
ColorBufferToRDRAM& ColorBufferToRDRAM::instance() {
    return graphicsSession().colorBufferToRdram;
}
RDRAMToColorBuffer& RDRAMToColorBuffer::instance() {
    return graphicsSession().rdramToColorBuffer;
}
DepthBufferToRDRAM& DepthBufferToRDRAM::instance() {
    return graphicsSession().depthBufferToRdram;
}
DisplayWindow& DisplayWindow::instance() {
    return graphicsSession().window;
}
ScreenWindow& ScreenWindow::instance() {
    return graphicsSession().window;
}

MachineState& machineState() {
    return graphicsSession().machine;
}
FrameRateCounters& sessionFrameRateCounters() {
    return graphicsSession().frameRateCounters;
}
u32& sessionLastDepthCopyFrame() {
    return graphicsSession().lastDepthCopyFrame;
}
HostFbWriteTracker& sessionFbWriteTracker() {
    return graphicsSession().fbWriteTracker;
}
u8& sessionFbInfoRequested() {
    return graphicsSession().fbInfoRequested;
}
TextureCacheEntry*& sessionDepthLUTTexture() {
    return graphicsSession().depthLUTTexture;
}
GraphicsFeatureFlags& sessionGraphicsFeatures() {
    return graphicsSession().graphicsFeatures;
}
GraphicsContext& sessionGfxContext() {
    return graphicsSession().gfxContext;
}
u32& sessionHiresLibraryStarted() {
    return graphicsSession().hiresLibraryStarted;
}
u32& sessionHiresLibraryOptions() {
    return graphicsSession().hiresLibraryOptions;
}
std::atomic<bool>& sessionConfigDialogOpen() {
    return graphicsSession().configDialogOpen;
}
