// Microcode detection by code CRC or signature text, and installation into the command table.
#include "core/Microcode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ByteOrder.h"
#include "core/CommandTable.h"
#include "core/Crc32.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/Log.h"
#include "core/PluginRandom.h"
#include "core/RspState.h"
#include "core/VideoOutput.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

// Works out which microcode a pair of code and data addresses holds and sets up the command table
// for it. detectMicrocode tries the records it already has, then the CRC of the code against this
// table, then the signature text in the data, and each path ends in installMicrocode. The records
// belong to commandTable.microcodeList, and currentMicrocode points at one of them, so that record
// must not be erased while it is installed. Installing replaces handlers, constants and per-type
// settings together, in an order that matters.
constexpr SpecialMicrocode specialTable[] = {
    {7, false, true, false, 0x02C399DD},   {1, false, false, true, 0x0ACE4C3F},
    {0, true, false, false, 0x16C3A775},   {13, true, true, false, 0x1B4ACE88},
    {8, true, true, false, 0x1C4F7869},    {0, false, false, true, 0x1F24CC84},
    {26, false, false, false, 0x23FEF05F}, {14, false, true, false, 0x2BDCFC8A},
    {16, false, true, true, 0x2EDEE7BE},   {11, true, true, false, 0x302BCA09},
    {0, false, true, false, 0x4AED6B3B},   {0, true, true, true, 0x54C558BA},
    {24, false, false, false, 0x553538CC}, {0, false, false, true, 0x55BE9BAD},
    {1, true, true, true, 0x637B4B58},     {26, false, false, false, 0x6859BF8E},
    {0, false, false, true, 0x6932365F},   {24, false, false, false, 0x6A76F8DD},
    {9, false, true, true, 0x6E6FC893},    {24, false, false, false, 0x75ED44CC},
    {0, true, false, true, 0x77195A68},    {3, true, true, true, 0x771CE0C4},
    {0, false, false, false, 0x7D372819},  {9, false, true, true, 0x8D91244F},
    {12, false, true, true, 0x94C4C833},   {28, false, true, false, 0x9DF31081},
    {20, false, true, false, 0xBAD437F2},  {10, false, true, true, 0xBDE9D1FB},
    {20, false, true, false, 0xD0A1AA3D},  {12, false, true, true, 0xD17906E2},
    {18, true, true, false, 0xD39A0D4F},   {0, false, false, true, 0xD3AB59B2},
    {25, false, false, false, 0xDA51CCDB}, {0, false, false, false, 0xE01E14BE},
    {21, true, true, false, 0xE44DF568},   {0, false, true, false, 0xE62A706D},
};
constexpr size_t specialCount = sizeof specialTable / sizeof specialTable[0];
static_assert(specialCount == 36);
// findSpecialMicrocode does a binary search, so a new row must go at its place in ascending CRC
// order, and the count asserted above must change with it.
static_assert(std::is_sorted(std::begin(specialTable), std::end(specialTable),
                             [](const SpecialMicrocode& a, const SpecialMicrocode& b) {
                                 return a.crc < b.crc;
                             }));

// A game that keeps moving its microcode would otherwise grow the list without end.
constexpr size_t maxDetectedMicrocodes = 256;
constexpr u32 maxSignatureLength = 255;
constexpr u32 dataCopySize = 2048;

// T at position p begins with s (p may lie past the end of T).
bool textAt(const char* text, size_t length, size_t position, const char* s) {
    // A position equal to length compares against the terminator, where strncmp stops, so short
    // texts are never read past their end.
    return position <= length && std::strncmp(text + position, s, std::strlen(s)) == 0;
}

bool charAt(const char* text, size_t length, size_t position, char c) {
    return position < length && text[position] == c;
}

// Gives 0 when no digit follows, which the callers treat as no known version.
char firstDigitFrom(const char* text, size_t length, size_t position) {
    for (size_t i = position; i < length; ++i)
        if (text[i] >= '0' && text[i] <= '9')
            return text[i];
    return 0;
}

// Types listed here get the second set of matrix, shading and culling bits and RDP half opcodes in
// setLayoutConstants; the others keep the defaults of MicrocodeConstants.
bool isSecondFamilyLayout(u32 type) {
    switch (type) {
    case MICROCODE_F3D_V2:
    case MICROCODE_L3D_V2:
    case MICROCODE_S2D_V2:
    case MICROCODE_TYPE13:
    case MICROCODE_F3DZEX_A:
    case MICROCODE_F3DZEX_B:
    case MICROCODE_TYPE21:
    case MICROCODE_F3DAM:
    case MICROCODE_F3DFLX:
        return true;
    default:
        return false;
    }
}

// One row per type, found by using the type number as index, so the order of the rows is fixed:
// type 3 reads {10, false}. A row left off the end would still compile and read as a stack size of
// 0.
struct InstallRow {
    s32 dlStackSize;
    bool hwLighting;
};

// dlStackSize and hardware-lighting support per type.
constexpr InstallRow installRows[MICROCODE_TYPE_COUNT] = {
    {10, true},  {18, true},  {18, true},  {10, false}, {18, false}, {18, false},
    {18, false}, {18, false}, {10, true},  {10, false}, {10, false}, {10, true},
    {10, true},  {18, false}, {10, true},  {10, true},  {10, true},  {18, true},
    {18, false}, {18, true},  {10, false}, {18, false}, {18, true},  {18, true},
    {10, true},  {10, false}, {10, false}, {18, false}, {18, false},
};

// The family's bits and default opcodes, before the family installer writes its own.
void setLayoutConstants(u32 type) {
    // Starts from a fresh record and assigns it whole at the end, so no bit or opcode of the
    // previous microcode survives a switch.
    MicrocodeConstants c;
    if (isSecondFamilyLayout(type)) {
        c.matrixProjectionBit = 4;
        c.matrixLoadBit = 2;
        c.matrixPushBit = 1;
        c.smoothShadingBit = 0x200000;
        c.cullFrontBit = 0x200;
        c.cullBackBit = 0x400;
        c.cullBothBits = 0x600;
        c.opRdpHalf1 = 0xE1;
        c.opRdpHalf2 = 0xF1;
    }
    if (type == MICROCODE_TYPE26)
        c.smoothShadingBit = 4;
    if (type == MICROCODE_S2D_V1 || type == MICROCODE_S2D_V103 || type == MICROCODE_S2D_V105)
        c.opSelectDisplayList = 0xB0;
    else if (type == MICROCODE_S2D_V2)
        c.opSelectDisplayList = 4;
    microcodeConstants = c;
}

void applyClampMode(const MicrocodeRecord& record) {
    videoOutput().setNearClipping(record.noNearClip);
}

} // namespace

// The rows are static and stay owned by this file; count may be null when the caller does not need
// it.
const SpecialMicrocode* specialMicrocodes(size_t* count) {
    if (count != nullptr)
        *count = specialCount;
    return specialTable;
}

const SpecialMicrocode* findSpecialMicrocode(u32 crc) {
    // lower_bound stops at the first row whose CRC is not below the wanted one, so equality must
    // still be tested, and the end must be ruled out before the row is read.
    const SpecialMicrocode* it =
        std::lower_bound(std::begin(specialTable), std::end(specialTable), crc,
                         [](const SpecialMicrocode& e, u32 value) { return e.crc < value; });
    return it != std::end(specialTable) && it->crc == crc ? it : nullptr;
}

u32 microcodeTextCrc(u32 textAddress) {
    const EmulatedMemory memory = rdram();
    // Drops the top three address bits, so 0x80001000 and 0xA0001000 both become offset 0x1000.
    const u32 address = textAddress & 0x1FFFFFFF;
    // The CRC needs all 4096 bytes in RDRAM. The 0 returned otherwise matches no row of the
    // special table, so detection goes on to the signature text.
    if (!memory.contains(address, 4096))
        return 0;
    // Host memory order on purpose: the table's CRCs were taken over the words as the host stores
    // them.
    return crc32Bytes(memory.hostBase() + address, 4096);
}

// Tests names and versions at fixed character positions: in "RSP Gfx ucode F3DEX", "Gfx" begins at
// 4 and "F3D" at 14. A text that fits no known pattern leaves the type as SignatureResult starts
// it or sets it to MICROCODE_NONE.
SignatureResult identifyMicrocodeSignature(const char* text) {
    SignatureResult r;
    const size_t n = std::strlen(text);
    if (textAt(text, n, 4, "SW")) {
        r.type = MICROCODE_SW;
        return r;
    }
    if (!textAt(text, n, 4, "Gfx"))
        return r;
    r.noNearClip = std::strstr(text, ".NoN") != nullptr;
    r.rejection = std::strstr(text, ".Rej") != nullptr;
    if (textAt(text, n, 14, "F3D")) {
        // Stays MICROCODE_NONE unless a version is found at position 28 or 31; the branches below
        // that name their own type ignore it.
        u32 version = MICROCODE_NONE;
        if (charAt(text, n, 28, '1') || textAt(text, n, 28, "0.95") ||
            textAt(text, n, 28, "0.96")) {
            version = MICROCODE_F3D_V1;
        } else if (charAt(text, n, 31, '2')) {
            version = MICROCODE_F3D_V2;
            if (charAt(text, n, 35, 'H'))
                r.variantH = true;
        }
        // The named variants must be tested before the plain F3D case at the end, which would
        // accept them all, since each of them begins with F3D.
        if (textAt(text, n, 14, "F3DFLX")) {
            r.type = MICROCODE_F3DFLX;
            r.noNearClip = true;
        } else if (textAt(text, n, 14, "F3DZEX")) {
            // Clears the flag that an H at position 35 may have set during the version test above.
            r.variantH = false;
            r.type = charAt(text, n, 34, '6') ? MICROCODE_F3DZEX_A : MICROCODE_F3DZEX_B;
        } else if (textAt(text, n, 14, "F3DTEX/A")) {
            r.type = MICROCODE_F3DTEXA;
        } else if (textAt(text, n, 14, "F3DAM")) {
            r.type = MICROCODE_F3DAM;
        } else if (textAt(text, n, 14, "F3DLX.Rej")) {
            r.noNearClip = true;
            r.cullBoth = false;
            r.type = version;
        } else if (textAt(text, n, 14, "F3DLP.Rej")) {
            r.texturePerspFromOtherMode = false;
            r.noNearClip = true;
            r.type = version;
        } else {
            r.type = version;
        }
    } else if (textAt(text, n, 14, "L3D")) {
        // The search starts past the name, so the 3 of "L3D" at position 15 is not taken for the
        // version.
        const char digit = firstDigitFrom(text, n, 22);
        r.type = digit == '1' ? MICROCODE_L3D_V1 : digit == '2' ? MICROCODE_L3D_V2 : MICROCODE_NONE;
    } else if (textAt(text, n, 14, "S2D")) {
        // Starts at 20 to skip the 2 of "S2D". The exact versions are looked for at position 21
        // only, and any other text whose first digit is 1 becomes the general version 1 type.
        const char digit = firstDigitFrom(text, n, 20);
        if (digit == '1')
            r.type = textAt(text, n, 21, "1.03")   ? MICROCODE_S2D_V103
                     : textAt(text, n, 21, "1.05") ? MICROCODE_S2D_V105
                                                   : MICROCODE_S2D_V1;
        else if (digit == '2')
            r.type = MICROCODE_S2D_V2;
        r.texturePerspFromOtherMode = false;
    } else if (textAt(text, n, 14, "ZSortp")) {
        r.type = MICROCODE_ZSORTP;
    }
    return r;
}

// dataSize serves only as part of the key that recognises a record; the signature search looks at
// up to 2048 bytes whatever its value.
void detectMicrocode(u32 textAddress, u32 dataAddress, u16 dataSize) {
    std::list<MicrocodeRecord>& list = commandTable.microcodeList;
    for (MicrocodeRecord& known : list) {
        // A match on both addresses and the size reuses the record as it is, without a new CRC or
        // text search.
        if (known.textAddress == textAddress && known.dataAddress == dataAddress &&
            known.dataSize == dataSize) {
            installMicrocode(known);
            return;
        }
    }
    if (list.size() >= maxDetectedMicrocodes) {
        // Drop the oldest record that is not installed.
        for (auto it = std::prev(list.end());; --it) {
            // New records go in at the front, so the walk begins at the oldest. The installed
            // record is passed over because currentMicrocode would be left dangling; if it is the
            // last of 256, the one before it goes.
            if (&*it != commandTable.currentMicrocode) {
                list.erase(it);
                break;
            }
            if (it == list.begin())
                break;
        }
    }
    list.emplace_front();
    // List nodes do not move when others are added or erased, so this reference and a later
    // currentMicrocode pointer stay valid.
    MicrocodeRecord& record = list.front();
    record.textAddress = textAddress;
    record.dataAddress = dataAddress;
    record.dataSize = dataSize;

    const u32 crc = microcodeTextCrc(textAddress);
    // A CRC match settles the type and flags, and the signature text is not looked at.
    if (const SpecialMicrocode* special = findSpecialMicrocode(crc)) {
        record.type = special->type;
        record.noNearClip = special->noNearClip;
        record.negativeY = special->negativeY;
        record.shiftedRdpHalfOpcodes = special->shiftedRdpHalfOpcodes;
        logMessage(LOG_LEVEL_DEBUG, "Load microcode type: %d crc: 0x%08x romname: %s\n",
                   record.type, crc, rspState.romName);
        installMicrocode(record);
        return;
    }

    // Zero-filled, so when the address lies outside RDRAM no "RSP" is found and the record is
    // installed with the type it was created with.
    u8 data[dataCopySize] = {};
    const EmulatedMemory memory = rdram();
    const u32 source = dataAddress & 0x1FFFFFFF;
    // Only the part of the 2048 bytes that lies in RDRAM; the rest reads as zero.
    if (source < memory.size())
        copyRDRAMBytesMasked(source, data, 0, dataCopySize - 1,
                             std::min(dataCopySize, memory.size() - source));

    // dataCopySize stands for "not found", as no match can begin there.
    u32 start = dataCopySize;
    // The bound keeps data[i + 2] inside the buffer: the last i tried is 2045.
    for (u32 i = 0; i + 2 < dataCopySize; ++i) {
        if (data[i] == 'R' && data[i + 1] == 'S' && data[i + 2] == 'P') {
            start = i;
            break;
        }
    }
    if (start == dataCopySize) {
        installMicrocode(record);
        return;
    }
    // The extra zeroed byte keeps the text terminated even when all 255 characters are filled.
    char text[maxSignatureLength + 1] = {};
    for (u32 i = 0; i < maxSignatureLength && start + i < dataCopySize; ++i) {
        // The signed cast ends the text at bytes from 0x80 up as well as at codes 0 to 10: 0xA9
        // reads as -87.
        if (static_cast<s8>(data[start + i]) <= 10)
            break;
        text[i] = static_cast<char>(data[start + i]);
    }

    const SignatureResult found = identifyMicrocodeSignature(text);
    // The record stays in the list even when the text is not recognised, so the next load from the
    // same addresses skips the search.
    if (found.type == MICROCODE_NONE) {
        installMicrocode(record);
        return;
    }
    record.type = found.type;
    record.noNearClip = found.noNearClip;
    record.rejection = found.rejection;
    record.cullBoth = found.cullBoth;
    record.texturePerspFromOtherMode = found.texturePerspFromOtherMode;
    record.variantH = found.variantH;
    logMessage(LOG_LEVEL_DEBUG, "Load microcode (%s) type: %d crc: 0x%08x romname: %s\n", text,
               record.type, crc, rspState.romName);
    installMicrocode(record);
}

void installMicrocode(MicrocodeRecord& record) {
    // Returns before anything is changed, so the previous microcode stays in force; it also keeps
    // the installRows index in range.
    if (record.type >= MICROCODE_TYPE_COUNT) {
        logMessage(LOG_LEVEL_ERROR, "[Vantorix]: error - unknown ucode!!!\n");
        return;
    }
    MicrocodeRecord* current = commandTable.currentMicrocode;
    // With the type unchanged, the handlers and constants already installed are kept, and the
    // video output is told only when the near-clip flag differs.
    if (current != nullptr && current->type == record.type) {
        if (current->noNearClip != record.noNearClip)
            applyClampMode(record);
        commandTable.currentMicrocode = &record;
        return;
    }
    commandTable.currentMicrocode = &record;
    // Clears the table first, so that opcodes the new family does not define do nothing instead of
    // running the previous family's handlers.
    for (CommandHandler& handler : commandTable.handlers)
        handler = commandNoOp;
    installRdpCommands();

    const u32 type = record.type;
    // Must come before installCommandFamily, whose own constants would otherwise be overwritten by
    // these defaults.
    setLayoutConstants(type);
    // Its draws pick the noise texture.
    if (type == MICROCODE_TYPE26)
        seedPluginRandomFromClock();
    installCommandFamily(type);
    if (type == MICROCODE_TYPE8) {
        geometryState.vertexAddressOffset = 0;
        geometryState.matrixAddressOffset = 0;
    }
    commandTable.dlStackSize = installRows[type].dlStackSize;
    commandTable.hwLightingSupported = installRows[type].hwLighting;
    type13Microcode = type == MICROCODE_TYPE13;
    // Other types leave s2dVariant as it was.
    if (type == MICROCODE_S2D_V1)
        s2dVariant = 2;
    else if (type == MICROCODE_S2D_V103)
        s2dVariant = 0;
    else if (type == MICROCODE_S2D_V105)
        s2dVariant = 1;

    applyClampMode(record);
    // Done after the family is installed so that its handlers cannot replace these. The two RDP
    // half commands move to 0xB3 and 0xB2, and 0xB4 does nothing.
    if (record.shiftedRdpHalfOpcodes) {
        CommandHandler half1 = rdpHalf1Handler();
        CommandHandler half2 = rdpHalf2Handler();
        commandTable.handlers[0xB4] = commandNoOp;
        // A null handler is replaced by commandNoOp, so the entry can always be called.
        commandTable.handlers[0xB3] = half1 != nullptr ? half1 : commandNoOp;
        commandTable.handlers[0xB2] = half2 != nullptr ? half2 : commandNoOp;
        // The opcode constants must name the same slots as the table, so that code comparing
        // opcodes agrees with the dispatch.
        microcodeConstants.opRdpHalf1 = 0xB3;
        microcodeConstants.opRdpHalf2 = 0xB2;
    }
}
