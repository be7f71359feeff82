// The installed video output.
#include "core/VideoOutput.h"

namespace {
// Keeps one pointer to the current output; it starts at this static default, and null returns it
// there.
VideoOutput emptyOutput;
VideoOutput* currentOutput = &emptyOutput;
} // namespace

VideoOutput& videoOutput() {
    return *currentOutput;
}

void setVideoOutput(VideoOutput* output) {
    currentOutput = output != nullptr ? output : &emptyOutput;
}
