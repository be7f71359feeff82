// Numbered PNG and JPEG screenshots of the emulated screen.
#pragma once
#include <cstddef>

// Declared only, so that the window code, which has no Qt, can size its buffers here.
class QString;

// The bytes of one row of a screenshot buffer: width x 3, padded to a multiple of 4
// (the rows of a GL read-back with the default pack alignment).  0 when the width
// is not positive or the row would not fit an image row.
size_t screenshotStride(int width);

// The ROM name as it appears in a screenshot's file name: blanks become '_', ':'
// becomes ';', and '/', '\' and control characters, which would reach other
// folders or make names the file system refuses, become '_'.
QString screenshotRomName(const char* romName);

// Writes the height x screenshotStride(width) bytes of RGB pixels (bottom row
// first) as "<folder>Vantorix_<name>_NNN.png" (".jpg" when the screenshot format
// setting is not 0), NNN being the first free number 000 to 999.  The folder is
// created when missing.  Returns the file written; an empty text, with a log
// line, when nothing could be written.  Needs no application object.
QString writeScreenshot(const QString& folder, const char* romName, int width, int height,
                        const unsigned char* pixels);
