// The list of emulated depth buffers.
#include "framebuffer/DepthBufferRegistry.h"

DepthBufferRegistry& DepthBufferRegistry::instance() {
    static DepthBufferRegistry registry;
    return registry;
}
