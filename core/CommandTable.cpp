// The microcode command table.
#include "core/CommandTable.h"

#include "core/ucodes/CommandFamilies.h"

// Fills the dispatch table with a handler that does nothing, and drops the detected microcodes
// together with the pointer into their list.
void commandNoOp(u32, u32) {}

void resetCommandTable() {
    registerBuiltInCommandFamilies();
    commandTable.hwLightingSupported = true;
    commandTable.currentMicrocode = nullptr;
    for (CommandHandler& handler : commandTable.handlers)
        handler = commandNoOp;
}

void clearDetectedMicrocodes() {
    commandTable.currentMicrocode = nullptr;
    commandTable.microcodeList.clear();
}
