// RDP command FIFO: until the decoders land, the FIFO is consumed without effect.
#include "core/RdpFifo.h"

#include "core/HostGlobals.h"

void processRDPList() {
    writeHostRegister(hostRegisters.DPC_CURRENT_REG, readHostRegister(hostRegisters.DPC_END_REG));
}
