// Decoders of the RDP commands, shared by display lists (opcodes 0xE4-0xFF) and the RDP command
// FIFO.
#pragma once
#include "core/Types.h"

// Each decoder takes the command's two words; segmented addresses are translated.
void rdpSetColorImage(u32 w0, u32 w1);        // 0xFF
void rdpSetDepthImage(u32 w0, u32 w1);        // 0xFE
void rdpSetTextureImage(u32 w0, u32 w1);      // 0xFD
void rdpSetCombine(u32 w0, u32 w1);           // 0xFC
void rdpSetEnvColor(u32 w0, u32 w1);          // 0xFB
void rdpSetPrimColor(u32 w0, u32 w1);         // 0xFA
void rdpSetBlendColor(u32 w0, u32 w1);        // 0xF9
void rdpSetFogColor(u32 w0, u32 w1);          // 0xF8
void rdpSetFillColor(u32 w0, u32 w1);         // 0xF7
void rdpFillRectangle(u32 w0, u32 w1);        // 0xF6
void rdpSetTile(u32 w0, u32 w1);              // 0xF5
void rdpLoadTile(u32 w0, u32 w1);             // 0xF4
void rdpLoadBlockCommand(u32 w0, u32 w1);     // 0xF3
void rdpSetTileSize(u32 w0, u32 w1);          // 0xF2
void rdpLoadTLUT(u32 w0, u32 w1);             // 0xF0
void rdpSetOtherMode(u32 w0, u32 w1);         // 0xEF
void rdpSetPrimDepth(u32 w0, u32 w1);         // 0xEE
void rdpSetScissor(u32 w0, u32 w1);           // 0xED
void rdpSetConvert(u32 w0, u32 w1);           // 0xEC
void rdpSetKeyR(u32 w0, u32 w1);              // 0xEB
void rdpSetKeyGB(u32 w0, u32 w1);             // 0xEA
void rdpFullSync(u32 w0, u32 w1);             // 0xE9
void rdpTextureRectangleFlip(u32 w0, u32 w1); // 0xE5
void rdpTextureRectangle(u32 w0, u32 w1);     // 0xE4

// Raw triangles (RDP table ids 0x08-0x0F); the remaining words come from the FIFO's read position.
void rdpTriangleFill(u32 w0, u32 w1);
void rdpTriangleFillDepth(u32 w0, u32 w1);
void rdpTriangleTexture(u32 w0, u32 w1);
void rdpTriangleTextureDepth(u32 w0, u32 w1);
void rdpTriangleShade(u32 w0, u32 w1);
void rdpTriangleShadeDepth(u32 w0, u32 w1);
void rdpTriangleShadeTexture(u32 w0, u32 w1);
void rdpTriangleShadeTextureDepth(u32 w0, u32 w1);

// The two extra words of a texture rectangle: from the FIFO while an RDP list runs,
// else from the display list's following command(s), which are consumed.
bool gatherTexrectWords(u32& first, u32& second);

// Sets up one raw RDP triangle from its words (N64 word values, as many as its
// flags make it long) and draws it as a screen-space triangle strip.
void setupRawTriangle(const u32* words, bool shade, bool texture, bool depth);

// Writes the RDP decoders into the command table and resets the FIFO (every microcode install).
void installRdpCommandDecoders();
