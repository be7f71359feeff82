/* The configuration window's log text, fed with every line the plugin logs. */
#include "gui.h"

#include <string.h>

char logbuf[LOGBUF_SIZE];
int logbuf_updated;

void write_log(const char* line) {
    size_t used = strlen(logbuf);
    size_t length = strlen(line);
    /* Lines come from a 1024-byte buffer; cap anything else so the trim below always suffices. */
    if (length > LOGBUF_SIZE - LOGBUF_TRIM - 2)
        length = LOGBUF_SIZE - LOGBUF_TRIM - 2;
    if (used > 0)
        logbuf[used++] = '\n';
    logbuf[used] = '\0';
    if (used + length + 1 > LOGBUF_SIZE - 1) {
        /* Drop the oldest part at a fixed cut; the first line left may start mid-line. */
        memmove(logbuf, logbuf + LOGBUF_TRIM, used - LOGBUF_TRIM + 1);
        used -= LOGBUF_TRIM;
    }
    memcpy(logbuf + used, line, length);
    logbuf[used + length] = '\0';
    logbuf_updated = 1;
}
