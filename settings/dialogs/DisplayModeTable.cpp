// Display modes and refresh rates for the dialog's full-screen lists.
#include "settings/dialogs/DisplayModeTable.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdio>

#include "core/Log.h"
#include "core/SettingsRecord.h"
#include "core/platform/DisplayModes.h"

// Turns the modes reported by the platform into the texts of the resolution and refresh-rate
// lists, and records the numbers behind each text in displayModeTable. Texts and table rows are
// added together, so a list index is also the row of its values. listDisplayModes copies the
// wanted size and rate from the settings into the table, then calls listRefreshRates, which reads
// them there. Calling listRefreshRates alone therefore needs the requested fields set beforehand.
DisplayModeTable displayModeTable;

namespace {

struct AspectRatio {
    u16 x;
    u16 y;
    const char* name;
};
// 16:10 is stored reduced to 8 and 5, which gives the same quotient, 1.6.
const AspectRatio displayAspectRatios[] = {{3, 2, "3:2"},   {4, 3, "4:3"},   {5, 4, "5:4"},
                                           {16, 9, "16:9"}, {8, 5, "16:10"}, {21, 9, "21:9"}};

} // namespace

// rateIndex stays 0 when the requested rate is not found, even if the list ends up empty, so check
// the list before using it as a row.
void listRefreshRates(QStringList& rates, int& rateIndex) {
    DisplayModeTable& table = displayModeTable;
    for (u32& rate : table.rates)
        rate = 0;
    table.rateCount = 0;
    rateIndex = 0;
    rates.clear();
    bool full = false;
    for (const platform::DisplayMode& mode : platform::displayModes()) {
        if (mode.bitsPerPixel != 32 || mode.width != table.requestedWidth ||
            mode.height != table.requestedHeight || mode.refresh == 0)
            continue;
        bool known = false;
        for (u32 i = 0; i < table.rateCount; ++i)
            known = known || table.rates[i] == mode.refresh;
        if (known)
            continue;
        // Tested after the duplicate check, so a repeated rate does not count as one that found no
        // room.
        if (table.rateCount == DISPLAY_MODE_TABLE_SIZE) {
            full = true;
            continue;
        }
        table.rates[table.rateCount] = mode.refresh;
        rates << QString::number(mode.refresh) + QCoreApplication::translate("QObject", " Hz");
        if (mode.refresh == table.requestedRefresh)
            rateIndex = static_cast<int>(table.rateCount);
        ++table.rateCount;
    }
    if (full)
        logMessage(LOG_LEVEL_NOTICE,
                   "The display offers more than %d refresh rates for %u x %u; "
                   "the first %d are listed\n",
                   DISPLAY_MODE_TABLE_SIZE, table.requestedWidth, table.requestedHeight,
                   DISPLAY_MODE_TABLE_SIZE);
}

void listDisplayModes(QStringList& modes, int& modeIndex, QStringList& rates, int& rateIndex) {
    DisplayModeTable& table = displayModeTable;
    table.requestedWidth = static_cast<u32>(currentSettings.video.fullscreenWidth);
    table.requestedHeight = static_cast<u32>(currentSettings.video.fullscreenHeight);
    table.requestedRefresh = static_cast<u32>(currentSettings.video.fullscreenRefresh);
    for (auto& mode : table.modes)
        mode = {};
    for (u32& rate : table.rates)
        rate = 0;
    table.modeCount = 0;
    table.rateCount = 0;
    modeIndex = 0;
    modes.clear();
    bool full = false;
    for (const platform::DisplayMode& mode : platform::displayModes()) {
        // A zero height would be the divisor of the ratio below.
        if (mode.bitsPerPixel != 32 || mode.height == 0)
            continue;
        bool known = false;
        for (u32 i = 0; i < table.modeCount; ++i)
            known = known ||
                    (table.modes[i].width == mode.width && table.modes[i].height == mode.height);
        // A size can recur with another refresh rate, but it gets one row.
        if (known)
            continue;
        if (table.modeCount == DISPLAY_MODE_TABLE_SIZE) {
            full = true;
            continue;
        }
        table.modes[table.modeCount].width = mode.width;
        table.modes[table.modeCount].height = mode.height;
        char text[128];
        std::snprintf(text, sizeof text, "%u x %u", mode.width, mode.height);
        const float ratio = static_cast<float>(mode.width) / static_cast<float>(mode.height);
        for (const AspectRatio& aspect : displayAspectRatios) {
            // The tolerance admits rounded sizes: 1366 x 768 gives 1.7786 against 1.7778 and is
            // marked 16:9. 2560 x 1080 gives 2.370 against 2.333 and stays unmarked.
            if (std::fabs(ratio - static_cast<float>(aspect.x) / static_cast<float>(aspect.y)) <
                0.005f) {
                char annotated[160];
                std::snprintf(annotated, sizeof annotated, "%s (%s)", text, aspect.name);
                // Goes through a second buffer because snprintf must not read from the buffer it
                // writes; 127 characters plus the terminator fill text exactly.
                std::snprintf(text, sizeof text, "%.127s", annotated);
                break;
            }
        }
        modes << QString::fromLatin1(text);
        if (mode.width == table.requestedWidth && mode.height == table.requestedHeight)
            modeIndex = static_cast<int>(table.modeCount);
        ++table.modeCount;
    }
    if (full)
        logMessage(LOG_LEVEL_NOTICE,
                   "The display offers more than %d resolutions; the first %d are listed\n",
                   DISPLAY_MODE_TABLE_SIZE, DISPLAY_MODE_TABLE_SIZE);
    // Uses the requested size, not the selected row, so the rates stay empty if no 32-bit mode has
    // that size.
    listRefreshRates(rates, rateIndex);
}
