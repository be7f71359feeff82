// Emulated memory for RSP unit tests: an 8 MB RDRAM block and DMEM of the shared fake host.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/HostGlobals.h"
#include "core/PluginFolder.h"
#include "core/RspState.h"
#include "core/ucodes/CommandFamilies.h"
#include "tests/support/FakeHost.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TestSupport.h"
#include "tools/host/SceneBuilder.h"

namespace rsptest {

// A fresh session over the shared fake host, with a scene builder writing into its memory.
class RspTestMemory : public testsupport::FakeHost {
  public:
    explicit RspTestMemory(uint32_t rdramSize = 0x800000)
        : FakeHost(rdramSize), scene(rdramBytes.data(), rdramSize, dmemBytes.data()) {}
    uint32_t& miIntr() { return words.MI_INTR_REG; }

    host::SceneBuilder scene;
};

using testsupport::LogWatch;

} // namespace rsptest
