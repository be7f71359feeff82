// Parsing texture-pack file names: identifier, checksums, N64 format and size, suffix, extension.
#include "textures/hires/PackNames.h"

#include <algorithm>
#include <array>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// '#' and one to maxDigits hex digits at pos; advances pos past them.
bool readField(const std::string& text, size_t& pos, size_t maxDigits, u32& value) {
    if (pos >= text.size() || text[pos] != '#')
        return false;
    size_t at = pos + 1, digits = 0;
    u32 v = 0;
    // Stops at the digit limit, not at the end of the digits: a ninth digit of a checksum is left
    // over, and the next field then fails for want of a '#'.
    while (at < text.size() && digits < maxDigits && hexDigit(text[at]) >= 0) {
        v = v << 4 | static_cast<u32>(hexDigit(text[at]));
        ++at;
        ++digits;
    }
    if (digits == 0)
        return false;
    value = v;
    pos = at;
    return true;
}

struct Suffix {
    const char* text;
    PackImageKind kind;
};

// The first two end at the dot and so take any of the three extensions; the rest fix theirs. No
// entry is a prefix of another, so their order does not matter.
constexpr std::array<Suffix, 9> SUFFIXES = {{
    {"_rgb.", PackImageKind::ColourAndAlpha},
    {"_a.", PackImageKind::ColourAndAlpha},
    {"_all.png", PackImageKind::Complete},
    {"_all.dds", PackImageKind::Complete},
    {"_allcibyrgba.png", PackImageKind::Complete},
    {"_allcibyrgba.dds", PackImageKind::Complete},
    {"_cibyrgba.png", PackImageKind::Complete},
    {"_cibyrgba.dds", PackImageKind::Complete},
    {"_ci.bmp", PackImageKind::ColourIndex},
}};

} // namespace

std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<PackName> parsePackName(const std::string& name, const std::string& ident) {
    // Without this, a three-character name would make size() - 4 wrap to npos and equal the "not
    // found" result below.
    if (name.size() < 4)
        return std::nullopt;
    // The first ".png", ".bmp" or ".dds" must be the extension.
    size_t extension = std::string::npos;
    for (const char* ext : {".png", ".bmp", ".dds"})
        extension = std::min(extension, name.find(ext));
    if (extension != name.size() - 4)
        return std::nullopt;
    if (name.compare(0, ident.size(), ident) != 0)
        return std::nullopt;

    PackName parsed;
    size_t pos = ident.size();
    u32 values[4] = {};
    int count = 0;
    const size_t widths[4] = {8, 1, 1, 8};
    while (count < 4 && readField(name, pos, widths[count], values[count]))
        ++count;
    if (count < 3)
        return std::nullopt;
    parsed.checksum = values[0];
    parsed.n64Format = values[1];
    parsed.n64Size = values[2];
    parsed.paletteChecksum = count == 4 ? values[3] : 0;
    // Counts full-width fields: 9 + 2 + 2 = 13 characters, and 9 more with a palette checksum. It
    // does not follow pos, so the suffix is looked for at this fixed distance even after shorter
    // fields.
    parsed.suffixAt = ident.size() + (count == 4 ? 22 : 13);
    // compare throws for a start beyond the end of the string, so the position is checked first.
    if (parsed.checksum == 0 || parsed.suffixAt > name.size())
        return std::nullopt;
    for (const Suffix& suffix : SUFFIXES) {
        const std::string text = suffix.text;
        // Tests only as many characters as the entry has, so "_rgb.png" matches "_rgb.".
        if (name.compare(parsed.suffixAt, text.size(), text) == 0) {
            parsed.kind = suffix.kind;
            return parsed;
        }
    }
    return std::nullopt;
}
