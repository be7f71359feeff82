// Counts the calls of one GL entry point by swapping its table entry for a forwarding wrapper.
#pragma once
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
