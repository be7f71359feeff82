// Bundled scenes: RSP tasks laid out in DMEM with their display lists in RDRAM.
#include "tools/host/Scenes.h"

namespace host {

namespace {
constexpr uint32_t kDisplayList = 0x00200000;

// The smallest task: a display list that only ends.
void buildEndOnly(GraphicsHost& host) {
    host.writeDmem32(0xFD0, 0x00300000); // microcode text
    host.writeDmem32(0xFD8, 0x00301000); // microcode data
    host.writeDmem32(0xFDC, 0x800);      // data size
    host.writeDmem32(0xFE4, 0x400);      // matrix stack size
    host.writeDmem32(0xFF0, kDisplayList);
    host.writeRdram32(kDisplayList, 0xB8000000); // end of display list
    host.writeRdram32(kDisplayList + 4, 0);
}
} // namespace

std::vector<std::string> sceneNames() { return {"end-only"}; }

bool buildScene(const std::string& name, GraphicsHost& host) {
    if (name == "end-only") {
        buildEndOnly(host);
        return true;
    }
    return false;
}

} // namespace host
