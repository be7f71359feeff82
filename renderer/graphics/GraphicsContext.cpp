// The graphics back-end holder and the cached feature flags.
#include "renderer/graphics/GraphicsContext.h"

namespace {
// The position in this table is the numeric value of the BackendFeature, so the order must follow
// the enum: PROGRAM_BINARIES is 4 and selects the fifth entry, programBinaries. A new feature
// needs an entry here, since a missing one would leave a null member pointer without a compile
// error.
bool GraphicsFeatureFlags::*const featureFields[graphics::BACKEND_FEATURE_COUNT] = {
    &GraphicsFeatureFlags::multisampledTextures,
    &GraphicsFeatureFlags::framebufferBlit,
    &GraphicsFeatureFlags::openGLES,
    &GraphicsFeatureFlags::depthTextures,
    &GraphicsFeatureFlags::programBinaries,
    &GraphicsFeatureFlags::imageTextures,
    &GraphicsFeatureFlags::integerTextures,
    &GraphicsFeatureFlags::depthClamp,
    &GraphicsFeatureFlags::framebufferFetch,
    &GraphicsFeatureFlags::textureBarrier,
};
bool unknownFeature = false;
} // namespace

bool& GraphicsFeatureFlags::operator[](graphics::BackendFeature feature) {
    const u32 index = static_cast<u32>(feature);
    if (index >= graphics::BACKEND_FEATURE_COUNT) {
        // Cleared on each use, so a value written through an earlier out-of-range reference is not
        // read back later.
        unknownFeature = false;
        return unknownFeature;
    }
    return this->*featureFields[index];
}

bool GraphicsFeatureFlags::operator[](graphics::BackendFeature feature) const {
    const u32 index = static_cast<u32>(feature);
    // The range test comes first and short-circuits, so the table is not indexed with an unknown
    // value, which reads as false.
    return index < graphics::BACKEND_FEATURE_COUNT && this->*featureFields[index];
}

GraphicsContext::~GraphicsContext() {
    implementation.reset();
    framebufferTextureFormats.reset();
}

void GraphicsContext::open(std::unique_ptr<graphics::ContextImpl> impl) {
    implementation = std::move(impl);
    if (!implementation)
        return;
    implementation->init();
    // Must follow init, which makes the formats; taking them moves their ownership here, so they
    // outlive the implementation after destroy().
    framebufferTextureFormats = implementation->takeFramebufferTextureFormats();
    for (u32 i = 0; i < graphics::BACKEND_FEATURE_COUNT; ++i) {
        const auto feature = static_cast<graphics::BackendFeature>(i);
        graphicsFeatures[feature] = implementation->isFeatureSupported(feature);
    }
}

// A repeated call does nothing, because the first one leaves the implementation null.
void GraphicsContext::destroy() {
    if (!implementation)
        return;
    implementation->destroy();
    implementation.reset();
}

// Without an implementation the call is silently dropped, whereas operator-> would hand the caller
// a null pointer.
void GraphicsContext::bindFramebuffer(u32 target, graphics::ObjectId framebuffer) {
    if (implementation)
        implementation->bindFramebuffer(target, framebuffer);
}

void GraphicsContext::setBlendFunction(u32 source, u32 destination) {
    if (implementation)
        implementation->setBlendFunction(source, destination);
}
