// Appends log lines to "vantorix.log" in the plugin folder.
#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/PluginFolder.h"

namespace {

std::mutex folderLock;
std::string chosenFolder;

} // namespace

std::string logFilePath() {
    std::lock_guard<std::mutex> lock(folderLock);
    return (chosenFolder.empty() ? narrowPath(pluginFolder()) : chosenFolder) + "/vantorix.log";
}

void setLogFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderLock);
    chosenFolder = folder;
}

void logMessage(u16 level, const char* format, ...) {
    if (level >= LOG_LEVEL_DEBUG || format == nullptr)
        return;
    const std::string path = logFilePath();
    // Opened for each line so that the host thread and the worker never share a handle.
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fclose(file);
}
