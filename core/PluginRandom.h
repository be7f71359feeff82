// The plugin's own pseudo-random generator: the process's rand() belongs to the host.
#pragma once
#include <random>

#include "core/Types.h"

using PluginRandom = std::minstd_rand;

PluginRandom& sessionPluginRandom();
inline PluginRandom& pluginRandom = sessionPluginRandom();

// Seeds the generator from the wall clock, in seconds.
void seedPluginRandomFromClock();
// A value in [0, bound); 0 when bound is 0.
u32 pluginRandomBelow(u32 bound);
