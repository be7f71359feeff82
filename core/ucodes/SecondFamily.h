// The second command family: geometry commands at 0x01..0x08, state commands at 0xD3..0xE3 and
// 0xF1.
#pragma once
#include "core/Types.h"

// Microcode types whose table this family writes: 17 and 18, and the inline
// layouts of types 2, 5, 13, 21, 22 and 23.
bool secondFamilyServes(u32 type);

// Writes the family's table for the type: the layout of types 17/18, then the
// slots the type replaces (types 2, 5, 13, 21, 22, 23; any other type, such as
// a 2D microcode that builds on this layout, gets the plain 17/18 layout), and
// the family's MicrocodeConstants.  dlStackSize and the other install effects
// are left to installMicrocode.
void installSecondFamily(u32 type);

// Registers the family with the command-family registry.
void registerSecondFamily();

// The first vertex slot of a vertex command: its end slot (bits 1..7 of w0) less the count.
s32 secondFirstSlot(u32 w0, u32 count);

// Individual handlers, for families that build on this layout.
void secondVertex(u32 w0, u32 w1);
void secondModifyVertex(u32 w0, u32 w1);
void secondCullList(u32 w0, u32 w1);
void secondTriangle(u32 w0, u32 w1);
void secondTwoTriangles(u32 w0, u32 w1);
void secondCountedList(u32 w0, u32 w1);
void secondTexgenAlphaTable(u32 w0, u32 w1);
void secondTexture(u32 w0, u32 w1);
void secondPopMatrix(u32 w0, u32 w1);
void secondGeometryMode(u32 w0, u32 w1);
void secondMatrix(u32 w0, u32 w1);
void secondMoveWord(u32 w0, u32 w1);
void secondMoveMem(u32 w0, u32 w1);
void secondLoadMicrocode(u32 w0, u32 w1);
void secondSetOtherModeLow(u32 w0, u32 w1);
void secondSetOtherModeHigh(u32 w0, u32 w1);
