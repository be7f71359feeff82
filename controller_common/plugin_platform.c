/* The controller plugins' lock, log file and plugin folder on Linux. */
#define _GNU_SOURCE
#include "plugin_platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Wraps a recursive pthread mutex, guards a log file with it and finds the plugin's own file
   through the dynamic linker. A lock has to be created before a sink that names it is used, and
   deleted after the last use. The sink functions enter the lock, touch the file and leave again,
   so opening, closing and writing cannot overlap when they share a lock. */
void recursive_lock_create(recursive_lock* lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lock->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void recursive_lock_delete(recursive_lock* lock) {
    pthread_mutex_destroy(&lock->mutex);
}
void recursive_lock_enter(recursive_lock* lock) {
    pthread_mutex_lock(&lock->mutex);
}
void recursive_lock_leave(recursive_lock* lock) {
    pthread_mutex_unlock(&lock->mutex);
}

/* A sink without a lock runs the same code unguarded, so its callers must keep their threads
   apart. */
static void sink_enter(log_sink* sink) {
    if (sink->lock != NULL)
        recursive_lock_enter(sink->lock);
}
static void sink_leave(log_sink* sink) {
    if (sink->lock != NULL)
        recursive_lock_leave(sink->lock);
}

int log_sink_open(log_sink* sink, const char* path) {
    sink_enter(sink);
    if (sink->file != NULL)
        fclose(sink->file);
    sink->file = fopen(path, "w");
    /* The result is taken while the lock is held, since another thread may close the file right
       after. */
    int opened = sink->file != NULL;
    sink_leave(sink);
    return opened;
}

void log_sink_close(log_sink* sink) {
    sink_enter(sink);
    if (sink->file != NULL)
        fclose(sink->file);
    /* The null marks the sink as closed, so a second close does nothing and later writes are
       dropped. */
    sink->file = NULL;
    sink_leave(sink);
}

void log_sink_vwrite(log_sink* sink, const char* format, va_list args) {
    sink_enter(sink);
    if (sink->file != NULL) {
        if (sink->options & LOG_SINK_TIME_STAMPED) {
            /* Roomy: a host may have set a locale whose "%X" is longer than HH:MM:SS. */
            char stamp[64] = "";
            time_t now = time(NULL);
            struct tm local;
            /* A failed strftime leaves the array's contents undefined, so the stamp is emptied and
               the line begins with "[] ". */
            if (localtime_r(&now, &local) == NULL ||
                strftime(stamp, sizeof stamp, "%X", &local) == 0)
                stamp[0] = '\0';
            fprintf(sink->file, "[%s] ", stamp);
        }
        vfprintf(sink->file, format, args);
        if (sink->options & LOG_SINK_TIME_STAMPED)
            fputc('\n', sink->file);
        if (sink->options & LOG_SINK_FLUSHED)
            fflush(sink->file);
    }
    sink_leave(sink);
}

/* Any function of this file lies in the plugin's own mapping: the helper is linked into each
   plugin, not shared between them. */
static int find_module(Dl_info* info) {
    return dladdr((void*)&find_module, info) != 0;
}

size_t plugin_folder(char* buffer, size_t size) {
    if (buffer == NULL || size == 0)
        return 0;
    buffer[0] = '\0';
    Dl_info info;
    char resolved[PATH_MAX];
    if (!find_module(&info) || info.dli_fname == NULL || realpath(info.dli_fname, resolved) == NULL)
        return 0;
    char* slash = strrchr(resolved, '/');
    if (slash == NULL)
        return 0;
    /* The slash is kept. For "/opt/p/a.so" the length is 7, and the buffer needs at least 8 bytes
       for the terminator. */
    size_t length = (size_t)(slash - resolved) + 1;
    if (length >= size)
        return 0;
    memcpy(buffer, resolved, length);
    buffer[length] = '\0';
    return length;
}

void* plugin_module_base(void) {
    Dl_info info;
    return find_module(&info) ? info.dli_fbase : NULL;
}
