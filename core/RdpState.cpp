// Storage of the RDP state.
#include "core/RdpState.h"

RdpState rdpState;
