// Bundled scenes: RSP tasks laid out in DMEM with their display lists and data in RDRAM.
#include "tools/host/Scenes.h"

#include <cmath>
#include <initializer_list>

#include "tools/host/SceneBuilder.h"

namespace host {

namespace {

constexpr uint32_t kMainList = 0x00200000;
constexpr uint32_t kSubList = 0x00201000;
constexpr uint32_t kMatrix = 0x00210000;
constexpr uint32_t kViewport = 0x00210040;
constexpr uint32_t kVertices = 0x00210100;

// A 3D microcode recognised by its signature text, a sub-list call and one triangle.
// The opening of most scenes: the 320 x 240 colour image at colorImage, a scissor over all of it
// and a fill rectangle clearing it to dark blue; then the scene's own commands.
std::vector<SceneCommand> afterDarkBlueFill(uint32_t colorImage,
                                            std::initializer_list<SceneCommand> own) {
    std::vector<SceneCommand> list = {
        {0xFF10013F, colorImage},                  // colour image: RGBA 16-bit, 320 wide
        {0xED000000, (320 * 4) << 12 | (240 * 4)}, // scissor (and viewport): the whole picture
        {0xEF300000, 0x00000000},                  // fill cycle
        {0xF7000000, 0x10911091},                  // fill colour: dark blue
        {0xF64FC3BC, 0x00000000},                  // fill rectangle 0,0 - 319,239
    };
    list.insert(list.end(), own.begin(), own.end());
    return list;
}

void buildRspTask(SceneBuilder& scene, SceneInfo& info) {
    SceneTask task;
    // No table CRC: the signature text decides.
    scene.writeMicrocodeTask(task, 0x00000000,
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
        scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised text");
        info.microcode = "code CRC-32 0xe01e14be (type 0)";
    } else {
        task.microcodeText = 0x00104000;
        task.microcodeData = 0x00105000;
        // No table CRC: the signature text decides.
        scene.writeMicrocodeTask(
            task, 0x00000000,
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

    const std::initializer_list<SceneCommand> own = {
        {0xEF000000, 0x00000000}, // 1-cycle, no blending
        {0xFCFFFFFF, 0xFFFE793C}, // combine: shade
    };
    std::vector<SceneCommand> main = afterDarkBlueFill(colorImage, own);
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

// 16-bit RGBA from 8-bit channels, alpha set.
uint16_t rgba5551(int r, int g, int b) {
    return static_cast<uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1);
}

// A 2D microcode picture: a sky-and-hills background drawn strip by strip, then object rectangles
// (one at unit scale, one enlarged through the sub-matrix) and a turned object sprite over it.
void buildSprites2D(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    SceneTask task;
    // No table CRC: the signature text decides.
    scene.writeMicrocodeTask(task, 0x00000000,
                             signatureText({{4, "Gfx ucode"}, {14, "S2D"}, {21, "1.05"}}));
    info.microcode = "signature text \"S2D\" version 1.05 (type 28)";

    constexpr uint32_t colorImage = 0x00400000, backgroundImage = 0x00300000;
    constexpr uint32_t backgroundRecord = 0x00212000, spriteTexture = 0x00213000;
    constexpr uint32_t loadRecord = 0x00214000, subMatrix = 0x00214100, matrix = 0x00214200;
    host.reg(VI_ORIGIN) = colorImage;

    // Background: a sky that brightens towards the horizon over rolling green hills.
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            const double hill = 170 + 18 * std::sin(x / 23.0) + 9 * std::sin(x / 7.0 + 1.0);
            uint16_t pixel;
            if (y < hill)
                pixel = rgba5551(40 + static_cast<int>(y * 0.7), 90 + static_cast<int>(y * 0.6),
                                 230 - static_cast<int>(y * 0.2));
            else
                pixel = rgba5551(30, 120 + static_cast<int>((y - hill) * 1.5) % 60, 40);
            scene.write16(backgroundImage + 2 * (y * 320 + x), pixel);
        }
    // Sprite texture: 32 x 32, a yellow disc with a dark ring on orange.
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
            const uint16_t pixel = r < 11   ? rgba5551(250, 220, 40)
                                   : r < 14 ? rgba5551(120, 60, 10)
                                            : rgba5551(230, 120, 40);
            scene.write16(spriteTexture + 2 * (y * 32 + x), pixel);
        }

    // Background record: 320 x 240 at unit scale, full frame.
    const uint16_t bg[] = {0, 320 * 4, 0, 320 * 4, 0, 240 * 4, 0, 240 * 4};
    for (uint32_t i = 0; i < 8; ++i)
        scene.write16(backgroundRecord + 2 * i, bg[i]);
    scene.write32(backgroundRecord + 16, backgroundImage);
    scene.write16(backgroundRecord + 20, 0);      // load by block
    scene.write16(backgroundRecord + 22, 0x0002); // RGBA, 16-bit
    scene.write16(backgroundRecord + 28, 0x400);  // scale W
    scene.write16(backgroundRecord + 30, 0x400);  // scale H

    // Texture load by block of the 32 x 32 texture (256 TMEM words) into TMEM 0, status word 0,
    // followed by its object rectangle at (40, 40).
    s2d::writeBlockLoad(scene, loadRecord, spriteTexture, 0, 255, 0x100, 0, 1, 0xFF);
    const auto writeSprite = [&](uint32_t at, int16_t x, int16_t y, uint16_t scale) {
        const uint16_t halves[] = {static_cast<uint16_t>(x),
                                   scale,
                                   32 << 5,
                                   0,
                                   static_cast<uint16_t>(y),
                                   scale,
                                   32 << 5,
                                   0,
                                   8,
                                   0};
        for (uint32_t i = 0; i < 10; ++i)
            scene.write16(at + 2 * i, halves[i]);
        scene.write32(at + 20, 0x00020000); // RGBA, 16-bit, palette 0, no flip
    };
    writeSprite(loadRecord + 24, 40 * 4, 40 * 4, 0x400);
    constexpr uint32_t bigSprite = 0x00214300, turnedSprite = 0x00214400;
    writeSprite(bigSprite, 0, 0, 0x400);
    writeSprite(turnedSprite, -16 * 4, -16 * 4, 0x400);
    // Sub-matrix: offset (120, 60) pixels, base scale 0.5: the rectangle is drawn twice as large.
    const uint16_t sub[] = {120 * 4, 60 * 4, 0x200, 0x200};
    for (uint32_t i = 0; i < 4; ++i)
        scene.write16(subMatrix + 2 * i, sub[i]);
    // Object matrix: a turn of 30 degrees about the sprite's centre at (240, 150).
    const double c = std::cos(3.14159265358979323846 / 6),
                 sn = std::sin(3.14159265358979323846 / 6);
    const int32_t coefficients[] = {
        static_cast<int32_t>(c * 65536), static_cast<int32_t>(-sn * 65536),
        static_cast<int32_t>(sn * 65536), static_cast<int32_t>(c * 65536)};
    for (uint32_t i = 0; i < 4; ++i)
        scene.write32(matrix + 4 * i, static_cast<uint32_t>(coefficients[i]));
    const uint16_t offsets[] = {240 * 4, 150 * 4, 0x400, 0x400};
    for (uint32_t i = 0; i < 4; ++i)
        scene.write16(matrix + 16 + 2 * i, offsets[i]);

    const std::initializer_list<SceneCommand> own = {
        {0xE7000000, 0},                // pipe sync
        {0xFCFFFFFF, 0xFFFCF279},       // combine: the texture's colour and alpha
        {0xBA000C02, 0x00000000},       // other mode H: point sampling
        {0xBA000903, 0x00000C00},       // texels filtered, not converted from YUV
        {0x01000000, backgroundRecord}, // background, scaled form: drawn in strips
        {0xBA001402, 0x00000000},       // cycle type back to one-cycle
        {0xB1000000, 0x00000000},       // object render mode
        {0xC3000000, loadRecord},       // load the texture, object rectangle
        {0x05000002, subMatrix},        // sub-matrix
        {0xC1000000, loadRecord},       // the same load again: its status matches
        {0xB2000000, bigSprite},        // object rectangle through the sub-matrix
        {0x05000000, matrix},           // object matrix
        {0x04000000, turnedSprite},     // object sprite
        {0xE9000000, 0},                // full sync
        {0xB8000000, 0},                // end
    };
    const std::vector<SceneCommand> main = afterDarkBlueFill(colorImage, own);
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
}

// The same task recognised by the CRC of its code (a base-family microcode).
void buildForgedCrc(SceneBuilder& scene, SceneInfo& info) {
    SceneTask task;
    scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xe01e14be (type 0)";
    const std::vector<SceneCommand> main = {{0x00000000, 0}, {0xB8000000, 0}};
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
}

// The mesh microcode (type 25, by its code CRC): a red quad in the middle and a 5 x 5 patch of
// coloured hills to its right, on the dark blue fill.  Both lie in the x-z plane, which the
// projection turns to face the viewer.
void buildMesh(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    SceneTask task;
    task.microcodeText = 0x00106000;
    task.microcodeData = 0x00107000;
    scene.writeMicrocodeTask(task, 0xDA51CCDB, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xda51ccdb (type 25)";

    constexpr uint32_t colorImage = 0x00400000;
    constexpr uint32_t projection = 0x00212000, heights = 0x00212100, colors = 0x00212200;
    host.reg(VI_ORIGIN) = colorImage;
    // x -160..160 across the picture, z -120..120 down it, height y towards the viewer.
    const float onEdge[4][4] = {
        {1.0f / 160, 0, 0, 0}, {0, 0, -1.0f / 200, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, 0, 1}};
    scene.writeMatrix(projection, onEdge);
    scene.writeIdentityMatrix(kMatrix);
    for (uint32_t k = 0; k < 25; ++k) {
        const uint32_t row = k / 5, column = k % 5;
        scene.write8(heights + k, static_cast<uint8_t>((row * column) % 5));
        scene.write32(colors + 4 * k, (40 + 50 * row) << 24 | (60 + 45 * column) << 16 |
                                          (200 - 30 * row) << 8 | 0xFF);
    }

    const auto half = [](int value) { return static_cast<uint32_t>(static_cast<uint16_t>(value)); };
    std::vector<SceneCommand> main = {
        {0, 0},                                    // the list's header: no next chunk
        {0xFF10013F, colorImage},                  // colour image: RGBA 16-bit, 320 wide
        {0xED000000, (320 * 4) << 12 | (240 * 4)}, // scissor: the whole picture
        {0xEF300000, 0x00000000},                  // fill cycle
        {0xF7000000, 0x10911091},                  // fill colour: dark blue
        {0xF64FC3BC, 0x00000000},                  // fill rectangle 0,0 - 319,239
        {0xEF000000, 0x00000000},                  // 1-cycle, no blending
        {0xFCFFFFFF, 0xFFFE793C},                  // combine: shade
        {0x01030040, projection},                  // projection, load
        {0x01020040, kMatrix},                     // modelview, load
        {0x03800000, 0},                           // inline viewport: the 16 bytes that follow
        {640u << 16 | 480u, 511u << 16},           // scale 160, 120 (10.2), depth 511
        {640u << 16 | 480u, 511u << 16},           // translation 160, 120, 511
        {0xB7000000, 0x00000204},                  // shade, smooth
        // The quad: four red corners, 120 units a side around the middle.
        {0x05000200, 0},
        {0, 0xFF0000FF},
        {0xFF0000FF, 0xFF0000FF},
        {0xFF0000FF, 0},
        {half(-60) << 16, half(-60) << 16 | 120},
        // The patch: 5 x 5 points 20 units apart, heights from its block.
        {0x05000000, 0},
        {heights, colors},
        {25u << 16 | 100u, 0},
        {0, 0},
        {half(70) << 16, half(-60) << 16 | 20},
        {0xE9000000, 0}, // full sync
        {0xB8000000, 0},
    };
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

// 16-bit fill colour: the pixel in both halves.
uint32_t fillWord(int r, int g, int b) {
    const uint32_t pixel = rgba5551(r, g, b);
    return pixel << 16 | pixel;
}

// A fill rectangle over pixels x0..x1, y0..y1 (inclusive, as fill mode draws them).
SceneCommand fillRect(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    return {0xF6000000 | (x1 * 4) << 12 | (y1 * 4), (x0 * 4) << 12 | (y0 * 4)};
}

// An auxiliary 64 x 32 colour image drawn by the RDP (four colour bars over a checkerboard) and
// then sampled as a texture: once at its own size, once four times enlarged.
void buildFrameBufferTexture(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    SceneTask task;
    scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xe01e14be (type 0)";
    constexpr uint32_t colorImage = 0x00400000, auxImage = 0x00500000;
    host.reg(VI_ORIGIN) = colorImage;

    std::vector<SceneCommand> main = {
        {0xFF10003F, auxImage},                  // colour image: RGBA 16-bit, 64 wide
        {0xED000000, (64 * 4) << 12 | (32 * 4)}, // scissor: the auxiliary image
        {0xEF300000, 0x00000000},                // fill cycle
    };
    const int bars[4][3] = {{255, 40, 40}, {40, 220, 40}, {60, 90, 255}, {255, 230, 40}};
    for (uint32_t i = 0; i < 4; ++i) {
        main.push_back({0xF7000000, fillWord(bars[i][0], bars[i][1], bars[i][2])});
        main.push_back(fillRect(i * 16, 0, i * 16 + 15, 15));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const int shade = i % 2 == 0 ? 255 : 16;
        main.push_back({0xF7000000, fillWord(shade, shade, shade)});
        main.push_back(fillRect(i * 8, 16, i * 8 + 7, 31));
    }
    // The picture: a dark background, then the auxiliary image as a texture.
    main.insert(main.end(), {
                                {0xFF10013F, colorImage},                  // 320 wide
                                {0xED000000, (320 * 4) << 12 | (240 * 4)}, // whole picture
                                {0xF7000000, fillWord(24, 24, 48)},
                                fillRect(0, 0, 319, 239),
                                // 1-cycle, point sampled, texels not converted from YUV
                                {0xEF000C00, 0x00000000},
                                {0xFCFFFFFF, 0xFFFCF279}, // combine: texel 0 in both cycles
                                {0xFD10003F, auxImage},   // texture image: RGBA 16-bit, 64 wide
                                {0xF5100000 | 16 << 9, 0x07000000}, // tile 7, 16 words a line
                                {0xF4000000, 0x07000000 | (63 * 4) << 12 | (31 * 4)}, // load
                                {0xF5100000 | 16 << 9, 0x00000000},                   // tile 0
                                {0xF2000000, 0x00000000 | (63 * 4) << 12 | (31 * 4)}, // its size
                            });
    const auto rectangle = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t step) {
        main.push_back({0xE4000000 | ((x + w) * 4) << 12 | ((y + h) * 4), (x * 4) << 12 | (y * 4)});
        main.push_back({0xB4000000, 0});                 // s = t = 0
        main.push_back({0xB3000000, step << 16 | step}); // texels per pixel, 5.10
    };
    rectangle(16, 16, 64, 32, 0x400);   // its own size
    rectangle(32, 72, 256, 128, 0x100); // four times enlarged
    main.push_back({0xE9000000, 0});    // full sync
    main.push_back({0xB8000000, 0});
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
}

// A frame the CPU draws: the display list only sets the colour image and clears it; the host then
// writes colour bars over a grey ramp into that image in RDRAM, reporting each word with FBWrite,
// as an emulator does for a game that draws its frames (a video, a loading screen) with the CPU.
void buildCpuFrame(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    SceneTask task;
    scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xe01e14be (type 0)";
    constexpr uint32_t colorImage = 0x00400000;
    host.reg(VI_ORIGIN) = colorImage;
    const std::vector<SceneCommand> main = {
        {0xFF10013F, colorImage},                  // colour image: RGBA 16-bit, 320 wide
        {0xED000000, (320 * 4) << 12 | (240 * 4)}, // scissor: the whole picture
        {0xEF300000, 0x00000000},                  // fill cycle
        {0xF7000000, 0x00010001},                  // fill colour: black
        fillRect(0, 0, 319, 239),
        {0xE9000000, 0}, // full sync
        {0xB8000000, 0},
    };
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
    info.afterList = [](GraphicsHost& gfx) {
        SceneBuilder cpu(gfx);
        const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; x += 2) {
                uint16_t pixels[2];
                for (uint32_t i = 0; i < 2; ++i) {
                    if (y < 160) {
                        const int* bar = bars[(x + i) / 40];
                        pixels[i] = rgba5551(bar[0], bar[1], bar[2]);
                    } else {
                        const int grey = static_cast<int>((x + i) * 255 / 319);
                        pixels[i] = rgba5551(grey, grey, grey);
                    }
                }
                const uint32_t address = colorImage + (y * 320 + x) * 2;
                cpu.write32(address, static_cast<uint32_t>(pixels[0]) << 16 | pixels[1]);
                gfx.fbWrite(address, 4);
            }
        // A vertical interrupt while the CPU finishes: the written pixels reach the picture
        // from the next one on.
        gfx.updateScreen();
    };
}

// A z-sort picture (type 15, by its signature text): a green quad and a shaded triangle as
// objects of one pre-sorted list, over a dark fill.
void buildZSort(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    SceneTask task;
    // No table CRC: the signature text decides.
    scene.writeMicrocodeTask(task, 0x00000000,
                             signatureText({{4, "Gfx ucode"}, {14, "ZSortp"}, {21, "0.33"}}));
    info.microcode = "signature text \"ZSortp\" (type 15)";

    constexpr uint32_t colorImage = 0x00400000;
    constexpr uint32_t quad = 0x00212000, triangle = 0x00212100, state = 0x00212200;
    host.reg(VI_ORIGIN) = colorImage;

    // Sub-list 1 of both objects: one-cycle shade, as the objects' RDP state.
    scene.writeCommands(state, {{0xEF000000, 0x00000000}, // 1-cycle, no blending
                                {0xFCFFFFFF, 0xFFFE793C}, // combine: shade
                                {0xDF000000, 0}});
    // Screen vertices: x, y in quarter pixels, then R, G, B, A.
    const auto vertex = [&](uint32_t at, int x, int y, uint32_t rgba) {
        scene.write16(at, static_cast<uint16_t>(x * 4));
        scene.write16(at + 2, static_cast<uint16_t>(y * 4));
        scene.write32(at + 4, rgba);
    };
    // A green quad over 80..240 x 60..180 (type 3), then a triangle (type 1) in front of it.
    scene.write32(quad, triangle | 1);
    scene.write32(quad + 4, state);
    vertex(quad + 8, 80, 60, 0x00FF00FF);
    vertex(quad + 16, 240, 60, 0x00FF00FF);
    vertex(quad + 24, 80, 180, 0x00FF00FF);
    vertex(quad + 32, 240, 180, 0x00FF00FF);
    scene.write32(triangle, 0);
    scene.write32(triangle + 4, state);
    vertex(triangle + 8, 160, 90, 0xFFD040FF);
    vertex(triangle + 16, 210, 160, 0xE04020FF);
    vertex(triangle + 24, 110, 160, 0xF08030FF);

    const std::initializer_list<SceneCommand> own = {
        {0xB7000000, 0x00000204},   // smooth shading, shade
        {0x80000000 | quad | 3, 0}, // draw the object list
        {0xE9000000, 0},            // full sync
        {0xDF000000, 0},            // end
    };
    const std::vector<SceneCommand> main = afterDarkBlueFill(colorImage, own);
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size() + 3);
    info.lists = 2;
}

// A texture rectangle through a base-family microcode, with a texture loaded by a load-tile
// command; a texture pack can replace it.
void buildTextured(SceneBuilder& scene, GraphicsHost& host, SceneInfo& info) {
    using namespace textured;
    SceneTask task;
    scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised text");
    info.microcode = "code CRC-32 0xe01e14be (type 0)";
    constexpr uint32_t colorImage = 0x00400000;
    host.reg(VI_ORIGIN) = colorImage;
    host.reg(VI_H_START) = 100u << 16 | 750; // starts left of the screen, ends past it
    host.reg(VI_V_START) = 34u << 16 | 514;  // 240 lines from the first screen line
    for (int y = 0; y < TEXTURE_SIZE; ++y)
        for (int x = 0; x < TEXTURE_SIZE; ++x)
            scene.write16(TEXTURE + static_cast<uint32_t>(y * TEXTURE_SIZE + x) * 2, texel(x, y));

    constexpr uint32_t size = TEXTURE_SIZE, line = size * 2 / 8; // 64-bit words a row
    constexpr uint32_t ulx = RECT_X * 4, uly = RECT_Y * 4;
    constexpr uint32_t lrx = (RECT_X + RECT_SIZE) * 4, lry = (RECT_Y + RECT_SIZE) * 4;
    constexpr uint32_t step = 1024 * TEXTURE_SIZE / RECT_SIZE; // texels a pixel, s5.10
    const std::initializer_list<SceneCommand> own = {
        {0xE7000000, 0},                      // pipe sync
        {0xEF000000 | 1u << 19 | 6u << 9, 0}, // one cycle, point sampling
        {0xFCFFFFFF, 0xFFFCF279},             // combine: the texture's colour and alpha
        {0xFD100000 | (size - 1), TEXTURE},   // texture image: RGBA 16-bit, 16 wide
        {0xF5100000 | line << 9, 0x07000000}, // load tile 7 at TMEM 0
        {0xF4000000, 0x07000000 | (size - 1) << 14 | (size - 1) << 2}, // load 16 x 16 texels
        {0xF5100000 | line << 9, 0x00010040},                          // tile 0, masks 4 and 4
        {0xF2000000, (size - 1) << 14 | (size - 1) << 2},              // tile size 16 x 16
        {0xE4000000 | lrx << 12 | lry, ulx << 12 | uly},               // texture rectangle
        {0xB4000000, 0},                                               // s = t = 0
        {0xB3000000, step << 16 | step},                               // texels per pixel
        {0xE9000000, 0},                                               // full sync
        {0xB8000000, 0},                                               // end
    };
    const std::vector<SceneCommand> main = afterDarkBlueFill(colorImage, own);
    scene.writeCommands(kMainList, main);
    info.commands = static_cast<int>(main.size());
    info.lists = 1;
}

} // namespace

uint16_t textured::texel(int x, int y) {
    const bool orange = ((x / 4) + (y / 4)) % 2 == 0;
    // RGBA5551: orange 31, 16, 0 and blue 4, 8, 28, both opaque.
    return orange ? static_cast<uint16_t>(31 << 11 | 16 << 6 | 0 << 1 | 1)
                  : static_cast<uint16_t>(4 << 11 | 8 << 6 | 28 << 1 | 1);
}

std::vector<std::string> sceneNames() {
    return {"lit-mesh", "lit-mesh-2", "rsp-task",  "forged-crc", "end-only", "sprites-2d",
            "zsort",    "fb-texture", "cpu-frame", "mesh",       "textured"};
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
    else if (name == "sprites-2d")
        buildSprites2D(scene, host, out);
    else if (name == "fb-texture")
        buildFrameBufferTexture(scene, host, out);
    else if (name == "cpu-frame")
        buildCpuFrame(scene, host, out);
    else if (name == "zsort")
        buildZSort(scene, host, out);
    else if (name == "mesh")
        buildMesh(scene, host, out);
    else if (name == "textured")
        buildTextured(scene, host, out);
    else
        return false;
    return true;
}

} // namespace host
