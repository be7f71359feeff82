// The z-sort variant (type 24): matrices at DMEM addresses, a main and a sub list that hand over
// to each other, and the audio work the game runs on the same task.
#pragma once
#include "core/Types.h"

// The plugin-side RSP status word of the hand-over (the host gives no status register).
constexpr u32 ZSORTBOSS_STATUS_SUB_LIST_READY = 0x80;
constexpr u32 ZSORTBOSS_STATUS_CLEARED_AT_START = 0x300;
constexpr u32 ZSORTBOSS_STATUS_SIGNAL = 0x400;
constexpr u32 ZSORTBOSS_STATUS_TASK = 0x800;

struct ZSortBossState {
    u32 mainEnded = 0;
    u32 subEnded = 0;
    u32 mask0 = 0;
    u32 mask1 = 0;
    // 4 x viewport scale x, y, then 4 x viewport translation x, y.
    f32 screenFactors[4] = {};
    // Sub-lists last run in object slots 1 to 3, kept across draw commands.
    u32 subListCache[3] = {};
    // Limit of projected coordinates and scale of the inverse depth.
    f32 depthFactor = 0;
    // Fog byte per signed fog value -128..127 (index value + 128).
    u8 fogTable[256] = {};
    // 4 predictors x 2 rows x 8 coefficients.
    s16 adpcmBook[64] = {};
    u8 waitPending = 0;
    u32 status = 0;
};

ZSortBossState& sessionZSortBossState();
inline ZSortBossState& zsortBossState = sessionZSortBossState();

// Hand-over and list handlers.
void ZSortBOSS_EndMainDL(u32 w0, u32 w1);
void ZSortBOSS_EndSubDL(u32 w0, u32 w1);
void ZSortBOSS_WaitSignal(u32 w0, u32 w1);
// Geometry and state.
void ZSortBOSS_MoveMem(u32 w0, u32 w1);
void ZSortBOSS_MoveWord(u32 w0, u32 w1);
void ZSortBOSS_TransposeMTX(u32 w0, u32 w1);
void ZSortBOSS_MTXCAT(u32 w0, u32 w1);
void ZSortBOSS_MultMPMTX(u32 w0, u32 w1);
void ZSortBOSS_DrawObjects(u32 w0, u32 w1);
void ZSortBOSS_Lighting(u32 w0, u32 w1);
void ZSortBOSS_TransformLights(u32 w0, u32 w1);
void ZSortBOSS_ClearBuffer(u32 w0, u32 w1);
void ZSortBOSS_UpdateMask(u32 w0, u32 w1);
void ZSortBOSS_TriangleCommand(u32 w0, u32 w1);
void ZSortBOSS_SetOtherMode_L(u32 w0, u32 w1);
void ZSortBOSS_SetOtherMode_H(u32 w0, u32 w1);
void ZSortBOSS_SetOtherMode(u32 w0, u32 w1);
// Audio.
void ZSortBOSS_Audio1(u32 w0, u32 w1);
void ZSortBOSS_Audio2(u32 w0, u32 w1);
void ZSortBOSS_Audio3(u32 w0, u32 w1);
void ZSortBOSS_Audio4(u32 w0, u32 w1);

// Registers the type-24 table and its list-run hook.
void registerZSortBossFamily();
