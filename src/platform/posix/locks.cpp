// The POSIX lock that keeps a model folder to one coupling: flock on a file
// beside the model, outside the replaceable file table. Part of the POSIX
// rendering of the platform layer.
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nx::platform {

// The file at the name may be removed by the holder letting go between this
// process's open and its lock: a lock on a file no longer at the name is let
// go and the file now there taken, a few times at most.
LockOutcome take_lock(const char* path, LockHandle& lock) {
    constexpr int ATTEMPTS = 8;
    lock = NO_LOCK;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return LockOutcome::unavailable;
        struct stat opened {};
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(fd);
            return LockOutcome::unavailable;
        }
        // flock, not fcntl's locks: those are the process's, so a second taking in
        // one process would succeed, and closing any descriptor of the file would drop them.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            bool taken = errno == EWOULDBLOCK;
            ::close(fd);
            return taken ? LockOutcome::taken : LockOutcome::unavailable;
        }
        struct stat named {};
        if (lstat(path, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
            lock = static_cast<LockHandle>(fd) + 1;
            return LockOutcome::held;
        }
        ::close(fd);
    }
    return LockOutcome::unavailable;
}

// Removed while still locked, so that a process that opened it meanwhile finds
// it gone once it has the lock, and takes the file made anew instead.
void release_lock(const char* path, LockHandle lock) {
    if (lock == NO_LOCK) return;
    int fd = static_cast<int>(lock - 1);
    struct stat opened {
    }, named{};
    if (fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
        ::unlink(path);
    ::close(fd);
}

}  // namespace nx::platform
