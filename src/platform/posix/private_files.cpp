// POSIX files of the library's own beside the coupling's (recordings): made for
// the user alone, outside the replaceable file table. Part of the POSIX
// rendering of the platform layer.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

namespace nx::platform {

// An existing folder also gives false, since mkdir then fails with EEXIST.
bool make_private_folder(const char* path) { return ::mkdir(path, 0700) == 0; }

FileHandle open_private_append(const char* path) {
    // The mode 0600 counts only when the file is created; one already there keeps its permissions.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return NO_FILE;
    return static_cast<FileHandle>(fd) + 1;
}

bool name_taken(const char* path) {
    struct stat named {};
    // lstat, not stat: a link whose target is missing still occupies the name.
    return lstat(path, &named) == 0;
}

bool append_private(FileHandle file, const char* bytes, int32_t count) {
    return file != NO_FILE && file_operations().write(file, bytes, count);
}

void close_private(FileHandle file) {
    if (file != NO_FILE) ::close(descriptor(file));
}

bool copy_to_private_file(const char* from, const char* to) {
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the fstat below then
    // turns it away.
    int source = ::open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (source < 0) return false;
    struct stat info {};
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(source);
        return false;
    }
    // An existing target is emptied here, and a copy that fails later leaves it partly written.
    int target = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    bool copied = target >= 0;
    char buffer[16384];
    while (copied) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // 0 is the end of the source and completes the copy; a negative result fails it.
            copied = n == 0;
            break;
        }
        // The write takes a handle, so descriptor 5 is passed as 6.
        copied = file_operations().write(static_cast<FileHandle>(target) + 1, buffer, static_cast<int32_t>(n));
    }
    ::close(source);
    // Some file systems report a failed write only at close, so its result counts.
    if (target >= 0 && ::close(target) != 0) copied = false;
    return copied;
}

}  // namespace nx::platform
