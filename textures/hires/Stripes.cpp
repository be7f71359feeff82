// Stripe planning and the threads that run the stripes.
#include "textures/hires/Stripes.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

StripePlan planStripes(u32 threadCount, s32 height) {
    StripePlan plan;
    if (threadCount <= 1 || height <= 0)
        return plan;
    u32 n = threadCount;
    s32 m = 0;
    // n is lowered once more after the division that gave a non-zero m.
    do {
        m = (height / 4) / static_cast<s32>(n);
        --n;
    } while (m == 0 && n > 1);
    if (m == 0 || n <= 1)
        return plan;
    plan.count = n;
    plan.rows = 4 * m;
    return plan;
}

u32 hiresThreadCount() {
    return std::clamp<u32>(std::thread::hardware_concurrency(), 1, 8);
}

bool runStripes(u32 count, const std::function<void(u32)>& work) {
    std::atomic<bool> allRan{true};
    auto guarded = [&work, &allRan](u32 i) noexcept {
        try {
            work(i);
        } catch (...) {
            allRan = false;
        }
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(count);
    } catch (...) {
    }
    for (u32 i = 0; i < count; ++i) {
        bool started = false;
        try {
            threads.emplace_back(guarded, i);
            started = true;
        } catch (...) {
        }
        // No thread to be had (std::system_error) or no memory for one: the caller runs it.
        if (!started)
            guarded(i);
    }
    for (std::thread& thread : threads)
        thread.join();
    return allRan;
}
