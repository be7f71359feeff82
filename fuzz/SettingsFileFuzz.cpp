// Fuzz program of the settings loader: a random "Vantorix.ini" loaded through LoadConfig from a
// fresh folder, then loaded again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <QGuiApplication>

#include "core/SettingsRecord.h"
#include "fuzz/FuzzSupport.h"
#include "settings/SettingsExports.h"

namespace {

std::filesystem::path root;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Qt keeps parsed files and interned texts in caches that live across runs; leak checks would
// report them and scan the heap after every run.  A stored variant may claim a list of 2^64
// entries: malloc refuses it as it does outside the sanitizer, Qt throws std::bad_alloc and
// LoadConfig logs it and leaves the file alone.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0:allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::silencePluginLog();
    // Qt aborts the process when a stored variant holds a pixmap and no GUI application exists
    // (an open fault of the loader, seed pixmap_variant_without_application).  The fuzz program
    // runs with an off-screen application so that the search goes on past it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    new QGuiApplication(*argc, *argv);
    char pattern[] = "/tmp/vantorix-settings-fuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    root = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder of its own for each run: Qt caches parsed files by name, size and time, and a
    // cached copy of the previous run's file could stand in for this one.
    static unsigned long run = 0;
    const std::filesystem::path folder = root / std::to_string(run++);
    std::filesystem::create_directory(folder);
    const std::filesystem::path file = folder / "Vantorix.ini";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    currentSettings.restoreDefaults();
    LoadConfig(folder.wstring().c_str());
    const std::string afterFirst = readAll(file);
    // What the first load leaves (read, repaired or refused) needs no further repair.
    LoadConfig(folder.wstring().c_str());
    if (readAll(file) != afterFirst)
        fuzz::fail("a second load rewrote the file the first load left");

    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
