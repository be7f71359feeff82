// Operations the command families share once vertices are loaded: triangles, triangle lists,
// modify-vertex, display-list control, the other-mode and geometry-mode setters and the 2D sprite.
#pragma once
#include "core/Types.h"

// Buffers a triangle of three vertex slots unless a slot is above 79, all three
// corners lie outside one clip plane, or the rejection box drops it.
void addTriangle(u32 a, u32 b, u32 c);
// Draws the buffered triangles unless smooth shading is on and the next command
// is another triangle command of the family.
void flushUnlessTriangleFollows();
void addTwoTriangles(u32 a, u32 b, u32 c, u32 d, u32 e, u32 f);
// Triangles (a, b, c) and (a, c, d).
void addQuad(u32 a, u32 b, u32 c, u32 d);
// count 16-byte triangle records with their own texture coordinates.
void drawDmaTriangleList(u32 address, u32 count);

// Field selectors of modifyVertex: byte offsets in the RSP's vertex.
constexpr u32 MODIFY_VERTEX_COLOR = 16;
constexpr u32 MODIFY_VERTEX_TEXCOORD = 20;
constexpr u32 MODIFY_VERTEX_SCREEN_XY = 24;
constexpr u32 MODIFY_VERTEX_SCREEN_Z = 28;
void modifyVertex(u32 slot, u32 selector, u32 value);

// Display-list control through the RSP's PC stack.
void callDisplayList(u32 address);
void branchDisplayList(u32 address);
// Runs count commands of the list at the address, then returns.
void callDisplayListCounted(u32 count, u32 address);
void endDisplayList();
// Ends the list unless every clip plane has a vertex of the slot range inside it.
void cullDisplayList(u32 first, u32 last);
// Branch to the last RDP half-1 address when the vertex of the first word is
// nearer than the depth in the upper half of the second word (base form) or
// when the second word is above the vertex's w (second-family form).
void branchOnDepthBase(u32 w0, u32 w1);
void branchOnDepthSecond(u32 w0, u32 w1);

// Masked other-mode writes: length and shift of the field, its data.
void setOtherModeHigh(u32 length, u32 shift, u32 data);
void setOtherModeLow(u32 length, u32 shift, u32 data);

void setGeometryMode(u32 bits);
void clearGeometryMode(u32 bits);
// geometryMode = (geometryMode AND keep AND 0xFFFFFF) OR set.
void changeGeometryMode(u32 keep, u32 set);

// The base family's 2D sprite: the sprite record, then the scale-and-flip and
// draw commands that follow it in the display list.
void drawSprite2D(u32 address);
