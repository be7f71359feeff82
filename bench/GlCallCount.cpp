// The counting eglGetProcAddress of bench_frame: it forwards to libEGL's and, while counting is on,
// hands out wrappers that count each call before forwarding it.
#include "bench/GlCallCount.h"

#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstring>

namespace glcount {

// Calls are counted by swapping pointers at lookup time. The exported eglGetProcAddress asks
// libEGL for the real address and, while counting is on, returns a static wrapper that adds one to
// its slot of calls and forwards. The choice is made at lookup, so setCounting must be on before a
// table is fetched; wrappers already handed out go on counting after it is turned off.
uint64_t calls[FunctionCount] = {};

namespace {

bool counting = false;

template <int Index, typename F> struct Hook;

// Index gives functions of the same signature separate instantiations, so they share neither
// original nor a counter.
template <int Index, typename R, typename... A> struct Hook<Index, R (*)(A...)> {
    static inline R (*original)(A...) = nullptr;
    static R call(A... args) {
        ++calls[Index];
        return original(args...);
    }
};

using ProcAddress = __eglMustCastToProperFunctionPointerType (*)(const char*);

ProcAddress realGetProcAddress() {
    // RTLD_NEXT looks past this program's own definition, which would otherwise call itself
    // without end.
    static const ProcAddress real =
        reinterpret_cast<ProcAddress>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    return real;
}

} // namespace

const char* functionName(int function) {
    static const char* const names[] = {
#define VANTORIX_GLCOUNT_NAME(type, name) "gl" #name,
        VANTORIX_GL_FUNCTIONS(VANTORIX_GLCOUNT_NAME)
#undef VANTORIX_GLCOUNT_NAME
    };
    // The names and the enum expand from one list, so the indices agree.
    return function >= 0 && function < FunctionCount ? names[function] : "?";
}

void reset() {
    std::memset(calls, 0, sizeof(calls));
}

void setCounting(bool on) {
    counting = on;
}

bool isDrawOrVertexData(int function) {
    switch (function) {
    case DrawArrays:
    case DrawElements:
    case DrawRangeElementsBaseVertex:
    case BufferData:
    case BufferSubData:
    case MapBufferRange:
    case FlushMappedBufferRange:
    case UnmapBuffer:
        return true;
    default:
        return false;
    }
}

} // namespace glcount

extern "C" __attribute__((visibility("default"))) __eglMustCastToProperFunctionPointerType
eglGetProcAddress(const char* name) {
    const glcount::ProcAddress real = glcount::realGetProcAddress();
    if (real == nullptr || name == nullptr)
        return nullptr;
    const __eglMustCastToProperFunctionPointerType function = real(name);
    if (!glcount::counting || function == nullptr)
        return function;
// The real pointer is stored before the wrapper leaves; a name outside the list falls through
// unwrapped.
#define VANTORIX_GLCOUNT_WRAP(type, glName)                                                        \
    if (std::strcmp(name, "gl" #glName) == 0) {                                                    \
        using H = glcount::Hook<glcount::glName, type>;                                            \
        H::original = reinterpret_cast<type>(function);                                            \
        return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&H::call);               \
    }
    VANTORIX_GL_FUNCTIONS(VANTORIX_GLCOUNT_WRAP)
#undef VANTORIX_GLCOUNT_WRAP
    return function;
}
