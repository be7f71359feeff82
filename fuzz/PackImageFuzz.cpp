// Fuzz program of the texture-pack image readers: the input is read as a BMP and as a PNG file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "textures/hires/HiresFormats.h"
#include "textures/hires/ImageFiles.h"

namespace {

void readWith(u8* (*reader)(std::FILE*, s32&, s32&, u32&), const uint8_t* data, size_t size) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr)
        return;
    s32 width = 0, height = 0;
    u32 format = 0;
    u8* texels = reader(file, width, height, format);
    std::fclose(file);
    if (texels == nullptr)
        return;
    // Touch every texel the reader claims: a short buffer shows as a heap overflow.
    const u64 bytes = textureBytesFor(width, height, format);
    if (bytes == 0 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE)
        std::abort();
    volatile u8 sum = 0;
    for (u64 i = 0; i < bytes; ++i)
        sum = static_cast<u8>(sum + texels[i]);
    std::free(texels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    readWith(readBmp, data, size);
    readWith(readPng, data, size);
    return 0;
}
