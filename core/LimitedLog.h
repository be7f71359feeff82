// An error log of one kind that goes quiet after a number of lines, so that hostile game data
// cannot flood the log file.
#pragma once
#include "core/Log.h"
#include "core/Types.h"

class LimitedLog {
  public:
    // lastWords, when given, is logged once as the lines run out.
    constexpr explicit LimitedLog(int lines, const char* lastWords = nullptr)
        : m_left(lines), m_lastWords(lastWords) {}

    void operator()(const char* format, u32 a, u32 b = 0) __attribute__((format(printf, 2, 0))) {
        if (m_left <= 0)
            return;
        --m_left;
        logMessage(LOG_LEVEL_ERROR, format, a, b);
        if (m_left == 0 && m_lastWords != nullptr)
            logMessage(LOG_LEVEL_ERROR, "%s", m_lastWords);
    }

    // For lines of another form: true while lines are left, and counts the one about to be logged.
    bool take() {
        if (m_left <= 0)
            return false;
        --m_left;
        return true;
    }

  private:
    int m_left;
    const char* m_lastWords;
};
