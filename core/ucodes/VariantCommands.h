// Commands in which single microcodes differ from their family: the texture-matrix commands of
// type 22, the two texture-load macros of type 19 and the line commands of types 3, 4 and 5.
#pragma once
#include "core/Types.h"

// Type 22.
void texMatrixVertex(u32 w0, u32 w1);
void texMatrixTexture(u32 w0, u32 w1);
void texMatrixMoveWord(u32 w0, u32 w1);

// Type 19: a texture block load into tile 7 and the set-up of tile 0.
void textureBlockLoadMacro(u32 w0, u32 w1);
void tileSetupMacro(u32 w0, u32 w1);

// Line commands: one line between two vertex slots.
void lineType3(u32 w0, u32 w1);
void lineType4(u32 w0, u32 w1);
void lineType5(u32 w0, u32 w1);

// Registers types 3, 4 and 19: their base layout with these commands in the
// slots it leaves empty.
void registerBaseVariants();
