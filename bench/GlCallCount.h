// A counting wrapper around every GL entry point the plugin fetches: the benchmark program defines
// eglGetProcAddress itself, so the loaded plugin's table is filled with forwarding counters.
#pragma once
#include <cstdint>

#include "renderer/opengl/GlFunctions.h"

namespace glcount {

enum Function : int {
#define VANTORIX_GLCOUNT_ENUM(type, name) name,
    VANTORIX_GL_FUNCTIONS(VANTORIX_GLCOUNT_ENUM)
#undef VANTORIX_GLCOUNT_ENUM
        FunctionCount
};

// "glViewport" for Viewport.
const char* functionName(int function);

// Calls since the last reset, per function.
extern uint64_t calls[FunctionCount];
void reset();

// Whether tables fetched from now on count their calls (the contexts made before keep theirs).
void setCounting(bool on);

// Draw calls and vertex uploads: what a draw needs besides its state.
bool isDrawOrVertexData(int function);

} // namespace glcount
