// The microcode command table.
#include "core/CommandTable.h"

CommandTable commandTable;

void commandNoOp(u32, u32) {}

void resetCommandTable() {
    commandTable.hwLightingSupported = 1;
    for (CommandHandler& handler : commandTable.handlers)
        handler = commandNoOp;
}

void clearDetectedMicrocodes() {}
