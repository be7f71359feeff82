// The base command family: the handlers of the oldest microcode layout and their per-type tables.
#pragma once
#include "core/Types.h"

// Microcode types whose layout this family installs: the standard layout (types
// 0, 14 and 20) and the base layouts of types 1, 3, 4, 8, 11, 12, 16 and 19.
bool baseFamilyServes(u32 type);

// Writes the standard layout's handlers into slots 0x00-0x09 and 0xB2-0xBF, its
// MicrocodeConstants and a display-list depth of 10.
void installBaseFamily();
// Writes the base layout of one type (the standard layout for types without a
// case of their own).  Slots the layout leaves to other families (the line
// commands of types 3 and 4, the block load and tile macro of type 19) keep
// the no-op handler; a family that serves them installs this first.
void installBaseLayout(u32 type);

// The base layout's matrix parameter, smooth-shading and culling bits in microcodeConstants.
void setBaseModeBits();

// Registers the family with the command-family registry, with its RDP half handlers.
void registerBaseFamily();

// The RDP half-1 handler: keeps the word and gathers and runs a raw RDP
// triangle carried by the following commands.
void gatherRdpCommand(u32 w0, u32 w1);
// The RDP half-2 handler.
void storeRdpHalf2(u32 w0, u32 w1);

// Individual handlers other families reuse.
void baseMatrix(u32 w0, u32 w1);
void baseMoveMem(u32 w0, u32 w1);
void baseMoveWord(u32 w0, u32 w1);
void baseDisplayList(u32 w0, u32 w1);
void baseEndDisplayList(u32 w0, u32 w1);
void baseTexture(u32 w0, u32 w1);
void baseSetOtherModeLow(u32 w0, u32 w1);
void baseSetOtherModeHigh(u32 w0, u32 w1);
void baseSetGeometryMode(u32 w0, u32 w1);
void baseClearGeometryMode(u32 w0, u32 w1);
void baseFlush(u32 w0, u32 w1);
void baseQuadA(u32 w0, u32 w1);
void baseCullA(u32 w0, u32 w1);
