// The RSP interpreter's state: display-list PC stack, current command words and the ROM title.
#pragma once
#include "core/Types.h"

struct RspState {
    u32 w0 = 0;
    u32 w1 = 0;
    // The ROM's internal name from the header, at most 20 characters.
    char romName[21] = {};
};

extern RspState rspState;
