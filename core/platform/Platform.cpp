// Linux implementation of the plugin's platform services: dladdr, /proc/self/maps and X11 key
// state.
#include "core/platform/Platform.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/Types.h"

namespace platform {

// Answers three unrelated questions about the running process: which file this code was loaded
// from, whether a memory range is writable, and which keys are down. The module path comes from
// looking up this function's own address, with links resolved where possible. The memory check
// walks the kernel's map of the process. Key queries go through one shared provider, created on
// first use and replaceable, whose pointer is guarded by a mutex.
std::string pluginModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pluginModulePath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) != nullptr)
        return resolved;
    return info.dli_fname;
}

bool memoryRangeWritable(const void* address, size_t length) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return false;
    uintptr_t next = reinterpret_cast<uintptr_t>(address);
    const uintptr_t end = next + length;
    // A range that wraps past the top of the address space is refused; otherwise its small end
    // would pass the test in the loop.
    if (end < next) {
        std::fclose(maps);
        return false;
    }
    // An empty range counts as writable without reading any region.
    bool ok = length == 0;
    char line[512];
    // The map is sorted by address, so one pass covers a range that spans regions.
    while (!ok && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long lo = 0, hi = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3)
            continue;
        if (hi <= next)
            continue;
        // A region starting beyond next leaves a gap, and a region without write permission breaks
        // the range; either one settles the answer as false.
        if (lo > next || perms[1] != 'w')
            break;
        // next is the first address not yet covered. For 0x1800 to 0x2800 over writable regions
        // 0x1000-0x2000 and 0x2000-0x3000 it moves to 0x2000, then 0x3000, which reaches the end.
        next = hi;
        ok = next >= end;
    }
    std::fclose(maps);
    return ok;
}

namespace {

// Host virtual-key codes to X11 key symbols; mouse buttons are not read from the key map.
unsigned long keySymForVirtualKey(int vk) {
    switch (vk) {
    case 0x11:
        return 0xffe3; // Control_L
    case 0x12:
        return 0xffe9; // Alt_L
    case 0x2D:
        return 0xff63; // Insert
    case 0x26:
        return 0xff52; // Up
    case 0x28:
        return 0xff54; // Down
    case 0x25:
        return 0xff51; // Left
    case 0x27:
        return 0xff53; // Right
    case 0x20:
        return 0x0020; // space
    case 0x08:
        return 0xff08; // BackSpace
    case 0x91:
        return 0xff14; // Scroll_Lock
    case 0x1B:
        return 0xff1b; // Escape
    default:
        // Digits have the same code in both sets; letters move from 0x41 to 0x61.
        if ((vk >= 0x30 && vk <= 0x39))
            return static_cast<unsigned long>(vk);
        if (vk >= 0x41 && vk <= 0x5A)
            return static_cast<unsigned long>(vk + 0x20); // lower-case letters
        return 0;
    }
}

class NoKeys final : public KeyStateProvider {
  public:
    bool pressedSinceLastQuery(int) override { return false; }
    bool hostWindowHasFocus(void*) override { return false; }
};

class X11Keys final : public KeyStateProvider {
  public:
    X11Keys() : m_display(XOpenDisplay(nullptr)) {}
    ~X11Keys() override {
        if (m_display != nullptr)
            XCloseDisplay(m_display);
    }
    bool pressedSinceLastQuery(int vk) override {
        // The bounds protect m_wasDown, which has one entry for each code from 0 to 255.
        if (m_display == nullptr || vk < 0 || vk > 255)
            return false;
        const unsigned long sym = keySymForVirtualKey(vk);
        if (sym == 0)
            return false;
        const KeyCode code = XKeysymToKeycode(m_display, sym);
        char keys[32];
        XQueryKeymap(m_display, keys);
        // The key map holds one bit per keycode: keycode 38 is bit 6 of byte 4. Keycode 0 means
        // the keyboard has no key for the symbol.
        const bool down = code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
        // Only the change from up to down counts, so a held key answers true once and then false
        // until a query has seen it released.
        const bool pressed = down && !m_wasDown[vk];
        m_wasDown[vk] = down;
        return pressed;
    }
    bool hostWindowHasFocus(void* mainWindow) override {
        if (m_display == nullptr || mainWindow == nullptr)
            return false;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_display, &focus, &revert);
        // The host passes its X window id in the pointer's bits; the pointer is never
        // dereferenced.
        return focus == static_cast<Window>(reinterpret_cast<uintptr_t>(mainWindow));
    }

  private:
    Display* m_display;
    std::array<bool, 256> m_wasDown{};
};

std::mutex providerLock;
std::unique_ptr<KeyStateProvider> provider;

} // namespace

KeyStateProvider& keyStateProvider() {
    std::lock_guard<std::mutex> lock(providerLock);
    // After a null replacement the next call lands here and chooses a provider again.
    if (!provider) {
        if (std::getenv("DISPLAY") != nullptr)
            provider = std::make_unique<X11Keys>();
        else
            provider = std::make_unique<NoKeys>();
    }
    return *provider;
}

void setKeyStateProvider(std::unique_ptr<KeyStateProvider> replacement) {
    std::lock_guard<std::mutex> lock(providerLock);
    // This destroys the previous provider, so references handed out earlier become invalid. The
    // lock covers the pointer only, not calls made through such a reference.
    provider = std::move(replacement);
}

} // namespace platform
