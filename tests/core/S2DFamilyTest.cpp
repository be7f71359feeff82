// The 2D sprite and background microcodes: object rectangles and sprites, texture loads with
// their status words, select display list, backgrounds in one piece and in strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/DisplayList.h"
#include "core/RdpCommands.h"
#include "core/RdpFifo.h"
#include "core/Tmem.h"
#include "core/ucodes/S2DFamily.h"
#include "tests/core/GeometryTestSupport.h"
#include "tools/host/SceneBuilder.h"

namespace {

using geomtest::GeometryTest;
using testsupport::LogWatch;

// One RDP command as the strips issued it, with the FIFO's extra words.
struct IssuedCommand {
    u32 w0, w1, w2, w3;
    u32 opcode() const { return w0 >> 24; }
};
std::vector<IssuedCommand>& issued() {
    static std::vector<IssuedCommand> commands;
    return commands;
}
void recordCommand(u32 w0, u32 w1) {
    issued().push_back({w0, w1, rdpFifo.w2, rdpFifo.w3});
}

struct Sprite {
    s16 x = 0;
    u16 scaleW = 0x400, imageW = 16 << 5;
    s16 y = 0;
    u16 scaleH = 0x400, imageH = 16 << 5;
    u16 stride = 4, tmem = 0;
    u8 format = 0, size = 2, palette = 0, flags = 0;
};

struct Background {
    u16 imageX = 0, imageW = 320 * 4;
    s16 frameX = 0;
    u16 frameW = 320 * 4, imageY = 0, imageH = 240 * 4;
    s16 frameY = 0;
    u16 frameH = 240 * 4;
    u32 image = 0x300000;
    u16 loadKind = 0;
    u8 format = 0, size = 2;
    u16 palette = 0, flip = 0;
    u16 h[6] = {0x400, 0x400, 0, 0, 0, 0};
};

class S2DTest : public GeometryTest {
  protected:
    void SetUp() override {
        GeometryTest::SetUp();
        currentSettings.graphics2D.bgMode = 1;
        currentSettings.graphics2D.enableNativeResTexrects = 0;
        install(MICROCODE_S2D_V105);
        rdpSetScissor(0xED000000, (320 * 4) << 12 | (240 * 4));
        issued().clear();
    }
    void TearDown() override {
        restoreRdpCommandHandlers();
        GeometryTest::TearDown();
    }
    // Every RDP command the strips issue goes to the recorder instead of its decoder.
    void recordRdpCommands() {
        for (u32 id = 0; id < RDP_COMMAND_COUNT; ++id)
            setRdpCommandHandler(id, recordCommand);
    }
    void writeSprite(u32 a, const Sprite& s) {
        const u16 halves[] = {static_cast<u16>(s.x),
                              s.scaleW,
                              s.imageW,
                              0,
                              static_cast<u16>(s.y),
                              s.scaleH,
                              s.imageH,
                              0,
                              s.stride,
                              s.tmem};
        for (u32 i = 0; i < 10; ++i)
            scene.write16(a + 2 * i, halves[i]);
        scene.write8(a + 20, s.format);
        scene.write8(a + 21, s.size);
        scene.write8(a + 22, s.palette);
        scene.write8(a + 23, s.flags);
    }
    void writeBackground(u32 a, const Background& b) {
        const u16 first[] = {b.imageX, b.imageW, static_cast<u16>(b.frameX), b.frameW,
                             b.imageY, b.imageH, static_cast<u16>(b.frameY), b.frameH};
        for (u32 i = 0; i < 8; ++i)
            scene.write16(a + 2 * i, first[i]);
        scene.write32(a + 16, b.image);
        scene.write16(a + 20, b.loadKind);
        scene.write8(a + 22, b.format);
        scene.write8(a + 23, b.size);
        scene.write16(a + 24, b.palette);
        scene.write16(a + 26, b.flip);
        for (u32 i = 0; i < 6; ++i)
            scene.write16(a + 28 + 2 * i, b.h[i]);
    }
    // The last screen rectangle drawn: x0, y0, x1, y1 of corners 0 and 3.
    std::vector<f32> lastRect() const {
        if (sink.screenTriangles.empty() || sink.screenTriangles.back().vertices.size() != 4)
            return {};
        const auto& v = sink.screenTriangles.back().vertices;
        return {v[0].x, v[0].y, v[3].x, v[3].y, v[0].s, v[0].t, v[3].s, v[3].t};
    }
    // Lines [first, last) of the texture rectangles issued, one entry per screen line.
    std::vector<int> lineCoverage(bool copyMode) const {
        std::vector<int> lines(240, 0);
        for (const IssuedCommand& c : issued()) {
            if (c.opcode() != 0xE4)
                continue;
            const u32 uly = c.w1 & 0xFFF, lry = c.w0 & 0xFFF;
            const u32 end = copyMode ? (lry >> 2) + 1 : lry >> 2;
            for (u32 y = uly >> 2; y < end && y < lines.size(); ++y)
                ++lines[y];
        }
        return lines;
    }
};

TEST(Yuv, ConvertsToRgba5551WithAlphaSet) {
    struct Case {
        u8 y, u, v;
        u16 expected;
    };
    const Case cases[] = {
        {128, 128, 128, 16 << 11 | 16 << 6 | 16 << 1 | 1}, // the documented grey
        {255, 128, 128, 0xFFFF},                           // white
        {0, 128, 128, 0x0001},                             // black
        // Pure red: r = (1.370705 x 127 + 76) / 8 = 31.26 clamps to 31; g = (76 - 88.65 +
        // 0.34) / 8 is negative; b = (76 - 0) / 8 = 9.5 with U = 128.
        {76, 128, 255, 31 << 11 | 0 << 6 | 9 << 1 | 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(yuvToRgba5551(c.y, c.u, c.v), c.expected) << int(c.y) << " " << int(c.v);
}

TEST_F(S2DTest, SignatureTextsSelectTheTypeAndItsArithmetic) {
    struct Case {
        const char* version;
        u32 type, variant;
    };
    const Case cases[] = {{"1.03", MICROCODE_S2D_V103, 0},
                          {"1.05", MICROCODE_S2D_V105, 1},
                          {"1.10", MICROCODE_S2D_V1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        scene.writeMicrocodeData(
            0x101000, 0x800, host::signatureText({{4, "Gfx ucode"}, {14, "S2D"}, {21, c.version}}));
        scene.writeTask(host::SceneTask{});
        commandTable.currentMicrocode = nullptr;
        clearDetectedMicrocodes();
        rspState.microcodeAddress = rspState.microcodeDataAddress = 0;
        writeSprite(0x110000, Sprite{});
        scene.writeCommands(0x200000, {{0x03000000, 0x00110000}, {0xB8000000, 0}});
        sink.screenTriangles.clear();
        processDisplayList();
        ASSERT_NE(commandTable.currentMicrocode, nullptr);
        EXPECT_EQ(commandTable.currentMicrocode->type, c.type);
        EXPECT_EQ(s2dVariant, c.variant);
        // The object rectangle command of the layout drew its rectangle.
        EXPECT_EQ(sink.screenTriangles.size(), 1u);
    }
}

TEST_F(S2DTest, TypeSevenServesTheCommandsAtTheSecondFamilysOpcodes) {
    s2dVariant = 0;
    install(MICROCODE_S2D_V2);
    EXPECT_EQ(s2dVariant, 0u); // type 7 keeps the arithmetic variant it found
    EXPECT_EQ(commandTable.dlStackSize, 18);
    writeSprite(0x110000, Sprite{});
    run(0x01000000, 0x00110000); // object rectangle
    EXPECT_EQ(sink.screenTriangles.size(), 1u);
    run(0xDB080008, 0x4321); // move word: index 8 in bits 16-23, offset 8 in the low half
    EXPECT_EQ(geometryState.objStatus[2], 0x4321u);
    run(0x0B000000, 0x55); // render mode
    EXPECT_EQ(geometryState.objRenderMode, 0x55u);
    // Half 0 before the select command (opcode 4) keeps its words.
    run(0xE4000000 | 1u << 18 | 0x2000, 0x7, 0x04);
    EXPECT_EQ(geometryState.selectDlIndex, 1u);
    EXPECT_EQ(geometryState.selectDlValue, 0x7u);
}

TEST_F(S2DTest, ObjectRectanglesFollowTheRecordAndTheSubMatrix) {
    // x = 10, y = 20 pixels, 16 x 16 texels at unit scale, render mode 0.  By hand with
    // R(0x400) = 0x80007FFF / 0x400 = 0x200001: the width is (512 x 0x200001) >> 24 = 64 quarter
    // pixels; in 16.16 the sub-matrix path gives the same.  A base scale of 0x200 halves the
    // divisor: R(0x200) = 0x400003 doubles the position and the size.
    struct Case {
        const char* name;
        u32 type;
        bool withMatrix;
        u16 baseScale;
        u8 flags;
        f32 x0, y0, x1, y1, s0, s1;
    };
    const Case cases[] = {
        {"plain, sub-version 0", MICROCODE_S2D_V103, false, 0x400, 0, 10, 20, 26, 36, 0,
         511 / 32.0f},
        {"plain, flipped S", MICROCODE_S2D_V105, false, 0x400, 0x01, 10, 20, 26, 36, 511 / 32.0f,
         0},
        {"sub-matrix, unit base", MICROCODE_S2D_V105, true, 0x400, 0, 10, 20, 26, 36, 0,
         511 / 32.0f},
        {"sub-matrix, half base", MICROCODE_S2D_V105, true, 0x200, 0, 20, 40, 52, 72, 0,
         511 / 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install(c.type);
        Sprite s;
        s.x = 40;
        s.y = 80;
        s.flags = c.flags;
        writeSprite(0x110000, s);
        scene.write16(0x110100, 0); // sub-matrix: x, y, base scales
        scene.write16(0x110102, 0);
        scene.write16(0x110104, c.baseScale);
        scene.write16(0x110106, c.baseScale);
        run(0x05000002, 0x00110100);
        run(c.withMatrix ? 0xB2000000 : 0x03000000, 0x00110000);
        const std::vector<f32> r = lastRect();
        ASSERT_EQ(r.size(), 8u);
        EXPECT_FLOAT_EQ(r[0], c.x0);
        EXPECT_FLOAT_EQ(r[1], c.y0);
        EXPECT_FLOAT_EQ(r[2], c.x1);
        EXPECT_FLOAT_EQ(r[3], c.y1);
        EXPECT_FLOAT_EQ(r[4], c.s0);
        EXPECT_FLOAT_EQ(r[6], c.s1);
    }
}

TEST_F(S2DTest, ObjectSpritesGoThroughTheObjectMatrix) {
    // Sub-version 1, render mode 0: corners left = x - 2, right = left + 64 (10.2); a = 2.0 doubles
    // x, the matrix offset 100 (ANDed with ~3 after adding 1) moves the sprite 25 pixels.
    const u32 matrix = 0x110200;
    const u32 words[] = {0x20000, 0, 0, 0x10000};
    for (u32 i = 0; i < 4; ++i)
        scene.write32(matrix + 4 * i, words[i]);
    const u16 halves[] = {100, 0, 0x400, 0x400};
    for (u32 i = 0; i < 4; ++i)
        scene.write16(matrix + 16 + 2 * i, halves[i]);
    run(0x05000000, matrix);
    EXPECT_EQ(objMatrix.a, 0x20000);
    EXPECT_EQ(objMatrix.x, 100);
    writeSprite(0x110000, Sprite{});
    run(0x04000000, 0x00110000);
    ASSERT_EQ(sink.screenTriangles.size(), 1u);
    const auto& v = sink.screenTriangles[0].vertices;
    EXPECT_FLOAT_EQ(v[0].x, (2 * -2 + 100) / 4.0f);
    EXPECT_FLOAT_EQ(v[1].x, (2 * 62 + 100) / 4.0f);
    EXPECT_FLOAT_EQ(v[0].y, -2 / 4.0f);
    EXPECT_FLOAT_EQ(v[2].y, 62 / 4.0f);
    EXPECT_FLOAT_EQ(v[3].s, 15.0f);
}

TEST_F(S2DTest, ZeroDivisorsAndRecordsPastRdramDrawNothing) {
    LogWatch log;
    const u32 end = memory.scene.rdramSize();
    struct Case {
        const char* name;
        Sprite sprite;
        u16 baseScale;
        u32 command, address;
    };
    Sprite zeroScale;
    zeroScale.scaleW = 0;
    const Case cases[] = {
        {"sprite with scale W 0", zeroScale, 0x400, 0x04000000, 0x110000},
        {"sub-matrix base scale 0", Sprite{}, 0, 0xB2000000, 0x110000},
        {"sprite record across RDRAM's end", Sprite{}, 0x400, 0x04000000, end - 16},
        {"rectangle record across RDRAM's end", Sprite{}, 0x400, 0x03000000, end - 8},
        {"load and rectangle across RDRAM's end", Sprite{}, 0x400, 0xC3000000, end - 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.screenTriangles.clear();
        writeSprite(0x110000, c.sprite);
        scene.write16(0x110104, c.baseScale);
        scene.write16(0x110106, c.baseScale);
        run(0x05000002, 0x00110100);
        run(c.command, c.address);
        EXPECT_TRUE(sink.screenTriangles.empty());
    }
    // A matrix record that does not fit leaves the matrix alone.
    resetObjectMatrix();
    run(0x05000000, end - 8);
    EXPECT_EQ(objMatrix.a, 0x10000);
    EXPECT_NE(log.added().find("zero"), std::string::npos);
    EXPECT_NE(log.added().find("outside RDRAM"), std::string::npos);
}

TEST_F(S2DTest, IdenticalTextureLoadsFillTmemOnce) {
    // A block load of 4 texels (size 3 -> lrs 12) into TMEM 0, status word 1 with flag 0x5 and
    // mask 0xF.
    const u32 record = 0x110000, image = 0x120000;
    host::s2d::writeBlockLoad(scene, record, image, 0, 3, 0x800, 4, 0x5, 0xF);
    scene.write32(image, 0x11223344);
    scene.write32(image + 4, 0x55667788);
    geometryState.objStatus[1] = 0xA0;
    std::memset(tmemImage, 0, sizeof tmemImage);
    run(0xC1000000, record);
    EXPECT_EQ(geometryState.objStatus[1], 0xA5u);
    u8 loaded[8];
    std::memcpy(loaded, tmemImage, 8);
    EXPECT_NE(std::count(loaded, loaded + 8, 0), 8);

    // The image changes, but the second identical load finds its status matching: TMEM keeps the
    // first load.
    scene.write32(image, 0xDEADBEEF);
    run(0xC1000000, record);
    EXPECT_EQ(std::memcmp(loaded, tmemImage, 8), 0);
    // Another status makes it load again.
    geometryState.objStatus[1] = 0;
    run(0xC1000000, record);
    EXPECT_NE(std::memcmp(loaded, tmemImage, 8), 0);
}

TEST_F(S2DTest, SelectDisplayListCallsOnlyWhenTheStatusDiffers) {
    // Half 0 carries the low address half 0x1000, status index 2 and the value 0x30; the select
    // command the high half 0x0021 and the mask 0xF0.  The called list sets render mode 0x77.
    const u32 target = 0x00211000;
    scene.writeCommands(target, {{0xB1000000, 0x77}, {0xB8000000, 0}});
    struct Case {
        const char* name;
        u32 status, mode;
        bool called;
        u32 statusAfter;
    };
    const Case cases[] = {
        {"status matches", 0x3A, 0, false, 0x3A},
        {"status differs: call", 0x0A, 0, true, 0x3A},
        {"status differs, mode 2: no list", 0x0A, 2, false, 0x3A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.writeTask(host::SceneTask{});
        scene.writeCommands(0x200000, {{0xE4000000 | 2u << 18 | 0x1000, 0x30},
                                       {0xB0000000 | c.mode << 16 | 0x0021, 0xF0},
                                       {0xB8000000, 0}});
        geometryState.objRenderMode = 0;
        rspState.pcIndex = 0;
        rspState.pcStack[0] = 0x200000;
        rspState.halt = 0;
        // Run the three commands as the interpreter would: pc after each, nextCmd its successor.
        for (u32 i = 0; i < 2; ++i) {
            const u32 pc = 0x200000 + 8 * i;
            rspState.pcStack[0] = pc + 8;
            geometryState.objStatus[2] = i == 0 ? c.status : geometryState.objStatus[2];
            run(scene.read32(pc), scene.read32(pc + 4), scene.read32(pc + 8) >> 24);
        }
        EXPECT_EQ(geometryState.objStatus[2], c.statusAfter);
        EXPECT_EQ(rspState.pcIndex, c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(rspState.pcStack[1], target);
        }
    }
    // An index past the four status words changes nothing.
    rspState.pcIndex = 0;
    geometryState.selectDlIndex = 4;
    run(0xB0000021, 0xF0);
    EXPECT_EQ(rspState.pcIndex, 0u);
}

TEST_F(S2DTest, MoveWordEightWritesTheStatusWords) {
    run(0xBC000808, 0x1234); // offset 8: word 2
    EXPECT_EQ(geometryState.objStatus[2], 0x1234u);
    run(0xBC001008, 0x5678); // offset 16: past the four words
    EXPECT_EQ(geometryState.objStatus[2], 0x1234u);
    for (u32 s : geometryState.objStatus)
        EXPECT_NE(s, 0x5678u);
}

TEST_F(S2DTest, OnePieceBackgroundsScaleOnlyOutsideCopyMode) {
    // bgMode 0 draws in one piece.  320 x 240 at scale 2.0: the scaled form covers
    // (320 - 1) / 2 + 1 / 2 = 160 pixels, the copy form the whole 320 whatever the scale.
    currentSettings.graphics2D.bgMode = 0;
    Background b;
    b.h[0] = b.h[1] = 0x800;
    writeBackground(0x110000, b);
    struct Case {
        u32 command;
        f32 x1, y1;
        u32 cycle;
    };
    const Case cases[] = {{0x01000000, 160, 120, CYCLE_TYPE_ONE},
                          {0x02000000, 320, 240, CYCLE_TYPE_COPY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        run(c.command, 0x00110000);
        const std::vector<f32> r = lastRect();
        ASSERT_EQ(r.size(), 8u);
        EXPECT_FLOAT_EQ(r[0], 0);
        EXPECT_FLOAT_EQ(r[2], c.x1);
        EXPECT_FLOAT_EQ(r[3], c.y1);
        EXPECT_EQ(cycleTypeOf(rdpState.otherModeH), c.cycle);
        EXPECT_EQ(rdpState.tiles[0].textureMode, TEXTURE_MODE_BACKGROUND);
        EXPECT_EQ(geometryState.bgImage.width, 320u);
    }
}

TEST_F(S2DTest, StripsCoverAFullScreenBackgroundExactlyOnce) {
    recordRdpCommands();
    struct Case {
        const char* name;
        u32 command;
        Background record;
        bool copyMode;
    };
    Background scaled;
    Background copy;
    // The copy path's load words for 320 x 240 RGBA16 loaded by block: a line of 80 TMEM words,
    // 6 lines (24 quarter lines) a load, block lrs 6 x 320 - 1, dxt 0x800 / 80, 160 words a line
    // and 6 x 640 bytes a load.
    const u16 copyWords[6] = {80, 24, 6 * 320 - 1, 0x800 / 80, 160, 6 * 640};
    std::copy(copyWords, copyWords + 6, copy.h);
    const Case cases[] = {{"scaled", 0x01000000, scaled, false}, {"copy", 0x02000000, copy, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        issued().clear();
        writeBackground(0x110000, c.record);
        run(c.command, 0x00110000);
        const std::vector<int> lines = lineCoverage(c.copyMode);
        for (u32 y = 0; y < lines.size(); ++y)
            EXPECT_EQ(lines[y], 1) << "line " << y;
        for (const IssuedCommand& command : issued())
            if (command.opcode() == 0xE4) {
                EXPECT_EQ((command.w1 >> 12) & 0xFFF, 0u);
            }
        EXPECT_EQ(rspState.processingRdpList, 0);
        EXPECT_EQ(cycleTypeOf(rdpState.otherModeH), c.copyMode ? CYCLE_TYPE_COPY : CYCLE_TYPE_ONE);
    }
}

TEST_F(S2DTest, StripsOfAFrameOutsideTheScissorIssueNothing) {
    recordRdpCommands();
    Background b;
    b.frameX = 400 * 4; // right of the 320-pixel scissor
    writeBackground(0x110000, b);
    for (u8 before : {0, 1}) {
        for (u32 command : {0x01000000u, 0x02000000u}) {
            SCOPED_TRACE(command);
            issued().clear();
            rspState.processingRdpList = before;
            run(command, 0x00110000);
            EXPECT_TRUE(issued().empty());
            EXPECT_EQ(rspState.processingRdpList, before);
        }
    }
}

TEST_F(S2DTest, StripsRefuseRecordsTheyCannotDivideOrLookUp) {
    recordRdpCommands();
    LogWatch log;
    struct Case {
        const char* name;
        u32 command;
        Background record;
    };
    std::vector<Case> cases;
    Background b;
    b.h[0] = 0;
    cases.push_back({"scale W 0", 0x01000000, b});
    b = Background{};
    b.h[1] = 0;
    cases.push_back({"scale H 0", 0x01000000, b});
    b = Background{};
    b.imageW = 0;
    cases.push_back({"image width 0", 0x01000000, b});
    b = Background{};
    b.imageH = 0;
    cases.push_back({"image height 0 (copy)", 0x02000000, b});
    b = Background{};
    b.size = 4;
    cases.push_back({"pixel size 4", 0x01000000, b});
    cases.push_back({"pixel size 4 (copy)", 0x02000000, b});
    b = Background{};
    b.format = 6;
    cases.push_back({"format 6", 0x01000000, b});
    b = Background{};
    b.format = 5; // no TMEM bytes: the lines per load would wrap below zero
    cases.push_back({"format 5", 0x01000000, b});
    b = Background{};
    b.h[1] = 0;
    cases.push_back({"copy with no lines per load", 0x02000000, b});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        issued().clear();
        writeBackground(0x110000, c.record);
        run(c.command, 0x00110000);
        EXPECT_EQ(std::count_if(issued().begin(), issued().end(),
                                [](const IssuedCommand& i) { return i.opcode() == 0xE4; }),
                  0);
        EXPECT_EQ(rspState.processingRdpList, 0);
    }
    EXPECT_NE(log.added().find("not drawn"), std::string::npos);

    // A quarter line a load would take four loads a line: the loop stops after the frame's lines.
    issued().clear();
    b = Background{};
    const u16 words[6] = {80, 1, 319, 0, 160, 160};
    std::copy(words, words + 6, b.h);
    writeBackground(0x110000, b);
    run(0x02000000, 0x00110000);
    EXPECT_LE(std::count_if(issued().begin(), issued().end(),
                            [](const IssuedCommand& i) { return i.opcode() == 0xE4; }),
              240 + 2);
}

TEST_F(S2DTest, WideBackgroundWithoutAViWidthIsRefused) {
    currentSettings.generalEmulation.gameHacks = 0x80000;
    u32 viWidth = 0;
    hostRegisters.VI_WIDTH_REG = &viWidth;
    Background b;
    b.imageW = 512 * 4;
    writeBackground(0x110000, b);
    run(0x01000000, 0x00110000);
    EXPECT_TRUE(sink.screenTriangles.empty());
    viWidth = 320;
    run(0x01000000, 0x00110000);
    EXPECT_EQ(sink.screenTriangles.size(), 1u);
    hostRegisters.VI_WIDTH_REG = nullptr;
}

TEST_F(S2DTest, YuvObjectsWriteOnlyInsideTheImageAndRdram) {
    currentSettings.generalEmulation.gameHacks = 0x1;
    // A 16-pixel-wide colour image at 0x130000; the record places the block at (-2, -3).
    const u32 image = 0x130000, width = 16, source = 0x140000;
    rdpSetColorImage(0xFF100000 | (width - 1), image);
    for (u32 i = 0; i < 128; ++i)
        scene.write32(source + 4 * i, 0x80FF8000); // U 0x80, Y1 0xFF, V 0x80, Y0 0x00
    setTextureImage(IMAGE_FORMAT_YUV, PIXEL_SIZE_16BIT, 16, source);
    const u32 guardBefore = image - 16;
    for (u32 i = 0; i < 16; i += 4)
        scene.write32(guardBefore + i, 0x5A5A5A5A);
    Sprite s;
    s.x = -8;
    s.y = -12;
    s.format = IMAGE_FORMAT_YUV;
    writeSprite(0x110000, s);
    run(0xB2000000, 0x00110000);
    for (u32 i = 0; i < 16; i += 4)
        EXPECT_EQ(scene.read32(guardBefore + i), 0x5A5A5A5Au);
    // Pixel (0, 0) is column 2 of row 3: an even column, Y from byte 3 (0x00): black.  Stored at
    // host order, read back through the N64 half-word address.
    const auto hostHalf = [&](u32 offset) {
        u16 value;
        std::memcpy(&value, memory.rdramBytes.data() + offset, 2);
        return value;
    };
    EXPECT_EQ(hostHalf(image), yuvToRgba5551(0x00, 0x80, 0x80));
    EXPECT_EQ(hostHalf(image + 2), yuvToRgba5551(0xFF, 0x80, 0x80));
    // Column 14 of the block is pixel 11: written; pixel 14 is past the block.
    EXPECT_EQ(hostHalf(image + 2 * 13), yuvToRgba5551(0xFF, 0x80, 0x80));
    EXPECT_EQ(hostHalf(image + 2 * 14), 0);

    // A source that does not lie in RDRAM writes nothing.
    std::memset(memory.rdramBytes.data() + image, 0, 64);
    setTextureImage(IMAGE_FORMAT_YUV, PIXEL_SIZE_16BIT, 16, memory.scene.rdramSize() - 256);
    run(0xB2000000, 0x00110000);
    EXPECT_EQ(hostHalf(image), 0);
}

} // namespace
