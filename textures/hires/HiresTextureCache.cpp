// Texture-pack scanning: names, colour and alpha pairs, alpha treatment, size limits and 16-bit
// reduction; the pack cache's .htc file.
#include "textures/hires/HiresTextureCache.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Log.h"
#include "core/PluginFolder.h"
#include "core/platform/Platform.h"
#include "textures/filters/TextureFilters.h"
#include "textures/hires/HiresFormats.h"
#include "textures/hires/ImageFiles.h"
#include "textures/hires/PackNames.h"

namespace {

constexpr int ESCAPE_KEY = 0x1B;
// Nesting of pack folders the scan follows.
constexpr int MAX_FOLDER_DEPTH = 32;

// std::free matches the buffers handled here: takeFile allocates its conversion buffer with
// std::malloc, so whatever the image readers and the reducer hand over must come from the same
// allocator.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Image = std::unique_ptr<u8, FreeDeleter>;

// std::unique_ptr skips its deleter for a null pointer, so a failed fopen does not reach fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads one image by its name: PNG when the name says so, else BMP (which refuses DDS files).
Image readImage(const std::string& path, const std::string& lowerName, s32& width, s32& height,
                u32& format) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return nullptr;
    // The lower-cased name decides the decoder, while the path keeps the case found on disk. A
    // null result means that the image could not be opened or decoded.
    if (lowerName.find(".png") != std::string::npos)
        return Image(readPng(file.get(), width, height, format));
    return Image(readBmp(file.get(), width, height, format));
}

// Alpha 0 or 0xFF only; transparent texels take the mean colour of their opaque neighbours so
// that filtering at their edges does not bleed a foreign colour.
void makeOneBitAlpha(u8* texels, s32 width, s32 height) {
    const size_t n = static_cast<size_t>(width) * height;
    // The first pass settles alpha for the whole image, because the second pass reads neighbours
    // ahead of the texel it is working on. Even 0xFE becomes 0 here.
    for (size_t i = 0; i < n; ++i)
        if (texels[4 * i + 3] != 0xFF)
            texels[4 * i + 3] = 0;
    for (s32 y = 0; y < height; ++y)
        for (s32 x = 0; x < width; ++x) {
            u8* t = texels + (static_cast<size_t>(y) * width + x) * 4;
            if (t[3] != 0)
                continue;
            u32 sum[3] = {0, 0, 0}, count = 0;
            for (s32 dy = -1; dy <= 1; ++dy)
                for (s32 dx = -1; dx <= 1; ++dx) {
                    const s32 nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    const u8* o = texels + (static_cast<size_t>(ny) * width + nx) * 4;
                    // Colours are averaged from opaque texels and written to transparent ones, so
                    // working in place is independent of the scan order: a texel filled earlier
                    // still has alpha 0 and is not read as a source.
                    if (o[3] != 0xFF)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += o[c];
                    ++count;
                }
            // Two opaque neighbours with red 200 and 101 give 301 / 2 = 150. A transparent texel
            // without opaque neighbours keeps its own colour, which also avoids dividing by zero.
            if (count != 0)
                for (int c = 0; c < 3; ++c)
                    t[c] = static_cast<u8>(sum[c] / count);
        }
}

// Classifies n RGBA8 texels by the alpha bits they need: 0 for opaque, 1 for on or off, 8 for
// graded. 0xFE counts as opaque, so alphas of 0xFE and 0xFF give 0, adding a 0 gives 1, and a
// single 0x80 gives 8 at once.
int alphaClass(const u8* texels, size_t n) {
    bool transparent = false;
    for (size_t i = 0; i < n; ++i) {
        const u8 a = texels[4 * i + 3];
        if (a >= 1 && a <= 0xFD)
            return 8;
        transparent = transparent || a == 0;
    }
    return transparent ? 1 : 0;
}

// stat follows links, so the game's pack folder itself may be a symbolic link, although scanFolder
// skips linked folders below it.
bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

s32 packReductionFactor(s32 width, s32 height, s32 maxWidth, s32 maxHeight) {
    // Limits of zero or less would break the divisions below; the factor 1 stands for no
    // reduction.
    if (maxWidth <= 0 || maxHeight <= 0)
        return 1;
    const double byWidth = std::ceil(static_cast<double>(width) / maxWidth);
    const double byHeight = std::ceil(static_cast<double>(height) / maxHeight);
    // Whole quotients pick the side that decides, then its exact quotient is rounded up. For 2500
    // x 1000 under 1000 x 1000, 2 > 1 picks the width, and 2.5 becomes a step of 3.
    return static_cast<s32>((width / maxWidth) > (height / maxHeight) ? byWidth : byHeight);
}

// Fills the store from the .htc file when that is enabled, and scans the pack folder if the store
// is still empty. The parameter options hides the member of the same name, hence this->options
// wherever the stored word is read or changed.
HiresTextureCache::HiresTextureCache(s32 maxWidth, s32 maxHeight, s32 maxBpp, u32 options,
                                     const std::wstring& cachePath, const std::wstring& packPath,
                                     const std::wstring& ident, HiresProgressCallback callback)
    : TextureStore(options & ~hiresoption::COMPRESS_MEMORY_CACHE, 0, cachePath, ident, callback),
      maxWidth(maxWidth), maxHeight(maxHeight), maxBpp(maxBpp), packPath(packPath) {
    using namespace hiresoption;
    // Without a cache folder or a ROM title the store stays empty: neither the file nor the packs
    // are read, and saving is switched off.
    if (cachePath.empty() || ident.empty()) {
        this->options &= ~SAVE_PACK_CACHE;
        return;
    }
    const std::wstring packFolder = packPath + L"/" + ident;
    // The last argument is true when the game's pack folder does not exist. The option word is
    // masked as in save(), and the two calls must keep using the same mask.
    if ((this->options & SAVE_PACK_CACHE) != 0)
        fileInSync = loadFile(cachePath, fileName(), this->options & PACK_HEADER_MASK,
                              !isDirectory(narrowPath(packFolder)));
    if (!empty() || packPath.empty())
        return;
    clear();
    if ((this->options & PACK_KIND) != PACK_KIND_HIRES)
        return;
    // Result 1, for a missing folder, falls through both branches below: nothing is cleared and no
    // file is written. Result 2 drops the images taken so far.
    const int result = scanPacks(packFolder, false);
    if (result == 2) {
        if (progressCallback != nullptr)
            progressCallback(L"Texture pack load failed. Clear hiresolution texture cache.\n");
        clear();
    } else if (result == 0 && !aborted && (this->options & SAVE_PACK_CACHE) != 0) {
        // An aborted scan holds part of the packs: as the cache it would hide the rest.
        fileInSync = save();
    }
}

std::wstring HiresTextureCache::fileName() const {
    return cacheFileName(ident, L"_HIRESTEXTURES.");
}

bool HiresTextureCache::save() {
    return saveFile(cachePath, fileName(), options & hiresoption::PACK_HEADER_MASK);
}

// A missing pack path or title returns before clear(), so the stored images survive that case.
// With keepExisting the scan replaces images whose keys it meets again and leaves the others in
// place.
bool HiresTextureCache::reload(bool keepExisting) {
    if (packPath.empty() || ident.empty())
        return false;
    if (!keepExisting)
        clear();
    if ((options & hiresoption::PACK_KIND) != hiresoption::PACK_KIND_HIRES)
        return false;
    const int result = scanPacks(packPath + L"/" + ident, keepExisting);
    if (result == 2) {
        if (progressCallback != nullptr)
            progressCallback(L"Texture pack load failed. Clear hiresolution texture cache.\n");
        clear();
    }
    return result == 0;
}

int HiresTextureCache::scanPacks(const std::wstring& folder, bool keepExisting) {
    return scanFolder(narrowPath(folder), keepExisting, 0);
}

// Gathers the folder's entries first, then scans sub-folders in sorted order, then takes the
// files. A non-zero result from a sub-folder ends the scan at every level above it.
int HiresTextureCache::scanFolder(const std::string& folder, bool keepExisting, int depth) {
    if (!isDirectory(folder))
        return 1;
    // The pack folder has depth 0, so a folder at depth 33 is refused. Returning 0 lets the scan
    // go on with its siblings.
    if (depth > MAX_FOLDER_DEPTH) {
        logMessage(LOG_LEVEL_ERROR, "Texture pack folder %s is nested too deep; skipped\n",
                   folder.c_str());
        return 0;
    }
    DIR* search = ::opendir(folder.c_str());
    if (search == nullptr)
        return 1;
    // The folder's names by their lower-case form, so that files are found whatever their case.
    std::map<std::string, std::string> names;
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(search)) {
        const std::string name = entry->d_name;
        // The leading dot covers "." and "..", which would otherwise make the recursion endless,
        // as well as hidden entries.
        if (name.empty() || name[0] == '.')
            continue;
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            // Linked folders could lead back up the tree: only linked files are followed.
            if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
                continue;
        }
        if (S_ISDIR(st.st_mode))
            folders.push_back(name);
        else if (S_ISREG(st.st_mode))
            names.emplace(lowerCase(name), name);
    }
    ::closedir(search);
    // readdir gives no fixed order. Sorting makes it predictable which folder supplies an image
    // when several hold the same key.
    std::sort(folders.begin(), folders.end());

    platform::KeyStateProvider& keys = platform::keyStateProvider();
    int result = 0;
    // The flag is shared by the whole recursion: once it is set, the message is not repeated and
    // each enclosing folder stops at its next check. An abort leaves the result at 0, so callers
    // must look at aborted to recognise it.
    auto escapePressed = [&]() {
        if (!aborted && keys.pressedSinceLastQuery(ESCAPE_KEY)) {
            aborted = true;
            if (progressCallback != nullptr)
                progressCallback(L"Aborted loading hiresolution texture!\n");
        }
        return aborted;
    };
    for (const std::string& sub : folders) {
        if (escapePressed())
            return result;
        result = scanFolder(folder + "/" + sub, keepExisting, depth + 1);
        if (result != 0)
            return result;
    }
    for (const auto& entry : names) {
        if (escapePressed())
            return result;
        // Unusable images give 0 and are passed over; a failure to allocate or store gives 2 and
        // ends the scan.
        if (takeFile(folder, entry.first, names, keepExisting) == 2)
            return 2;
    }
    return result;
}

// Turns one file into a stored texture: parse the name, decode, merge alpha, choose a format,
// reduce, convert, add. The order matters, since the format choice needs the final alpha and the
// reduction works on 32-bit pixels before any conversion.
int HiresTextureCache::takeFile(const std::string& folder, const std::string& lowerName,
                                const std::map<std::string, std::string>& names,
                                bool keepExisting) {
    const std::string lowerIdent = lowerCase(narrowPath(ident));
    const std::optional<PackName> name = parsePackName(lowerName, lowerIdent);
    if (!name)
        return 0;
    const u64 key = name->key();
    // Without keepExisting the first image of a key wins. Checking before decoding also spares the
    // second file of a colour and alpha pair once the pair is stored.
    if (!keepExisting && contains(key))
        return 0;

    // Maps a lower-case name to its real path, or to an empty string when the folder has no such
    // file.
    auto pathOf = [&](const std::string& lower) -> std::string {
        const auto found = names.find(lower);
        return found == names.end() ? std::string() : folder + "/" + found->second;
    };
    s32 width = 0, height = 0;
    u32 format = 0;
    Image image;
    if (name->kind == PackImageKind::ColourAndAlpha) {
        const std::string base = lowerName.substr(0, name->suffixAt);
        std::string colourName = base + "_rgb.png";
        std::string colourPath = pathOf(colourName);
        // BMP is tried when the PNG does not exist, not when it fails to decode.
        if (colourPath.empty()) {
            colourName = base + "_rgb.bmp";
            colourPath = pathOf(colourName);
        }
        if (colourPath.empty())
            return 0;
        image = readImage(colourPath, colourName, width, height, format);
        if (!image)
            return 0;
        s32 alphaWidth = 0, alphaHeight = 0;
        u32 alphaFormat = 0;
        Image alpha;
        // Unlike the colour part, an alpha PNG that cannot be decoded still gives way to the BMP.
        for (const char* suffix : {"_a.png", "_a.bmp"}) {
            const std::string alphaPath = pathOf(base + suffix);
            if (alphaPath.empty())
                continue;
            alpha = readImage(alphaPath, base + suffix, alphaWidth, alphaHeight, alphaFormat);
            if (alpha)
                break;
        }
        if (alpha) {
            if (format != hiresformat::RGBA8 || alphaFormat != hiresformat::RGBA8 ||
                width != alphaWidth || height != alphaHeight)
                return 0;
            const size_t n = static_cast<size_t>(width) * height;
            // The first channel of the alpha image becomes the alpha of the colour image; the
            // alpha image's own fourth byte is ignored.
            for (size_t i = 0; i < n; ++i)
                image.get()[4 * i + 3] = alpha.get()[4 * i];
        } else if (format == hiresformat::RGBA8) {
            // A colour image without a readable partner becomes opaque. Indexed images are left
            // out because they have no fourth byte per texel.
            const size_t n = static_cast<size_t>(width) * height;
            for (size_t i = 0; i < n; ++i)
                image.get()[4 * i + 3] = 0xFF;
        }
    } else {
        image = readImage(pathOf(lowerName), lowerName, width, height, format);
        if (!image)
            return 0;
    }
    // At least four texels are required: 2 x 2 passes, 1 x 3 does not.
    if ((format != hiresformat::RGBA8 && format != hiresformat::COLOR_INDEX8) ||
        static_cast<u64>(width) * height < 4)
        return 0;

    if (format == hiresformat::RGBA8) {
        using namespace hiresoption;
        constexpr u32 N64_RGBA = 0, N64_CI = 2, N64_I = 4, N64_16BIT = 2;
        const bool reduced = maxBpp < 32 || (options & FORCE_16BPP_PACK) != 0;
        // The N64's 16-bit RGBA texels have a single alpha bit, so replacements for them and for
        // CI textures are cut to on or off unless FULL_ALPHA is set. This must precede alphaClass,
        // which then finds 0 or 1 and not 8.
        if ((options & FULL_ALPHA) == 0 &&
            ((name->n64Format == N64_RGBA && name->n64Size == N64_16BIT) ||
             name->n64Format == N64_CI))
            makeOneBitAlpha(image.get(), width, height);
        const size_t n = static_cast<size_t>(width) * height;
        const int alpha = alphaClass(image.get(), n);
        u32 target = hiresformat::RGBA8;
        if (name->n64Format == N64_I && alpha == 0) {
            target = reduced ? hiresformat::RGBA4 : hiresformat::RGBA8;
            for (size_t i = 0; i < n; ++i) {
                u8* t = image.get() + 4 * i;
                t[3] = static_cast<u8>((t[0] + t[1] + t[2]) / 3);
            }
        } else if (reduced) {
            target = alpha == 0   ? hiresformat::RGB8
                     : alpha == 1 ? hiresformat::RGB5_A1
                                  : hiresformat::RGBA4;
        }
        if (width > maxWidth || height > maxHeight) {
            const s32 factor = packReductionFactor(width, height, maxWidth, maxHeight);
            // Ownership leaves image during the call and is taken back from pixels on success and
            // failure alike, before the early return, so the buffer is not leaked.
            u32* pixels = reinterpret_cast<u32*>(image.release());
            const bool reducedOk = downsampleImage(pixels, width, height, factor);
            image.reset(reinterpret_cast<u8*>(pixels));
            if (!reducedOk) {
                logMessage(LOG_LEVEL_NOTICE,
                           "Pack image %s (%d x %d) is larger than %d x %d and could not be "
                           "reduced; skipped\n",
                           lowerName.c_str(), width, height, maxWidth, maxHeight);
                return 0;
            }
        }
        // width and height are the values after the reduction, so the buffer fits the image being
        // converted. If the conversion fails, the RGBA8 image and its format are kept.
        if (target != hiresformat::RGBA8) {
            Image converted(static_cast<u8*>(
                std::malloc(static_cast<size_t>(textureBytesFor(width, height, target)))));
            if (!converted)
                return 2;
            if (converter.convert(image.get(), converted.get(), width, height, hiresformat::RGBA8,
                                  target, false)) {
                image = std::move(converted);
                format = target;
            }
        }
    }

    // Catches indexed images above the limits, which skip the reduction, and images that are still
    // too large after it.
    if (width <= 0 || height <= 0 || width > maxWidth || height > maxHeight)
        return 0;
    HiresTextureInfo info{};
    // image still owns the texels and frees them on return, so info may be used no longer than
    // this method runs.
    info.data = image.get();
    info.width = width;
    info.height = height;
    info.isHiresTexture = 1;
    setHiresFormat(format, info);
    // The old entry goes just before the new one is added, so a file rejected earlier leaves the
    // stored image untouched.
    if (keepExisting)
        remove(key);
    if (!add(key, info, 0))
        return 2;
    if (progressCallback != nullptr)
        progressCallback(L"[%d] total mem:%.2fmb - %ls\n", static_cast<int>(count()),
                         static_cast<double>(static_cast<f32>(storedBytes()) / 1000000.0f),
                         widePath(lowerName).c_str());
    return 0;
}
