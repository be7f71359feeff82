// Microcode detection: the recognised microcode types, their records and the values their handlers
// share.
#pragma once
#include "core/Types.h"

enum MicrocodeType : u32 {
    MICROCODE_SW = 0,
    MICROCODE_F3D_V1 = 1,
    MICROCODE_F3D_V2 = 2,
    MICROCODE_TYPE3 = 3,
    MICROCODE_L3D_V1 = 4,
    MICROCODE_L3D_V2 = 5,
    MICROCODE_S2D_V1 = 6,
    MICROCODE_S2D_V2 = 7,
    MICROCODE_TYPE8 = 8,
    MICROCODE_TYPE9 = 9,
    MICROCODE_TYPE10 = 10,
    MICROCODE_TYPE11 = 11,
    MICROCODE_TYPE12 = 12,
    MICROCODE_TYPE13 = 13,
    MICROCODE_TYPE14 = 14,
    MICROCODE_ZSORTP = 15,
    MICROCODE_TYPE16 = 16,
    MICROCODE_F3DZEX_A = 17,
    MICROCODE_F3DZEX_B = 18,
    MICROCODE_F3DTEXA = 19,
    MICROCODE_TYPE20 = 20,
    MICROCODE_TYPE21 = 21,
    MICROCODE_F3DAM = 22,
    MICROCODE_F3DFLX = 23,
    MICROCODE_ZSORTBOSS = 24,
    MICROCODE_TYPE25 = 25,
    MICROCODE_TYPE26 = 26,
    MICROCODE_S2D_V103 = 27,
    MICROCODE_S2D_V105 = 28,
    MICROCODE_NONE = 29,
};

constexpr u32 MICROCODE_TYPE_COUNT = 29;

// One distinct microcode seen since the worker started; never changed after its detection.
struct MicrocodeRecord {
    u32 textAddress = 0;
    u32 dataAddress = 0;
    u16 dataSize = 0;
    u32 type = MICROCODE_NONE;
    bool noNearClip = false;
    bool rejection = false;
    bool cullBoth = true;
    bool negativeY = true;
    bool shiftedRdpHalfOpcodes = false;
    bool texturePerspFromOtherMode = true;
    bool variantH = false;
};

// Values the handlers of the installed family share; every install rewrites them.
struct MicrocodeConstants {
    s32 opTri1 = -1;
    s32 opTri2 = -1;
    s32 opTri4 = -1;
    s32 opQuad = -1;
    s32 opRdpHalf1 = 0xB4;
    s32 opRdpHalf2 = 0xB3;
    s32 opSelectDisplayList = -1;
    s32 matrixProjectionBit = 1;
    s32 matrixLoadBit = 2;
    s32 matrixPushBit = 4;
    s32 smoothShadingBit = 0x200;
    s32 cullFrontBit = 0x1000;
    s32 cullBackBit = 0x2000;
    s32 cullBothBits = 0x3000;
};

MicrocodeConstants& sessionMicrocodeConstants();
inline MicrocodeConstants& microcodeConstants = sessionMicrocodeConstants();
// The installed microcode is type 13 (its vertex lighting differs).
bool& sessionType13Microcode();
inline bool& type13Microcode = sessionType13Microcode();
// Arithmetic variant of the 2D object handlers: 2 for type 6, 0 for type 27, 1 for type 28.
u32& sessionS2dVariant();
inline u32& s2dVariant = sessionS2dVariant();

// What the signature text of a data segment says about its microcode.
struct SignatureResult {
    u32 type = MICROCODE_NONE;
    bool noNearClip = false;
    bool rejection = false;
    bool cullBoth = true;
    bool texturePerspFromOtherMode = true;
    bool variantH = false;
};

// Reads a signature text that starts at its "RSP"; positions count from that 'R'.
SignatureResult identifyMicrocodeSignature(const char* text);

// Finds or creates the record of (text, data, size) and installs it.  The caller
// has made sure that the 4096 code bytes and the data segment lie in RDRAM.
void detectMicrocode(u32 textAddress, u32 dataAddress, u16 dataSize);
// Makes the record current and fills the command table for its type.
void installMicrocode(MicrocodeRecord& record);

// The CRC-32 over the 4096 code bytes in host memory order, as detection computes it.
u32 microcodeTextCrc(u32 textAddress);
// One entry of the table of microcodes recognised by the CRC of their code.
struct SpecialMicrocode {
    u32 type;
    bool noNearClip;
    bool negativeY;
    bool shiftedRdpHalfOpcodes;
    u32 crc;
};
// The entry with exactly this CRC, or null.
const SpecialMicrocode* findSpecialMicrocode(u32 crc);
// The whole table, sorted by CRC (36 entries).
const SpecialMicrocode* specialMicrocodes(size_t* count);
