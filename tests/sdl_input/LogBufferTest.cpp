// The configuration window's log text: lines joined by line feeds, trimmed before it overflows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gui.h"

namespace {

TEST(LogBuffer, DropsTheOldest32000CharactersBeforeALineWouldNotFit) {
    logbuf[0] = '\0';
    std::string full;
    // 999-character lines: 63 of them plus their line feeds take 62,999 characters, and the
    // 64th would need 64,000 with its terminator, one more than the text may hold.
    for (int i = 0; i < 63; ++i) {
        std::string line(999, static_cast<char>('A' + i % 26));
        write_log(line.c_str());
        full += (i ? "\n" : "") + line;
    }
    ASSERT_EQ(std::strlen(logbuf), 62999u);
    EXPECT_EQ(full, logbuf);

    logbuf_updated = 0;
    const std::string last(999, 'z');
    write_log(last.c_str());
    full += "\n" + last;
    EXPECT_EQ(std::string(logbuf), full.substr(32000));
    EXPECT_EQ(std::strlen(logbuf), 31999u);
    EXPECT_EQ(logbuf_updated, 1);
}

TEST(LogBuffer, ALineLongerThanTheBufferIsCutNotOverflowed) {
    logbuf[0] = '\0';
    const std::string huge(100000, 'h');
    for (int i = 0; i < 3; ++i)
        write_log(huge.c_str());
    EXPECT_LT(std::strlen(logbuf), static_cast<size_t>(LOGBUF_SIZE));
}

} // namespace
