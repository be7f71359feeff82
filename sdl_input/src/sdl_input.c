/* SDL game-controller access, hot-plug, the plugin's lock and its log. */
#include "sdl_input.h"

#include <stdarg.h>

#include "gui.h"

/* The only events the plugin acts on. A host that uses SDL itself reads the rest of the queue,
   its own joystick and controller events among them, so those stay where they are. */
#define DEVICE_EVENTS_FIRST SDL_CONTROLLERDEVICEADDED
#define DEVICE_EVENTS_LAST SDL_CONTROLLERDEVICEREMOVED
/* SDL numbers its joystick and game-controller events in one block below the touch events. */
#define INPUT_EVENTS_FIRST SDL_JOYAXISMOTION
#define INPUT_EVENTS_LAST (SDL_FINGERDOWN - 1)
/* Bounds one drain even if another thread keeps refilling the queue. */
#define MAX_EVENTS_PER_POLL 4096

recursive_lock critical_section;
log_sink logfile = {NULL, LOG_SINK_TIME_STAMPED, &critical_section};
char dbpath[DBPATH_SIZE];

int initialized;
SDL_GameController* con;
SDL_JoystickID joy_inst = -1;

/* The SDL subsystems that try_init started itself; deinit stops only these, so a host that uses
   SDL keeps what it started. */
static Uint32 started_subsystems;
/* Set when try_init found SDL's event queue stopped, so no host reads it: the joystick layer's
   events then have no reader, and the plugin drops them before they fill the queue. */
static int owns_event_queue;

static void drop_unread_input_events(void) {
    if (!owns_event_queue)
        return;
    SDL_FlushEvents(INPUT_EVENTS_FIRST, DEVICE_EVENTS_FIRST - 1);
    SDL_FlushEvents(DEVICE_EVENTS_LAST + 1, INPUT_EVENTS_LAST);
}

void dlog(const char* format, ...) {
    recursive_lock_enter(&critical_section);
    va_list args;
    va_start(args, format);
    log_sink_vwrite(&logfile, format, args);
    va_end(args);
    char line[1024];
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    write_log(line);
    recursive_lock_leave(&critical_section);
}

void try_init(void) {
    recursive_lock_enter(&critical_section);
    if (initialized) {
        dlog("Attempted initialize, but SDL is already initialized");
        recursive_lock_leave(&critical_section);
        return;
    }
    dlog("Initializing");
    SDL_SetMainReady();
    int queue_was_stopped = SDL_WasInit(SDL_INIT_EVENTS) == 0;
    Uint32 needed = SDL_INIT_GAMECONTROLLER & ~SDL_WasInit(SDL_INIT_GAMECONTROLLER);
    if (needed != 0 && SDL_InitSubSystem(needed) != 0) {
        dlog("    SDL has failed to initialize");
        dlog("    SDL error: %s", SDL_GetError());
        recursive_lock_leave(&critical_section);
        return;
    }
    started_subsystems = needed;
    owns_event_queue = queue_was_stopped;
    SDL_FlushEvents(DEVICE_EVENTS_FIRST, DEVICE_EVENTS_LAST);
    drop_unread_input_events();
    int count = SDL_GameControllerAddMappingsFromRW(SDL_RWFromFile(dbpath, "rb"), 1);
    if (count == -1)
        dlog("    Unable to load mappings from %s", dbpath);
    else
        dlog("    Successfully loaded %d mappings from %s", count, dbpath);
    initialized = 1;
    dlog("    ...done");
    recursive_lock_leave(&critical_section);
}

void deinit(void) {
    recursive_lock_enter(&critical_section);
    if (initialized) {
        dlog("Deinitializing");
        con_close();
        if (started_subsystems != 0) {
            SDL_FlushEvents(DEVICE_EVENTS_FIRST, DEVICE_EVENTS_LAST);
            SDL_QuitSubSystem(started_subsystems);
        }
        started_subsystems = 0;
        owns_event_queue = 0;
        initialized = 0;
    }
    recursive_lock_leave(&critical_section);
}

void con_close(void) {
    recursive_lock_enter(&critical_section);
    if (initialized && con != NULL) {
        dlog("Closing current controller");
        SDL_GameControllerClose(con);
        con = NULL;
        joy_inst = -1;
    }
    recursive_lock_leave(&critical_section);
}

static const char* text_or_unnamed(const char* text) {
    return text ? text : "(unnamed)";
}

void con_open(void) {
    recursive_lock_enter(&critical_section);
    dlog("Attempting to open a controller");
    if (!initialized) {
        dlog("...but SDL is not initialized yet");
        try_init();
    }
    if (!initialized) {
        dlog("Failed to open a controller: SDL not initialized");
        recursive_lock_leave(&critical_section);
        return;
    }
    if (con != NULL) {
        dlog("Failed to open a controller: controller is not null");
        recursive_lock_leave(&critical_section);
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
    recursive_lock_leave(&critical_section);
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
    recursive_lock_enter(&critical_section);
    if (!initialized) {
        dlog("Attempting to get inputs but SDL is not initialized");
        try_init();
        if (!initialized) {
            recursive_lock_leave(&critical_section);
            return;
        }
    }
    /* Updates the joysticks (state and hot-plug) without pumping the host's window events. */
    SDL_GameControllerUpdate();
    SDL_Event event;
    for (int n = 0; n < MAX_EVENTS_PER_POLL; ++n) {
        if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, DEVICE_EVENTS_FIRST, DEVICE_EVENTS_LAST) != 1)
            break;
        if (event.type == SDL_CONTROLLERDEVICEADDED)
            handle_device_added();
        else
            handle_device_removed(event.cdevice.which);
    }
    /* The state is read from the controller itself, not from its button and axis events. */
    drop_unread_input_events();
    if (con != NULL)
        con_write_inputs(state);
    recursive_lock_leave(&critical_section);
}
