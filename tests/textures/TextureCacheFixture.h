// Fixture of the texture-cache tests: RDRAM, fresh RDP and geometry state, the OpenGL back end
// in the graphics holder, and helpers that load textures through the RDP commands and read a
// cached texture back through a framebuffer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/EmulatedMemory.h"
#include "core/GeometryState.h"
#include "core/HostGlobals.h"
#include "core/RdpFifo.h"
#include "core/RdpState.h"
#include "core/RspState.h"
#include "core/SettingsRecord.h"
#include "core/Tmem.h"
#include "framebuffer/FrameBufferRegistry.h"
#include "plugin/GraphicsSession.h"
#include "renderer/glsl/CombinerProgramRegistry.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/opengl/GlFunctions.h"
#include "renderer/opengl/OpenGLContext.h"
#include "tests/support/gl/GlHarness.h"
#include "textures/N64TextureCache.h"

namespace textest {

constexpr u32 RDRAM_SIZE = 0x100000;

// RGBA bytes of one texel as read back, packed R in the low byte.
inline u32 rgba(u32 r, u32 g, u32 b, u32 a) {
    return r | g << 8 | b << 16 | a << 24;
}
// Unsigned normalised n-bit channel as 8 bits, the way GL widens it.
inline u32 widen(u32 v, u32 bits) {
    const u32 max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
}

// A combiner program that only answers which inputs it reads.
class InputsOnlyProgram : public graphics::CombinerProgram {
  public:
    explicit InputsOnlyProgram(bool lod) : m_lod(lod) {}
    void activate() override {}
    void updateUniforms(bool) override {}
    const CombinerKey& getKey() const override { return m_key; }
    bool usesTexture() const override { return true; }
    bool usesTile(s32) const override { return true; }
    bool usesShade() const override { return false; }
    bool usesLOD() const override { return m_lod; }
    bool usesHwLighting() const override { return false; }
    bool getProgramBinary(std::vector<u8>&) const override { return false; }

  private:
    CombinerKey m_key = 0;
    bool m_lod;
};

class TextureCacheTest : public gltest::GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        resetGraphicsSession();
        rdramBytes.assign(RDRAM_SIZE, 0);
        hostRdram = rdramBytes.data();
        rdramAddressMask = RDRAM_SIZE - 1;
        currentSettings.restoreDefaults();
        geometryState.textureTiles[0] = &rdpState.tiles[0];
        geometryState.textureTiles[1] = &rdpState.tiles[1];
        geometryState.textureTile = 0;
        gfxContext.open(opengl::createContext());
        N64TextureCache& c = cache();
        c.clear();
        c.hitCount = c.missCount = 0;
        c.maxTextureCount = 8000;
        c.maxTextureBytes = N64TextureCache::DEFAULT_MAX_TEXTURE_BYTES;
        c.unpackAlignment = 0;
        c.dumpEnabled = false;
        c.drawerDrawingTriangles = nullptr;
        CombinerProgramRegistry::instance().current = nullptr;
    }

    void TearDown() override {
        if (gfxContext.isInitialized()) {
            N64TextureCache& c = cache();
            c.clear();
            c.deleteFrameBufferTextures(true);
            CombinerProgramRegistry::instance().current = nullptr;
            gltest::expectNoGlErrors("texture cache test");
            gfxContext.destroy();
        }
        FrameBufferRegistry::instance().deleteAll();
        hostRdram = nullptr;
        rdramAddressMask = 0;
        GlTest::TearDown();
    }

    static N64TextureCache& cache() { return N64TextureCache::instance(); }

    void writeBytes(u32 address, const std::vector<u8>& bytes) {
        for (u32 i = 0; i < bytes.size(); ++i)
            rdram().write8(address + i, bytes[i]);
    }

    // TMEM words per row of a tile of that width (32-bit tiles keep half of each texel in
    // each bank).
    static u32 lineFor(u32 size, u32 width) {
        const u32 rowBytes = size == PIXEL_SIZE_32BIT ? width * 2 : (width << size) >> 1;
        return (rowBytes + 7) / 8;
    }

    struct TileSetup {
        u32 format, size, width, height;
        u32 tmem = 0;
        u32 palette = 0;
        u32 cms = 0, cmt = 0, masks = 0, maskt = 0;
        u32 line = 0; // 0: the width's
    };

    // Loads an image of RDRAM through set-texture-image and load-tile into TMEM and describes
    // it as render tile `tile` with the whole image as its tile size.
    void loadTileImage(u32 address, const TileSetup& s, u32 tile = 0) {
        const u32 line = s.line != 0 ? s.line : lineFor(s.size, s.width);
        setTextureImage(s.format, s.size, s.width, address);
        setTile(s.format, s.size, line, s.tmem, loadTileIndex, 0, 0, 0, 0, 0, 0, 0);
        loadTile(loadTileIndex, 0, 0, (s.width - 1) << 2, (s.height - 1) << 2);
        describeTile(s, tile, line);
    }

    void describeTile(const TileSetup& s, u32 tile, u32 line) {
        setTile(s.format, s.size, line, s.tmem, tile, s.palette, s.cmt, s.cms, s.maskt, s.masks, 0,
                0);
        setTileSize(tile, 0, 0, (s.width - 1) << 2, (s.height - 1) << 2);
    }

    // Loads count 16-bit palette entries from RDRAM into TMEM from palette word tmem on.
    void loadPalette(u32 address, u32 tmem, u32 count) {
        setTextureImage(IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 1, address);
        setTile(IMAGE_FORMAT_RGBA, PIXEL_SIZE_4BIT, 0, tmem, 7, 0, 0, 0, 0, 0, 0, 0);
        loadTLUT(7, 0, 0, (count - 1) << 2, 0);
    }

    // The texels of a cached texture (mipmap level `level`), row y = 0 first.
    std::vector<u32> readTexture(const TextureCacheEntry& entry, s32 level = 0) {
        using opengl::gl;
        const u32 width = std::max<u32>(1, entry.realWidth >> level);
        const u32 height = std::max<u32>(1, entry.realHeight >> level);
        const graphics::ObjectId fbo = gfxContext->createFramebuffer();
        graphics::FramebufferAttachParams attach;
        attach.bufferHandle = fbo;
        attach.bufferTarget = graphicsParameters::FRAMEBUFFER;
        attach.attachment = graphicsParameters::COLOR_ATTACHMENT0;
        attach.textureTarget = graphicsParameters::TEXTURE_2D;
        attach.textureHandle = graphics::ObjectId(entry.name);
        gfxContext->attachFramebufferTarget(attach);
        if (level != 0)
            gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, entry.name,
                                    level);
        EXPECT_EQ(gl.CheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const std::vector<u8> bytes = gltest::readPixelsRGBA(0, 0, s32(width), s32(height));
        gfxContext->bindFramebuffer(graphicsParameters::FRAMEBUFFER, graphics::ObjectId::Null);
        gfxContext->deleteFramebuffer(fbo);
        std::vector<u32> texels(bytes.size() / 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = u32(bytes[4 * i]) | u32(bytes[4 * i + 1]) << 8 |
                        u32(bytes[4 * i + 2]) << 16 | u32(bytes[4 * i + 3]) << 24;
        return texels;
    }

    // A parameter of the texture bound on a unit; the active unit is left as it was.
    s32 textureParameter(const TextureCacheEntry& entry, u32 unit, GLenum parameter) {
        using opengl::gl;
        GLint active = 0;
        gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active);
        gl.ActiveTexture(GL_TEXTURE0 + unit);
        GLint bound = 0;
        gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(u32(bound), entry.name) << "texture not bound on its tile's unit";
        GLint value = 0;
        gl.GetTexParameteriv(GL_TEXTURE_2D, parameter, &value);
        gl.ActiveTexture(GLenum(active));
        return value;
    }

    std::vector<u8> rdramBytes;
    u32 loadTileIndex = 7; // the tile the loads go through
};

} // namespace textest
