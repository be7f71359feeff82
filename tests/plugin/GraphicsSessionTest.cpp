// The graphics session's reset, on which every fixture's fresh start rests.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "core/FrameBufferEmulation.h"
#include "core/GameHacks.h"
#include "core/HostGlobals.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VideoInterfaceState.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/FrameBuffer.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/VideoInterface.h"
#include "plugin/GraphicsSession.h"
#include "plugin/ShaderStateSource.h"
#include "tests/support/FakeHost.h"

namespace {

// A session that ran a while, reset: each record and list is as in a freshly loaded plugin, and
// the core still reaches frame-buffer emulation through the session's layer.
TEST(GraphicsSession, ResetBringsBackAFreshMachine) {
    // The fake host stays in scope to the end of the test, so the null pointers checked after the
    // reset are the reset's own work and not that of a destructor.
    testsupport::FakeHost host(0x100000);
    currentSettings.frameBufferEmulation.enable = 1;
    std::strcpy(rspState.romName, "A GAME");
    depthClearValue = 0x12345678;
    rdpState.changed = 0xFFFF;
    rdpState.colorImage.address = 0x1000;
    tmemImage[100] = 7;
    viState.width = 320;
    FrameBufferRegistry::instance().selectBuffer(0x1000, 0, 2, 320, false);
    DepthBufferRegistry::instance().selectBuffer(0x20000);
    fbInfoRequested = 1;
    lastDepthCopyFrame = 3;
    configDialogOpen = true;
    // Caps and flags are changed only after both buffers were selected, so the selections above
    // run under the caps that were in force before.
    FrameBufferRegistry::instance().maxBuffers = 2;
    FrameBufferRegistry::instance().limitReported = true;
    DepthBufferRegistry::instance().maxBuffers = 2;
    DepthBufferRegistry::instance().limitReported = true;
    // Without these two checks, the empty lists expected after the reset would prove nothing, as
    // they might never have held a buffer.
    ASSERT_FALSE(FrameBufferRegistry::instance().allBuffers().empty());
    ASSERT_FALSE(DepthBufferRegistry::instance().allBuffers().empty());
    resetGraphicsSession();

    EXPECT_EQ(hostRdram, nullptr);
    EXPECT_EQ(hostDmem, nullptr);
    EXPECT_EQ(rdramAddressMask, 0u);
    EXPECT_EQ(hostRegisters.MI_INTR_REG, nullptr);
    EXPECT_EQ(checkInterruptsCallback, nullptr);
    // The expected value comes from a default-made record, so the test still holds when the
    // default of this setting changes.
    EXPECT_EQ(currentSettings.frameBufferEmulation.enable,
              SettingsRecord{}.frameBufferEmulation.enable);
    EXPECT_STREQ(rspState.romName, "");
    EXPECT_EQ(depthClearValue, DEFAULT_DEPTH_CLEAR_VALUE);
    EXPECT_EQ(rdpState.changed, 0u);
    EXPECT_EQ(rdpState.colorImage.address, 0u);
    // The pointer refers to a tile inside rdpState itself. Filling the record with zeros would
    // leave it null, so this value needs a step of its own.
    EXPECT_EQ(rdpState.loadTile, &rdpState.tiles[7]) << "the RDP reset ran";
    EXPECT_EQ(tmemImage[100], 0);
    EXPECT_EQ(viState.width, 0u);
    EXPECT_TRUE(FrameBufferRegistry::instance().allBuffers().empty());
    EXPECT_EQ(FrameBufferRegistry::instance().current, nullptr);
    EXPECT_TRUE(DepthBufferRegistry::instance().allBuffers().empty());
    EXPECT_EQ(DepthBufferRegistry::instance().current, nullptr);
    // Each tuple copies a cap, its flag and the fresh cap. Both must deduce to the same type,
    // because a braced list in a range-for has one element type.
    for (const auto& [cap, reported, fresh] :
         {std::tuple{FrameBufferRegistry::instance().maxBuffers,
                     FrameBufferRegistry::instance().limitReported,
                     FrameBufferRegistry::MAX_BUFFERS},
          std::tuple{DepthBufferRegistry::instance().maxBuffers,
                     DepthBufferRegistry::instance().limitReported,
                     DepthBufferRegistry::MAX_BUFFERS}}) {
        EXPECT_EQ(cap, fresh) << "a list's cap is the fresh one";
        EXPECT_FALSE(reported) << "a list reports its cap anew";
    }
    EXPECT_EQ(fbInfoRequested, 0);
    // The fresh value has all bits set, so clearing this counter to 0 would fail here.
    EXPECT_EQ(lastDepthCopyFrame, 0xFFFFFFFFu);
    EXPECT_FALSE(configDialogOpen);
    // Addresses are compared, so the layer must be the session's own object and not merely an
    // equal one.
    EXPECT_EQ(&frameBufferEmulation(), &graphicsSession().frameBufferLayer);
}

} // namespace

// The combiner programs' N64 depth compare runs only on a current buffer with a depth image.
TEST(GraphicsSession, CombinerStateKnowsWhetherTheCurrentBufferHasDepth) {
    // The registries are shared by the whole process, so what an earlier test left in them is
    // dropped first.
    resetGraphicsSession();
    ShaderStateSource source;
    glsl::EmulatedState state;
    FrameBuffer buffer;
    EmulatedDepthBuffer depth;
    FrameBufferRegistry::instance().current = nullptr;
    // One state object is filled three times. With no current buffer, both flags must come out
    // false, and the depth buffer must not be looked up through the null pointer.
    source.fillUpperState(state);
    EXPECT_FALSE(state.hasCurrentFrameBuffer);
    EXPECT_FALSE(state.currentFrameBufferHasDepth);
    FrameBufferRegistry::instance().current = &buffer;
    source.fillUpperState(state);
    EXPECT_TRUE(state.hasCurrentFrameBuffer);
    EXPECT_FALSE(state.currentFrameBufferHasDepth);
    buffer.depthBuffer = &depth;
    source.fillUpperState(state);
    EXPECT_TRUE(state.currentFrameBufferHasDepth);
    // The registry outlives this test while buffer and depth are locals, so both pointers are
    // cleared before their targets go out of scope.
    FrameBufferRegistry::instance().current = nullptr;
    buffer.depthBuffer = nullptr;
}
