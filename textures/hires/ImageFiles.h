// Reading BMP and PNG images of texture packs, and writing PNG texture dumps.
#pragma once
#include <cstdio>

#include "core/Types.h"

// Limits on images read from outside: each side and the texel count.
constexpr s32 IMAGE_MAX_SIDE = 16384;
constexpr u64 IMAGE_MAX_TEXELS = 32ull * 1024 * 1024;

// The readers return a malloc'ed buffer (the caller frees it) and fill width, height and format
// (RGBA8 or COLOR_INDEX8, see HiresFormats.h), or null for a file they cannot read completely.
u8* readBmp(std::FILE* file, s32& width, s32& height, u32& format);
u8* readPng(std::FILE* file, s32& width, s32& height, u32& format);
// Writes width x height RGBA8 texels, rows rowBytes apart; false on any libpng error.
bool writePng(const u8* data, std::FILE* file, s32 width, s32 height, s32 rowBytes);
