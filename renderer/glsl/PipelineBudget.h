// The time one display list may spend building GPU pipelines: combiner compiles and first draws
// in states never drawn before.
#pragma once
#include <unordered_set>

#include "core/Types.h"

// A software rasteriser compiles a program at link time and again for every new combination of
// program, blend, depth and sampler state on its first draw, at tens of milliseconds each; a list
// of random words names a new combination with nearly every draw and would stall the host for
// seconds.  A time allowance rather than a count leaves a GPU whose pipelines build in a
// millisecond untouched.  Once a list has spent its allowance, a new combine mode draws with the
// closest compiled program and a draw in a never-seen state is left out (each logged once); the
// next list builds them.  States already drawn always draw.  The time counted is the worker
// thread's own processor time, where the rasteriser compiles: a machine busy with other work
// does not make a list lose its draws.
class PipelineBudget {
  public:
    static constexpr f64 DEFAULT_SECONDS_PER_LIST = 0.15;
    // A new draw state and a compile that every list gets whatever they cost, so that a game
    // draws all of its states in the end however slow the machine.
    static constexpr u32 GUARANTEED_PER_LIST = 1;
    // Remembered draw states; past it the memory starts over.
    static constexpr size_t MAX_REMEMBERED_STATES = 1u << 16;

    static PipelineBudget& instance();

    // The allowance holds from a display list's start to its end; draws outside a list (the RDP
    // command FIFO, tools) are not cut.
    void startList() {
        spent = 0.0;
        newStates = compiles = 0;
        inList = true;
    }
    void endList() { inList = false; }
    bool exhausted() const { return inList && spent >= secondsPerList; }
    // Whether a new draw state or a compile still fits the list.
    bool stateAllowed() const { return !exhausted() || newStates < guaranteed; }
    bool compileAllowed() const { return !exhausted() || compiles < guaranteed; }
    // Runs the work and charges its time to the list.
    template <typename Work> void charge(Work&& work) {
        const f64 start = clock();
        work();
        spent += clock() - start;
    }
    // Runs a draw in a state drawn before; a draw in a new state only while the list has time
    // left, its state then remembered.  False when the draw was left out.
    template <typename Work> bool draw(u64 state, Work&& work) {
        if (seen.count(state) != 0) {
            work();
            return true;
        }
        if (!stateAllowed()) {
            reportOnce(drawReported,
                       "Display list spent its time for new draw states: draws in states never "
                       "drawn before are left out until a later list");
            return false;
        }
        if (seen.size() >= MAX_REMEMBERED_STATES)
            seen.clear();
        seen.insert(state);
        ++newStates;
        charge(work);
        return true;
    }
    // One notice per session for each kind of cut.
    static void reportOnce(bool& reported, const char* what);

    f64 secondsPerList = DEFAULT_SECONDS_PER_LIST;
    u32 guaranteed = GUARANTEED_PER_LIST;
    f64 spent = 0.0;
    u32 newStates = 0;
    u32 compiles = 0;
    bool inList = false;
    // Seconds of the calling thread's processor time; tests put their own.
    f64 (*clock)() = threadSeconds;
    bool drawReported = false;
    bool compileReported = false;
    std::unordered_set<u64> seen;

    static f64 threadSeconds();
};
