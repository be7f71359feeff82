// Textures of every N64 format written into RDRAM, loaded by RDP commands of a display list and
// drawn on texture rectangles and triangles by the loaded plugin, read back pixel for pixel.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tools/PluginSettings.h"
#include "tools/host/PluginHost.h"
#include "tools/host/SceneBuilder.h"

namespace {

using host::SceneBuilder;
using host::SceneCommand;
using host::SceneTask;

// The window is 640 x 480 and the VI 320 x 240 with registers that crop nothing: every N64 pixel
// is 2 x 2 window pixels.  Textures are drawn at one texel per N64 pixel, so each texel covers
// 2 x 2 window pixels whose centres lie a quarter texel inside it.
constexpr int WINDOW_WIDTH = 640, WINDOW_HEIGHT = 480, SCALE = 2;
constexpr uint32_t COLOR_IMAGE = 0x00400000, TEXTURE = 0x00500000, PALETTE = 0x00510000;
constexpr uint32_t PROJECTION = 0x00210000, MODELVIEW = 0x00210040, VIEWPORT = 0x00210080;
constexpr uint32_t VERTICES = 0x00220000;
constexpr int TEX_W = 32, TEX_H = 8;
constexpr int TEX_MASK_S = 5, TEX_MASK_T = 3; // log2 of the texture's width and height
// Where the four draws go (N64 pixels): colour and alpha, each on a rectangle and a triangle.
constexpr int RECT_X = 16, TRI_X = 96, COLOR_Y = 16, ALPHA_Y = 40;

// N64 image formats and texel sizes.
constexpr uint32_t RGBA = 0, YUV = 1, CI = 2, IA = 3, I = 4;
constexpr uint32_t B4 = 0, B8 = 1, B16 = 2, B32 = 3;
// Other-mode H palette modes.
constexpr uint32_t NO_TLUT = 0, TLUT_RGBA16 = 2, TLUT_IA16 = 3;
// The CI4 textures use this 16-entry palette.
constexpr uint32_t CI4_PALETTE = 5;

// Conversion coefficients of the set-convert command (9-bit fields; the multiplier of each is
// (2k + 1) / 256).
constexpr int K0 = 175, K1 = -43, K2 = -89, K3 = 222;

struct Rgba {
    int r, g, b, a;
};

enum class Load { Block, Tile };

struct FormatCase {
    const char* name;
    uint32_t format, size, tlut;
    Load load;
    // Largest per-channel difference the texture's upload format allows.
    int tolerance;
};

// The N64's expansion of short channels to 8 bits.
int expand(int value, int bits) {
    const int max = (1 << bits) - 1;
    return static_cast<int>(std::lround(value * 255.0 / max));
}

Rgba fromRgba5551(uint16_t v) {
    return {expand(v >> 11, 5), expand((v >> 6) & 31, 5), expand((v >> 1) & 31, 5),
            (v & 1) ? 255 : 0};
}

Rgba fromIa16(uint16_t v) {
    const int i = v >> 8, a = v & 0xFF;
    return {i, i, i, a};
}

int clampByte(double v) {
    return static_cast<int>(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

// One texture in N64 byte order with its palette, and the colours the RDP gives its texels.
struct Texture {
    const FormatCase& c;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> palette; // 256 N64 16-bit entries

    explicit Texture(const FormatCase& fc) : c(fc) {
        std::mt19937 random(0x7E5 + fc.format * 16 + fc.size * 4 + fc.tlut);
        const size_t count = static_cast<size_t>(TEX_W * TEX_H * 4) << c.size >> 3;
        bytes.resize(count);
        for (size_t i = 0; i < count; ++i) {
            const uint32_t r = random();
            if (c.format != YUV)
                bytes[i] = static_cast<uint8_t>(r);
            else if (i % 2 == 0) // U and V: within 40 of the middle
                bytes[i] = static_cast<uint8_t>(88 + r % 81);
            else // Y: converted colours stay within 0..255
                bytes[i] = static_cast<uint8_t>(72 + r % 112);
        }
        for (int i = 0; i < 256; ++i)
            palette.push_back(static_cast<uint16_t>(random()));
    }

    // The texel's raw value: a nibble, a byte, a big-endian half or four bytes.
    uint32_t raw(int x, int y) const {
        const size_t index = static_cast<size_t>(y) * TEX_W + x;
        switch (c.size) {
        case B4:
            return x % 2 == 0 ? bytes[index / 2] >> 4 : bytes[index / 2] & 15;
        case B8:
            return bytes[index];
        case B16:
            return static_cast<uint32_t>(bytes[index * 2]) << 8 | bytes[index * 2 + 1];
        default:
            return static_cast<uint32_t>(bytes[index * 4]) << 24 | bytes[index * 4 + 1] << 16 |
                   bytes[index * 4 + 2] << 8 | bytes[index * 4 + 3];
        }
    }

    Rgba expected(int x, int y) const {
        const uint32_t v = raw(x, y);
        if (c.format == CI) {
            const uint16_t entry = palette[c.size == B4 ? CI4_PALETTE * 16 + v : v];
            return c.tlut == TLUT_IA16 ? fromIa16(entry) : fromRgba5551(entry);
        }
        if (c.format == YUV) {
            // A pair of texels shares one word: U, Y0, V, Y1.
            const size_t pair = (static_cast<size_t>(y) * TEX_W + x) / 2 * 4;
            const int u = bytes[pair] - 128, luma = bytes[pair + 1 + (x & 1) * 2],
                      vv = bytes[pair + 2] - 128;
            auto k = [](int field) { return (2 * field + 1) / 256.0; };
            // A converted texel's alpha is its luma.
            return {clampByte(luma + k(K0) * vv), clampByte(luma + k(K1) * u + k(K2) * vv),
                    clampByte(luma + k(K3) * u), luma};
        }
        if (c.format == RGBA)
            return c.size == B16 ? fromRgba5551(static_cast<uint16_t>(v))
                                 : Rgba{static_cast<int>(v >> 24), static_cast<int>(v >> 16 & 255),
                                        static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
        if (c.format == IA) {
            if (c.size == B4) {
                const int i = expand(static_cast<int>(v >> 1), 3);
                return {i, i, i, (v & 1) ? 255 : 0};
            }
            if (c.size == B8) {
                const int i = expand(static_cast<int>(v >> 4), 4);
                return {i, i, i, expand(static_cast<int>(v & 15), 4)};
            }
            return fromIa16(static_cast<uint16_t>(v));
        }
        const int i = c.size == B4 ? expand(static_cast<int>(v), 4) : static_cast<int>(v);
        return {i, i, i, i};
    }
};

// One combiner cycle: colour (a - b) * c + d and alpha likewise, as combine-command selectors.
struct Cycle {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};
constexpr Cycle TEXEL0_CYCLE{15, 15, 31, 1, 7, 7, 7, 1};     // texel 0
constexpr Cycle TEXEL0_ALPHA_CYCLE{6, 15, 8, 7, 7, 7, 7, 1}; // 1 x texel 0 alpha
constexpr Cycle COMBINED_CYCLE{15, 15, 31, 0, 7, 7, 7, 0};   // the first cycle's result

SceneCommand combine(const Cycle& c0, const Cycle& c1) {
    return {0xFC000000 | c0.a << 20 | c0.c << 15 | c0.aa << 12 | c0.ac << 9 | c1.a << 5 | c1.c,
            c0.b << 28 | c1.b << 24 | c1.aa << 21 | c1.ac << 18 | c0.d << 15 | c0.ab << 12 |
                c0.ad << 9 | c1.d << 6 | c1.ab << 3 | c1.ad};
}

SceneCommand setTextureImage(uint32_t format, uint32_t size, uint32_t width, uint32_t address) {
    return {0xFD000000 | format << 21 | size << 19 | (width - 1), address};
}

SceneCommand setTile(uint32_t tile, uint32_t format, uint32_t size, uint32_t line, uint32_t tmem,
                     uint32_t palette = 0, uint32_t maskT = 0, uint32_t maskS = 0) {
    return {0xF5000000 | format << 21 | size << 19 | line << 9 | tmem,
            tile << 24 | palette << 20 | maskT << 14 | maskS << 4};
}

// A tile-size, load or TLUT command: uls and ult in the first word, the tile, lrs and lrt (dxt
// for a load block) in the second; tile coordinates in 10.2.
SceneCommand rdpRect(uint32_t opcode, uint32_t tile, uint32_t uls, uint32_t ult, uint32_t lrs,
                     uint32_t lrt) {
    return {opcode << 24 | uls << 12 | ult, tile << 24 | lrs << 12 | lrt};
}

struct TexturedDrawCase {
    FormatCase format;
    bool twoCycles;
};

void PrintTo(const TexturedDrawCase& c, std::ostream* out) {
    *out << c.format.name << (c.twoCycles ? ", 2-cycle" : ", 1-cycle");
}

std::string caseName(const ::testing::TestParamInfo<TexturedDrawCase>& info) {
    std::string name = info.param.format.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name + (info.param.twoCycles ? "_2cycle" : "_1cycle");
}

class TexturedDrawHostTest : public ::testing::TestWithParam<TexturedDrawCase> {
  protected:
    void SetUp() override {
        testsupport::writePluginSettings(folder.path());
        ASSERT_TRUE(gfx.load(folder.pluginPath())) << gfx.error();
        ASSERT_EQ(gfx.initiateGFX(), 1);
        gfx.reg(host::VI_ORIGIN) = COLOR_IMAGE;
        gfx.reg(host::VI_H_START) = 100u << 16 | 750; // starts left of the screen, ends past it
        gfx.reg(host::VI_V_START) = 34u << 16 | 514;  // 240 lines from the first screen line
        gfx.romOpen();

        SceneTask task;
        // A base-family microcode, known by its CRC.
        scene.writeMicrocodeTask(task, 0xE01E14BE, "RSP unrecognised");
        // Model x and y are N64 pixels from the picture's middle, +y up.
        const float ortho[4][4] = {
            {1.0f / 160, 0, 0, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, -1.0f / 1000, 0}, {0, 0, 0, 1}};
        scene.writeMatrix(PROJECTION, ortho);
        scene.writeIdentityMatrix(MODELVIEW);
        scene.writeScreenViewport(VIEWPORT, 320, 240);
    }
    void TearDown() override { gfx.romClosed(); }

    // The texture (and palette) into RDRAM and the commands that load it into tile 0.
    void addTextureLoad(std::vector<SceneCommand>& list, const Texture& tex) {
        const FormatCase& c = tex.c;
        scene.writeBytes(TEXTURE, tex.bytes.data(), tex.bytes.size());
        for (int i = 0; i < 256; ++i)
            scene.write16(PALETTE + 2 * i, tex.palette[i]);
        if (c.format == CI) {
            // A CI4 texture reads 16 entries from its palette number; a CI8 texture all 256.
            const uint32_t entries = c.size == B4 ? 16 : 256;
            const uint32_t first = c.size == B4 ? CI4_PALETTE * 16 : 0;
            list.push_back(setTextureImage(RGBA, B16, 1, PALETTE + 2 * first));
            list.push_back(setTile(7, RGBA, B4, 0, 0x100 + first));
            list.push_back(rdpRect(0xF0, 7, 0, 0, (entries - 1) << 2, 0));
        }
        const uint32_t rowBytes = (TEX_W << c.size) / 2;
        if (c.load == Load::Block) {
            // As games do: 4- and 8-bit textures are loaded as 16-bit texels; dxt steps one
            // line per row of 64-bit words.
            const uint32_t loadSize = c.size < B16 ? B16 : c.size;
            const uint32_t texels = static_cast<uint32_t>(tex.bytes.size()) * 2 >> loadSize;
            const uint32_t rowWords = rowBytes / 8;
            list.push_back(setTextureImage(c.format, loadSize, 1, TEXTURE));
            list.push_back(setTile(7, c.format, loadSize, 0, 0));
            list.push_back(rdpRect(0xF3, 7, 0, 0, texels - 1, (2048 + rowWords - 1) / rowWords));
        } else {
            // 4-bit textures are loaded as 8-bit texels of half the width.
            const uint32_t loadSize = c.size == B4 ? B8 : c.size;
            const uint32_t loadWidth = c.size == B4 ? TEX_W / 2 : TEX_W;
            const uint32_t loadLine = (loadWidth << loadSize) / 16;
            list.push_back(setTextureImage(c.format, loadSize, loadWidth, TEXTURE));
            list.push_back(setTile(7, c.format, loadSize, c.size == B32 ? TEX_W / 4 : loadLine, 0));
            list.push_back(rdpRect(0xF4, 7, 0, 0, (loadWidth - 1) << 2, (TEX_H - 1) << 2));
        }
        // Tile lines in 64-bit words: a 32-bit texel takes 16 bits in each TMEM half; a YUV
        // tile counts half of its row.
        const uint32_t line =
            c.size == B32 ? TEX_W * 2 / 8 : (c.format == YUV ? rowBytes / 16 : rowBytes / 8);
        const uint32_t palette = c.format == CI && c.size == B4 ? CI4_PALETTE : 0;
        list.push_back(setTile(0, c.format, c.size, line, 0, palette, TEX_MASK_T, TEX_MASK_S));
        list.push_back(rdpRect(0xF2, 0, 0, 0, (TEX_W - 1) << 2, (TEX_H - 1) << 2));
    }

    // A texture rectangle at N64 pixel (x, y), one texel per pixel from texel 0, 0.
    static void addRectangle(std::vector<SceneCommand>& list, int x, int y) {
        const uint32_t ulx = x * 4, uly = y * 4, lrx = (x + TEX_W) * 4, lry = (y + TEX_H) * 4;
        list.push_back({0xE4000000 | lrx << 12 | lry, ulx << 12 | uly});
        list.push_back({0xB4000000, 0});          // s = t = 0
        list.push_back({0xB3000000, 0x04000400}); // one texel per pixel
    }

    // A triangle with its right angle at N64 pixel (x, y), twice the texture's size, mapped one
    // texel per pixel: the texture's area lies inside it.  The drawer adds half a texel to a
    // triangle's TMEM texture coordinates (texel centres, as bilinear filtering needs), so the
    // coordinates start half a texel early: the window pixels of N64 pixel u then sample u + 0.25
    // and u + 0.75.
    void addTriangle(std::vector<SceneCommand>& list, int x, int y, uint32_t slot) {
        // Texture coordinates under a texture scale of one half: 64 per texel.
        const struct { int dx, dy; } corners[3] = {{0, 0}, {2 * TEX_W, 0}, {0, 2 * TEX_H}};
        const uint32_t address = VERTICES + slot * 48;
        for (uint32_t i = 0; i < 3; ++i)
            scene.writeVertex(address + 16 * i, static_cast<int16_t>(x + corners[i].dx - 160),
                              static_cast<int16_t>(120 - (y + corners[i].dy)), 0,
                              static_cast<int16_t>(corners[i].dx * 64 - 32),
                              static_cast<int16_t>(corners[i].dy * 64 - 32), 255, 255, 255, 255);
        list.push_back({0x04000000 | 2u << 20 | 48, address}); // three vertices into slots 0..2
        list.push_back({0xBF000000, 0x00000A14});
    }

    void drawAndRead(const std::vector<SceneCommand>& list) {
        std::vector<SceneCommand> all = list;
        all.push_back({0xE9000000, 0}); // full sync
        all.push_back({0xB8000000, 0});
        scene.writeCommands(SceneTask{}.displayList, all);
        ASSERT_EQ(scene.failedWrites(), 0);
        testsupport::runUntilBuilt(gfx);
        ASSERT_TRUE(gfx.readScreen(rgb, width, height));
        ASSERT_EQ(width, WINDOW_WIDTH);
        ASSERT_EQ(height, WINDOW_HEIGHT);
    }

    Rgba at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2], 0};
    }

    // Every window pixel of the texture's area drawn at N64 pixel (x, y) against the texels'
    // colours (or their alphas as grey); reports the first few mismatches and their count.
    void expectTexture(const Texture& tex, int x, int y, bool alpha, const char* what) {
        int wrong = 0;
        for (int v = 0; v < TEX_H; ++v)
            for (int u = 0; u < TEX_W; ++u) {
                const Rgba t = tex.expected(u, v);
                const Rgba want = alpha ? Rgba{t.a, t.a, t.a, 0} : t;
                for (int py = (y + v) * SCALE; py < (y + v + 1) * SCALE; ++py)
                    for (int px = (x + u) * SCALE; px < (x + u + 1) * SCALE; ++px) {
                        const Rgba got = at(px, py);
                        const int tol = tex.c.tolerance;
                        if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol &&
                            std::abs(got.b - want.b) <= tol)
                            continue;
                        if (++wrong <= 4)
                            ADD_FAILURE()
                                << what << ": texel " << u << "," << v << " at window " << px << ","
                                << py << " is " << got.r << " " << got.g << " " << got.b
                                << ", expected " << want.r << " " << want.g << " " << want.b;
                    }
            }
        EXPECT_EQ(wrong, 0) << what << ": pixels that differ";
    }

    host::PluginFolder folder{testsupport::vantorixPluginFile()};
    host::GraphicsHost gfx;
    SceneBuilder scene{gfx};
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
};

TEST_P(TexturedDrawHostTest, PointSampledTexelsShowTheirColours) {
    const TexturedDrawCase& param = GetParam();
    const FormatCase& c = param.format;
    const Texture tex(c);

    // Point sampling, perspective correction on, the palette mode; YUV texels are converted,
    // the others read as they are.
    const uint32_t otherModeH = (param.twoCycles ? 1u << 20 : 0) | 1u << 19 | c.tlut << 14 |
                                (c.format == YUV ? 0u : 6u << 9);
    std::vector<SceneCommand> list = {
        {0xFF10013F, COLOR_IMAGE},
        {0xED000000, 320u * 4 << 12 | 240u * 4},
        {0xEF300000, 0},          // fill cycle
        {0xF7000000, 0x00010001}, // black
        {0xF64FC3BC, 0},          // 0,0 - 319,239
        {0xEF000000 | otherModeH, 0},
        {0x01030040, PROJECTION},
        {0x01020040, MODELVIEW},
        {0x03800010, VIEWPORT},
        {0xB6000000, 0xFFFFFFFF}, // no shading, culling or depth
        {0xBB000001, 0x80008000}, // texturing on, tile 0, scale one half
        // The convert coefficients as 9-bit fields.
        {0xEC000000 | (K0 & 0x1FF) << 13 | (K1 & 0x1FF) << 4 | (K2 & 0x1FF) >> 5,
         static_cast<uint32_t>(K2 & 0x1F) << 27 | (K3 & 0x1FF) << 18},
    };
    addTextureLoad(list, tex);
    const Cycle& second = param.twoCycles ? COMBINED_CYCLE : TEXEL0_CYCLE;
    list.push_back(combine(TEXEL0_CYCLE, second));
    addRectangle(list, RECT_X, COLOR_Y);
    addTriangle(list, TRI_X, COLOR_Y, 0);
    list.push_back(
        combine(TEXEL0_ALPHA_CYCLE, param.twoCycles ? COMBINED_CYCLE : TEXEL0_ALPHA_CYCLE));
    addRectangle(list, RECT_X, ALPHA_Y);
    addTriangle(list, TRI_X, ALPHA_Y, 1);
    drawAndRead(list);
    ASSERT_FALSE(HasFatalFailure());

    expectTexture(tex, RECT_X, COLOR_Y, false, "rectangle colour");
    expectTexture(tex, TRI_X, COLOR_Y, false, "triangle colour");
    expectTexture(tex, RECT_X, ALPHA_Y, true, "rectangle alpha");
    expectTexture(tex, TRI_X, ALPHA_Y, true, "triangle alpha");
}

// Tolerances: 0 where the upload format holds every N64 value exactly (4-bit channels for I4 and
// IA8, 8-bit channels for the rest); 1 for colours uploaded as RGBA5551, which GL widens by bit
// replication (5-bit 3 shows as 24, not 25); 7 for IA4, whose 3-bit intensity is uploaded in a
// 4-bit channel (up to half a 4-bit step off); 1 for YUV, whose conversion rounds.
const FormatCase FORMATS[] = {
    {"RGBA16", RGBA, B16, NO_TLUT, Load::Tile, 1},
    {"RGBA32", RGBA, B32, NO_TLUT, Load::Block, 0},
    {"YUV16", YUV, B16, NO_TLUT, Load::Block, 1},
    {"CI4 RGBA16 palette", CI, B4, TLUT_RGBA16, Load::Block, 1},
    {"CI4 IA16 palette", CI, B4, TLUT_IA16, Load::Tile, 0},
    {"CI8 RGBA16 palette", CI, B8, TLUT_RGBA16, Load::Tile, 1},
    {"CI8 IA16 palette", CI, B8, TLUT_IA16, Load::Block, 0},
    {"IA4", IA, B4, NO_TLUT, Load::Block, 7},
    {"IA8", IA, B8, NO_TLUT, Load::Tile, 0},
    {"IA16", IA, B16, NO_TLUT, Load::Block, 0},
    {"I4", I, B4, NO_TLUT, Load::Tile, 0},
    {"I8", I, B8, NO_TLUT, Load::Block, 0},
};

std::vector<TexturedDrawCase> allCases() {
    std::vector<TexturedDrawCase> cases;
    for (bool twoCycles : {false, true})
        for (const FormatCase& f : FORMATS)
            cases.push_back({f, twoCycles});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, TexturedDrawHostTest, ::testing::ValuesIn(allCases()), caseName);

} // namespace
