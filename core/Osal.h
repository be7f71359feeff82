// The exported file-system helpers on wide paths.
#pragma once
#include <dirent.h>

#include "include/host_plugin_api.h"

struct OsalDirectoryListing {
    DIR* search;          // null when the search could not start
    wchar_t current[260]; // name of the current entry; empty once the listing is exhausted
};

extern "C" {
HOST_EXPORT int osal_is_absolute_path(const wchar_t* path);
HOST_EXPORT int osal_is_directory(const wchar_t* path);
HOST_EXPORT int osal_path_existsW(const wchar_t* path);
HOST_EXPORT int osal_path_existsA(const char* path);
HOST_EXPORT int osal_mkdirp(const wchar_t* path);
HOST_EXPORT void* osal_search_dir_open(const wchar_t* path);
HOST_EXPORT const wchar_t* osal_search_dir_read_next(void* listing);
HOST_EXPORT void osal_search_dir_close(void* listing);
}
