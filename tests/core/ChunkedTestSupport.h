// Fixture of the chunked microcodes' tests: chunked display lists run through the interpreter
// with a recording sink, and the list and patch records they read.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/DisplayList.h"
#include "core/EmulatedMemory.h"
#include "tests/core/GeometryTestSupport.h"

namespace chunkedtest {

using host::SceneCommand;

constexpr u32 kList = 0x200000;

class ChunkedListTest : public geomtest::GeometryTest {
  protected:
    // Installs the type and lays out a task whose microcode words match it, so the list start
    // keeps it.
    void useType(u32 type) {
        install(type);
        const host::SceneTask task;
        scene.writeTask(task);
        rspState.microcodeAddress = task.microcodeText;
        rspState.microcodeDataAddress = task.microcodeData;
    }
    // A list at the address: its 8-byte header naming the next chunk, then the commands.
    void writeList(u32 address, const std::vector<SceneCommand>& commands, u32 nextChunk = 0) {
        std::vector<SceneCommand> all = {{nextChunk, 0}};
        all.insert(all.end(), commands.begin(), commands.end());
        scene.writeCommands(address, all);
    }
    // Writes words (N64 order) from the address.
    void writeWords(u32 address, const std::vector<u32>& words) {
        for (size_t i = 0; i < words.size(); ++i)
            scene.write32(address + 4 * static_cast<u32>(i), words[i]);
    }
    void runList(const std::vector<SceneCommand>& commands) {
        writeList(kList, commands);
        processDisplayList();
    }
    // Loads the identity into the modelview and the projection as the list start keeps them.
    void setMatrices(const f32 (&projection)[4][4]) {
        std::memcpy(geometryState.projection, projection, sizeof projection);
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                geometryState.modelView[0][r][c] = r == c ? 1.0f : 0.0f;
        geometryState.changed |= GEOMETRY_CHANGED_MATRIX;
    }
};

// RDRAM and DMEM each followed by a page without access, so that a read or write one byte past
// either faults.  Takes over the contents of the fake host's memory (the task, lists and data
// the test wrote) and wires the session to the guarded copies; the destructor wires it back.
class GuardedMemory {
  public:
    explicit GuardedMemory(testsupport::FakeHost& host) : m_host(host) {
        m_rdram = map(host.rdramBytes.size(), m_rdramMapping);
        m_dmem = map(DMEM_SIZE, m_dmemMapping);
        if (m_rdram == nullptr || m_dmem == nullptr)
            return;
        std::memcpy(m_rdram, host.rdramBytes.data(), host.rdramBytes.size());
        std::memcpy(m_dmem, host.dmemBytes.data(), DMEM_SIZE);
        hostRdram = m_rdram;
        hostDmem = m_dmem;
    }
    ~GuardedMemory() {
        hostRdram = m_host.rdramBytes.data();
        hostDmem = m_host.dmemBytes.data();
        unmap(m_rdramMapping);
        unmap(m_dmemMapping);
    }
    GuardedMemory(const GuardedMemory&) = delete;
    GuardedMemory& operator=(const GuardedMemory&) = delete;
    bool ready() const { return m_rdram != nullptr && m_dmem != nullptr; }
    u8* rdramBase() const { return m_rdram; }
    u8* dmemBase() const { return m_dmem; }

  private:
    struct Mapping {
        void* base = nullptr;
        size_t size = 0;
    };
    static u8* map(size_t bytes, Mapping& m) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t rounded = (bytes + page - 1) / page * page;
        m.size = rounded + page;
        m.base = mmap(nullptr, m.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m.base == MAP_FAILED) {
            m.base = nullptr;
            return nullptr;
        }
        u8* const start = static_cast<u8*>(m.base);
        mprotect(start + rounded, page, PROT_NONE);
        // The block ends exactly where the guard page starts.
        return start + rounded - bytes;
    }
    static void unmap(Mapping& m) {
        if (m.base != nullptr)
            munmap(m.base, m.size);
    }
    testsupport::FakeHost& m_host;
    Mapping m_rdramMapping, m_dmemMapping;
    u8* m_rdram = nullptr;
    u8* m_dmem = nullptr;
};

// The 40 bytes of a patch command, with the fields the tests vary.
struct PatchBlock {
    u8 sub = 0, size = 0;
    u8 flags[4] = {}; // edges C, D, A, B as the block orders them
    u32 heights = 0, colors = 0;
    u16 heightSize = 25, colorSize = 100;
    u16 weights[5] = {}; // interior, C, D, A, B
    u16 step = 0;
    s16 x0 = 0, y0 = 0, z0 = 0;
    u16 spacing = 1;

    std::vector<u32> words() const {
        std::vector<u32> w(10);
        w[0] = 0x05000000u | u32{sub} << 8 | size;
        w[1] = u32{flags[0]} << 24 | u32{flags[1]} << 16 | u32{flags[2]} << 8 | flags[3];
        w[2] = heights;
        w[3] = colors;
        w[4] = u32{heightSize} << 16 | colorSize;
        w[5] = u32{weights[0]} << 16 | weights[1];
        w[6] = u32{weights[2]} << 16 | weights[3];
        w[7] = u32{weights[4]} << 16 | step;
        w[8] = u32{static_cast<u16>(x0)} << 16 | static_cast<u16>(y0);
        w[9] = u32{static_cast<u16>(z0)} << 16 | spacing;
        return w;
    }
    // The block as commands, to be placed in a list.
    std::vector<SceneCommand> commands() const {
        const std::vector<u32> w = words();
        std::vector<SceneCommand> c;
        for (size_t i = 0; i < w.size(); i += 2)
            c.push_back({w[i], w[i + 1]});
        return c;
    }
};

} // namespace chunkedtest
