// Seeding and drawing from the plugin's pseudo-random generator.
#include "core/PluginRandom.h"

#include <ctime>

void seedPluginRandomFromClock() {
    // minstd refuses a zero seed by mapping it to 1 itself, so any clock value will do.
    pluginRandom.seed(static_cast<PluginRandom::result_type>(std::time(nullptr)));
}

u32 pluginRandomBelow(u32 bound) {
    if (bound == 0)
        return 0;
    return static_cast<u32>(pluginRandom() % bound);
}
