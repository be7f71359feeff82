// The glyph atlas and the text drawer of the on-screen display and the progress messages.
#include "renderer/drawer/TextDrawer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/Log.h"
#include "renderer/DisplayWindow.h"
#include "renderer/graphics/FramebufferTextureFormats.h"
#include "renderer/graphics/GraphicsContext.h"
#include "renderer/graphics/Parameters.h"
#include "renderer/graphics/ShaderProgram.h"
#include "textures/N64TextureCache.h"

namespace gp = graphicsParameters;

namespace {

// Turns a FreeType face into one glyph texture with metrics and draws strings from it as textured
// quads. loadFont opens the library and face, and createGlyphAtlas then runs layoutGlyphAtlas,
// which measures the glyphs, calls back once to create the texture and again to upload each
// bitmap. The finished atlas and the shader program go into one process-wide State that renderText
// and getTextSize read. Both convert pixels to clip units with the current window size and do
// nothing while it is zero. unloadFont undoes loadFont and also runs at its start.
constexpr int FIRST_GLYPH = 32;

// The bitmap of character c, or null when FreeType cannot load it.
FT_GlyphSlot loadGlyph(FT_Face face, int c) {
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER) != 0) {
        std::fprintf(stderr, "Loading character %c failed!\n", c);
        return nullptr;
    }
    // The slot belongs to the face and is overwritten by the next load, so callers must take what
    // they need from it before they load another character.
    return face->glyph;
}

} // namespace

bool layoutGlyphAtlas(FT_Face face, s32 pixelSize, s32 maxAtlasSize, GlyphAtlasLayout& layout,
                      const GlyphAtlasBegin& begin, const GlyphAtlasPlace& place) {
    layout = GlyphAtlasLayout{};
    if (face == nullptr || pixelSize < 1 ||
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        logMessage(LOG_LEVEL_ERROR, "Font size %d cannot be used; no on-screen text\n", pixelSize);
        return false;
    }
    // Sizes are summed in 64 bits: a font may claim bitmaps of any size.
    s64 width = 0, height = 0, rowWidth = 0, rowHeight = 0;
    // Measuring pass over codes 32 to 127. A glyph that fails to load takes no space here, and the
    // placing pass skips it too, which leaves its record zero.
    for (int c = FIRST_GLYPH; c < GLYPH_RECORDS; ++c) {
        const FT_GlyphSlot glyph = loadGlyph(face, c);
        if (glyph == nullptr)
            continue;
        const s64 w = glyph->bitmap.width, rows = glyph->bitmap.rows;
        // Each glyph takes one extra column, so that linear filtering does not pick up its
        // right-hand neighbour. With 1000 pixels used, a 22-pixel glyph reaches 1023 and fits,
        // while a 23-pixel one reaches 1024 and starts a new row. A glyph wider than the limit
        // still gets a row, so the total width can pass 1024.
        if (rowWidth + w + 1 >= GLYPH_ATLAS_ROW_LIMIT) {
            width = std::max(width, rowWidth);
            height += rowHeight;
            rowWidth = rowHeight = 0;
        }
        rowWidth += w + 1;
        rowHeight = std::max(rowHeight, rows);
    }
    // The last row was not closed by a wrap, so it is added here.
    width = std::max(width, rowWidth);
    height += rowHeight;
    if (width <= 0 || height <= 0) {
        // No glyph has pixels: the atlas coordinates would divide by zero.
        logMessage(LOG_LEVEL_ERROR, "The font gives no glyph bitmaps; no on-screen text\n");
        return false;
    }
    // Tested before the casts to 32 bits below, so the stored sizes cannot be cut short.
    if (width > maxAtlasSize || height > maxAtlasSize) {
        logMessage(LOG_LEVEL_ERROR,
                   "A %lld x %lld glyph atlas passes the texture limit %d; no on-screen text\n",
                   static_cast<long long>(width), static_cast<long long>(height), maxAtlasSize);
        return false;
    }
    layout.width = static_cast<s32>(width);
    layout.height = static_cast<s32>(height);
    // The texture has to exist before the first glyph is placed, so begin runs between the two
    // passes. An empty callback counts as success.
    if (begin && !begin(layout.width, layout.height)) {
        layout = GlyphAtlasLayout{};
        return false;
    }

    s64 ox = 0, oy = 0;
    rowHeight = 0;
    for (int c = FIRST_GLYPH; c < GLYPH_RECORDS; ++c) {
        const FT_GlyphSlot glyph = loadGlyph(face, c);
        if (glyph == nullptr)
            continue;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const s64 w = bitmap.width, rows = bitmap.rows;
        // This must stay the same test as in the measuring pass. If the rows broke elsewhere, the
        // positions would no longer fit the measured size.
        if (ox + w + 1 >= GLYPH_ATLAS_ROW_LIMIT) {
            oy += rowHeight;
            rowHeight = 0;
            ox = 0;
        }
        // A face whose second load differs from the first cannot push a glyph out of the atlas.
        if (ox + w > width || oy + rows > height)
            continue;
        // A blank such as the space has no pixels to place, but it still gets a record below,
        // because its advance moves the text on.
        if (w > 0 && rows > 0 && bitmap.buffer != nullptr && place)
            place(bitmap, static_cast<s32>(ox), static_cast<s32>(oy));
        GlyphInfo& g = layout.glyphs[c];
        // FreeType gives advances in 1/64 pixel, so the shift leaves whole pixels: 704 becomes 11.
        g.ax = static_cast<f32>(glyph->advance.x >> 6);
        g.ay = static_cast<f32>(glyph->advance.y >> 6);
        g.bw = static_cast<f32>(w);
        g.bh = static_cast<f32>(rows);
        g.bl = static_cast<f32>(glyph->bitmap_left);
        g.bt = static_cast<f32>(glyph->bitmap_top);
        g.tx = static_cast<f32>(ox) / static_cast<f32>(width);
        g.ty = static_cast<f32>(oy) / static_cast<f32>(height);
        rowHeight = std::max(rowHeight, rows);
        ox += w + 1;
    }
    return true;
}

// Supplies the two callbacks that put the layout on the GPU: begin creates an empty texture of the
// measured size, and place uploads one bitmap into it. Null is returned without an open context or
// when the layout fails.
std::unique_ptr<GlyphAtlas> createGlyphAtlas(FT_Face face, s32 pixelSize) {
    if (!gfxContext.isInitialized() || !gfxContext.framebufferTextureFormats)
        return nullptr;
    graphics::ContextImpl& context = *gfxContext.implementation;
    const graphics::FramebufferTextureFormats& formats = *gfxContext.framebufferTextureFormats;
    auto atlas = std::make_unique<GlyphAtlas>();
    N64TextureCache& cache = N64TextureCache::instance();
    s32 savedAlignment = 4;

    const auto begin = [&](s32 width, s32 height) {
        TextureCacheEntry* entry = cache.createFrameBufferTexture(false);
        if (entry == nullptr)
            return false;
        entry->format = 4;
        entry->clampS = entry->clampT = 1;
        entry->frameBufferTexture = 1;
        entry->maskS = entry->maskT = 0;
        entry->mirrorS = entry->mirrorT = 0;
        entry->width = entry->clampWidth = entry->realWidth = static_cast<u16>(width);
        entry->height = entry->clampHeight = entry->realHeight = static_cast<u16>(height);
        entry->textureBytes = static_cast<u32>(width) * static_cast<u32>(height) *
                              std::max<u32>(formats.noiseFormatBytes, 1);
        graphics::TextureInitParams init;
        init.handle = graphics::ObjectId(entry->name);
        init.width = static_cast<u32>(width);
        init.height = static_cast<u32>(height);
        init.format = formats.noiseFormat;
        init.internalFormat = formats.noiseInternalFormat;
        init.dataType = formats.noiseType;
        context.initTexture2D(init);
        graphics::TextureSamplingParams sampling;
        sampling.handle = init.handle;
        sampling.target = gp::TEXTURE_2D;
        sampling.magFilter = sampling.minFilter = gp::LINEAR;
        sampling.wrapS = sampling.wrapT = gp::CLAMP_TO_EDGE;
        context.setTextureParameters(sampling);
        // Bitmap rows are uploaded tightly packed. With an alignment of 4, a 7-pixel row would be
        // read as 8 bytes and each later row would be shifted, so it is set to 1 while glyphs are
        // uploaded.
        savedAlignment = context.getUnpackAlignment();
        context.setUnpackAlignment(1);
        // Set after the alignment was changed: a texture that is not null tells the code after the
        // layout to restore the saved alignment.
        atlas->texture = entry;
        return true;
    };
    const auto place = [&](const FT_Bitmap& bitmap, s32 x, s32 y) {
        // Rows of a FreeType bitmap may be padded; the upload reads them packed.
        std::vector<u8> packed;
        const u8* data = bitmap.buffer;
        if (bitmap.pitch != static_cast<int>(bitmap.width)) {
            packed.resize(static_cast<size_t>(bitmap.width) * bitmap.rows);
            for (u32 row = 0; row < bitmap.rows; ++row) {
                const int pitch = bitmap.pitch;
                // A negative pitch means that the bottom row comes first in memory. With 3 rows
                // and a pitch of -8, row 0 is read at offset 16 and row 2 at offset 0, so the
                // packed copy runs from top to bottom either way.
                const u8* source =
                    pitch >= 0
                        ? bitmap.buffer + static_cast<size_t>(row) * pitch
                        : bitmap.buffer + static_cast<ptrdiff_t>(bitmap.rows - 1 - row) * -pitch;
                std::copy(source, source + bitmap.width,
                          packed.begin() + static_cast<ptrdiff_t>(row * bitmap.width));
            }
            data = packed.data();
        }
        graphics::TextureUpdateParams update{};
        update.handle = graphics::ObjectId(atlas->texture->name);
        update.textureUnitIndex = 0;
        update.x = static_cast<u32>(x);
        update.y = static_cast<u32>(y);
        update.width = bitmap.width;
        update.height = bitmap.rows;
        update.mipMapLevel = 0;
        update.format = formats.noiseFormat;
        update.internalFormat = formats.noiseInternalFormat;
        update.dataType = formats.noiseType;
        // This may point into packed, which therefore has to live until the upload call returns.
        update.data = data;
        context.updateTexture2D(update);
    };

    GlyphAtlasLayout layout;
    const bool built =
        layoutGlyphAtlas(face, pixelSize, context.getMaxTextureSize(), layout, begin, place);
    if (atlas->texture != nullptr)
        context.setUnpackAlignment(savedAlignment);
    if (!built) {
        if (atlas->texture != nullptr)
            cache.deleteFrameBufferTexture(atlas->texture);
        return nullptr;
    }
    atlas->width = layout.width;
    atlas->height = layout.height;
    std::copy(std::begin(layout.glyphs), std::end(layout.glyphs), std::begin(atlas->glyphs));
    logMessage(LOG_LEVEL_DEBUG, "Generated a %d x %d (%d kb) texture atlas\n", atlas->width,
               atlas->height, atlas->width * atlas->height / 1024);
    return atlas;
}

namespace TextDrawer {

namespace {

// Owns everything loadFont creates. The face depends on the library, so it must be released first.
struct State {
    std::unique_ptr<GlyphAtlas> atlas;
    std::unique_ptr<graphics::TextDrawerShaderProgram> program;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Left to the process at exit without GPU work: the context is gone by then.
State& state() {
    static State* s = new State;
    return *s;
}

// Clip units of one window pixel; false while the window has no size.
bool pixelScale(f32& sx, f32& sy) {
    const DisplayWindow& window = DisplayWindow::instance();
    if (window.width == 0 || window.height == 0)
        return false;
    // Clip space is 2 units wide, so in an 800-pixel window one pixel is 0.0025.
    sx = 2.0f / static_cast<f32>(window.width);
    sy = 2.0f / static_cast<f32>(window.height);
    return true;
}

// Characters beyond ASCII (ROM names, paths) have no record and count as empty.
const GlyphInfo& glyphOf(const GlyphAtlas& atlas, unsigned char c) {
    static const GlyphInfo empty;
    return c < GLYPH_RECORDS ? atlas.glyphs[c] : empty;
}

} // namespace

// The new atlas is in place before the old texture is deleted, so the state does not point at a
// deleted texture. Without a context the deletion is skipped, but the old record is still freed.
void setAtlas(std::unique_ptr<GlyphAtlas> atlas) {
    std::unique_ptr<GlyphAtlas> old = std::move(state().atlas);
    state().atlas = std::move(atlas);
    if (old && old->texture != nullptr && gfxContext.isInitialized())
        N64TextureCache::instance().deleteFrameBufferTexture(old->texture);
}

// The pointer is good until the next setAtlas, loadFont or unloadFont.
const GlyphAtlas* atlas() {
    return state().atlas.get();
}

void setProgram(std::unique_ptr<graphics::TextDrawerShaderProgram> program) {
    state().program = std::move(program);
}

// Walks the string with (x, y) as the pen, collects six vertices for each visible glyph and sends
// them in a single draw call.
void renderText(const char* text, f32 x, f32 y) {
    const GlyphAtlas* a = state().atlas.get();
    graphics::TextDrawerShaderProgram* program = state().program.get();
    f32 sx = 0, sy = 0;
    if (a == nullptr || program == nullptr || text == nullptr || !gfxContext.isInitialized() ||
        !pixelScale(sx, sy))
        return;
    std::vector<RectVertex> vertices;
    const f32 atlasWidth = static_cast<f32>(a->width), atlasHeight = static_cast<f32>(a->height);
    for (const char* p = text; *p != '\0'; ++p) {
        const GlyphInfo& g = glyphOf(*a, static_cast<unsigned char>(*p));
        // Clip y grows upwards, so the top bearing is added to the baseline and the quad reaches
        // down from there by the bitmap height.
        const f32 left = x + g.bl * sx, top = y + g.bt * sy;
        const f32 w = g.bw * sx, h = g.bh * sy;
        // The pen moves before the test for an empty bitmap. Otherwise spaces would take no room.
        x += g.ax * sx;
        y += g.ay * sy;
        if (w == 0.0f || h == 0.0f)
            continue;
        const f32 s0 = g.tx, t0 = g.ty;
        const f32 s1 = s0 + g.bw / atlasWidth, t1 = t0 + g.bh / atlasHeight;
        // Two triangles make up the quad. The texture's t grows downwards while y grows upwards,
        // so the top edge gets t0 and the bottom edge t1.
        const RectVertex quad[6] = {
            {left, top, 0, 1, s0, t0, 0, 0},     {left + w, top, 0, 1, s1, t0, 0, 0},
            {left, top - h, 0, 1, s0, t1, 0, 0}, {left + w, top, 0, 1, s1, t0, 0, 0},
            {left, top - h, 0, 1, s0, t1, 0, 0}, {left + w, top - h, 0, 1, s1, t1, 0, 0},
        };
        vertices.insert(vertices.end(), std::begin(quad), std::end(quad));
    }

    graphics::ContextImpl& context = *gfxContext.implementation;
    context.setCapabilityEnabled(gp::BLEND, true);
    // The two triangles of a quad wind in opposite directions, so with culling on half of each
    // glyph could vanish.
    context.setCapabilityEnabled(gp::CULL_FACE, false);
    context.setCapabilityEnabled(gp::DEPTH_TEST, false);
    context.setDepthWriteEnabled(false);
    context.setBlendFunction(gp::SRC_ALPHA, gp::ONE_MINUS_SRC_ALPHA);
    program->activate();
    graphics::TextureSamplingParams sampling;
    sampling.handle = graphics::ObjectId(a->texture->name);
    sampling.target = gp::TEXTURE_2D;
    sampling.magFilter = sampling.minFilter = gp::LINEAR;
    sampling.wrapS = sampling.wrapT = gp::CLAMP_TO_EDGE;
    sampling.maxMipmapLevel = 0;
    context.setTextureParameters(sampling);
    // A text that is empty or made of blanks has no quads to draw.
    if (vertices.empty())
        return;
    graphics::RectDrawParams params;
    params.mode = gp::TRIANGLES;
    params.texrect = true;
    params.verticesCount = static_cast<u32>(vertices.size());
    params.vertices = vertices.data();
    params.combiner = program;
    context.drawRects(params);
}

void getTextSize(const char* text, f32& width, f32& height) {
    width = height = 0.0f;
    const GlyphAtlas* a = state().atlas.get();
    f32 sx = 0, sy = 0;
    if (a == nullptr || text == nullptr || !pixelScale(sx, sy))
        return;
    // Stays null for an empty text, which then measures 0 x 0.
    const GlyphInfo* last = nullptr;
    for (const char* p = text; *p != '\0'; ++p) {
        last = &glyphOf(*a, static_cast<unsigned char>(*p));
        width += last->ax * sx;
        height = std::max(height, last->bh * sy);
    }
    // The width is the sum of the advances plus the bitmap width of the last glyph: advances of 10
    // and 10 with a last bitmap of 8 give 28 pixels. The height is that of the tallest bitmap, not
    // its reach above the baseline.
    if (last != nullptr)
        width += last->bw * sx;
}

// Releases the previous font first, so repeated calls do not leak. If the font file cannot be
// opened, the library stays open with a null face until the next unloadFont.
void loadFont(const std::string& fontFile, s32 pixelSize) {
    unloadFont();
    State& s = state();
    if (FT_Init_FreeType(&s.library) != 0) {
        std::fprintf(stderr, "Could not init freetype library\n");
        s.library = nullptr;
        return;
    }
    if (fontFile.empty() || FT_New_Face(s.library, fontFile.c_str(), 0, &s.face) != 0) {
        std::fprintf(stderr, "Could not open font %s\n", fontFile.c_str());
        logMessage(LOG_LEVEL_ERROR, "Could not open font %s; no on-screen text\n",
                   fontFile.c_str());
        s.face = nullptr;
        return;
    }
    // A failed build stores null here, and renderText then returns without drawing.
    setAtlas(createGlyphAtlas(s.face, pixelSize));
    if (gfxContext.isInitialized())
        setProgram(std::unique_ptr<graphics::TextDrawerShaderProgram>(
            gfxContext->createTextDrawerShader()));
}

// Texture and program go first, then the face, then the library it came from. The pointers are
// nulled at the end, so a second call finds nothing to free.
void unloadFont() {
    State& s = state();
    setAtlas(nullptr);
    setProgram(nullptr);
    if (s.face != nullptr)
        FT_Done_Face(s.face);
    if (s.library != nullptr)
        FT_Done_FreeType(s.library);
    s.face = nullptr;
    s.library = nullptr;
}

} // namespace TextDrawer
