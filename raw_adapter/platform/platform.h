/* What the raw adapter plugin needs of the operating system: its lock, its module and message
 * boxes. */
#ifndef RAW_ADAPTER_PLATFORM_H
#define RAW_ADAPTER_PLATFORM_H

#include <pthread.h>

/* A lock that the thread holding it may take again, as the host's threads expect. */
typedef pthread_mutex_t critical_section;

void critical_create(critical_section* lock);
void critical_delete(critical_section* lock);
void critical_enter(critical_section* lock);
void critical_leave(critical_section* lock);

/* The base address of this plugin's mapped file, or null when it cannot be found. */
void* module_instance(void);

enum message_box_icon { MESSAGE_BOX_WARNING, MESSAGE_BOX_INFORMATION };

/* Shows a message to the user; without a desktop dialog it becomes a line on the standard error
   stream, headed by its title. */
void message_box(void* owner, const char* text, const char* title, enum message_box_icon icon);

#endif
