// Fixture of the geometry tests: emulated memory, fresh geometry and RDP state, an installed
// microcode and a recording primitive sink.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/VertexBuffers.h"
#include "core/ucodes/CommandFamilies.h"
#include "framebuffer/VideoInterface.h"
#include "tests/core/RspTestMemory.h"
#include "tests/support/RecordingPrimitiveSink.h"

namespace geomtest {

// A triangle command under a microcode type and the vertex slots of the triangles it must draw.
struct TriangleCase {
    u32 type, w0, w1;
    std::vector<std::array<u32, 3>> triangles;
};

// Expected values are worked out in double precision; the plugin works in float.
constexpr double kTolerance = 1e-4;

class GeometryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registerBuiltInCommandFamilies();
        rdpState = RdpState{};
        resetGeometryState();
        vertexArrays.dmaVertices.clear();
        std::memset(vertexArrays.vertices, 0, sizeof vertexArrays.vertices);
        vertexArrays.dmaVerticesCount = 0;
        screenAdjust = ScreenAdjust{};
        viState = VideoInterfaceState{};
        currentSettings.generalEmulation.enableHWLighting = 0;
        currentSettings.generalEmulation.gameHacks = 0;
        currentSettings.frameBufferEmulation.enable = 0;
        geometryState.modelViewStackSize = 32;
        install(MICROCODE_SW);
    }
    void TearDown() override { currentSettings.generalEmulation.gameHacks = 0; }

    // Makes a record of the type current with the family's handlers.
    void install(u32 type, bool rejection = false, bool negativeY = true,
                 bool shiftedHalves = false) {
        record = MicrocodeRecord{};
        record.type = type;
        record.rejection = rejection;
        record.negativeY = negativeY;
        record.shiftedRdpHalfOpcodes = shiftedHalves;
        commandTable.currentMicrocode = nullptr;
        installMicrocode(record);
    }

    // Runs one command through the installed table, as the interpreter would with pc after it.
    void run(u32 w0, u32 w1, u32 nextOpcode = 0) {
        rspState.nextCmd = nextOpcode;
        rspState.cmd = w0 >> 24;
        commandTable.handlers[w0 >> 24](w0, w1);
    }

    TransformedVertex& slot(u32 i) { return vertexArrays.vertices[i]; }

    // Runs each case's command alone under its type and compares the slots of the triangles drawn.
    void expectTriangles(std::span<const TriangleCase> cases) {
        for (const TriangleCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.type << " " << std::hex << c.w0 << " " << c.w1);
            install(c.type);
            sink.pendingTriangles.clear();
            sink.flushedBatches.clear();
            run(c.w0, c.w1);
            EXPECT_EQ(sink.triangleSlots(), c.triangles);
        }
    }

    rsptest::RspTestMemory memory;
    host::SceneBuilder& scene = memory.scene;
    testsupport::RecordingPrimitiveSink sink;
    MicrocodeRecord record;
};

// A vertex slot holding a clip position (for triangle and list tests).
inline void placeVertex(TransformedVertex& v, f32 x, f32 y, f32 z, f32 w) {
    v = TransformedVertex{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    v.clip = 0;
    if (x > w)
        v.clip |= CLIP_POSITIVE_X;
    if (x < -w)
        v.clip |= CLIP_NEGATIVE_X;
    if (y > w)
        v.clip |= CLIP_POSITIVE_Y;
    if (y < -w)
        v.clip |= CLIP_NEGATIVE_Y;
    if (w < 0.01f)
        v.clip |= CLIP_W;
}

} // namespace geomtest
