// The graphics plugin reaches GL only through EGL: it needs no GL library and imports no gl symbol.
#include "tests/support/TestSupport.h"
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Filled by readImports in the order of the file's tables; repeated names are kept.
struct DynamicImports {
    std::vector<std::string> needed;
    std::vector<std::string> undefinedSymbols;
};

// Copies a T out of the file image only if it lies wholly inside. The offset is compared with the
// size first, so the subtraction cannot wrap: a 64-byte header at offset 0 of a 40-byte file gives
// false and leaves out untouched. memcpy is used because the offset need not be aligned for T.
template <class T> bool readAt(const std::vector<char>& file, size_t offset, T& out) {
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    std::memcpy(&out, file.data() + offset, sizeof(T));
    return true;
}

// The string ends at its NUL or at the end of the file, whichever comes first; a start past the
// end gives an empty string.
std::string stringAt(const std::vector<char>& file, size_t tableOffset, size_t index) {
    const size_t at = tableOffset + index;
    if (at >= file.size())
        return {};
    return std::string(file.data() + at, strnlen(file.data() + at, file.size() - at));
}

// The DT_NEEDED libraries and the undefined dynamic symbols of a 64-bit ELF file.
bool readImports(const char* path, DynamicImports& imports) {
    // A file that cannot be opened reads as empty, so the header check below returns false.
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
    Elf64_Ehdr header;
    // The read comes first in the condition because e_ident is uninitialised until it succeeds.
    if (!readAt(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!readAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
            return false;
    for (const Elf64_Shdr& section : sections) {
        // For both tables used here, sh_link is the index of the string table that holds their
        // names.
        if (section.sh_link >= sections.size())
            continue;
        const size_t strings = sections[section.sh_link].sh_offset;
        if (section.sh_type == SHT_DYNAMIC) {
            // Only whole entries are read: a 40-byte section gives the 16-byte entries at 0 and
            // 16.
            for (size_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size;
                 at += sizeof(Elf64_Dyn)) {
                Elf64_Dyn entry;
                if (readAt(file, section.sh_offset + at, entry) && entry.d_tag == DT_NEEDED)
                    imports.needed.push_back(stringAt(file, strings, entry.d_un.d_val));
            }
        } else if (section.sh_type == SHT_DYNSYM) {
            for (size_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size;
                 at += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                // Name 0 is the empty name, as in the null symbol that opens the table.
                if (readAt(file, section.sh_offset + at, symbol) && symbol.st_shndx == SHN_UNDEF &&
                    symbol.st_name != 0)
                    imports.undefinedSymbols.push_back(stringAt(file, strings, symbol.st_name));
            }
        }
    }
    // No needed library counts as failure, so the test cannot pass on a file whose sections were
    // not found.
    return !imports.needed.empty();
}

} // namespace

TEST(PluginLinkage, OnlyEglProvidesGraphics) {
    DynamicImports imports;
    ASSERT_TRUE(readImports(testsupport::vantorixPluginFile(), imports))
        << testsupport::vantorixPluginFile();
    bool egl = false;
    for (const std::string& library : imports.needed) {
        // rfind from position 0 can match only at the start: it gives 0 for a prefix and npos
        // otherwise.
        EXPECT_EQ(library.rfind("libGL", 0), std::string::npos)
            << library; // libGL, libGLESv2, libGLX
        EXPECT_EQ(library.rfind("libOpenGL", 0), std::string::npos) << library;
        egl = egl || library.rfind("libEGL", 0) == 0;
    }
    EXPECT_TRUE(egl);
    for (const std::string& symbol : imports.undefinedSymbols) {
        // The capital after the prefix tells glClear from names such as glob.
        const bool glEntryPoint = symbol.size() > 2 && symbol.compare(0, 2, "gl") == 0 &&
                                  symbol[2] >= 'A' && symbol[2] <= 'Z';
        EXPECT_FALSE(glEntryPoint) << symbol;
    }
}
