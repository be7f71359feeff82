// The texture-rectangle batcher over a recording context: which rectangles join a batch, what
// ends one, and the state a batch draw puts back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/RdpCommands.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/VideoInterface.h"
#include "renderer/drawer/PrimitiveDrawer.h"
#include "renderer/graphics/GraphicsContext.h"
#include "tests/core/RspTestMemory.h"
#include "tests/support/RecordingContext.h"

namespace {

using host::SceneCommand;

// Texture-rectangle command words of a rectangle in quarter pixels.
SceneCommand texrect(u32 ulx, u32 uly, u32 lrx, u32 lry) {
    return {0xE4000000 | lrx << 12 | lry, ulx << 12 | uly};
}

constexpr u32 LIST = 0x200000;

class TexrectBatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        currentSettings.restoreDefaults();
        resetGeometryState();
        resetRdpState();
        viState = VideoInterfaceState{};
        viState.width = 320;
        auto context = std::make_unique<testsupport::RecordingContext>();
        recording = context.get();
        gfxContext.open(std::move(context));
        batcher.init();
        rspState.pcIndex = 0;
        rspState.pcStack[0] = LIST;
        commandTable.currentMicrocode = nullptr;
    }
    void TearDown() override {
        batcher.destroy();
        gfxContext.destroy();
        gfxContext.framebufferTextureFormats.reset();
    }
    // Hands a rectangle to the batcher as the drawer would: its command words in the FIFO record
    // and its corners in clip space; the display list goes on with next.
    bool add(const SceneCommand& rect, std::initializer_list<SceneCommand> next) {
        memory.scene.writeCommands(LIST, next);
        rdpFifo.w0 = rect.w0;
        rdpFifo.w1 = rect.w1;
        const f32 ulx = ((rect.w1 >> 12) & 0xFFF) / 4.0f, uly = (rect.w1 & 0xFFF) / 4.0f;
        const f32 lrx = ((rect.w0 >> 12) & 0xFFF) / 4.0f, lry = (rect.w0 & 0xFFF) / 4.0f;
        const f32 x0 = ulx / 160 - 1, x1 = lrx / 160 - 1, y0 = uly / 120 - 1, y1 = lry / 120 - 1;
        const f32 corners[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (u32 i = 0; i < 4; ++i)
            drawer.rectVertices[i] = RectVertex{corners[i][0], corners[i][1], 0, 1, 0, 0, 0, 0};
        return batcher.add();
    }
    // Draws of the batch texture into the target so far.
    size_t batchDraws() const {
        size_t n = 0;
        for (const auto& draw : recording->rectDraws)
            n += draw.program == batcher.drawProgram.get() ? 1 : 0;
        return n;
    }

    rsptest::RspTestMemory memory;
    testsupport::RecordingContext* recording = nullptr;
    PrimitiveDrawer drawer;
    TexrectBatcher& batcher = drawer.texrectBatcher;
};

TEST_F(TexrectBatcherTest, TouchingRectanglesJoinOneBatch) {
    // A: (0, 16) - (64, 32) pixels.  A batch opens when the list goes on with a touching
    // rectangle (one directly below A); the rectangle under test comes last, followed by the end
    // of the list, so the batch is drawn right after it.
    struct Case {
        const char* name;
        std::vector<SceneCommand> before; // joined first, after A
        SceneCommand rect;
        bool joins;
    };
    const SceneCommand a = texrect(0, 64, 256, 128), belowA = texrect(0, 128, 256, 192);
    const Case cases[] = {
        {"directly below, left edges 4 apart", {}, texrect(4, 128, 260, 192), true},
        {"directly below, left edges 5 apart", {}, texrect(5, 128, 261, 192), false},
        {"directly above", {}, texrect(0, 0, 256, 64), true},
        {"at A's upper-right corner after a rectangle below A",
         {belowA},
         texrect(256, 64, 512, 128),
         true},
        {"right of A but lower", {}, texrect(256, 72, 512, 136), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording->rectDraws.clear();
        std::vector<SceneCommand> all = {a};
        all.insert(all.end(), c.before.begin(), c.before.end());
        all.push_back(c.rect);
        for (size_t i = 0; i + 1 < all.size(); ++i)
            ASSERT_TRUE(add(all[i], {belowA})) << i;
        const bool accepted = add(all.back(), {{0xB8000000, 0}});
        EXPECT_EQ(accepted, c.joins);
        EXPECT_EQ(batcher.count, 0u); // drawn: the list does not go on with a rectangle
        EXPECT_EQ(batchDraws(), 1u);
        // A joined rectangle went into the batch texture before the one draw of the batch; one
        // that does not join is left to the drawer.
        EXPECT_EQ(recording->rectDraws.size(), all.size() - (c.joins ? 0 : 1) + 2);
        if (std::string(c.name) == "directly above") {
            // Joined above: the batch's upper-left corner moved up to the new rectangle.
            EXPECT_FLOAT_EQ(batcher.ulY, -1.0f);
        }
    }
}

TEST_F(TexrectBatcherTest, OnlySyncTileAndLoadCommandsMayStandBetweenRectangles) {
    const SceneCommand a = texrect(0, 0, 256, 64), b = texrect(0, 64, 256, 128);
    struct Case {
        const char* name;
        std::vector<SceneCommand> between;
        bool batched;
    };
    const Case cases[] = {
        {"nothing", {}, true},
        {"syncs, tile, load, image",
         {{0xE7000000, 0},
          {0xE6000000, 0},
          {0xE8000000, 0},
          {0xF5100000, 0},
          {0xF2000000, 0},
          {0xF3000000, 0},
          {0xF4000000, 0},
          {0xF0000000, 0},
          {0xFD100000, 0x100000}},
         true},
        {"set combine", {{0xFC121824, 0xFF33FFFF}}, false},
        {"a run of syncs longer than any list puts between rectangles",
         std::vector<SceneCommand>(256, SceneCommand{0xE7000000, 0}), false},
        {"a run of syncs a little shorter",
         std::vector<SceneCommand>(255, SceneCommand{0xE7000000, 0}), true},
        {"a triangle", {{0xBF000000, 0x00000A14}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SceneCommand> next = c.between;
        next.push_back(b);
        memory.scene.writeCommands(LIST, next);
        recording->rectDraws.clear();
        rdpFifo.w0 = a.w0;
        rdpFifo.w1 = a.w1;
        EXPECT_EQ(batcher.add(), c.batched);
        EXPECT_EQ(batcher.count, c.batched ? 1u : 0u);
        EXPECT_EQ(recording->rectDraws.size(), c.batched ? 1u : 0u);
        batcher.drawBatch();
    }
}

TEST_F(TexrectBatcherTest, RdpListRectanglesAlwaysBatch) {
    rspState.processingRdpList = 1;
    EXPECT_TRUE(add(texrect(0, 0, 256, 64), {{0xB8000000, 0}}));
    EXPECT_EQ(batcher.count, 1u);
    // A rectangle far away still goes in: the FIFO may go on with anything.
    EXPECT_TRUE(add(texrect(800, 400, 900, 500), {{0xB8000000, 0}}));
    rspState.processingRdpList = 0;
}

TEST_F(TexrectBatcherTest, EmptyBatchDrawsNothing) {
    recording->framebufferBinds.clear();
    EXPECT_FALSE(batcher.drawBatch());
    EXPECT_TRUE(recording->rectDraws.empty());
    EXPECT_TRUE(recording->framebufferBinds.empty());
}

TEST_F(TexrectBatcherTest, BatchDrawPutsBackTheStateItBorrowed) {
    rdpState.otherModeL = 0x1;
    rdpSetScissor(0xED000000, (320 * 4) << 12 | (240 * 4));
    // The batch covers the whole picture: its clear rectangle stays inside clip space.
    ASSERT_TRUE(add(texrect(0, 0, 1280, 960), {texrect(0, 960, 1280, 964)}));
    const RdpScissor batchScissor = rdpState.scissor;
    rdpState.otherModeL = 0x30;
    rdpState.otherModeH = 0x100000;
    rdpSetScissor(0xED000000, (100 * 4) << 12 | (50 * 4));
    recording->rectDraws.clear();
    recording->scissors.clear();
    ASSERT_TRUE(batcher.drawBatch());
    EXPECT_EQ(rdpState.otherModeL, 0x30u);
    EXPECT_EQ(rdpState.otherModeH, 0x100000u);
    EXPECT_FLOAT_EQ(rdpState.scissor.lrx, 100.0f);
    EXPECT_FLOAT_EQ(batchScissor.lrx, 320.0f);
    // Threshold alpha compare of the batch's own other mode turned the alpha test on.
    EXPECT_EQ(recording->lastDrawProgram->alphaTest, 1);
    ASSERT_EQ(recording->rectDraws.size(), 2u);
    for (const RectVertex& v : recording->rectDraws[1].vertices) {
        EXPECT_GE(v.x, -1.0f);
        EXPECT_LE(v.x, 1.0f);
        EXPECT_GE(v.y, -1.0f);
        EXPECT_LE(v.y, 1.0f);
    }
    EXPECT_EQ(batcher.count, 0u);
}

} // namespace
