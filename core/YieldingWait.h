// A wait that first yields the processor: waking a sleeping thread costs tens of microseconds on
// some machines, and the threads that hand work to each other here mostly answer sooner.
#pragma once
#include <chrono>
#include <thread>

// Yields until done() holds or wait has passed; the caller then sleeps if it must.
template <typename Done> void yieldUntil(const Done& done, std::chrono::microseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
}
