#include "telemetry/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telemetry {

int open_log_for_append(const char* path) noexcept {
    // O_NONBLOCK: a FIFO put in the file's place answers at once instead of holding the writer.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat info {};
    bool usable = ::fstat(fd, &info) == 0;
    if (usable && (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())) {
        usable = false;
        errno = EPERM;
    }
    if (usable && (info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) usable = false;
    // Regular-file writes never block; clearing the flag keeps the descriptor's other users
    // (standard error) from seeing EAGAIN semantics they do not expect.
    if (usable) usable = ::fcntl(fd, F_SETFL, O_APPEND) == 0;
    if (usable) return fd;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

}  // namespace telemetry
