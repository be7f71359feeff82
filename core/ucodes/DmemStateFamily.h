// The DMEM-state microcode (type 26): its state lives in emulated DMEM, which its DMA and
// word-write commands fill and its other commands read back.
#pragma once
#include "core/EmulatedMemory.h"
#include "core/Types.h"

// Registers the family for type 26.
void registerDmemStateFamily();

// --- shared by the family's parts (commands, vertex colours and effects, strips) ---

// DMEM offsets of the family's state.
constexpr u32 DMEM_VIEWPORT_SCALE = 0x130;
constexpr u32 DMEM_POSITION_OFFSETS = 0x128;
constexpr u32 DMEM_POSITIONS = 0x170;
constexpr u32 DMEM_LIGHT_COUNT = 0x58B;
constexpr u32 DMEM_STRIP_SETUP_DONE = 0x37E;
constexpr u32 DMEM_COLOR_OUTPUT = 0xD40;

// The vertex slot that a DMEM vertex address names, or VERTEX_SLOTS (not a slot) for an address
// below the first slot or past the last.
u32 dmemVertexSlot(u32 address);
// Transforms count 8-byte position records from DMEM at the address into slots first.., with
// the DMEM position offsets added when asked; records past DMEM or slots past the buffer load
// nothing.
void loadDmemPositions(u32 address, u32 count, u32 first, bool addOffsets);

// Vertex colours (the DMA to DMEM 0x480 that triggers them gives w0 and w1).
void computeVertexColorsBytes(u32 w0, u32 w1);
void computeVertexColorsLit(u32 w0, u32 w1);
void computeVertexColorsSelected(u32 w0, u32 w1);
// Special sub-commands 21, 24, 36 and 39.
void dmemVertexSprite(u32 w0, u32 w1);
void dmemTexGenTransform(u32 w0, u32 w1);
void dmemParticleSprites(u32 w0, u32 w1);
void dmemParticleUpdate(u32 w0, u32 w1);
// Strip renderer: sub-commands 15 (set-up or update), 12 (wave rows) and 9 (blend rows), and
// opcode 0xBE.
void dmemStripSetup(u32 w0, u32 w1);
void dmemStripUpdate(u32 w0, u32 w1);
void dmemStripWave(u32 w0, u32 w1);
void dmemStripBlend(u32 w0, u32 w1);
void dmemStripDraw(u32 w0, u32 w1);

// The ramps and far factor of one row at its distance, and the shading of one point with them:
// the point's height comes back, its two colour words go to DMEM at point + 240 and + 360.
struct StripShade {
    u16 ramps[4] = {};
    u16 farFactor = 0;
};
StripShade stripShadeAt(u32 distance);
u16 shadeWavePoint(u32 point, const StripShade& shade);
u16 shadeBlendPoint(u32 point, u32 neighbours, u32 j, const StripShade& shade);
