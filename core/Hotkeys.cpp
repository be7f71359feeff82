// Hotkeys: the host's virtual-key codes, read through the platform's key-state provider.
#include "core/Hotkeys.h"

#include <array>

#include "core/HostGlobals.h"
#include "core/platform/Platform.h"

namespace {
const std::array<int, HOTKEY_COUNT>& hotkeyTable() {
    static const std::array<int, HOTKEY_COUNT> table = {
        0x11, 0x12, 0x2D, 0x01, 0x26, 0x28, 0x25, 0x27, 0x20, 0x08, 0x91,
        0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x41,
        0x42, 0x44, 0x46, 0x47, 0x51, 0x52, 0x53, 0x56, 0x57};
    return table;
}
} // namespace

bool hotkeyPressed(s32 index) {
    if (index < 0 || index >= HOTKEY_COUNT)
        return false;
    platform::KeyStateProvider& keys = platform::keyStateProvider();
    // Query the key first so that a press while another window has focus is consumed.
    const bool pressed = keys.pressedSinceLastQuery(hotkeyTable()[static_cast<size_t>(index)]);
    return pressed && keys.hostWindowHasFocus(hostWindows.mainWindow);
}
