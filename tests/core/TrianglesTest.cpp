// Triangle assembly, rejection and the flush rule; triangle lists; modify-vertex; display-list
// control; the other-mode setters and the 2D sprite.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Clipping.h"
#include "core/DisplayList.h"
#include "core/Triangles.h"
#include "tests/core/GeometryTestSupport.h"

namespace {

using geomtest::GeometryTest;
using geomtest::kTolerance;
using geomtest::placeVertex;

// Exercises triangle assembly and rejection, triangle lists, vertex modification, the other-mode
// setters, display-list control and the 2D sprite. Vertices go straight into the transformed slots
// through placeVertex, so a case states clip coordinates without running vertex commands. Results
// are read from a sink that records what would be drawn and from the global rspState, rdpState and
// geometryState. That state carries over from step to step within a test, so the sink's lists,
// halt flags and list positions are reset by hand before they are checked again.
class TrianglesTest : public GeometryTest {};

TEST_F(TrianglesTest, TrianglesOutsideOnePlaneAreDropped) {
    // A triangle is dropped only if all three corners lie beyond the same plane. With w = 1,
    // corners at 2, 3 and -4 are all outside, but on different sides, so the triangle may still
    // cross the view and is kept.
    struct Case {
        f32 x[3];
        bool drawn;
    };
    // x > w on all three corners, then one corner beyond the other side instead.
    const Case cases[] = {
        {{2, 3, 4}, false}, {{2, 3, -4}, true}, {{0, 0.5f, -0.5f}, true}, {{-2, -9, -1.5f}, false}};
    for (const Case& c : cases) {
        for (u32 k = 0; k < 3; ++k)
            placeVertex(slot(k), c.x[k], 0, 0, 1);
        sink.pendingTriangles.clear();
        addTriangle(0, 1, 2);
        EXPECT_EQ(sink.pendingTriangles.size(), c.drawn ? 1u : 0u);
    }
    sink.pendingTriangles.clear();
    addTriangle(0, 1, 80); // slot past the vertex commands' range
    EXPECT_TRUE(sink.pendingTriangles.empty());
}

TEST_F(TrianglesTest, RejectionBoxGrowsWithTheClipRatio) {
    install(MICROCODE_SW, /*rejection=*/true, /*negativeY=*/false);
    rdpState.scissor = {};
    rdpState.scissor.lrx = 320;
    rdpState.scissor.lry = 240;
    // The scissor was written directly, so the test raises the flag itself to have the box worked
    // out again from 320 by 240.
    rdpState.changed |= CHANGED_REJECT_BOX;
    geometryState.clipRatio = 2;
    ViewportState& v = geometryState.viewport;
    v.vscale[0] = 160;
    v.vscale[1] = 120;
    v.vtrans[0] = 160;
    v.vtrans[1] = 120;
    // Screen x = x / w * 160 + 160: x / w = -2 is half a scissor width left of it.
    for (auto [x, drawn] : {std::pair{-2.0f, true}, std::pair{-2.01f, false}}) {
        SCOPED_TRACE(x);
        // Only this corner leaves the box, and that is enough to drop the triangle. At -2 it lands
        // on -160, the edge itself, and is kept; at -2.01 it lands on -161.6 and the triangle
        // goes.
        placeVertex(slot(0), x, 0, 0, 1);
        placeVertex(slot(1), 0, 0, 0, 1);
        placeVertex(slot(2), 0.5f, 0.5f, 0, 1);
        sink.pendingTriangles.clear();
        addTriangle(0, 1, 2);
        EXPECT_EQ(sink.pendingTriangles.size(), drawn ? 1u : 0u);
    }
    // With a clip ratio of 2 the box extends half the scissor size past each side: 0 - 320 / 2 =
    // -160 and 240 + 240 / 2 = 360.
    EXPECT_EQ(rejectionBox.x0, -160.0f);
    EXPECT_EQ(rejectionBox.y1, 360.0f);
    // A clip ratio below 2 turns the box off.
    geometryState.clipRatio = 1;
    // The slots still hold the triangle just rejected at -2.01, so drawing it now shows that the
    // box no longer applies.
    sink.pendingTriangles.clear();
    addTriangle(0, 1, 2);
    EXPECT_EQ(sink.pendingTriangles.size(), 1u);
}

TEST_F(TrianglesTest, FlatTrianglesAreDrawnAtOnceSmoothOnesWaitForTheNext) {
    for (u32 k = 0; k < 3; ++k)
        placeVertex(slot(k), 0.1f * k, 0, 0, 1);
    struct Case {
        u32 geometryMode;
        u32 next;
        bool flushed;
    };
    // Mode 0 is flat and 0x200 smooth. A smooth triangle stays pending only while the next opcode
    // is another triangle command, here 0xBF or 0xB5.
    const Case cases[] = {{0, 0xBF, true},
                          {0x200, 0xBF, false},
                          {0x200, 0xB5, false},
                          {0x200, 0xB8, true},
                          {0x200, 0xB1, true}}; // 0xB1 is no triangle command of type 0
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.geometryMode << " next " << c.next);
        geometryState.geometryMode = c.geometryMode;
        sink.calls.clear();
        // The slot bytes are scaled by 10: 0x00, 0x0A and 0x14 give 0, 1 and 2. The last argument
        // is the opcode of the command that follows.
        run(0xBF000000, 0x00000A14, c.next); // slots 0, 1, 2
        EXPECT_EQ(sink.calls.front(), "appendTriangle");
        EXPECT_EQ(sink.calls.back() == "flushTriangles", c.flushed);
    }
}

TEST_F(TrianglesTest, TriangleListsCullByRecordAndSkipHiddenTriangles) {
    for (u32 k = 0; k < 4; ++k)
        placeVertex(slot(k), 0.1f * k, 0, 0, 1);
    placeVertex(slot(5), 2, 0, 0, 1);
    placeVertex(slot(6), 3, 0, 0, 1);
    placeVertex(slot(7), 4, 0, 0, 1);
    geometryState.viewport.vscale[0] = 160;
    // The first record asks for back culling too, so with the bit already set it needs no change
    // of state and opens no extra batch.
    geometryState.geometryMode = 0x2000; // cull back already
    // Writes one 16-byte record: flags, three slot numbers, then an s, t pair for each corner. The
    // s values step by 32, one texel, so the corners can be told apart.
    auto triangle = [&](u32 at, u8 flags, u8 a, u8 b, u8 c, s16 s) {
        const u8 bytes[4] = {flags, a, b, c};
        scene.writeBytes(at, bytes, 4);
        for (u32 k = 0; k < 3; ++k) {
            scene.write16(at + 4 + 4 * k, static_cast<u16>(s + 32 * k));
            scene.write16(at + 6 + 4 * k, 64);
        }
    };
    triangle(0x1000, 0, 0, 1, 2, 0);      // culls back: drawn with the first batch
    triangle(0x1010, 0, 5, 6, 7, 0);      // all beyond +x: skipped
    triangle(0x1020, 0x40, 1, 2, 3, 320); // no culling: a new batch
    drawDmaTriangleList(0x1000, 3);
    // The change of culling at the third record closes the first batch. The hidden triangle leaves
    // no vertices there, so it holds 3 and not 6.
    ASSERT_EQ(sink.triangleLists.size(), 2u);
    EXPECT_EQ(sink.triangleLists[0].vertices.size(), 3u);
    EXPECT_EQ(sink.triangleLists[1].vertices.size(), 3u);
    EXPECT_EQ(sink.triangleLists[1].vertices[0].x, slot(1).x);
    EXPECT_EQ(sink.triangleLists[1].vertices[1].s, 11.0f); // (320 + 32) / 32
    EXPECT_EQ(sink.triangleLists[1].vertices[2].t, 2.0f);
    EXPECT_EQ(geometryState.geometryMode & 0x3000, 0u);

    // A list that does not fit in RDRAM draws nothing.
    sink.triangleLists.clear();
    drawDmaTriangleList(0x800000 - 16, 1);
    // 0x10000000 records of 16 bytes come to 2^32, which is 0 in 32 bits, so the size check must
    // not wrap.
    drawDmaTriangleList(0x1000, 0x10000000);
    EXPECT_TRUE(sink.triangleLists.empty());
}

TEST_F(TrianglesTest, ModifyVertexFields) {
    placeVertex(slot(4), 0, 0, 0, 2);
    // Sets clip bits that do not match the position, so the checks below show which of them each
    // write clears.
    slot(4).clip = 0x1F;
    ViewportState& vp = geometryState.viewport;
    vp.vscale[0] = 160;
    vp.vscale[1] = 120;
    vp.vtrans[0] = 160;
    vp.vtrans[1] = 120;
    // Coordinates have two fraction bits. The viewport is undone and the result multiplied by w =
    // 2, so that the later divide returns to the pixel: x = 40 / 160 * 2 = 0.5 and y = 60 / 120 *
    // 2 = 1.
    modifyVertex(4, MODIFY_VERTEX_SCREEN_XY, (200 * 4) << 16 | (60 * 4));
    EXPECT_NEAR(slot(4).x, (200.0 - 160) / 160 * 2, kTolerance);
    EXPECT_NEAR(slot(4).y, -(60.0 - 120) / 120 * 2, kTolerance);
    EXPECT_EQ(slot(4).clip, CLIP_W);
    modifyVertex(4, MODIFY_VERTEX_SCREEN_Z, 0x10000);
    // The tolerance is tight enough to tell a divisor of 65535 from 65536, which would change the
    // result by about 7e-9.
    EXPECT_NEAR(slot(4).z, 65536.0 / 65535 / 2048, 1e-9);
    EXPECT_EQ(slot(4).clip, 0);
    EXPECT_EQ(slot(4).modify, VERTEX_MODIFY_Z);
    modifyVertex(4, MODIFY_VERTEX_COLOR, 0xFF008040);
    EXPECT_EQ(slot(4).r, 1.0f);
    EXPECT_NEAR(slot(4).a, 0x40 / 255.0, kTolerance);
    geometryState.textureScaleS = 0.5f;
    // Both halves are signed with five fraction bits, and s is divided by the texture scale: 64 /
    // 32 / 0.5 = 4. The low half 0xFFE0 is -32 and gives -1.
    modifyVertex(4, MODIFY_VERTEX_TEXCOORD, 64u << 16 | 0xFFE0);
    EXPECT_EQ(slot(4).s, 4.0f);
    EXPECT_EQ(slot(4).t, -1.0f);

    // With the screen-coordinate game bit the position is taken as it is.
    currentSettings.generalEmulation.gameHacks = 0x1000;
    // Starts with w = 0, so the 1 checked below must come from the modify call.
    placeVertex(slot(5), 0, 0, 0, 0);
    modifyVertex(5, MODIFY_VERTEX_SCREEN_XY, (10 * 4) << 16 | (20 * 4));
    EXPECT_EQ(slot(5).x, 10.0f);
    EXPECT_EQ(slot(5).w, 1.0f);
    EXPECT_EQ(slot(5).clip, 0);
    EXPECT_EQ(slot(5).modify, VERTEX_MODIFY_XY);

    // A slot out of range is logged and nothing is written.
    TransformedVertex before[VERTEX_BUFFER_SIZE];
    std::memcpy(before, vertexArrays.vertices, sizeof before);
    rsptest::LogWatch log;
    modifyVertex(80, MODIFY_VERTEX_COLOR, 0xFFFFFFFF);
    modifyVertex(0x7FFF, MODIFY_VERTEX_SCREEN_Z, 1);
    // Compares the whole array as raw bytes, so a write to some other slot would show as well.
    EXPECT_EQ(std::memcmp(before, vertexArrays.vertices, sizeof before), 0);
    EXPECT_NE(log.added().find("Modify vertex: slot 80 outside"), std::string::npos);
}

TEST_F(TrianglesTest, OtherModeSetters) {
    struct Case {
        const char* name;
        bool low;
        u32 initial, otherModeH, length, shift, data;
        u32 expected, changed;
    };
    // In one-cycle mode the second-cycle blender fields move into the first-cycle places: the
    // upper half 0xC811 becomes (0xC811 & 0x3333) << 2 = 0x0044, and the lower half 0x3078 stays.
    // Two-cycle mode keeps the data as it is. The other setters replace just the masked bits;
    // cycle type has the mask 0x300000, so 0xFFFFFFFF with data 0x200000 becomes 0xFFEFFFFF.
    const Case cases[] = {
        {"render mode in one-cycle mode", true, 0, 0, 29, 3, 0xC8113078, 0x00443078,
         CHANGED_RENDERMODE},
        {"render mode in two-cycle mode", true, 0, 0x100000, 29, 3, 0xC8113078, 0xC8113078,
         CHANGED_RENDERMODE},
        {"alpha compare", true, 0xFFFFFFFF, 0, 2, 0, 0x1, 0xFFFFFFFD, CHANGED_OTHERMODE},
        {"cycle type", false, 0xFFFFFFFF, 0, 2, 20, 0x200000, 0xFFEFFFFF, CHANGED_CYCLETYPE},
        {"texture filter", false, 0xFFFFFFFF, 0, 2, 12, 0x2000, 0xFFFFEFFF, 0},
        {"shift of 64", false, 0xFFFFFFFF, 0, 1, 64, 0, 0xFFFFFFFF, 0},
        {"length of 64", true, 0xFFFFFFFF, 0, 64, 0, 0, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rdpState.otherModeL = c.low ? c.initial : 0;
        // The render-mode rows need the cycle type from the high word, even though the setter
        // changes the low one.
        rdpState.otherModeH = c.low ? c.otherModeH : c.initial;
        rdpState.changed = 0;
        rsptest::LogWatch log;
        if (c.low)
            setOtherModeLow(c.length, c.shift, c.data);
        else
            setOtherModeHigh(c.length, c.shift, c.data);
        EXPECT_EQ(c.low ? rdpState.otherModeL : rdpState.otherModeH, c.expected);
        // Compared for equality rather than by bit, so a flag raised without need fails too.
        EXPECT_EQ(rdpState.changed, c.changed);
        // C++ leaves a shift of a 64-bit value by 64 or more undefined, so such fields must be
        // refused, with the word left unchanged and a message logged.
        if (c.length >= 64 || c.shift >= 64) {
            EXPECT_NE(log.added().find("out of range"), std::string::npos);
        }
    }
}

TEST_F(TrianglesTest, CullListEndsTheListWhenAPlaneHasNoVertexInside) {
    for (u32 k = 0; k < 4; ++k)
        placeVertex(slot(k), 2.0f + k, 0.1f * k, 0, 1); // all beyond +x
    // One level deep, so the first cull returns to the caller. The second runs at level 0 with the
    // range reversed and halts the list.
    rspState.pcIndex = 1;
    cullDisplayList(0, 3);
    EXPECT_EQ(rspState.pcIndex, 0u);
    cullDisplayList(3, 0);
    EXPECT_EQ(rspState.halt, 1);

    rspState.halt = 0;
    // One vertex inside is enough for the list to go on.
    placeVertex(slot(2), 0, 0, 0, 1);
    cullDisplayList(0, 3);
    EXPECT_EQ(rspState.halt, 0);
    cullDisplayList(200, 100); // no slot a vertex command fills: the list goes on
    EXPECT_EQ(rspState.halt, 0);
}

// Takes the command count from the low byte of w0 and the list address from w1.
void countedCallHandler(u32 w0, u32 w1) {
    callDisplayListCounted(w0 & 0xFF, w1);
}

TEST_F(TrianglesTest, CountedCallRunsCountCommandsAndReturns) {
    scene.writeMicrocodeData(0x101000, 0x800, host::signatureText({{4, "SW Version 2.0"}}));
    scene.writeTask(host::SceneTask{});
    // Forgetting the current microcode makes the first run below install one and fill the handler
    // table.
    commandTable.currentMicrocode = nullptr;
    rspState.microcodeAddress = 0;
    scene.writeCommands(0x200000,
                        {{0x10000003, 0x00300000}, {0xB7000000, 0x00000100}, {0xB8000000, 0}});
    scene.writeCommands(
        0x300000, {{0xB7000000, 0x1}, {0xB7000000, 0x2}, {0xB7000000, 0x4}, {0xB7000000, 0x8}});
    // The interpreter installs the microcode first; the counted call goes into a free slot after
    // it.
    processDisplayList();
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    // Must come after the first run, because installing the microcode sets up the table. The
    // second run finds the same microcode and keeps this handler.
    commandTable.handlers[0x10] = countedCallHandler;
    processDisplayList();
    // The call runs three of the four commands, setting bits 1, 2 and 4, and returns to the one
    // that sets 0x100. Bit 8 would mean that a command too many had run.
    EXPECT_EQ(geometryState.geometryMode, 0x107u);
    EXPECT_EQ(rspState.pcIndex, 0u);
}

TEST_F(TrianglesTest, BranchesAndDepthBranches) {
    rspState.pcIndex = 0;
    // The list position already points past the 8-byte branch, so 0x1008 means that the branch
    // itself is at 0x1000. The jump to itself halts the list and leaves the position there for a
    // later resume.
    rspState.pcStack[0] = 0x1008;
    branchDisplayList(0x1000); // to itself
    EXPECT_EQ(rspState.halt, 1);
    EXPECT_EQ(rspState.resumePending, 1);
    EXPECT_EQ(rspState.pcStack[0], 0x1000u);

    scene.write32(0x2000, 0xB8000000);
    rdpState.rdpHalf1 = 0x2000;
    placeVertex(slot(3), 0, 0, 0.5f, 1); // z / w x 1023 = 511
    // Depth 0.5 * 1023 = 511.5 is cut to 511, and the branch is taken when it is at most the given
    // value: 510 goes on, 511 jumps to the address in rdpHalf1.
    for (auto [depth, branches] : {std::pair{510u, false}, std::pair{511u, true}}) {
        rspState.pcStack[0] = 0x1000;
        branchOnDepthBase(3 << 1, depth << 16);
        EXPECT_EQ(rspState.pcStack[0] == 0x2000u, branches) << depth;
    }
    placeVertex(slot(3), 0, 0, 0, 100);
    // Here w is compared, and strictly: a w of 100 does not branch at 100 but does at 101.
    for (auto [value, branches] : {std::pair{100u, false}, std::pair{101u, true}}) {
        rspState.pcStack[0] = 0x1000;
        branchOnDepthSecond(3 << 1, value);
        EXPECT_EQ(rspState.pcStack[0] == 0x2000u, branches) << value;
    }
}

TEST_F(TrianglesTest, SpriteScaleAndDraw) {
    // Sprite record: image, no palette, stride 64, width 32, height 16, RGBA 16-bit, offsets 2, 4.
    scene.write32(0x1000, 0x00400000);
    scene.write32(0x1004, 0);
    scene.write16(0x1008, 64);
    scene.write16(0x100A, 32);
    scene.write16(0x100C, 16);
    scene.write8(0x100E, 0);
    scene.write8(0x100F, 2);
    scene.write16(0x1010, 2);
    scene.write16(0x1012, 4);
    rspState.pcIndex = 0;
    rspState.pcStack[0] = 0x2000;
    scene.writeCommands(
        0x2000,
        {{0xBE000000, 0x08000400}, {0xBD000000, (10 * 4) << 16 | (20 * 4)}, {0xB8000000, 0}});
    // The call reads the scale and draw commands that follow in the list. Scales have ten fraction
    // bits, so 0x0800 is 2 and 0x0400 is 1, and the image is divided by them: 32 by 16 texels
    // cover 16 by 16 pixels.
    drawSprite2D(0x1000);
    ASSERT_EQ(sink.screenTriangles.size(), 1u);
    const auto& quad = sink.screenTriangles[0];
    EXPECT_EQ(quad.mode, PRIMITIVE_TRIANGLE_STRIP);
    ASSERT_EQ(quad.vertices.size(), 4u);
    EXPECT_EQ(quad.vertices[0].x, 10.0f);
    EXPECT_EQ(quad.vertices[1].x, 10.0f + 32 / 2.0f);
    EXPECT_EQ(quad.vertices[2].y, 20.0f + 16);
    // Texture coordinates run to the last texel, not past it: 2 + 32 - 1 = 33.
    EXPECT_EQ(quad.vertices[1].s, 2.0f + 32 - 1);
    EXPECT_EQ(quad.vertices[3].t, 4.0f + 16 - 1);
    EXPECT_EQ(rspState.pcStack[0], 0x2010u); // the end command is left to the list
    EXPECT_EQ(geometryState.bgImage.address, 0x400000u);
    EXPECT_EQ(rdpState.tiles[0].textureMode, TEXTURE_MODE_BACKGROUND);

    // A zero scale draws nothing and says so.
    sink.screenTriangles.clear();
    rspState.pcStack[0] = 0x3000;
    // The upper half, the horizontal scale, is 0 and would be a divisor, so the sprite is skipped.
    scene.writeCommands(0x3000, {{0xBE000000, 0x00000400}, {0xBD000000, 0}, {0xB8000000, 0}});
    rsptest::LogWatch log;
    drawSprite2D(0x1000);
    EXPECT_TRUE(sink.screenTriangles.empty());
    EXPECT_NE(log.added().find("zero scale"), std::string::npos);
}

} // namespace
