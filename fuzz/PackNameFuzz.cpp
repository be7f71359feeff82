// Fuzz program of the texture-pack file-name parser; a parsed name must lie inside the input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "textures/hires/PackNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name = lowerCase(std::string(reinterpret_cast<const char*>(data), size));
    for (const char* ident : {"", "game", "vantorix scene"}) {
        const auto parsed = parsePackName(name, ident);
        if (parsed && (parsed->suffixAt > name.size() || parsed->checksum == 0))
            std::abort();
    }
    return 0;
}
