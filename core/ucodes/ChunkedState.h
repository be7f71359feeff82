// State of the chunked microcodes (types 25 and 26) that lives in the plugin rather than in DMEM.
#pragma once
#include "core/Types.h"

// The row commands' mask walk (strip renderer of type 26).
struct StripState {
    u16 mask0 = 0, mask1 = 0;
    u16 descriptor = 0;
    u16 colorBase = 0;
    u8 half = 0;
    u8 rowOffset = 0;
    u8 rowStep = 0;
};

// One row's work record while a row command computes its points.
struct StripPoint {
    s16 x = 0, y = 0, z = 0, spare = 0;
    u32 distance = 0;
    u16 ramps[4] = {};
    u16 farFactor = 0;
    u32 firstColor = 0;
    u32 secondColor = 0;
};

struct ChunkedMicrocodeState {
    // Type 25: RDRAM addresses of the last inline viewport and of the last projection matrix.
    u32 meshViewportAddress = 0;
    u32 meshProjectionAddress = 0;
    // Type 26: the texture-generation matrix as 16.16 values and as floats.
    s32 texGenMatrixFixed[16] = {};
    f32 texGenMatrixFloat[4][4] = {};
    StripState strip;
    StripPoint stripPoints[2];
    // The particle update's clock origin, taken on its first use.
    bool particleClockStarted = false;
    s64 particleClockStart = 0;
    // Commands that handlers run themselves (pending sub-lists, command pairs in DMEM):
    // how deeply they are nested now and how many ran in this display list.
    u32 nestingDepth = 0;
    u32 nestedCommands = 0;
    // A pending sub-list is being run; it does not start itself again.
    bool subListRunning = false;
};

ChunkedMicrocodeState& sessionChunkedState();
inline ChunkedMicrocodeState& chunkedState = sessionChunkedState();
