// Storage of emulated TMEM.
#include "core/Tmem.h"

alignas(8) u8 tmemImage[TMEM_SIZE] = {};
