// What the chunked microcodes (types 25 and 26) share: list control over chunk headers, the
// unindexed triangle list, the bound on commands that handlers run themselves, the vertex sprite.
#pragma once
#include "core/EmulatedMemory.h"
#include "core/TransformedVertex.h"
#include "core/Types.h"

// --- the command being run ---

// RDRAM address of the command being run (the current level's PC).
u32 currentCommandAddress();
// Moves the current level's PC on by bytes (inline data that the command consumed).
void skipCommandBytes(u32 bytes);
// Top byte of the word at an RDRAM address; 0 outside RDRAM.
u32 opcodeAtAddress(u32 address);

// --- list control (opcodes 0x06, 0x07 and 0xB5) ---

void chunkedCallList(u32 w0, u32 w1);
void chunkedBranchList(u32 w0, u32 w1);
void chunkedNextChunk(u32 w0, u32 w1);

// --- the unindexed triangle list ---

// Appends the triangle of three vertex slots to the unindexed list: refused (false) when a slot
// lies outside the vertex buffer or all three vertices lie outside one clip plane.  flatVertex is
// 0..2 for the corner whose colour a flat-shaded triangle takes, or -1 when there is no flat
// shading.
bool appendUnindexedTriangle(u32 a, u32 b, u32 c, s32 flatVertex);
// Draws the unindexed list with the geometry-mode bits in clearBits cleared for the draw only.
void drawUnindexedTriangles(u32 clearBits);

// --- commands that handlers run themselves (pending sub-lists, command pairs in DMEM) ---

// Holds one level of such nesting for its lifetime; entered() is false when the nesting is
// already as deep as allowed or the display list has run out of its allowance of such commands.
class NestedCommandScope {
  public:
    explicit NestedCommandScope(const char* what);
    ~NestedCommandScope();
    NestedCommandScope(const NestedCommandScope&) = delete;
    NestedCommandScope& operator=(const NestedCommandScope&) = delete;
    bool entered() const { return m_entered; }
    // Counts one command run inside the scope; false (and logged) once the allowance is spent.
    bool countCommand();

  private:
    const char* m_what;
    bool m_entered;
};
// A fresh allowance for a new display list.
void resetNestedCommands();
constexpr u32 MAX_NESTING_DEPTH = 4;
constexpr u32 MAX_NESTED_COMMANDS_PER_LIST = 1u << 18;

// --- vertex attributes ---

// r, g, b, a of the vertex from an RGBA word (red in the top byte), each byte / 255.
void setVertexColor(TransformedVertex& v, u32 rgba);
// Texture coordinates from a source pair through the mesh texture-coordinate scale.
void setScaledTexCoords(TransformedVertex& v, s16 sourceS, s16 sourceT, f32 unit);
// An 8-byte position record (x, y, z, spare) in N64 order.
void writePositionRecord(u8* record, s16 x, s16 y, s16 z);
// Transforms count position records given in N64 order into slots first .. first + count - 1.
void transformPositionRecords(const u8* records, u32 count, u32 first);

// --- the sprite at a transformed vertex ---

struct VertexSpriteParams {
    u32 w0 = 0;    // vertex byte in bits 8-15, swap bit 0, flip-s bit 1, flip-t bit 2
    u32 color = 0; // RGBA primitive colour
    u16 width = 0; // on-screen size inputs W and H
    u16 height = 0;
    u16 textureWidth = 0;
    u16 textureHeight = 0;
    u32 viewportX = 0; // Vx and Vy
    u32 viewportY = 0;
    u32 factorX = 0; // m00 and m11 as 16.16 values
    u32 factorY = 0;
    bool runSubList = false; // the pending sub-list runs before depth and colour are set
};
// Draws the sprite as a texture rectangle; a clipped vertex or an empty rectangle draws nothing.
void drawVertexSprite(const VertexSpriteParams& p);

// --- the pending sub-list (DMEM word 0x58C) ---

// Runs the RDP sub-list whose address DMEM word 0x58C holds, if any, on a level of its own, up
// to its end marker or a command followed by opcode 0xBD; then clears the word.  It does not
// start itself again from a command it runs, and its commands count against the nesting
// allowance.
void runPendingSubList();
constexpr u32 DMEM_PENDING_SUBLIST = 0x58C;
