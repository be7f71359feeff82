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
// the reason in error when the context cannot be made.  With passes, each frame also makes the
// passes that the plugin's frame makes with its default settings around the same drawing: the
// depth image's own buffer cleared before the mesh, the picture's half-size copy for RDRAM
// (read one frame late and packed to 16-bit pixels) and the window read as BGR.
FrameTimes frameMilliseconds(const std::string& frame, int frames, std::string& error,
                             bool passes = false);

} // namespace benchgl
