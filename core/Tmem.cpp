// Storage of emulated TMEM.
#include "core/Tmem.h"
