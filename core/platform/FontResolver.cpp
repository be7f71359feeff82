// Font files through fontconfig.
#include "core/platform/FontResolver.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fontconfig/fontconfig.h>

namespace platform {
namespace {

// Turns a font name from the settings into a file path by asking fontconfig. The lookup goes from
// exact to loose: an existing absolute path, a listed file of the same name, the best family
// match, and finally a default font. Each public call loads its own fontconfig configuration and
// destroys it before returning, so no state is shared, but a lookup that passes the first step
// reads the configuration again.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string fileNameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The error_code overload makes an unreadable or missing path answer false instead of throwing.
bool isRegularFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// fontconfig's best match for a pattern text, as a file path; empty when none.
std::string matchFile(FcConfig* config, const std::string& patternText) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(patternText.c_str()));
    if (pattern == nullptr)
        return {};
    // Both substitutions must come before the match: they apply the configuration's rules and fill
    // in the properties the pattern leaves open, which FcFontMatch relies on.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string path;
    FcChar8* file = nullptr;
    // The string belongs to the match, so it is copied into path before the match is destroyed.
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

} // namespace

std::vector<FontFile> trueTypeFontFiles() {
    std::vector<FontFile> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr)
        return files;
    // An empty pattern matches every font; the object set limits the answer to the two properties
    // read below.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    if (set != nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
                continue;
            const std::string path = reinterpret_cast<const char*>(file);
            if (!path.ends_with(".ttf"))
                continue;
            FontFile entry{{}, path};
            if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch)
                entry.family = reinterpret_cast<const char*>(family);
            // One file can be listed more than once, for instance for several styles. The first
            // entry stays, and with it its family name.
            if (std::none_of(files.begin(), files.end(),
                             [&](const FontFile& known) { return known.path == path; }))
                files.push_back(std::move(entry));
        }
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // The sort is stable, so files of the same name in different directories keep fontconfig's
    // order, and resolveFontFile picks the first of them.
    std::stable_sort(files.begin(), files.end(), [](const FontFile& a, const FontFile& b) {
        return lowerCase(fileNameOf(a.path)) < lowerCase(fileNameOf(b.path));
    });
    return files;
}

std::string resolveFontFile(const std::string& name) {
    if (!name.empty() && name.front() == '/' && isRegularFile(name))
        return name;
    if (!name.empty()) {
        for (const FontFile& file : trueTypeFontFiles())
            if (lowerCase(fileNameOf(file.path)) == lowerCase(name))
                return file.path;
    }
    FcConfig* config = FcInitLoadConfigAndFonts();
    std::string path;
    if (config != nullptr) {
        std::string family = name;
        // For "arial.ttf" rfind gives 5, and 5 + 4 equals the size 9, so "arial" remains. The npos
        // test is needed: npos + 4 wraps to 3, which would equal the size of a three-letter name
        // and make resize throw.
        const size_t ttf = lowerCase(family).rfind(".ttf");
        if (ttf != std::string::npos && ttf + 4 == family.size())
            family.resize(ttf);
        // A pattern text treats '-' and ':' as separators; the family is escaped.
        std::string escaped;
        for (char c : family) {
            if (c == '-' || c == ':' || c == ',' || c == '\\')
                escaped += '\\';
            escaped += c;
        }
        // An empty name skips this match and goes straight to the default family.
        if (!escaped.empty())
            path = matchFile(config, escaped);
        if (path.empty() || !isRegularFile(path))
            path = matchFile(config, "DejaVu Sans");
        FcConfigDestroy(config);
    }
    // This also covers a configuration that could not be loaded, where path is still empty.
    if (path.empty() || !isRegularFile(path)) {
        const std::string bundled = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        path = isRegularFile(bundled) ? bundled : std::string();
    }
    return path;
}

} // namespace platform
