// The hi-res library's reusable work buffers: two texture-sized buffers and per-stripe scratch.
#pragma once
#include "core/Types.h"

#include <cstddef>
#include <vector>

class WorkBufferPool {
  public:
    static WorkBufferPool& instance();

    // Allocates the two width x height x 4-byte buffers that are missing and the scratch vectors
    // of every stripe; false (everything released) when memory runs out.
    bool init(u32 width, u32 height);
    void release();

    u8* buffer(u32 i) const { return i < 2 ? buffers[i] : nullptr; }
    u32 bufferSize(u32 i) const { return i < 2 ? bufferSizes[i] : 0; }

    // Scratch buffer k (0 or 1) of one stripe, grown to at least count words; null when the
    // stripe was not prepared by init or memory runs out.
    u32* threadBuffer(u32 stripe, u32 k, size_t count);

  private:
    WorkBufferPool() = default;
    ~WorkBufferPool();
    WorkBufferPool(const WorkBufferPool&) = delete;
    WorkBufferPool& operator=(const WorkBufferPool&) = delete;

    u8* buffers[2] = {nullptr, nullptr};
    u32 bufferSizes[2] = {0, 0};
    std::vector<std::vector<u32>> threadBuffers;
};
