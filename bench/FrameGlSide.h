// The minimal GL side of bench_frame, run in a child process of its own (the plugin and the GL
// harness each own an EGL display, which one process cannot hold twice).
#pragma once
#include <string>

namespace benchgl {

// Milliseconds per frame: wall-clock, and processor time of the whole process (every thread of the
// rasteriser included), which a busy machine disturbs less.
struct FrameTimes {
    double wallMs = -1;
    double cpuMs = -1;
};

// Process processor time so far, in milliseconds.
double processCpuMilliseconds();

// The times per frame over frames frames of "scene", "mesh" or "texrects"; wallMs negative with
// the reason in error when the context cannot be made.
FrameTimes frameMilliseconds(const std::string& frame, int frames, std::string& error);

} // namespace benchgl
