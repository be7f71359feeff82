// Loads the GL entry-point table through EGL.
#include "renderer/opengl/GlFunctions.h"
#include <EGL/egl.h>

namespace opengl {

GlFunctions gl;

void loadGlFunctions() {
#define VANTORIX_GL_LOAD(type, name)                                                               \
    gl.name = reinterpret_cast<type>(eglGetProcAddress("gl" #name));
    VANTORIX_GL_FUNCTIONS(VANTORIX_GL_LOAD)
#undef VANTORIX_GL_LOAD
}

} // namespace opengl
