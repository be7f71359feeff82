/* SDL game-controller access, hot-plug, the plugin's lock and its log. */
#include "sdl_input.h"

#include <stdarg.h>
#include <time.h>

#include "gui.h"

/* SDL numbers its joystick and game-controller events in one block below the touch events. The
   plugin takes only that block from the queue, so the host's own events stay where they are. */
#define CONTROLLER_EVENTS_FIRST SDL_JOYAXISMOTION
#define CONTROLLER_EVENTS_LAST (SDL_FINGERDOWN - 1)
/* Bounds one drain even if another thread keeps refilling the queue. */
#define MAX_EVENTS_PER_POLL 4096

pthread_mutex_t critical_section;
FILE* logfile;
char dbpath[DBPATH_SIZE];

int initialized;
SDL_GameController* con;
SDL_JoystickID joy_inst = -1;

/* The SDL subsystems that try_init started itself; deinit stops only these, so a host that uses
   SDL keeps what it started. */
static Uint32 started_subsystems;

void critical_section_create(void) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&critical_section, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void critical_section_delete(void) {
    pthread_mutex_destroy(&critical_section);
}
void critical_section_enter(void) {
    pthread_mutex_lock(&critical_section);
}
void critical_section_leave(void) {
    pthread_mutex_unlock(&critical_section);
}

void dlog(const char* format, ...) {
    critical_section_enter();
    /* Roomy: a host may have set a locale whose "%X" is longer than HH:MM:SS. */
    char stamp[64] = "";
    time_t now = time(NULL);
    struct tm local;
    if (localtime_r(&now, &local) == NULL || strftime(stamp, sizeof stamp, "%X", &local) == 0)
        stamp[0] = '\0';
    va_list args;
    if (logfile != NULL) {
        fprintf(logfile, "[%s] ", stamp);
        va_start(args, format);
        vfprintf(logfile, format, args);
        va_end(args);
        fputc('\n', logfile);
    }
    char line[1024];
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    write_log(line);
    critical_section_leave();
}

void try_init(void) {
    critical_section_enter();
    if (initialized) {
        dlog("Attempted initialize, but SDL is already initialized");
        critical_section_leave();
        return;
    }
    dlog("Initializing");
    SDL_SetMainReady();
    Uint32 needed = SDL_INIT_GAMECONTROLLER & ~SDL_WasInit(SDL_INIT_GAMECONTROLLER);
    if (needed != 0 && SDL_InitSubSystem(needed) != 0) {
        dlog("    SDL has failed to initialize");
        dlog("    SDL error: %s", SDL_GetError());
        critical_section_leave();
        return;
    }
    started_subsystems = needed;
    SDL_FlushEvents(CONTROLLER_EVENTS_FIRST, CONTROLLER_EVENTS_LAST);
    int count = SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(dbpath, "rb"), 1);
    if (count == -1)
        dlog("    Unable to load mappings from %s", dbpath);
    else
        dlog("    Successfully loaded %d mappings from %s", count, dbpath);
    initialized = 1;
    dlog("    ...done");
    critical_section_leave();
}

void deinit(void) {
    critical_section_enter();
    if (initialized) {
        dlog("Deinitializing");
        con_close();
        if (started_subsystems != 0) {
            SDL_FlushEvents(CONTROLLER_EVENTS_FIRST, CONTROLLER_EVENTS_LAST);
            SDL_QuitSubSystem(started_subsystems);
        }
        started_subsystems = 0;
        initialized = 0;
    }
    critical_section_leave();
}

void con_close(void) {
    critical_section_enter();
    if (initialized && con != NULL) {
        dlog("Closing current controller");
        SDL_GameControllerClose(con);
        con = NULL;
        joy_inst = -1;
    }
    critical_section_leave();
}

static const char* text_or_unnamed(const char* text) {
    return text ? text : "(unnamed)";
}

void con_open(void) {
    critical_section_enter();
    dlog("Attempting to open a controller");
    if (!initialized) {
        dlog("...but SDL is not initialized yet");
        try_init();
    }
    if (!initialized) {
        dlog("Failed to open a controller: SDL not initialized");
        critical_section_leave();
        return;
    }
    if (con != NULL) {
        dlog("Failed to open a controller: controller is not null");
        critical_section_leave();
        return;
    }
    dlog("    # of joysticks: %d", SDL_NumJoysticks());
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i) || (con = SDL_GameControllerOpen(i)) == NULL) {
            dlog("    Couldn't use joystick %d", i);
            continue;
        }
        dlog("    Found a viable controller: %s (joystick %d)",
             text_or_unnamed(SDL_GameControllerName(con)), i);
        SDL_Joystick* joystick = SDL_GameControllerGetJoystick(con);
        joy_inst = SDL_JoystickInstanceID(joystick);
        dlog("        Joystick instance ID: %d", (int)joy_inst);
        char guid[33];
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
        dlog("        Joystick GUID: %s", guid);
        char* mapping_text = SDL_GameControllerMapping(con);
        if (mapping_text != NULL) {
            dlog("        Controller mapping: %s", mapping_text);
            SDL_free(mapping_text);
            break;
        }
        dlog("        This controller has no mapping! Closing it");
        con_close();
    }
    if (con == NULL)
        dlog("    Couldn't find a viable controller :(");
    critical_section_leave();
}

static int con_get_but(int button) {
    return SDL_GameControllerGetButton(con, (SDL_GameControllerButton)button) ? 1 : 0;
}

static int16_t con_get_axis(int axis) {
    Sint16 value = SDL_GameControllerGetAxis(con, (SDL_GameControllerAxis)axis);
    return value < -32767 ? -32767 : value;
}

/* Called with the lock held and con open. */
static void con_write_inputs(ControllerState* state) {
    for (int k = 0; k <= 14; ++k) {
        if (con_get_but(k))
            state->buttons |= (uint16_t)(1u << k);
        else
            state->buttons &= (uint16_t) ~(1u << k);
    }
    for (int i = 0; i < 6; ++i)
        state->axes[i] = con_get_axis(i);
}

static void handle_device_added(void) {
    dlog("A device has been added");
    if (con != NULL) {
        dlog("    ...but there is already an active controller");
        return;
    }
    dlog("    ...and there is no active controller");
    con_open();
}

static void handle_device_removed(SDL_JoystickID which) {
    dlog("A device has been removed");
    if (con != NULL && which == joy_inst) {
        dlog("    ...it was the active controller");
        con_close();
        con_open();
    } else {
        dlog("    ...it was not the active controller");
    }
}

void con_get_inputs(ControllerState* state) {
    /* Held over the whole poll, so a CloseDLL on another thread cannot stop SDL between the
       check and the update below. */
    critical_section_enter();
    if (!initialized) {
        dlog("Attempting to get inputs but SDL is not initialized");
        try_init();
        if (!initialized) {
            critical_section_leave();
            return;
        }
    }
    /* Updates the joysticks (state and hot-plug) without pumping the host's window events. */
    SDL_GameControllerUpdate();
    SDL_Event event;
    for (int n = 0; n < MAX_EVENTS_PER_POLL; ++n) {
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, CONTROLLER_EVENTS_FIRST,
                           CONTROLLER_EVENTS_LAST) != 1)
            break;
        if (event.type == SDL_CONTROLLERDEVICEADDED)
            handle_device_added();
        else if (event.type == SDL_CONTROLLERDEVICEREMOVED)
            handle_device_removed(event.cdevice.which);
        /* Button and axis events are dropped: the state is read from the controller itself. */
    }
    if (con != NULL)
        con_write_inputs(state);
    critical_section_leave();
}
