// The display-list interpreter and the RSP reset.
#pragma once

// Brings RDRAM size, ROM title, game hacks, geometry and RDP state to their ROM-start values.
void resetRsp();
// Runs the RSP task that the host left in DMEM, ending with the DP interrupt.
void processDisplayList();
