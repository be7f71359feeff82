/* What the raw adapter plugin needs of the desktop beyond the shared controller helper: message
 * boxes. */
#ifndef RAW_ADAPTER_PLATFORM_H
#define RAW_ADAPTER_PLATFORM_H

enum message_box_icon { MESSAGE_BOX_WARNING, MESSAGE_BOX_INFORMATION };

/* Shows a message to the user; without a desktop dialog it becomes a line on the standard error
   stream, headed by its title. */
void message_box(void* owner, const char* text, const char* title, enum message_box_icon icon);

#endif
