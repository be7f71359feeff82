// The special programs: their construction from two parts and their per-program operations.
#include "renderer/glsl/SpecialShaders.h"

#include <sstream>

#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "renderer/glsl/CombinerProgramBuilder.h"
#include "renderer/glsl/EmulatedState.h"
#include "renderer/glsl/ShaderCompiler.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlCapabilities.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/SpecialShaderFactoryData.h"

namespace glsl {

using opengl::gl;

namespace {

// Reads the settings at the moment of the call, so a special program keeps the values it was
// created with. glInfo must be set.
ShaderConfig configOf(const SpecialShaderFactoryData& data) {
    return ShaderConfig::from(*data.glInfo, currentSettings);
}

// An #extension line of a fragment part must stand before any declaration, so it goes right
// after the header's version line.
std::string fragmentText(const SpecialShaderFactoryData& data, const std::string& parts,
                         bool withMainEnd) {
    // A copy, because the header part is shared by the other programs and must not gain this
    // program's extension line.
    std::string header = data.fragmentHeader->getText();
    std::string body = parts;
    // Tests for a prefix, and moves one line only. "#version 330\nA" with "#extension X\nB"
    // becomes the version line, the extension line, A, then B. Both texts need a line break after
    // their first line for the cut to fall in the right place.
    if (body.rfind("#extension", 0) == 0) {
        const size_t end = body.find('\n') + 1;
        const size_t afterVersion = header.find('\n') + 1;
        header.insert(afterVersion, body.substr(0, end));
        body.erase(0, end);
    }
    std::string text = header + body;
    // Needed for the parts that leave main open; a part that closes its own main must pass false.
    if (withMainEnd)
        text += data.fragmentEnd->getText();
    return text;
}

// The slot mirrors the program GL has current and is shared with the code that supplied it. A
// direct gl.UseProgram elsewhere would leave it stale, and a needed switch would then be skipped
// here.
void useProgram(u32* slot, u32 program) {
    if (*slot == program)
        return;
    *slot = program;
    gl.UseProgram(program);
}

// Adds to a program interface from graphics the building, activation and deletion that the special
// programs share. Derived classes look up their uniforms in the constructor and set them after
// making the program current, since glUniform calls act on the current program.
template <typename Base> class SpecialShader : public Base {
  public:
    SpecialShader(const SpecialShaderFactoryData& data, const ShaderPart& vertex,
                  const std::string& fragmentParts, bool withMainEnd, const char* what) {
        // The slot has to be in place first: setSampler, activate and the destructor all go
        // through it.
        this->currentProgramSlot = data.currentProgram;
        this->program = compileSpecialProgram(data.vertexHeader->getText() + vertex.getText(),
                                              fragmentText(data, fragmentParts, withMainEnd), what);
    }
    // Clears the slot whichever program is current. GL puts off deleting a program that is in use,
    // and GL may hand out the freed name again, which a stale slot would take for a program
    // already current. The GL context must be current here.
    ~SpecialShader() override {
        if (*this->currentProgramSlot != 0) {
            *this->currentProgramSlot = 0;
            gl.UseProgram(0);
        }
        gl.DeleteProgram(this->program);
    }
    void activate() override {
        useProgram(this->currentProgramSlot, this->program);
        // The next combiner draw must make its own program current again.
        setRdpChangedBits(0x40);
    }

  protected:
    // Leaves the program current, so constructors can set more uniforms straight after. Those that
    // must not leave it so call unbind.
    void setSampler(const char* name, s32 unit) {
        useProgram(this->currentProgramSlot, this->program);
        gl.Uniform1i(gl.GetUniformLocation(this->program, name), unit);
    }
    void unbind() { useProgram(this->currentProgramSlot, 0); }
    s32 location(const char* name) const { return gl.GetUniformLocation(this->program, name); }
};

// Draws fog over a rectangle using the depth and palette tables, and keeps the palette texture up
// to date as part of its activation.
class ShadowMapShader : public SpecialShader<graphics::ShaderProgram> {
  public:
    ShadowMapShader(const SpecialShaderFactoryData& data, const ShaderConfig& c)
        : SpecialShader(data, VertexShaderRectNocolor(c), ShadowMapFragmentShader(c).getText(),
                        false, "Shadow map") {
        useProgram(currentProgramSlot, program);
        m_fogColor = location("uFogColor");
        m_zlut = location("uZlutImage");
        m_tlut = location("uTlutImage");
        m_depth = location("uDepthImage");
        unbind();
    }
    void activate() override {
        SpecialShader::activate();
        EmulatedState& s = emulatedState();
        // Has to run before the fog colour and the palette checksum are read below.
        refreshEmulatedState();
        gl.Uniform4fv(m_fogColor, 1, s.fogColor);
        // Sampler uniforms take unit numbers, so these must match the units the textures are bound
        // to; the palette upload below uses the same TLUT unit.
        gl.Uniform1i(m_zlut, s32(graphicsParameters::TEXTURE_UNIT_ZLUT));
        gl.Uniform1i(m_tlut, s32(graphicsParameters::TEXTURE_UNIT_TLUT));
        gl.Uniform1i(m_depth, 0);
        // Through the state cache, so that a later blend change is not taken as already made.
        if (gfxContext.implementation)
            gfxContext->setBlendFunction(graphicsParameters::SRC_ALPHA,
                                         graphicsParameters::ONE_MINUS_SRC_ALPHA);
        auto& palette = s.shadowMapPalette;
        // The checksum spares an upload on each activation while the palette stays the same.
        // Without integer textures there is no table to fill.
        if (!graphicsFeatures.integerTextures || s.paletteCRC256 == palette.lastChecksum)
            return;
        palette.lastChecksum = s.paletteCRC256;
        // The loop writes 256 entries, so a smaller buffer would be overrun.
        if (!palette.buffer || palette.texture.isNull() || !gfxContext.implementation ||
            !gfxContext.framebufferTextureFormats || palette.width * palette.height < 256)
            return;
        // Entries start at 0x800 and lie 8 bytes apart, with the value in the first two bytes; the
        // last one is at 0xFF8. The bytes are joined low first and then swapped, so 0x12 0x34 ends
        // up as 0x1234. The shader takes its alpha from the high byte, here 0x12.
        for (u32 i = 0; i < 256; ++i) {
            const u32 offset = 0x800 + i * 8;
            const u16 value = u16(tmemImage[offset] | (tmemImage[offset + 1] << 8));
            palette.buffer[i] = u32(u16((value << 8) | (value >> 8)));
        }
        const graphics::FramebufferTextureFormats& formats = *gfxContext.framebufferTextureFormats;
        graphics::TextureUpdateParams params{};
        params.handle = palette.texture;
        params.textureUnitIndex = graphicsParameters::TEXTURE_UNIT_TLUT;
        params.width = palette.width;
        params.height = palette.height;
        params.format = formats.lutFormat;
        params.internalFormat = formats.lutInternalFormat;
        params.dataType = formats.lutType;
        params.data = palette.buffer;
        gfxContext->updateTexture2D(params);
    }

  private:
    s32 m_fogColor = -1, m_zlut = -1, m_tlut = -1, m_depth = -1;
};

// Draws with the filter chosen at creation. Its uniforms are set one by one through the setters,
// and values stay in the GL program between activations.
class TexrectDrawerShaderDraw : public SpecialShader<graphics::TexrectDrawerShaderProgram> {
  public:
    TexrectDrawerShaderDraw(const SpecialShaderFactoryData& data, const ShaderConfig& c,
                            const std::string& parts)
        : SpecialShader(data, VertexShaderTexturedRect(c), parts, false, "Texrect draw") {
        setSampler("uTex0", 0);
        // A uniform the chosen text lacks gives -1: the texture size outside GLES2, and the
        // primitive depth when the fragment part does not write depth.
        m_enableAlphaTest = location("uEnableAlphaTest");
        m_textureSize = location("uTextureSize");
        m_primDepth = location("uPrimDepth");
        unbind();
    }
    void activate() override {
        useProgram(currentProgramSlot, program);
        if (m_primDepth != -1) {
            refreshEmulatedState();
            const EmulatedState& s = emulatedState();
            // Without mask 4 in otherModeL the depth is 0, whatever primDepth holds.
            const f32 depth = (s.otherModeL & 4) != 0 ? s.primDepth.z : 0.0f;
            // The remembered value starts at 0, which is also what GL gives a uniform after
            // linking, so skipping the first upload for a depth of 0 loses nothing.
            if (depth != m_lastPrimDepth) {
                m_lastPrimDepth = depth;
                gl.Uniform1f(m_primDepth, depth);
            }
        }
        setRdpChangedBits(0x40);
    }
    void setTextureSize(u32 width, u32 height) override {
        // Leaves before the program switch, so the call does not disturb the current program on
        // flavours that read the size with textureSize.
        if (m_textureSize == -1)
            return;
        useProgram(currentProgramSlot, program);
        gl.Uniform2f(m_textureSize, f32(width), f32(height));
        setRdpChangedBits(0x40);
    }
    // Makes the program current and leaves it so; the flag set at the end makes the next combiner
    // draw restore its own.
    void setEnableAlphaTest(s32 enable) override {
        useProgram(currentProgramSlot, program);
        gl.Uniform1i(m_enableAlphaTest, enable);
        setRdpChangedBits(0x40);
    }

  private:
    s32 m_enableAlphaTest = -1, m_textureSize = -1, m_primDepth = -1;
    f32 m_lastPrimDepth = 0.0f;
};

// Sets no sampler, because GL starts sampler uniforms at unit 0, which is the unit the other
// programs choose for uTex0.
class FXAAShader : public SpecialShader<graphics::ShaderProgram> {
  public:
    FXAAShader(const SpecialShaderFactoryData& data, const ShaderConfig& c)
        : SpecialShader(data, FXAAVertexShader(c), FXAAFragmentShader(c).getText(), true, "FXAA") {
        m_textureSize = location("uTextureSize");
    }
    void activate() override {
        SpecialShader::activate();
        refreshEmulatedState();
        const EmulatedState& s = emulatedState();
        u32 width = 0, height = 0;
        // When there is no lookup function or no size is found for viOrigin, the size from an
        // earlier activation stays in use.
        if (!s.frameBufferTextureSizeAt || !s.frameBufferTextureSizeAt(s.viOrigin, width, height))
            return;
        // The cached size starts at 0 x 0, so the first real size is uploaded. The comparison uses
        // the same 16-bit values that are stored.
        if (u16(width) == m_width && u16(height) == m_height)
            return;
        m_width = u16(width);
        m_height = u16(height);
        gl.Uniform2f(m_textureSize, f32(m_width), f32(m_height));
    }

  private:
    s32 m_textureSize = -1;
    u16 m_width = 0, m_height = 0;
};

class TextDrawerShader : public SpecialShader<graphics::TextDrawerShaderProgram> {
  public:
    // The configured font colour serves until setTextColor replaces it.
    TextDrawerShader(const SpecialShaderFactoryData& data, const ShaderConfig& c)
        : SpecialShader(data, VertexShaderTexturedRect(c), TextDraw(c).getText(), true, "Text") {
        setSampler("uTex0", 0);
        m_color = location("uColor");
        gl.Uniform4fv(m_color, 1, c.fontColor);
    }
    // Reads four floats from color. It ends with no program current, so activate must come after
    // it and before the draw.
    void setTextColor(const float* color) override {
        useProgram(currentProgramSlot, program);
        gl.Uniform4fv(m_color, 1, color);
        unbind();
    }

  private:
    s32 m_color = -1;
};

// A program over the textured-rectangle vertex part that only needs its sampler set.
class TexturedRectShader : public SpecialShader<graphics::ShaderProgram> {
  public:
    // Leaves the program current after construction, which createGammaCorrectionShader depends on;
    // the creators unbind afterwards.
    TexturedRectShader(const SpecialShaderFactoryData& data, const ShaderConfig& c,
                       const ShaderPart& fragment, const char* what)
        : SpecialShader(data, VertexShaderTexturedRect(c), fragment.getText(), true, what) {
        setSampler("uTex0", 0);
    }
    using SpecialShader::location;
    using SpecialShader::unbind;
};

// Every creator that builds a program ends with this, so that none is left current behind the
// caller's back. It does nothing when the constructor has already unbound.
void unbindAll(const SpecialShaderFactoryData& data) {
    useProgram(data.currentProgram, 0);
}

} // namespace

// Returns null on GLES2, where the fragment part is empty, so callers must be ready for that. As
// with the other creators, the caller receives a plain pointer to a newly allocated object.
graphics::ShaderProgram* createShadowMapShader(const SpecialShaderFactoryData& data) {
    if (data.glInfo->isGLES2)
        return nullptr;
    auto* shader = new ShadowMapShader(data, configOf(data));
    unbindAll(data);
    return shader;
}

graphics::TexrectDrawerShaderProgram*
createTexrectDrawerDrawShader(const SpecialShaderFactoryData& data) {
    const ShaderConfig c = configOf(data);
    // Mode 1 selects the four-texel filter and any other value the three-texel one. The filter
    // text goes in front of the draw part because GLSL needs texFilter declared before it is
    // called.
    const std::string filter = c.bilinearMode == 1 ? TexrectDrawerTexBilinearFilter(c).getText()
                                                   : TexrectDrawerTex3PointFilter(c).getText();
    auto* shader =
        new TexrectDrawerShaderDraw(data, c, filter + TexrectDrawerFragmentDraw(c).getText());
    unbindAll(data);
    return shader;
}

graphics::ShaderProgram* createTexrectDrawerClearShader(const SpecialShaderFactoryData& data) {
    const ShaderConfig c = configOf(data);
    // Needs no class of its own, as the fragment part has no uniforms and closes main itself.
    auto* shader = new SpecialShader<graphics::ShaderProgram>(
        data, VertexShaderTexturedRect(c), TexrectDrawerFragmentClear(c).getText(), false,
        "Texrect clear");
    unbindAll(data);
    return shader;
}

graphics::ShaderProgram* createTexrectCopyShader(const SpecialShaderFactoryData& data) {
    const ShaderConfig c = configOf(data);
    auto* shader = new TexturedRectShader(data, c, TexrectCopy(c), "Texrect copy");
    unbindAll(data);
    return shader;
}

graphics::ShaderProgram* createGammaCorrectionShader(const SpecialShaderFactoryData& data) {
    const ShaderConfig c = configOf(data);
    auto* shader = new TexturedRectShader(data, c, GammaCorrection(c), "Gamma correction");
    // Must come before unbindAll, while the constructor has the program current. Without the force
    // setting the level is 2.0, whatever the settings hold.
    gl.Uniform1f(shader->location("uGammaCorrectionLevel"),
                 c.gammaCorrectionForce ? c.gammaCorrectionLevel : 2.0f);
    unbindAll(data);
    return shader;
}

graphics::ShaderProgram* createOrientationCorrectionShader(const SpecialShaderFactoryData& data) {
    const ShaderConfig c = configOf(data);
    auto* shader =
        new TexturedRectShader(data, c, OrientationCorrection(c), "Orientation correction");
    unbindAll(data);
    return shader;
}

graphics::ShaderProgram* createFXAAShader(const SpecialShaderFactoryData& data) {
    auto* shader = new FXAAShader(data, configOf(data));
    unbindAll(data);
    return shader;
}

graphics::TextDrawerShaderProgram* createTextDrawerShader(const SpecialShaderFactoryData& data) {
    auto* shader = new TextDrawerShader(data, configOf(data));
    unbindAll(data);
    return shader;
}

// A missing builder counts as outdated, so the first use and a change of shader settings take the
// same path. The builder's hash is compared with that of the present settings.
bool isCombinerBuilderOutdated(const CombinerProgramBuilder* builder) {
    return !builder || builder->settingsHash() != getShaderSettingsHash();
}

// The settings are captured here, so a later change calls for a new builder instead of an update
// of this one.
std::unique_ptr<CombinerProgramBuilder> createCombinerProgramBuilder(const GlCapabilities& caps,
                                                                     u32* currentProgramSlot) {
    return std::make_unique<CombinerProgramBuilder>(ShaderConfig::from(caps, currentSettings),
                                                    currentProgramSlot);
}

// Stores pointers to parts owned by the builder, so data must not be used after the builder is
// gone and has to be filled again for a new one. glInfo and currentProgram are not set here; the
// creators need them as well.
void fillSpecialShaderFactoryData(const CombinerProgramBuilder& builder,
                                  SpecialShaderFactoryData& data) {
    data.vertexHeader = &builder.text().vertexHeader();
    data.fragmentHeader = &builder.text().fragmentHeader();
    data.fragmentEnd = &builder.text().fragmentMainEnd();
}

graphics::CombinerProgram* buildCombinerProgram(CombinerProgramBuilder& builder,
                                                const DecodedCombiner& color,
                                                const DecodedCombiner& alpha, CombinerKey key) {
    return builder.buildProgram(color, alpha, key);
}

} // namespace glsl
