/* The configuration window's log text, fed with every line the plugin logs. */
#ifndef SDL_INPUT_GUI_H
#define SDL_INPUT_GUI_H

#ifdef __cplusplus
extern "C" {
#endif

#define LOGBUF_SIZE 64000
#define LOGBUF_TRIM 32000

/* Lines separated by "\n", the last without one; NUL-terminated. */
extern char logbuf[LOGBUF_SIZE];
extern int logbuf_updated;

/* Appends one line; called with critical_section held. */
void write_log(const char* line);

#ifdef __cplusplus
}
#endif

#endif
