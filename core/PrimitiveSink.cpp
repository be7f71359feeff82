// The current primitive sink.
#include "core/PrimitiveSink.h"

namespace {
// Keeps a current sink that is never null, so callers can draw without testing.
PrimitiveSink emptySink;
PrimitiveSink* currentSink = &emptySink;
} // namespace

PrimitiveSink& primitiveSink() {
    return *currentSink;
}

void setPrimitiveSink(PrimitiveSink* sink) {
    currentSink = sink != nullptr ? sink : &emptySink;
}
