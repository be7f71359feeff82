// Fixture of the object-list and z-sort tests: 4 MiB of RDRAM and 4 KiB of DMEM, each followed
// by a page without access, wired into a fresh session with a recording primitive sink.
#pragma once
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "core/DisplayList.h"
#include "core/HostGlobals.h"
#include "tests/core/GeometryTestSupport.h"
#include "tools/host/SceneBuilder.h"

namespace guardtest {

// size bytes of read-write memory that end where a page without access begins.
class GuardedBlock {
  public:
    explicit GuardedBlock(size_t size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_mapped = (size + page - 1) / page * page + page;
        void* p = mmap(nullptr, m_mapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return;
        m_map = static_cast<uint8_t*>(p);
        mprotect(m_map, m_mapped - page, PROT_READ | PROT_WRITE);
        m_base = m_map + (m_mapped - page - size);
    }
    ~GuardedBlock() {
        if (m_map != nullptr)
            munmap(m_map, m_mapped);
    }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;
    uint8_t* data() const { return m_base; }

  private:
    uint8_t* m_map = nullptr;
    uint8_t* m_base = nullptr;
    size_t m_mapped = 0;
};

constexpr uint32_t kRdramSize = 0x400000;
constexpr uint32_t kList = 0x200000;

class GuardedMemoryTest : public geomtest::GeometryTest {
  protected:
    void SetUp() override {
        GeometryTest::SetUp();
        ASSERT_NE(ram.data(), nullptr);
        ASSERT_NE(data.data(), nullptr);
        hostRdram = ram.data();
        hostDmem = data.data();
        rdramAddressMask = kRdramSize - 1;
        g = std::make_unique<host::SceneBuilder>(ram.data(), kRdramSize, data.data());
    }
    void TearDown() override {
        g.reset();
        GeometryTest::TearDown();
        // The fake host's own memory again, until its destructor unwires it.
        hostRdram = memory.rdramBytes.data();
        hostDmem = memory.dmemBytes.data();
        rdramAddressMask = static_cast<u32>(memory.rdramBytes.size()) - 1;
    }

    // Installs the type and lays out a task at kList whose microcode words match it, so that the
    // list start keeps it.
    void installForList(u32 type, uint32_t secondList = 0) {
        install(type);
        host::SceneTask task;
        task.displayList = kList;
        task.secondList = secondList;
        g->writeTask(task);
        rspState.microcodeAddress = task.microcodeText;
        rspState.microcodeDataAddress = task.microcodeData;
    }

    uint16_t dmem16(uint32_t offset) const {
        return static_cast<uint16_t>(data.data()[offset ^ 3] << 8 | data.data()[(offset + 1) ^ 3]);
    }
    void setDmem16(uint32_t offset, uint16_t value) {
        data.data()[offset ^ 3] = static_cast<uint8_t>(value >> 8);
        data.data()[(offset + 1) ^ 3] = static_cast<uint8_t>(value);
    }

    GuardedBlock ram{kRdramSize};
    GuardedBlock data{4096};
    std::unique_ptr<host::SceneBuilder> g;
};

} // namespace guardtest
