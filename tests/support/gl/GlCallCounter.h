// Counts the calls of one GL entry point by swapping its table entry for a forwarding wrapper.
#pragma once
#include "core/Types.h"
#include "renderer/opengl/GlFunctions.h"
#include <type_traits>

namespace gltest {

template <auto Member, typename F> struct CountingHook;

template <auto Member, typename R, typename... A> struct CountingHook<Member, R (*)(A...)> {
    static inline int calls = 0;
    static inline R (*original)(A...) = nullptr;
    static R call(A... args) {
        ++calls;
        return original(args...);
    }
};

// CallCounter<&opengl::GlFunctions::Viewport> viewport; ... viewport.calls()
// The real function still runs; the entry is restored when the counter goes away.
template <auto Member> class CallCounter {
    using Function = std::remove_cvref_t<decltype(opengl::gl.*Member)>;
    using Hook = CountingHook<Member, Function>;

  public:
    CallCounter() {
        Hook::calls = 0;
        Hook::original = opengl::gl.*Member;
        opengl::gl.*Member = &Hook::call;
    }
    ~CallCounter() { opengl::gl.*Member = Hook::original; }
    CallCounter(const CallCounter&) = delete;
    CallCounter& operator=(const CallCounter&) = delete;

    int calls() const { return Hook::calls; }
    void reset() { Hook::calls = 0; }
};

} // namespace gltest

namespace gltest {

inline u64& tallyCount() {
    static u64 count = 0;
    return count;
}

template <auto Member, typename F> struct TallyHook;

template <auto Member, typename R, typename... A> struct TallyHook<Member, R (*)(A...)> {
    static inline R (*original)(A...) = nullptr;
    static R call(A... args) {
        ++tallyCount();
        return original(args...);
    }
};

// Counts the calls of every entry of the table while it lives (entries the driver lacks stay).
class GlCallTally {
  public:
    GlCallTally() {
        tallyCount() = 0;
#define VANTORIX_TALLY_INSTALL(type, name)                                                         \
    if (opengl::gl.name != nullptr) {                                                              \
        TallyHook<&opengl::GlFunctions::name, type>::original = opengl::gl.name;                   \
        opengl::gl.name = &TallyHook<&opengl::GlFunctions::name, type>::call;                      \
    }
        VANTORIX_GL_FUNCTIONS(VANTORIX_TALLY_INSTALL)
#undef VANTORIX_TALLY_INSTALL
    }
    ~GlCallTally() {
#define VANTORIX_TALLY_REMOVE(type, name)                                                          \
    if (opengl::gl.name == &TallyHook<&opengl::GlFunctions::name, type>::call)                     \
        opengl::gl.name = TallyHook<&opengl::GlFunctions::name, type>::original;
        VANTORIX_GL_FUNCTIONS(VANTORIX_TALLY_REMOVE)
#undef VANTORIX_TALLY_REMOVE
    }
    GlCallTally(const GlCallTally&) = delete;
    GlCallTally& operator=(const GlCallTally&) = delete;

    u64 calls() const {
        return tallyCount();
    }
    void reset() {
        tallyCount() = 0;
    }
};

} // namespace gltest
