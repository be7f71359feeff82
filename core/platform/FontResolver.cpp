// The font lookup: absolute paths, then fontconfig, then DejaVu Sans.
#include "core/platform/FontResolver.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <mutex>

namespace platform {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// "arial.ttf" names the family "arial"; fontconfig matches families, not file names.
std::string familyOf(const std::string& name) {
    std::string family = name;
    const size_t slash = family.find_last_of('/');
    if (slash != std::string::npos)
        family.erase(0, slash + 1);
    const size_t dot = family.rfind('.');
    if (dot != std::string::npos && dot > 0)
        family.erase(dot);
    return family;
}

std::mutex fontconfigLock;

std::string matchFamily(const std::string& family) {
    std::lock_guard<std::mutex> lock(fontconfigLock);
    FcConfig* config = FcConfigGetCurrent(); // loads the configuration on first use
    if (config == nullptr)
        return {};
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return {};
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Only outline fonts can be rendered at any pixel size.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
        path != nullptr)
        file = reinterpret_cast<const char*>(path);
    if (match != nullptr)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return isRegularFile(file) ? file : std::string();
}

} // namespace

std::string resolveFontFile(const std::string& name) {
    if (!name.empty() && name.front() == '/' && isRegularFile(name))
        return name;
    std::string file = matchFamily(familyOf(name));
    if (!file.empty())
        return file;
    file = matchFamily("DejaVu Sans");
    if (!file.empty())
        return file;
    static const char* const fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    return isRegularFile(fallback) ? fallback : std::string();
}

} // namespace platform
