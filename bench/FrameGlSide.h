// The minimal GL side of bench_frame, run in a child process of its own (the plugin and the GL
// harness each own an EGL display, which one process cannot hold twice).
#pragma once
#include <string>

namespace benchgl {

// Milliseconds per frame over frames frames of "scene", "mesh" or "texrects"; negative with the
// reason in error when the context cannot be made.
double frameMilliseconds(const std::string& frame, int frames, std::string& error);

} // namespace benchgl
