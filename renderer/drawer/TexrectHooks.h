// The per-game hooks run before each texture rectangle of the RDP.
#pragma once
#include "renderer/drawer/PrimitiveDrawer.h"

// The texture-rectangle hook of a ROM, by its name (first match wins), or null.
PrimitiveDrawer::TexrectHook chooseTexrectHook(const char* romName);
