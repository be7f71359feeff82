// The mesh microcode (type 25): patches of 5 x 5 or 3 x 3 points or single quads, depth-sorted;
// triangles coloured from a colour table; sprites at a vertex; matrix, vertex and state commands.
#include "core/ucodes/MeshFamily.h"

#include <algorithm>
#include <array>

#include "core/CommandTable.h"
#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/LimitedLog.h"
#include "core/Log.h"
#include "core/Microcode.h"
#include "core/PrimitiveSink.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/Triangles.h"
#include "core/VertexBuffers.h"
#include "core/VertexPipeline.h"
#include "core/ucodes/BaseFamily.h"
#include "core/ucodes/ChunkedLists.h"
#include "core/ucodes/ChunkedState.h"
#include "core/ucodes/CommandFamilies.h"

namespace {

GeometryState& gs = geometryState;

constexpr u32 OP_TRIANGLE = 0xBF;
constexpr u32 OP_QUAD = 0xB4;
constexpr u32 PATCH_BLOCK_SIZE = 40;

LimitedLog report(32);

// The command block in N64 order.
struct Block {
    // Multi-byte reads put the bytes together big-endian, so they need no aligned or swapped
    // memory. With bytes 0x12 0x34 at an offset, u16At gives 0x1234 and s16At the same bits read
    // as signed. Nothing checks the offset: the last valid one is 38 for a half-word and 36 for a
    // word.
    u8 bytes[PATCH_BLOCK_SIZE] = {};
    u8 u8At(u32 at) const { return bytes[at]; }
    u16 u16At(u32 at) const { return static_cast<u16>(bytes[at] << 8 | bytes[at + 1]); }
    s16 s16At(u32 at) const { return static_cast<s16>(u16At(at)); }
    u32 u32At(u32 at) const { return static_cast<u32>(u16At(at)) << 16 | u16At(at + 2); }
};

struct Point {
    s16 height = 0;
    u8 color[4] = {}; // r, g, b, a
};

// The vertex numbers of one triangle and its depth. The key stays 0 until drawPatch has
// transformed the grid, since the depths do not exist before that.
struct SortedTriangle {
    u32 v[3];
    s32 key;
};

// The grid's shape: n points a side, and the point numbers each step works on.
struct EdgeRule {
    u32 flagAt;   // byte of the command block holding the edge's flag
    u32 weightAt; // half-word of its morph weight
    // Targets are point numbers (i + n * j) but triangles are vertex numbers (n * i + j). For edge
    // A of the 5 x 5 patch, target 1 between points 0 and 2 goes with triangle {0, 10, 5}, which
    // names the same three places. Mixing the two numberings would move geometry to the transposed
    // edge.
    u32 targets[2][3];
    u32 triangles[2][3];
    u32 count; // collapse points and triangles of the edge (2 for 5 x 5, 1 for 3 x 3)
};

// Point ← (a, b) triples for the collapse and the morph, and the triangles a collapse adds.
constexpr EdgeRule edges5[4] = {
    {6, 26, {{1, 0, 2}, {3, 2, 4}}, {{0, 10, 5}, {10, 20, 15}}, 2},       // A, row 0
    {7, 28, {{21, 20, 22}, {23, 22, 24}}, {{4, 9, 14}, {14, 19, 24}}, 2}, // B, row 4
    {4, 22, {{5, 0, 10}, {15, 10, 20}}, {{0, 1, 2}, {2, 3, 4}}, 2},       // C, column 0
    {5, 24, {{9, 4, 14}, {19, 14, 24}}, {{22, 24, 23}, {20, 22, 21}}, 2}, // D, column 4
};
// Together with the edge targets these cover every point that a 3 x 3 subgrid (0, 2, 4, 10, 12,
// 14, 20, 22, 24) lacks. The sources are all subgrid points and are never targets themselves, so
// the order of the morph steps does not change the result.
constexpr u32 interior5[8][3] = {{6, 0, 12},   {7, 2, 12},   {8, 2, 14},   {11, 10, 12},
                                 {13, 12, 14}, {16, 10, 22}, {17, 12, 22}, {18, 12, 24}};
// Vertex numbers, two triangles for each of the 16 cells, split along the diagonal from the lowest
// to the highest number: cell 0, 1, 5, 6 gives {0, 6, 1} and {0, 5, 6}. The order of the list
// matters, because the stable sort keeps it between triangles of equal depth.
constexpr u32 grid5[32][3] = {{0, 6, 1},    {0, 5, 6},    {1, 7, 2},    {1, 6, 7},    {2, 8, 3},
                              {5, 11, 6},   {2, 7, 8},    {5, 10, 11},  {3, 9, 4},    {3, 8, 9},
                              {6, 12, 7},   {6, 11, 12},  {10, 16, 11}, {7, 13, 8},   {10, 15, 16},
                              {7, 12, 13},  {8, 14, 9},   {11, 17, 12}, {8, 13, 14},  {11, 16, 17},
                              {15, 21, 16}, {12, 18, 13}, {15, 20, 21}, {12, 17, 18}, {13, 19, 14},
                              {16, 22, 17}, {16, 21, 22}, {13, 18, 19}, {17, 23, 18}, {17, 22, 23},
                              {18, 24, 19}, {18, 23, 24}};

constexpr EdgeRule edges3[4] = {
    {6, 26, {{1, 0, 2}}, {{0, 6, 3}}, 1},
    {7, 28, {{7, 6, 8}}, {{2, 5, 8}}, 1},
    {4, 22, {{3, 0, 6}}, {{0, 1, 2}}, 1},
    {5, 24, {{5, 2, 8}}, {{6, 8, 7}}, 1},
};
constexpr u32 interior3[1][3] = {{4, 0, 8}};
constexpr u32 grid3[8][3] = {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2},
                             {3, 6, 7}, {3, 7, 4}, {4, 7, 8}, {4, 8, 5}};

// Puts a point halfway between its two sources, so that the edge runs straight between them.
// Heights 48 and -16 give 16. The height division truncates toward zero, while the colour shift
// rounds down: 255 and 0 give 127.
void collapse(Point* points, const u32 (&t)[3]) {
    Point& p = points[t[0]];
    const Point &a = points[t[1]], &b = points[t[2]];
    p.height = static_cast<s16>(static_cast<s16>(a.height + b.height) / 2);
    for (u32 c = 0; c < 4; ++c)
        p.color[c] = static_cast<u8>((a.color[c] + b.color[c]) >> 1);
}

// Blends a point toward the middle of its sources, with the weight as a fraction of 65536. Height
// 160 with sources adding up to 64 and weight 0x8000 gives (160 * 32768 + 64 * 32768 / 2) >> 16 =
// 96. The sum is halved only after the multiplication, which keeps its lowest bit. Weight 65535 is
// the largest a half-word holds, so the point's own value never drops out entirely.
void morph(Point* points, const u32 (&t)[3], u32 weight) {
    if (weight == 0)
        return;
    Point& p = points[t[0]];
    const Point &a = points[t[1]], &b = points[t[2]];
    const s32 keep = static_cast<s32>(65536 - weight), w = static_cast<s32>(weight);
    const s32 heightSum = a.height + b.height;
    p.height = static_cast<s16>((p.height * keep + ((heightSum * w) >> 1)) >> 16);
    for (u32 c = 0; c < 4; ++c) {
        const s32 sum = a.color[c] + b.color[c];
        p.color[c] = static_cast<u8>((p.color[c] * keep + ((sum * w) >> 1)) >> 16);
    }
}

// Depth after the perspective divide and the current viewport's z scale and offset, with 15
// fraction bits so that close triangles still get different keys.
s32 depthOf(const TransformedVertex& v) {
    const ViewportState& vp = gs.viewport;
    return truncateToInt32((static_cast<f64>(v.z) / v.w * vp.vscale[2] + vp.vtrans[2]) * 32768.0);
}

// Transforms the n x n grid into vertices 0 .. n² - 1 (the vertex order is the transpose of the
// point order) and gives them colours and texture coordinates.
void buildGridVertices(const Block& block, const Point* points, u32 n) {
    // The base height is scaled by 16 like the height bytes, so both can be added in the same
    // unit. The casts to s16 wrap at 16 bits: a base of 2048 becomes -32768.
    const s16 x0 = block.s16At(32), y0 = static_cast<s16>(block.s16At(34) * 16);
    const s16 z0 = block.s16At(36), spacing = block.s16At(38);
    const u16 step = block.u16At(30);
    // Room for 25 records, so n must not exceed 5.
    u8 records[25 * OBJECT_POSITION_SIZE];
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            const Point& p = points[i + n * j];
            writePositionRecord(records + (n * i + j) * OBJECT_POSITION_SIZE,
                                static_cast<s16>(x0 + i * spacing), static_cast<s16>(y0 + p.height),
                                static_cast<s16>(z0 + j * spacing));
        }
    transformPositionRecords(records, n * n, 0);
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            TransformedVertex& v = vertexArrays.vertices[n * i + j];
            const u8* c = points[i + n * j].color;
            setVertexColor(v, static_cast<u32>(c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3]));
            // The first coordinate grows with i and the second falls with j, so row j = 0 gets the
            // largest value: with step 32 and n = 5 it is 128 there and 0 in row 4.
            setScaledTexCoords(v, static_cast<s16>(step * i), static_cast<s16>(step * (n - 1 - j)),
                               1.0f / 16.0f);
        }
}

template <size_t Edges, size_t Interior, size_t Grid>
void drawPatch(const Block& block, Point* points, u32 n, u8 collapseFlag,
               const EdgeRule (&edges)[Edges], const u32 (&interior)[Interior][3],
               const u32 (&grid)[Grid][3]) {
    // The order of the stages is fixed: collapse and morph change the points, the finished points
    // become vertices, and only transformed vertices have the depths to sort by. The points array
    // is modified in place.
    std::vector<SortedTriangle> triangles;
    triangles.reserve(Grid + 2 * Edges);
    for (const EdgeRule& edge : edges) {
        // The flag value that means collapse depends on the patch size: patch5 passes 1 and patch3
        // passes 2. Any other value leaves the edge to the morph alone.
        if (block.u8At(edge.flagAt) == collapseFlag)
            for (u32 k = 0; k < edge.count; ++k) {
                collapse(points, edge.targets[k]);
                triangles.push_back(
                    {{edge.triangles[k][0], edge.triangles[k][1], edge.triangles[k][2]}, 0});
            }
        // The morph also runs on a collapsed edge; the point is already at the middle, so at most
        // rounding changes it.
        for (u32 k = 0; k < edge.count; ++k)
            morph(points, edge.targets[k], block.u16At(edge.weightAt));
    }
    for (const auto& t : interior)
        morph(points, t, block.u16At(20));
    buildGridVertices(block, points, n);
    for (const auto& t : grid)
        triangles.push_back({{t[0], t[1], t[2]}, 0});
    const TransformedVertex* v = vertexArrays.vertices;
    for (SortedTriangle& t : triangles) {
        // Three 32-bit depths may overflow 32 bits when added: the sum is taken in 64.
        const s64 sum = s64{depthOf(v[t.v[0]])} + depthOf(v[t.v[1]]) + depthOf(v[t.v[2]]);
        // The mean of three 32-bit values always fits in 32 bits again, so this cast loses
        // nothing.
        t.key = static_cast<s32>(sum / 3);
    }
    // Larger depths are drawn first. Stability decides ties: the collapse triangles were added
    // before the grid and stay ahead of grid triangles of equal depth.
    std::stable_sort(
        triangles.begin(), triangles.end(),
        [](const SortedTriangle& a, const SortedTriangle& b) { return a.key > b.key; });
    for (const SortedTriangle& t : triangles) {
        addTriangle(t.v[0], t.v[1], t.v[2]);
        flushUnlessTriangleFollows();
    }
    primitiveSink().flushTriangles();
}

// Checks the whole range before copying, so on failure the buffer is untouched and the caller has
// to give up. The message in what must take the address and the byte count, in that order.
bool readBlock(u32 address, u8* bytes, u32 count, const char* what) {
    if (rdram().contains(address, count)) {
        rdram().readBytes(address, bytes, count);
        return true;
    }
    report(what, address, count);
    return false;
}

void patch5(const Block& block) {
    // Only the low 24 bits are used, directly as an RDRAM address, without going through the
    // segment table.
    const u32 heightAddress = block.u32At(8) & 0xFFFFFF, colorAddress = block.u32At(12) & 0xFFFFFF;
    u8 heights[25], colors[100];
    if (!readBlock(heightAddress, heights, sizeof heights,
                   "Patch heights at 0x%06x (%u bytes) outside RDRAM: patch not drawn\n") ||
        !readBlock(colorAddress, colors, sizeof colors,
                   "Patch colours at 0x%06x (%u bytes) outside RDRAM: patch not drawn\n"))
        return;
    Point points[25];
    for (u32 k = 0; k < 25; ++k) {
        // Height bytes are signed: 0xFF is -1 and becomes -16, and the full range is -2048 to
        // 2032.
        points[k].height = static_cast<s16>(static_cast<s8>(heights[k]) * 16);
        std::copy(colors + 4 * k, colors + 4 * k + 4, points[k].color);
    }
    drawPatch(block, points, 5, 1, edges5, interior5, grid5);
}

// Takes every second point of every second row from data laid out as 5 x 5. That gives strides of
// 10 bytes for heights and 40 for colours between rows, and 2 and 8 bytes between columns.
void patch3(const Block& block) {
    const u32 heightAddress = block.u32At(8) & 0xFFFFFF, colorAddress = block.u32At(12) & 0xFFFFFF;
    // The size fields decide how many rows are loaded. A height size of 9 gives (9 + 22) & 0xFF0 =
    // 16, so with an 8-byte aligned address the rows at offsets 0 and 10 are read and the one at
    // 20 is not. The colour limit counts 4-byte colours instead: size 59 gives 64 / 4 = 16, again
    // two rows.
    const s32 heightLimit = (block.u16At(16) + 0x16) & 0xFF0;
    const s32 colorLimit =
        ((static_cast<s32>((block.u16At(18) + 0x13) & 0xFF0) - static_cast<s32>(colorAddress & 7)) /
         4);
    // Rows that the block sizes leave out stay zero.
    Point points[9];
    for (u32 row = 0; row < 3; ++row) {
        if (static_cast<s32>(10 * row) < colorLimit) {
            // Three colours at offsets 0, 8 and 16 end at byte 20, so the read stops there and not
            // at the end of the 40-byte stride.
            u8 words[20];
            if (!readBlock(colorAddress + 40 * row, words, sizeof words,
                           "Patch colours at 0x%06x (%u bytes) outside RDRAM: patch not drawn\n"))
                return;
            for (u32 c = 0; c < 3; ++c)
                std::copy(words + 8 * c, words + 8 * c + 4, points[3 * row + c].color);
        }
        if (static_cast<s32>(10 * row + (heightAddress & 7)) < heightLimit) {
            u8 bytes[5];
            if (!readBlock(heightAddress + 10 * row, bytes, sizeof bytes,
                           "Patch heights at 0x%06x (%u bytes) outside RDRAM: patch not drawn\n"))
                return;
            for (u32 c = 0; c < 3; ++c)
                points[3 * row + c].height = static_cast<s16>(static_cast<s8>(bytes[2 * c]) * 16);
        }
    }
    drawPatch(block, points, 3, 2, edges3, interior3, grid3);
}

// Corners are numbered 0 at (x0, z0), 1 one spacing along x, 2 one spacing along z and 3 along
// both. Unlike the patches, the corner heights are half-words added without scaling by 16; only
// the base height is scaled.
void quad(const Block& block) {
    const s16 x0 = block.s16At(32), y0 = static_cast<s16>(block.s16At(34) * 16);
    const s16 z0 = block.s16At(36), spacing = block.s16At(38);
    const s16 step = block.s16At(30);
    const s16 xs[4] = {x0, static_cast<s16>(x0 + spacing), x0, static_cast<s16>(x0 + spacing)};
    const s16 zs[4] = {z0, z0, static_cast<s16>(z0 + spacing), static_cast<s16>(z0 + spacing)};
    const s16 sources[4][2] = {{0, step}, {step, step}, {0, 0}, {step, 0}};
    u8 records[4 * OBJECT_POSITION_SIZE];
    for (u32 k = 0; k < 4; ++k)
        writePositionRecord(records + k * OBJECT_POSITION_SIZE, xs[k],
                            static_cast<s16>(y0 + block.s16At(4 + 2 * k)), zs[k]);
    transformPositionRecords(records, 4, 0);
    TransformedVertex* v = vertexArrays.vertices;
    for (u32 k = 0; k < 4; ++k) {
        setVertexColor(v[k], block.u32At(12 + 4 * k));
        setScaledTexCoords(v[k], sources[k][0], sources[k][1], 1.0f / 16.0f);
    }
    // Both branches draw the same two triangles, which share the edge from corner 0 to corner 3;
    // the depths of corners 1 and 2 only choose which goes first.
    if (v[2].z / v[2].w > v[1].z / v[1].w) {
        addTriangle(0, 1, 3);
        addTriangle(0, 3, 2);
    } else {
        addTriangle(0, 3, 2);
        addTriangle(0, 1, 3);
    }
    primitiveSink().flushTriangles();
}

// --- handlers ---

void colorBase(u32, u32 w1) {
    // The segment is resolved here, once, so a later change of the segment table does not move the
    // colour table that meshTriangle reads.
    gs.colorBaseAddress = translateSegmentedAddress(w1);
}

void meshMatrix(u32 w0, u32 w1) {
    const u32 parameters = (w0 >> 16) & 0xFF;
    // The projection's address is kept besides loading the matrix, because meshSprite reads two
    // elements straight from memory. It is recorded even when the size below is not that of a
    // whole matrix.
    if ((parameters & static_cast<u32>(microcodeConstants.matrixProjectionBit)) != 0)
        chunkedState.meshProjectionAddress = w1 & 0xFFFFFF;
    // 64 bytes is a full 4 x 4 matrix of 32-bit elements; a command with another size loads
    // nothing.
    if ((w0 & 0xFFFF) == 64)
        loadMatrix(w1, parameters);
}

void meshInlineData(u32 w0, u32) {
    // The data sits in the list right behind the 8-byte command. All kinds, including those
    // ignored here, skip the same 16 bytes, or the data would be run as commands.
    const u32 c = currentCommandAddress();
    switch ((w0 >> 16) & 0xFF) {
    case 0x80: {
        const u32 address = (c + 8) & 0xFFFFFF;
        // meshSprite later reads the viewport's size from this address, so it is remembered as
        // well as loaded.
        chunkedState.meshViewportAddress = address;
        loadViewport(address);
        break;
    }
    case 0x82:
        gs.texCoordScaleInt = rdram().read32(c + 12);
        gs.texCoordScaleFrac = rdram().read32(c + 16);
        break;
    default:
        break;
    }
    skipCommandBytes(16);
}

void meshVertex(u32 w0, u32 w1) {
    const u32 address = translateSegmentedAddress(w1);
    // A six-bit count, at most 63: 0x1000 in the low bits of w0 means 4 vertices, or 32 bytes.
    // Loading always starts at vertex 0.
    const u32 count = (w0 >> 10) & 0x3F;
    if (count == 0)
        return;
    // The sum is taken in 64 bits so that a high address cannot wrap around and pass the test.
    if (static_cast<u64>(address) + 8 * count > rdramAddressMask) {
        report("Vertices at 0x%08x (%u of them) outside RDRAM: not loaded\n", address, count);
        return;
    }
    transformVertexRange(rdram(), address, 0, static_cast<s32>(count));
}

void meshMoveWord(u32 w0, u32 w1) {
    switch (w0 & 0xFF) {
    case 4:
        // The low half is signed and only its size matters: 0xFFFE is -2 and gives 2.
        gs.clipRatio = static_cast<u32>(std::abs(static_cast<s32>(static_cast<s16>(w1 & 0xFFFF))));
        break;
    case 6: {
        const u32 segment = (w0 >> 10) & 0x3FFF;
        // The index field can hold far more than 16 values; larger ones are ignored to stay within
        // the table.
        if (segment < 16)
            gs.segments[segment] = w1 & 0xFFFFFF;
        break;
    }
    case 8:
        // Signed 16.16 fixed point: 0x00018000 gives 1.5. The changed flag goes with each write to
        // a fog value, here and in the next case.
        gs.fogMultiplierF = static_cast<f32>(static_cast<s32>(w1)) / 65536.0f;
        gs.changed |= GEOMETRY_CHANGED_FOG;
        break;
    case 10:
        gs.fogOffsetF = static_cast<f32>(static_cast<s32>(w1)) / 65536.0f;
        gs.changed |= GEOMETRY_CHANGED_FOG;
        break;
    default:
        break;
    }
}

// The mask lies behind the command, hence the skip before the read. Its set bits are the ones to
// keep: a mode of 0xFF with mask 0xF0 and w1 0x05 becomes 0xF5.
void meshSetOtherMode(u32& word, u32 w1) {
    skipCommandBytes(8);
    const u32 mask = rdram().read32(currentCommandAddress());
    word = w1 | (mask & word);
}
void meshSetOtherModeH(u32, u32 w1) {
    meshSetOtherMode(rdpState.otherModeH, w1);
}
void meshSetOtherModeL(u32, u32 w1) {
    meshSetOtherMode(rdpState.otherModeL, w1);
}

void meshSprite(u32 w0, u32 w1) {
    // Taken before the skip, because the offsets below count from the start of the command.
    const u32 c = currentCommandAddress();
    skipCommandBytes(16);
    const EmulatedMemory memory = rdram();
    const ChunkedMicrocodeState& s = chunkedState;
    VertexSpriteParams p;
    p.w0 = w0;
    p.color = w1;
    p.width = memory.read16(c + 12);
    p.height = memory.read16(c + 14);
    p.textureWidth = memory.read16(c + 16);
    p.textureHeight = memory.read16(c + 18);
    // The size comes from memory at the moment of drawing, through the address meshInlineData
    // stored; the projection factors likewise use the address from meshMatrix. Both commands must
    // therefore have run earlier. The word holds two half-words, and each is halved: 0x028001E0
    // gives 320 and 240.
    const u32 viewport = memory.read32(s.meshViewportAddress);
    p.viewportX = viewport >> 17;
    p.viewportY = (viewport >> 1) & 0x7FFF;
    const u32 matrix = s.meshProjectionAddress;
    // Elements (0, 0) and (1, 1): integer halves from +0, fractions from +32.
    p.factorX = static_cast<u32>(memory.read16(matrix)) << 16 | memory.read16(matrix + 32);
    // Element (1, 1) is the sixth of the matrix, so its halves lie 5 * 2 = 10 bytes into each
    // part, at +10 and +42.
    p.factorY = static_cast<u32>(memory.read16(matrix + 10)) << 16 | memory.read16(matrix + 42);
    drawVertexSprite(p);
}

void meshPatchCommand(u32 w0, u32 w1) {
    meshPatch(w0, w1);
}

void installMesh(u32) {
    // Opcodes 0xB4 and 0xBF share one handler, which tells them apart by the opcode in w0. The
    // handlers for 0xB3 and 0xBE take a mask from the list, while 0xB9 and 0xBA go to the base
    // family's versions.
    CommandHandler* h = commandTable.handlers;
    h[0x00] = baseFlush;
    h[0x01] = meshMatrix;
    h[0x02] = colorBase;
    h[0x03] = meshInlineData;
    h[0x04] = meshVertex;
    h[0x05] = meshPatchCommand;
    h[0x06] = chunkedCallList;
    h[0x07] = chunkedBranchList;
    h[0xB3] = meshSetOtherModeL;
    h[0xB4] = meshTriangle;
    h[0xB5] = chunkedNextChunk;
    h[0xB6] = baseClearGeometryMode;
    h[0xB7] = baseSetGeometryMode;
    h[0xB8] = baseEndDisplayList;
    h[0xB9] = baseSetOtherModeLow;
    h[0xBA] = baseSetOtherModeHigh;
    h[0xBB] = baseTexture;
    h[0xBC] = meshMoveWord;
    h[0xBD] = meshSprite;
    h[0xBE] = meshSetOtherModeH;
    h[0xBF] = meshTriangle;
    // These values are read back here too: meshMatrix tests the projection bit and meshTriangle
    // the cull bits.
    MicrocodeConstants& k = microcodeConstants;
    k.matrixProjectionBit = 1;
    k.matrixLoadBit = 2;
    k.matrixPushBit = 4;
    k.smoothShadingBit = 0x200;
    k.cullFrontBit = 0x1000;
    k.cullBackBit = 0x2000;
    k.cullBothBits = 0x3000;
    k.opTri1 = OP_TRIANGLE;
    k.opTri2 = OP_QUAD;
}

} // namespace

void meshPatch(u32, u32) {
    const u32 c = currentCommandAddress();
    Block block;
    if (!rdram().readBytes(c, block.bytes, PATCH_BLOCK_SIZE)) {
        report("Patch command at 0x%08x (%u bytes) outside RDRAM: not drawn\n", c,
               PATCH_BLOCK_SIZE);
        // The block is skipped even when it cannot be read, so that the list continues at the same
        // place as after a drawn patch.
        skipCommandBytes(32);
        return;
    }
    // The real next opcode is put back after drawing, since it is replaced only for the length of
    // the patch.
    const u32 savedNext = rspState.nextCmd;
    // Every patch triangle counts as followed by another, so only the end of the patch flushes
    // when smooth shading is on.
    rspState.nextCmd = OP_TRIANGLE;
    // Other combinations of these two bytes draw nothing, but the 32 data bytes are still skipped.
    const u8 sub = block.u8At(2), size = block.u8At(3);
    if (sub == 0 && size == 0)
        patch5(block);
    else if (sub == 0 && size == 1)
        patch3(block);
    else if (sub == 2)
        quad(block);
    rspState.nextCmd = savedNext;
    skipCommandBytes(32);
}

void meshTriangle(u32 w0, u32 w1) {
    const u32 c = currentCommandAddress();
    const EmulatedMemory memory = rdram();
    const bool quadForm = (w0 >> 24) == OP_QUAD;
    const bool textured = (w0 & 2) != 0;
    const u32 corners = quadForm ? 4 : 3;
    // Corner bytes hold the vertex number times 5: 15 means vertex 3. The largest byte, 255, gives
    // 51. The fourth corner is the top byte and counts only for a quad.
    const u32 slots[4] = {((w1 >> 16) & 0xFF) / 5, ((w1 >> 8) & 0xFF) / 5, (w1 & 0xFF) / 5,
                          ((w1 >> 24) & 0xFF) / 5};
    const u32 offsets = memory.read32(c + 8);
    // Byte offsets into the colour table, one for each corner in the same byte order as the slots,
    // not entry numbers.
    const u32 colorOffsets[4] = {(offsets >> 16) & 0xFF, (offsets >> 8) & 0xFF, offsets & 0xFF,
                                 (offsets >> 24) & 0xFF};
    const f32 unit = (rdpState.otherModeH & 0x80000) != 0 ? 1.0f / 32.0f : 1.0f / 16.0f;
    for (u32 k = 0; k < corners; ++k) {
        TransformedVertex& v = vertexArrays.vertices[slots[k]];
        // The colour is written into the vertex slot itself, replacing what an earlier triangle
        // put there, so it has to be set before the triangle is appended.
        setVertexColor(v, memory.read32(gs.colorBaseAddress + colorOffsets[k]));
        if (textured) {
            // One word for each corner, starting 16 bytes into the command: first coordinate in
            // the high half, second in the low half, both signed.
            const u32 source = memory.read32(c + 16 + 4 * k);
            setScaledTexCoords(v, static_cast<s16>(source >> 16), static_cast<s16>(source & 0xFFFF),
                               unit);
        }
    }
    if (textured)
        skipCommandBytes(16);
    // The command is 16 bytes long, or 32 with texture coordinates, even for three corners. The
    // following opcode is looked up past all of it, since the word right after the first 8 bytes
    // is data.
    rspState.nextCmd = opcodeAtAddress(c + (textured ? 32 : 16));
    // The low two bits of the top byte choose the corner for flat shading; the remainder turns 3
    // into corner 0.
    const s32 flat = static_cast<s32>(((w1 >> 24) & 3) % 3);
    appendUnindexedTriangle(slots[0], slots[1], slots[2], flat);
    // A quad is split along the line from corner 0 to corner 2.
    if (quadForm)
        appendUnindexedTriangle(slots[0], slots[2], slots[3], flat);
    // Triangles collect over a run of triangle and quad commands and are drawn once, when
    // something else follows.
    if (rspState.nextCmd != OP_TRIANGLE && rspState.nextCmd != OP_QUAD) {
        const u32 both = static_cast<u32>(microcodeConstants.cullBothBits);
        // Both bits have to be set: with only 0x2000 of 0x3000 the comparison fails and 0 is
        // passed.
        const bool cullsBoth = (gs.geometryMode & both) == both;
        drawUnindexedTriangles(cullsBoth ? static_cast<u32>(microcodeConstants.cullFrontBit) : 0);
    }
    skipCommandBytes(8);
}

void registerMeshFamily() {
    registerCommandFamily("mesh", {MICROCODE_TYPE25}, installMesh);
}
