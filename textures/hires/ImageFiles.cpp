// BMP and PNG readers and the PNG writer, with every size checked before it is used.
#include "textures/hires/ImageFiles.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "textures/hires/HiresFormats.h"

namespace {

// Taking s64 lets both the signed BMP sides and libpng's unsigned ones in without a sign change.
// The product is formed only after both sides are known to be positive. 16384 x 2048 is exactly
// 33554432 texels and passes, while 16384 x 2049 is refused although each side is in range.
bool sizeAcceptable(s64 width, s64 height) {
    return width > 0 && height > 0 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           static_cast<u64>(width) * static_cast<u64>(height) <= IMAGE_MAX_TEXELS;
}

bool readExactly(std::FILE* file, void* to, size_t bytes) {
    return std::fread(to, 1, bytes, file) == bytes;
}

u16 le16(const u8* p) {
    return static_cast<u16>(p[0] | p[1] << 8);
}
u32 le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

struct BmpHeader {
    u32 dataOffset;
    s32 width, height;
    u16 bits;
    u32 compression;
};

// Reads the 14-byte file header and the 40-byte info header in one go, so the file must stand at
// its start. Fields are picked by byte offset, which keeps struct padding and host byte order out
// of it. Another info header size is refused because these offsets belong to the 40-byte form.
bool readBmpHeader(std::FILE* file, BmpHeader& header) {
    u8 bytes[54];
    if (!readExactly(file, bytes, sizeof bytes))
        return false;
    if (le16(bytes) != 0x4D42 || le32(bytes + 14) != 40)
        return false;
    header.dataOffset = le32(bytes + 10);
    header.width = static_cast<s32>(le32(bytes + 18));
    header.height = static_cast<s32>(le32(bytes + 22));
    header.bits = le16(bytes + 28);
    header.compression = le32(bytes + 30);
    return true;
}

} // namespace

// Outputs are set only on success. For 4 and 8 bits the result holds palette indices, one per
// byte; the file's palette is not read.
u8* readBmp(std::FILE* file, s32& width, s32& height, u32& format) {
    if (file == nullptr)
        return nullptr;
    BmpHeader header{};
    if (!readBmpHeader(file, header) || header.compression != 0)
        return nullptr;
    const u32 bits = header.bits;
    if (bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return nullptr;
    // Top-down files (negative height) are not read.
    if (!sizeAcceptable(header.width, header.height))
        return nullptr;
    // Rows are padded to whole 32-bit words.
    const u64 rowBytes = (static_cast<u64>(bits) * header.width + 31) / 32 * 4;
    // The row's padding bytes are no texels.
    const u64 outWidth = static_cast<u64>(header.width);
    if (!sizeAcceptable(static_cast<s64>(outWidth), header.height))
        return nullptr;
    const bool indexed = bits <= 8;
    const u64 outBytes = outWidth * header.height * (indexed ? 1 : 4);
    u8* out = static_cast<u8*>(std::malloc(outBytes));
    // Holds one padded file row: at 24 bits and width 3 that is (72 + 31) / 32 * 4 = 12 bytes, of
    // which 9 are texels.
    u8* row = static_cast<u8*>(std::malloc(rowBytes));
    // free accepts null, so this releases whichever of the two allocations succeeded.
    if (out == nullptr || row == nullptr) {
        std::free(out);
        std::free(row);
        return nullptr;
    }
    for (s32 y = 0; y < header.height; ++y) {
        // File rows run from bottom to top: with height 3, output row 0 is read from file row 2.
        // The limit below keeps the offset inside a 32-bit long before the cast.
        const u64 offset = header.dataOffset + static_cast<u64>(header.height - 1 - y) * rowBytes;
        if (offset > 0x7FFFFFFF || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0 ||
            !readExactly(file, row, rowBytes)) {
            std::free(out);
            std::free(row);
            return nullptr;
        }
        u8* dst = out + static_cast<u64>(y) * outWidth * (indexed ? 1 : 4);
        switch (bits) {
        case 4:
            // The high half of a byte is the left texel: 0x3A gives 3, then 10. With an odd width
            // the last byte's low half is ignored.
            for (u64 x = 0; x < outWidth; ++x)
                dst[x] = (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
            break;
        case 8:
            std::memcpy(dst, row, outWidth);
            break;
        case 24:
            for (u64 x = 0; x < outWidth; ++x) {
                // The file stores blue, green, red; the result wants red first, and a full alpha
                // is added.
                dst[4 * x] = row[3 * x + 2];
                dst[4 * x + 1] = row[3 * x + 1];
                dst[4 * x + 2] = row[3 * x];
                dst[4 * x + 3] = 0xFF;
            }
            break;
        default:
            for (u64 x = 0; x < outWidth; ++x) {
                // Same swap of red and blue as for 24 bits, but the fourth file byte is kept as
                // alpha.
                dst[4 * x] = row[4 * x + 2];
                dst[4 * x + 1] = row[4 * x + 1];
                dst[4 * x + 2] = row[4 * x];
                dst[4 * x + 3] = row[4 * x + 3];
            }
            break;
        }
    }
    std::free(row);
    width = static_cast<s32>(outWidth);
    height = header.height;
    format = indexed ? hiresformat::COLOR_INDEX8 : hiresformat::RGBA8;
    return out;
}

namespace {

// libpng reports errors by long jumps; nothing with a destructor lives between setjmp and them.
void pngError(png_structp png, png_const_charp) {
    // libpng requires an error handler that does not return. The jump lands at the setjmp in
    // readPngInto or writePngWith, which then gives false.
    std::longjmp(png_jmpbuf(png), 1);
}
void pngWarning(png_structp, png_const_charp) {}

// What the read keeps across a long jump.
struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    u8* pixels = nullptr;
};

// The state lives in the caller's frame, so a pixel pointer stored after setjmp is still defined
// when a jump comes back, and readPng can free it. A local changed after setjmp would be
// indeterminate by then.
bool readPngInto(PngRead& state, std::FILE* file, s32& width, s32& height) {
    png_structp png = state.png;
    png_infop info = state.info;
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    // libpng raises an error itself for a longer side; the texel count is checked separately once
    // the header is read.
    png_set_user_limits(png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 16u * 1024 * 1024);
    png_init_io(png, file);
    // The caller has already consumed the eight signature bytes, so libpng must not expect them
    // again.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    if (!sizeAcceptable(w, h))
        return false;
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (depth == 16)
        png_set_strip_16(png);
    switch (colorType) {
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        // Gray below 8 bits is scaled to the full range first, so that the step to RGB copies
        // whole bytes.
        if (depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        break;
    default:
        return false;
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    // Applies only to rows without alpha, so images that have it, or gained it from tRNS, keep
    // their own.
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    // All accepted colour types should now be four bytes per texel; the buffer size and row
    // addresses below rest on it.
    if (rowBytes != static_cast<size_t>(w) * 4)
        return false;
    state.pixels = static_cast<u8*>(std::malloc(rowBytes * h));
    if (state.pixels == nullptr)
        return false;
    // An interlaced image needs several passes over the same rows. Each pass adds its texels to
    // those already there, so the buffer must be kept between passes.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y)
            png_read_row(png, state.pixels + rowBytes * y, nullptr);
    png_read_end(png, nullptr);
    width = static_cast<s32>(w);
    height = static_cast<s32>(h);
    return true;
}

} // namespace

u8* readPng(std::FILE* file, s32& width, s32& height, u32& format) {
    if (file == nullptr)
        return nullptr;
    u8 signature[8];
    if (!readExactly(file, signature, sizeof signature) || png_sig_cmp(signature, 0, 8) != 0)
        return nullptr;
    PngRead state;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (state.png == nullptr)
        return nullptr;
    state.info = png_create_info_struct(state.png);
    s32 w = 0, h = 0;
    const bool ok = state.info != nullptr && readPngInto(state, file, w, h);
    // Runs on success and failure alike; the pixels were allocated separately with malloc and are
    // not released by it.
    png_destroy_read_struct(&state.png, state.info != nullptr ? &state.info : nullptr, nullptr);
    if (!ok) {
        std::free(state.pixels);
        return nullptr;
    }
    width = w;
    height = h;
    format = hiresformat::RGBA8;
    return state.pixels;
}

namespace {

// Has its own setjmp because the jump target's frame must still be active when libpng fails. It
// owns nothing, so the caller can destroy the structs on either result.
bool writePngWith(png_structp png, png_infop info, const u8* data, std::FILE* file, s32 width,
                  s32 height, s32 rowBytes) {
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    png_color_8 bits{};
    bits.red = bits.green = bits.blue = bits.alpha = 8;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sBIT(png, info, &bits);
    png_write_info(png, info);
    // Rows are addressed by rowBytes, which may exceed width * 4; the extra bytes at a row's end
    // are not written.
    for (s32 y = 0; y < height; ++y)
        png_write_row(png, data + static_cast<size_t>(y) * rowBytes);
    png_write_end(png, info);
    return true;
}

} // namespace

bool writePng(const u8* data, std::FILE* file, s32 width, s32 height, s32 rowBytes) {
    if (data == nullptr || file == nullptr || width <= 0 || height <= 0 || rowBytes < width * 4)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    const bool ok = info != nullptr && writePngWith(png, info, data, file, width, height, rowBytes);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // Buffered output may fail only when flushed, so success is decided after that. The file stays
    // open for the caller, and a failed write can leave part of an image in it.
    return ok && std::fflush(file) == 0 && std::ferror(file) == 0;
}
