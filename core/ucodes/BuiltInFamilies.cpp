// The command families built into the plugin, registered before the first microcode install.
#include "core/ucodes/CommandFamilies.h"

#include "core/RdpCommands.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/CompactFamily.h"
#include "core/ucodes/ObjListFamily.h"
#include "core/ucodes/S2DFamily.h"
#include "core/ucodes/SecondFamily.h"
#include "core/ucodes/StandInFamily.h"
#include "core/ucodes/VariantCommands.h"
#include "core/ucodes/ZSortBossFamily.h"
#include "core/ucodes/ZSortFamily.h"

// Each family adds its registration call below (one line, with its header
// included above).  The calls are explicit so that a family's object file is
// linked in wherever the registry is, also into programs that link the static
// library.
void addBuiltInCommandFamilies() {
    registerRdpCommandInstaller(installRdpCommandDecoders);
    // The stand-in first: a family that interprets one of its types replaces it.
    registerStandInFamily();
    registerBaseFamily();
    registerBaseVariants();
    registerSecondFamily();
    registerCompactFamily();
    registerS2DFamily();
    registerObjectListFamily();
    registerZSortFamily();
    registerZSortBossFamily();
}
