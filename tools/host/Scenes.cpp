// Bundled scenes: RSP tasks laid out in DMEM with their display lists and data in RDRAM.
#include "tools/host/Scenes.h"

#include <cmath>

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

// A lit, smoothly shaded sphere on a dark background, drawn into the colour image that the VI
// shows.  The base-family form is the default scene of the host program; the second-family form
// draws the same picture through another microcode (at other addresses, so that a host running
// both in one session has it detected).
enum class MeshFamily { Base, Second };

void buildLitMesh(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info, MeshFamily family) {
    SceneTask task;
    if (family == MeshFamily::Base) {
        scene.writeTask(task);
        scene.forgeMicrocodeText(task.microcodeText, 0xE01E14BE);
        scene.writeMicrocodeData(task.microcodeData, task.microcodeDataSize,
                                 "RSP unrecognised text");
        info.microcode = "code CRC-32 0xe01e14be (type 0)";
    } else {
        task.microcodeText = 0x00104000;
        task.microcodeData = 0x00105000;
        scene.writeTask(task);
        scene.forgeMicrocodeText(task.microcodeText, 0x00000000); // no table CRC: the text decides
        scene.writeMicrocodeData(
            task.microcodeData, task.microcodeDataSize,
            signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2"}, {34, "0"}}));
        info.microcode = "signature text \"F3DZEX\" version 2 (type 18)";
    }

    constexpr uint32_t colorImage = 0x00400000;
    constexpr uint32_t projection = 0x00211000, light = 0x00211080, ambient = 0x00211090;
    constexpr uint32_t sphere = 0x00220000;
    host.reg(VI_ORIGIN) = colorImage;

    // Orthographic: x -160..160 and y -120..120 fill the 320 x 240 picture; +z faces the viewer.
    const float ortho[4][4] = {
        {1.0f / 160, 0, 0, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, -1.0f / 200, 0}, {0, 0, 0, 1}};
    scene.writeMatrix(projection, ortho);
    scene.writeIdentityMatrix(kMatrix);
    scene.writeScreenViewport(kViewport, 320, 240);
    scene.writeLight(light, 220, 200, 160, 70, 70, 70); // warm light from the upper right front
    scene.writeLight(ambient, 40, 40, 70, 0, 0, 0);

    // Rings of 13 vertices from pole to pole; normals point outwards.
    constexpr int rings = 12, segments = 12;
    constexpr double pi = 3.14159265358979323846, radius = 100.0;
    for (int ring = 0; ring <= rings; ++ring) {
        const double theta = pi * ring / rings;
        for (int segment = 0; segment <= segments; ++segment) {
            const double phi = 2.0 * pi * segment / segments;
            const double nx = std::sin(theta) * std::cos(phi), ny = std::cos(theta),
                         nz = std::sin(theta) * std::sin(phi);
            const auto s8 = [](double v) {
                return static_cast<uint8_t>(static_cast<int8_t>(std::lround(v * 127)));
            };
            scene.writeVertex(sphere + 16 * static_cast<uint32_t>(ring * (segments + 1) + segment),
                              static_cast<int16_t>(std::lround(radius * nx)),
                              static_cast<int16_t>(std::lround(radius * ny)),
                              static_cast<int16_t>(std::lround(radius * nz)), 0, 0, s8(nx), s8(ny),
                              s8(nz), 255);
        }
    }

    std::vector<SceneCommand> main = {
        {0xFF10013F, colorImage},                  // colour image: RGBA 16-bit, 320 wide
        {0xED000000, (320 * 4) << 12 | (240 * 4)}, // scissor: the whole picture
        {0xEF300000, 0x00000000},                  // fill cycle
        {0xF7000000, 0x10911091},                  // fill colour: dark blue
        {0xF64FC3BC, 0x00000000},                  // fill rectangle 0,0 - 319,239
        {0xEF000000, 0x00000000},                  // 1-cycle, no blending
        {0xFCFFFFFF, 0xFFFE793C},                  // combine: shade
    };
    if (family == MeshFamily::Base) {
        main.insert(main.end(), {
                                    {0x01030040, projection}, // projection, load
                                    {0x01020040, kMatrix},    // modelview, load
                                    {0x03800010, kViewport},  // viewport
                                    {0x03860010, light},      // light 1
                                    {0x03880010, ambient},    // light 2: the ambient colour
                                    {0xBC000002, 0x80000040}, // one light
                                    {0xB7000000, 0x00022204}, // lighting, smooth, cull back, shade
                                });
    } else {
        main.insert(main.end(),
                    {second::matrix(projection, true, true, false),
                     second::matrix(kMatrix, false, true, false), second::viewport(kViewport),
                     second::light(light, 1), second::light(ambient, 2), second::lightCount(1),
                     second::geometryMode(0, second::LIGHTING | second::SMOOTH_SHADING |
                                                 second::CULL_BACK | second::SHADE)});
    }
    const uint32_t perRing = segments + 1;
    for (int ring = 0; ring < rings; ++ring) {
        // Ring r into slots 0..12 and ring r + 1 into slots 13..25, then the band between them.
        const uint32_t rings2 = sphere + 16 * static_cast<uint32_t>(ring) * perRing;
        if (family == MeshFamily::Base) {
            // At most 16 vertices a load.
            for (uint32_t half = 0; half < 2; ++half)
                main.push_back(
                    {0x04000000 | (perRing - 1) << 20 | (half * perRing) << 16 | perRing * 16,
                     rings2 + 16 * half * perRing});
        } else {
            main.push_back(second::vertices(rings2, 2 * perRing, 0));
        }
        for (uint32_t segment = 0; segment < static_cast<uint32_t>(segments); ++segment) {
            const uint32_t a = segment, b = segment + 1, c = perRing + segment, d = c + 1;
            if (family == MeshFamily::Base) {
                main.push_back({0xBF000000, (a * 10) << 16 | (b * 10) << 8 | (c * 10)});
                main.push_back({0xBF000000, (b * 10) << 16 | (d * 10) << 8 | (c * 10)});
            } else {
                main.push_back(second::twoTriangles(a, b, c, b, d, c));
            }
        }
    }
    main.push_back({0xE9000000, 0}); // full sync
    main.push_back(family == MeshFamily::Base ? SceneCommand{0xB8000000, 0} : second::endList());
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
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
    return {"lit-mesh", "lit-mesh-2", "rsp-task", "forged-crc", "end-only"};
}

bool buildScene(const std::string& name, GraphicsHost& host, SceneInfo* info) {
    SceneBuilder scene(host);
    SceneInfo local;
    SceneInfo& out = info != nullptr ? *info : local;
    if (name == "lit-mesh")
        buildLitMesh(scene, host, out, MeshFamily::Base);
    else if (name == "lit-mesh-2")
        buildLitMesh(scene, host, out, MeshFamily::Second);
    else if (name == "rsp-task")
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
