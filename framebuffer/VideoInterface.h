// VI emulation: output size, PAL and interlace state, frame-rate counters and the screen update.
#pragma once
#include <atomic>

#include "core/ConfigDialogMark.h"
#include "core/Types.h"
#include "core/VideoInterfaceState.h"

// Frames and vertical interrupts over half-second windows, for the on-screen statistics.
struct FrameRateCounters {
    u32 viCount = 0;
    u32 frameCount = 0;
    f32 fps = 0.0f;
    f32 vis = 0.0f;
    u64 lastTime = 0; // monotonic nanoseconds
    u8 active = 0;
};

FrameRateCounters& sessionFrameRateCounters();
inline FrameRateCounters& frameRateCounters = sessionFrameRateCounters();

// Zeroes the counters, switches them on when a statistic is shown and starts the window now
// (part of the drawer's render-data set-up).
void resetFrameRateCounters();
// The monotonic clock of the counters, in nanoseconds.
u64 monotonicNanoseconds();

// The display window's buffer-swap count of the frame whose depth buffer was last copied to RDRAM.
u32& sessionLastDepthCopyFrame();
inline u32& lastDepthCopyFrame = sessionLastDepthCopyFrame();

// Shows the VI's current picture (run by UpdateScreen on the worker).
void handleVIScreenUpdate();
// Recomputes the VI output size from the VI registers.
void updateVIDimensions();
