// What the graphics plugin needs of the operating system, behind names that say what they give.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Full path of the plugin's own shared object (not of the host program).
std::string pluginModulePath();

// True when every byte of [address, address + length) lies in mapped, writable memory.
bool memoryRangeWritable(const void* address, size_t length);

// Key state for hotkeys, keyed by the host's virtual-key codes.
class KeyStateProvider {
  public:
    virtual ~KeyStateProvider() = default;
    // True when the key went down since the previous query of that key.
    virtual bool pressedSinceLastQuery(int virtualKey) = 0;
    // True when the host's main window has the input focus.
    virtual bool hostWindowHasFocus(void* mainWindow) = 0;
};

// The provider in use: X11 when the host gave a window, else "never pressed".
KeyStateProvider& keyStateProvider();
// Replaces the provider (tests); null restores the default.
void setKeyStateProvider(std::unique_ptr<KeyStateProvider> provider);

} // namespace platform
