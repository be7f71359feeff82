// Colour-buffer readers over pixel-pack buffers or plain reads, and the pixel read buffer.
#include "renderer/opengl/GlReadBack.h"
#include "core/Log.h"
#include "core/SettingsRecord.h"
#include <algorithm>

namespace opengl {

namespace {
// Reads pixels back from the GPU, either through pixel-pack buffers or straight into memory. The
// two buffered readers cycle through a ring of up to three buffers: an asynchronous read starts a
// transfer into one and hands out the next, which holds an older read, while a synchronous read
// waits for its own rows. While a pack buffer is bound, ReadPixels writes into it instead of
// client memory, so binding and unbinding have to surround each kind of read. CopyFences
// separately tracks copies made by a reader's owner.
constexpr GLuint64 FENCE_TIMEOUT_NS = 100000000; // 0.1 s

// Rows are read tightly packed whatever their byte width.
void readRows(const graphics::ColorBufferReadParams& params, u32 realWidth, void* target) {
    // With GL's default alignment of 4, a row of three 2-byte pixels would take 8 bytes instead of
    // 6, and offsets computed from the stride would drift.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // With a pack buffer bound, target is a byte offset into it, so null means its start;
    // otherwise it is a memory address.
    gl.ReadPixels(params.x0, params.y0, realWidth, params.height, params.colorFormat,
                  params.colorType, target);
}

// Whole rows straight into memory (no pixel buffer bound).
const u8* readRowsInto(const graphics::ColorBufferReadParams& params, u32 realWidth,
                       std::vector<u8>& memory, u32& rowOffset, u32& stride) {
    // Nothing is resized here: the memory must already hold realWidth x height pixels.
    readRows(params, realWidth, memory.data());
    rowOffset = 0;
    // The stride counts pixels, not bytes.
    stride = realWidth;
    return memory.data();
}
} // namespace

CopyFences::~CopyFences() {
    for (GLsync& fence : m_fence)
        if (fence != nullptr)
            gl.DeleteSync(fence);
}

// A slot keeps only its newest fence; slots from 3 up are ignored.
void CopyFences::mark(u32 slot) {
    if (slot >= 3)
        return;
    if (m_fence[slot] != nullptr)
        gl.DeleteSync(m_fence[slot]);
    m_fence[slot] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

// With no fence in the slot there is nothing to wait for, and the result is true.
bool CopyFences::wait(u32 slot) {
    if (slot >= 3 || m_fence[slot] == nullptr)
        return true;
    // The copy was issued a frame ago and flushed since: no flush is asked for here.
    const GLenum result = gl.ClientWaitSync(m_fence[slot], 0, FENCE_TIMEOUT_NS);
    // The fence is used up even on a timeout, so a second wait without a new mark returns true at
    // once.
    gl.DeleteSync(m_fence[slot]);
    m_fence[slot] = nullptr;
    return result == GL_ALREADY_SIGNALED || result == GL_CONDITION_SATISFIED;
}

u32 colorReadRingLength() {
    // A reader made while colour copies are off still gets one buffer.
    return static_cast<u32>(std::clamp(currentSettings.frameBufferEmulation.copyToRDRAM, 1, 3));
}

ColorBufferReaderWithBufferStorage::ColorBufferReaderWithBufferStorage(
    TextureCacheEntry* texture, u32 realWidth, u32 realHeight, u32 textureBytes,
    std::shared_ptr<GlStateCache> cache)
    : ColorBufferReader(texture, realWidth, realHeight, textureBytes), m_cache(std::move(cache)),
      m_bindBuffer(m_cache->bufferBinding), m_numPBO(colorReadRingLength()) {
    gl.GenBuffers(m_numPBO, m_PBO);
    for (u32 i = 0; i < m_numPBO; ++i) {
        m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_PBO[i]);
        m_fence[i] = nullptr;
        // Persistent mapping needs immutable storage created with the same map flags. It lets GL
        // write into the buffer while the pointer stays mapped.
        gl.BufferStorage(GL_PIXEL_PACK_BUFFER, textureBytes, nullptr,
                         GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT |
                             GL_CLIENT_STORAGE_BIT);
        // Mapped once and kept for the buffer's whole life; readRaw only picks a pointer.
        m_PBOData[i] =
            gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, textureBytes,
                              GL_MAP_READ_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
    }
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

ColorBufferReaderWithBufferStorage::~ColorBufferReaderWithBufferStorage() {
    for (u32 i = 0; i < m_numPBO; ++i)
        if (m_fence[i] != nullptr)
            gl.DeleteSync(m_fence[i]);
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
    // Deleting the buffers also unmaps them, so the pointers in m_PBOData end here.
    gl.DeleteBuffers(m_numPBO, m_PBO);
}

// With a ring of 3, the first three asynchronous calls write buffers 0, 1 and 2; the third then
// moves on to buffer 0 and returns the rows of the first call. With a ring of 1, a call waits for
// its own rows.
const u8* ColorBufferReaderWithBufferStorage::readRaw(const graphics::ColorBufferReadParams& params,
                                                      u32& rowOffset, u32& stride) {
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_PBO[m_curIndex]);
    readRows(params, realWidth, nullptr);
    rowOffset = 0;
    stride = realWidth;
    if (params.sync) {
        // Finish blocks until the transfer is done, and the coherent mapping then shows the rows.
        // The ring does not advance.
        gl.Finish();
        return static_cast<const u8*>(m_PBOData[m_curIndex]);
    }
    // The current slot never holds a fence at this point, as the call that moved to it cleared it,
    // so none is lost.
    m_fence[m_curIndex] = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    m_curIndex = (m_curIndex + 1) % m_numPBO;
    GLsync& fence = m_fence[m_curIndex];
    if (fence != nullptr) {
        const GLenum result = gl.ClientWaitSync(fence, 0, FENCE_TIMEOUT_NS);
        gl.DeleteSync(fence);
        fence = nullptr;
        // Stale or half-written rows are no result.
        if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED) {
            logMessage(LOG_LEVEL_NOTICE, "Color buffer read-back timed out\n");
            // The ring has already moved on, so the next read writes to this same slot.
            return nullptr;
        }
    }
    return static_cast<const u8*>(m_PBOData[m_curIndex]);
}

const u8*
ColorBufferReaderWithBufferStorage::readRawNow(const graphics::ColorBufferReadParams& params,
                                               u32& rowOffset, u32& stride) {
    // With a pack buffer still bound, the memory address would be taken for an offset into it.
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
    return readRowsInto(params, realWidth, pixelData, rowOffset, stride);
}

void ColorBufferReaderWithBufferStorage::finishRead() {
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

ColorBufferReaderWithPixelBuffer::ColorBufferReaderWithPixelBuffer(
    TextureCacheEntry* texture, u32 realWidth, u32 realHeight, u32 textureBytes,
    std::shared_ptr<GlStateCache> cache)
    : ColorBufferReader(texture, realWidth, realHeight, textureBytes), m_cache(std::move(cache)),
      m_bindBuffer(m_cache->bufferBinding), m_numPBO(colorReadRingLength()) {
    gl.GenBuffers(m_numPBO, m_PBO);
    for (u32 i = 0; i < m_numPBO; ++i) {
        m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_PBO[i]);
        gl.BufferData(GL_PIXEL_PACK_BUFFER, textureBytes, nullptr, GL_STREAM_READ);
    }
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

ColorBufferReaderWithPixelBuffer::~ColorBufferReaderWithPixelBuffer() {
    // Releases a mapping the caller may have left open; with nothing mapped it just unbinds.
    finishRead();
    gl.DeleteBuffers(m_numPBO, m_PBO);
}

const u8* ColorBufferReaderWithPixelBuffer::readRaw(const graphics::ColorBufferReadParams& params,
                                                    u32& rowOffset, u32& stride) {
    // GL refuses to read into a mapped buffer, and m_mapped can track only one mapping.
    if (m_mapped)
        finishRead();
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_PBO[m_curIndex]);
    readRows(params, realWidth, nullptr);
    rowOffset = 0;
    stride = realWidth;
    // An asynchronous call maps the next buffer in the ring, whose transfer is older and more
    // likely finished; a synchronous one maps the buffer just read and waits for it.
    if (!params.sync) {
        m_curIndex = (m_curIndex + 1) % m_numPBO;
        m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_PBO[m_curIndex]);
    }
    // Widening the first factor keeps the product in GLsizeiptr. 640 pixels of 2 bytes over 240
    // rows give 307200 bytes.
    const GLsizeiptr length = GLsizeiptr(realWidth) * params.colorFormatBytes * params.height;
    void* data = gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, length, GL_MAP_READ_BIT);
    // A failed map returns null and leaves the flag false, so finishRead will not unmap.
    m_mapped = data != nullptr;
    return static_cast<const u8*>(data);
}

const u8*
ColorBufferReaderWithPixelBuffer::readRawNow(const graphics::ColorBufferReadParams& params,
                                             u32& rowOffset, u32& stride) {
    finishRead();
    return readRowsInto(params, realWidth, pixelData, rowOffset, stride);
}

void ColorBufferReaderWithPixelBuffer::finishRead() {
    if (m_mapped) {
        // The mapped buffer is the one bound by readRaw.
        gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
        m_mapped = false;
    }
    // Unbinding comes after the unmap, which acts on the bound buffer.
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

const u8* ColorBufferReaderWithReadPixels::readRaw(const graphics::ColorBufferReadParams& params,
                                                   u32& rowOffset, u32& stride) {
    return readRowsInto(params, realWidth, pixelData, rowOffset, stride);
}

PBOReadBuffer::PBOReadBuffer(std::shared_ptr<GlStateCache> cache, u32 size)
    : m_cache(std::move(cache)), m_bindBuffer(m_cache->bufferBinding), m_size(size) {
    gl.GenBuffers(1, &m_name);
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_name);
    gl.BufferData(GL_PIXEL_PACK_BUFFER, size, nullptr, GL_STREAM_READ);
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

// The binding is cleared only if it is this buffer, so another buffer's binding survives and the
// record does not keep a deleted name.
PBOReadBuffer::~PBOReadBuffer() {
    if (m_bindBuffer.target == GL_PIXEL_PACK_BUFFER && m_bindBuffer.name == m_name)
        m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
    gl.DeleteBuffers(1, &m_name);
}

// Call bind first: null is offset 0 in the bound buffer, and the pixels have to fit its size.
void PBOReadBuffer::readPixels(s32 x, s32 y, u32 width, u32 height, u32 format, u32 type) {
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(x, y, width, height, format, type, nullptr);
}

// Also needs the buffer bound. The range is cut at the end: with a size of 1000, offset 900 and
// length 200 map 100 bytes.
const void* PBOReadBuffer::mapRange(u32 offset, u32 length) {
    // This test also keeps the subtraction below from wrapping around.
    if (offset >= m_size)
        return nullptr;
    return gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, offset, std::min(length, m_size - offset),
                             GL_MAP_READ_BIT);
}

// The pointer from mapRange is invalid from here on. The buffer must still be bound.
void PBOReadBuffer::unmap() {
    gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
}

void PBOReadBuffer::bind() {
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, m_name);
}

void PBOReadBuffer::unbind() {
    m_bindBuffer.bind(GL_PIXEL_PACK_BUFFER, 0);
}

} // namespace opengl
