// The hi-res library's reusable work buffers.
#include "textures/hires/WorkBufferPool.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>

// Keeps one process-wide set of work memory for reuse: init allocates it and sizes the scratch
// table that threadBuffer depends on, and release, which init also runs on failure, puts
// everything back to the empty state from which init can start again.
WorkBufferPool& WorkBufferPool::instance() {
    static WorkBufferPool pool;
    return pool;
}

WorkBufferPool::~WorkBufferPool() {
    release();
}

bool WorkBufferPool::init(u32 width, u32 height) {
    // The product is formed in 64 bits: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32
    // bits and pass the limit below.
    const u64 bytes = static_cast<u64>(width) * height * 4;
    if (bytes > 0xFFFFFFFFu) {
        release();
        return false;
    }
    for (u32 i = 0; i < 2; ++i) {
        if (buffers[i] != nullptr)
            continue;
        // malloc(0) may return null, which would read as a failure, so an empty size asks for one
        // byte.
        buffers[i] = static_cast<u8*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (buffers[i] == nullptr) {
            release();
            return false;
        }
        bufferSizes[i] = static_cast<u32>(bytes);
    }
    if (threadBuffers.empty()) {
        // hardware_concurrency may answer 0 when it cannot tell.
        const u32 threads = std::clamp<u32>(std::thread::hardware_concurrency(), 1, 8);
        try {
            threadBuffers.resize(threads * 2);
        } catch (const std::bad_alloc&) {
            release();
            return false;
        }
    }
    return true;
}

void WorkBufferPool::release() {
    for (u32 i = 0; i < 2; ++i) {
        std::free(buffers[i]);
        buffers[i] = nullptr;
        bufferSizes[i] = 0;
    }
    threadBuffers.clear();
    threadBuffers.shrink_to_fit();
}

u32* WorkBufferPool::threadBuffer(u32 stripe, u32 k, size_t count) {
    const size_t index = static_cast<size_t>(stripe) * 2 + k;
    if (k > 1 || index >= threadBuffers.size())
        return nullptr;
    std::vector<u32>& scratch = threadBuffers[index];
    if (scratch.size() < count) {
        try {
            // Growth can move the storage, so an earlier pointer for the same stripe and k is no
            // longer valid.
            scratch.resize(count, 0);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    return scratch.data();
}
