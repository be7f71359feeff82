// Fuzz program of TMEM: texture image, tile and load operations over an RDRAM image, then the
// texel reader on a random texture description.
//
// Input: byte 0 holds options; byte 1 the number of operations (up to 15), each a kind byte and
// eight argument bytes; then the texture description (see readTexture); the rest is the RDRAM
// image from address 0, as big-endian words.
#include <cstdint>
#include <memory>

#include "core/RdpCommands.h"
#include "fuzz/FuzzSupport.h"
#include "textures/TexelFormats.h"

namespace {

enum Option : uint8_t {
    TMEM_FROM_IMAGE = 1, // TMEM starts as the image's first 4096 bytes instead of zeros
};

// Loads take any 16-bit coordinates: the microcode families compute them, wider than an RDP
// command's fields.
void runOperation(fuzz::InputReader& input) {
    const uint8_t kind = input.byte();
    const u32 w0 = input.word();
    const u32 w1 = input.word();
    const u32 tile = w0 >> 24 & 7;
    const u32 a = w0 & 0xFFFF, b = w1 >> 16, c = w1 & 0xFFFF, d = (w0 >> 16 & 0xFF) << 4;
    switch (kind % 6) {
    case 0:
        rdpSetTextureImage(w0, w1);
        break;
    case 1:
        rdpSetTile(w0, w1);
        break;
    case 2:
        setTileSize(tile, a, d, b, c);
        break;
    case 3:
        loadTile(tile, a, d, b, c);
        break;
    case 4:
        rdpLoadBlock(tile, a, d, b, c);
        break;
    case 5:
        loadTLUT(tile, a, d, b, c);
        break;
    }
}

TmemTexture readTexture(fuzz::InputReader& input) {
    TmemTexture t;
    t.tmem = input.byte() << 8 | input.byte();
    t.palette = input.byte() & 15;
    const uint8_t kind = input.byte();
    t.size = kind & 3;
    t.format = kind >> 2 & 7;
    t.textureLut = kind >> 5 & 3;
    auto u16From = [&input] { return static_cast<u16>(input.byte() << 8 | input.byte()); };
    t.width = u16From();
    t.height = u16From();
    t.clampWidth = u16From();
    t.clampHeight = u16From();
    // Real sizes stay small enough for many runs a second; the wrap rules see every value.
    t.realWidth = static_cast<u16>(input.byte() % 129);
    t.realHeight = static_cast<u16>(input.byte() % 129);
    const uint8_t masks = input.byte();
    t.maskS = masks & 15;
    t.maskT = masks >> 4;
    const uint8_t modes = input.byte();
    t.clampS = modes & 1;
    t.clampT = modes >> 1 & 1;
    t.mirrorS = modes >> 2 & 1;
    t.mirrorT = modes >> 3 & 1;
    return t;
}

fuzz::EmulatedMemories* memories = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silencePluginLog();
    memories = new fuzz::EmulatedMemories;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::InputReader input(data, size);
    const uint8_t options = input.byte();
    const uint32_t operations = input.byte() % 16;
    memories->reset();

    fuzz::InputReader image = input;
    image.skip(9 * operations + 18);
    fuzz::EmulatedMemories::fill(rdram(), 0, image.here(), image.left());
    if (options & TMEM_FROM_IMAGE)
        rdram().readBytes(0, tmemImage, TMEM_SIZE);

    for (uint32_t i = 0; i < operations; ++i)
        runOperation(input);
    const TmemTexture texture = readTexture(input);
    u32 line = input.byte() << 8 | input.byte();

    // The texture loader's choice of fetcher and texel width for the description.
    const TextureFormatParams& params =
        textureFormat(texture.textureLut, texture.size, texture.format);
    const bool wide = tmemReaderWrites32(texture, params.autoFormat);
    const u32 internalFormat = wide ? params.glInternalFormat32 : params.glInternalFormat16;
    const TexelFetcher fetch = wide ? params.fetch32 : params.fetch16;
    const u32 count = tmemTexelCount(texture);
    if (count > static_cast<u32>(texture.realWidth) * texture.realHeight)
        fuzz::fail("more texels than the texture's real size");
    // Exactly as large as the reader may write, so that one texel more is seen.
    std::unique_ptr<u8[]> texels(new u8[count * (wide ? 4 : 2)]);
    readTmemTexels(texture, texels.get(), internalFormat, fetch, line);
    return 0;
}
