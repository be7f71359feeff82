// Registry of command-handler families: each family installs the handlers of the microcode types it
// serves.
#pragma once
#include <initializer_list>

#include "core/CommandTable.h"
#include "core/Types.h"

// A family's installer, called by installMicrocode for every type the family
// registered.  When it runs, every slot of commandTable.handlers is commandNoOp
// except the RDP decoders, and microcodeConstants holds the defaults of the
// type's layout (base or second family bits, triangle opcodes -1).  The installer
// writes its handler slots and its MicrocodeConstants (triangle, RDP half and
// select-display-list opcodes) and does the type's own further effects (types
// 6, 7, 27, 28: reset the 2D object matrix; type 24: clear its state block and
// set its depth factor; the type-24 list-start status bits are its own too).  dlStackSize,
// hwLightingSupported, type13Microcode, s2dVariant, the type-8 address offsets,
// the clamp mode and the moved RDP half opcodes are set by installMicrocode
// itself, after the installer; the type-26 random seed before it.
using CommandFamilyInstaller = void (*)(u32 type);

// Registers the installer for the given microcode types (0..28).  A later
// registration of a type replaces the earlier one.  A type that no family has
// registered keeps commandNoOp in all its geometry slots.
void registerCommandFamily(const char* name, std::initializer_list<u32> types,
                           CommandFamilyInstaller installer);

// The RDP command decoders that every microcode gets (0xE4..0xFF and the RDP FIFO
// reset); called by installMicrocode before the family installer.
void registerRdpCommandInstaller(void (*installer)());

// The base family's RDP half-1 and half-2 handlers, which a microcode with
// shifted RDP half opcodes gets at 0xB3 and 0xB2 whatever its type.
void registerRdpHalfHandlers(CommandHandler half1, CommandHandler half2);

// Object-list microcodes (types 14 and 20): the interpreter's loop walks the
// entries and calls these; for type 14 the fourth word passed is 0.
struct ObjectListHandlers {
    void (*runRdpList)(u32 address) = nullptr;
    void (*object)(u32 a, u32 b, u32 c, u32 d) = nullptr;
};
void registerObjectListHandlers(u32 type, ObjectListHandlers handlers);

// Called by the interpreter at each list run of the type, after the list start; resumed is true
// when a halted list goes on instead.
using ListRunHook = void (*)(bool resumed);
void registerListRunHook(u32 type, ListRunHook hook);

// Registers every family built into the plugin: a family adds its one
// registration call in core/ucodes/BuiltInFamilies.cpp.  Runs once (at the
// worker's start and before the first install); later calls do nothing.
void registerBuiltInCommandFamilies();

// --- used by installMicrocode and the interpreter ---

// Runs the registered installer of the type; false when none serves it.
bool installCommandFamily(u32 type);
// Installs the RDP decoders when an installer is registered.
void installRdpCommands();
// The base family's RDP half handlers, or null when not registered.
CommandHandler rdpHalf1Handler();
CommandHandler rdpHalf2Handler();
// The registered object-list handlers of type 14 or 20 (null members when none).
ObjectListHandlers objectListHandlers(u32 type);
// The registered list-run hook of a type, or null.
ListRunHook listRunHook(u32 type);
// The family name registered for a type, or null.
const char* commandFamilyName(u32 type);
// Forgets every registration, the built-in ones included (tests).
void clearCommandFamilies();
// Forgets every registration and registers the built-in families again (tests).
void restoreBuiltInCommandFamilies();
// The registration calls of the built-in families (core/ucodes/BuiltInFamilies.cpp).
void addBuiltInCommandFamilies();
