// Per-game behaviour bits and the depth-clear fill value, chosen from the ROM title.
#pragma once
#include "core/RspState.h"
#include "core/Types.h"

constexpr u32 DEFAULT_DEPTH_CLEAR_VALUE = 0xFFFCFFFC;

// The game-hack bits for a title (the first table text the title contains decides).
u32 gameHacksForTitle(const char* title);
// The depth-clear fill value for a title.
u32 depthClearValueForTitle(const char* title);
