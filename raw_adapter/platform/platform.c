/* The raw adapter plugin's lock, module lookup and message boxes on Linux. */
#define _GNU_SOURCE
#include "platform.h"

#include <dlfcn.h>
#include <stdio.h>

void critical_create(critical_section* lock) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(lock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void critical_delete(critical_section* lock) {
    pthread_mutex_destroy(lock);
}
void critical_enter(critical_section* lock) {
    pthread_mutex_lock(lock);
}
void critical_leave(critical_section* lock) {
    pthread_mutex_unlock(lock);
}

void* module_instance(void) {
    Dl_info info;
    if (dladdr((void*)&module_instance, &info) == 0)
        return NULL;
    return info.dli_fbase;
}

void message_box(void* owner, const char* text, const char* title, enum message_box_icon icon) {
    /* There is no window of ours to attach a dialog to, so the owner only matters on a desktop. */
    (void)owner;
    const char* kind = icon == MESSAGE_BOX_WARNING ? "warning" : "information";
    fprintf(stderr, "[%s] %s: %s\n", kind, title, text);
    fflush(stderr);
}
