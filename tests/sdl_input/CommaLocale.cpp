// A locale that writes numbers with a decimal comma, built for the test in a private folder.
#include "tests/sdl_input/CommaLocale.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace sdltest {

namespace {

const char* const kName = "comma";

// Numbers as German writes them; every other category takes the C library's defaults.
const char* const kDefinition = "LC_NUMERIC\n"
                                "decimal_point \"<U002C>\"\n"
                                "thousands_sep \"<U002E>\"\n"
                                "grouping 3;3\n"
                                "END LC_NUMERIC\n";

// ASCII, written out so that localedef needs no character map from a locale package.
std::string asciiCharmap() {
    std::string text = "<code_set_name> ANSI_X3.4-1968\n<comment_char> %\n<escape_char> /\n"
                       "<mb_cur_min> 1\n<mb_cur_max> 1\nCHARMAP\n";
    char line[32];
    for (int c = 0; c < 128; ++c) {
        std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
        text += line;
    }
    return text + "END CHARMAP\n";
}

} // namespace

std::string CommaLocale::activate() {
    if (m_dir.path().empty())
        return "no temporary folder for the locale";
    const std::string dir = m_dir.path().string();
    testsupport::writeFile(m_dir.path() / "comma.def", kDefinition);
    testsupport::writeFile(m_dir.path() / "ascii.charmap", asciiCharmap());
    // -c: the definition leaves most categories to the defaults, which localedef warns about.
    const std::string command = "localedef -c -f '" + dir + "/ascii.charmap' -i '" + dir +
                                "/comma.def' '" + dir + "/" + kName + "' >'" + dir +
                                "/localedef.log' 2>&1";
    const int status = std::system(command.c_str());
    setenv("LOCPATH", dir.c_str(), 1);
    if (std::setlocale(LC_ALL, kName) == nullptr) {
        unsetenv("LOCPATH");
        return "cannot build or switch to a decimal-comma locale (localedef status " +
               std::to_string(status) +
               "): " + testsupport::readFile(m_dir.path() / "localedef.log");
    }
    m_active = true;
    if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
        return std::string("the locale's decimal point is \"") + std::localeconv()->decimal_point +
               "\", not a comma";
    return "";
}

CommaLocale::~CommaLocale() {
    if (!m_active)
        return;
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
}

} // namespace sdltest
