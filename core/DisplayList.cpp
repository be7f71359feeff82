// The display-list interpreter (standard, chunked and object-list loops) and the RSP reset.
#include "core/DisplayList.h"

#include <cstring>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PluginFolder.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VideoInterfaceState.h"
#include "core/VideoOutput.h"
#include "core/platform/Platform.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

// Runs a task from DMEM by fetching commands from RDRAM and passing them to the installed
// microcode's handlers. A new task first sets up the call stack, geometry state and microcode,
// while a resumed one keeps them. The microcode type then picks one of three loops, which share
// the program counters and halt flag in rspState with the handlers. Limits on nesting, addresses
// and command counts end a damaged list. The RSP reset must come before the first task, because it
// finds the RDRAM size that the address checks rely on.
constexpr u32 RDRAM_8MB_MASK = 0x7FFFFF;
constexpr u32 RDRAM_4MB_MASK = 0x3FFFFF;

// DMEM offsets of the task words.
constexpr u32 TASK_UCODE = 0xFD0;
constexpr u32 TASK_UCODE_DATA = 0xFD8;
constexpr u32 TASK_UCODE_DATA_SIZE = 0xFDC;
constexpr u32 TASK_DRAM_STACK_SIZE = 0xFE4;
constexpr u32 TASK_DATA_PTR = 0xFF0;
constexpr u32 TASK_SECOND_LIST = 0xFF8;

// DMEM words of the chunked microcodes' state, zeroed when their list starts.
constexpr u32 chunkedStateWords[] = {0x11C, 0x120, 0x124, 0x37C, 0x58C, 0x5B0, 0x5B4};

// Ends a list that never reaches its end (a branch cycle between two lists, a
// counted call that keeps re-arming itself).  Far more than any game's frame.
constexpr u32 MAX_DISPLAY_LIST_COMMANDS = 1u << 20;
// Object-list entries per list.
constexpr u32 MAX_OBJECT_LIST_ENTRIES = 1u << 16;

// Bad lists repeat every frame; the first few are logged.
int listReportsLeft = 32;

void reportListEnd(const char* format, u32 value) __attribute__((format(printf, 1, 0)));
// The first 32 reports are logged, and the last of them is followed by the closing notice. The
// count covers all kinds of list error together.
void reportListEnd(const char* format, u32 value) {
    if (listReportsLeft <= 0)
        return;
    --listReportsLeft;
    logMessage(LOG_LEVEL_ERROR, format, value);
    if (listReportsLeft == 0)
        logMessage(LOG_LEVEL_ERROR, "Further display-list errors are not logged\n");
}

// The interrupt bit is set before the host is asked to check, so that the check can see it.
void raiseDpInterrupt() {
    if (hostRegisters.MI_INTR_REG != nullptr)
        *hostRegisters.MI_INTR_REG |= MI_INTR_DP;
    raiseHostInterruptCheck();
}

// True when a command of 8 bytes at pc lies in RDRAM.
bool commandFits(u32 pc) {
    // The sum is made in 64 bits, because 0xFFFFFFFC + 8 would wrap to 4 in 32 bits and pass. With
    // no RDRAM the mask is 0 and no address passes.
    return static_cast<u64>(pc) + 8 <= rdramAddressMask;
}

// Top byte of the word at address, 0 outside RDRAM.
u32 peekOpcode(u32 address) {
    // Looking ahead past the end of RDRAM is no error, since the command being run may be the last
    // one.
    const EmulatedMemory memory = rdram();
    return memory.contains(address, 4) ? memory.read32(address) >> 24 : 0;
}

// The checks every loop makes before fetching a command; false ends the list.
bool levelValid() {
    // The level is tested first because it indexes the stack in the next read. Handlers move it,
    // so it is tested again before every command.
    if (rspState.pcIndex >= RSP_PC_STACK_SIZE) {
        reportListEnd("Display list nested deeper than the call stack (level %u): list ended\n",
                      rspState.pcIndex);
        return false;
    }
    const u32 pc = rspState.pcStack[rspState.pcIndex];
    if (!commandFits(pc)) {
        reportListEnd("Display list address 0x%08x outside RDRAM: list ended\n", pc);
        return false;
    }
    return true;
}

void fetchCommand(u32 pc) {
    const EmulatedMemory memory = rdram();
    rspState.w0 = memory.read32(pc);
    rspState.w1 = memory.read32(pc + 4);
    // The top byte is at most 255, so it stays within the 256 handler slots.
    rspState.cmd = rspState.w0 >> 24;
}

// Counts the commands left in a counted call, where -1 means that none is active. It also runs
// after the command that set the count: a handler that sets 3 leaves 2, so two more commands run
// before the level is popped. At level 0 there is no caller to return to, and only the count is
// cleared.
void countDownCall() {
    if (rspState.dlCount == -1)
        return;
    if (--rspState.dlCount <= 0) {
        if (rspState.pcIndex > 0)
            --rspState.pcIndex;
        rspState.dlCount = -1;
    }
}

void runStandardLoop() {
    // The count belongs to this run of the loop, so a resumed task starts again from zero.
    u32 steps = 0;
    while (rspState.halt == 0) {
        if (!levelValid())
            return;
        if (++steps > MAX_DISPLAY_LIST_COMMANDS) {
            reportListEnd("Display list ran past %u commands: list ended\n",
                          MAX_DISPLAY_LIST_COMMANDS);
            return;
        }
        const u32 pc = rspState.pcStack[rspState.pcIndex];
        fetchCommand(pc);
        // The address moves on before the handler runs. A branch can then store its target as it
        // is, and a call leaves the caller's level already pointing past the call command.
        rspState.pcStack[rspState.pcIndex] = pc + 8;
        // A counted call whose last command runs continues on the caller's level.
        const u32 nextLevel =
            rspState.dlCount == 1 && rspState.pcIndex > 0 ? rspState.pcIndex - 1 : rspState.pcIndex;
        rspState.nextCmd = peekOpcode(rspState.pcStack[nextLevel]);
        commandTable.handlers[rspState.cmd](rspState.w0, rspState.w1);
        countDownCall();
    }
}

// Runs lists whose first 8 bytes are a header and not a command. The header's first word gives the
// address of the next chunk, kept to 24 bits. The DMEM state is zeroed before the first command,
// so nothing carries over from an earlier list.
void runChunkedLoop() {
    if (!levelValid())
        return;
    rspState.nextChunk[0] = rdram().read32(rspState.pcStack[0]) & 0xFFFFFF;
    rspState.pcStack[0] += 8;
    const EmulatedMemory dataMemory = dmem();
    for (u32 offset : chunkedStateWords)
        dataMemory.write32(offset, 0);
    resetNestedCommands();
    u32 steps = 0;
    while (rspState.halt == 0) {
        if (!levelValid())
            return;
        if (++steps > MAX_DISPLAY_LIST_COMMANDS) {
            reportListEnd("Display list ran past %u commands: list ended\n",
                          MAX_DISPLAY_LIST_COMMANDS);
            return;
        }
        const u32 pc = rspState.pcStack[rspState.pcIndex];
        fetchCommand(pc);
        rspState.nextCmd = peekOpcode(pc + 8);
        // The stack still holds this command's own address during the call. To continue at 0x1000
        // a handler must store 0xFF8, while one that pops a level continues after the caller's
        // command.
        commandTable.handlers[rspState.cmd](rspState.w0, rspState.w1);
        // The address advances after the handler, on whatever level is current then.
        if (rspState.pcIndex < RSP_PC_STACK_SIZE)
            rspState.pcStack[rspState.pcIndex] += 8;
        countDownCall();
    }
}

// The object header of an object-list entry: other modes, segments, viewport and its RDP sub-list.
void applyObjectHeader(u32 segmentedHeader, const ObjectListHandlers& handlers) {
    // A result of 0 counts as no header, so the entry keeps the state left by the entries before
    // it.
    const u32 header = translateSegmentedAddress(segmentedHeader);
    if (header == 0)
        return;
    const EmulatedMemory memory = rdram();
    // The last field read is the word at 0x60, so the header takes 0x64 bytes. The segment table
    // fills 0x10 to 0x4F and the viewport starts at 0x50.
    if (!memory.contains(header, 0x64)) {
        reportListEnd("Object header 0x%08x outside RDRAM: skipped\n", header);
        return;
    }
    rdpState.otherModeH = memory.read32(header + 8) & 0xFFFFFF;
    rdpState.otherModeL = memory.read32(header + 12);
    rdpState.changed |= CHANGED_RENDERMODE | CHANGED_CYCLETYPE | CHANGED_OTHERMODE;
    for (u32 i = 0; i < 16; ++i)
        geometryState.segments[i] = memory.read32(header + 16 + 4 * i) & 0xFFFFFF;
    loadViewport(segmentedHeader + 0x50);
    if (handlers.runRdpList != nullptr)
        handlers.runRdpList(memory.read32(header + 0x60));
}

// Walks fixed-size entries instead of commands, applying an entry's header before drawing its
// object so that the object sees the new state. A null object handler still lets the headers take
// effect.
void runObjectListLoop(u32 type) {
    const ObjectListHandlers handlers = objectListHandlers(type);
    const bool fiveWords = type == MICROCODE_TYPE20;
    const u32 step = fiveWords ? 24 : 16;
    // The five-word form advances by 24 bytes but reads only 20, so the last entry may lie against
    // the end of RDRAM without its padding.
    const u32 entrySize = fiveWords ? 20 : 16;
    const EmulatedMemory memory = rdram();
    for (u32 entries = 0;; ++entries) {
        if (rspState.pcIndex >= RSP_PC_STACK_SIZE)
            break;
        const u32 pc = rspState.pcStack[rspState.pcIndex] & ~3u;
        if (!memory.contains(pc, entrySize)) {
            reportListEnd("Object list address 0x%08x outside RDRAM: list ended\n", pc);
            break;
        }
        if (entries >= MAX_OBJECT_LIST_ENTRIES) {
            reportListEnd("Object list ran past %u entries: list ended\n", MAX_OBJECT_LIST_ENTRIES);
            break;
        }
        const u32 header = memory.read32(pc);
        const u32 a = memory.read32(pc + 4);
        // A zero in the second word ends the list, and the header of that entry is not applied.
        if (a == 0)
            break;
        const u32 b = memory.read32(pc + 8);
        const u32 c = memory.read32(pc + 12);
        const u32 d = fiveWords ? memory.read32(pc + 16) : 0;
        if (header != 0)
            applyObjectHeader(header, handlers);
        if (handlers.object != nullptr)
            handlers.object(a, b, c, d);
        // The object handler may have changed the level, so it is tested again before it indexes
        // the stack.
        if (rspState.pcIndex >= RSP_PC_STACK_SIZE)
            break;
        rspState.pcStack[rspState.pcIndex] += step;
    }
    // Every way out of the loop arrives here, so the task is marked halted after an error too.
    rspState.halt = 1;
}

// Prepares a new task from its words in DMEM. The geometry state is cleared here at the start of
// each new list, but the other modes are kept apart from the perspective bit that is switched on.
void startList() {
    const EmulatedMemory dataMemory = dmem();
    if (readHostRegister(hostRegisters.VI_ORIGIN_REG) != viState.lastOrigin) {
        videoOutput().videoSizeChanged();
    }
    rspState.pcStack[0] = dataMemory.read32(TASK_DATA_PTR);
    rspState.pcIndex = 0;
    rspState.dlCount = -1;
    rspState.halt = 0;

    // A matrix takes 64 bytes, so a stack of 0x280 bytes holds 10. Zero, or 32 and more, becomes
    // 32.
    const u32 stackEntries = dataMemory.read32(TASK_DRAM_STACK_SIZE) >> 6;
    geometryState.modelViewStackSize = stackEntries >= 1 && stackEntries < 32 ? stackEntries : 32;
    geometryState.modelViewIndex = 0;
    std::memset(geometryState.objStatus, 0, sizeof geometryState.objStatus);
    geometryState.geometryMode = 0;
    geometryState.rectangleCount = 0;
    geometryState.pointLightMode = 0;
    geometryState.changed |= GEOMETRY_CHANGED_LIST_START;

    rdpState.changed &= ~CHANGED_CPU_FB_WRITE;
    rdpState.otherModeH |= OTHER_MODE_H_TEXTURE_PERSPECTIVE;

    const u32 text = dataMemory.read32(TASK_UCODE);
    const u32 data = dataMemory.read32(TASK_UCODE_DATA);
    // Loading is skipped while both addresses match the stored ones. The reset sets those to 0 so
    // that the next task with other addresses loads its microcode.
    if (text != rspState.microcodeAddress || data != rspState.microcodeDataAddress)
        loadMicrocode(text, data, dataMemory.read32(TASK_UCODE_DATA_SIZE));

    frameBufferEmulation().markDepthBuffersCleared(false);

    // The pointer is read only now because the load above may have installed another microcode.
    // This type gets its second list on level 1, while execution begins on level 0.
    const MicrocodeRecord* current = commandTable.currentMicrocode;
    if (current != nullptr && current->type == MICROCODE_ZSORTBOSS)
        rspState.pcStack[1] = dataMemory.read32(TASK_SECOND_LIST);
}

void finishList() {
    frameBufferEmulation().displayListFinished();
    rdpState.changed |= CHANGED_RDP_LIST;
}

} // namespace

// Runs one task, or answers with the DP interrupt at once when drawing is suspended or memory is
// missing. Writes to RDRAM that were held back during the list are made after it has ended, and
// the closing bookkeeping follows them.
void processDisplayList() {
    if (videoOutput().drawingSuspended()) {
        raiseDpInterrupt();
        return;
    }
    if (!rdram().valid() || !dmem().valid()) {
        reportListEnd("Display list without RDRAM or DMEM (RDRAM mask 0x%x): skipped\n",
                      rdramAddressMask);
        // Skipped as with the dialog open: the game must not wait for a list never run.
        raiseDpInterrupt();
        return;
    }
    // Resuming clears only the halt and pending flags, so the list goes on at the stored level and
    // address with its counted call intact.
    const bool resumed = rspState.resumePending != 0;
    if (resumed) {
        rspState.halt = 0;
        rspState.resumePending = 0;
    } else {
        startList();
    }

    videoOutput().displayListStarted();
    // This must follow startList, which can change the installed microcode and with it the loop to
    // run.
    const MicrocodeRecord* current = commandTable.currentMicrocode;
    const u32 type = current != nullptr ? current->type : MICROCODE_NONE;
    if (const ListRunHook hook = listRunHook(type))
        hook(resumed);
    if (type == MICROCODE_TYPE14 || type == MICROCODE_TYPE20)
        runObjectListLoop(type);
    else if (type == MICROCODE_TYPE25 || type == MICROCODE_TYPE26)
        runChunkedLoop();
    else
        runStandardLoop();
    videoOutput().displayListEnded();
    makeHeldRdramWrites();

    // No DP interrupt here: the list's full sync raises it, and a list without one must not
    // tell the game that the RDP is done.
    finishList();
}

// Measures the host's RDRAM, reads the ROM title and derives the per-title settings from it, then
// resets geometry and RDP state. Without a usable block the mask stays 0, and processDisplayList
// skips its lists.
void resetRsp() {
    // 8 MB when the host's block reaches that far, else 4 MB.  The probe reads
    // the process's memory map, so it cannot fault.
    rdramAddressMask = 0;
    if (hostRdram != nullptr) {
        if (platform::memoryRangeWritable(hostRdram, RDRAM_8MB_MASK + 1))
            rdramAddressMask = RDRAM_8MB_MASK;
        else if (platform::memoryRangeWritable(hostRdram, RDRAM_4MB_MASK + 1))
            rdramAddressMask = RDRAM_4MB_MASK;
        else
            logMessage(LOG_LEVEL_ERROR,
                       "RDRAM block of the host is smaller than 4 MB: display lists are skipped\n");
    }
    // The measured block is remembered so that rdramRangeWritable can answer for ranges inside it
    // without another look at the memory map.
    rspState.probedRdram = rdramAddressMask != 0 ? hostRdram : nullptr;
    rspState.probedRdramSize = rdramAddressMask != 0 ? rdramAddressMask + 1 : 0;
    rspState.microcodeAddress = 0;
    rspState.microcodeDataAddress = 0;
    rspState.resumePending = 0;
    rspState.processingRdpList = 0;

    char title[21] = {};
    // Header bytes are reversed within each word, so the first title character, at 0x20, is read
    // from host offset 0x23. The array's 21st byte stays zero and ends the text.
    if (hostRomHeader != nullptr)
        for (int i = 0; i < 20; ++i)
            title[i] = static_cast<char>(hostRomHeader[(0x20 + i) ^ 3]);
    // Only the padding at the end is removed, so spaces between words remain part of the name that
    // the lookups below receive.
    for (int i = 19; i >= 0 && (title[i] == ' ' || title[i] == '\0'); --i)
        title[i] = '\0';

    // The comparison needs the previous ROM's name, so it comes before the copy that overwrites
    // it.
    if (std::strcmp(title, rspState.romName) != 0 && videoOutput().textureLibraryRunning())
        videoOutput().stopTextureLibrary();
    std::memcpy(rspState.romName, title, sizeof rspState.romName);

    depthClearValue = depthClearValueForTitle(rspState.romName);
    currentSettings.generalEmulation.gameHacks = 0;
    currentSettings.generalEmulation.gameHacks = gameHacksForTitle(rspState.romName);
    getPluginFolder(rspState.pluginFolder);

    resetGeometryState();
    resetRdpState();
}
