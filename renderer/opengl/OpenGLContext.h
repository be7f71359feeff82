// Creation of the OpenGL implementation of the graphics back end (no GL types needed).
#pragma once
#include "renderer/graphics/ContextImpl.h"
#include <memory>

namespace opengl {

// Loads the GL entry points of the current EGL context; init probes the context.
std::unique_ptr<graphics::ContextImpl> createContext();

} // namespace opengl
