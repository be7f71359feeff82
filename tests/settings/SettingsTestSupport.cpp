// Log access and read-only folders for the settings tests.
#include "tests/settings/SettingsTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <system_error>

#include "core/PluginFolder.h"
#include "tests/support/LogWatch.h"

namespace settingstest {

namespace {

// Both log functions take the path from here, so an offset from logSize fits the text that
// logSince reads.
std::filesystem::path logPath() {
    return testsupport::processLogFile();
}

bool setImmutable(const std::filesystem::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // The current flags are read first so that only the immutable bit changes. A file system
    // without these flags makes the call fail, and the result is false.
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

bool canCreateFileIn(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "probe";
    // O_EXCL demands a new file, so success proves that the folder accepts one.
    const int fd = ::open(probe.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

} // namespace

std::uintmax_t logSize() {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(logPath(), ec);
    // A log that cannot be measured counts as empty, so a later logSince(0) returns all of it.
    return ec ? 0 : size;
}

std::string logSince(std::uintmax_t offset) {
    const std::string text = testsupport::readFile(logPath());
    // With the text "abcdef", offset 4 gives "ef" and offset 6 or more gives an empty string.
    return offset < text.size() ? text.substr(offset) : std::string();
}

bool makeReadOnly(const std::filesystem::path& folder) {
    // Root ignores permission bits, so it needs the immutable flag instead.
    if (geteuid() == 0)
        setImmutable(folder, true);
    else
        std::filesystem::permissions(folder, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    // The outcome is judged by trying to create a file, not by the calls above. If that still
    // works, the change is undone and the caller gets false.
    if (!canCreateFileIn(folder))
        return true;
    makeWritable(folder);
    return false;
}

void makeWritable(const std::filesystem::path& folder) {
    // The flag must go first, because the permissions of an immutable folder cannot be changed.
    if (geteuid() == 0)
        setImmutable(folder, false);
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
}

} // namespace settingstest
