// Fuzz program of the glyph atlas layout: a font file damaged by the input (or the input itself
// when it is a font) laid out at a size the input picks.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "renderer/drawer/TextDrawer.h"

namespace {

FT_Library library = nullptr;
std::vector<uint8_t> baseFont;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    FT_Init_FreeType(&library);
    // The font file itself: fontconfig keeps allocations past exit that leak checks report.
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    baseFont.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || library == nullptr)
        return 0;
    const s32 pixelSize = 1 + data[0] % 96;
    std::vector<uint8_t> font;
    const bool whole = size >= 5 && (std::equal(data + 1, data + 5, "\0\1\0\0") ||
                                     std::equal(data + 1, data + 5, "OTTO"));
    if (whole) {
        font.assign(data + 1, data + size);
    } else {
        // Patches of (24-bit offset, byte) over the installed font.
        font = baseFont;
        for (size_t i = 1; i + 4 <= size && !font.empty(); i += 4) {
            const size_t offset =
                (size_t(data[i]) << 16 | size_t(data[i + 1]) << 8 | data[i + 2]) % font.size();
            font[offset] = data[i + 3];
        }
    }
    FT_Face face = nullptr;
    if (font.empty() ||
        FT_New_Memory_Face(library, font.data(), static_cast<FT_Long>(font.size()), 0, &face) != 0)
        return 0;
    GlyphAtlasLayout layout;
    s32 width = 0, height = 0;
    const bool built = layoutGlyphAtlas(
        face, pixelSize, 4096, layout,
        [&](s32 w, s32 h) {
            if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
                fuzz::fail("atlas size out of range");
            width = w;
            height = h;
            return true;
        },
        [&](const FT_Bitmap& bitmap, s32 x, s32 y) {
            if (x < 0 || y < 0 || x + s32(bitmap.width) > width || y + s32(bitmap.rows) > height)
                fuzz::fail("glyph placed outside the atlas");
        });
    if (built)
        for (const GlyphInfo& g : layout.glyphs)
            if (!(g.tx >= 0.0f && g.tx <= 1.0f && g.ty >= 0.0f && g.ty <= 1.0f))
                fuzz::fail("atlas coordinate outside the atlas");
    FT_Done_Face(face);
    return 0;
}
