/* SDL game-controller access, hot-plug, the plugin's lock and its log. */
#ifndef SDL_INPUT_SDL_INPUT_H
#define SDL_INPUT_SDL_INPUT_H

#include <SDL2/SDL.h>
#include <stdint.h>

#include "api.h"
#include "plugin_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DBPATH_SIZE 4096

/* The one re-entrant lock of the plugin: controller, SDL flag, settings and log. */
extern recursive_lock critical_section;
/* Time-stamped lines, written under critical_section. */
extern log_sink logfile;
extern char dbpath[DBPATH_SIZE];

extern int initialized;
extern SDL_GameController* con;
extern SDL_JoystickID joy_inst;

void try_init(void);
void deinit(void);
void con_open(void);
void con_close(void);
void con_get_inputs(ControllerState* state);

void dlog(const char* format, ...) __attribute__((format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif

#endif
