// Display modes from XRandR, or a fixed list where no X display can be opened.
#include "core/platform/DisplayModes.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cmath>
#include <mutex>

#include "core/Log.h"

namespace platform {
namespace {

// Builds the list of display modes from the first source that can give one: an installed function,
// then the X server, then a fixed table. An installed function's answer is final, even when it is
// empty. Each query opens its own X connection and closes it again, so nothing is cached between
// calls. The only shared state is modeSource, which this mutex guards.
std::mutex sourceLock;
std::function<std::vector<DisplayMode>()> modeSource;

std::vector<DisplayMode> fixedModes() {
    static const u32 sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1280, 720},
                                   {1280, 800},  {1280, 1024}, {1366, 768},  {1600, 900},
                                   {1680, 1050}, {1920, 1080}, {1920, 1200}, {2560, 1440}};
    std::vector<DisplayMode> modes;
    for (const auto& size : sizes)
        modes.push_back({32, size[0], size[1], 60});
    return modes;
}

// The rate is the pixel clock divided by the pixels of a whole frame, blanking included: 148500000
// / (2200 * 1125) gives 60. Interlace halves the lines, so 74250000 / (2200 * 562.5) is also 60. A
// zero total returns 0, the value for unknown, instead of dividing by it.
u32 refreshOf(const XRRModeInfo& mode) {
    double lines = mode.vTotal;
    if ((mode.modeFlags & RR_DoubleScan) != 0)
        lines *= 2;
    if ((mode.modeFlags & RR_Interlace) != 0)
        lines /= 2;
    if (mode.hTotal == 0 || lines == 0)
        return 0;
    return static_cast<u32>(std::lround(mode.dotClock / (mode.hTotal * lines)));
}

// The modes of every connected output of the default screen; empty when the
// server has no XRandR.
std::vector<DisplayMode> randrModes(Display* display) {
    std::vector<DisplayMode> modes;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return modes;
    const Window root = DefaultRootWindow(display);
    const u32 depth = static_cast<u32>(DefaultDepth(display, DefaultScreen(display)));
    // The Current variant returns what the server already knows and does not make it probe the
    // outputs again, which can be slow.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr)
        return modes;
    for (int o = 0; o < resources->noutput; ++o) {
        XRROutputInfo* output = XRRGetOutputInfo(display, resources, resources->outputs[o]);
        if (output == nullptr)
            continue;
        if (output->connection == RR_Connected) {
            for (int m = 0; m < output->nmode; ++m) {
                // An output lists its modes by id only, so each id is looked up in the table
                // shared by the screen. A mode that two connected outputs offer is added twice.
                for (int i = 0; i < resources->nmode; ++i) {
                    const XRRModeInfo& info = resources->modes[i];
                    if (info.id != output->modes[m])
                        continue;
                    // A 24-bit visual is what a 32-bit desktop reports.
                    modes.push_back(
                        {depth >= 24 ? 32u : depth, info.width, info.height, refreshOf(info)});
                }
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return modes;
}

} // namespace

bool x11DisplayReachable() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

std::vector<DisplayMode> displayModes() {
    {
        // The lock stays held while the source runs, so a source must not call displayModes or
        // setDisplayModeSource itself: the mutex is not recursive.
        const std::lock_guard<std::mutex> hold(sourceLock);
        if (modeSource)
            return modeSource();
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return fixedModes();
    std::vector<DisplayMode> modes = randrModes(display);
    XCloseDisplay(display);
    // The list is empty without XRandR, without screen resources or with no connected output that
    // has modes.
    if (modes.empty()) {
        logMessage(LOG_LEVEL_NOTICE,
                   "The display lists no modes; a fixed list of modes is offered\n");
        return fixedModes();
    }
    return modes;
}

void setDisplayModeSource(std::function<std::vector<DisplayMode>()> source) {
    const std::lock_guard<std::mutex> hold(sourceLock);
    modeSource = std::move(source);
}

} // namespace platform
