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
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBufferRegistry.h"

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

// RDRAM of a power-of-two size from 4 KiB to 1 MiB and DMEM, each allocated at exactly its size
// so that AddressSanitizer sees a step outside.  Small blocks make addresses past the end common
// and end a list that runs into zeros soon.  Registers live with them.
struct EmulatedMemories {
    static constexpr u32 SMALLEST_RDRAM = 0x1000;
    static constexpr u32 LARGEST_RDRAM = 0x100000;
    std::vector<u8> rdramBlocks[9]; // 4 KiB << k, made when first used
    std::vector<u8> dmemBytes = std::vector<u8>(DMEM_SIZE);
    std::vector<u32> registers = std::vector<u32>(16);

    // The smallest size that holds bytes, at least 4 KiB and at most 1 MiB.
    static u32 rdramSizeFor(size_t bytes) {
        u32 size = SMALLEST_RDRAM;
        while (size < bytes && size < LARGEST_RDRAM)
            size *= 2;
        return size;
    }

    u32& miIntr() { return registers[0]; }
    u32& dpcStart() { return registers[1]; }
    u32& dpcEnd() { return registers[2]; }
    u32& dpcCurrent() { return registers[3]; }
    u32& dpcStatus() { return registers[4]; }

    static void noInterruptCheck() {}

    // Wires the blocks into the host globals and brings the emulation state to a fresh start.
    void reset(u32 rdramSize = LARGEST_RDRAM) {
        u32 k = 0;
        while ((SMALLEST_RDRAM << k) < rdramSize && (SMALLEST_RDRAM << k) < LARGEST_RDRAM)
            ++k;
        std::vector<u8>& rdramBytes = rdramBlocks[k];
        rdramBytes.assign(SMALLEST_RDRAM << k, 0);
        std::memset(dmemBytes.data(), 0, dmemBytes.size());
        std::fill(registers.begin(), registers.end(), 0);
        hostRdram = rdramBytes.data();
        hostDmem = dmemBytes.data();
        rdramAddressMask = static_cast<u32>(rdramBytes.size()) - 1;
        hostRegisters = {};
        hostRegisters.MI_INTR_REG = &registers[0];
        hostRegisters.DPC_START_REG = &registers[1];
        hostRegisters.DPC_END_REG = &registers[2];
        hostRegisters.DPC_CURRENT_REG = &registers[3];
        hostRegisters.DPC_STATUS_REG = &registers[4];
        hostRegisters.VI_ORIGIN_REG = &registers[5];
        checkInterruptsCallback = &noInterruptCheck;
        currentSettings = SettingsRecord{};
        rspState = RspState{};
        clearDetectedMicrocodes();
        resetCommandTable();
        resetGeometryState();
        resetRdpState();
        resetRdpFifo();
        std::memset(tmemImage, 0, TMEM_SIZE);
        FrameBufferRegistry::instance().deleteAll();
        FrameBufferRegistry::instance().current = nullptr;
        DepthBufferRegistry::instance().deleteAll();
        DepthBufferRegistry::instance().current = nullptr;
    }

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
