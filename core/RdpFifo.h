// The RDP command FIFO fed by ProcessRDPList.
#pragma once

// Runs the raw RDP commands between DPC_CURRENT and DPC_END.
void processRDPList();
