// The unbuffered and buffered vertex submitters.
#include "renderer/opengl/GraphicsDrawer.h"
#include "core/CommandTable.h"
#include "core/Log.h"
#include "core/SettingsRecord.h"
#include <algorithm>
#include <cstring>
#include <utility>
#include <xxhash.h>

namespace opengl {

namespace {
const u8* bytesOf(const TransformedVertex* vertices) {
    return reinterpret_cast<const u8*>(vertices);
}

// An index past the vertices would make GL read beyond the caller's array.
bool indicesInRange(const graphics::TriangleDrawParams& params) {
    // Without an element list the vertices are taken in order and there is nothing to check.
    // Otherwise the first index at or past verticesCount ends the scan with one log line, and
    // callers drop the whole draw.
    if (params.elements == nullptr)
        return true;
    for (u32 i = 0; i < params.elementsCount; ++i) {
        if (params.elements[i] >= params.verticesCount) {
            logMessage(LOG_LEVEL_ERROR, "Triangle index %u outside %u vertices; draw skipped\n",
                       params.elements[i], params.verticesCount);
            return false;
        }
    }
    return true;
}

// How long one wait for a ring segment may take before the whole pipeline is drained instead.
constexpr GLuint64 SEGMENT_WAIT_NS = 1000000000;

// A fence signals once the commands issued before it are complete, so a newer fence also covers
// what the older one stood for. That is why one fence per segment is enough and the old one can be
// deleted.
void placeFence(GLsync& fence) {
    if (fence != nullptr)
        gl.DeleteSync(fence);
    fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

void waitForFence(GLsync& fence) {
    if (fence == nullptr)
        return;
    // The flush bit sends the queued commands, the fence among them, to the GPU. Without it the
    // fence could still sit in the client's queue, and the wait would run its full second for
    // nothing before the pipeline is drained.
    const GLenum result = gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, SEGMENT_WAIT_NS);
    // A wait that timed out or failed must still not let the data be overwritten while read.
    if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED)
        gl.Finish();
    gl.DeleteSync(fence);
    fence = nullptr;
}

// The segments that bytes at start cover.
std::pair<u32, u32> segmentsOf(const StreamingBuffer& buffer, u64 start, u64 bytes) {
    // With the 4 MiB rings a segment is 1048576 bytes. 1000 bytes at 1048000 end at byte 1048999,
    // so they cover segments 0 and 1. Using the last byte keeps data that ends exactly on a border
    // out of the next segment. bytes must not be 0, or the subtraction would step before start.
    const u64 segment = buffer.size / StreamingBuffer::SEGMENTS;
    return {static_cast<u32>(start / segment), static_cast<u32>((start + bytes - 1) / segment)};
}
} // namespace

void setLightCountAttribute(const TransformedVertex* firstVertex) {
    // The count is one value per draw, taken from the first vertex. GL uses such a constant only
    // while the array of that location is disabled, which both drawers see to in their
    // constructors. Because this calls GL, a held triangle run is drawn here when hardware
    // lighting is in use, so lists are not joined then.
    if (currentSettings.generalEmulation.enableHWLighting == 0 ||
        commandTable.hwLightingSupported == 0 || firstVertex == nullptr)
        return;
    const u8 lights = bytesOf(firstVertex)[vertex_layout::LIGHT_COUNT];
    gl.VertexAttrib1f(ATTR_NUM_LIGHTS, static_cast<f32>(lights));
}

// Client-side arrays need no capability: the buffered drawer alone chooses by them.
UnbufferedDrawer::UnbufferedDrawer(const GlCapabilities&, GlStateCache& cache) : m_cache(cache) {
    // Entries that are -1 (unknown) are disabled along with those that are 1. BufferedDrawer's
    // destructor leaves the entries at -1, so a drawer made after it starts from a known state.
    for (u32 i = 0; i < 8; ++i) {
        if (m_cache.vertexAttribArrayEnabled[i] != 0) {
            gl.DisableVertexAttribArray(i);
            m_cache.vertexAttribArrayEnabled[i] = 0;
        }
    }
}

void UnbufferedDrawer::setPointer(u32 slot, u32 location, s32 size, GLenum type, bool normalised,
                                  u32 stride, const void* pointer) {
    // Each slot is used with a single location, size, type and stride, so the pointer alone tells
    // whether the call would change anything. Flat and smooth colours share slot 1 and differ only
    // in their pointer. A new attribute format needs its own slot, or its call could be skipped.
    if (m_pointers[slot] == pointer)
        return;
    m_pointers[slot] = pointer;
    gl.VertexAttribPointer(location, size, type, normalised ? GL_TRUE : GL_FALSE, stride, pointer);
}

void UnbufferedDrawer::drawTriangles(const graphics::TriangleDrawParams& params) {
    const u8* base = bytesOf(params.vertices);
    if (base == nullptr || params.verticesCount == 0 || !indicesInRange(params))
        return;
    using namespace vertex_layout;
    m_cache.setVertexAttribArray(ATTR_POSITION, true);
    setPointer(0, ATTR_POSITION, 4, GL_FLOAT, false, STRIDE, base + POSITION);
    const graphics::CombinerProgram* program = params.combiner;
    // The arrays follow what the combiner reads. One that is not needed has to be switched off, as
    // GL would still fetch it from the pointer of an earlier draw, whose memory may be gone or too
    // short for this vertex count.
    if (program != nullptr && program->usesShade()) {
        m_cache.setVertexAttribArray(ATTR_COLOR, true);
        setPointer(1, ATTR_COLOR, 4, GL_FLOAT, false, STRIDE,
                   base + (params.flatColors ? FLAT_COLOR : COLOR));
    } else {
        m_cache.setVertexAttribArray(ATTR_COLOR, false);
    }
    if (program != nullptr && program->usesTexture()) {
        m_cache.setVertexAttribArray(ATTR_TEXCOORD, true);
        setPointer(2, ATTR_TEXCOORD, 2, GL_FLOAT, false, STRIDE, base + TEXCOORD);
    } else {
        m_cache.setVertexAttribArray(ATTR_TEXCOORD, false);
    }
    m_cache.setVertexAttribArray(ATTR_MODIFY, true);
    setPointer(3, ATTR_MODIFY, 4, GL_BYTE, false, STRIDE, base + MODIFY);
    setLightCountAttribute(params.vertices);
    m_cache.setVertexAttribArray(ATTR_RECT_POSITION, false);
    m_cache.setVertexAttribArray(ATTR_TEXCOORD0, false);
    m_cache.setVertexAttribArray(ATTR_TEXCOORD1, false);
    if (params.elements != nullptr)
        gl.DrawElements(params.mode, params.elementsCount, GL_UNSIGNED_SHORT, params.elements);
    else
        gl.DrawArrays(params.mode, 0, params.verticesCount);
}

void UnbufferedDrawer::drawRects(const graphics::RectDrawParams& params) {
    if (params.vertices == nullptr || params.verticesCount == 0)
        return;
    const auto* base = reinterpret_cast<const u8*>(params.vertices);
    m_cache.setVertexAttribArray(ATTR_RECT_POSITION, true);
    setPointer(4, ATTR_RECT_POSITION, 4, GL_FLOAT, false, sizeof(RectVertex), base);
    const graphics::CombinerProgram* program = params.combiner;
    // A coordinate set is fed only when the rectangle is textured and the combiner uses that tile:
    // with tile 1 alone, ATTR_TEXCOORD1 is enabled and ATTR_TEXCOORD0 is off.
    const bool tile0 = params.texrect && program != nullptr && program->usesTile(0);
    const bool tile1 = params.texrect && program != nullptr && program->usesTile(1);
    m_cache.setVertexAttribArray(ATTR_TEXCOORD0, tile0);
    if (tile0)
        setPointer(5, ATTR_TEXCOORD0, 2, GL_FLOAT, false, sizeof(RectVertex),
                   base + offsetof(RectVertex, s0));
    m_cache.setVertexAttribArray(ATTR_TEXCOORD1, tile1);
    if (tile1)
        setPointer(6, ATTR_TEXCOORD1, 2, GL_FLOAT, false, sizeof(RectVertex),
                   base + offsetof(RectVertex, s1));
    m_cache.setVertexAttribArray(ATTR_POSITION, false);
    m_cache.setVertexAttribArray(ATTR_COLOR, false);
    m_cache.setVertexAttribArray(ATTR_TEXCOORD, false);
    m_cache.setVertexAttribArray(ATTR_MODIFY, false);
    gl.DrawArrays(params.mode, 0, params.verticesCount);
}

void UnbufferedDrawer::drawLine(f32 width, const TransformedVertex* vertices) {
    const u8* base = bytesOf(vertices);
    if (base == nullptr)
        return;
    using namespace vertex_layout;
    m_cache.setVertexAttribArray(ATTR_POSITION, true);
    setPointer(0, ATTR_POSITION, 4, GL_FLOAT, false, STRIDE, base + POSITION);
    m_cache.setVertexAttribArray(ATTR_COLOR, true);
    setPointer(1, ATTR_COLOR, 4, GL_FLOAT, false, STRIDE, base + COLOR);
    for (u32 location :
         {ATTR_TEXCOORD, ATTR_MODIFY, ATTR_RECT_POSITION, ATTR_TEXCOORD0, ATTR_TEXCOORD1})
        m_cache.setVertexAttribArray(location, false);
    gl.LineWidth(width);
    gl.DrawArrays(GL_LINES, 0, 2);
}

BufferedDrawer::BufferedDrawer(const GlCapabilities& caps, GlStateCache& cache)
    : m_caps(caps), m_cache(cache), m_vertices(256, PackedVertex{}) {
    m_rectsBuffer.type = GL_ARRAY_BUFFER;
    m_trisBuffer.type = GL_ARRAY_BUFFER;
    m_indexBuffer.type = GL_ELEMENT_ARRAY_BUFFER;

    // A vertex array records the array buffer bound when glVertexAttribPointer is called, and the
    // element buffer bound while the array is current. Hence the order: bind the array, create its
    // buffers (which binds them), then set the pointers.
    gl.GenVertexArrays(1, &m_rectsVAO);
    gl.BindVertexArray(m_rectsVAO);
    createBuffer(m_rectsBuffer);
    for (u32 location : {ATTR_RECT_POSITION, ATTR_TEXCOORD0, ATTR_TEXCOORD1})
        gl.EnableVertexAttribArray(location);
    gl.VertexAttribPointer(ATTR_RECT_POSITION, 4, GL_FLOAT, GL_FALSE, 32, nullptr);
    gl.VertexAttribPointer(ATTR_TEXCOORD0, 2, GL_FLOAT, GL_FALSE, 32,
                           reinterpret_cast<const void*>(16));
    gl.VertexAttribPointer(ATTR_TEXCOORD1, 2, GL_FLOAT, GL_FALSE, 32,
                           reinterpret_cast<const void*>(24));
    if (m_caps.bufferStorage) {
        std::vector<u16> pattern(MAX_HELD_RECTANGLES * 6);
        // Rectangle r uses vertices 4r to 4r + 3. For r = 1 the six indices are 4, 5, 6 and 6, 5,
        // 7. The last rectangle, 1023, ends at index 4095, well inside 16 bits. A run elsewhere in
        // the ring is reached through the base vertex, so this buffer is written once.
        for (u32 r = 0; r < MAX_HELD_RECTANGLES; ++r) {
            const u16 v = static_cast<u16>(4 * r);
            const u16 triangles[6] = {v,          u16(v + 1), u16(v + 2),
                                      u16(v + 2), u16(v + 1), u16(v + 3)};
            std::copy(triangles, triangles + 6, &pattern[6 * r]);
        }
        gl.GenBuffers(1, &m_rectElements);
        m_cache.bufferBinding.bind(GL_ELEMENT_ARRAY_BUFFER, m_rectElements);
        gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(pattern.size() * 2), pattern.data(),
                      GL_STATIC_DRAW);
    }

    gl.GenVertexArrays(1, &m_trisVAO);
    gl.BindVertexArray(m_trisVAO);
    createBuffer(m_trisBuffer);
    createBuffer(m_indexBuffer);
    for (u32 location : {ATTR_POSITION, ATTR_COLOR, ATTR_TEXCOORD, ATTR_MODIFY})
        gl.EnableVertexAttribArray(location);
    gl.DisableVertexAttribArray(ATTR_NUM_LIGHTS);
    gl.VertexAttribPointer(ATTR_POSITION, 4, GL_FLOAT, GL_FALSE, 44, nullptr);
    gl.VertexAttribPointer(ATTR_COLOR, 4, GL_FLOAT, GL_FALSE, 44,
                           reinterpret_cast<const void*>(16));
    gl.VertexAttribPointer(ATTR_TEXCOORD, 2, GL_FLOAT, GL_FALSE, 44,
                           reinterpret_cast<const void*>(32));
    gl.VertexAttribPointer(ATTR_MODIFY, 4, GL_BYTE, GL_FALSE, 44,
                           reinterpret_cast<const void*>(40));
    m_currentVAO = 2;
    for (u32 i = 0; i < 8; ++i)
        m_cache.vertexAttribArrayEnabled[i] = i == ATTR_NUM_LIGHTS ? 0 : 1;
}

namespace {
BufferedDrawer* heldRunOwner = nullptr;
} // namespace

void BufferedDrawer::drawHeldRun() {
    // The owner and the counts are cleared before the draw call, so a nested call finds no owner
    // and returns instead of drawing the run twice. No array is bound here: switching arrays is
    // itself a GL call that draws the run first, so the run's own array is still current.
    BufferedDrawer* owner = heldRunOwner;
    heldRunOwner = nullptr;
    if (owner == nullptr)
        return;
    const u32 rectangles = owner->m_heldCount, indices = owner->m_heldIndexCount;
    owner->m_heldCount = owner->m_heldIndexCount = 0;
    // Three held rectangles give 18 indices with values 0 to 11, and the base vertex m_heldFirst
    // moves them to their place in the ring.
    if (rectangles == 1)
        gl.DrawArrays(GL_TRIANGLE_STRIP, GLint(owner->m_heldFirst), 4);
    else if (rectangles > 1)
        gl.DrawRangeElementsBaseVertex(GL_TRIANGLES, 0, 4 * rectangles - 1, GLsizei(6 * rectangles),
                                       GL_UNSIGNED_SHORT, nullptr, GLint(owner->m_heldFirst));
    else if (indices > 0)
        gl.DrawRangeElementsBaseVertex(
            GL_TRIANGLES, 0, owner->m_heldMaxIndex, GLsizei(indices), GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(uintptr_t(owner->m_heldFirstIndex) * 2),
            GLint(owner->m_heldBase));
}

bool BufferedDrawer::holdsRectangles() const {
    return heldRunOwner == this && heldDraw == &drawHeldRun && m_heldCount > 0;
}

bool BufferedDrawer::holdsTriangles() const {
    return heldRunOwner == this && heldDraw == &drawHeldRun && m_heldIndexCount > 0;
}

void BufferedDrawer::hold() {
    heldRunOwner = this;
    heldDraw = &drawHeldRun;
}

BufferedDrawer::~BufferedDrawer() {
    // The held run reads the rings, so it is drawn before they are deleted. The cached binding is
    // then moved to 0, because GL may hand out a deleted name again and the cache would skip
    // binding the new buffer.
    issueHeldDraw();
    m_cache.bufferBinding.bind(GL_ARRAY_BUFFER, 0);
    m_cache.bufferBinding.bind(GL_ELEMENT_ARRAY_BUFFER, 0);
    if (m_rectElements != 0)
        gl.DeleteBuffers(1, &m_rectElements);
    for (StreamingBuffer* buffer : {&m_rectsBuffer, &m_trisBuffer, &m_indexBuffer}) {
        gl.DeleteBuffers(1, &buffer->handle);
        for (GLsync& fence : buffer->fences)
            if (fence != nullptr)
                gl.DeleteSync(fence);
    }
    gl.BindVertexArray(0);
    gl.DeleteVertexArrays(1, &m_rectsVAO);
    gl.DeleteVertexArrays(1, &m_trisVAO);
    for (s32& enabled : m_cache.vertexAttribArrayEnabled)
        enabled = -1;
}

void BufferedDrawer::createBuffer(StreamingBuffer& buffer) {
    buffer.size = BUFFER_SIZE;
    gl.GenBuffers(1, &buffer.handle);
    m_cache.bufferBinding.bind(buffer.type, buffer.handle);
    if (m_caps.bufferStorage) {
        const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        gl.BufferStorage(buffer.type, BUFFER_SIZE, nullptr, flags);
        buffer.data = static_cast<u8*>(gl.MapBufferRange(buffer.type, 0, BUFFER_SIZE, flags));
    } else {
        gl.BufferData(buffer.type, BUFFER_SIZE, nullptr, GL_DYNAMIC_DRAW);
    }
}

// Appends data and advances pos (bytes) and offset (elements), so callers find their first element
// at offset - count. Data is not split across the end: a write that would reach it restarts at 0.
// With pos at 4194000, 304 bytes would end exactly at 4194304 and already wrap, since the test is
// >=.
bool BufferedDrawer::upload(StreamingBuffer& buffer, const void* data, u64 bytes, u32 count) {
    // Data larger than the whole ring cannot be placed without writing past the mapping.
    if (bytes == 0 || bytes >= buffer.size) {
        logMessage(LOG_LEVEL_ERROR, "Vertex data of %llu bytes does not fit the stream buffer\n",
                   static_cast<unsigned long long>(bytes));
        return false;
    }
    const bool wrapped = u64(buffer.pos) + bytes >= buffer.size;
    if (wrapped) {
        buffer.pos = 0;
        buffer.offset = 0;
    }
    guardSegments(buffer, bytes, wrapped);
    if (buffer.data != nullptr) {
        std::memcpy(buffer.data + buffer.pos, data, bytes);
    } else {
        m_cache.bufferBinding.bind(buffer.type, buffer.handle);
        // An unsynchronised mapping does not wait for the GPU, so guardSegments has to run before
        // it.
        void* target = gl.MapBufferRange(buffer.type, buffer.pos, bytes,
                                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (target == nullptr)
            return false;
        std::memcpy(target, data, bytes);
        gl.UnmapBuffer(buffer.type);
    }
    buffer.pos += bytes;
    buffer.offset += count;
    return true;
}

void BufferedDrawer::guardSegments(StreamingBuffer& buffer, u64 bytes, bool wrapped) {
    // A write that begins in the last open segment extends the open range; one that begins
    // elsewhere or wraps has the range fenced first. Suppose segments 0 and 1 are open: a write
    // from 1 into 2 waits for 2 and leaves 0 to 2 open, while a write that starts in 2 fences 0
    // and 1, waits for 2 and opens 2 alone.
    const auto [first, last] = segmentsOf(buffer, buffer.pos, bytes);
    // Every draw from the open segments has been issued: they are left now.
    if (buffer.open && (wrapped || first != buffer.openLast)) {
        for (u32 s = buffer.openFirst; s <= buffer.openLast; ++s)
            placeFence(buffer.fences[s]);
        buffer.open = false;
    }
    for (u32 s = first; s <= last; ++s)
        if (!buffer.open || s != buffer.openLast)
            waitForFence(buffer.fences[s]);
    if (!buffer.open)
        buffer.openFirst = first;
    buffer.openLast = last;
    buffer.open = true;
}

void BufferedDrawer::fenceReadAgain(StreamingBuffer& buffer, u64 start, u64 bytes) {
    const auto [first, last] = segmentsOf(buffer, start, bytes);
    // An open segment is skipped because it gets its fence when the writer leaves it, which is
    // after this draw. The fence of a closed one predates this draw and is replaced; otherwise the
    // writer could overwrite vertices still being read.
    for (u32 s = first; s <= last; ++s)
        if (!buffer.open || s < buffer.openFirst || s > buffer.openLast)
            placeFence(buffer.fences[s]);
}

void BufferedDrawer::bindVAO(s32 which) {
    // Attributes 0-4 are only ever switched with the triangle array bound and 5-7 with the
    // rectangle array, so the shared enable flags describe both arrays.
    if (m_currentVAO == which)
        return;
    m_currentVAO = which;
    gl.BindVertexArray(which == 1 ? m_rectsVAO : m_trisVAO);
}

// Cuts the 80-byte records down to the 44 bytes the attributes use: position at 0, colour at 16,
// texture coordinate at 32 and modify at 40. The constructor repeats these offsets as plain
// numbers, so they must change together with PackedVertex.
void BufferedDrawer::packVertices(const TransformedVertex* vertices, u32 count, bool flat) {
    if (m_vertices.size() < count)
        m_vertices.resize(count);
    const u8* base = bytesOf(vertices);
    using namespace vertex_layout;
    for (u32 i = 0; i < count; ++i) {
        const u8* v = base + size_t(i) * STRIDE;
        PackedVertex& out = m_vertices[i];
        std::memcpy(&out.x, v + POSITION, 16);
        std::memcpy(&out.r, v + (flat ? FLAT_COLOR : COLOR), 16);
        std::memcpy(&out.s, v + TEXCOORD, 8);
        std::memcpy(out.modify, v + MODIFY, 4);
    }
}

void BufferedDrawer::drawTriangles(const graphics::TriangleDrawParams& params) {
    if (params.vertices == nullptr || params.verticesCount == 0 || !indicesInRange(params))
        return;
    // The triangle array has to be bound before the uploads: without the persistent mapping,
    // upload binds the index buffer, and that binding goes into whichever array is current.
    bindVAO(2);
    packVertices(params.vertices, params.verticesCount, params.flatColors);
    if (!upload(m_trisBuffer, m_vertices.data(), u64(params.verticesCount) * sizeof(PackedVertex),
                params.verticesCount))
        return;
    const bool joinable = m_trisBuffer.data != nullptr && m_indexBuffer.data != nullptr &&
                          params.mode == GL_TRIANGLES && params.elements != nullptr &&
                          params.elementsCount != 0;
    if (joinable) {
        // The indices are written from the base of the held run when this list follows it in
        // the vertex ring and still fits 16-bit indices, else from its own first vertex.
        const u32 firstVertex = m_trisBuffer.offset - params.verticesCount;
        // The limit keeps the largest shifted index, shift + verticesCount - 1, at 65535 or below.
        // Example: a run based at vertex 100 and a list of 30 vertices at 130 give a shift of 30,
        // so index 5 is stored as 35 and still reaches vertex 135.
        const bool follows = holdsTriangles() && firstVertex >= m_heldBase &&
                             u64(firstVertex) - m_heldBase + params.verticesCount <= 0x10000;
        const u32 shift = follows ? firstVertex - m_heldBase : 0;
        m_joinedIndices.resize(params.elementsCount);
        for (u32 i = 0; i < params.elementsCount; ++i)
            m_joinedIndices[i] = static_cast<u16>(params.elements[i] + shift);
        if (!upload(m_indexBuffer, m_joinedIndices.data(), u64(params.elementsCount) * 2,
                    params.elementsCount))
            return;
        setLightCountAttribute(params.vertices);
        const u32 firstIndex = m_indexBuffer.offset - params.elementsCount;
        // Whatever reached GL since (a fence of the rings, the light count) drew the run.
        if (follows && holdsTriangles() && firstIndex == m_heldFirstIndex + m_heldIndexCount) {
            m_heldIndexCount += params.elementsCount;
            m_heldMaxIndex = std::max(m_heldMaxIndex, shift + params.verticesCount - 1);
            return;
        }
        issueHeldDraw();
        // If the run was drawn in the meantime, the indices are already shifted, so the new run
        // keeps the old base: 130 - 30 gives 100 again. Without a shift the base is the list's own
        // first vertex.
        m_heldBase = firstVertex - shift;
        m_heldFirstIndex = firstIndex;
        m_heldIndexCount = params.elementsCount;
        m_heldMaxIndex = shift + params.verticesCount - 1;
        hold();
        return;
    }
    if (params.elements != nullptr && !upload(m_indexBuffer, params.elements,
                                              u64(params.elementsCount) * 2, params.elementsCount))
        return;
    setLightCountAttribute(params.vertices);
    if (params.elements != nullptr) {
        // Here the indices stay relative to the list's first vertex, and the base vertex adds its
        // place in the ring. indicesInRange has already proved the upper bound of verticesCount -
        // 1 that GL is given.
        const auto indexOffset = uintptr_t(m_indexBuffer.offset - params.elementsCount) * 2;
        gl.DrawRangeElementsBaseVertex(
            params.mode, 0, params.verticesCount - 1, params.elementsCount, GL_UNSIGNED_SHORT,
            reinterpret_cast<const void*>(indexOffset), m_trisBuffer.offset - params.verticesCount);
    } else {
        gl.DrawArrays(params.mode, m_trisBuffer.offset - params.verticesCount,
                      params.verticesCount);
    }
}

void BufferedDrawer::drawRects(const graphics::RectDrawParams& params) {
    if (params.vertices == nullptr || params.verticesCount == 0)
        return;
    bindVAO(1);
    const u64 bytes = u64(params.verticesCount) * sizeof(RectVertex);
    if (bytes >= m_rectsBuffer.size)
        return;
    bool reused = false;
    if (m_caps.bufferStorage) {
        if (!upload(m_rectsBuffer, params.vertices, bytes, params.verticesCount))
            return;
    } else {
        const u32 hash = XXH32(params.vertices, bytes, 0xFFFFFFFF);
        auto found = m_rectsHashes.find(hash);
        if (found != m_rectsHashes.end()) {
            // The map holds the offset just after the stored vertices, the same value an upload
            // leaves, so the subtraction below finds the first vertex in both cases. pos is
            // untouched, and new data still goes after the last write.
            m_rectsBuffer.offset = found->second;
            reused = true;
        } else {
            const u32 before = m_rectsBuffer.pos;
            if (!upload(m_rectsBuffer, params.vertices, bytes, params.verticesCount))
                return;
            if (m_rectsBuffer.pos < before)
                m_rectsHashes.clear();
            // A reuse may have left offset at an older place, so it is worked out from pos again.
            // With 32-byte vertices, pos 256 gives offset 8, and a rectangle of four starts at
            // vertex 4.
            m_rectsBuffer.offset = m_rectsBuffer.pos / sizeof(RectVertex);
            m_rectsHashes[hash] = m_rectsBuffer.offset;
        }
    }
    m_cache.setVertexAttribArray(ATTR_TEXCOORD0, params.texrect);
    m_cache.setVertexAttribArray(ATTR_TEXCOORD1, params.texrect);
    const u32 first = m_rectsBuffer.offset - params.verticesCount;
    // Nothing reached GL since the held run was last extended (that would have drawn it), so a
    // rectangle written right after it joins it.
    if (m_rectElements != 0 && params.mode == GL_TRIANGLE_STRIP && params.verticesCount == 4) {
        // A run from vertex 40 with three rectangles accepts only first = 52. A gap or a full run
        // starts a new one, after the old one is drawn.
        if (holdsRectangles() && first == m_heldFirst + 4 * m_heldCount &&
            m_heldCount < MAX_HELD_RECTANGLES) {
            ++m_heldCount;
            return;
        }
        issueHeldDraw();
        m_heldFirst = first;
        m_heldCount = 1;
        hold();
        return;
    }
    gl.DrawArrays(params.mode, first, params.verticesCount);
    // Reused vertices may lie in a segment fenced before this draw, so that fence is renewed.
    // Freshly written ones need nothing, as their segment is open.
    if (reused)
        fenceReadAgain(m_rectsBuffer, u64(first) * sizeof(RectVertex), bytes);
}

void BufferedDrawer::drawLine(f32 width, const TransformedVertex* vertices) {
    if (vertices == nullptr)
        return;
    bindVAO(2);
    packVertices(vertices, 2, false);
    if (!upload(m_trisBuffer, m_vertices.data(), 2 * sizeof(PackedVertex), 2))
        return;
    // Setting the width reaches GL and so draws a held run before the line, which keeps the draws
    // in order.
    gl.LineWidth(width);
    gl.DrawArrays(GL_LINES, m_trisBuffer.offset - 2, 2);
}

} // namespace opengl
