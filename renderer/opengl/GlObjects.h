// The operation objects that create, fill and wire textures, framebuffers and renderbuffers.
#pragma once
#include "renderer/graphics/ContextImpl.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlStateCache.h"
#include <unordered_map>

namespace opengl {

class Create2DTexture {
  public:
    virtual ~Create2DTexture() = default;
    virtual graphics::ObjectId apply(u32 target) = 0;
};

class GenTexture : public Create2DTexture {
  public:
    graphics::ObjectId apply(u32 target) override;
};

class Init2DTexture {
  public:
    virtual ~Init2DTexture() = default;
    virtual void apply(const graphics::TextureInitParams& params) = 0;
    // After the texture id was deleted.
    virtual void reset(graphics::ObjectId id) = 0;
};

class Init2DTexImage : public Init2DTexture {
  public:
    explicit Init2DTexImage(GlStateCache& cache) : m_cache(cache) {}
    void apply(const graphics::TextureInitParams& params) override;
    void reset(graphics::ObjectId id) override;

  private:
    GlStateCache& m_cache;
};

// Immutable storage: the first call on a texture allocates every level, later calls on the same
// texture (in any order with other textures) only upload.  Storage once allocated cannot change:
// a texture asked for at another size, format or level count keeps its storage, and the call is
// refused with a log line.
class Init2DTexStorage : public Init2DTexture {
  public:
    explicit Init2DTexStorage(GlStateCache& cache) : m_cache(cache) {}
    void apply(const graphics::TextureInitParams& params) override;
    void reset(graphics::ObjectId id) override;

  private:
    // What a texture's storage was allocated as (level 0, or the sample count).
    struct Allocation {
        u32 width, height, internalFormat;
        s32 levels;
        u32 samples;
        bool operator==(const Allocation&) const = default;
    };
    GlStateCache& m_cache;
    std::unordered_map<u32, Allocation> m_allocated;
};

class Update2DTexture {
  public:
    virtual ~Update2DTexture() = default;
    virtual void apply(const graphics::TextureUpdateParams& params) = 0;
};

class Update2DTexSubImage : public Update2DTexture {
  public:
    explicit Update2DTexSubImage(GlStateCache& cache) : m_cache(cache) {}
    void apply(const graphics::TextureUpdateParams& params) override;

  private:
    GlStateCache& m_cache;
};

class Set2DTextureParameters {
  public:
    virtual ~Set2DTextureParameters() = default;
    virtual void apply(const graphics::TextureSamplingParams& params) = 0;
};

class SetTexParameters : public Set2DTextureParameters {
  public:
    SetTexParameters(GlStateCache& cache, bool setMaxLevel)
        : m_cache(cache), m_setMaxLevel(setMaxLevel) {}
    void apply(const graphics::TextureSamplingParams& params) override;

  private:
    GlStateCache& m_cache;
    bool m_setMaxLevel;
};

class CreateFramebufferObject {
  public:
    virtual ~CreateFramebufferObject() = default;
    virtual graphics::ObjectId apply() = 0;
};

class GenFramebuffer : public CreateFramebufferObject {
  public:
    graphics::ObjectId apply() override;
};

class CreateRenderbuffer {
  public:
    virtual ~CreateRenderbuffer() = default;
    virtual graphics::ObjectId apply() = 0;
};

class GenRenderbuffer : public CreateRenderbuffer {
  public:
    graphics::ObjectId apply() override;
};

class InitRenderbuffer {
  public:
    virtual ~InitRenderbuffer() = default;
    virtual void apply(const graphics::RenderbufferInitParams& params) = 0;
};

class RenderbufferStorage : public InitRenderbuffer {
  public:
    explicit RenderbufferStorage(BindingRecord& binding) : m_binding(binding) {}
    void apply(const graphics::RenderbufferInitParams& params) override;

  private:
    BindingRecord& m_binding;
};

class AddFramebufferRenderTarget {
  public:
    virtual ~AddFramebufferRenderTarget() = default;
    virtual void apply(const graphics::FramebufferAttachParams& params) = 0;
};

class AddFramebufferTexture2D : public AddFramebufferRenderTarget {
  public:
    explicit AddFramebufferTexture2D(BindingRecord& binding) : m_binding(binding) {}
    void apply(const graphics::FramebufferAttachParams& params) override;

  private:
    BindingRecord& m_binding;
};

class BlitFramebuffers {
  public:
    virtual ~BlitFramebuffers() = default;
    virtual bool apply(const graphics::FramebufferBlitParams& params) = 0;
};

class BlitFramebuffersImpl : public BlitFramebuffers {
  public:
    BlitFramebuffersImpl(BindingRecord& binding, GlStateCache& cache, GlRenderer renderer)
        : m_binding(binding), m_cache(cache), m_renderer(renderer) {}
    bool apply(const graphics::FramebufferBlitParams& params) override;

  private:
    BindingRecord& m_binding;
    GlStateCache& m_cache; // for the scissor test's enable state
    GlRenderer m_renderer;
};

class DummyBlitFramebuffers : public BlitFramebuffers {
  public:
    bool apply(const graphics::FramebufferBlitParams&) override { return false; }
};

} // namespace opengl
