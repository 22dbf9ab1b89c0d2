// POSIX rendering of the platform layer: the only source of the POSIX build
// that includes system headers.
#include "platform/platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace nx::platform {

const char DIRECTORY_SEPARATOR = '/';
const char LINE_END[] = "\n";

intptr_t start_thread(ThreadBody body, int32_t argument) {
    try {
        std::thread thread(body, argument);
        intptr_t handle = static_cast<intptr_t>(thread.native_handle());
        thread.detach();
        return handle != 0 ? handle : 1;
    } catch (...) {
        return 0;
    }
}

static void posix_sleep(int32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

static LocalTime posix_local_time() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

static int64_t posix_utc_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

static int64_t posix_steady_milliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

static const TimeOperations NATIVE_TIME_OPERATIONS = {posix_sleep, posix_utc_seconds, posix_local_time,
                                                      posix_steady_milliseconds, wait_past_in_real_time};

const TimeOperations& native_time_operations() { return NATIVE_TIME_OPERATIONS; }

int32_t current_directory(char* buffer, int32_t capacity) {
    if (capacity <= 0) return 0;
    if (getcwd(buffer, static_cast<size_t>(capacity)) == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(std::strlen(buffer));
}

bool separates_path(char c) { return c == '/'; }

bool link_target(const char* path, char* buffer, int32_t capacity) {
    struct stat info {};
    if (lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) return false;
    size_t length = std::strlen(resolved);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(buffer, resolved, length + 1);
    return true;
}

bool short_path(const char* path, char* buffer, int32_t capacity) {
    size_t length = std::strlen(path);
    struct stat info {};
    if (stat(path, &info) != 0 || length + 1 > static_cast<size_t>(capacity)) return false;
    std::memmove(buffer, path, length + 1);
    return true;
}

static char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_ignoring_case(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    if (a_length < 0) a_length = 0;
    if (b_length < 0) b_length = 0;
    if (a_length != b_length) return false;
    for (int32_t i = 0; i < a_length; ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

bool names_device(const char*, int32_t) { return false; }

// FNV-1a over the folded characters.
uint32_t hash_ignoring_case(const char* text, int32_t length) {
    uint32_t hash = 2166136261u;
    for (int32_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(fold(text[i]))) * 16777619u;
    return hash;
}

// ---- Files ----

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

static int descriptor(FileHandle file) { return static_cast<int>(file - 1); }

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

// ---- Environment and the message log ----

bool environment_variable(const char* name, char* buffer, int32_t capacity) {
    const char* value = std::getenv(name);
    if (value == nullptr || capacity <= 0) return false;
    size_t length = std::strlen(value);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(buffer, value, length + 1);
    return true;
}

static bool write_all(int fd, const char* bytes, int32_t count) {
    while (count > 0) {
        ssize_t n = ::write(fd, bytes, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<int32_t>(n);
    }
    return true;
}

bool append_to_file(const char* path, const char* bytes, int32_t count) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = write_all(fd, bytes, count);
    return ::close(fd) == 0 && written;
}

void write_standard_error(const char* bytes, int32_t count) {
    if (!write_all(2, bytes, count)) { /* nowhere else to tell */
    }
}

// ---- The library's own files beside the coupling's: recordings ----

bool make_private_folder(const char* path) { return ::mkdir(path, 0700) == 0; }

FileHandle open_private_append(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return NO_FILE;
    return static_cast<FileHandle>(fd) + 1;
}

bool append_private(FileHandle file, const char* bytes, int32_t count) {
    return file != NO_FILE && write_all(descriptor(file), bytes, count);
}

void close_private(FileHandle file) {
    if (file != NO_FILE) ::close(descriptor(file));
}

bool copy_to_private_file(const char* from, const char* to) {
    int source = ::open(from, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (source < 0) return false;
    struct stat info {};
    if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(source);
        return false;
    }
    int target = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
    bool copied = target >= 0;
    char buffer[16384];
    while (copied) {
        ssize_t n = ::read(source, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            copied = n == 0;
            break;
        }
        copied = write_all(target, buffer, static_cast<int32_t>(n));
    }
    ::close(source);
    if (target >= 0 && ::close(target) != 0) copied = false;
    return copied;
}

uint64_t current_thread_id() { return static_cast<uint64_t>(syscall(SYS_gettid)); }

int64_t steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- Processes ----

// Started processes live in a fixed table; a handle is a 1-based position in it.
struct ChildProcess {
    std::atomic<pid_t> pid{0};  // 0: entry free
    std::atomic<bool> ended{false};
};
constexpr int32_t MAX_CHILDREN = 32;
static ChildProcess children[MAX_CHILDREN];

static ChildProcess* child_of(ProcessHandle process) {
    if (process < 1 || process > MAX_CHILDREN) return nullptr;
    return &children[process - 1];
}

static ProcessHandle record_child(pid_t pid) {
    for (int32_t i = 0; i < MAX_CHILDREN; ++i) {
        pid_t expected = 0;
        if (children[i].pid.compare_exchange_strong(expected, pid)) {
            children[i].ended.store(false);
            return i + 1;
        }
    }
    return 0;
}

// ---- Between fork and exec: async-signal-safe calls only, nothing allocated ----

static bool close_range_of(unsigned first, unsigned last) {
    if (first > last) return true;
#ifdef SYS_close_range
    return syscall(SYS_close_range, first, last, 0) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

static int descriptor_number(const char* name) {
    if (*name == '\0') return -1;
    int number = 0;
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9' || number > 100000000) return -1;
        number = number * 10 + (*name - '0');
    }
    return number;
}

// One pass over the listing of /proc/self/fd, closing every descriptor from 3
// up but keep and the listing's own. The number closed, or -1 when the listing
// cannot be read.
static int close_listed_descriptors_once(int listing, int keep) {
    if (lseek(listing, 0, SEEK_SET) != 0) return -1;
    alignas(8) char entries[4096];
    int closed = 0;
    for (;;) {
        long got = syscall(SYS_getdents64, listing, entries, sizeof entries);
        if (got < 0) return -1;
        if (got == 0) return closed;
        // Each entry: inode (8 bytes), offset (8), entry length (2), type (1), name.
        for (long at = 0; at + 19 < got;) {
            unsigned short length = 0;
            std::memcpy(&length, entries + at + 16, sizeof length);
            if (length == 0) return -1;
            int fd = descriptor_number(entries + at + 19);
            at += length;
            if (fd < 3 || fd == keep || fd == listing) continue;
            ::close(fd);
            ++closed;
        }
    }
}

// Closes every descriptor from 3 up except keep (none when below 3).
static void close_descriptors_but(int keep) {
    if (keep < 3) {
        if (close_range_of(3, ~0U)) return;
    } else {
        unsigned kept = static_cast<unsigned>(keep);
        if (close_range_of(3, kept - 1) && close_range_of(kept + 1, ~0U)) return;
    }
    // No close_range: the descriptors the process really has, listed by the
    // kernel. Closing may disturb the listing, so it is read again until a
    // pass finds nothing more to close.
    int listing = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing >= 0) {
        // Bounded all the same: a pass only finds descriptors still open.
        int closed = -1;
        for (int pass = 0; pass < 64; ++pass) {
            closed = close_listed_descriptors_once(listing, keep);
            if (closed <= 0) break;
        }
        ::close(listing);
        if (closed == 0) return;
    }
    // No listing either: every number below the process's descriptor limit.
    constexpr rlim_t MOST_DESCRIPTORS = 1 << 20;
    struct rlimit limit {};
    rlim_t last = MOST_DESCRIPTORS;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < last)
        last = limit.rlim_cur;
    for (rlim_t fd = 3; fd < last; ++fd)
        if (static_cast<int>(fd) != keep) ::close(static_cast<int>(fd));
}

// Every signal back to its default action: the host's handlers and ignored
// signals are its own, not the engine's.
static void reset_signal_actions() {
#ifdef _NSIG
    constexpr int SIGNAL_LIMIT = _NSIG;
#else
    constexpr int SIGNAL_LIMIT = NSIG;
#endif
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int number = 1; number < SIGNAL_LIMIT; ++number) {
        if (number == SIGKILL || number == SIGSTOP) continue;
        // The C library keeps a few signals for itself and refuses them: harmless.
        sigaction(number, &standard, nullptr);
    }
}

// No signal blocked: the host's mask is its own.
static void unblock_signals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Ends the process and every process of its group (the group it leads).
static void end_process_group(pid_t pid) {
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

// Tells the parent through the report pipe why the child cannot become the program.
[[noreturn]] static void report_failure(int report) {
    int error = errno;
    if (::write(report, &error, sizeof error) < 0) { /* nothing more to tell */
    }
    _exit(127);
}

// The child of vfork: it shares the parent's memory until execve, so it only
// makes async-signal-safe calls on what the parent prepared, and ends in
// execve or _exit.
[[noreturn]] static void become_program(const char* program, char* const* argv, char* const* envp, int report,
                                        pid_t parent) {
    // The standard streams are replaced below: a report end among them moves up first.
    if (report <= 2) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    reset_signal_actions();
    // The engine ends with the thread that started it: the library's launcher
    // thread, which never ends, so with the library's process. A parent that
    // died before this took hold would never send the signal.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_failure(report);
    if (getppid() != parent) _exit(127);
    // A session, and so a process group, of its own: a stop ends the group,
    // whatever the engine started.
    setsid();
    if (setpriority(PRIO_PROCESS, 0, 19) != 0) { /* the child runs all the same */
    }
    int null_device = ::open("/dev/null", O_RDWR);
    if (null_device >= 0) {
        dup2(null_device, 0);
        dup2(null_device, 1);
        dup2(null_device, 2);
    }
    // No other descriptor is inherited, however high its number.
    close_descriptors_but(report);
    unblock_signals();
    execve(program, argv, envp);
    report_failure(report);
}

ProcessHandle start_process(const char* program, const char* arguments) {
    // Everything the child touches is made ready here, before vfork: argv[0]
    // is the program as given (blanks and all); only the argument text is
    // split, as Windows would split it.
    constexpr int32_t ARGV_CAPACITY = 256;
    static thread_local char argument_chars[2200];
    char* argv[ARGV_CAPACITY + 1];
    argv[0] = const_cast<char*>(program);
    if (split_command_line(arguments, argument_chars, sizeof argument_chars, argv + 1, ARGV_CAPACITY) < 0) return 0;
    char* const* envp = ::environ;
    const pid_t parent = getpid();

    // A close-on-exec pipe tells the parent whether exec succeeded.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return 0;
    // Signals stay blocked from the vfork until the child has reset them, so
    // that none of the host's handlers ever runs in the child.
    sigset_t every_signal, previous_mask;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_SETMASK, &every_signal, &previous_mask);
    // vfork copies nothing of the host, however much memory it holds; this
    // thread waits until the child has called execve or _exit.
    pid_t pid = vfork();
    if (pid == 0) become_program(program, argv, envp, report[1], parent);
    pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return 0;
    }
    ::close(report[1]);
    int error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got > 0) {
        waitpid(pid, nullptr, 0);
        return 0;
    }
    ProcessHandle handle = record_child(pid);
    if (handle == 0) {
        end_process_group(pid);
        waitpid(pid, nullptr, 0);
    }
    return handle;
}

bool process_ended(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr || child->pid.load() == 0 || child->ended.load()) return true;
    int status = 0;
    pid_t got = waitpid(child->pid.load(), &status, WNOHANG);
    if (got == child->pid.load() || (got < 0 && errno == ECHILD)) child->ended.store(true);
    return child->ended.load();
}

bool wait_for_process_end(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr || child->pid.load() == 0 || child->ended.load()) return true;
    // A host that ignores SIGCHLD lets the system reap its children: a blocking
    // wait would then last until every child of the host has ended.
    struct sigaction child_signal {};
    if (sigaction(SIGCHLD, nullptr, &child_signal) != 0 || child_signal.sa_handler == SIG_IGN ||
        (child_signal.sa_flags & SA_NOCLDWAIT) != 0)
        return false;
    // Left unreaped (WNOWAIT): the pid stays this child's until process_ended reaps it.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(child->pid.load()), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR) break;  // ECHILD: reaped by the host; process_ended sees it
    }
    return true;
}

void terminate_process(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    // An ended child is already reaped: its pid may belong to another process now.
    if (child != nullptr && child->pid.load() != 0 && !child->ended.load()) end_process_group(child->pid.load());
}

void release_process(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr || child->pid.load() == 0) return;
    if (!child->ended.load()) {
        end_process_group(child->pid.load());
        waitpid(child->pid.load(), nullptr, 0);
    }
    child->pid.store(0);
}

}  // namespace nx::platform
