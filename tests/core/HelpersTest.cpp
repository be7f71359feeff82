// Byte order, CRC-32, matrix helpers, checked memory and hotkeys.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/ByteOrder.h"
#include "core/Crc32.h"
#include "core/EmulatedMemory.h"
#include "core/HostGlobals.h"
#include "core/Hotkeys.h"
#include "core/MatrixMath.h"
#include "core/Tmem.h"
#include "core/platform/Platform.h"

namespace {

// RDRAM of 4 KiB whose N64 byte at a holds (a * 7 + 1) & 0xFF.
class RdramFixture : public ::testing::Test {
  protected:
    // Fills the block and points the memory globals at it. The mask is the size minus one, which
    // works because the size is a power of two.
    void SetUp() override {
        memory.assign(4096, 0);
        // Words are kept in host order, so N64 byte 0 sits at host index 3. The factor 7 is odd,
        // so 256 neighbouring bytes all differ and a shifted copy shows up.
        for (u32 a = 0; a < memory.size(); ++a)
            memory[a ^ 3] = static_cast<u8>(a * 7 + 1);
        hostRdram = memory.data();
        rdramAddressMask = 0xFFF;
    }
    // The vector dies with the fixture, so the globals must not go on pointing into it.
    void TearDown() override {
        hostRdram = nullptr;
        rdramAddressMask = 0;
    }
    static u8 n64Byte(u32 a) { return static_cast<u8>(a * 7 + 1); }
    std::vector<u8> memory;
};

TEST_F(RdramFixture, CopyUndoesHostByteOrder) {
    u8 out[3] = {};
    // The mask only wraps destination offsets and does not limit them to the array; three bytes
    // from offset 0 stay inside it.
    copyRDRAMBytesMasked(1, out, 0, 0xFF, 3);
    EXPECT_EQ(out[0], n64Byte(1));
    EXPECT_EQ(out[1], n64Byte(2));
    EXPECT_EQ(out[2], n64Byte(3));
    // Those are host bytes 2, 1 and 0 of the first word.
    EXPECT_EQ(out[0], memory[2]);
    EXPECT_EQ(out[2], memory[0]);
}

TEST_F(RdramFixture, CopyWrapsTheDestinationRing) {
    std::vector<u8> ring(4096, 0xEE);
    // The destination reaches 0x1000 after four bytes, and 0x1000 & 0xFFF = 0, so the other four
    // land at the start. The source is unaligned, the destination is not.
    copyRDRAMBytesMasked(0x101, ring.data(), 0xFFC, 0xFFF, 8);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(ring[0xFFC + i], n64Byte(0x101 + i));
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(ring[i], n64Byte(0x105 + i));
    EXPECT_EQ(ring[4], 0xEE);
}

TEST_F(RdramFixture, CopyOutsideRdramCopiesNothing) {
    u8 out[8];
    std::memset(out, 0xAA, sizeof out);
    // 0xFFC + 8 = 0x1004 passes the end at 0x1000. The whole copy is refused, including the four
    // bytes that would fit.
    copyRDRAMBytesMasked(0xFFC, out, 0, 0xFF, 8);
    for (u8 b : out)
        EXPECT_EQ(b, 0xAA);
}

TEST_F(RdramFixture, CheckedViewReadsAndRefusesOutOfRange) {
    const EmulatedMemory view = rdram();
    EXPECT_EQ(view.size(), 0x1000u);
    EXPECT_EQ(view.read8(5), n64Byte(5));
    EXPECT_EQ(view.read16(6), (n64Byte(6) << 8) | n64Byte(7));
    EXPECT_EQ(view.read16(5), (n64Byte(5) << 8) | n64Byte(6));
    EXPECT_EQ(view.read32(8), static_cast<u32>(n64Byte(8) << 24 | n64Byte(9) << 16 |
                                               n64Byte(10) << 8 | n64Byte(11)));
    // Address 9 spans two host words, so the value has to be put together from both.
    EXPECT_EQ(view.read32(9), static_cast<u32>(n64Byte(9) << 24 | n64Byte(10) << 16 |
                                               n64Byte(11) << 8 | n64Byte(12)));
    EXPECT_EQ(view.read32(0xFFE), 0u);
    // 0xFFFFFFFE + 4 wraps to 2 in 32 bits, so a range check on the plain sum would let this
    // through.
    EXPECT_EQ(view.read32(0xFFFFFFFE), 0u);
    EXPECT_FALSE(view.contains(0xFFFFFFF0, 0x20));
    // A range may end exactly at the size: 0xFFC + 4 = 0x1000.
    EXPECT_TRUE(view.contains(0xFFC, 4));
    view.write32(0xFFD, 0x12345678); // runs past the end: dropped
    // The first three bytes were in range, yet none of them may be written.
    EXPECT_EQ(view.read8(0xFFD), n64Byte(0xFFD));
    view.write32(0x20, 0xA1B2C3D4);
    EXPECT_EQ(view.read8(0x20), 0xA1);
    EXPECT_EQ(view.read8(0x23), 0xD4);
    view.write16(0x32, 0xBEEF);
    EXPECT_EQ(view.read16(0x32), 0xBEEF);
    EXPECT_EQ(view.wordPointer(0x21), nullptr);
}

// Byte copies in and out give the N64 byte order whatever the start and length, the aligned
// words in the middle included; a range past the end copies nothing.
TEST_F(RdramFixture, ByteCopiesKeepTheN64OrderAtAnyStartAndLength) {
    const EmulatedMemory view = rdram();
    // Five starts cover the four alignments and the next word; lengths 0 to 13 cover the empty
    // copy, copies within one word, and whole words with loose bytes at either end.
    for (u32 start = 0x100; start < 0x105; ++start)
        for (u32 count = 0; count < 14; ++count) {
            u8 out[16];
            std::memset(out, 0xAA, sizeof out);
            ASSERT_TRUE(view.readBytes(start, out, count));
            for (u32 i = 0; i < count; ++i)
                EXPECT_EQ(out[i], n64Byte(start + i)) << start << "+" << i;
            // The byte after the copy keeps its filler; at most 13 of the 16 bytes are used, so it
            // exists for each length.
            EXPECT_EQ(out[count], 0xAA);
        }
    u8 in[13];
    for (u32 i = 0; i < sizeof in; ++i)
        in[i] = static_cast<u8>(0xC0 + i);
    // The starts are 0x200, 0x211 and 0x222, that is alignments 0, 1 and 2, far enough apart for
    // 13 bytes each.
    for (u32 start = 0x200; start < 0x230; start += 0x10 + 1) {
        ASSERT_TRUE(view.writeBytes(start, in, sizeof in));
        for (u32 i = 0; i < sizeof in; ++i)
            EXPECT_EQ(view.read8(start + i), in[i]) << start << "+" << i;
        EXPECT_EQ(view.read8(start + sizeof in), n64Byte(start + sizeof in));
    }
    // Zeros differ from the pattern byte at 0xFFC, which is 0xE5, so a partial write would be
    // seen.
    u8 out[8] = {};
    EXPECT_FALSE(view.readBytes(0xFFC, out, 8));
    EXPECT_FALSE(view.writeBytes(0xFFC, out, 8));
    EXPECT_EQ(view.read8(0xFFC), n64Byte(0xFFC));
}

TEST(EmulatedMemory, NoHostBlockReadsZero) {
    // The size alone would allow address 0; the null block has to be what stops the access.
    const EmulatedMemory view(nullptr, 4096, "test");
    EXPECT_FALSE(view.valid());
    EXPECT_EQ(view.read32(0), 0u);
    view.write32(0, 1); // must not crash
}

TEST(Crc32, MatchesZlibOnRandomData) {
    std::mt19937 random(1234);
    // Length 0 gives the checksum 0, and 10007 leaves loose bytes after any run of whole words.
    for (size_t length : {0u, 1u, 3u, 4096u, 10007u}) {
        std::vector<u8> data(length);
        for (u8& b : data)
            b = static_cast<u8>(random());
        const uLong expected = crc32(0L, data.data(), static_cast<uInt>(data.size()));
        EXPECT_EQ(crc32Bytes(data.data(), data.size()), static_cast<u32>(expected)) << length;
    }
    const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The well-known CRC-32 check value for the digits 1 to 9.
    EXPECT_EQ(crc32Bytes(check, sizeof check), 0xCBF43926u);
    static_assert(crc32Table[1] == 0x77073096u, "table built at compile time");
}

TEST(TmemSwap, SwapsHalvesOfConsecutiveWordsWithWrap) {
    u32* words = tmemWords();
    // Each word holds its own index, so a value tells where it came from.
    for (u32 i = 0; i < 1024; ++i)
        words[i] = i;
    // The second argument counts pairs: 1022 and 1023 swap, then index 1024 wraps to 0 and words 0
    // and 1 swap.
    swapOddLineWords(1022, 2);
    EXPECT_EQ(words[1022], 1023u);
    EXPECT_EQ(words[1023], 1022u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 2u);
}

TEST(MatrixMath, ProductsFollowTheirOrder) {
    Matrix4 a = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matrix4 b = {{1, 0, 0, 0}, {3, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Matrix4 out;
    multiplyMatrices(a, b, out); // b x a
    EXPECT_FLOAT_EQ(out[0][1], 2);
    EXPECT_FLOAT_EQ(out[1][0], 3);
    // Row 1 of b times column 1 of a is 3 * 2 + 1 * 1 = 7; the opposite order would give 1 here.
    EXPECT_FLOAT_EQ(out[1][1], 7);
    Matrix4 m = {{1, 2, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    // The target is also an input, so its old values must survive until they have been used.
    multiplyMatrixInPlace(m, b); // m = b x m
    EXPECT_FLOAT_EQ(m[1][1], 7);
}

TEST(MatrixMath, TransformNormalizeKeepsZeroAtZero) {
    const Matrix4 m = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    // The zero vector has no length to divide by. The other becomes (6, 0, 8), of length 10, so
    // 0.6 and 0.8.
    const f32 in[2][3] = {{0, 0, 0}, {3, 0, 4}};
    f32 out[2][3];
    transformNormalize3(in, out, m, 2);
    EXPECT_FLOAT_EQ(out[0][0], 0);
    EXPECT_FLOAT_EQ(out[0][2], 0);
    EXPECT_FLOAT_EQ(out[1][0], 0.6f);
    EXPECT_FLOAT_EQ(out[1][2], 0.8f);
}

// Stands in for the keyboard and the window focus: one key is down at a time, and a null window
// never has the focus.
class FakeKeys final : public platform::KeyStateProvider {
  public:
    // The press is not used up by asking, so one setting serves several checks.
    bool pressedSinceLastQuery(int vk) override { return vk == pressedKey; }
    bool hostWindowHasFocus(void* window) override {
        return window != nullptr && window == focusedWindow;
    }
    int pressedKey = 0;
    void* focusedWindow = nullptr;
};

TEST(Hotkeys, NeedTheKeyAndTheHostWindowFocused) {
    auto keys = std::make_unique<FakeKeys>();
    // Ownership passes to the platform layer, so this raw pointer is only for steering the fake
    // while it is installed.
    FakeKeys* fake = keys.get();
    platform::setKeyStateProvider(std::move(keys));
    // Only its address matters, as a window handle.
    int window = 0;
    hostWindows.mainWindow = &window;
    fake->pressedKey = 0x44; // D
    fake->focusedWindow = nullptr;
    EXPECT_FALSE(hotkeyPressed(HOTKEY_TOGGLE_DUMP)) << "another window has the focus";
    fake->focusedWindow = &window;
    EXPECT_TRUE(hotkeyPressed(HOTKEY_TOGGLE_DUMP));
    EXPECT_FALSE(hotkeyPressed(HOTKEY_RELOAD_HIRES));
    // The key and the focus are still set, so only the hotkey number can make these false.
    EXPECT_FALSE(hotkeyPressed(-1));
    EXPECT_FALSE(hotkeyPressed(31));
    // The handle points at a local variable, so it has to be cleared before the test returns.
    hostWindows.mainWindow = nullptr;
    platform::setKeyStateProvider(nullptr);
}

} // namespace
