// The texture cache over a real context: textures loaded through the RDP commands, decoded and
// read back texel for texel; reuse, LRU eviction, sampler state, mipmaps, backgrounds and bad
// input.
#include <functional>
#include <random>
#include <set>

#include "tests/support/gl/GlCallCounter.h"
#include "tests/textures/TextureCacheFixture.h"
#include "textures/TextureLoader.h"

using namespace textest;
using gltest::CallCounter;
using opengl::GlFunctions;

namespace {

// Drives the texture cache from emulated RDP commands down to GL objects. A test writes a byte
// pattern to RDRAM, loads it into TMEM and describes a render tile; updateTile then decodes or
// reuses a texture and records it in boundTextures. The checks read texels back through a
// framebuffer, query sampler parameters, or inspect the cache's recency list, its index by key and
// its hit and miss counters. Tiles, TMEM, settings and session state are globals, so loading and
// describing must come before updateTile, and loops over cases clear the cache to keep one case
// from reusing another's texture.
constexpr u32 IMAGE = 0x1000;
constexpr u32 PALETTE = 0x8000;

// The factor 37 is odd, so 256 consecutive indices give 256 different bytes and a shifted or
// swapped texel shows up. The sequence starts 11, 48, 85 and wraps at 256.
u8 pattern(u32 i) {
    return static_cast<u8>(i * 37 + 11);
}
// A seed shifts the start of the sequence. Two seeds less than 256 apart therefore differ in each
// byte, which gives tiles of the same shape different texels and so different cache keys.
std::vector<u8> patternBytes(u32 count, u32 seed = 0) {
    std::vector<u8> bytes(count);
    for (u32 i = 0; i < count; ++i)
        bytes[i] = pattern(i + seed);
    return bytes;
}
// RDRAM data is in N64 order, high byte first: bytes 0x12, 0x34 read as 0x1234.
u16 word16(const std::vector<u8>& b, u32 i) {
    return static_cast<u16>(b[2 * i] << 8 | b[2 * i + 1]);
}
// Red lies in the top five bits and alpha in the lowest. A channel value of 3 widens to (3 * 255 +
// 15) / 31 = 25.
u32 from5551(u16 v) {
    return rgba(widen(v >> 11, 5), widen((v >> 6) & 31, 5), widen((v >> 1) & 31, 5), (v & 1) * 255);
}
u32 grey(u32 i, u32 a) {
    return rgba(i, i, i, a);
}
// The even texel is the high half of its byte: for 0xA5, index 0 gives 10 and index 1 gives 5.
u8 nibble(const std::vector<u8>& b, u32 i) {
    return (i & 1) != 0 ? b[i / 2] & 15 : b[i / 2] >> 4;
}

// Image bytes, palette entries and the texel (x, y) the GPU must hold, all from the N64's own
// definitions of the formats.
struct FormatCase {
    const char* name;
    u32 format, size, width, height;
    // Goes into bits 14 and 15 of otherModeH: 0 for no palette, 2 for RGBA16 entries and 3 for
    // IA16 entries in the cases below.
    u32 textureLut;
    u32 palette = 0;
    bool blockLoad = false;
    // Counted in 64-bit words, so 0x1FF is the last one in TMEM.
    u32 tmem = 0;
    std::function<u32(const std::vector<u8>& image, const std::vector<u8>& palette, u32 x, u32 y)>
        expected;
};

// Bits per channel of the GPU texture a case uploads (GL may widen 5-bit channels by rounding
// or by bit replication, so texels are compared at that precision).
u32 channelBits(const FormatCase& c) {
    if (c.format == IMAGE_FORMAT_YUV || c.size == PIXEL_SIZE_32BIT)
        return 8;
    // Has to come before the 4-bit test: a CI4 tile with an RGBA16 palette has 4-bit indices but
    // 5-bit colours, and would otherwise be compared at too low a precision.
    if ((c.format == IMAGE_FORMAT_RGBA && c.size == PIXEL_SIZE_16BIT) || c.textureLut == 2)
        return 5;
    if (c.size == PIXEL_SIZE_4BIT || (c.format == IMAGE_FORMAT_IA && c.size == PIXEL_SIZE_8BIT))
        return 4;
    return 8;
}
u32 quantize(u32 texel, u32 bits) {
    const u32 max = (1u << bits) - 1;
    u32 q = 0;
    // Rounds each byte to the nearest step of the smaller range. A 5-bit 3 may come back as 25
    // (rounded) or 24 (bits repeated); (25 * 31 + 127) / 255 and (24 * 31 + 127) / 255 are both 3,
    // so either passes.
    for (u32 i = 0; i < 4; ++i)
        q |= (((texel >> (8 * i)) & 0xFF) * max + 127) / 255 << (8 * i);
    return q;
}

// The texture holds the raw YUV components in its colour channels, with no conversion to RGB. Four
// bytes serve two texels: bytes 0 and 2 are shared, byte 1 belongs to the even texel and byte 3 to
// the odd one. Rows are 16 bytes apart although four texels fill 8, so texel (3, 1) starts at 16 +
// 4 = 20 and takes its own value from byte 23.
u32 yuvTexel(const std::vector<u8>& img, u32 x, u32 y) {
    const u32 src = 16 * y + 4 * (x / 2);
    return rgba(img[src], img[src + 2], (x & 1) != 0 ? img[src + 3] : img[src + 1], 255);
}

const std::vector<FormatCase>& formatCases() {
    static const std::vector<FormatCase> cases = {
        {"RGBA16", IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 4, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) { return from5551(word16(img, y * 4 + x)); }},
        {"RGBA32", IMAGE_FORMAT_RGBA, PIXEL_SIZE_32BIT, 4, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u32 i = 4 * (y * 4 + x);
             return rgba(img[i], img[i + 1], img[i + 2], img[i + 3]);
         }},
        {"IA8, odd width", IMAGE_FORMAT_IA, PIXEL_SIZE_8BIT, 5, 3, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u8 c = img[y * 5 + x];
             return grey((c >> 4) * 17, (c & 15) * 17);
         }},
        {"IA16", IMAGE_FORMAT_IA, PIXEL_SIZE_16BIT, 4, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u32 i = 2 * (y * 4 + x);
             return grey(img[i], img[i + 1]);
         }},
        {"IA4", IMAGE_FORMAT_IA, PIXEL_SIZE_4BIT, 16, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u8 n = nibble(img, y * 16 + x);
             // Goes through 4 bits because that is the precision of the uploaded texture:
             // intensity 5 becomes (75 + 3) / 7 = 11 and then 11 * 17 = 187, where direct widening
             // to 8 bits would give 182.
             const u32 i4 = ((n >> 1) * 15 + 3) / 7; // 3-bit intensity widened to 4 bits
             return grey(i4 * 17, (n & 1) * 255);
         }},
        {"I4", IMAGE_FORMAT_I, PIXEL_SIZE_4BIT, 16, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u8 n = nibble(img, y * 16 + x);
             return grey(n * 17, n * 17);
         }},
        {"I8", IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 4, 0, 0, false, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u8 c = img[y * 8 + x];
             return grey(c, c);
         }},
        {"CI4 through an RGBA16 palette", IMAGE_FORMAT_CI, PIXEL_SIZE_4BIT, 16, 4, 2, 1, false, 0,
         [](auto& img, auto& pal, u32 x, u32 y) {
             // Palette 1 begins at entry 16, after the 16 colours of palette 0.
             return from5551(word16(pal, 16 + nibble(img, y * 16 + x)));
         }},
        {"CI8 through an IA16 palette", IMAGE_FORMAT_CI, PIXEL_SIZE_8BIT, 8, 4, 3, 0, false, 0,
         [](auto& img, auto& pal, u32 x, u32 y) {
             const u16 v = word16(pal, img[y * 8 + x]);
             return grey(v >> 8, v & 0xFF);
         }},
        {"I8 by load block", IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 4, 0, 0, true, 0,
         [](auto& img, auto&, u32 x, u32 y) {
             const u8 c = img[y * 8 + x];
             return grey(c, c);
         }},
        {"RGBA16 by load block", IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 8, 4, 0, 0, true, 0,
         [](auto& img, auto&, u32 x, u32 y) { return from5551(word16(img, y * 8 + x)); }},
        {"YUV16", IMAGE_FORMAT_YUV, PIXEL_SIZE_16BIT, 4, 2, 0, 0, true, 0,
         [](auto& img, auto&, u32 x, u32 y) { return yuvTexel(img, x, y); }},
        // This row asks for 16-bit texels, but YUV always decodes to 32-bit ones.
        {"YUV8", IMAGE_FORMAT_YUV, PIXEL_SIZE_8BIT, 4, 2, 0, 0, true, 0,
         [](auto& img, auto&, u32 x, u32 y) { return yuvTexel(img, x, y); }},
        // The last TMEM word: the row wraps to the start of TMEM on load and on decode.
        {"I8 wrapping past the end of TMEM", IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 16, 1, 0, 0, false,
         0x1FF,
         [](auto& img, auto&, u32 x, u32) {
             // The 16 bytes fill two TMEM words: columns 0 to 7 go to word 0x1FF and columns 8 to
             // 15 to word 0.
             const u8 c = img[x];
             return grey(c, c);
         }},
    };
    return cases;
}

} // namespace

TEST_F(TextureCacheTest, EveryFormatLoadedThroughTheRdpIsUploadedTexelForTexel) {
    for (const FormatCase& c : formatCases()) {
        SCOPED_TRACE(c.name);
        cache().clear();
        std::memset(tmemImage, 0, TMEM_SIZE);
        rdpState.otherModeH = c.textureLut << 14;
        const std::vector<u8> palette = patternBytes(512, 5);
        if (c.format == IMAGE_FORMAT_CI) {
            writeBytes(PALETTE, palette);
            // Word 0x100 is the start of the upper half of TMEM, where the 256 entries take one
            // word each. The CI images stay in the lower half, so loading them afterwards leaves
            // the palette intact.
            loadPalette(PALETTE, 0x100, 256);
        }
        TileSetup setup{c.format, c.size, c.width, c.height};
        setup.tmem = c.tmem;
        setup.palette = c.palette;
        std::vector<u8> image;
        if (c.blockLoad && c.format == IMAGE_FORMAT_YUV) {
            // YUV rows lie two lines apart.
            image = patternBytes(16 * c.height);
            writeBytes(IMAGE, image);
            setTextureImage(c.format, PIXEL_SIZE_16BIT, c.width, IMAGE);
            setTile(c.format, c.size, 1, c.tmem, 7, 0, 0, 0, 0, 0, 0, 0);
            // The last argument, dxt, is 0, so the load treats no word as part of an odd row. The
            // last texel index depends on the tile's texel size: 32 bytes are 16 texels of 16 bits
            // (index 15) or 32 texels of 8 bits (index 31).
            rdpLoadBlock(7, 0, 0, ((static_cast<u32>(image.size()) * 2) >> c.size) - 1, 0);
            describeTile(setup, 0, 1);
        } else if (c.blockLoad) {
            // One run of texels; dxt tells which 64-bit words lie on odd rows.
            const u32 line = lineFor(c.size, c.width);
            image = patternBytes(((c.width * c.height) << c.size) / 2);
            writeBytes(IMAGE, image);
            setTextureImage(c.format, c.size, c.width, IMAGE);
            setTile(c.format, c.size, 0, c.tmem, 7, 0, 0, 0, 0, 0, 0, 0);
            // dxt is a fraction of a row per 64-bit word, with 2048 as one whole row. A line of 1
            // word gives 2048 and a line of 2 words gives 1024, so the row parity flips after two
            // words. The division rounds up so that the sum reaches a full row no later than the
            // row's last word.
            rdpLoadBlock(7, 0, 0, c.width * c.height - 1, (2048 + line - 1) / line);
            describeTile(setup, 0, line);
        } else {
            const u32 bytes = c.size == PIXEL_SIZE_32BIT ? c.width * c.height * 4
                                                         : ((c.width * c.height) << c.size) / 2;
            image = patternBytes(bytes);
            writeBytes(IMAGE, image);
            loadTileImage(IMAGE, setup);
        }

        cache().updateTile(0);
        const TextureCacheEntry* entry = cache().boundTextures[0];
        ASSERT_NE(entry, nullptr);
        // The size is asserted before reading back, because the loop below indexes the texels with
        // the case's width and would run past a smaller texture.
        ASSERT_EQ(entry->realWidth, c.width);
        ASSERT_EQ(entry->realHeight, c.height);
        const std::vector<u32> texels = readTexture(*entry);
        const u32 bits = channelBits(c);
        for (u32 y = 0; y < c.height; ++y)
            for (u32 x = 0; x < c.width; ++x)
                EXPECT_EQ(quantize(texels[y * c.width + x], bits),
                          quantize(c.expected(image, palette, x, y), bits))
                    << "texel " << x << "," << y;
    }
}

TEST_F(TextureCacheTest, AnUnchangedTextureIsReusedWithoutANewUpload) {
    writeBytes(IMAGE, patternBytes(64));
    writeBytes(IMAGE + 0x100, patternBytes(64, 99));
    const TileSetup a{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    TileSetup b = a;
    b.tmem = 0x40;
    loadTileImage(IMAGE, a);
    cache().updateTile(0);
    TextureCacheEntry* first = cache().boundTextures[0];
    ASSERT_NE(first, nullptr);

    // The counters are created after the first upload, so the totals below cover the second
    // texture alone.
    CallCounter<&GlFunctions::GenTextures> created;
    CallCounter<&GlFunctions::TexSubImage2D> subImages;
    CallCounter<&GlFunctions::TexImage2D> images;
    // Still bound: recognised by its key alone.
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], first);
    // A texture still bound on the tile skips the cache lookup and counts as neither hit nor miss.
    EXPECT_EQ(cache().hitCount, 0u);

    // Another texture in between, then the first again: found in the cache, not loaded again.
    loadTileImage(IMAGE + 0x100, b);
    cache().updateTile(0);
    EXPECT_NE(cache().boundTextures[0], first);
    EXPECT_EQ(created.calls(), 1);
    loadTileImage(IMAGE, a);
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], first);
    EXPECT_EQ(cache().hitCount, 1u);
    EXPECT_EQ(cache().missCount, 2u);
    EXPECT_EQ(created.calls(), 1);
    EXPECT_EQ(subImages.calls() + images.calls(), 1) << "only the second texture is uploaded";
    EXPECT_EQ(&cache().cachedTextures().front(), first) << "a hit moves to the front";
}

TEST_F(TextureCacheTest, AnEntryFoundUnderItsKeyWithOtherSizesIsReplaced) {
    writeBytes(IMAGE, patternBytes(64));
    writeBytes(IMAGE + 0x100, patternBytes(64, 7));
    const TileSetup a{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    TileSetup other = a;
    other.tmem = 0x40;
    loadTileImage(IMAGE, a);
    cache().updateTile(0);
    const u32 key = cache().boundTextures[0]->crc;
    // Binds another texture in between. The first one would otherwise still be bound, and its
    // equal key would be accepted without a look at the sizes stored in the cache.
    loadTileImage(IMAGE + 0x100, other);
    cache().updateTile(0);
    // The same TMEM bytes and tile, but the load record now holds 4 texels per row: the real
    // size and so the key stay, the texture does not.
    describeTile(a, 0, 1);
    rdpState.loadInfo[0].width = 4;
    cache().updateTile(0);
    const TextureCacheEntry* entry = cache().boundTextures[0];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->crc, key);
    EXPECT_EQ(entry->width, 4u);
    EXPECT_EQ(entry->realWidth, 8u);
    // The entry is found by key but its width of 8 no longer matches 4, so the lookup counts as a
    // miss. The two sizes of 2 below show that the old entry left both the list and the index
    // before its replacement went in.
    EXPECT_EQ(cache().hitCount, 0u);
    EXPECT_EQ(cache().missCount, 3u);
    EXPECT_EQ(cache().cachedTextures().size(), 2u);
    EXPECT_EQ(cache().cachedTexturesByCrc().size(), 2u);
}

TEST_F(TextureCacheTest, TheSameTexelsWithOtherWrapFlagsAreAnotherTexture) {
    writeBytes(IMAGE, patternBytes(64));
    TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    setup.masks = setup.maskt = 3;
    std::set<u32> keys;
    // Wrap, mirror and clamp in turn. With mask 3 the 8 x 8 tile decodes to the same texels each
    // time, so the keys can differ through the flags alone.
    for (u32 cms : {0u, 1u, 2u}) {
        setup.cms = cms;
        loadTileImage(IMAGE, setup);
        cache().updateTile(0);
        ASSERT_NE(cache().boundTextures[0], nullptr);
        keys.insert(cache().boundTextures[0]->crc);
    }
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_EQ(cache().cachedTextures().size(), 3u);
}

TEST_F(TextureCacheTest, TheLeastRecentlyUsedTextureIsEvictedAtTheLimit) {
    cache().maxTextureCount = 3;
    const TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    // Reuses one RDRAM address and one tile, so nothing but the texel contents tells the textures
    // apart. Returns the key and not the entry pointer, since an evicted entry must not be read
    // later.
    auto use = [&](u32 seed) {
        writeBytes(IMAGE, patternBytes(64, seed));
        loadTileImage(IMAGE, setup);
        cache().updateTile(0);
        return cache().boundTextures[0]->crc;
    };
    const u32 a = use(1), b = use(2), c = use(3);
    EXPECT_EQ(use(1), a) << "a hit makes the first texture the most recent";
    const u32 d = use(4);
    EXPECT_EQ(cache().cachedTextures().size(), 3u);
    EXPECT_EQ(cache().cachedTexturesByCrc().size(), 3u);
    EXPECT_EQ(cache().cachedTexturesByCrc().count(b), 0u) << "the least recently used one goes";
    for (u32 key : {a, c, d})
        EXPECT_EQ(cache().cachedTexturesByCrc().count(key), 1u);
    // From newest to oldest the list was c, b, a; the hit made it a, c, b; loading d dropped b and
    // left d, a, c.
    EXPECT_EQ(cache().cachedTextures().back().crc, c);
    // The index stores positions in the recency list. Moving or evicting entries must not leave
    // one that points at another texture.
    for (const auto& [key, position] : cache().cachedTexturesByCrc())
        EXPECT_EQ(position->crc, key);
}

TEST_F(TextureCacheTest, TheByteBudgetEvictsTheLeastRecentlyUsedTexturesFirst) {
    const TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    auto use = [&](u32 seed) {
        writeBytes(IMAGE, patternBytes(64, seed));
        loadTileImage(IMAGE, setup);
        cache().updateTile(0);
        return cache().boundTextures[0]->crc;
    };
    const u32 a = use(1);
    // Measured from the first upload instead of computed, so the budgets below hold whatever
    // format the cache picks for the tile.
    const u64 one = cache().cachedTextures().front().textureBytes;
    ASSERT_GT(one, 0u);
    cache().maxTextureBytes = 3 * one;
    const u32 b = use(2), c = use(3);
    EXPECT_EQ(use(1), a) << "a hit makes the first texture the most recent";
    const u32 d = use(4);
    EXPECT_EQ(cache().cachedTextures().size(), 3u) << "well below the count limit";
    EXPECT_LE(cache().cachedBytes(), cache().maxTextureBytes);
    EXPECT_EQ(cache().cachedTexturesByCrc().count(b), 0u) << "the least recently used one goes";
    for (u32 key : {a, c, d})
        EXPECT_EQ(cache().cachedTexturesByCrc().count(key), 1u);

    // A 32-bit background with room for one tile beside it pushes out the older two.
    cache().maxTextureBytes = 32 * 16 * 4 + one;
    const std::vector<u8> image = patternBytes(32 * 16 * 2);
    writeBytes(IMAGE + 0x1000, image);
    geometryState.bgImage = BackgroundImage{};
    geometryState.bgImage.address = IMAGE + 0x1000;
    geometryState.bgImage.width = 32;
    geometryState.bgImage.height = 16;
    geometryState.bgImage.format = IMAGE_FORMAT_RGBA;
    geometryState.bgImage.size = PIXEL_SIZE_32BIT;
    rdpState.tiles[0].textureMode = TEXTURE_MODE_BACKGROUND;
    cache().updateTile(0);
    ASSERT_NE(cache().boundTextures[0], nullptr);
    EXPECT_EQ(cache().boundTextures[0], &cache().cachedTextures().front());
    EXPECT_LE(cache().cachedBytes(), cache().maxTextureBytes);
    EXPECT_EQ(cache().cachedTextures().size(), 2u);
    EXPECT_EQ(cache().cachedTexturesByCrc().count(d), 1u) << "the most recent tile stays";
    EXPECT_EQ(cache().cachedTexturesByCrc().count(a) + cache().cachedTexturesByCrc().count(c), 0u);
    cache().maxTextureBytes = N64TextureCache::DEFAULT_MAX_TEXTURE_BYTES;
}

// With room for one texture, loading tile 1 evicts the one that tile 0 has bound. boundTextures
// holds plain pointers to cache entries, so the slot of tile 0 must be cleared together with the
// entry.
TEST_F(TextureCacheTest, EvictingTheBoundTextureLeavesNoDanglingBinding) {
    cache().maxTextureCount = 1;
    const TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
    writeBytes(IMAGE, patternBytes(64, 1));
    loadTileImage(IMAGE, setup);
    cache().updateTile(0);
    writeBytes(IMAGE, patternBytes(64, 2));
    loadTileImage(IMAGE, setup, 1);
    cache().updateTile(1);
    EXPECT_EQ(cache().boundTextures[0], nullptr);
    ASSERT_NE(cache().boundTextures[1], nullptr);
    EXPECT_EQ(cache().boundTextures[1], &cache().cachedTextures().front());
}

TEST_F(TextureCacheTest, SamplerStateFollowsTheTileFlags) {
    struct Case {
        const char* name;
        u32 cms, cmt, masks, maskt;
        bool bilinear, lod;
        GLint wrapS, wrapT, minFilter, magFilter;
    };
    // A mask of 0 means the tile has no period to repeat, so clamping wins over the wrap flag.
    // Bilinear mode leaves GL at nearest because the shader does the filtering, except with a
    // combiner that reads the LOD, where GL has to filter linearly.
    const Case cases[] = {
        {"clamp both", 2, 2, 3, 3, false, false, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_NEAREST,
         GL_NEAREST},
        {"mirror S, wrap T", 1, 0, 3, 3, false, false, GL_MIRRORED_REPEAT, GL_REPEAT, GL_NEAREST,
         GL_NEAREST},
        {"a zero mask forces clamp", 0, 1, 0, 3, false, false, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT,
         GL_NEAREST, GL_NEAREST},
        {"bilinear is left to the shader", 0, 0, 3, 3, true, false, GL_REPEAT, GL_REPEAT,
         GL_NEAREST, GL_NEAREST},
        {"bilinear with a LOD combiner", 0, 0, 3, 3, true, true, GL_REPEAT, GL_REPEAT, GL_LINEAR,
         GL_LINEAR},
    };
    writeBytes(IMAGE, patternBytes(64));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache().clear();
        rdpState.otherModeH = c.bilinear ? 0x2000 : 0;
        currentSettings.texture.bilinearMode = 1;
        InputsOnlyProgram program(c.lod);
        // The registry keeps a plain pointer to a program that lives on this loop's stack, so it
        // is reset at the end of the pass, before the program is destroyed.
        CombinerProgramRegistry::instance().current = &program;
        TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8};
        setup.cms = c.cms;
        setup.cmt = c.cmt;
        setup.masks = c.masks;
        setup.maskt = c.maskt;
        loadTileImage(IMAGE, setup, 1);
        // Works on tile 1, so the parameters are also shown to reach the tile's own texture unit
        // and not just unit 0.
        cache().updateTile(1);
        const TextureCacheEntry* entry = cache().boundTextures[1];
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(textureParameter(*entry, 1, GL_TEXTURE_WRAP_S), c.wrapS);
        EXPECT_EQ(textureParameter(*entry, 1, GL_TEXTURE_WRAP_T), c.wrapT);
        EXPECT_EQ(textureParameter(*entry, 1, GL_TEXTURE_MIN_FILTER), c.minFilter);
        EXPECT_EQ(textureParameter(*entry, 1, GL_TEXTURE_MAG_FILTER), c.magFilter);
        CombinerProgramRegistry::instance().current = nullptr;
    }
}

TEST_F(TextureCacheTest, MaskClampAndMirrorShapeTheDecodedTexels) {
    writeBytes(IMAGE, patternBytes(16 * 16));
    struct Case {
        const char* name;
        u32 width, cms, masks, textureLevel;
        u32 realWidth;
        std::vector<u32> columns; // image column of each texture column
    };
    // Clamping comes before the mask. In the LOD case the width of 10 grows to 16, and columns 10
    // to 15 are first held at 9 and then masked to 9 & 7 = 1, which gives the run of ones at the
    // end.
    const Case cases[] = {
        // Columns past the mask wrap inside the clamp range.
        {"clamped 10 with mask 3", 10, 2, 3, 0, 10, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
        // A power-of-two size for mipmapping; the clamp holds the last column.
        {"clamped 10 with mask 3, LOD",
         10,
         2,
         3,
         1,
         16,
         {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 1, 1, 1, 1, 1, 1}},
        // Mirroring is the sampler's: the texture holds one period.
        {"mirror with mask 3", 16, 1, 3, 0, 8, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache().clear();
        geometryState.textureLevel = c.textureLevel;
        TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, c.width, 1};
        setup.cms = c.cms;
        setup.masks = c.masks;
        std::vector<u8> row = patternBytes(c.width);
        writeBytes(IMAGE, row);
        loadTileImage(IMAGE, setup);
        cache().updateTile(0);
        const TextureCacheEntry* entry = cache().boundTextures[0];
        ASSERT_NE(entry, nullptr);
        // Guards the loop below: columns has one element per texture column and is indexed up to
        // realWidth.
        ASSERT_EQ(entry->realWidth, c.realWidth);
        const std::vector<u32> texels = readTexture(*entry);
        for (u32 x = 0; x < c.realWidth; ++x)
            EXPECT_EQ(texels[x], grey(row[c.columns[x]], row[c.columns[x]])) << "column " << x;
    }
}

TEST_F(TextureCacheTest, MipmapLevelsComeFromTheFollowingTilesAndStopAtTileSeven) {
    currentSettings.generalEmulation.enableLOD = 1;
    // Level 0: 8 x 8 at TMEM 0 in tile 1; level k in tile 1 + k, each half the size.
    auto loadLevel = [&](u32 tile, u32 size, u32 tmem, u32 seed) {
        TileSetup setup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, size, size};
        setup.tmem = tmem;
        // The mask is the base-2 logarithm of the size: 3 for 8 texels, 2 for 4 and 1 for 2.
        setup.masks = setup.maskt = size == 8 ? 3 : size == 4 ? 2 : 1;
        writeBytes(IMAGE + seed * 0x100, patternBytes(size * size, seed));
        loadTileImage(IMAGE + seed * 0x100, setup, tile);
    };
    struct Case {
        const char* name;
        u32 textureTile, textureLevel;
        u8 maxMipLevel;
    };
    // Level 0 comes from tile textureTile + 1. In the first case levels 0 to 2 use tiles 1 to 3.
    // In the second, level 0 is tile 6 and level 1 is tile 7, so the chain ends at level 1
    // although four levels are asked for.
    const Case cases[] = {
        {"three levels", 0, 3, 2},
        {"level tiles would pass tile 7", 5, 4, 1},
    };
    // Loads normally go through tile 7, which would overwrite the description of level 1 in the
    // second case.
    loadTileIndex = 0; // tiles 1 to 7 describe the levels
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache().clear();
        geometryState.textureTile = c.textureTile;
        geometryState.textureLevel = c.textureLevel;
        const u32 base = c.textureTile + 1;
        // The levels must not overlap in TMEM. A row takes one word at each of these sizes, so
        // level 0 fills words 0 to 7, level 1 words 0x20 to 0x23 and level 2 words 0x30 and 0x31.
        loadLevel(base + 1, 4, 0x20, 2);
        // The second case has base 6, and base + 2 = 8 would be past the end of the tile table.
        if (base + 2 < 8)
            loadLevel(base + 2, 2, 0x30, 3);
        loadLevel(base, 8, 0, 1);
        geometryState.textureTiles[1] = &rdpState.tiles[base];
        cache().updateTile(1);
        const TextureCacheEntry* entry = cache().boundTextures[1];
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->maxMipLevel, c.maxMipLevel);
        // The byte count covers the whole chain at 4 bytes per texel: 256 + 64 = 320 for two
        // levels and 16 more, 336, for three.
        EXPECT_EQ(entry->textureBytes, 64u * 4 + 16u * 4 + (c.maxMipLevel > 1 ? 4u * 4 : 0u));
        if (isGLES2())
            continue; // only level 0 can be a framebuffer attachment there
        const std::vector<u32> level1 = readTexture(*entry, 1);
        ASSERT_EQ(level1.size(), 16u);
        // Level 1 was loaded with seed 2, so its texels start at pattern(2). A level shrunk from
        // level 0 would hold other values.
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(level1[i], grey(pattern(i + 2), pattern(i + 2))) << "texel " << i;
    }
}

TEST_F(TextureCacheTest, ATextureWithoutUsableSizeLeavesNothingInTheCache) {
    // Copy mode, a load-tile record of width 0 and no mask: the texture is 0 texels wide.
    rdpState.otherModeH = CYCLE_TYPE_COPY << 20;
    setTile(IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // Tile coordinates count quarter texels, so the tile itself spans 8 x 8. The zero width comes
    // from the load record alone.
    setTileSize(0, 0, 0, 7 << 2, 7 << 2);
    rdpState.loadInfo[0].loadType = LOAD_TYPE_TILE;
    rdpState.loadInfo[0].width = 0;
    rdpState.loadInfo[0].height = 8;
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], nullptr);
    // The list and the index must both stay empty; a leftover entry of size 0 could be found by
    // its key on the next update.
    EXPECT_TRUE(cache().cachedTextures().empty());
    EXPECT_TRUE(cache().cachedTexturesByCrc().empty());
}

TEST_F(TextureCacheTest, TileOneReusesTileZeroWhenLodIsOnWithoutLevels) {
    writeBytes(IMAGE, patternBytes(64));
    loadTileImage(IMAGE, TileSetup{IMAGE_FORMAT_I, PIXEL_SIZE_8BIT, 8, 8});
    cache().updateTile(0);
    rdpState.otherModeH |= 0x10000;
    geometryState.textureLevel = 0;
    cache().updateTile(1);
    EXPECT_EQ(cache().boundTextures[1], cache().boundTextures[0]);
    // Tile 1 was never loaded or described here. It gets the same entry on its own unit, and no
    // second texture is made.
    EXPECT_EQ(cache().cachedTextures().size(), 1u);
    EXPECT_EQ(textureParameter(*cache().boundTextures[1], 1, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
}

TEST_F(TextureCacheTest, BackgroundImagesAreDecodedFromRdramAndReused) {
    const std::vector<u8> image = patternBytes(8 * 4 * 2);
    writeBytes(IMAGE, image);
    geometryState.bgImage = BackgroundImage{};
    geometryState.bgImage.address = IMAGE;
    geometryState.bgImage.width = 8;
    geometryState.bgImage.height = 4;
    geometryState.bgImage.format = IMAGE_FORMAT_RGBA;
    geometryState.bgImage.size = PIXEL_SIZE_16BIT;
    geometryState.bgImage.clampS = 1;
    rdpState.tiles[0].textureMode = TEXTURE_MODE_BACKGROUND;
    cache().updateTile(0);
    TextureCacheEntry* entry = cache().boundTextures[0];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->realWidth, 8u);
    EXPECT_EQ(entry->tileScaleS, 1.0f);
    const std::vector<u32> texels = readTexture(*entry);
    // The low three bits are masked off because GL may widen 5-bit channels by rounding or by
    // repeating bits: 25 and 24 for a value of 3 both become 24.
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(texels[i] & 0xF8F8F8F8, from5551(word16(image, i)) & 0xF8F8F8F8) << "texel " << i;
    EXPECT_EQ(textureParameter(*entry, 0, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(*entry, 0, GL_TEXTURE_WRAP_T), GL_REPEAT);

    CallCounter<&GlFunctions::GenTextures> created;
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], entry);
    // Unlike a tile that is still bound, a repeated background goes through the cache lookup and
    // is counted as a hit.
    EXPECT_EQ(cache().hitCount, 1u);
    EXPECT_EQ(created.calls(), 0);
}

TEST_F(TextureCacheTest, BackgroundsOutsideRdramAreSkipped) {
    struct Case {
        const char* name;
        u32 address, width, height;
    };
    // The first image needs 64 * 64 * 2 = 0x2000 bytes but starts 0x100 before the end. The last
    // one needs 0xFFFF * 0xFFFF * 2 bytes, which does not fit in 32 bits, so a size check must not
    // be done in 32-bit arithmetic.
    const Case cases[] = {
        {"passes the end", RDRAM_SIZE - 0x100, 64, 64},
        {"starts beyond the end", RDRAM_SIZE + 0x100, 8, 8},
        {"no size", IMAGE, 0, 8},
        {"huge", IMAGE, 0xFFFF, 0xFFFF},
    };
    rdpState.tiles[0].textureMode = TEXTURE_MODE_BACKGROUND;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        geometryState.bgImage = BackgroundImage{};
        geometryState.bgImage.address = c.address;
        geometryState.bgImage.width = c.width;
        geometryState.bgImage.height = c.height;
        geometryState.bgImage.size = PIXEL_SIZE_16BIT;
        cache().updateTile(0);
        EXPECT_EQ(cache().boundTextures[0], nullptr);
        EXPECT_TRUE(cache().cachedTextures().empty());
    }
}

TEST_F(TextureCacheTest, FrameBufferTexturesAndTheDummyBelongToTheCache) {
    TextureCacheEntry* dummy = cache().createFrameBufferTexture(false);
    ASSERT_NE(dummy, nullptr);
    initDummyTexture(dummy);
    EXPECT_EQ(dummy->realWidth, 2u);
    EXPECT_EQ(dummy->textureBytes, 16u);
    graphics::TextureInitParams init;
    init.handle = graphics::ObjectId(dummy->name);
    init.width = init.height = 2;
    init.format = graphicsParameters::RGBA;
    init.internalFormat = gfxContext->convertInternalFormat(graphicsParameters::RGBA8);
    init.dataType = graphicsParameters::UNSIGNED_BYTE;
    const u8 zeros[16] = {};
    // Four RGBA texels of zero, 16 bytes, the same number as textureBytes above.
    init.data = zeros;
    gfxContext->initTexture2D(init);
    cache().dummyTexture = dummy;
    cache().setDummyTexture(1);
    EXPECT_EQ(textureParameter(*dummy, 1, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    // The dummy is bound in GL but not recorded, so the slot does not pass for the tile's real
    // texture.
    EXPECT_EQ(cache().boundTextures[1], nullptr);

    // A frame-buffer tile whose buffer offers no texture samples the dummy, not the tile's
    // previous texture.
    FrameBufferRegistry::instance().addBuffer()->startAddress = 0x20000;
    rdpState.tiles[0].textureMode = TEXTURE_MODE_FRAMEBUFFER;
    rdpState.tiles[0].frameBufferAddress = 0x20000;
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], dummy);

    // Bound as a frame-buffer background, then deleted: no binding is left behind.
    FrameBufferRegistry::instance().allBuffers().front()->colorTexture = dummy;
    FrameBufferRegistry::instance().allBuffers().front()->scale = 2.0f;
    rdpState.tiles[0].textureMode = TEXTURE_MODE_FRAMEBUFFER_BACKGROUND;
    cache().updateTile(0);
    EXPECT_EQ(cache().boundTextures[0], dummy);
    EXPECT_EQ(dummy->scaleS, 1.0f);
    EXPECT_NE(rdpState.changed & CHANGED_FB_TEXTURE, 0u);
    // The buffer has to let go of the texture before it is deleted, or its colorTexture would
    // point at a destroyed entry.
    FrameBufferRegistry::instance().allBuffers().front()->colorTexture = nullptr;

    cache().deleteFrameBufferTexture(nullptr);
    // Deleting the entry also clears the pointers to it: the slot of tile 0 and dummyTexture
    // itself. The null call before it must leave the dummy in place.
    cache().deleteFrameBufferTexture(dummy);
    EXPECT_TRUE(cache().frameBufferTextureEntries().empty());
    EXPECT_EQ(cache().boundTextures[0], nullptr);
    EXPECT_EQ(cache().dummyTexture, nullptr);
}

TEST_F(TextureCacheTest, ATextureOfTheDepthImageBecomesAFloatDepthTexture) {
    if (isGLES())
        GTEST_SKIP() << "float colour attachments need an extension there";
    struct Case {
        const char* name;
        s32 fragmentDepthWrite;
        u32 red[4];
    };
    const Case cases[] = {
        {"depth / 65535 in the red channel", 1, {0, 255, 128, 64}},
        // Nothing to write depth with: the texels themselves, never an empty texture.
        {"RGBA16 texels without fragment depth", 0, {0, 255, 132, 66}},
    };
    currentSettings.generalEmulation.gameHacks |= 0x10000;
    // Equal colour and depth image addresses tell the cache that the game is drawing into its
    // depth image, which together with the hack bit makes the loaded texels count as depth.
    rdpState.colorImage.address = rdpState.depthImageAddress = 0x40000;
    // Four half-words: 0x0000, 0xFFFF, 0x8000 and 0x4000. As depth, 0x8000 / 65535 reads back as
    // 128 and 0x4000 as 64. As RGBA16 their red fields are 16 and 8, which widen to 132 and 66 by
    // rounding as well as by repeating bits, so an exact comparison works.
    writeBytes(IMAGE, {0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x40, 0x00});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache().clear();
        currentSettings.generalEmulation.useFragmentDepthWrite = c.fragmentDepthWrite;
        loadTileImage(IMAGE, TileSetup{IMAGE_FORMAT_RGBA, PIXEL_SIZE_16BIT, 4, 1});
        cache().updateTile(0);
        const TextureCacheEntry* entry = cache().boundTextures[0];
        ASSERT_NE(entry, nullptr);
        const std::vector<u32> texels = readTexture(*entry);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(texels[i] & 0xFF, c.red[i]) << "texel " << i;
    }
}

TEST_F(TextureCacheTest, RandomTileStateNeverLeavesTheTmemOrTheTileTable) {
    // Game data drives every field; whatever it holds, the cache stays consistent and GL
    // reports no error (the fixture checks at the end).
    std::mt19937 random(1234);
    // The bound is exclusive: pick(8) gives 0 to 7. The generator has a fixed seed, so a failing
    // round comes back with the same state on the next run.
    auto pick = [&](u32 bound) { return static_cast<u32>(random() % bound); };
    for (u32 i = 0; i < TMEM_SIZE; ++i)
        tmemImage[i] = static_cast<u8>(random());
    currentSettings.generalEmulation.enableLOD = 1;
    for (u32 round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        // Random palette mode (bits 14 and 15), cycle type (20 and 21), LOD enable (16) and
        // texture filter (12 and 13).
        rdpState.otherModeH = pick(4) << 14 | pick(4) << 20 | (pick(2) << 16) | (pick(4) << 12);
        geometryState.textureLevel = pick(8);
        geometryState.textureTile = pick(8);
        for (u32 t = 0; t < 8; ++t) {
            // Three random format bits also give values that name no texture format, and line and
            // tmem cover their full 9 bits, so tiles may start and step anywhere in TMEM.
            setTile(pick(8), pick(4), pick(0x200), pick(0x200), t, pick(16), pick(4), pick(4),
                    pick(16), pick(16), 0, 0);
            // The corners are drawn independently, so a tile's lower right may lie before its
            // upper left.
            setTileSize(t, pick(0x1000), pick(0x1000), pick(0x1000), pick(0x1000));
        }
        for (TmemLoadInfo& info : rdpState.loadInfo) {
            info.loadType = static_cast<u8>(pick(2));
            info.texelSize = static_cast<u8>(pick(4));
            info.width = static_cast<u16>(pick(0x400));
            info.height = static_cast<u16>(pick(0x400));
            info.bytes = pick(0x2000);
        }
        rdpState.loadTile = &rdpState.tiles[pick(8)];
        rdpState.loadTile->maxLoadWidth = static_cast<u16>(pick(0x400));
        rdpState.loadTile->maxLoadHeight = static_cast<u16>(pick(0x400));
        rdpFifo.w0 = static_cast<u32>(random());
        rdpFifo.w1 = static_cast<u32>(random());
        geometryState.textureTiles[0] = &rdpState.tiles[pick(8)];
        geometryState.textureTiles[1] = &rdpState.tiles[pick(8)];
        for (u32 t = 0; t < 2; ++t) {
            cache().updateTile(t);
            const TextureCacheEntry* bound = cache().boundTextures[t];
            // No texture is a valid outcome for unusable state; whatever is bound must have a real
            // size.
            if (bound == nullptr)
                continue;
            EXPECT_GT(bound->realWidth, 0u);
            EXPECT_GT(bound->realHeight, 0u);
            // Limits the mipmap chain by the tile table: with textureTile 7 the highest level can
            // be no more than 0.
            EXPECT_LE(bound->maxMipLevel + geometryState.textureTile + 1, 8u);
        }
        for (const auto& [key, position] : cache().cachedTexturesByCrc())
            ASSERT_EQ(position->crc, key);
        // Together with the key check above, equal sizes show that list and index still describe
        // the same textures after each round.
        ASSERT_EQ(cache().cachedTexturesByCrc().size(), cache().cachedTextures().size());
    }
}
