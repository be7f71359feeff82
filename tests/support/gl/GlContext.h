// The test and benchmark GL context: EGL on the surfaceless platform, one flavour per process.
#pragma once
#include "core/Types.h"
#include <string>
#include <vector>

namespace gltest {

// One entry of the flavour matrix.  The test process's flavour is named by the environment
// variable VANTORIX_GL_FLAVOUR ("gl45" when unset); the harness sets Mesa's version and
// extension overrides for it before the EGL display is initialised.
struct Flavour {
    const char* name;
    bool gles;
    s32 major;
    s32 minor;
    const char* versionOverride;   // MESA_GL_VERSION_OVERRIDE or MESA_GLES_VERSION_OVERRIDE
    const char* extensionOverride; // MESA_EXTENSION_OVERRIDE, may be empty
};

// gl45, gl33 (no buffer storage, texture storage, image load/store, texture barrier or program
// binaries), gles32, gles30, gles20.
const std::vector<Flavour>& flavours();
const Flavour& currentFlavour();

// Makes the process's context current, creating display, pbuffer and context on first use.
// False (with the reason in failureReason) when this machine cannot make that context.
bool makeContextCurrent();
const std::string& failureReason();
// True once the context was made successfully.
bool contextReady();
// Releases the context from the thread (it stays alive for the next test).
void releaseContext();

// Whether the current context lists the extension (asked of GL directly).
bool contextHasExtension(const char* name);

// width x height RGBA8 pixels of the bound read framebuffer, bottom row first.
std::vector<u8> readPixelsRGBA(s32 x, s32 y, s32 width, s32 height);
// One pixel as 0xAABBGGRR (R in the low byte).
u32 readPixel(s32 x, s32 y);

} // namespace gltest
