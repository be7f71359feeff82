// A locale that writes numbers with a decimal comma, built for the test in a private folder.
#pragma once
#include <string>

#include "tests/support/TestSupport.h"

namespace sdltest {

// Builds the locale with the C library's localedef from a small definition of its own, so that no
// locale package and no root rights are needed. While active, the whole process uses it, as a
// host does that takes its locale from the environment.
class CommaLocale {
  public:
    CommaLocale() = default;
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Switches the process to the locale; an empty text when it works, else why it cannot.
    std::string activate();

  private:
    testsupport::TempDir m_dir;
    bool m_active = false;
};

} // namespace sdltest
