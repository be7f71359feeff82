// Plugin folder lookup and UTF-8 conversion of wide paths.
#include "core/PluginFolder.h"

#include <cwchar>

#include "core/platform/Platform.h"

// Finds the plugin's folder and converts paths between wide strings and UTF-8. The folder is the
// module path with backslashes turned into '/' and cut at the last slash; a path without one comes
// back whole. The conversions treat each wchar_t as one full code point and do not combine
// surrogate pairs.
std::wstring pluginFolder() {
    std::wstring path = widePath(platform::pluginModulePath());
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    const size_t slash = path.rfind(L'/');
    if (slash != std::wstring::npos)
        path.resize(slash);
    return path;
}

void getPluginFolder(wchar_t* buffer) {
    if (buffer == nullptr)
        return;
    const std::wstring folder = pluginFolder();
    // A longer folder is cut to 259 characters so that the terminator fits.
    const size_t length = std::min<size_t>(folder.size(), PLUGIN_PATH_LENGTH - 1);
    std::wmemcpy(buffer, folder.data(), length);
    buffer[length] = L'\0';
}

// Picks one to four bytes by the size of the code point: 0xE9 becomes C3 A9. Values from 0x110000
// up are dropped, and a null path gives an empty string.
std::string narrowPath(const wchar_t* path) {
    std::string out;
    if (path == nullptr)
        return out;
    for (; *path != L'\0'; ++path) {
        const u32 c = static_cast<u32>(*path);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string narrowPath(const std::wstring& path) {
    return narrowPath(path.c_str());
}

// The lead byte gives the first bits and the number of bytes to follow, each adding six bits: C3
// A9 gives 3 << 6 | 0x29 = 0xE9. A sequence cut off by the end of the string yields the bits read
// so far.
std::wstring widePath(const std::string& path) {
    std::wstring out;
    for (size_t i = 0; i < path.size();) {
        const u8 b = static_cast<u8>(path[i]);
        u32 c = b;
        size_t extra = 0;
        if (b >= 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else if (b >= 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if (b >= 0xC0) {
            c = b & 0x1F;
            extra = 1;
        }
        ++i;
        for (size_t k = 0; k < extra && i < path.size(); ++k, ++i)
            c = c << 6 | (static_cast<u8>(path[i]) & 0x3F);
        out += static_cast<wchar_t>(c);
    }
    return out;
}

std::wstring safeFileNamePart(const std::wstring& name) {
    std::wstring out;
    for (wchar_t c : name) {
        const u32 code = static_cast<u32>(c);
        if (c == L'/' || c == L'\\' || code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0))
            c = L'_';
        else if (c == L':')
            c = L'-';
        // Only dots before the first kept character go: "..a" becomes "a", but "/.a" becomes
        // "_.a". A name made of dots alone comes back empty.
        if (c == L'.' && out.empty())
            continue;
        out += c;
    }
    return out;
}
