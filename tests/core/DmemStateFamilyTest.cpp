// The DMEM-state microcode (type 26) through the interpreter: DMA and the stream, vertex colours,
// triangles, the pending sub-list, word writes at DMEM's end, and the strip renderer; DMEM and
// RDRAM end at pages without access.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/ChunkedState.h"
#include "core/ucodes/DmemStateFamily.h"
#include "tests/core/ChunkedTestSupport.h"

namespace {

using chunkedtest::ChunkedListTest;
using chunkedtest::GuardedMemory;
using chunkedtest::kList;
using host::SceneCommand;

// Each test puts input into DMEM or RDRAM, runs a list of two-word commands through the
// interpreter, and checks what that left in DMEM, the global state, the captured draws, the log or
// the recorded positions. A list begins with a chunk header at kList, so its first command lies at
// kList + 8. The state is global, which is why the fixture resets it and DMEM is filled before the
// run. Tests of bounds raise guard pages after their input is laid out, so a stray access faults
// instead of failing a comparison. The last test drives random lists of both chunked types the
// same way.
constexpr u32 OP_RECORD = 0x10;

// A position in the list as the recorder found it: the address on top of the return stack and the
// depth of that stack, 0 for the main list.
struct Seen {
    u32 pc, level;
};
// A command handler is a plain function that can't capture a test's variables, so records go to
// this one static vector. It outlives each test and has to be cleared before use.
std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}
// Ignores the command's words. The address it stores is that of the recorded command itself, not
// of the one after it, and the expected values below count on that.
void recordCommand(u32, u32) {
    seen().push_back({rspState.pcStack[rspState.pcIndex], rspState.pcIndex});
}

class DmemStateTest : public ChunkedListTest {
  protected:
    void SetUp() override {
        ChunkedListTest::SetUp();
        useType(MICROCODE_TYPE26);
        seen().clear();
    }
    void setDmem(u32 offset, u32 value) { dmem().write32(offset, value); }
    u32 dmemWord(u32 offset) { return dmem().read32(offset); }
    // Runs the list with the recorder at OP_RECORD.
    void runRecorded(const std::vector<SceneCommand>& commands) {
        // Writes the handler table directly, so it has to come after SetUp has chosen the type.
        commandTable.handlers[OP_RECORD] = recordCommand;
        runList(commands);
    }
};

// The low 12 bits of a DMA command hold the length less one: 0x00F loads 16 bytes, which are the
// four scale and four translate halves.
TEST_F(DmemStateTest, ViewportDmaLoadsTheViewport) {
    constexpr u32 viewport = 0x300000;
    const s16 scale[4] = {640, 480, 511, 0}, translate[4] = {640, 480, 511, 0};
    scene.writeViewport(viewport, scale, translate);
    runList({{0x0101300F, viewport}, {0xB8000000, 0}});
    const ViewportState& v = geometryState.viewport;
    // The x and y scales are in quarter pixels and z is in 1/1024: 640 / 4 = 160, 480 / 4 = 120,
    // 511 / 1024 = 0.49902344. Width and height are twice the scale, 320 and 240.
    EXPECT_FLOAT_EQ(v.vscale[0], 160.0f);
    EXPECT_FLOAT_EQ(v.vscale[1], 120.0f);
    EXPECT_FLOAT_EQ(v.vscale[2], 0.49902344f);
    EXPECT_FLOAT_EQ(v.vscale[3], 0.0f);
    EXPECT_FLOAT_EQ(v.width, 320.0f);
    EXPECT_FLOAT_EQ(v.height, 240.0f);
    // The raw halves have to stay in DMEM as well as in the decoded state.
    EXPECT_EQ(dmemWord(DMEM_VIEWPORT_SCALE), 640u << 16 | 480u);
}

// A chunk's first word is the address of the next chunk and its data starts at byte 8. A copy
// longer than what is left has to carry on in the next chunk without a gap.
TEST_F(DmemStateTest, StreamCopyMovesToTheNextChunk) {
    constexpr u32 first = 0x300000, second = 0x301000, third = 0x302000;
    scene.write32(first, second);
    scene.write32(second, third);
    // The second chunk's bytes start at 0x80, so a byte in DMEM tells which chunk it came from.
    for (u32 i = 0; i < 256; ++i) {
        scene.write8(first + 8 + i, static_cast<u8>(i));
        scene.write8(second + 8 + i, static_cast<u8>(0x80 + i));
    }
    // 100 bytes left in the first chunk, then 200 copied to DMEM 0x800.
    runList({{0x02000000 | 100, first}, {0x010800C7, 0}, {0xB8000000, 0}});
    // 0xC7 + 1 = 200 bytes: 100 finish the first chunk and 100 come from the second. That leaves
    // 256 - 100 = 156 bytes there, the read position at second + 8 + 100, and the third chunk as
    // the next one.
    EXPECT_EQ(dmemWord(0xFDC), 156u);
    EXPECT_EQ(dmemWord(0xFD4), second + 108);
    EXPECT_EQ(dmemWord(0xFD8), third);
    EXPECT_EQ(dmem().read8(0x800), 0);
    EXPECT_EQ(dmem().read8(0x800 + 99), 99);
    EXPECT_EQ(dmem().read8(0x800 + 100), 0x80);
    EXPECT_EQ(dmem().read8(0x800 + 199), 0x80 + 99);
}

// Widening is in place: four halves in 8 bytes become four words in 16. Going from the first
// entry, the word for entry 1 at 0x484 would overwrite halves 2 and 3 before they were read, so
// the walk starts at the last.
TEST_F(DmemStateTest, ColourInputWidensFromTheLastEntry) {
    setDmem(0x480, 0xFFFF0000); // halves 0xFFFF, 0x0000
    setDmem(0x484, 0xF80007E0);
    // DMA to 0x480 without a copy, 5-6-5 widening of 4 entries, then the lit form without lights.
    runList({{0x01A48000, 0x04000000}, {0xB8000000, 0}});
    // Fields are shifted up without filling the low bits: 31 becomes 0xF8 and 63 becomes 0xFC, so
    // 0xFFFF gives 0xF8FCF8 with alpha 0xFF.
    EXPECT_EQ(dmemWord(0x480), 0xF8FCF8FFu);
    EXPECT_EQ(dmemWord(0x484), 0x000000FFu);
    EXPECT_EQ(dmemWord(0x488), 0xF80000FFu);
    EXPECT_EQ(dmemWord(0x48C), 0x00FC00FFu);
}

// The top bit of the count byte picks the byte form, the rest is the count. Output is written in
// groups of four words: 5 vertices fill 8 words, 1 vertex fills 4, and 0 fills none.
TEST_F(DmemStateTest, VertexColourForms) {
    struct Case {
        const char* name;
        u32 count;       // w1 top byte
        u32 lights;      // DMEM byte 0x58B
        u32 light;       // colour word of light 0 (type in the low byte)
        s16 vector[3];   // its vector A
        u32 expected[9]; // output words 0..8
    };
    // A pattern that none of the forms produces here, so a word still holding it was not written.
    const u32 keep = 0x5A5A5A5A;
    const Case cases[] = {
        {"byte form, 5 vertices",
         0x85,
         0,
         0,
         {0, 0, 0},
         {0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F, 0x7F7F7F7F,
          0x7F7F7F7F, keep}},
        {"byte form, no vertices",
         0x80,
         0,
         0,
         {0, 0, 0},
         {keep, keep, keep, keep, keep, keep, keep, keep, keep}},
        {"lit, one white ambient light",
         1,
         1,
         0xFFFFFF00,
         {0, 0, 0},
         {0x7F7F7F7F, 0x7F7F7F7F, 0, 0, keep, keep, keep, keep, keep}},
        {"lit, a light facing away",
         1,
         1,
         0xFFFFFF01,
         {0, 0, -32767},
         {0x0000007F, 0x0000007F, 0, 0, keep, keep, keep, keep, keep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Input, output and normals are laid out afresh for each case, since the run before it
        // changed the output. Nine words are watched so that the one after two full groups shows
        // where writing stops.
        for (u32 v = 0; v < 9; ++v) {
            setDmem(0x480 + 4 * v, 0x80808080);
            setDmem(DMEM_COLOR_OUTPUT + 4 * v, keep);
            setDmem(0x380 + 4 * v, 0x00007F00); // normal (0, 0, 127)
        }
        setDmem(0x158, 0xFFFFFFFF);
        setDmem(0x15C, 0xFFFFFFFF);
        dmem().write8(DMEM_LIGHT_COUNT, static_cast<u8>(c.lights));
        // With the normal at (0, 0, 127), a z of -32767 makes the dot product negative. The light
        // then adds nothing to red, green and blue, while alpha still comes out as 0x7F.
        dmem().write16(0xB00, static_cast<u16>(c.vector[0]));
        dmem().write16(0xB02, static_cast<u16>(c.vector[1]));
        dmem().write16(0xB04, static_cast<u16>(c.vector[2]));
        setDmem(0xB10, c.light);
        runList({{0x01248000, c.count << 24}, {0xB8000000, 0}});
        for (u32 v = 0; v < 9; ++v)
            EXPECT_EQ(dmemWord(DMEM_COLOR_OUTPUT + 4 * v), c.expected[v]) << v;
    }
}

// A triangle takes two commands: the first names vertices a and b by DMEM address, the second c.
// Neighbouring triangles are gathered and drawn once, when another command ends the run.
TEST_F(DmemStateTest, TrianglesDrawWhenTheRunEndsAndSkipSlotsOutsideTheBuffer) {
    for (u32 k = 0; k < 4; ++k)
        geomtest::placeVertex(slot(k), 0.1f * k, 0.2f, 0.5f, 1.0f);
    setDmem(DMEM_COLOR_OUTPUT, 0xFF0000FF);
    // Slots are 0x28 bytes apart from 0x600, so these are slots 0, 1 and 2.
    const u32 a = 0x600, b = 0x628, c = 0x650;
    runRecorded({{0xBF000000, a << 16 | b},
                 {0, c << 16},
                 {0xBF000000, a << 16 | b}, // the next triangle: drawn together
                 {0, c << 16},
                 {0xBF000000, 0x05F0u << 16 | b}, // a vertex address below the first slot
                 {0, c << 16},
                 {OP_RECORD << 24, 0},
                 {0xB8000000, 0}});
    ASSERT_EQ(sink.triangleLists.size(), 1u);
    // Two triangles of three vertices. The third names 0x5F0, below the first slot, and is left
    // out without losing the other two.
    EXPECT_EQ(sink.triangleLists[0].vertices.size(), 6u);
    EXPECT_FLOAT_EQ(sink.triangleLists[0].vertices[0].r, 1.0f);
    ASSERT_EQ(seen().size(), 1u);
    // Three pairs of 16 bytes come before the recorder, so the skipped triangle's second command
    // was consumed too and not run as a command of its own.
    EXPECT_EQ(seen()[0].pc, kList + 8 + 3 * 16);
}

TEST_F(DmemStateTest, GeneratedTexCoordsAtTheEyeDoNotDivideByZero) {
    for (u32 k = 0; k < 3; ++k)
        geomtest::placeVertex(slot(k), 0.1f * k, 0.2f, 0.5f, 1.0f);
    // A zero texture-generation matrix puts every position at the eye: length 0.
    runList({{0xBF000A00, 0x06000628}, {0, 0x06500000}, {0, 0}, {0, 0}, {0xB8000000, 0}});
    ASSERT_EQ(sink.triangleLists.size(), 1u);
    // A division by the zero length would give a NaN here, which compares equal to nothing, so the
    // check would fail.
    EXPECT_FLOAT_EQ(sink.triangleLists[0].vertices[0].s, 0.0f);
    EXPECT_FLOAT_EQ(sink.triangleLists[0].vertices[0].t, 0.0f);
}

// A word at DMEM 0x58C names a sub-list that the next triangle starts. It has to run once, clear
// the word, and leave the return stack at the main list's level, whichever way it ends.
TEST_F(DmemStateTest, PendingSubListRunsOnceOnItsOwnLevel) {
    constexpr u32 sub = 0x300000;
    struct Case {
        const char* name;
        std::vector<SceneCommand> commands;
        size_t recorded;
    };
    const Case cases[] = {
        {"only its end marker", {{0xB8000000, 0xFFFFFFFF}}, 0},
        {"a command, then its end", {{OP_RECORD << 24, 0}, {0xB8000000, 0xFFFFFFFF}}, 1},
        // A triangle in the sub-list would start the sub-list again; a plain end pops a level
        // the runner did not push.
        {"a triangle and a plain end",
         {{0xBF000000, 0x06000628}, {0, 0x06500000}, {0xB8000000, 0}, {OP_RECORD << 24, 0}},
         0},
        {"a call that ends the level", {{0x06000000, sub}, {OP_RECORD << 24, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder's vector and the sink both keep what earlier cases left, so each is emptied
        // before the counts are checked.
        seen().clear();
        sink.triangleLists.clear();
        for (u32 k = 0; k < 3; ++k)
            geomtest::placeVertex(slot(k), 0.1f * k, 0.2f, 0.5f, 1.0f);
        writeList(sub, c.commands);
        // The list start clears the pending word: it is set by a word write in the list.
        runRecorded({{0xBC00058C, sub},
                     {0xBF000000, 0x06000628},
                     {0, 0x06500000},
                     {OP_RECORD << 24, 0xAA},
                     {0xB8000000, 0}});
        // One more than the sub-list's own records: the main list's recorder has to run exactly
        // once in each case.
        ASSERT_EQ(seen().size(), c.recorded + 1);
        EXPECT_EQ(seen().back().pc, kList + 8 + 8 + 16) << "the main list goes on after it";
        EXPECT_EQ(seen().back().level, 0u);
        // The word has to be zero afterwards, or the next triangle would start the sub-list again.
        EXPECT_EQ(dmemWord(DMEM_PENDING_SUBLIST), 0u);
        EXPECT_EQ(rspState.pcIndex, 0u);
    }
}

TEST_F(DmemStateTest, WordWritesAndCopiesStayInsideDmem) {
    constexpr u32 source = 0x300000;
    // Bytes start at 1, so the first copied byte can't be mistaken for cleared memory.
    for (u32 i = 0; i < 256; ++i)
        scene.write8(source + i, static_cast<u8>(i + 1));
    // A word at 0xFFD would cover 0xFFD to 0x1000, one byte too far. The copy to 0xF80 has room
    // for 4096 - 3968 = 128 of its 256 bytes.
    writeList(kList, {{0xBC000FFD, 0x11223344}, // a word write across DMEM's end: dropped
                      {0xBC000014, 0x0000FFFE}, // clip ratio |-2|
                      {0x010F80FF, source},     // 256 bytes to 0xF80: the part past 4096 is cut
                      {0x021000FF, 0x7FFFF8},   // a stream whose chunk word ends RDRAM
                      {0x010FF0FF, 0},          // 256 stream bytes to 0xFF0
                      {0x0110007F, 0x7F000000}, // 127 DMEM records: past the buffer
                      {0xB8000000, 0}});
    // Goes up after the list and source are written: once the guard holds the memory, the test's
    // own writes would have to go through the plugin's view.
    GuardedMemory guarded(memory);
    ASSERT_TRUE(guarded.ready());
    rsptest::LogWatch log;
    processDisplayList();
    EXPECT_EQ(geometryState.clipRatio, 2u);
    EXPECT_EQ(dmem().read8(0xF80), 1);
    // The last byte that fits is source byte 127, whose value is 128. The later stream copy to
    // 0xFF0 left it as it was.
    EXPECT_EQ(dmem().read8(0xFFF), 0x80);
    EXPECT_NE(log.added().find("outside memory"), std::string::npos);
}

TEST_F(DmemStateTest, LightAndBoxCountsAtTheirMaximumStayInsideDmem) {
    constexpr u32 records = 0x300000;
    for (u32 i = 0; i < 256; ++i)
        scene.write8(records + i, static_cast<u8>(i * 7));
    for (u32 k = 0; k < 32; ++k)
        geomtest::placeVertex(slot(k), 0, 0, 0.5f, 1.0f);
    GuardedMemory guarded(memory);
    ASSERT_TRUE(guarded.ready());
    for (u32 v = 0; v < 128; ++v)
        setDmem(0x480 + 4 * v, 0x80808080);
    // The light count is a whole byte from DMEM, so nothing but the reader's own bound keeps 127
    // lights from running past the end.
    dmem().write8(DMEM_LIGHT_COUNT, 0x7F);
    for (u32 i = 0xB00; i < DMEM_SIZE; i += 4)
        setDmem(i, 0x7F7F7F02); // point lights everywhere
    setDmem(DMEM_VIEWPORT_SCALE, 0x02800200);
    // Particle sprites: one group, 255 hiding boxes.  Words written after the guard took the
    // memory over go through the plugin's view.
    const std::vector<u32> words = {0x05010100, 0x00000024, records,    0xFFFFFFFF, 0x00010001,
                                    0,          0x00100010, 0x00010001, 0xFFFFFFFF, 0x000000FF};
    std::vector<SceneCommand> list = {{0x01248000, 0x7F000000},  // lit form
                                      {0x01648000, 0x7F000000}}; // selected-light form
    // The words are taken in pairs as commands, so their number has to stay even.
    for (size_t i = 0; i < words.size(); i += 2)
        list.push_back({words[i], words[i + 1]});
    list.push_back({0xB8000000, 0});
    // The empty first entry stands for the chunk header, which writeList isn't there to supply.
    std::vector<SceneCommand> all = {{0, 0}};
    all.insert(all.end(), list.begin(), list.end());
    for (size_t i = 0; i < all.size(); ++i) {
        rdram().write32(kList + 8 * static_cast<u32>(i), all[i].w0);
        rdram().write32(kList + 8 * static_cast<u32>(i) + 4, all[i].w1);
    }
    processDisplayList();
    // The real check is that the run came back without a fault; level 0 shows that the list ended
    // normally.
    EXPECT_EQ(rspState.pcIndex, 0u);
    SUCCEED() << "no access past DMEM";
}

// The three cases cover an update whose respawning has to come to an end, records with only 128
// bytes of RDRAM left, and a mask address beyond RDRAM.
TEST_F(DmemStateTest, ParticleUpdateEndsAndWritesOnlyInsideRdram) {
    struct Case {
        const char* name;
        u32 records, mask;
        u32 flags;
    };
    const u32 end = static_cast<u32>(memory.rdramBytes.size());
    const Case cases[] = {
        {"respawning with a life step past 4096", 0x300000, 0x300200, 0x4000},
        {"records at RDRAM's end", end - 128, 0x300200, 0},
        {"mask past RDRAM", 0x300000, 0xFFFFF0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedMemory guarded(memory);
        ASSERT_TRUE(guarded.ready());
        // The test itself may not write to a mask address that lies outside RDRAM.
        if (c.mask < end)
            rdram().write32(c.mask, 0x0000000F);
        for (u32 k = 0; k < 4; ++k) {
            dmem().write16(0xB00 + 8 * k, 100);
            // Rate 0x1000 counts as 1.0 in 1/4096, so step 0x2000 gives 0x1000 * 0x2000 / 4096 =
            // 8192, twice 4096.
            dmem().write16(0xB02 + 8 * k, 0x1000); // life rate: 8192 a step
        }
        const std::vector<SceneCommand> list = {
            {0, 0},
            {0x05002000, 0x31000027}, // step 0x2000, life records at 0x310000
            {c.records, c.mask},
            {0x00010001, c.flags},
            {0xB8000000, 0}};
        for (size_t i = 0; i < list.size(); ++i) {
            rdram().write32(kList + 8 * static_cast<u32>(i), list[i].w0);
            rdram().write32(kList + 8 * static_cast<u32>(i) + 4, list[i].w1);
        }
        processDisplayList();
        EXPECT_EQ(rspState.pcIndex, 0u);
    }
}

// Builds the command sequence and the descriptor that the strip tests share. The descriptor has to
// be in DMEM before the row command runs.
class DmemStripTest : public DmemStateTest {
  protected:
    static constexpr u32 kDescriptor = 0x300; // past the rows' points
    static constexpr u32 kBlockA = 0x900, kBlockB = 0xA00;
    static constexpr u32 kRows = 0x320000;

    // Set-up and update commands, then a row command of the blend form with the masks.
    std::vector<SceneCommand> stripList(u16 mask0, u16 mask1, u8 firstPoint, u8 lastPoint) {
        // The set-up takes eight commands, this one and seven empty ones; the update takes two and
        // the row three. A test that inserts a command counts on this layout.
        std::vector<SceneCommand> list = {{0x05000000, 0x0000000F}};
        for (int i = 0; i < 7; ++i)
            list.push_back({0, 0});
        list.push_back({0x05010000, 0x0000000F}); // update: e = 1, f = 0
        list.push_back({0, 0});
        list.push_back({0x05000000 | kDescriptor, 0x0002FF09}); // row offset 0, step 2
        list.push_back({0x00000000, u32{mask0} << 16 | mask1});
        // The top byte of each word is a point number and the lower 24 bits are a row address, so
        // kRows has to fit in 24 bits.
        list.push_back({u32{firstPoint} << 24 | kRows, u32{lastPoint} << 24 | kRows});
        return list;
    }
    void writeDescriptor() {
        const u16 halves[16] = {kBlockA, 0, 2, 4,  kBlockB, 2, 4,  6,
                                0x600,   6, 8, 10, 0x600,   8, 10, 12};
        for (u32 i = 0; i < 16; ++i)
            dmem().write16(kDescriptor + 2 * i, halves[i]);
    }
};

// A mask's low byte marks cells from its top bit down, and a set bit in the high byte ends the
// walk before that cell. 0x0080 draws one cell of two triangles and leaves offset 2; 0x00C0 draws
// two cells and leaves 4; 0x8080 stops before the first.
TEST_F(DmemStripTest, MaskWalkDrawsTheMarkedCells) {
    struct Case {
        const char* name;
        u16 mask0, mask1;
        size_t triangles;
        u8 rowOffset; // where the walk leaves it
    };
    const Case cases[] = {{"one step of triangles 0 and 1", 0x0080, 0x0000, 2, 2},
                          {"ended at once", 0x8080, 0x0000, 0, 0},
                          {"two steps", 0x00C0, 0x0000, 4, 4},
                          {"both masks", 0x0080, 0x0080, 4, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink.triangleLists.clear();
        for (u32 k = 0; k < 8; ++k)
            geomtest::placeVertex(slot(k), 0.1f * k, 0.1f * k, 0.5f, 1.0f);
        writeDescriptor();
        // Points 1 to 0 make an empty range, so the case is about the mask walk alone.
        std::vector<SceneCommand> list = stripList(c.mask0, c.mask1, 1, 0);
        list.push_back({0xB8000000, 0});
        runList(list);
        // Triangles are summed over all draws, since how they are split into draws doesn't matter
        // here.
        size_t drawn = 0;
        for (const auto& draw : sink.triangleLists)
            drawn += draw.vertices.size() / 3;
        EXPECT_EQ(drawn, c.triangles);
        EXPECT_EQ(chunkedState.strip.rowOffset, c.rowOffset);
        EXPECT_EQ(dmem().read8(DMEM_STRIP_SETUP_DONE), 0xFF);
    }
}

// Drawing a cell runs a command pair from DMEM, and that pair draws the cell again. Only a limit
// on the nesting ends this; the limit is logged and the depth has to unwind to 0.
TEST_F(DmemStripTest, CommandPairThatDrawsTheStripAgainIsBounded) {
    for (u32 k = 0; k < 8; ++k)
        geomtest::placeVertex(slot(k), 0.1f * k, 0.1f * k, 0.5f, 1.0f);
    writeDescriptor();
    for (u32 at = 0xB00; at < 0xC00; at += 4)
        setDmem(at, 0xFFFFFFFF); // colours with alpha: selector 0x10
    // The pair of selector 0x10 draws the strip's cell again, which picks the same pair.
    setDmem(0xE60, 0xBE000010);
    setDmem(0xE68, 0xBE000010);
    std::vector<SceneCommand> list = stripList(0x0080, 0, 1, 0);
    // Index 10 is behind the 8 set-up and 2 update commands, so the colour base is in place just
    // before the row uses it.
    list.insert(list.begin() + 10, {0xBC000DB8, 0x00100000}); // colour base 0x10
    list.push_back({OP_RECORD << 24, 0});
    list.push_back({0xB8000000, 0});
    rsptest::LogWatch log;
    runRecorded(list);
    ASSERT_EQ(seen().size(), 1u) << "the list goes on after the row";
    EXPECT_EQ(chunkedState.nestingDepth, 0u);
    EXPECT_NE(log.added().find("nested"), std::string::npos);
    EXPECT_FALSE(sink.triangleLists.empty());
}

// Points 248 to 255 are eight points. An 8-bit counter tested against 255 would wrap to 0 and
// never pass the end.
TEST_F(DmemStripTest, RowWithTheLastPointAtTheTopOfItsByteEnds) {
    writeDescriptor();
    std::vector<SceneCommand> list = stripList(0x0080, 0, 248, 255);
    list.push_back({0xB8000000, 0});
    runList(list);
    EXPECT_EQ(rspState.pcIndex, 0u);
}

// Calls the shading directly, without a list. It reads colours at the point and 120 bytes on, and
// writes the results 240 and 360 bytes on.
TEST_F(DmemStripTest, WavePointWithoutRampsKeepsItsColours) {
    dmem().write32(0x900, 0xFFFFFF00);
    dmem().write32(0x900 + 120, 0xFFFFFF00);
    dmem().write16(0xE20, 4096); // wave base height
    const StripShade shade;      // ramps and far factor 0
    EXPECT_EQ(shadeWavePoint(0x900, shade), 1023);
    // With all ramps zero, each 0xFF channel loses only one or two steps, to 0xFE and 0xFD.
    EXPECT_EQ(dmemWord(0x900 + 240), 0xFEFEFE00u);
    EXPECT_EQ(dmemWord(0x900 + 360), 0xFDFDFD01u);
}

} // namespace

namespace {

// Random chunked lists of both types with the families' opcodes, DMEM offsets near 0xFFF and
// counts at their maximum, over DMEM and RDRAM that end at a page without access.
TEST(ChunkedRandomLists, HostileListsStayInsideTheirMemory) {
    // 4 MiB of RDRAM, while a 24-bit address reaches 16 MiB, so many random addresses fall outside
    // it.
    rsptest::RspTestMemory memory(0x400000);
    restoreBuiltInCommandFamilies();
    testsupport::RecordingPrimitiveSink sink;
    // The seed is fixed, so a failing round comes back with the same number. All rounds draw from
    // one generator: adding or removing a draw changes every list after it.
    std::mt19937 random(0x2526);
    // One row for each type, 24 entries each. An opcode listed more than once is drawn more often,
    // as 0x05 is four times for type 26.
    const u32 opcodes[2][24] = {
        {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xB3, 0xB4, 0xB5, 0xB6,
         0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xE4, 0xF6, 0x05},
        {0x00, 0x01, 0x01, 0x01, 0x02, 0x05, 0x05, 0x05, 0x06, 0x07, 0xB4, 0xB5,
         0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBE, 0xBF, 0xE4, 0xBC, 0x05}};
    // Low bytes that select the operation of command 0x05, among them 15 for strip set-up, 9 for a
    // row, 36 for particle sprites and 39 for particle update.
    const u32 specials[] = {9, 12, 15, 21, 24, 36, 39, 79};
    const u32 rdramSize = static_cast<u32>(memory.rdramBytes.size());
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const u32 type = round % 2 == 0 ? MICROCODE_TYPE25 : MICROCODE_TYPE26;
        // State left by the round before must not reach this one, so the globals are reset before
        // the type is installed.
        resetGeometryState();
        resetRdpState();
        rspState = RspState{};
        MicrocodeRecord record;
        record.type = type;
        commandTable.currentMicrocode = nullptr;
        installMicrocode(record);
        host::SceneTask task;
        task.displayList = 0x100000 + (random() & 0xFFF8);
        memory.scene.writeTask(task);
        // The state names the same microcode as the task, so the list start keeps the type
        // installed above.
        rspState.microcodeAddress = task.microcodeText;
        rspState.microcodeDataAddress = task.microcodeData;
        // Addresses: anywhere, near the end of RDRAM, or at 24 bits past it.
        const auto address = [&]() -> u32 {
            switch (random() % 4) {
            case 0:
                // A draw of 0 gives the first address past the end, the others the last 63 groups
                // of 8 bytes.
                return rdramSize - 8 * (random() % 64);
            case 1:
                return random() & 0xFFFFFF;
            default:
                // Half the addresses point back into the list itself, so calls and jumps often
                // meet commands again and can form loops.
                return task.displayList + 8 * (random() % 300);
            }
        };
        // Starts at 1 because entry 0 is the chunk header, whose next-chunk address is written
        // after the loop.
        for (u32 i = 1; i < 300; ++i) {
            const u32 op = opcodes[type == MICROCODE_TYPE26][random() % 24];
            u32 w0 = op << 24 | (random() & 0xFFFFFF), w1 = random();
            // A word access at 0xFFD or above would then cross DMEM's end.
            if (random() % 3 == 0)
                w0 = (w0 & 0xFFFFF000) | (0xFF0 + random() % 16); // DMEM offsets near 0xFFF
            if (random() % 3 == 0)
                w0 |= 0xFF; // counts and lengths at their maximum
            if (op == 0x05 && type == MICROCODE_TYPE26)
                w1 = (w1 & 0xFFFFFF00) | specials[random() % 8];
            // Comes last, so it can replace the selector just set for 0x05. Opcodes 0x02, 0x06 and
            // 0x07 always get an address, the others one time in four.
            if (op == 0x06 || op == 0x07 || op == 0x02 || random() % 4 == 0)
                w1 = address();
            memory.scene.write32(task.displayList + 8 * i, w0);
            memory.scene.write32(task.displayList + 8 * i + 4, w1);
        }
        memory.scene.write32(task.displayList, address());
        // Stops 0x40 bytes short to leave the task at DMEM's end as written. About half the words
        // are cut to 12 bits, so that they work as DMEM offsets.
        for (u32 offset = 0; offset < DMEM_SIZE - 0x40; offset += 4)
            memory.scene.writeDmem32(offset, random() % 2 == 0 ? random() : random() & 0xFFF);
        chunkedtest::GuardedMemory guarded(memory);
        ASSERT_TRUE(guarded.ready());
        processDisplayList();
        // A random list need not end at level 0, so only the stack's bound is checked. Coming back
        // at all shows that its loops were cut off.
        EXPECT_LT(rspState.pcIndex, RSP_PC_STACK_SIZE);
        EXPECT_EQ(chunkedState.nestingDepth, 0u);
    }
}

} // namespace
