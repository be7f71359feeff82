// The vertex submitters: client-side arrays, or vertex arrays over streaming buffers.
#pragma once
#include "renderer/graphics/ContextImpl.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlStateCache.h"
#include <unordered_map>
#include <vector>

namespace opengl {

// Byte layout of TransformedVertex as the vertex pipeline fills it (80 bytes a record).
namespace vertex_layout {
inline constexpr u32 STRIDE = 80;
inline constexpr u32 POSITION = 0;
inline constexpr u32 COLOR = 32;
inline constexpr u32 FLAT_COLOR = 48;
inline constexpr u32 TEXCOORD = 64;
inline constexpr u32 MODIFY = 72;
inline constexpr u32 LIGHT_COUNT = 76;
} // namespace vertex_layout

// Attribute locations every program binds by name.
enum VertexAttribute : u32 {
    ATTR_POSITION = 0,
    ATTR_COLOR = 1,
    ATTR_TEXCOORD = 2,
    ATTR_NUM_LIGHTS = 3,
    ATTR_MODIFY = 4,
    ATTR_RECT_POSITION = 5,
    ATTR_TEXCOORD0 = 6,
    ATTR_TEXCOORD1 = 7,
};

class GraphicsDrawer {
  public:
    virtual ~GraphicsDrawer() = default;
    virtual void drawTriangles(const graphics::TriangleDrawParams& params) = 0;
    virtual void drawRects(const graphics::RectDrawParams& params) = 0;
    virtual void drawLine(f32 width, const TransformedVertex* vertices) = 0;
};

// The light count as the constant attribute aNumLights, when hardware lighting is in use.
void setLightCountAttribute(const TransformedVertex* firstVertex);

class UnbufferedDrawer : public GraphicsDrawer {
  public:
    UnbufferedDrawer(const GlCapabilities& caps, GlStateCache& cache);
    void drawTriangles(const graphics::TriangleDrawParams& params) override;
    void drawRects(const graphics::RectDrawParams& params) override;
    void drawLine(f32 width, const TransformedVertex* vertices) override;

  private:
    void setPointer(u32 slot, u32 location, s32 size, GLenum type, bool normalised, u32 stride,
                    const void* pointer);

    GlStateCache& m_cache;
    // position, colour, texture coordinate, modify, rect position, rect coordinates 0 and 1
    const void* m_pointers[7] = {};
};

// A ring of 4 MiB that uploads continue into, wrapping only at its end.  Its writes are never
// synchronised by GL (a persistent or an unsynchronised mapping), so the ring is fenced in
// segments: a segment that the writer leaves gets a fence after the draws that read it, and the
// writer waits for that fence before it writes the segment again.
struct StreamingBuffer {
    static constexpr u32 SEGMENTS = 4;

    GLenum type = 0;
    GLuint handle = 0;
    u32 pos = 0;    // byte position of the next write
    u32 offset = 0; // elements written since the last wrap
    u32 size = 0;
    u8* data = nullptr;              // persistent mapping, or null
    GLsync fences[SEGMENTS] = {};    // per segment: the GPU's reads of it end there
    u32 openFirst = 0, openLast = 0; // segments written since they were last fenced
    bool open = false;               // whether openFirst..openLast holds any
};

// One vertex of the triangle ring (44 bytes).
struct PackedVertex {
    f32 x, y, z, w;
    f32 r, g, b, a;
    f32 s, t;
    u8 modify[4];
};
static_assert(sizeof(PackedVertex) == 44);

class BufferedDrawer : public GraphicsDrawer {
  public:
    static constexpr u32 BUFFER_SIZE = 0x400000;

    BufferedDrawer(const GlCapabilities& caps, GlStateCache& cache);
    ~BufferedDrawer() override;
    void drawTriangles(const graphics::TriangleDrawParams& params) override;
    void drawRects(const graphics::RectDrawParams& params) override;
    void drawLine(f32 width, const TransformedVertex* vertices) override;

    // For tests: the rings' positions.
    const StreamingBuffer& triangleBuffer() const { return m_trisBuffer; }
    const StreamingBuffer& rectangleBuffer() const { return m_rectsBuffer; }
    const StreamingBuffer& elementBuffer() const { return m_indexBuffer; }

  private:
    void createBuffer(StreamingBuffer& buffer);
    // False when the data cannot fit the ring at all; nothing is written then.
    bool upload(StreamingBuffer& buffer, const void* data, u64 bytes, u32 count);
    // Before bytes are written at pos: fences the segments being left, waits for the ones
    // about to be written.
    void guardSegments(StreamingBuffer& buffer, u64 bytes, bool wrapped);
    // After a draw from data written earlier (a reused rectangle): the segments it read that
    // are already fenced get a fence after this draw.
    void fenceReadAgain(StreamingBuffer& buffer, u64 start, u64 bytes);
    void bindVAO(s32 which);
    void packVertices(const TransformedVertex* vertices, u32 count, bool flat);
    // Draws the held run: one rectangle's strip alone, a run of rectangles as triangles through
    // the element pattern (each strip v0 v1 v2 v3 as v0 v1 v2 and v2 v1 v3, as the strip draws
    // them), or a run of indexed triangle lists from its base vertex.
    static void drawHeldRun();
    bool holdsRectangles() const;
    bool holdsTriangles() const;
    // Makes this drawer's run the held draw.
    void hold();

    const GlCapabilities& m_caps;
    GlStateCache& m_cache;
    GLuint m_rectsVAO = 0;
    StreamingBuffer m_rectsBuffer;
    GLuint m_trisVAO = 0;
    StreamingBuffer m_trisBuffer;
    StreamingBuffer m_indexBuffer;
    s32 m_currentVAO = 0; // 0 none, 1 rectangles, 2 triangles
    std::vector<PackedVertex> m_vertices;
    std::unordered_map<u32, u32> m_rectsHashes;
    // Rectangles of four vertices, each written right after the one before, are held and drawn
    // as one run when anything else reaches GL; only with the mapped ring, where adding one
    // makes no GL call.
    static constexpr u32 MAX_HELD_RECTANGLES = 1024;
    GLuint m_rectElements = 0; // the element pattern, bound in the rectangle array
    u32 m_heldFirst = 0;       // first vertex of the held run
    u32 m_heldCount = 0;       // rectangles in it
    // Indexed triangle lists written one after another are held the same way: their indices
    // are written from the run's base vertex.
    u32 m_heldBase = 0;               // base vertex of the held triangle run
    u32 m_heldFirstIndex = 0;         // its first index in the element ring
    u32 m_heldIndexCount = 0;         // indices in it
    u32 m_heldMaxIndex = 0;           // the largest of them
    std::vector<u16> m_joinedIndices; // a list's indices moved to the run's base
};

} // namespace opengl
