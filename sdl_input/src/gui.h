/* The configuration window and its log text, fed with every line the plugin logs. */
#ifndef SDL_INPUT_GUI_H
#define SDL_INPUT_GUI_H

#include "uikit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LOGBUF_SIZE 64000
#define LOGBUF_TRIM 32000

/* Lines separated by "\n", the last without one; NUL-terminated. */
extern char logbuf[LOGBUF_SIZE];
extern int logbuf_updated;
/* Set while the window loop runs. */
extern int window_open;
/* The open window's toolkit context, null while it is closed. */
extern UiContext* context;

/* Appends one line; called with critical_section held. */
void write_log(const char* line);
/* Runs the configuration window until the user closes it; returns at once when SDL is not
   started or the window is already open. */
void config_window(void);
/* Ends the window loop after the frame in progress. */
void gui_deinit(void);
/* The label of a binding value; values outside the table are labelled as invalid. */
const char* get_con_buttonaxis_name(int value);
/* One frame of the form. */
void process_frame(UiContext* ctx);
/* Clears the window and hands the frame's commands to the renderer. */
void render_frame(UiContext* ctx);
/* Called after each frame's commands are drawn, before the swap; tests look at the window here. */
extern void (*config_window_frame_hook)(UiContext* ctx);

#ifdef __cplusplus
}
#endif

#endif
