// Shared pieces of the fuzz programs: input reading, the emulated memories and a checking sink.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/PluginFolder.h"
#include "core/PrimitiveSink.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VertexBuffers.h"
#include "tests/support/FakeHost.h"

namespace fuzz {

// Stops the run so that libFuzzer keeps the input: a broken promise, not a memory error.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// Reads the input from the front; past its end every read gives zeros.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    // A big-endian word, as the seeds are written.
    uint32_t word() {
        uint32_t w = 0;
        for (int i = 0; i < 4; ++i)
            w = w << 8 | byte();
        return w;
    }
    size_t left() const { return m_size - m_pos; }
    const uint8_t* here() const { return m_data + m_pos; }
    void skip(size_t n) { m_pos += n < left() ? n : left(); }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Every line that a million bad inputs would log goes nowhere: the log beside the program
// becomes a link to /dev/null.  VANTORIX_FUZZ_LOG=1 brings back the real file, to follow a
// single input.
inline void silencePluginLog() {
    const std::string path = narrowPath(pluginFolder()) + "/vantorix.log";
    char target[16] = {};
    const bool silenced = ::readlink(path.c_str(), target, sizeof target - 1) > 0;
    if (std::getenv("VANTORIX_FUZZ_LOG") != nullptr) {
        if (silenced)
            ::unlink(path.c_str());
        return;
    }
    if (silenced)
        return;
    ::unlink(path.c_str());
    if (::symlink("/dev/null", path.c_str()) != 0)
        std::perror("vantorix.log");
}

// RDRAM of a power-of-two size from 4 KiB to 1 MiB and DMEM of the shared fake host, each
// allocated at exactly its size so that AddressSanitizer sees a step outside.  Small blocks make
// addresses past the end common and end a list that runs into zeros soon.
struct EmulatedMemories : testsupport::FakeHost {
    static constexpr u32 SMALLEST_RDRAM = 0x1000;
    static constexpr u32 LARGEST_RDRAM = 0x100000;

    EmulatedMemories() : FakeHost(LARGEST_RDRAM) {}

    // The smallest size that holds bytes, at least 4 KiB and at most 1 MiB.
    static u32 rdramSizeFor(size_t bytes) {
        u32 size = SMALLEST_RDRAM;
        while (size < bytes && size < LARGEST_RDRAM)
            size *= 2;
        return size;
    }

    u32& miIntr() { return words.MI_INTR_REG; }
    u32& dpcStart() { return words.DPC_START_REG; }
    u32& dpcEnd() { return words.DPC_END_REG; }
    u32& dpcCurrent() { return words.DPC_CURRENT_REG; }
    u32& dpcStatus() { return words.DPC_STATUS_REG; }

    // A fresh session over zeroed memory of the power-of-two size nearest rdramSize.
    void reset(u32 rdramSize = LARGEST_RDRAM) { attach(rdramSizeFor(rdramSize)); }

    // Copies bytes as big-endian words into a block through its checked view.
    static void fill(const EmulatedMemory& memory, u32 address, const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i + 4 <= n && memory.contains(address, 4); i += 4, address += 4)
            memory.write32(address, static_cast<u32>(bytes[i]) << 24 | bytes[i + 1] << 16 |
                                        bytes[i + 2] << 8 | bytes[i + 3]);
    }
};

// Draws nothing but holds the core to what the drawer relies on: vertex slots inside the indexed
// array, unindexed counts inside the vertices gathered.  Each vertex named is read, so that a
// stale or foreign slot shows up under the sanitizers.
class CheckingSink : public PrimitiveSink {
  public:
    CheckingSink() { setPrimitiveSink(this); }
    ~CheckingSink() override { setPrimitiveSink(nullptr); }

    float sum = 0; // keeps the reads alive

    void appendTriangle(u32 a, u32 b, u32 c) override {
        touchSlot(a);
        touchSlot(b);
        touchSlot(c);
    }
    void drawTriangleList(u32 count) override { touchDma(count); }
    void drawScreenTriangles(u32 count, u32 mode) override {
        if (mode != PRIMITIVE_TRIANGLES && mode != PRIMITIVE_TRIANGLE_STRIP)
            fail("screen triangles of an unknown mode");
        touchDma(count);
    }
    void drawLineSegment(f32, u32 a, u32 b) override {
        touchSlot(a);
        touchSlot(b);
    }

  private:
    void touchSlot(u32 slot) {
        if (slot >= VERTEX_BUFFER_SIZE)
            fail("triangle or line names a slot outside the vertex array");
        sum += vertexArrays.vertices[slot].x;
    }
    void touchDma(u32 count) {
        if (count > vertexArrays.dmaVertices.size())
            fail("draw of more unindexed vertices than were gathered");
        for (u32 i = 0; i < count; ++i)
            sum += vertexArrays.dmaVertices[i].x;
        vertexArrays.dmaVerticesCount = 0;
    }
};

} // namespace fuzz
