// The values of the GL constants that callers of the graphics back end use.
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"

namespace graphicsParameters {
#define VANTORIX_DEFINE_PARAMETER(name) u32 name = GL_##name;
VANTORIX_GRAPHICS_PARAMETERS(VANTORIX_DEFINE_PARAMETER)
#undef VANTORIX_DEFINE_PARAMETER
} // namespace graphicsParameters
