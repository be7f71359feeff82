// The hotkey table and its test.
#pragma once
#include "core/Types.h"

constexpr int HOTKEY_COUNT = 31;
constexpr int HOTKEY_TOGGLE_DUMP = 23;  // D
constexpr int HOTKEY_RELOAD_HIRES = 27; // R

// True when the key at that index was pressed since its previous query and the
// host's main window has the focus.  Indices outside 0..30 are never pressed.
bool hotkeyPressed(s32 index);
