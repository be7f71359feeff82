// The stand-in for microcode types whose commands are not interpreted yet: their lists end at
// their own end-of-list command, and nothing else of theirs runs.
#include "core/ucodes/StandInFamily.h"

#include "core/CommandTable.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

struct StandIn {
    u32 type;
    u8 endList;
    const char* what;
};

const StandIn standIns[] = {
    {MICROCODE_TYPE25, 0xB8, "mesh"},
    {MICROCODE_TYPE26, 0xB8, "DMEM-state"},
};

bool reported[MICROCODE_TYPE_COUNT] = {};

void installStandIn(u32 type) {
    for (const StandIn& s : standIns) {
        if (s.type != type)
            continue;
        commandTable.handlers[s.endList] = baseEndDisplayList;
        if (!reported[type]) {
            reported[type] = true;
            logMessage(LOG_LEVEL_NOTICE,
                       "Microcode type %u (%s): its display-list commands are not interpreted; "
                       "nothing of it is drawn\n",
                       type, s.what);
        }
    }
}

} // namespace

void registerStandInFamily() {
    // Each registration (once per process, again in tests) logs each type afresh.
    for (bool& r : reported)
        r = false;
    for (const StandIn& s : standIns)
        registerCommandFamily("stand-in", {s.type}, installStandIn);
}
