// The text drawer: a glyph atlas rasterised once with FreeType and lines of text drawn from it.
#pragma once
#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <memory>
#include <string>

#include "core/Types.h"

struct TextureCacheEntry;
namespace graphics {
class TextDrawerShaderProgram;
}

// Metrics and atlas place of one character, in pixels (tx, ty as fractions of the atlas size).
struct GlyphInfo {
    f32 ax = 0, ay = 0; // advance
    f32 bw = 0, bh = 0; // bitmap size
    f32 bl = 0, bt = 0; // bitmap left and top bearing
    f32 tx = 0, ty = 0; // bitmap origin in the atlas
};

// Glyph atlas rows end before this x.
inline constexpr s32 GLYPH_ATLAS_ROW_LIMIT = 1024;
inline constexpr int GLYPH_RECORDS = 128;

// The measuring and placing of the printable ASCII glyphs, without any GPU work: begin is told
// the atlas size once every glyph is measured (false stops the layout), place gets each glyph
// bitmap that has pixels with its atlas position.  False when the font gives no glyph with
// pixels, the size is unusable or the atlas would pass maxAtlasSize; the records are then left
// all zero.
struct GlyphAtlasLayout {
    s32 width = 0;
    s32 height = 0;
    GlyphInfo glyphs[GLYPH_RECORDS];
};
using GlyphAtlasBegin = std::function<bool(s32 width, s32 height)>;
using GlyphAtlasPlace = std::function<void(const FT_Bitmap& bitmap, s32 x, s32 y)>;
bool layoutGlyphAtlas(FT_Face face, s32 pixelSize, s32 maxAtlasSize, GlyphAtlasLayout& layout,
                      const GlyphAtlasBegin& begin, const GlyphAtlasPlace& place);

// The atlas as a single-channel frame-buffer texture of the texture cache.
struct GlyphAtlas {
    TextureCacheEntry* texture = nullptr;
    s32 width = 0;
    s32 height = 0;
    GlyphInfo glyphs[GLYPH_RECORDS];
};
// Builds the atlas on the open context; null (with a log line) when the font gives none.
std::unique_ptr<GlyphAtlas> createGlyphAtlas(FT_Face face, s32 pixelSize);

// One atlas and one text program for the whole process, replaced with the render data.
namespace TextDrawer {

// Takes the atlas; the previous one has its texture deleted.
void setAtlas(std::unique_ptr<GlyphAtlas> atlas);
const GlyphAtlas* atlas();
void setProgram(std::unique_ptr<graphics::TextDrawerShaderProgram> program);
// Draws the text with its baseline starting at (x, y) in clip space.  Without an atlas or
// program nothing is drawn.
void renderText(const char* text, f32 x, f32 y);
// Width and height of the text in clip units of the current window; 0 x 0 without an atlas.
void getTextSize(const char* text, f32& width, f32& height);

// Opens the font of the settings and builds the atlas and program (render data start), and the
// reverse.
void loadFont(const std::string& fontFile, s32 pixelSize);
void unloadFont();

} // namespace TextDrawer
