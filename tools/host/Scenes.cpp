// Bundled scenes: RSP tasks laid out in DMEM with their display lists and data in RDRAM.
#include "tools/host/Scenes.h"

#include "tools/host/SceneBuilder.h"

namespace host {

namespace {

constexpr uint32_t kMainList = 0x00200000;
constexpr uint32_t kSubList = 0x00201000;
constexpr uint32_t kMatrix = 0x00210000;
constexpr uint32_t kViewport = 0x00210040;
constexpr uint32_t kVertices = 0x00210100;

// A 3D microcode recognised by its signature text, a sub-list call and one triangle.
void buildRspTask(SceneBuilder& scene, SceneInfo& info) {
    SceneTask task;
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0x00000000); // no table CRC: the text decides
    scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize,
                             signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}));
    info.microcode = "signature text \"F3DEX\" version 1 (type 1)";

    scene.writeIdentityMatrix(kMatrix);
    scene.writeScreenViewport(kViewport, 320, 240);
    scene.writeVertex(kVertices, -100, -100, 0, 0, 0, 255, 0, 0, 255);
    scene.writeVertex(kVertices + 16, 100, -100, 0, 0, 0, 0, 255, 0, 255);
    scene.writeVertex(kVertices + 32, 0, 100, 0, 0, 0, 0, 0, 255, 255);

    const std::vector<SceneCommand> main = {
        {0x01030040, kMatrix},   // projection, load
        {0x01020040, kMatrix},   // modelview, load
        {0x03800010, kViewport}, // move-mem: viewport
        {0x06000000, kSubList},  // call the sub-list
        {0xB8000000, 0},         // end
    };
    const std::vector<SceneCommand> sub = {
        {0x04000000 | 3 << 10 | (3 * 16 - 1), kVertices}, // three vertices into slots 0..2
        {0xBF000000, 0x00000204},                         // one triangle of slots 0, 1, 2
        {0xB8000000, 0},                                  // end: back to the main list
    };
    scene.writeCommands(kMainList, main);
    scene.writeCommands(kSubList, sub);
    info.commands = static_cast<int>(main.size() + sub.size());
    info.lists = 2;
}

// The same task recognised by the CRC of its code (a base-family microcode).
void buildForgedCrc(SceneBuilder& scene, SceneInfo& info) {
    SceneTask task;
    scene.writeTask(task);
    scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE);
    scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xe01e14be (type 0)";
    const std::vector<SceneCommand> main = {{0x00000000, 0}, {0xB8000000, 0}};
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
}

// The smallest task: a display list that only ends.
void buildEndOnly(SceneBuilder& scene, SceneInfo& info) {
    SceneTask task;
    // Addresses no other scene writes: the code and data stay empty.
    task.microcodeText = 0x00380000;
    task.microcodeData = 0x00381000;
    scene.writeTask(task);
    info.microcode = "none (empty code and data)";
    scene.writeCommands(kMainList, {{0xB8000000, 0}});
    info.commands = 1;
    info.lists = 1;
}

} // namespace

std::vector<std::string> sceneNames() {
    return {"rsp-task", "forged-crc", "end-only"};
}

bool buildScene(const std::string& name, GraphicsHost& host, SceneInfo* info) {
    SceneBuilder scene(host);
    SceneInfo local;
    SceneInfo& out = info != nullptr ? *info : local;
    if (name == "rsp-task")
        buildRspTask(scene, out);
    else if (name == "forged-crc")
        buildForgedCrc(scene, out);
    else if (name == "end-only")
        buildEndOnly(scene, out);
    else
        return false;
    return true;
}

} // namespace host
