// Format table of the framebuffer textures per GL flavour.
#include "renderer/opengl/GlFramebufferTextureFormats.h"
#include "renderer/opengl/GlFunctions.h"

namespace opengl {

namespace {
// The four targets are references, so the caller's members are written in place. The values follow
// in the same order as the targets: internal format, transfer format, transfer type, bytes per
// pixel. Three of them share the type u32, so the compiler will not notice a swap.
void setGroup(u32& internalFormat, u32& format, u32& type, u32& bytes, u32 i, u32 f, u32 t, u32 b) {
    internalFormat = i;
    format = f;
    type = t;
    bytes = b;
}

// The groups desktop OpenGL and OpenGL ES 3 share.
void initSharedFormats(graphics::FramebufferTextureFormats& f) {
    // Four 8-bit channels make 4 bytes a pixel. The ES 3 version may replace this group
    // afterwards.
    setGroup(f.colorInternalFormat, f.colorFormat, f.colorType, f.colorFormatBytes, GL_RGBA8,
             GL_RGBA, GL_UNSIGNED_BYTE, 4);
    setGroup(f.monochromeInternalFormat, f.monochromeFormat, f.monochromeType,
             f.monochromeFormatBytes, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1);
    // Depth kept as a colour image: one 32-bit float in the red channel, hence 4 bytes.
    setGroup(f.depthImageInternalFormat, f.depthImageFormat, f.depthImageType,
             f.depthImageFormatBytes, GL_R32F, GL_RED, GL_FLOAT, 4);
    // An integer internal format must be paired with an integer transfer format, so GL_RED would
    // be an error here. Shaders read such a texture as unsigned integers, without normalising.
    setGroup(f.lutInternalFormat, f.lutFormat, f.lutType, f.lutFormatBytes, GL_R32UI,
             GL_RED_INTEGER, GL_UNSIGNED_INT, 4);
    setGroup(f.noiseInternalFormat, f.noiseFormat, f.noiseType, f.noiseFormatBytes, GL_R8, GL_RED,
             GL_UNSIGNED_BYTE, 1);
}
} // namespace

void FramebufferTextureFormatsOpenGL::initFormats() {
    initSharedFormats(*this);
    // The byte count describes the client data, not the stored depth: 24 bits are kept by GL, but
    // a transferred GL_FLOAT takes 4 bytes.
    setGroup(depthInternalFormat, depthFormat, depthType, depthFormatBytes, GL_DEPTH_COMPONENT24,
             GL_DEPTH_COMPONENT, GL_FLOAT, 4);
}

void FramebufferTextureFormatsGLES3::initFormats() {
    initSharedFormats(*this);
    // This must come after initSharedFormats, which would otherwise overwrite it with RGBA8. Four
    // 32-bit floats give 16 bytes a pixel, four times the usual size, so buffers have to be sized
    // from colorFormatBytes and not from a fixed 4.
    if (m_caps.renderer == GlRenderer::ADRENO_530)
        setGroup(colorInternalFormat, colorFormat, colorType, colorFormatBytes, GL_RGBA32F, GL_RGBA,
                 GL_FLOAT, 16);
    // Only the transfer type differs from desktop: ES 3 takes GL_DEPTH_COMPONENT24 with
    // GL_UNSIGNED_INT and does not accept GL_FLOAT for it.
    setGroup(depthInternalFormat, depthFormat, depthType, depthFormatBytes, GL_DEPTH_COMPONENT24,
             GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4);
}

// The shared groups are not used, since ES 2 lacks the sized red, float and integer formats. The
// depth image and LUT groups are left as they were. Texture uploads in ES 2 need the internal
// format to equal the transfer format, hence pairs such as GL_RGB with GL_RGB.
void FramebufferTextureFormatsGLES2::initFormats() {
    if (m_caps.isExtensionSupported("GL_OES_rgb8_rgba8"))
        setGroup(colorInternalFormat, colorFormat, colorType, colorFormatBytes, GL_RGBA, GL_RGBA,
                 GL_UNSIGNED_BYTE, 4);
    else
        setGroup(colorInternalFormat, colorFormat, colorType, colorFormatBytes, GL_RGB, GL_RGB,
                 GL_UNSIGNED_SHORT_5_6_5, 2);
    // There is no single-channel red format in core ES 2, so monochrome is held as 16-bit RGB, 2
    // bytes a pixel instead of the 1 of the other flavours.
    setGroup(monochromeInternalFormat, monochromeFormat, monochromeType, monochromeFormatBytes,
             GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2);
    // With the extension, depth can be a texture and takes the unsized format. Without it, the
    // sized 16-bit format is chosen, which core ES 2 offers for renderbuffers.
    if (m_caps.isExtensionSupported("GL_OES_depth_texture"))
        setGroup(depthInternalFormat, depthFormat, depthType, depthFormatBytes, GL_DEPTH_COMPONENT,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4);
    else
        setGroup(depthInternalFormat, depthFormat, depthType, depthFormatBytes,
                 GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 2);
    // Luminance takes the place of GL_R8: one byte a pixel, which a shader reads back equally in
    // red, green and blue.
    setGroup(noiseInternalFormat, noiseFormat, noiseType, noiseFormatBytes, GL_LUMINANCE,
             GL_LUMINANCE, GL_UNSIGNED_BYTE, 1);
}

// caps must already be probed by GlCapabilities::init. The two ES classes keep a reference to it,
// so it must also outlive the returned object.
std::unique_ptr<graphics::FramebufferTextureFormats>
makeFramebufferTextureFormats(const GlCapabilities& caps) {
    std::unique_ptr<graphics::FramebufferTextureFormats> formats;
    // ES 2 is tested first because isGLESX is true for it as well; the other way round it would
    // get the ES 3 formats.
    if (caps.isGLES2)
        formats = std::make_unique<FramebufferTextureFormatsGLES2>(caps);
    else if (caps.isGLESX)
        formats = std::make_unique<FramebufferTextureFormatsGLES3>(caps);
    else
        formats = std::make_unique<FramebufferTextureFormatsOpenGL>();
    formats->initFormats();
    return formats;
}

} // namespace opengl
