/* The raw adapter plugin's message boxes on Linux. */
#include "platform.h"

#include <stdio.h>

void message_box(void* owner, const char* text, const char* title, enum message_box_icon icon) {
    /* There is no window of ours to attach a dialog to, so the owner only matters on a desktop. */
    (void)owner;
    const char* kind = icon == MESSAGE_BOX_WARNING ? "warning" : "information";
    fprintf(stderr, "[%s] %s: %s\n", kind, title, text);
    fflush(stderr);
}
