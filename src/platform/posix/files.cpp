// POSIX files: the native file operations (opens that keep to regular files
// and never follow a link to write, renames that last, listings into a buffer
// of our own). Part of the POSIX rendering of the platform layer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nx::platform {

// Opens with the flags, without blocking on a FIFO; only a regular file,
// looked at on the descriptor itself, is kept. O_NONBLOCK changes nothing on
// a regular file, so it stays set.
static int open_regular(const char* path, int flags) {
    int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A file made anew: a file or a link that stood at the name is removed first
// (a folder, a FIFO or a device is left and fails the open), and O_EXCL with
// O_NOFOLLOW makes sure the file opened is the one just created, whatever was
// put at the name meanwhile, so that nothing else is written.
// A missing name, the usual case, costs the one open.
static int create_anew(const char* path) {
    constexpr int CREATE = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path, CREATE, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat named {};
    if (lstat(path, &named) == 0) {
        if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) return -1;
        if (::unlink(path) != 0 && errno != ENOENT) return -1;
    }
    return ::open(path, CREATE, 0666);
}

// Appends to the file of the name, created when missing, never through a link.
static int open_to_append(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    return open_regular(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
}

static FileHandle posix_open(const char* path, OpenMode mode) {
    int fd = -1;
    switch (mode) {
        // The model text file is read through a link when it is one: that is the user's own choice.
        case OpenMode::read_existing: fd = open_regular(path, O_RDONLY); break;
        case OpenMode::read_or_create: fd = open_regular(path, O_RDONLY | O_CREAT | O_NOFOLLOW); break;
        case OpenMode::update_existing: fd = open_regular(path, O_RDWR | O_NOFOLLOW); break;
        case OpenMode::update_or_create: fd = open_regular(path, O_RDWR | O_CREAT | O_NOFOLLOW); break;
        case OpenMode::append: fd = open_to_append(path); break;
        case OpenMode::replace: fd = create_anew(path); break;
    }
    if (fd < 0) return NO_FILE;
    return static_cast<FileHandle>(fd) + 1;  // 0 stays "no file"
}

static int32_t posix_read(FileHandle file, char* buffer, int32_t capacity) {
    for (;;) {
        ssize_t n = ::read(descriptor(file), buffer, static_cast<size_t>(capacity));
        if (n >= 0) return static_cast<int32_t>(n);
        if (errno != EINTR) return -1;
    }
}

static bool posix_write(FileHandle file, const char* bytes, int32_t count) {
    while (count > 0) {
        ssize_t n = ::write(descriptor(file), bytes, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<int32_t>(n);
    }
    return true;
}

static bool posix_truncate_here(FileHandle file) {
    off_t at = lseek(descriptor(file), 0, SEEK_CUR);
    return at >= 0 && ftruncate(descriptor(file), at) == 0;
}

static bool posix_flush(FileHandle file) {
    for (;;) {
        if (fsync(descriptor(file)) == 0) return true;
        if (errno == EINTR) continue;
        // A file system that cannot synchronise (EINVAL) keeps nothing back to wait for.
        return errno == EINVAL;
    }
}

static bool posix_close(FileHandle file) { return ::close(descriptor(file)) == 0; }

// True when the kernel renamed; false with errno set otherwise (ENOSYS where
// the kernel or the build has no renameat2).
static bool rename_no_replace(const char* from, const char* to) {
#ifdef SYS_renameat2
    return syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

// Makes the folder's entries (a rename, a removal) reach the disk. A folder
// that cannot be opened or synchronised is left as it is.
static void flush_folder_of(const char* path) {
    char folder[4096];
    const char* slash = std::strrchr(path, '/');
    size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
    if (length + 1 > sizeof folder) return;
    if (slash == nullptr) {
        std::strcpy(folder, ".");
    } else if (length == 0) {
        std::strcpy(folder, "/");
    } else {
        std::memcpy(folder, path, length);
        folder[length] = '\0';
    }
    int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

static bool posix_rename(const char* from, const char* to, bool replace) {
    if (replace) {
        if (::rename(from, to) != 0) return false;
        flush_folder_of(to);
        return true;
    }
    if (rename_no_replace(from, to)) return true;
    // Only a kernel or file system that cannot refuse to replace gets the hard
    // link, which fails when the target exists; any other failure (EEXIST
    // above all) stands.
    if (errno != ENOSYS && errno != EINVAL) return false;
    if (::link(from, to) != 0) return false;
    return ::unlink(from) == 0;
}

static bool posix_remove(const char* path) { return ::unlink(path) == 0; }

static FileKind posix_kind(const char* path) {
    struct stat info {};
    if (stat(path, &info) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? FileKind::missing : FileKind::unknown;
    if (S_ISREG(info.st_mode)) return FileKind::regular;
    return S_ISDIR(info.st_mode) ? FileKind::directory : FileKind::other;
}

// The kind of a listed entry: from the listing itself where it tells, else
// (a link, or a file system that does not say) looked up by its path.
static FileKind entry_kind(const char* folder, const char* name, unsigned char type) {
    if (type == DT_REG) return FileKind::regular;
    if (type == DT_DIR) return FileKind::directory;
    if (type != DT_LNK && type != DT_UNKNOWN) return FileKind::other;
    char path[8192];
    std::snprintf(path, sizeof path, "%s/%s", folder, name);
    return posix_kind(path);
}

static bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

static bool posix_list(const char* folder, FolderEntryVisitor each_entry, void* context) {
    if (folder[0] == '\0') folder = ".";
#ifdef SYS_getdents64
    // Listed by the kernel into a buffer of our own: opendir would take its
    // buffer from the heap at every calculation.
    int listing = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return false;
    alignas(8) char entries[8192];
    bool whole = true;
    for (;;) {
        long got = syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        // Each entry: inode (8 bytes), offset (8), entry length (2), type (1), name.
        for (long at = 0; at + 19 < got;) {
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            if (length == 0) break;
            const char* name = entries + at + 19;
            unsigned char type = static_cast<unsigned char>(entries[at + 18]);
            if (!is_dot_entry(name)) each_entry(context, name, entry_kind(folder, name, type));
            at += length;
        }
    }
    ::close(listing);
    return whole;
#else
    DIR* listing = opendir(folder);
    if (listing == nullptr) return false;
    while (dirent* entry = readdir(listing))
        if (!is_dot_entry(entry->d_name))
            each_entry(context, entry->d_name, entry_kind(folder, entry->d_name, entry->d_type));
    closedir(listing);
    return true;
#endif
}

static const FileOperations NATIVE_OPERATIONS = {
    posix_open,  posix_read,   posix_write,  posix_truncate_here, posix_flush,
    posix_close, posix_rename, posix_remove, posix_kind,          posix_list,
};

const FileOperations& native_file_operations() { return NATIVE_OPERATIONS; }

bool write_all(int fd, const char* bytes, int32_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<int32_t>(n);
    }
    return true;
}

}  // namespace nx::platform
