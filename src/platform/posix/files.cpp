// POSIX files: the native file operations (opens that keep to regular files
// and never follow a link to write, renames that last, listings into a buffer
// of our own). Part of the POSIX rendering of the platform layer.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <shared_mutex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/descriptors.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nx::platform {

// ---- The model's folder, held open ----

// A file directly in the held folder is reached by its name relative to the
// folder's descriptor: the kernel then walks one component instead of the
// whole path, which on a fast file system is a good part of each call. Only an
// absolute folder is held, so that a host changing its current folder changes
// nothing. hold_folder swaps the folder in place under the exclusive lock; the
// file operations take it shared, so they never wait on each other.
struct HeldFolder {
    std::shared_mutex lock;
    int fd = -1;
    char path[4096];  // ends with the separator
    size_t length = 0;
};
static HeldFolder held;

// The held folder left as it is while a call uses it.
using FolderHold = std::shared_lock<std::shared_mutex>;

// A path as the calls below use it, under a hold: the held folder and the name
// in it, or the whole path (relative to the current folder) when it lies elsewhere.
class FolderPath {
public:
    FolderPath(const char* path, const FolderHold&) : name_(path) {
        if (held.length == 0 || std::strncmp(path, held.path, held.length) != 0) return;
        const char* name = path + held.length;
        if (*name == '\0' || std::strchr(name, '/') != nullptr) return;
        folder_ = held.fd;
        name_ = name;
    }
    int folder() const { return folder_; }
    const char* name() const { return name_; }
    bool in_held_folder() const { return folder_ != AT_FDCWD; }

private:
    int folder_ = AT_FDCWD;
    const char* name_;
};

void hold_folder(const char* folder) {
    size_t length = std::strlen(folder);
    while (length > 1 && folder[length - 1] == '/') --length;
    int fd = -1;
    if (folder[0] == '/' && length + 2 <= sizeof held.path) {
        char name[sizeof held.path];
        std::memcpy(name, folder, length);
        name[length] = '\0';
        fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    std::unique_lock<std::shared_mutex> hold(held.lock);
    if (fd < 0) {
        held.length = 0;
        return;
    }
    // The held descriptor keeps its number: replaced in one step, never closed.
    if (held.fd < 0) {
        held.fd = fd;
    } else {
        dup3(fd, held.fd, O_CLOEXEC);
        ::close(fd);
    }
    std::memcpy(held.path, folder, length);
    if (held.path[length - 1] != '/') held.path[length++] = '/';
    held.length = length;
}

// Opens with the flags, without blocking on a FIFO; only a regular file,
// looked at on the descriptor itself, is kept. O_NONBLOCK changes nothing on
// a regular file, so it stays set.
static int open_regular(const FolderPath& path, int flags) {
    int fd = ::openat(path.folder(), path.name(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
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
static int create_anew(const FolderPath& path) {
    constexpr int CREATE = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    int fd = ::openat(path.folder(), path.name(), CREATE, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    struct stat named {};
    if (fstatat(path.folder(), path.name(), &named, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(named.st_mode) && !S_ISLNK(named.st_mode)) return -1;
        if (::unlinkat(path.folder(), path.name(), 0) != 0 && errno != ENOENT) return -1;
    }
    return ::openat(path.folder(), path.name(), CREATE, 0666);
}

// Appends to the file of the name, created when missing, never through a link.
static int open_to_append(const FolderPath& path) {
    int fd = ::openat(path.folder(), path.name(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
    return open_regular(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
}

static FileHandle posix_open(const char* file, OpenMode mode) {
    const FolderHold hold(held.lock);
    const FolderPath path(file, hold);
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
static bool rename_no_replace(const FolderPath& from, const FolderPath& to) {
#ifdef SYS_renameat2
    return syscall(SYS_renameat2, from.folder(), from.name(), to.folder(), to.name(), RENAME_NOREPLACE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

static bool posix_flush_folder(const char* path) {
    const FolderHold hold(held.lock);
    const FolderPath file(path, hold);
    // The held folder's own descriptor is synchronised as it is.
    int fd = file.in_held_folder() ? file.folder() : -1;
    if (fd < 0) {
        char folder[4096];
        const char* slash = std::strrchr(path, '/');
        size_t length = slash == nullptr ? 0 : static_cast<size_t>(slash - path);
        if (length + 1 > sizeof folder) return false;
        if (slash == nullptr) {
            std::strcpy(folder, ".");
        } else if (length == 0) {
            std::strcpy(folder, "/");
        } else {
            std::memcpy(folder, path, length);
            folder[length] = '\0';
        }
        fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
    }
    bool flushed = false;
    for (;;) {
        if (fsync(fd) == 0) {
            flushed = true;
            break;
        }
        // A file system that cannot synchronise (EINVAL) keeps nothing back to wait for.
        if (errno != EINTR) {
            flushed = errno == EINVAL;
            break;
        }
    }
    if (!file.in_held_folder()) ::close(fd);
    return flushed;
}

static bool posix_rename(const char* from_path, const char* to_path, bool replace) {
    const FolderHold hold(held.lock);
    const FolderPath from(from_path, hold), to(to_path, hold);
    if (replace) return ::renameat(from.folder(), from.name(), to.folder(), to.name()) == 0;
    if (rename_no_replace(from, to)) return true;
    // Only a kernel or file system that cannot refuse to replace gets the hard
    // link, which fails when the target exists; any other failure (EEXIST
    // above all) stands.
    if (errno != ENOSYS && errno != EINVAL) return false;
    if (::linkat(from.folder(), from.name(), to.folder(), to.name(), 0) != 0) return false;
    return ::unlinkat(from.folder(), from.name(), 0) == 0;
}

static bool posix_remove(const char* path) {
    const FolderHold hold(held.lock);
    const FolderPath file(path, hold);
    return ::unlinkat(file.folder(), file.name(), 0) == 0;
}

static FileKind kind_at(int folder, const char* name) {
    struct stat info {};
    if (fstatat(folder, name, &info, 0) != 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? FileKind::missing : FileKind::unknown;
    if (S_ISREG(info.st_mode)) return FileKind::regular;
    return S_ISDIR(info.st_mode) ? FileKind::directory : FileKind::other;
}

static FileKind posix_kind(const char* path) {
    const FolderHold hold(held.lock);
    const FolderPath file(path, hold);
    return kind_at(file.folder(), file.name());
}

// The kind of a listed entry: from the listing itself where it tells, else
// (a link, or a file system that does not say) looked up by its name in the
// listed folder.
static FileKind entry_kind(int listing, const char* name, unsigned char type) {
    if (type == DT_REG) return FileKind::regular;
    if (type == DT_DIR) return FileKind::directory;
    if (type != DT_LNK && type != DT_UNKNOWN) return FileKind::other;
    return kind_at(listing, name);
}

static bool is_dot_entry(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A descriptor of its own for the folder's listing: the held folder's
// descriptor is shared, and a listing moves its position.
static int open_listing(const char* folder) {
    if (folder[0] == '\0') folder = ".";
    char with_separator[4096];
    size_t length = std::strlen(folder);
    if (length + 2 > sizeof with_separator) return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::memcpy(with_separator, folder, length);
    if (length > 0 && folder[length - 1] != '/') with_separator[length++] = '/';
    with_separator[length] = '\0';
    {
        const FolderHold hold(held.lock);
        if (held.length != 0 && held.length == length && std::memcmp(with_separator, held.path, length) == 0)
            return ::openat(held.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    return ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

static bool posix_list(const char* folder, FolderEntryVisitor each_entry, void* context) {
    int listing = open_listing(folder);
    if (listing < 0) return false;
#ifdef SYS_getdents64
    // Listed by the kernel into a buffer of our own: opendir would take its
    // buffer from the heap at every calculation.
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
            if (!is_dot_entry(name)) each_entry(context, name, entry_kind(listing, name, type));
            at += length;
        }
    }
    ::close(listing);
    return whole;
#else
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return false;
    }
    while (dirent* entry = readdir(entries))
        if (!is_dot_entry(entry->d_name))
            each_entry(context, entry->d_name, entry_kind(listing, entry->d_name, entry->d_type));
    closedir(entries);
    return true;
#endif
}

static const FileOperations NATIVE_OPERATIONS = {
    posix_open,   posix_read,   posix_write, posix_truncate_here, posix_flush,        posix_close,
    posix_rename, posix_remove, posix_kind,  posix_list,          posix_flush_folder,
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
