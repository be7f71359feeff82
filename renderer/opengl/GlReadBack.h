// The OpenGL colour-buffer readers and the pixel-pack read buffer.
#pragma once
#include "renderer/graphics/ColorBufferReader.h"
#include "renderer/graphics/PixelReadBuffer.h"
#include "renderer/opengl/GlStateCache.h"
#include <memory>

namespace opengl {

// Ring length of the asynchronous readers: the colour-copy setting, 1 to 3.
u32 colorReadRingLength();

// One fence for each copy target of the reader's owner: set after a copy, waited on (bounded)
// before that copy is read a frame later.
class CopyFences {
  public:
    CopyFences() = default;
    CopyFences(const CopyFences&) = delete;
    CopyFences& operator=(const CopyFences&) = delete;
    ~CopyFences();
    void mark(u32 slot);
    // False when the copy is not finished within the timeout.
    bool wait(u32 slot);

  private:
    GLsync m_fence[3] = {};
};

// Persistently mapped pixel-pack buffers; asynchronous reads wait on a fence of an earlier read.
class ColorBufferReaderWithBufferStorage : public graphics::ColorBufferReader {
  public:
    ColorBufferReaderWithBufferStorage(TextureCacheEntry* texture, u32 realWidth, u32 realHeight,
                                       u32 textureBytes, std::shared_ptr<GlStateCache> cache);
    ~ColorBufferReaderWithBufferStorage() override;
    void finishRead() override;

    void markCopyIssued(u32 slot) override { m_copyFences.mark(slot); }
    bool waitForCopy(u32 slot) override { return m_copyFences.wait(slot); }

  protected:
    const u8* readRaw(const graphics::ColorBufferReadParams& params, u32& rowOffset,
                      u32& stride) override;
    const u8* readRawNow(const graphics::ColorBufferReadParams& params, u32& rowOffset,
                         u32& stride) override;

  private:
    // Shared, as the reader's owner may outlive the context.
    std::shared_ptr<GlStateCache> m_cache;
    BindingRecord& m_bindBuffer;
    u32 m_numPBO;
    GLuint m_PBO[3] = {};
    void* m_PBOData[3] = {};
    u32 m_curIndex = 0;
    GLsync m_fence[3] = {};
    CopyFences m_copyFences;
};

// Pixel-pack buffers mapped after the read (the map waits for the GPU).
class ColorBufferReaderWithPixelBuffer : public graphics::ColorBufferReader {
  public:
    ColorBufferReaderWithPixelBuffer(TextureCacheEntry* texture, u32 realWidth, u32 realHeight,
                                     u32 textureBytes, std::shared_ptr<GlStateCache> cache);
    ~ColorBufferReaderWithPixelBuffer() override;
    void finishRead() override;

    void markCopyIssued(u32 slot) override { m_copyFences.mark(slot); }
    bool waitForCopy(u32 slot) override { return m_copyFences.wait(slot); }

  protected:
    const u8* readRaw(const graphics::ColorBufferReadParams& params, u32& rowOffset,
                      u32& stride) override;
    const u8* readRawNow(const graphics::ColorBufferReadParams& params, u32& rowOffset,
                         u32& stride) override;

  private:
    // Shared, as the reader's owner may outlive the context.
    std::shared_ptr<GlStateCache> m_cache;
    BindingRecord& m_bindBuffer;
    u32 m_numPBO;
    GLuint m_PBO[3] = {};
    u32 m_curIndex = 0;
    bool m_mapped = false;
    CopyFences m_copyFences;
};

// Plain glReadPixels into memory (OpenGL ES 2.0).
class ColorBufferReaderWithReadPixels : public graphics::ColorBufferReader {
  public:
    using graphics::ColorBufferReader::ColorBufferReader;

  protected:
    const u8* readRaw(const graphics::ColorBufferReadParams& params, u32& rowOffset,
                      u32& stride) override;
};

class PBOReadBuffer : public graphics::PixelReadBuffer {
  public:
    PBOReadBuffer(std::shared_ptr<GlStateCache> cache, u32 size);
    ~PBOReadBuffer() override;
    void readPixels(s32 x, s32 y, u32 width, u32 height, u32 format, u32 type) override;
    const void* mapRange(u32 offset, u32 length) override;
    void unmap() override;
    void bind() override;
    void unbind() override;

  private:
    std::shared_ptr<GlStateCache> m_cache;
    BindingRecord& m_bindBuffer;
    u32 m_size;
    GLuint m_name = 0;
};

class CreatePixelReadBuffer {
  public:
    virtual ~CreatePixelReadBuffer() = default;
    virtual std::unique_ptr<graphics::PixelReadBuffer> apply(size_t size) = 0;
};

template <class T> class CreatePixelReadBufferT : public CreatePixelReadBuffer {
  public:
    explicit CreatePixelReadBufferT(std::shared_ptr<GlStateCache> cache)
        : m_cache(std::move(cache)) {}
    std::unique_ptr<graphics::PixelReadBuffer> apply(size_t size) override {
        return std::make_unique<T>(m_cache, static_cast<u32>(size));
    }

  private:
    std::shared_ptr<GlStateCache> m_cache;
};

} // namespace opengl
