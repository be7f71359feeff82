// Microcode detection and installation: the CRC table, signature texts, the record list and the
// install.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandTable.h"
#include "core/GeometryState.h"
#include "core/Microcode.h"
#include "core/ucodes/CommandFamilies.h"
#include "tests/core/RspTestMemory.h"

namespace {

using host::signatureText;
using rsptest::RspTestMemory;

// Lays out a made-up microcode in simulated RDRAM, runs detection on it, and checks the global
// state that results: the record list and handlers in commandTable, plus microcodeConstants and
// geometryState. Detection tries the CRC of the code first and falls back to the signature text in
// the data segment, so the tests steer it by forging one or the other. The fixture registers
// marker installers in place of real command families, which shows which type was installed and
// how often. Two tests skip RDRAM and query the CRC table and the signature parser directly.
constexpr uint32_t kText = 0x100000;
constexpr uint32_t kData = 0x101000;

// The log sits outside the fixture because recordingInstaller is a free function with no fixture
// to reach. It outlives a test, so SetUp has to empty it.
std::vector<uint32_t>& installedTypes() {
    static std::vector<uint32_t> types;
    return types;
}
int& rdpInstalls() {
    static int count = 0;
    return count;
}
// The bodies are empty because tests tell these handlers apart by address alone.
void familyMarker(u32, u32) {}
void half1Marker(u32, u32) {}
void half2Marker(u32, u32) {}
// Leaves two traces: the log shows how often and for which type it ran, and slot 0x01 shows that
// its handler survived the rest of the install.
void recordingInstaller(u32 type) {
    installedTypes().push_back(type);
    commandTable.handlers[0x01] = familyMarker;
}
void rdpMarker(u32, u32) {}
void recordingRdpInstaller() {
    ++rdpInstalls();
    commandTable.handlers[0xE9] = rdpMarker;
}

class MicrocodeTest : public ::testing::Test {
  protected:
    // Clears first so that no family registered earlier can answer, then claims types 0 to 28 with
    // one installer. The half handlers are registered separately from the family because a shifted
    // microcode puts them at other opcodes.
    void SetUp() override {
        clearCommandFamilies();
        registerCommandFamily("recording",
                              {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28},
                              recordingInstaller);
        registerRdpCommandInstaller(recordingRdpInstaller);
        registerRdpHalfHandlers(half1Marker, half2Marker);
        installedTypes().clear();
        rdpInstalls() = 0;
    }
    // Registrations are global, so the markers would otherwise stay in place for later tests in
    // the same process.
    void TearDown() override { clearCommandFamilies(); }

    // Code that matches no table CRC and a data segment holding text.
    void layOut(const std::string& text, uint32_t text_address = kText, uint32_t data = kData) {
        // 0x01234567 is in no table row, which forces detection on to the text.
        memory.scene.forgeMicrocodeText(text_address, 0x01234567);
        memory.scene.writeMicrocodeData(data, 0x800, text);
    }

    RspTestMemory memory;
};

// Built by position in detectionCases, so changing the field order silently changes what the rows
// mean.
struct Expected {
    uint32_t type;
    bool noNearClip, negativeY, shifted, rejection, cullBoth, texPersp, variantH;
};

struct DetectionCase {
    const char* name;
    uint32_t crc;     // a table CRC, or 0 to use the text
    std::string text; // signature text (used when crc is 0)
    Expected expected;
};

// Flags as the CRC table or the signature rules give them.
std::vector<DetectionCase> detectionCases() {
    // In field order: negativeY, cullBoth and texPersp are true and the rest false. Rows found by
    // text start from this and change what their name or version implies.
    const Expected textDefaults{0, false, true, false, false, true, true, false};
    auto byText = [&](uint32_t type) {
        Expected e = textDefaults;
        e.type = type;
        return e;
    };
    // Takes the three flags that differ between CRC rows and fixes the others. For example
    // byCrc(3, true, true, true) gives type 3 with noNearClip, negativeY and shifted set,
    // rejection off, cullBoth and texPersp on.
    auto byCrc = [](uint32_t type, bool nnc, bool negY, bool shifted) {
        return Expected{type, nnc, negY, shifted, false, true, true, false};
    };
    Expected f3dexNoN = byText(2);
    f3dexNoN.noNearClip = true;
    // Expects noNearClip although the F3DFLX text has no ".NoN" in it: here the name alone implies
    // the flag.
    Expected flx = byText(23);
    flx.noNearClip = true;
    // The four S2DEX text rows turn texPersp off. Type 7 found by CRC keeps it on, so the flag
    // follows the way of detection and not just the type.
    Expected s2d = byText(6);
    s2d.texPersp = false;
    Expected s2d2 = byText(7);
    s2d2.texPersp = false;
    Expected s2d103 = byText(27);
    s2d103.texPersp = false;
    Expected s2d105 = byText(28);
    s2d105.texPersp = false;
    // The two ".Rej" names differ: F3DLX.Rej loses cullBoth and keeps texPersp, while F3DLP.Rej
    // does the reverse.
    Expected lxRej = byText(1);
    lxRej.noNearClip = true;
    lxRej.rejection = true;
    lxRej.cullBoth = false;
    Expected lpRej = byText(2);
    lpRej.noNearClip = true;
    lpRej.rejection = true;
    lpRej.texPersp = false;
    // The trailing H counts for F3DEX 2.04H only; the F3DZEX rows also end in H but expect
    // variantH false.
    Expected v2h = byText(2);
    v2h.variantH = true;
    // Each pair in signatureText is a position and the words placed there, so {31, "2.06"} puts
    // '2' at 31 and '6' at 34. The last row gives a text that alone would mean type 17 together
    // with a table CRC for type 0. It expects type 0 with negativeY false, so neither the type nor
    // the flags may come from the text.
    return {
        {"sw", 0, signatureText({{4, "SW Version 2.0"}}), byText(0)},
        {"f3d_v1", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}), byText(1)},
        {"f3d_095", 0, signatureText({{4, "Gfx ucode"}, {14, "F3D"}, {28, "0.95"}}), byText(1)},
        {"f3d_096", 0, signatureText({{4, "Gfx ucode"}, {14, "F3D"}, {28, "0.96"}}), byText(1)},
        {"f3d_v2_nonear", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DEX.NoN"}, {31, "2.05"}}),
         f3dexNoN},
        {"f3d_v2_h", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {31, "2.04H"}}), v2h},
        {"type3", 0x771CE0C4, "", byCrc(3, true, true, true)},
        {"l3d_v1", 0, signatureText({{4, "Gfx ucode"}, {14, "L3DEX"}, {24, "1.23"}}), byText(4)},
        {"l3d_v2", 0, signatureText({{4, "Gfx ucode"}, {14, "L3DEX"}, {22, "2.08"}}), byText(5)},
        {"s2d_v1", 0, signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {21, "1.07"}}), s2d},
        {"s2d_v2", 0, signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {20, "2.04"}}), s2d2},
        {"type7_crc", 0x02C399DD, "", byCrc(7, false, true, false)},
        {"type8", 0x1C4F7869, "", byCrc(8, true, true, false)},
        {"type9", 0x6E6FC893, "", byCrc(9, false, true, true)},
        {"type10", 0xBDE9D1FB, "", byCrc(10, false, true, true)},
        {"type11", 0x302BCA09, "", byCrc(11, true, true, false)},
        {"type12", 0x94C4C833, "", byCrc(12, false, true, true)},
        {"type13", 0x1B4ACE88, "", byCrc(13, true, true, false)},
        {"type14", 0x2BDCFC8A, "", byCrc(14, false, true, false)},
        {"zsortp", 0, signatureText({{4, "Gfx ucode"}, {14, "ZSortp"}, {28, "0.33"}}), byText(15)},
        {"type16", 0x2EDEE7BE, "", byCrc(16, false, true, true)},
        {"f3dzex_6", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2.06H"}}),
         byText(17)},
        {"f3dzex_other", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2.08H"}}),
         byText(18)},
        {"f3dtexa", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DTEX/A"}, {28, "1.23"}}),
         byText(19)},
        {"type20", 0xD0A1AA3D, "", byCrc(20, false, true, false)},
        {"type21", 0xE44DF568, "", byCrc(21, true, true, false)},
        {"f3dam", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DAM"}, {31, "2"}}), byText(22)},
        {"f3dflx", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DFLX"}, {31, "2"}}), flx},
        {"zsortboss", 0x6A76F8DD, "", byCrc(24, false, false, false)},
        {"type25", 0xDA51CCDB, "", byCrc(25, false, false, false)},
        {"type26", 0x6859BF8E, "", byCrc(26, false, false, false)},
        {"s2d_103", 0, signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {21, "1.03"}}), s2d103},
        {"s2d_105", 0, signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {21, "1.05"}}), s2d105},
        {"lx_rej", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DLX.Rej"}, {28, "1.21"}}), lxRej},
        {"lp_rej", 0, signatureText({{4, "Gfx ucode"}, {14, "F3DLP.Rej"}, {31, "2.07"}}), lpRej},
        {"crc_beats_text", 0xE01E14BE,
         signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2.06"}}),
         Expected{0, false, false, false, false, true, true, false}},
    };
}

// The install table of each type: stack limit and hardware lighting.
struct InstallRow {
    int32_t dlStackSize;
    bool hwLighting;
};
// The index is the type, so the order of the rows is part of the data: type 13, for instance,
// reads {18, false}.
constexpr InstallRow kInstallRows[29] = {
    {10, true},  {18, true},  {18, true},  {10, false}, {18, false}, {18, false},
    {18, false}, {18, false}, {10, true},  {10, false}, {10, false}, {10, true},
    {10, true},  {18, false}, {10, true},  {10, true},  {10, true},  {18, true},
    {18, false}, {18, true},  {10, false}, {18, false}, {18, true},  {18, true},
    {10, true},  {10, false}, {10, false}, {18, false}, {18, false},
};

// Names the types expected to use the bit values 0x200000, 1 and 0x600 instead of 0x200, 4 and
// 0x3000 for smooth shading, matrix push and cull-both.
bool secondFamilyLayout(uint32_t type) {
    for (uint32_t t : {2u, 5u, 7u, 13u, 17u, 18u, 21u, 22u, 23u})
        if (t == type)
            return true;
    return false;
}

TEST_F(MicrocodeTest, EveryTypeIsDetectedAndInstalledWithItsFlags) {
    for (const DetectionCase& c : detectionCases()) {
        SCOPED_TRACE(c.name);
        // All cases share the same addresses and size, so without this the record of the previous
        // case would be found again. It also drops the current microcode; otherwise neighbouring
        // rows of one type, such as the three of type 1, would not install again.
        clearDetectedMicrocodes();
        installedTypes().clear();
        if (c.crc != 0)
            memory.scene.forgeMicrocodeText(kText, c.crc);
        else
            memory.scene.forgeMicrocodeText(kText, 0x01234567);
        // CRC rows get a text with an 'R' but no known name, so their type can come from the CRC
        // alone.
        memory.scene.writeMicrocodeData(kData, 0x800,
                                        c.text.empty() ? "RSP no signature here" : c.text);
        // Checks the forged CRC itself, so that a bad setup is not mistaken for a detection error.
        ASSERT_EQ(memory.scene.microcodeTextCrc(kText), c.crc != 0 ? c.crc : 0x01234567u);
        // Any nonzero value will do: type 8 must reset both offsets, which would go unnoticed if
        // they started at 0.
        geometryState.vertexAddressOffset = 7;
        geometryState.matrixAddressOffset = 7;
        detectMicrocode(kText, kData, 0x800);

        const MicrocodeRecord* r = commandTable.currentMicrocode;
        ASSERT_NE(r, nullptr);
        const Expected& e = c.expected;
        EXPECT_EQ(r->type, e.type);
        EXPECT_EQ(r->noNearClip, e.noNearClip);
        EXPECT_EQ(r->negativeY, e.negativeY);
        EXPECT_EQ(r->shiftedRdpHalfOpcodes, e.shifted);
        EXPECT_EQ(r->rejection, e.rejection);
        EXPECT_EQ(r->cullBoth, e.cullBoth);
        EXPECT_EQ(r->texturePerspFromOtherMode, e.texPersp);
        EXPECT_EQ(r->variantH, e.variantH);

        // Comparing the whole log also proves that the installer ran exactly once.
        ASSERT_EQ(installedTypes(), std::vector<uint32_t>{e.type});
        EXPECT_EQ(commandTable.handlers[0x01], &familyMarker);
        EXPECT_EQ(commandTable.handlers[0xE9], &rdpMarker);
        EXPECT_EQ(commandTable.dlStackSize, kInstallRows[e.type].dlStackSize);
        EXPECT_EQ(commandTable.hwLightingSupported, kInstallRows[e.type].hwLighting);
        EXPECT_EQ(type13Microcode, e.type == 13);
        // Type 26 differs in this bit alone; its matrix push and cull bits below are those of the
        // first layout.
        EXPECT_EQ(microcodeConstants.smoothShadingBit, e.type == 26                 ? 4
                                                       : secondFamilyLayout(e.type) ? 0x200000
                                                                                    : 0x200);
        EXPECT_EQ(microcodeConstants.matrixPushBit, secondFamilyLayout(e.type) ? 1 : 4);
        EXPECT_EQ(microcodeConstants.cullBothBits, secondFamilyLayout(e.type) ? 0x600 : 0x3000);
        // The recording installer sets no opcode constants, so -1 is what remains when a family
        // has not supplied one.
        EXPECT_EQ(microcodeConstants.opTri1, -1);
        // Shifted types have both half opcodes one lower: half 1 goes from 0xB4 to 0xB3 and half 2
        // sits at 0xB2. Slot 0xB4 must then be a no-op.
        if (e.shifted) {
            EXPECT_EQ(commandTable.handlers[0xB4], &commandNoOp);
            EXPECT_EQ(commandTable.handlers[0xB3], &half1Marker);
            EXPECT_EQ(commandTable.handlers[0xB2], &half2Marker);
            EXPECT_EQ(microcodeConstants.opRdpHalf1, 0xB3);
            EXPECT_EQ(microcodeConstants.opRdpHalf2, 0xB2);
        }
        if (e.type == 6 || e.type == 27 || e.type == 28) {
            // The variant does not follow the type number: version 1.03 (type 27) is 0, 1.05 (type
            // 28) is 1 and 1.07 (type 6) is 2.
            EXPECT_EQ(s2dVariant, e.type == 6 ? 2u : e.type == 27 ? 0u : 1u);
            EXPECT_EQ(microcodeConstants.opSelectDisplayList, 0xB0);
        }
        if (e.type == 8) {
            EXPECT_EQ(geometryState.vertexAddressOffset, 0u);
            EXPECT_EQ(geometryState.matrixAddressOffset, 0u);
        }
        if (e.type == 7) {
            EXPECT_EQ(microcodeConstants.opSelectDisplayList, 4);
        }
    }
}

TEST_F(MicrocodeTest, SpecialTableIsSortedAndComplete) {
    size_t count = 0;
    const SpecialMicrocode* table = specialMicrocodes(&count);
    ASSERT_EQ(count, 36u);
    // The strict comparison rules out duplicate CRCs as well as wrong order.
    for (size_t i = 1; i < count; ++i)
        EXPECT_LT(table[i - 1].crc, table[i].crc);
    // Probes both ends of the table, then one value just below the first entry and one above the
    // last. Comparing addresses shows that the lookup returns the table's own entry.
    EXPECT_EQ(findSpecialMicrocode(0x02C399DD), &table[0]);
    EXPECT_EQ(findSpecialMicrocode(0xE62A706D), &table[35]);
    EXPECT_EQ(findSpecialMicrocode(0x02C399DC), nullptr);
    EXPECT_EQ(findSpecialMicrocode(0xFFFFFFFF), nullptr);
}

// Versions are read at fixed positions from the 'R': the same words elsewhere mean something else.
TEST(MicrocodeSignature, VersionPositionsAreFixed) {
    struct Case {
        std::string text;
        uint32_t type;
    };
    // Near misses show which position counts. "2.05" at 30 leaves no '2' at 31 and gives no type,
    // and a '6' at 35 instead of 34 turns F3DZEX_A into F3DZEX_B. In "L3DEX 2" the '2' lands at
    // 20, before the search begins, so the '1' at 30 decides. "1.03" at 20 instead of 21 is plain
    // S2D_V1.
    const Case cases[] = {
        {signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {29, "1.23"}}),
         MICROCODE_F3D_V2}, // its "2" sits at 31
        {signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {30, "2.05"}}), MICROCODE_NONE},
        {signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {31, "2.0"}, {35, "6"}}),
         MICROCODE_F3DZEX_B},
        {signatureText({{4, "Gfx ucode"}, {14, "F3DZEX"}, {34, "6"}}), MICROCODE_F3DZEX_A},
        // The digit search of L3D starts at 22, of S2D at 20.
        {signatureText({{4, "Gfx ucode"}, {14, "L3DEX 2"}, {30, "1"}}), MICROCODE_L3D_V1},
        {signatureText({{4, "Gfx ucode"}, {14, "L3DEX"}}, 22), MICROCODE_NONE},
        // The "1.03" test is made only when the first digit is '1'.
        {signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {20, "1.03"}}), MICROCODE_S2D_V1},
        {signatureText({{4, "Gfx ucode"}, {14, "S2DEX"}, {20, "3"}, {21, "1.03"}}), MICROCODE_NONE},
        {signatureText({{4, "Gfx ucode"}, {14, "XYZ"}}), MICROCODE_NONE},
        {signatureText({{4, "Gfy"}}), MICROCODE_NONE},
        {"RSP", MICROCODE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(identifyMicrocodeSignature(c.text.c_str()).type, c.type);
    }
}

TEST_F(MicrocodeTest, RecordsAreKeptPerAddressesAndSize) {
    layOut(signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}));
    memory.scene.forgeMicrocodeText(0x110000, 0x2BDCFC8A); // type 14
    detectMicrocode(kText, kData, 0x800);
    // The repeat must neither add a record nor install.
    detectMicrocode(kText, kData, 0x800);
    EXPECT_EQ(commandTable.microcodeList.size(), 1u);
    EXPECT_EQ(installedTypes(), std::vector<uint32_t>{1});

    // The same addresses with another data size are another microcode (same type: no new install).
    detectMicrocode(kText, kData, 0x7FF);
    // A new record was added, yet the installer stays quiet because the type is still 1.
    EXPECT_EQ(commandTable.microcodeList.size(), 2u);
    EXPECT_EQ(installedTypes(), std::vector<uint32_t>{1});

    // Switching to another microcode and back reinstalls from the list, newest first.
    detectMicrocode(0x110000, kData, 0x800);
    detectMicrocode(kText, kData, 0x800);
    EXPECT_EQ(commandTable.microcodeList.size(), 3u);
    EXPECT_EQ(installedTypes(), (std::vector<uint32_t>{1, 14, 1}));
    // New records go to the front, and finding an old one does not move it: type 14 stays first
    // while the current record is the oldest, at the back.
    EXPECT_EQ(commandTable.microcodeList.front().type, 14u);
    EXPECT_EQ(commandTable.currentMicrocode, &commandTable.microcodeList.back());

    clearDetectedMicrocodes();
    EXPECT_TRUE(commandTable.microcodeList.empty());
    EXPECT_EQ(commandTable.currentMicrocode, nullptr);
}

TEST_F(MicrocodeTest, UnknownMicrocodeKeepsThePreviousTable) {
    layOut(signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}));
    detectMicrocode(kText, kData, 0x800);
    // Kept to compare by address: adding the unknown record must not move or replace the current
    // one.
    const MicrocodeRecord* known = commandTable.currentMicrocode;
    // Starts after the known microcode is installed, so that only messages from the unknown one
    // are counted.
    rsptest::LogWatch log;
    memory.scene.forgeMicrocodeText(0x120000, 0x01234567);
    memory.scene.writeMicrocodeData(0x121000, 0x800, "no signature at all");
    detectMicrocode(0x120000, 0x121000, 0x800);
    EXPECT_EQ(commandTable.currentMicrocode, known);
    EXPECT_EQ(commandTable.handlers[0x01], &familyMarker);
    // The failed detection is still recorded, so the second call finds it in the list, but it does
    // not become current.
    EXPECT_EQ(commandTable.microcodeList.front().type, MICROCODE_NONE);
    // Again from the list: logged once more.
    detectMicrocode(0x120000, 0x121000, 0x800);
    const std::string added = log.added();
    size_t lines = 0;
    for (size_t at = added.find("[Vantorix]: error - unknown ucode!!!"); at != std::string::npos;
         at = added.find("[Vantorix]: error - unknown ucode!!!", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(installedTypes(), std::vector<uint32_t>{1});
}

TEST_F(MicrocodeTest, SameTypeReinstallChangesOnlyTheCurrentRecord) {
    memory.scene.forgeMicrocodeText(kText, 0x7D372819);    // type 0, not shifted
    memory.scene.forgeMicrocodeText(0x110000, 0x1F24CC84); // type 0, shifted
    memory.scene.writeMicrocodeData(kData, 0x800, "RSP");
    detectMicrocode(kText, kData, 0x800);
    // Acts as a witness: a full install resets unclaimed slots to no-ops, so the marker survives
    // only if the table was left alone.
    commandTable.handlers[0x42] = half1Marker; // a slot no install writes
    detectMicrocode(0x110000, kData, 0x800);
    EXPECT_EQ(commandTable.currentMicrocode->shiftedRdpHalfOpcodes, true);
    EXPECT_EQ(commandTable.handlers[0x42], &half1Marker);
    // Had the shift been applied, this slot would hold half1Marker.
    EXPECT_EQ(commandTable.handlers[0xB3], &commandNoOp)
        << "a change of the shift flag alone is not applied";
    EXPECT_EQ(microcodeConstants.opRdpHalf1, 0xB4);
    EXPECT_EQ(installedTypes(), std::vector<uint32_t>{0});
    EXPECT_EQ(rdpInstalls(), 1);
}

TEST_F(MicrocodeTest, FamilyThatIsNotRegisteredLeavesNoOps) {
    // Undoes what SetUp registered, including the RDP installer and the half handlers, so nothing
    // is left to fill a slot.
    clearCommandFamilies();
    layOut(signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}));
    // Plants an old handler that the install has to wipe even though no family follows.
    commandTable.handlers[0x01] = familyMarker;
    detectMicrocode(kText, kData, 0x800);
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    EXPECT_EQ(commandTable.currentMicrocode->type, 1u);
    for (CommandHandler handler : commandTable.handlers)
        EXPECT_EQ(handler, &commandNoOp);
    // The stack limit belongs to the type (row 1 of kInstallRows) and is applied without a family.
    EXPECT_EQ(commandTable.dlStackSize, 18);
}

TEST_F(MicrocodeTest, SignatureTextIsCutAfter255Characters) {
    // ".NoN" beyond the cut is not seen; one inside it is.
    std::string longText = signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {31, "2.05"}}, 300);
    // Covers characters 260 to 263, past the 255 that are kept.
    longText.replace(260, 4, ".NoN");
    layOut(longText);
    detectMicrocode(kText, kData, 0x800);
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    EXPECT_EQ(commandTable.currentMicrocode->type, 2u);
    EXPECT_FALSE(commandTable.currentMicrocode->noNearClip);

    longText.replace(250, 4, ".NoN");
    // Needs a new data address: with the old one and the same size, the first record would be
    // found in the list and the changed text would not be read.
    layOut(longText, kText, 0x130000);
    detectMicrocode(kText, 0x130000, 0x800);
    EXPECT_TRUE(commandTable.currentMicrocode->noNearClip);
}

TEST_F(MicrocodeTest, DataSegmentAtTheEndOfRdramIsReadOnlyAsFarAsRdram) {
    // Leaves 0x80 = 128 bytes up to the end of RDRAM, fewer than the 255 characters a signature
    // may take, so reading has to stop early and still recognise type 1.
    const uint32_t data = memory.scene.rdramSize() - 0x80;
    memory.scene.forgeMicrocodeText(kText, 0x01234567);
    memory.scene.writeMicrocodeData(
        data, 0x80, signatureText({{4, "Gfx ucode"}, {14, "F3DEX"}, {28, "1.23"}}), 0x10);
    detectMicrocode(kText, data, 0x7F);
    ASSERT_NE(commandTable.currentMicrocode, nullptr);
    EXPECT_EQ(commandTable.currentMicrocode->type, 1u);
}

} // namespace
