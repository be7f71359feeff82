// The plugin's log function and its levels.
#pragma once
#include <string>

#include "core/Types.h"

enum LogLevel : u16 {
    LOG_LEVEL_ERROR = 1,
    LOG_LEVEL_NOTICE = 3,
    LOG_LEVEL_DEBUG = 4,
    LOG_LEVEL_TRACE = 5,
};

// Appends the formatted text to "vantorix.log" in the plugin folder for levels
// below 4; higher levels are dropped.  Adds no time, level or line end.
void logMessage(u16 level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The file the log goes to: "vantorix.log" in the plugin folder, or in the folder set below.
std::string logFilePath();
// Gives the log a folder of its own (empty: the plugin folder again), so that test programs run
// side by side from one folder do not read each other's lines.
void setLogFolder(const std::string& folder);
