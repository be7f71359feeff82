// The full-screen resolutions and refresh rates that the configuration dialog lists.
#pragma once
#include <QStringList>

#include "core/Types.h"

constexpr int DISPLAY_MODE_TABLE_SIZE = 32;

// The modes and rates behind the dialog's two full-screen lists, in list order.
struct DisplayModeTable {
    u32 requestedWidth = 0;
    u32 requestedHeight = 0;
    u32 requestedRefresh = 0;
    struct {
        u32 width = 0;
        u32 height = 0;
    } modes[DISPLAY_MODE_TABLE_SIZE];
    u32 rates[DISPLAY_MODE_TABLE_SIZE] = {};
    u32 modeCount = 0;
    u32 rateCount = 0;
};

extern DisplayModeTable displayModeTable;

// Lists the distinct 32-bit resolutions of the display (annotated with their
// aspect ratio), the index of the configured one (0 when it is not listed),
// and the rates of the requested resolution.  Past 32 entries, further modes
// and rates are left out.
void listDisplayModes(QStringList& modes, int& modeIndex, QStringList& rates, int& rateIndex);
// Lists the distinct rates of the requested resolution and the index of the requested rate.
void listRefreshRates(QStringList& rates, int& rateIndex);
