/* What the SDL controller plugin needs of the file system beyond the C library. */
#ifndef SDL_INPUT_PLATFORM_H
#define SDL_INPUT_PLATFORM_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Makes the folder; one that exists already is no failure. */
void make_folder(const char* path);

/* 1 when the open file is a folder, which a read cannot use. */
int file_is_folder(FILE* file);

/* Writes the bytes beside the file and renames them over it, so a failed write leaves the old
   file whole. Returns 0, or the error number. */
int replace_file(const char* path, const char* data, size_t size);

#ifdef __cplusplus
}
#endif

#endif
