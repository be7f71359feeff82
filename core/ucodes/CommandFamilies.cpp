// The registry of command-handler families.
#include "core/ucodes/CommandFamilies.h"

#include "core/Log.h"
#include "core/Microcode.h"

namespace {

struct FamilyEntry {
    const char* name = nullptr;
    CommandFamilyInstaller installer = nullptr;
};

// The object-list handlers of types 14 and 20 have a member apiece, not an array slot, so
// registering them for another type has no effect and looking them up gives null members.
struct Registry {
    FamilyEntry families[MICROCODE_TYPE_COUNT];
    void (*rdpInstaller)() = nullptr;
    CommandHandler half1 = nullptr;
    CommandHandler half2 = nullptr;
    ObjectListHandlers objectLists14;
    ObjectListHandlers objectLists20;
    ListRunHook listRunHooks[MICROCODE_TYPE_COUNT] = {};
};

Registry& registry() {
    // The static inside the function is built on the first call, so a registration made while
    // other globals are still being constructed finds a ready registry.
    static Registry instance;
    return instance;
}

} // namespace

void registerCommandFamily(const char* name, std::initializer_list<u32> types,
                           CommandFamilyInstaller installer) {
    for (u32 type : types) {
        // A bad type is logged and skipped, and the remaining types in the list are still
        // registered.
        if (type >= MICROCODE_TYPE_COUNT) {
            logMessage(LOG_LEVEL_ERROR, "Command family %s: no microcode type %u\n", name, type);
            continue;
        }
        registry().families[type] = FamilyEntry{name, installer};
    }
}

void registerRdpCommandInstaller(void (*installer)()) {
    registry().rdpInstaller = installer;
}

void registerRdpHalfHandlers(CommandHandler half1, CommandHandler half2) {
    registry().half1 = half1;
    registry().half2 = half2;
}

void registerObjectListHandlers(u32 type, ObjectListHandlers handlers) {
    if (type == MICROCODE_TYPE14)
        registry().objectLists14 = handlers;
    else if (type == MICROCODE_TYPE20)
        registry().objectLists20 = handlers;
}

void registerListRunHook(u32 type, ListRunHook hook) {
    if (type < MICROCODE_TYPE_COUNT)
        registry().listRunHooks[type] = hook;
}

ListRunHook listRunHook(u32 type) {
    return type < MICROCODE_TYPE_COUNT ? registry().listRunHooks[type] : nullptr;
}

bool installCommandFamily(u32 type) {
    // Doing this here lets an install work even when nothing registered the families beforehand.
    registerBuiltInCommandFamilies();
    if (type >= MICROCODE_TYPE_COUNT || registry().families[type].installer == nullptr)
        return false;
    registry().families[type].installer(type);
    return true;
}

void installRdpCommands() {
    registerBuiltInCommandFamilies();
    if (registry().rdpInstaller != nullptr)
        registry().rdpInstaller();
}

CommandHandler rdpHalf1Handler() {
    return registry().half1;
}
CommandHandler rdpHalf2Handler() {
    return registry().half2;
}

ObjectListHandlers objectListHandlers(u32 type) {
    if (type == MICROCODE_TYPE14)
        return registry().objectLists14;
    if (type == MICROCODE_TYPE20)
        return registry().objectLists20;
    return {};
}

const char* commandFamilyName(u32 type) {
    return type < MICROCODE_TYPE_COUNT ? registry().families[type].name : nullptr;
}

void clearCommandFamilies() {
    // This leaves the flag in registerBuiltInCommandFamilies set, so a later install does not
    // bring the built-in families back; restoreBuiltInCommandFamilies does that.
    registry() = Registry{};
}

void registerBuiltInCommandFamilies() {
    static bool registered = false;
    if (registered)
        return;
    // Set before the families are added, so a call that comes back here during registration
    // returns at once instead of recursing.
    registered = true;
    addBuiltInCommandFamilies();
}

void restoreBuiltInCommandFamilies() {
    clearCommandFamilies();
    // Called directly because the one-time flag would turn registerBuiltInCommandFamilies into a
    // no-op here.
    addBuiltInCommandFamilies();
}
