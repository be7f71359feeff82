// The file-name grammar of texture-pack images.
#pragma once
#include <optional>
#include <string>

#include "core/Types.h"

enum class PackImageKind {
    ColourAndAlpha, // "_rgb." with an "_a." sibling (or the "_a." image itself)
    Complete,       // "_all", "_allcibyrgba" and "_cibyrgba" images
    ColourIndex,    // "_ci.bmp"
};

struct PackName {
    u32 checksum = 0;
    u32 paletteChecksum = 0;
    u32 n64Format = 0;
    u32 n64Size = 0;
    PackImageKind kind = PackImageKind::Complete;
    size_t suffixAt = 0; // where the suffix starts; the name before it is shared by siblings
    u64 key() const { return checksum | static_cast<u64>(paletteChecksum) << 32; }
};

// Parses a lower-case file name against the lower-case ROM identifier; nothing for a name that
// does not follow the grammar or whose checksum is 0.
std::optional<PackName> parsePackName(const std::string& lowerName, const std::string& lowerIdent);

// ASCII lower case, as pack names are compared.
std::string lowerCase(std::string text);
