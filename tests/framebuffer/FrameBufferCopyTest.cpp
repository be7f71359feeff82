// Copies between frame buffers and RDRAM without a GL context: the pixel and depth conversions and
// placements, the RDRAM upload's gathering, host writes and reads, and the software depth renderer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Microcode.h"
#include "core/RdpState.h"
#include "core/SettingsRecord.h"
#include "framebuffer/ColorBufferToRDRAM.h"
#include "framebuffer/DepthBufferRegistry.h"
#include "framebuffer/DepthBufferToRDRAM.h"
#include "framebuffer/DepthRasterizer.h"
#include "framebuffer/FrameBufferInfo.h"
#include "framebuffer/FrameBufferLayer.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "framebuffer/RDRAMToColorBuffer.h"
#include "framebuffer/VideoInterface.h"
#include "include/host_plugin_api.h"
#include "plugin/GraphicsSession.h"
#include "renderer/DisplayWindow.h"

namespace {

constexpr u32 RDRAM_SIZE = 0x100000;

class FrameBufferCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        resetGraphicsSession();
        rdramBytes.assign(RDRAM_SIZE, 0);
        hostRdram = rdramBytes.data();
        rdramAddressMask = RDRAM_SIZE - 1;
        currentSettings.restoreDefaults();
        viState.width = 320;
        viState.height = 240;
        viState.realHeight = 240;
        DisplayWindow::instance().swapCount = 3;
    }
    void TearDown() override {
        FrameBufferRegistry::instance().deleteAll();
        DepthBufferRegistry::instance().current = nullptr;
        DepthBufferRegistry::instance().deleteAll();
        resetGraphicsSession();
        hostRdram = nullptr;
        rdramAddressMask = 0;
    }
    // A buffer described without GPU objects.
    static FrameBuffer* addBuffer(u32 start, u32 size, u32 width, u32 height) {
        FrameBuffer* buffer = FrameBufferRegistry::instance().addBuffer();
        buffer->startAddress = start;
        buffer->size = size;
        buffer->width = width;
        buffer->height = height;
        buffer->updateEndAddress();
        return buffer;
    }
    static EmulatedMemory memory() { return rdram(); }

    std::vector<u8> rdramBytes;
};

TEST(ColorPixel, ReadBackRgba8BecomesRgba5551) {
    const struct {
        u8 pixel[4];
        u16 word;
    } cases[] = {{{255, 128, 8, 1}, 0xFC03},
                 {{255, 128, 8, 0}, 0xFC02},
                 {{0xF8, 0, 0, 0xFF}, 0xF801},
                 {{7, 7, 7, 0}, 0x0000}};
    for (const auto& c : cases)
        EXPECT_EQ(rgba8ToRgba5551(c.pixel), c.word) << std::hex << c.word;
}

TEST_F(FrameBufferCopy, ColourPixelsGoToTheirN64AddressesInEachFormat) {
    const u8 rows[] = {255, 128, 8, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    // 16-bit, three pixels from pixel 0 of line 0: the all-zero middle pixel is not written.
    memory().write16(0x1002, 0xBEEF);
    storeColorPixels(memory(), rows, 1, 0, 0x1000, 3, 2, 0, 3);
    EXPECT_EQ(memory().read16(0x1000), 0xFC03);
    EXPECT_EQ(memory().read16(0x1002), 0xBEEF);
    EXPECT_EQ(memory().read16(0x1004), (0x10 << 8 | 0x20 << 3 | (0x33 >> 3) << 1 | 1));
    // The same pixels from their second on: the all-zero one now first in its word.
    memory().write16(0x1100, 0xBEEF);
    storeColorPixels(memory(), rows + 4, 1, 0, 0x1100, 2, 2, 0, 2);
    EXPECT_EQ(memory().read16(0x1100), 0xBEEF);
    EXPECT_EQ(memory().read16(0x1102), (0x10 << 8 | 0x20 << 3 | (0x33 >> 3) << 1 | 1));
    // 32-bit: R in the top byte, A in the lowest.
    storeColorPixels(memory(), rows + 8, 1, 0, 0x2000, 1, 3, 0, 1);
    EXPECT_EQ(memory().read32(0x2000), 0x11223344u);
    // 8-bit: one byte per read-back pixel.
    const u8 bytes[] = {0x5A, 0x00, 0xA5};
    storeColorPixels(memory(), bytes, 1, 0, 0x3001, 3, 1, 0, 3);
    EXPECT_EQ(memory().read8(0x3001), 0x5A);
    EXPECT_EQ(memory().read8(0x3003), 0xA5);
}

// An odd-width 16-bit image that starts on a half-word: every pixel lands at start + 2 x index,
// rows follow each other without a gap, and nothing is written past the end of RDRAM.
TEST_F(FrameBufferCopy, OddWidthsAndUnalignedStartsPlaceEachPixelByItsAddress) {
    constexpr u32 width = 3, start = 0x4002;
    std::vector<u8> rows(width * 2 * 4);
    for (u32 i = 0; i < width * 2; ++i) {
        rows[i * 4] = static_cast<u8>(8 * (i + 1)); // red 1, 2, ... in 5-bit units
        rows[i * 4 + 3] = 1;
    }
    storeColorPixels(memory(), rows.data(), 2, 0, start, width, 2, 0, width * 2);
    for (u32 i = 0; i < width * 2; ++i)
        EXPECT_EQ(memory().read16(start + 2 * i), ((i + 1) << 11) | 1) << i;
    EXPECT_EQ(memory().read16(start - 2), 0);
    EXPECT_EQ(memory().read16(start + 2 * width * 2), 0);

    // The last whole pixel before the end of RDRAM is the last one written.
    const u32 nearEnd = RDRAM_SIZE - 4;
    storeColorPixels(memory(), rows.data(), 2, 0, nearEnd, width, 2, 0, width * 2);
    EXPECT_EQ(memory().read16(nearEnd), (1u << 11) | 1);
    EXPECT_EQ(memory().read16(nearEnd + 2), (2u << 11) | 1);
}

// A copy of part of a buffer: the read rows start at firstLine, and only the pixels from
// firstPixel on, count of them, are written, across the line break.
TEST_F(FrameBufferCopy, APartialCopyWritesOnlyItsPixelsFromItsFirstLine) {
    constexpr u32 width = 4, start = 0x5000, firstLine = 2;
    std::vector<u8> rows(width * 2 * 4);
    for (u32 i = 0; i < width * 2; ++i) {
        rows[i * 4] = static_cast<u8>(8 * (i + 1));
        rows[i * 4 + 3] = 1;
    }
    storeColorPixels(memory(), rows.data(), 2, firstLine, start, width, 2, 9, 5);
    for (u32 pixel = 0; pixel < 4 * width; ++pixel) {
        const bool written = pixel >= 9 && pixel < 14;
        const u32 readRow = pixel - firstLine * width; // index into the read rows
        EXPECT_EQ(memory().read16(start + 2 * pixel), written ? ((readRow + 1) << 11) | 1 : 0)
            << pixel;
    }
}

TEST_F(FrameBufferCopy, DepthValuesBecomeN64DepthWords) {
    const struct {
        f32 z;
        bool written;
        u16 word;
    } cases[] = {{0.0f, true, 0x0000},  {0.5f, true, 0x2000},
                 {1.0f, true, 0xFFFC},  {3.0f, true, 0xFFFC},
                 {-0.1f, true, 0x0000}, {std::numeric_limits<f32>::quiet_NaN(), true, 0x0000},
                 {2.0f, false, 0}};
    for (const auto& c : cases) {
        u16 word = 0x7777;
        EXPECT_EQ(depthWordForValue(c.z, word), c.written) << c.z;
        if (c.written) {
            EXPECT_EQ(word, c.word) << c.z;
        }
    }
    // Exactly 2.0 leaves the half-word as it was.
    memory().write16(0x5000, 0x1234);
    const f32 values[] = {2.0f, 0.5f};
    storeDepthValues(memory(), values, 1, 0, 0x5000, 2, 0, 2);
    EXPECT_EQ(memory().read16(0x5000), 0x1234);
    EXPECT_EQ(memory().read16(0x5002), 0x2000);
}

TEST(RdramUpload, PixelConversions) {
    EXPECT_EQ(RGBA5551ToRGBA8888(0xF801, false), 0xFF0000F8u) << "R 0xF8, A 0xFF";
    EXPECT_EQ(RGBA5551ToRGBA8888(0xF800, false), 0x000000F8u);
    EXPECT_EQ(RGBA5551ToRGBA8888(0xF800, true), 0xFF0000F8u);
    EXPECT_EQ(RGBA5551ToRGBA8888(0x07C0, false), 0x0000F800u) << "green";
}

TEST_F(FrameBufferCopy, UploadGathersTheWholeImageAndZeroesWhatRdramCannotHold) {
    // A 32-bit image 4 wide and 2 high whose second line lies past the end of RDRAM.
    FrameBuffer* image = addBuffer(RDRAM_SIZE - 16, 3, 4, 2);
    for (u32 i = 0; i < 4; ++i)
        memory().write32(RDRAM_SIZE - 16 + i * 4, 0x11223300u + i);
    std::vector<u32> pixels(8, 0xDEADBEEF); // the previous refresh's pixels
    const RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    EXPECT_TRUE(upload.gatherPixels(*image, 2, false, {}, pixels.data()));
    EXPECT_EQ(pixels[0], 0x00332211u) << "R, G, B, A in memory order";
    EXPECT_EQ(pixels[3], 0x03332211u);
    for (u32 i = 4; i < 8; ++i)
        EXPECT_EQ(pixels[i], 0u) << "past RDRAM: " << i;
    EXPECT_TRUE(upload.gatherPixels(*image, 1, true, {}, pixels.data()));
    EXPECT_EQ(pixels[0], 0xFF332211u);

    // An image of zeros draws nothing.
    FrameBuffer* empty = addBuffer(0x8000, 2, 4, 2);
    EXPECT_FALSE(upload.gatherPixels(*empty, 2, true, {}, pixels.data()));
}

TEST_F(FrameBufferCopy, UploadOfRecordedAddresses) {
    // 16-bit, 3 wide and 3 high (an odd pixel count).
    FrameBuffer* image = addBuffer(0x8000, 2, 3, 3);
    for (u32 i = 0; i < 9; ++i)
        memory().write16(0x8000 + 2 * i, static_cast<u16>((i + 1) << 11 | 1));
    const RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    std::vector<u32> pixels(9);
    const auto red = [](u32 i) { return ((i + 1) << 3) | 0xFF000000u; };

    // A write of pixel 1 brings over both pixels of its word; the last pixel (8) has no partner
    // inside the image.
    ASSERT_TRUE(upload.gatherPixels(*image, 3, false, {0x8002, 0x8010}, pixels.data()));
    EXPECT_EQ(pixels[0], red(0));
    EXPECT_EQ(pixels[1], red(1));
    EXPECT_EQ(pixels[2], 0u);
    EXPECT_EQ(pixels[8], red(8));

    // Addresses outside the refreshed lines are left out, the others still drawn.
    const struct {
        const char* name;
        std::vector<u32> addresses;
        bool draws;
    } cases[] = {{"below the start", {0x7FFE}, false},
                 {"on line 3 (the height)", {0x8012}, false},
                 {"beyond the height", {0x8018}, false},
                 {"outside, then a pixel", {0x7FFE, 0x8018, 0x8012, 0x8004}, true}};
    for (const auto& c : cases)
        EXPECT_EQ(upload.gatherPixels(*image, 3, false, c.addresses, pixels.data()), c.draws)
            << c.name;
    EXPECT_EQ(pixels[2], red(2)) << "the pixel after the outside addresses";
}

TEST_F(FrameBufferCopy, OversizedRefreshIsRefusedBeforeReading) {
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    FrameBuffer* image = addBuffer(0x10000, 2, 320, 600);
    memory().write16(0x10000, 0xF801);
    upload.buffer = image;
    upload.recordWrittenAddress(0x10000);
    upload.refreshFromRDRAM(581, true);
    EXPECT_EQ(upload.buffer, nullptr);
    EXPECT_FALSE(upload.hasWrittenAddresses());
    EXPECT_EQ(image->modified, 0) << "nothing was read or drawn";
}

TEST_F(FrameBufferCopy, HostWritesFollowThePixelAlignment) {
    FrameBuffer* image = addBuffer(0x20000, 2, 320, 240);
    RDRAMToColorBuffer& upload = RDRAMToColorBuffer::instance();
    const struct {
        u32 address, size;
        bool recorded;
    } cases[] = {{0x20001, 1, false},
                 {0x20002, 1, true},
                 {0x20003, 2, true},
                 {0x20004, 4, true},
                 {0x20005, 4, false}};
    for (const auto& c : cases) {
        upload.takeWrittenAddresses();
        recordHostWrite(c.address, c.size);
        EXPECT_EQ(upload.hasWrittenAddresses(), c.recorded)
            << std::hex << c.address << " size " << c.size;
    }
    EXPECT_EQ(upload.buffer, image);
    EXPECT_EQ(fbWriteTracker.written[0], image);
    EXPECT_EQ(fbWriteTracker.written[1], nullptr);
}

TEST_F(FrameBufferCopy, AFullTrackerListRecordsNoMore) {
    FrameBuffer* buffers[7];
    for (u32 i = 0; i < 7; ++i)
        buffers[i] = addBuffer(0x10000 + i * 0x10000, 2, 320, 10);
    for (FrameBuffer* buffer : buffers)
        recordHostWrite(buffer->startAddress, 2);
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(fbWriteTracker.written[i], buffers[i]);
    EXPECT_EQ(fbWriteTracker.copied[0], nullptr) << "the seventh is not stored past the list";
    const BufferListPosition full = findInBufferList(fbWriteTracker.written, buffers[6]);
    EXPECT_FALSE(full.found);
    EXPECT_EQ(full.index, HostFbWriteTracker::SLOTS);
    const BufferListPosition second = findInBufferList(fbWriteTracker.written, buffers[1]);
    EXPECT_TRUE(second.found);
    EXPECT_EQ(second.index, 2u);
}

TEST_F(FrameBufferCopy, InfoListsTheDepthBufferAndFiveColourBuffers) {
    for (u32 i = 7; i-- > 0;)
        addBuffer(0x10000 + i * 0x20000, 2, 320, 240);
    EmulatedDepthBuffer* depth = DepthBufferRegistry::instance().addBuffer();
    depth->address = 0xF0000;
    depth->width = 320;
    DepthBufferRegistry::instance().current = depth;
    HostFrameBufferInfo info[6];
    fillFrameBufferInfo(info);
    EXPECT_EQ(info[0].address, 0xF0000u);
    for (u32 i = 1; i < 6; ++i)
        EXPECT_EQ(info[i].address, 0x10000 + (i - 1) * 0x20000) << i;
    EXPECT_EQ(fbInfoRequested, 1);
}

// Without a GL context nothing can be read back: the read is not recorded as done, so the next
// read tries again.
TEST_F(FrameBufferCopy, AHostReadThatCopiesNothingIsNotRecorded) {
    FrameBuffer* image = addBuffer(0x20000, 2, 320, 240);
    FrameBufferRegistry::instance().current = image;
    for (const u32 chunk : {0, 1}) {
        currentSettings.frameBufferEmulation.fbInfoReadColorChunk = chunk;
        handleFBRead(0x20800);
        EXPECT_EQ(fbWriteTracker.copied[0], nullptr) << "chunk " << chunk;
    }
    image->isDepthBuffer = 1;
    currentSettings.frameBufferEmulation.copyDepthToRDRAM = 1;
    handleFBRead(0x20800);
    EXPECT_EQ(fbWriteTracker.copied[0], nullptr);
    EXPECT_FALSE(ColorBufferToRDRAM::instance().copyChecked(0x20000, true));
    EXPECT_FALSE(copyDepthBufferToRDRAM(0x20000));
}

TEST_F(FrameBufferCopy, CopiersForgetABufferThatGoes) {
    FrameBuffer* image = addBuffer(0x20000, 2, 320, 240);
    ColorBufferToRDRAM::instance().sourceBuffer = image;
    DepthBufferToRDRAM::instance().sourceBuffer = image;
    FrameBufferRegistry::instance().deleteBufferAt(0x20000);
    EXPECT_EQ(ColorBufferToRDRAM::instance().sourceBuffer, nullptr);
    EXPECT_EQ(DepthBufferToRDRAM::instance().sourceBuffer, nullptr);
}

TEST_F(FrameBufferCopy, ABackgroundOverTheDepthImageQueuesItsBufferForTheNextDepthCopy) {
    FrameBuffer* image = addBuffer(0x20000, 2, 320, 240);
    FrameBufferRegistry::instance().current = image;
    FrameBufferLayer layer;
    layer.targetPendingRdramCopy();
    EXPECT_EQ(FrameBufferRegistry::instance().pendingRDRAMCopy, image);
    // Consumed by the next depth copy, even when (without a context) nothing could be copied.
    EXPECT_FALSE(copyDepthBufferToRDRAM(0x20000));
    EXPECT_EQ(FrameBufferRegistry::instance().pendingRDRAMCopy, nullptr);
}

TEST_F(FrameBufferCopy, SmallSnapshotsStillMatchTheirRdram) {
    // 100 bytes: a threshold of 100 / 400 = 0 words would never match.
    currentSettings.frameBufferEmulation.copyAuxToRDRAM = 1;
    FrameBuffer* small = addBuffer(0x30000, 2, 10, 5);
    small->saveRDRAMState();
    ASSERT_EQ(small->rdramCopy.size(), 100u);
    EXPECT_TRUE(small->matchesRDRAM(true));
    memory().write32(0x30000, 0x12345678);
    EXPECT_FALSE(small->matchesRDRAM(true));
}

// The software depth renderer over a 320 x 240 depth image at 0x40000 that holds 0xFFFC.
class SoftwareDepth : public FrameBufferCopy {
  protected:
    void SetUp() override {
        FrameBufferCopy::SetUp();
        currentSettings.frameBufferEmulation.copyDepthToRDRAM = 2;
        rdpState.otherModeL = 0x20;
        rdpState.depthImageAddress = DEPTH;
        rdpState.scissor = {};
        rdpState.scissor.lrx = 320;
        rdpState.scissor.lry = 240;
        depth = DepthBufferRegistry::instance().addBuffer();
        depth->address = DEPTH;
        depth->width = 320;
        DepthBufferRegistry::instance().current = depth;
        ViewportState& vp = geometryState.viewport;
        vp = {};
        vp.vscale[0] = 160;
        vp.vscale[1] = 120;
        vp.vscale[2] = 0.5f;
        vp.vtrans[0] = 160;
        vp.vtrans[1] = 120;
        vp.vtrans[2] = 0.5f;
        vp.width = 320;
        vp.height = 240;
        geometryState.geometryMode = 0;
        microcodeConstants = MicrocodeConstants{};
        for (u32 i = 0; i < 320 * 240; ++i)
            memory().write16(DEPTH + 2 * i, 0xFFFC);
    }
    static TransformedVertex screenVertex(f32 x, f32 y, f32 z) {
        TransformedVertex v{};
        v.x = x;
        v.y = y;
        v.z = z;
        v.w = 1.0f;
        v.modify = VERTEX_MODIFY_XY | VERTEX_MODIFY_Z;
        return v;
    }
    static u16 depthAt(u32 x, u32 y) { return memory().read16(DEPTH + 2 * (y * 320 + x)); }

    static constexpr u32 DEPTH = 0x40000;
    EmulatedDepthBuffer* depth = nullptr;
};

TEST_F(SoftwareDepth, ATriangleWritesItsDepthInsideTheScissor) {
    const TransformedVertex v[3] = {screenVertex(0, 0, 0.5f), screenVertex(320, 0, 0.5f),
                                    screenVertex(0, 240, 0.5f)};
    EXPECT_EQ(rasterizeDepthTriangles(v, nullptr, 3, 3), 240.0f);
    EXPECT_EQ(depthAt(10, 10), 0x1FFC);
    EXPECT_EQ(depthAt(318, 0), 0x1FFC);
    EXPECT_EQ(depthAt(319, 0), 0xFFFC) << "column lrx - 1 is never written";
    EXPECT_EQ(depthAt(300, 200), 0xFFFC) << "outside the triangle";

    // The smaller depth stays.
    const TransformedVertex far[3] = {screenVertex(0, 0, 0.9f), screenVertex(320, 0, 0.9f),
                                      screenVertex(0, 240, 0.9f)};
    rasterizeDepthTriangles(far, nullptr, 3, 3);
    EXPECT_EQ(depthAt(10, 10), 0x1FFC);
}

// A depth image at an odd address gets the same depth words, one byte further on.
TEST_F(SoftwareDepth, AnOddDepthImageAddressGetsTheSameWords) {
    rdpState.depthImageAddress = DEPTH + 1;
    for (u32 i = 0; i < 320 * 20; ++i)
        memory().write16(DEPTH + 1 + 2 * i, 0xFFFC);
    const TransformedVertex v[3] = {screenVertex(0, 0, 0.5f), screenVertex(320, 0, 0.5f),
                                    screenVertex(0, 240, 0.5f)};
    rasterizeDepthTriangles(v, nullptr, 3, 3);
    EXPECT_EQ(memory().read16(DEPTH + 1 + 2 * (10 * 320 + 10)), 0x1FFC);
    EXPECT_EQ(memory().read16(DEPTH + 1 + 2 * 319), 0xFFFC) << "column lrx - 1";
}

// Held triangles, in batches that the depth thread draws while this thread goes on, leave the
// same depth image as triangles drawn at once, and the scissor each was held under.
TEST_F(SoftwareDepth, HeldTrianglesLeaveTheSameImageAsThoseDrawnAtOnce) {
    std::vector<TransformedVertex> v;
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> x(-20, 330), y(-20, 250), z(0.05f, 0.95f);
    for (u32 t = 0; t < 2000; ++t) {
        const f32 x0 = x(random), y0 = y(random), z0 = z(random);
        v.push_back(screenVertex(x0, y0, z0));
        v.push_back(screenVertex(x0 + 25, y0 + 3, z(random)));
        v.push_back(screenVertex(x0 + 4, y0 + 30, z0));
    }
    const auto draw = [&](f32 (*depthTriangles)(const TransformedVertex*, const u16*, u32, u32)) {
        for (u32 i = 0; i < 320 * 240; ++i)
            memory().write16(DEPTH + 2 * i, 0xFFFC);
        for (u32 call = 0; call < 100; ++call) {
            // The second half under a narrower scissor.
            rdpState.scissor.lrx = call < 50 ? 320.0f : 200.5f;
            depthTriangles(v.data() + call * 60, nullptr, 60, 60);
        }
        rdpState.scissor.lrx = 320;
    };
    draw(rasterizeDepthTriangles);
    const std::vector<u8> atOnce(rdramBytes.begin() + DEPTH,
                                 rdramBytes.begin() + DEPTH + 320 * 480);
    draw(holdDepthTriangles);
    EXPECT_TRUE(heldRdramWrites.held) << "nothing was held";
    makeHeldRdramWrites();
    EXPECT_FALSE(heldRdramWrites.held);
    const std::vector<u8> made(rdramBytes.begin() + DEPTH, rdramBytes.begin() + DEPTH + 320 * 480);
    EXPECT_TRUE(made == atOnce) << "the held image differs from the one drawn at once";
}

// Held triangles are drawn before RDRAM is touched where they write, and before the host is
// called back; an access elsewhere leaves them held.
TEST_F(SoftwareDepth, HeldTrianglesAreDrawnBeforeTheirRangeIsTouched) {
    const TransformedVertex v[3] = {screenVertex(0, 0, 0.5f), screenVertex(320, 0, 0.5f),
                                    screenVertex(0, 240, 0.5f)};
    struct Case {
        const char* what;
        void (*touch)();
    } cases[] = {
        {"a read of a word the triangle writes", [] { (void)memory().read32(DEPTH + 40); }},
        {"a write beside it, in the last row the scissor allows",
         [] { memory().write16(DEPTH + 2 * (239 * 320 + 319), 0x1234); }},
        {"the host pointer", [] { (void)memory().hostBase(); }},
        {"the host's interrupt callback", [] { raiseHostInterruptCheck(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory().write16(DEPTH + 2 * (10 * 320 + 10), 0xFFFC);
        holdDepthTriangles(v, nullptr, 3, 3);
        ASSERT_TRUE(heldRdramWrites.held);
        (void)memory().read32(0x1000);
        (void)memory().read32(DEPTH + 2 * 241 * 320); // past all the scissor lets it reach
        EXPECT_TRUE(heldRdramWrites.held) << "an access outside their range made them";
        EXPECT_EQ(rdramBytes[(DEPTH + 2 * (10 * 320 + 10)) ^ 2], 0xFC) << "drawn too early";
        c.touch();
        EXPECT_FALSE(heldRdramWrites.held);
        EXPECT_EQ(depthAt(10, 10), 0x1FFC);
    }
}

TEST_F(SoftwareDepth, DepthOneStaysInsideTheTable) {
    const TransformedVertex v[3] = {screenVertex(0, 0, 1.0f), screenVertex(320, 0, 1.0f),
                                    screenVertex(0, 240, 1.0f)};
    rasterizeDepthTriangles(v, nullptr, 3, 3);
    EXPECT_EQ(depthAt(5, 5), 0xFFE0);
}

TEST_F(SoftwareDepth, WhatIsDrawnAndWhatIsOnlyMeasured) {
    const TransformedVertex tri[3] = {screenVertex(0, 0, 0.5f), screenVertex(320, 0, 0.5f),
                                      screenVertex(0, 240, 0.5f)};
    // Depth update off: RDRAM untouched, the same line returned.
    rdpState.otherModeL = 0;
    EXPECT_EQ(rasterizeDepthTriangles(tri, nullptr, 3, 3), 240.0f);
    EXPECT_EQ(depthAt(10, 10), 0xFFFC);
    rdpState.otherModeL = 0x20;

    // The triangle's area is negative in screen space: front culling keeps it, back culling
    // drops it without raising the line.
    geometryState.geometryMode = static_cast<u32>(microcodeConstants.cullFrontBit);
    EXPECT_EQ(rasterizeDepthTriangles(tri, nullptr, 3, 3), 240.0f);
    geometryState.geometryMode = static_cast<u32>(microcodeConstants.cullBackBit);
    EXPECT_EQ(rasterizeDepthTriangles(tri, nullptr, 3, 3), 0.0f);
    geometryState.geometryMode = 0;

    // All three behind the near plane: nothing.
    TransformedVertex behind[3] = {tri[0], tri[1], tri[2]};
    for (TransformedVertex& v : behind) {
        v.w = 0.001f;
        v.clip = CLIP_W;
    }
    EXPECT_EQ(rasterizeDepthTriangles(behind, nullptr, 3, 3), 0.0f);

    // An index past the vertices drops its triangle; a trailing partial triangle is not drawn.
    const u16 elements[5] = {0, 1, 7, 0, 1};
    EXPECT_EQ(rasterizeDepthTriangles(tri, elements, 5, 3), 0.0f);
}

// Clip-space vertices far outside the viewport, with clip codes that disagree with it, huge
// depths and tiny determinants: whatever they are, the renderer stays inside its lists and RDRAM.
TEST_F(SoftwareDepth, HostileTrianglesStayInsideTheirBounds) {
    const f32 big = 1e30f;
    const struct {
        f32 x[3], y[3], z[3], w[3];
        u8 clip;
    } cases[] = {
        {{-big, big, 0}, {-big, -big, big}, {0, 0, 0}, {1, 1, 1}, 0x0F},
        {{-3, 3, 0}, {-3, -3, 3}, {big, -big, 1e10f}, {1, 1, 1}, 0x03},
        {{0, 1e-20f, 2e-20f}, {0, 1e-20f, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0},
        {{-2, 2, 0}, {-2, -2, 2}, {0.5f, 0.5f, 0.5f}, {1, 0.005f, 1}, 0x1F},
    };
    for (const auto& c : cases) {
        TransformedVertex v[3] = {};
        for (u32 i = 0; i < 3; ++i) {
            v[i].x = c.x[i];
            v[i].y = c.y[i];
            v[i].z = c.z[i];
            v[i].w = c.w[i];
            v[i].clip = c.clip;
        }
        rasterizeDepthTriangles(v, nullptr, 3, 3);
    }
    // The viewport rectangle sits elsewhere than the outcodes' 0..width, 0..height.
    geometryState.viewport.x = 100;
    geometryState.viewport.y = 90;
    TransformedVertex v[3] = {screenVertex(-50, -50, 0.5f), screenVertex(500, 10, 0.5f),
                              screenVertex(10, 400, 0.5f)};
    for (TransformedVertex& vertex : v)
        vertex.clip = 0x0F;
    rasterizeDepthTriangles(v, nullptr, 3, 3);

    // A depth image at the end of RDRAM: rows past it are skipped.
    const u32 lastRows = RDRAM_SIZE - 320 * 2 * 4;
    rdpState.depthImageAddress = lastRows;
    for (u32 i = 0; i < 320 * 4; ++i)
        memory().write16(lastRows + 2 * i, 0xFFFC);
    const TransformedVertex tri[3] = {screenVertex(0, 0, 0.5f), screenVertex(320, 0, 0.5f),
                                      screenVertex(0, 240, 0.5f)};
    EXPECT_EQ(rasterizeDepthTriangles(tri, nullptr, 3, 3), 240.0f);
    EXPECT_EQ(memory().read16(lastRows + 2 * (3 * 320 + 5)), 0x1FFC) << "the last row in RDRAM";
}

TEST(DepthFixedPoint, ConversionsSaturate) {
    EXPECT_EQ(depthraster::toFixed(1.5), 0x18000);
    EXPECT_EQ(depthraster::toFixed(-1.5), -0x18000);
    EXPECT_EQ(depthraster::toFixed(1e20), INT32_MAX);
    EXPECT_EQ(depthraster::toFixed(-1e20), INT32_MIN);
    EXPECT_EQ(depthraster::toFixed(std::nan("")), 0);
}

} // namespace
