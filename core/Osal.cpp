// File-system helpers exported for the host and used by the shader cache and the hi-res library.
#include "core/Osal.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "core/PluginFolder.h"

namespace {
// Answers path queries, creates chains of directories and lists folders, converting wide paths to
// UTF-8 just before each POSIX call. A listing is a heap handle that holds one name read ahead:
// opening fetches the first, each read hands out the held name and fetches the next, and an empty
// held name marks the end. Names handed out share one static buffer, so the next read on any
// handle overwrites them. Each opened handle must be closed to free it.
constexpr size_t kPathLimit = 260;

bool statOk(const std::wstring& path) {
    struct stat st;
    return ::stat(narrowPath(path).c_str(), &st) == 0;
}

// Clearing the name first makes the end of the directory, and a failing readdir, show up as an
// empty name.
void setCurrentName(OsalDirectoryListing* listing) {
    listing->current[0] = L'\0';
    if (listing->search == nullptr)
        return;
    if (const dirent* entry = ::readdir(listing->search)) {
        const std::wstring name = widePath(entry->d_name);
        // Longer names are cut to 259 characters, which leaves room for the terminator.
        const size_t length = std::min(name.size(), kPathLimit - 1);
        std::wmemcpy(listing->current, name.data(), length);
        listing->current[length] = L'\0';
    }
}

wchar_t nameBuffer[kPathLimit];
} // namespace

extern "C" {

int osal_is_absolute_path(const wchar_t* path) {
    if (path == nullptr)
        return 0;
    if (path[0] == L'\\' || path[0] == L'/')
        return 1;
    return std::wcschr(path, L':') != nullptr ? 1 : 0;
}

int osal_is_directory(const wchar_t* path) {
    if (path == nullptr)
        return 0;
    std::wstring copy(path, std::min(std::wcslen(path), kPathLimit));
    if (!copy.empty() && copy.back() == L'/')
        copy.pop_back();
    struct stat st;
    if (::stat(narrowPath(copy).c_str(), &st) != 0)
        return 0;
    // The result is 0x10 or 0, so callers must test for non-zero and not compare with 1.
    return S_ISDIR(st.st_mode) ? 0x10 : 0;
}

int osal_path_existsW(const wchar_t* path) {
    return path != nullptr && statOk(path) ? 1 : 0;
}

int osal_path_existsA(const char* path) {
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 ? 1 : 0;
}

// Returns 0 on success, 1 for a null path or one without an existing ancestor, and 2 when mkdir
// fails. With only "/a" present, "/a/b/c" shrinks to "/a" and then grows through "/a/b" to the
// full path.
int osal_mkdirp(const wchar_t* path) {
    if (path == nullptr)
        return 1;
    const std::wstring full(path);
    std::wstring copy = full;
    // Walk up to the nearest ancestor that exists.
    while (copy.size() > 1 && !statOk(copy)) {
        const size_t slash = copy.rfind(L'/');
        // A leading '/' whose first component is missing would leave nothing to walk
        // down from; treat it like a path without an existing ancestor.
        if (slash == std::wstring::npos || slash == 0)
            return 1;
        copy.resize(slash);
    }
    if (copy.empty())
        return 1;
    // Walk down again, creating each missing component.
    for (;;) {
        // A prefix that ends in '/' names a directory already handled without the slash, as with
        // "/a/b/".
        if (copy.back() != L'/' && !statOk(copy)) {
            if (::mkdir(narrowPath(copy).c_str(), 0777) != 0)
                return 2;
        }
        if (copy.size() >= full.size())
            return 0;
        // The search starts one past the slash that follows copy, so it finds the end of the next
        // component.
        const size_t next = full.find(L'/', copy.size() + 1);
        copy = full.substr(0, next == std::wstring::npos ? full.size() : next);
    }
}

void* osal_search_dir_open(const wchar_t* path) {
    auto* listing =
        static_cast<OsalDirectoryListing*>(std::calloc(1, sizeof(OsalDirectoryListing)));
    if (listing == nullptr)
        return nullptr;
    listing->search = nullptr;
    listing->current[0] = L'\0';
    // A null or empty path still yields a handle, whose first read returns null.
    if (path == nullptr || path[0] == L'\0')
        return listing;
    std::wstring folder(path, std::min(std::wcslen(path), kPathLimit - 1));
    listing->search = ::opendir(narrowPath(folder).c_str());
    setCurrentName(listing);
    return listing;
}

const wchar_t* osal_search_dir_read_next(void* handle) {
    auto* listing = static_cast<OsalDirectoryListing*>(handle);
    if (listing == nullptr || listing->search == nullptr || listing->current[0] == L'\0')
        return nullptr;
    // The held name must be copied out before the next fetch overwrites it.
    std::wmemcpy(nameBuffer, listing->current, kPathLimit);
    setCurrentName(listing);
    return nameBuffer;
}

void osal_search_dir_close(void* handle) {
    auto* listing = static_cast<OsalDirectoryListing*>(handle);
    if (listing == nullptr)
        return;
    if (listing->search != nullptr)
        ::closedir(listing->search);
    std::free(listing);
}
}
