// The drawer's entry points as the emulation core sees them.
#pragma once
#include "core/Types.h"

struct TransformedVertex;

// Every primitive that display lists and RDP commands produce reaches the drawer
// through this interface.  Each entry point has an empty default body, so the
// drawer (and the recording sink of the tests) override only what they draw.
class PrimitiveSink {
public:
    virtual ~PrimitiveSink() = default;
};

// The sink in use: the display window's drawer once it is set up, else one that draws nothing.
PrimitiveSink& primitiveSink();
// Installs a sink (the drawer at start-up, a recording one in tests); null restores the empty one.
void setPrimitiveSink(PrimitiveSink* sink);
