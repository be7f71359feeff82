// Splitting an image into stripes of rows and running them on short-lived threads.
#pragma once
#include <functional>

#include "core/Types.h"

// How an image of `height` rows is split: `count` stripes, all of `rows` rows but the last, which
// takes the rest. count 1 means: one pass over the whole image on the calling thread.
struct StripePlan {
    u32 count = 1;
    s32 rows = 0;
};

StripePlan planStripes(u32 threadCount, s32 height);

// Hardware threads the library uses: between 1 and 8.
u32 hiresThreadCount();

// Runs work(i) for stripes 0 .. count-1, each on a thread of its own, and joins them. A stripe
// whose thread cannot be started runs on the calling thread; an exception never leaves a thread
// (the stripe is counted as failed). True when every stripe ran to its end.
bool runStripes(u32 count, const std::function<void(u32)>& work);
