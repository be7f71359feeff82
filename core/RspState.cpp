// Storage of the RSP interpreter's state.
#include "core/RspState.h"
