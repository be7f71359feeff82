/* What both controller plugins need of the operating system: a re-entrant lock, a log file and
   the folder that holds the plugin file. */
#ifndef CONTROLLER_COMMON_PLUGIN_PLATFORM_H
#define CONTROLLER_COMMON_PLUGIN_PLATFORM_H

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A lock that the thread holding it may take again, as the hosts' threads expect of a plugin. */
typedef struct recursive_lock {
    pthread_mutex_t mutex;
} recursive_lock;

void recursive_lock_create(recursive_lock* lock);
void recursive_lock_delete(recursive_lock* lock);
void recursive_lock_enter(recursive_lock* lock);
void recursive_lock_leave(recursive_lock* lock);

/* How a log sink shapes what it is given. */
enum {
    LOG_SINK_TIME_STAMPED = 1, /* each write is one line: "[" local time "%X" "] " text "\n" */
    LOG_SINK_FLUSHED = 2,      /* each write reaches the file at once */
};

/* A log file that may be closed: writes then go nowhere. Writes and the file's opening and
   closing hold the lock when one is given. A plugin defines its sink with the options and lock
   it wants and a null file. */
typedef struct log_sink {
    FILE* file;
    int options;
    recursive_lock* lock;
} log_sink;

/* Opens the file for writing, which empties it; 0 when it cannot be opened. */
int log_sink_open(log_sink* sink, const char* path);
void log_sink_close(log_sink* sink);
void log_sink_vwrite(log_sink* sink, const char* format, va_list args);

/* The folder of this plugin's own file (not the host program's), ending in "/", written into the
   buffer; an empty text, so that paths fall back to the current directory, when it cannot be
   found or does not fit. Returns the length written. */
size_t plugin_folder(char* buffer, size_t size);

/* The address at which this plugin's file is mapped, or null when it cannot be found. */
void* plugin_module_base(void);

#ifdef __cplusplus
}
#endif

#endif
