/* The SDL controller plugin's folder creation, folder test and file replacement on Linux. */
#include "platform.h"

#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

/* Wraps mkdir, fstat and a write, sync and rename sequence; replace_file reports the first error
   it meets, closes the stream even then, and removes its temporary file. */
void make_folder(const char* path) {
    mkdir(path, 0777);
}

int file_is_folder(FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

int replace_file(const char* path, const char* data, size_t size) {
    char temp[PATH_MAX + 8];
    int length = snprintf(temp, sizeof temp, "%s.tmp", path);
    if (length < 0 || (size_t)length >= sizeof temp)
        return ENAMETOOLONG;
    errno = 0;
    FILE* file = fopen(temp, "wb");
    if (file == NULL)
        return errno ? errno : EIO;
    int error = 0;
    if (fwrite(data, 1, size, file) != size)
        error = errno ? errno : EIO;
    if (fflush(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    /* The data must reach the disk before the rename, or a crash could leave the name on an
       incomplete file. EINVAL is let through: such a file does not support syncing. */
    if (error == 0 && fsync(fileno(file)) != 0 && errno != EINVAL)
        error = errno;
    if (fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error == 0 && rename(temp, path) != 0)
        error = errno ? errno : EIO;
    if (error != 0)
        remove(temp);
    return error;
}
