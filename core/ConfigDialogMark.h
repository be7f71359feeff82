// The mark that holds the worker back while the configuration dialog edits the settings.
#pragma once
#include <atomic>

// Set while the settings dialog runs: display lists only raise the DP interrupt
// and the screen update does nothing.
std::atomic<bool>& sessionConfigDialogOpen();
inline std::atomic<bool>& configDialogOpen = sessionConfigDialogOpen();
