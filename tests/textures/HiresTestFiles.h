// Image and cache files written the way outside tools write them, for the hi-res library tests.
#pragma once
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hirestest {

// Builds PNG, BMP and .htc files for the tests and reads PNG and gzip data back. Images pass
// through Picture, whose tightly packed four-byte texels go to libpng as they are. The BMP and
// .htc builders append little-endian fields to a string with put16() and put32(), so the bytes do
// not depend on the host's byte order or struct padding.
struct Rgba {
    uint8_t r, g, b, a;
};

// An RGBA image, row by row from the top.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgba> texels;
    Picture(int w, int h, Rgba fill = {0, 0, 0, 255})
        : width(w), height(h), texels(static_cast<size_t>(w) * h, fill) {}
    // No bounds check: x must be below width and y below height.
    Rgba& at(int x, int y) { return texels[static_cast<size_t>(y) * width + x]; }
};

// Through libpng's simplified writer, which the library does not use.
inline bool writePngFile(const std::filesystem::path& file, const Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGBA;
    const int ok = png_image_write_to_file(&image, file.c_str(), 0, picture.texels.data(),
                                           picture.width * 4, nullptr);
    png_image_free(&image);
    return ok != 0;
}

inline Picture readPngFile(const std::filesystem::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0)
        return Picture(0, 0);
    // Set between the two read calls, because the first fills in the file's own format and the
    // second converts to the one found here. Four bytes per texel then match the Picture's
    // storage.
    image.format = PNG_FORMAT_RGBA;
    Picture picture(static_cast<int>(image.width), static_cast<int>(image.height));
    png_image_finish_read(&image, nullptr, picture.texels.data(), 0, nullptr);
    png_image_free(&image);
    return picture;
}

inline void put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A bottom-up BMP of 24 or 32 bits per pixel, or of 8 bits holding the given indices.
inline std::string bmpBytes(int width, int height, int bits, const std::vector<uint8_t>& pixels) {
    // Rows are padded to a multiple of four bytes: three pixels at 24 bits take 9 bytes and become
    // 12, three at 8 bits become 4.
    const int rowBytes = ((bits * width / 8) + 3) & ~3;
    const int paletteBytes = bits == 8 ? 1024 : 0;
    std::string out = "BM";
    // The 54 bytes are the 14-byte file header and the 40-byte info header; at 8 bits a palette of
    // 256 four-byte entries follows.
    put32(out, static_cast<uint32_t>(54 + paletteBytes + rowBytes * height));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(54 + paletteBytes));
    put32(out, 40);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<uint32_t>(bits));
    put32(out, 0);
    put32(out, static_cast<uint32_t>(rowBytes * height));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    out.append(static_cast<size_t>(paletteBytes), '\0');
    const int bytesPerPixel = bits / 8;
    // The given pixels start with the top row, so the rows are walked backwards to store the
    // bottom one first. Bytes are copied in the order given, and the padding stays zero.
    for (int y = height - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(rowBytes), '\0');
        for (int i = 0; i < width * bytesPerPixel; ++i)
            row[static_cast<size_t>(i)] =
                static_cast<char>(pixels[static_cast<size_t>(y) * width * bytesPerPixel + i]);
        out += row;
    }
    return out;
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// One .htc record as the file layout gives it.
struct HtcRecord {
    uint64_t key;
    int32_t width, height;
    uint32_t format;
    uint16_t textureFormat, pixelType;
    uint8_t isHires;
    // Kept apart from data.size() so that a test can write a size that disagrees with the bytes
    // that follow.
    int32_t dataSize;
    std::string data;
};

inline std::string htcRecordBytes(const HtcRecord& r) {
    std::string out;
    put32(out, static_cast<uint32_t>(r.key));
    put32(out, static_cast<uint32_t>(r.key >> 32));
    put32(out, static_cast<uint32_t>(r.width));
    put32(out, static_cast<uint32_t>(r.height));
    put32(out, r.format);
    put16(out, r.textureFormat);
    put16(out, r.pixelType);
    out += static_cast<char>(r.isHires);
    // The cast keeps the bit pattern, so a forged -16 is written as F0 FF FF FF.
    put32(out, static_cast<uint32_t>(r.dataSize));
    return out + r.data;
}

// The gzip stream of an .htc file: the header word, then the bytes given.
inline void writeHtc(const std::filesystem::path& file, uint32_t header, const std::string& body) {
    std::string all;
    put32(all, header);
    all += body;
    gzFile out = gzopen(file.c_str(), "wb");
    gzwrite(out, all.data(), static_cast<unsigned>(all.size()));
    // Closing flushes the compressed data, so the file is complete when the function returns.
    gzclose(out);
}

inline std::string gunzip(const std::filesystem::path& file) {
    std::string all;
    gzFile in = gzopen(file.c_str(), "rb");
    if (in == nullptr)
        return all;
    char buffer[4096];
    int got = 0;
    // gzread() gives 0 at the end and -1 on an error; both stop the loop, and the bytes read so
    // far are returned.
    while ((got = gzread(in, buffer, sizeof buffer)) > 0)
        all.append(buffer, static_cast<size_t>(got));
    gzclose(in);
    return all;
}

} // namespace hirestest
