// The framebuffer texture formats of desktop OpenGL, OpenGL ES 3 and OpenGL ES 2.0.
#pragma once
#include "renderer/graphics/FramebufferTextureFormats.h"
#include "renderer/opengl/GlCapabilities.h"
#include <memory>

namespace opengl {

class FramebufferTextureFormatsOpenGL : public graphics::FramebufferTextureFormats {
  public:
    void initFormats() override;
};

class FramebufferTextureFormatsGLES3 : public graphics::FramebufferTextureFormats {
  public:
    explicit FramebufferTextureFormatsGLES3(const GlCapabilities& caps) : m_caps(caps) {}
    void initFormats() override;

  private:
    const GlCapabilities& m_caps;
};

class FramebufferTextureFormatsGLES2 : public graphics::FramebufferTextureFormats {
  public:
    explicit FramebufferTextureFormatsGLES2(const GlCapabilities& caps) : m_caps(caps) {}
    void initFormats() override;

  private:
    const GlCapabilities& m_caps;
};

// The formats of the flavour, filled.
std::unique_ptr<graphics::FramebufferTextureFormats>
makeFramebufferTextureFormats(const GlCapabilities& caps);

} // namespace opengl
