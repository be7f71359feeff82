// The raw adapter plugin loaded from a plugin folder, with the host's controller records and PIF
// RAM.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/raw_adapter/FakeAdapters.h"
#include "tests/support/TestSupport.h"
#include "tools/host/PluginHost.h"

namespace rawtest {

// The host's 64 bytes of PIF RAM, followed by bytes that the plugin must never write.
struct PifRam {
    uint8_t ram[64];
    uint8_t guard[64];

    PifRam() {
        std::memset(ram, 0xEE, sizeof ram);
        std::memset(guard, 0xA5, sizeof guard);
    }
    bool guardIntact() const {
        for (uint8_t b : guard)
            if (b != 0xA5)
                return false;
        return true;
    }
    // Writes one command block (tx length, rx length, the tx bytes) at an offset; the rx area keeps
    // its fill so that untouched bytes show.
    uint8_t* put(size_t offset, uint8_t txLength, uint8_t rxLength, const fakehid::Bytes& tx) {
        ram[offset] = txLength;
        ram[offset + 1] = rxLength;
        std::memcpy(ram + offset + 2, tx.data(), tx.size());
        return ram + offset;
    }
};

class RawAdapterHost {
  public:
    RawAdapterHost() {
        for (HostControllerSlot& slot : slots)
            slot = HostControllerSlot{-7, -7, 5};
    }

    bool loaded() const { return m_plugin.loaded(); }
    const host::LoadedPlugin& plugin() const { return m_plugin; }

    void initiate(void* window = nullptr) {
        call<void (*)(void*, HostControllerSlot*)>("InitiateControllers", window, slots);
    }
    void read(int32_t port, uint8_t* block) {
        call<void (*)(int32_t, uint8_t*)>("ReadController", port, block);
    }
    void flush() { read(-1, nullptr); }
    void romOpen() { call<void (*)()>("RomOpen"); }
    void romClosed() { call<void (*)()>("RomClosed"); }
    void closeDll() { call<void (*)()>("CloseDLL"); }
    void dllConfig() { call<void (*)(void*)>("DllConfig", nullptr); }
    void dllAbout() { call<void (*)(void*)>("DllAbout", nullptr); }
    HostPluginInfo dllInfo() {
        HostPluginInfo info;
        std::memset(&info, 0x5A, sizeof info);
        call<void (*)(HostPluginInfo*)>("GetDllInfo", &info);
        return info;
    }
    void unload() { m_plugin.unload(); }

    HostControllerSlot slots[4];

  private:
    template <typename F, typename... Args> void call(const char* name, Args... args) {
        F f = m_plugin.function<F>(name);
        ASSERT_NE(f, nullptr) << name;
        f(args...);
    }

    host::PluginFolder m_folder{testsupport::rawAdapterPluginFile()};
    host::LoadedPlugin m_plugin{m_folder.pluginPath()};
};

// Every test starts with an empty bus and a freshly loaded plugin.
class RawAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override { fakehid::reset(); }
    void TearDown() override { unloadPlugin(); }
    // Unloads the plugin and starts again with an empty bus, for tests that loop over cases.
    void restart() {
        unloadPlugin();
        fakehid::reset();
    }
    void unloadPlugin() {
        m_host.reset();
        // Unloading released everything the plugin held.
        EXPECT_EQ(fakehid::bus().liveDevices, 0);
        EXPECT_EQ(fakehid::bus().liveEnumerations, 0);
    }
    RawAdapterHost& host() {
        if (!m_host)
            m_host = std::make_unique<RawAdapterHost>();
        return *m_host;
    }

  private:
    std::unique_ptr<RawAdapterHost> m_host;
};

// Captures what the plugin writes to the standard output and error streams.
struct CapturedOutput {
    std::string out;
    std::string err;
};

template <typename F> CapturedOutput capture(F&& f) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    f();
    CapturedOutput result;
    result.out = ::testing::internal::GetCapturedStdout();
    result.err = ::testing::internal::GetCapturedStderr();
    return result;
}

} // namespace rawtest
