// The key that tells apart the draw states a GPU builds a pipeline for.
#pragma once
#include "core/Types.h"

// The state of the next draw as far as it shapes the pipeline: program, other modes, the bound
// textures' formats and wrapping, and the target's pixel size and depth.
u64 currentDrawState(u32 drawKind);
