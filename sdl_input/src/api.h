/* Records shared by the controller plugin's parts: the controller snapshot and bindings. */
#ifndef SDL_INPUT_API_H
#define SDL_INPUT_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLUGIN_NAME "Marlocke's SDL Input"
#define PLUGIN_VERSION "kesto-bb45c60"

/* Snapshot of one game controller; all zero when none is open. */
typedef struct ControllerState {
    uint16_t buttons; /* bit k: SDL game-controller button k, k = 0..14 */
    int16_t axes[6];  /* SDL axis order, each -32767..32767 */
} ControllerState;

/* A binding source. Stored as a 32-bit int and compared as unsigned: 0..15 are buttons, every
   value above 15 is treated as an axis, and values above 25 are invalid. */
typedef int32_t ButtonAxis;
enum {
    BA_NOT_SET = 0,
    BA_A,
    BA_B,
    BA_X,
    BA_Y,
    BA_BACK,
    BA_GUIDE,
    BA_START,
    BA_LEFT_STICK_BUTTON,
    BA_RIGHT_STICK_BUTTON,
    BA_LEFT_SHOULDER,
    BA_RIGHT_SHOULDER,
    BA_DPAD_UP,
    BA_DPAD_DOWN,
    BA_DPAD_LEFT,
    BA_DPAD_RIGHT,
    BA_LEFT_STICK_POS_X,
    BA_LEFT_STICK_POS_Y,
    BA_RIGHT_STICK_POS_X,
    BA_RIGHT_STICK_POS_Y,
    BA_LEFT_STICK_NEG_X,
    BA_LEFT_STICK_NEG_Y,
    BA_RIGHT_STICK_NEG_X,
    BA_RIGHT_STICK_NEG_Y,
    BA_LEFT_TRIGGER,
    BA_RIGHT_TRIGGER,
    BA_COUNT
};
#define BA_LAST_BUTTON BA_DPAD_RIGHT

typedef struct mapping {
    ButtonAxis primary;
    ButtonAxis secondary;
} mapping;

#ifdef __cplusplus
}
#endif

#endif
