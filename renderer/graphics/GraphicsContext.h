// The holder of the graphics back end through which the emulation reaches the GPU.
#pragma once
#include "renderer/graphics/ContextImpl.h"
#include "renderer/graphics/FramebufferTextureFormats.h"
#include <memory>

// One flag per graphics::BackendFeature, cached when the graphics open.
struct GraphicsFeatureFlags {
    bool multisampledTextures = false;
    bool framebufferBlit = false;
    bool openGLES = false;
    bool depthTextures = false;
    bool programBinaries = false;
    bool imageTextures = false;
    bool integerTextures = false;
    bool depthClamp = false;
    bool framebufferFetch = false;
    bool textureBarrier = false;

    bool& operator[](graphics::BackendFeature feature);
    bool operator[](graphics::BackendFeature feature) const;
};

GraphicsFeatureFlags& sessionGraphicsFeatures();
inline GraphicsFeatureFlags& graphicsFeatures = sessionGraphicsFeatures();

class GraphicsContext {
  public:
    GraphicsContext() = default;
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;
    // The implementation goes before the formats.
    ~GraphicsContext();

    // With the GL context current: takes the implementation (deleting any previous one), runs
    // its init, takes its framebuffer texture formats (deleting any previous ones) and caches
    // the feature answers in graphicsFeatures.
    void open(std::unique_ptr<graphics::ContextImpl> impl);
    // Runs the implementation's destroy and deletes it; the formats stay.
    void destroy();
    bool isInitialized() const { return implementation != nullptr; }

    void bindFramebuffer(u32 target, graphics::ObjectId framebuffer);
    void setBlendFunction(u32 source, u32 destination);

    graphics::ContextImpl* operator->() const { return implementation.get(); }

    std::unique_ptr<graphics::ContextImpl> implementation;
    std::unique_ptr<graphics::FramebufferTextureFormats> framebufferTextureFormats;
};

GraphicsContext& sessionGfxContext();
inline GraphicsContext& gfxContext = sessionGfxContext();
