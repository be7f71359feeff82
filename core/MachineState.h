// The emulated machine's records: the host's pointers, RSP, RDP, geometry, VI and settings.
#pragma once
#include "core/Clipping.h"
#include "core/CommandTable.h"
#include "core/GameHacks.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/Microcode.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "core/VertexBuffers.h"
#include "core/VideoInterfaceState.h"
#include "core/ucodes/ObjListFamily.h"
#include "core/ucodes/S2DFamily.h"
#include "core/ucodes/ZSortBossFamily.h"
#include "core/ucodes/ZSortFamily.h"

// Owned by the graphics session; the names the core uses (rdpState, geometryState, ...) are
// references onto its members.  A value-initialised one is the state of a fresh plugin.
struct MachineState {
    HostState host;
    MicrocodeConstants microcodeConstants;
    bool type13Microcode = false;
    u32 s2dVariant = 2;
    ObjectMatrix objMatrix;
    ObjectListState objectList;
    ZSortState zsort;
    ZSortBossState zsortBoss;
    VertexArrays vertexArrays;
    ScreenAdjust screenAdjust;
    RdpState rdp;
    u32 lastLoadBlock[2] = {};
    RspState rsp;
    u32 depthClearValue = DEFAULT_DEPTH_CLEAR_VALUE;
    GeometryState geometry;
    SettingsRecord settings;
    CommandTable commandTable;
    RejectionBox rejectionBox;
    RdpFifoState rdpFifo;
    VideoInterfaceState vi;
    alignas(8) u8 tmem[TMEM_SIZE] = {};
};

// The session's machine state (defined by the plugin layer, which owns the session).
MachineState& machineState();
