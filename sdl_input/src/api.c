/* Host exports of the SDL controller plugin: start-up, shut-down and controller 1's state. */
#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "config.h"
#include "gui.h"
#include "host_plugin_api.h"
#include "platform/platform.h"
#include "sdl_input.h"

/* Beside the plugin file, so the host's current directory does not decide where they go. */
static const char log_folder[] = "Logs";
/* The folder part has to match log_folder, because plugin_load creates that folder just before it
   opens this file. */
static const char log_file[] = "Logs/Marlocke's SDL Input.txt";
static const char config_folder[] = "Config";
static const char database_name[] = "gamecontrollerdb.txt";

static int16_t smin(int16_t a, int16_t b) {
    return a < b ? a : b;
}
static int16_t smax(int16_t a, int16_t b) {
    return a > b ? a : b;
}
/* The upper bound is applied last, so hi wins if lo is greater than hi. */
static int16_t sclamp(int16_t v, int16_t lo, int16_t hi) {
    return smin(smax(v, lo), hi);
}

/* A button gives 0 or 1. A stick half gives its own side of the axis and 0 for the other side, so
   a negative half stays negative: at -12000 the POS binding reads 0 and the NEG binding -12000.
   The range tests run in ascending order and rely on the order of the ButtonAxis values; a
   negative value turns into a large unsigned one and ends at the log line. */
static int16_t get_state_buttonaxis(const ControllerState* state, ButtonAxis value) {
    uint32_t v = (uint32_t)value;
    if (v == BA_NOT_SET)
        return 0;
    if (v <= BA_LAST_BUTTON)
        return (int16_t)((state->buttons >> (v - BA_A)) & 1);
    if (v <= BA_RIGHT_STICK_POS_Y)
        return smax(state->axes[v - BA_LEFT_STICK_POS_X], 0);
    if (v <= BA_RIGHT_STICK_NEG_Y)
        return smin(state->axes[v - BA_LEFT_STICK_NEG_X], 0);
    /* The triggers follow the four stick axes in the array, at indices 4 and 5. */
    if (v <= BA_RIGHT_TRIGGER)
        return state->axes[4 + (v - BA_LEFT_TRIGGER)];
    dlog("con_get_input(): invalid ButtonAxis value %d", (int)value);
    return 0;
}

/* The value when its magnitude is strictly beyond t of full deflection, else 0. */
static int16_t threshold(int16_t value, float t) {
    /* For t = 0.5 the limit is 16383.5, so 16384 and -16384 pass while 16383 gives 0. */
    double limit = (double)t * 32767.0;
    if (value >= 0)
        return value > limit ? value : 0;
    return value < -limit ? value : 0;
}

static int is_axis_source(ButtonAxis value) {
    return (uint32_t)value > BA_LAST_BUTTON;
}

/* Either binding is enough to press the button. Axis sources go through the threshold first, so
   slight stick or trigger travel does not count as a press. */
static int get_state_mapping_button(const ControllerState* state, mapping m) {
    int16_t a = get_state_buttonaxis(state, m.primary);
    int16_t b = get_state_buttonaxis(state, m.secondary);
    if (is_axis_source(m.primary))
        a = threshold(a, concfg.a2d_threshold) != 0;
    if (is_axis_source(m.secondary))
        b = threshold(b, concfg.a2d_threshold) != 0;
    return a != 0 || b != 0;
}

/* The sign applies to buttons only, which count as full deflection; an axis source keeps the sign
   it was read with. */
static int32_t axis_contribution(const ControllerState* state, ButtonAxis value, int sign) {
    int16_t source = get_state_buttonaxis(state, value);
    return is_axis_source(value) ? source : sign * 32767 * source;
}

/* Opposite directions held together cancel: two buttons give 32767 - 32767 = 0. Four 16-bit
   contributions cannot overflow the 32-bit sum, which is clamped only at the end. */
static int16_t get_state_mapping_axis(const ControllerState* state, mapping pos, mapping neg) {
    int32_t sum =
        axis_contribution(state, pos.primary, 1) + axis_contribution(state, pos.secondary, 1) +
        axis_contribution(state, neg.primary, -1) + axis_contribution(state, neg.secondary, -1);
    return sum > 32767 ? 32767 : sum < -32768 ? -32768 : (int16_t)sum;
}

/* Settings come from a file: NaN and out-of-range products must not reach a conversion. */
static int16_t saturate_s16(double v) {
    if (isnan(v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return (int16_t)v;
}

/* Rescales each axis so that dz maps to 0 and oe to full deflection. With dz = 0.1 and oe = 0.9,
   dead is about 3276.7 and span 26213, so an input of 16000 becomes about 0.485, or 15904. */
static void scale_and_limit(int16_t* x, int16_t* y, float dz, float oe) {
    double dead = (double)dz * 32767.0;
    double span_exact = (double)oe * 32767.0 - dead;
    /* The range test comes before the cast because converting an out-of-range double is undefined;
       NaN fails both comparisons and also takes -32768. */
    int16_t span = (span_exact > -32769.0 && span_exact < 32768.0) ? (int16_t)span_exact : -32768;
    /* Equal dead zone and outer edge would divide by zero, so the stick values are left unscaled. */
    if (span == 0)
        return;
    /* Negation is done in 32 bits because -32768 has no positive 16-bit counterpart; 32768 fits
       the unsigned result. */
    uint16_t ax = (uint16_t)(*x < 0 ? -(int32_t)*x : *x);
    uint16_t ay = (uint16_t)(*y < 0 ? -(int32_t)*y : *y);
    float fx = (float)((ax - dead) / span);
    float fy = (float)((ay - dead) / span);
    /* The larger excess is removed in proportion, so the direction survives. */
    if (fx > 1) {
        /* fy must be scaled while fx still holds its excess: 1.25 and 0.5 become 1 and 0.4. */
        fy = fy * (1 / fx);
        fx = 1;
    }
    if (fy > 1) {
        fx = fx * (1 / fy);
        fy = 1;
    }
    int sx = 0, sy = 0;
    /* A magnitude inside the dead zone gives a fraction of zero or less, which leaves the sign at
       0 and so zeroes the axis. Each axis is tested on its own. */
    if (*y != 0) {
        if (fy <= 0)
            fy = 0;
        else
            sy = *y > 0 ? 1 : -1;
    }
    if (*x != 0) {
        if (fx <= 0)
            fx = 0;
        else
            sx = *x > 0 ? 1 : -1;
    }
    *x = sx == 0 ? 0 : saturate_s16((double)(sx * fx) * 32767.0);
    *y = sy == 0 ? 0 : saturate_s16((double)(sy * fy) * 32767.0);
}

/* Limit of one coordinate of the octagonal gate, from the other coordinate. */
static int16_t gate_limit(int16_t other) {
    int16_t c = sclamp(other, -70, 70);
    /* The limit falls from 80 with the other axis centred to 70 at the diagonal: 0 gives 80, 35
       gives 75, and 70 or more gives 70. */
    return (int16_t)(80 - lround((abs(c) - 1) / 7.0));
}

static void n64_analog(ControllerInputWord* word, int16_t stick_x, int16_t stick_y, int32_t range,
                       int32_t is_clamped) {
    /* 64-bit products: a hand-edited range may be any 32-bit value; it wraps in the byte. */
    int16_t x = (int16_t)(uint16_t)((int64_t)stick_x * range / 32767);
    int16_t y = (int16_t)(uint16_t)((int64_t)stick_y * range / 32767);
    if (is_clamped) {
        /* Both limits come from the unclamped pair, so neither axis depends on the other's clamped
           result. For x = 80 and y = 35 they are 75 and 70, which gives 75 and 35. */
        int16_t lim_x = gate_limit(y);
        int16_t lim_y = gate_limit(x);
        x = sclamp(x, (int16_t)-lim_x, lim_x);
        y = sclamp(y, (int16_t)-lim_y, lim_y);
    }
    word->bytes.stickX = (int8_t)(uint8_t)x;
    /* GetKeys passes down as positive, so the sign is flipped to make up positive in the
       controller word. */
    word->bytes.stickY = (int8_t)(uint8_t)(-(int32_t)y);
}

HOST_EXPORT void GetDllInfo(HostPluginInfo* info) {
    if (info == NULL)
        return;
    info->version = 0x0100;
    info->pluginType = HOST_PLUGIN_CONTROLLER;
    snprintf(info->name, sizeof info->name, "%s (%s)", PLUGIN_NAME, PLUGIN_VERSION);
}

/* Only the first slot is reported as present; the other three are cleared explicitly. */
HOST_EXPORT void InitiateControllers(void* window, HostControllerSlot* controls) {
    (void)window;
    if (controls == NULL)
        return;
    for (int i = 0; i < 4; ++i) {
        controls[i].present = 0;
        controls[i].rawData = 0;
    }
    controls[0].present = 1;
}

/* One N64 button bit: byte, bit and the binding that drives it, in evaluation order. */
typedef struct button_bit {
    size_t binding; /* offset inside controller_config */
    int byte;
    int bit;
} button_bit;

/* Storing the binding as an offset lets GetKeys evaluate all buttons in one loop over the live
   configuration. */
#define BUTTON(name, byte, bit)                                                                    \
    { offsetof(controller_config, name), byte, bit }
static const button_bit button_bits[] = {
    BUTTON(dright, 0, 0), BUTTON(dleft, 0, 1), BUTTON(ddown, 0, 2), BUTTON(dup, 0, 3),
    BUTTON(start, 0, 4),  BUTTON(z, 0, 5),     BUTTON(a, 0, 7),     BUTTON(b, 0, 6),
    BUTTON(cright, 1, 0), BUTTON(cleft, 1, 1), BUTTON(cdown, 1, 2), BUTTON(cup, 1, 3),
    BUTTON(r, 1, 4),      BUTTON(l, 1, 5),
};

/* The control number is ignored, so every controller asked for gets the same state. */
HOST_EXPORT void GetKeys(int control, ControllerInputWord* keys) {
    (void)control;
    ControllerState state;
    memset(&state, 0, sizeof state);
    /* Input is read before the null check, so the call still happens when the host passes no
       output word. */
    con_get_inputs(&state);
    if (keys == NULL)
        return;
    keys->value = 0;
    uint8_t buttons[2] = {0, 0};

    /* The bindings and stick settings are read under one lock, so one poll does not mix two
       configurations. range and is_clamped are copied out so that n64_analog can run after the
       lock is released. */
    recursive_lock_enter(&critical_section);
    for (size_t i = 0; i < sizeof button_bits / sizeof button_bits[0]; ++i) {
        const mapping* m = (const mapping*)((const char*)&concfg + button_bits[i].binding);
        if (get_state_mapping_button(&state, *m))
            buttons[button_bits[i].byte] |= (uint8_t)(1u << button_bits[i].bit);
    }
    int16_t x = get_state_mapping_axis(&state, concfg.right, concfg.left);
    int16_t y = get_state_mapping_axis(&state, concfg.down, concfg.up);
    scale_and_limit(&x, &y, concfg.deadzone, concfg.outer_edge);
    int32_t range = concfg.range;
    int32_t is_clamped = concfg.is_clamped;
    recursive_lock_leave(&critical_section);

    keys->bytes.buttons0 = buttons[0];
    keys->bytes.buttons1 = buttons[1];
    n64_analog(keys, x, y, range, is_clamped);
}

HOST_EXPORT void RomOpen(void) {
    dlog("RomOpen() call");
    con_open();
}

HOST_EXPORT void CloseDLL(void) {
    dlog("CloseDLL() call");
    deinit();
}

HOST_EXPORT void DllConfig(void* parent) {
    (void)parent;
    dlog("DllConfig() call");
    /* RomOpen makes this call too, so con_open has to tolerate being called repeatedly. */
    con_open();
    config_window();
}

HOST_EXPORT void DllAbout(void* parent) {
    (void)parent;
    dlog("DllAbout() call");
    char text[256];
    /* The SDL numbers are macros from the headers used for the build, not a query of the library
       loaded at run time. */
    snprintf(text, sizeof text, "%s\nVersion %s\nCompiled on %s using SDL %d.%d.%d", PLUGIN_NAME,
             PLUGIN_VERSION, __DATE__, SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
    /* The host's window is not an SDL window, so the box has no owner. */
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, "About " PLUGIN_NAME, text, NULL) != 0)
        fprintf(stderr, "About %s\n%s\n", PLUGIN_NAME, text);
}

/* The folder joined with a name into the buffer, or "" when the result would not fit. */
static void folder_path(char* buffer, size_t size, const char* folder, const char* name) {
    /* snprintf returns the length the full text needs, so a result of size or more means it was
       cut. No separator is inserted, so folder must already end with one. */
    int written = snprintf(buffer, size, "%s%s", folder, name);
    if (written < 0 || (size_t)written >= size)
        buffer[0] = '\0';
}

/* Runs when the library is loaded, before the host can call an export. The lock is created first,
   the log folder exists before the log file is opened, and the configuration gets its folder
   before it is initialized. */
__attribute__((constructor)) static void plugin_load(void) {
    recursive_lock_create(&critical_section);
    char folder[PATH_MAX];
    plugin_folder(folder, sizeof folder);
    char path[PATH_MAX + 64];
    folder_path(path, sizeof path, folder, log_folder);
    make_folder(path);
    folder_path(path, sizeof path, folder, log_file);
    log_sink_open(&logfile, path);
    folder_path(dbpath, sizeof dbpath, folder, database_name);
    folder_path(path, sizeof path, folder, config_folder);
    make_folder(path);
    config_set_folder(folder);
    config_initialize();
}

/* The lock is deleted last, the reverse of plugin_load, where it is created first. */
__attribute__((destructor)) static void plugin_unload(void) {
    log_sink_close(&logfile);
    config_deinit();
    recursive_lock_delete(&critical_section);
}
