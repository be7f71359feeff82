// Loads the GL entry-point table through EGL.
#include "renderer/opengl/GlFunctions.h"
#include <EGL/egl.h>

namespace opengl {

// All entries are null until loadGlFunctions has run, so no call may go through the table before
// that.
GlFunctions gl;
void (*heldDraw)() = nullptr;

namespace {

// Expands to IndexGetString = 0, IndexGetStringi = 1 and so on. The numbers exist to tell apart
// functions of the same signature: Enable and Disable share one, and without the index they would
// share one IssuingEntry and so one driver pointer.
enum FunctionIndex {
#define VANTORIX_GL_INDEX(type, name) Index##name,
    VANTORIX_GL_FUNCTIONS(VANTORIX_GL_INDEX)
#undef VANTORIX_GL_INDEX
};

// An entry that issues the held draw, then calls the driver's function.
template <int Index, typename F> struct IssuingEntry;
// The specialisation splits the function pointer type into result and parameters, so call gets
// exactly the driver function's signature and its address fits the table member.
template <int Index, typename R, typename... A> struct IssuingEntry<Index, R (*)(A...)> {
    // One static pointer per index, set by wrap. It holds the real driver function, while the
    // table holds the address of call.
    static inline R (*driver)(A...) = nullptr;
    static R call(A... args) {
        // The order is the point of the wrapper: the held draw must reach the driver before this
        // call changes any state it depends on.
        issueHeldDraw();
        return driver(args...);
    }
    // A null function gives a null entry, not a wrapper around null, so a missing function still
    // shows as null in the table.
    static R (*wrap(R (*function)(A...)))(A...) {
        driver = function;
        return function != nullptr ? &call : nullptr;
    }
};

} // namespace

// A repeated call fetches everything anew and overwrites both the driver pointers and the table,
// including any entry swapped by a test.
void loadGlFunctions() {
    // A draw still held is dropped, not issued, so it cannot run through the newly loaded entries.
    heldDraw = nullptr;
// The name is turned into text and joined to the prefix, so Viewport is looked up as "glViewport".
// The index picks the wrapper instance and the type gives the cast its signature.
#define VANTORIX_GL_LOAD(type, name)                                                               \
    gl.name = IssuingEntry<Index##name, type>::wrap(                                               \
        reinterpret_cast<type>(eglGetProcAddress("gl" #name)));
    VANTORIX_GL_FUNCTIONS(VANTORIX_GL_LOAD)
#undef VANTORIX_GL_LOAD
}

} // namespace opengl
