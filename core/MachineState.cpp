// The core records' accessors onto the session's machine state.
#include "core/MachineState.h"

// Hands out references to the members of the one record that machineState() returns, so that core
// code can use names such as hostRdram or geometryState while the data lives in the session.
// Headers bind such names as inline references during static initialisation, so machineState()
// must already work then, and the record must keep its address for as long as the names are used.
// Nothing is copied, checked or locked here: a write through a name changes the session's record
// at once.
u8*& sessionHostRdram() {
    return machineState().host.rdram;
}
u8*& sessionHostDmem() {
    return machineState().host.dmem;
}
u8*& sessionHostRomHeader() {
    return machineState().host.romHeader;
}
u32& sessionRdramAddressMask() {
    return machineState().host.rdramAddressMask;
}
HostRegisterPointers& sessionHostRegisters() {
    return machineState().host.registers;
}
HostWindowHandles& sessionHostWindows() {
    return machineState().host.windows;
}
HostInterruptCheck& sessionCheckInterruptsCallback() {
    return machineState().host.checkInterrupts;
}
MicrocodeConstants& sessionMicrocodeConstants() {
    return machineState().microcodeConstants;
}
bool& sessionType13Microcode() {
    return machineState().type13Microcode;
}
// Starts at 2; installMicrocode changes it only for the three version 1 S2D types.
u32& sessionS2dVariant() {
    return machineState().s2dVariant;
}
ObjectMatrix& sessionObjectMatrix() {
    return machineState().objMatrix;
}
ObjectListState& sessionObjectListState() {
    return machineState().objectList;
}
ZSortState& sessionZSortState() {
    return machineState().zsort;
}
ZSortBossState& sessionZSortBossState() {
    return machineState().zsortBoss;
}
VertexArrays& sessionVertexArrays() {
    return machineState().vertexArrays;
}
ScreenAdjust& sessionScreenAdjust() {
    return machineState().screenAdjust;
}
RdpState& sessionRdpState() {
    return machineState().rdp;
}
// The reference is to the whole two-word array, not to its first word.
LoadBlockWords& sessionLastLoadBlock() {
    return machineState().lastLoadBlock;
}
RspState& sessionRspState() {
    return machineState().rsp;
}
u32& sessionDepthClearValue() {
    return machineState().depthClearValue;
}
GeometryState& sessionGeometryState() {
    return machineState().geometry;
}
SettingsRecord& sessionCurrentSettings() {
    return machineState().settings;
}
CommandTable& sessionCommandTable() {
    return machineState().commandTable;
}
RejectionBox& sessionRejectionBox() {
    return machineState().rejectionBox;
}
RdpFifoState& sessionRdpFifo() {
    return machineState().rdpFifo;
}
VideoInterfaceState& sessionViState() {
    return machineState().vi;
}
TmemBytes& sessionTmemImage() {
    return machineState().tmem;
}
