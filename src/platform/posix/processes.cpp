// POSIX processes: started without copying the host (vfork), tied to it,
// watched and ended. Part of the POSIX rendering of the platform layer.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

namespace nx::platform {

// Started processes live in a fixed table; a handle is a 1-based position in it.
struct ChildProcess {
    std::atomic<pid_t> pid{0};  // 0: entry free
    std::atomic<bool> ended{false};
    // Its wait status once reaped here; -1 when it was reaped elsewhere.
    std::atomic<int> wait_status{-1};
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
            children[i].wait_status.store(-1);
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

// How the child of vfork is set up: tied to the thread that starts it (the
// engine) or outliving it (the watcher), and what its standard input is.
struct ChildSetting {
    bool tied;
    int input;  // the descriptor that becomes standard input; -1 for /dev/null
};

// The child of vfork: it shares the parent's memory until execve, so it only
// makes async-signal-safe calls on what the parent prepared, and ends in
// execve or _exit.
[[noreturn]] static void become_program(const char* program, char* const* argv, char* const* envp, int report,
                                        pid_t parent, ChildSetting setting) {
    // The standard streams are replaced below: a report end or an input among them moves up first.
    if (report <= 2) report = fcntl(report, F_DUPFD_CLOEXEC, 3);
    if (setting.input >= 0 && setting.input <= 2) setting.input = fcntl(setting.input, F_DUPFD_CLOEXEC, 3);
    reset_signal_actions();
    // The engine ends with the thread that started it: the library's launcher
    // thread, which never ends, so with the library's process. A parent that
    // died before this took hold would never send the signal.
    if (setting.tied && prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_failure(report);
    if (getppid() != parent) _exit(127);
    // A session, and so a process group, of its own: a stop ends the group,
    // whatever the engine started.
    setsid();
    if (setpriority(PRIO_PROCESS, 0, 19) != 0) { /* the child runs all the same */
    }
    int null_device = ::open("/dev/null", O_RDWR);
    if (null_device >= 0) {
        dup2(setting.input >= 0 ? setting.input : null_device, 0);
        dup2(null_device, 1);
        dup2(null_device, 2);
    }
    // No other descriptor is inherited, however high its number.
    close_descriptors_but(report);
    unblock_signals();
    execve(program, argv, envp);
    report_failure(report);
}

static pid_t start_child(const char* program, char* const* argv, ChildSetting setting);

// ---- The watcher: what an engine started ends with the host ----

// The signal that ties an engine to the library's process reaches the engine
// alone: a program it started itself (a wrapper's real engine) would outlive
// a killed host. A watcher process, started once, holds the process group of
// every engine that runs and is told of each through a socket. When the host
// ends in any way, the kernel closes the host's end, and the watcher ends
// every group it still holds, as Windows ends an engine's job with the host.
// The watcher is the system's shell running the fixed script below: nothing
// from outside reaches its text, and the groups come as numbers on its input.
static const char WATCHER_SCRIPT[] =
    "groups=\n"
    "while read -r change group; do\n"
    "  case $change in\n"
    "    +) groups=\"$groups $group\" ;;\n"
    "    -) kept=; for g in $groups; do [ \"$g\" = \"$group\" ] || kept=\"$kept $g\"; done; groups=$kept ;;\n"
    "  esac\n"
    "done\n"
    "for g in $groups; do kill -s KILL -- \"-$g\" 2>/dev/null; done\n";
static const char WATCHER_SHELL[] = "/bin/sh";

static std::mutex watcher_lock;
static int watcher_socket = -1;  // the host's end; -1 when no watcher runs

// Tells the watcher one change: "+" a group to hold, "-" one that has ended.
static bool tell_watcher(char change, pid_t group) {
    char line[32];
    int n = 0;
    line[n++] = change;
    line[n++] = ' ';
    char digits[16];
    int count = 0;
    for (unsigned long value = static_cast<unsigned long>(group); value != 0 || count == 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) line[n++] = digits[--count];
    line[n++] = '\n';
    // MSG_NOSIGNAL: a watcher that has gone is told of by the result, not by SIGPIPE.
    return send(watcher_socket, line, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
}

// Starts the watcher; false when it cannot be started (the engines are then
// tied to the host alone).
static bool start_watcher() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    static char name[] = "nxlink-watch";
    static char option[] = "-c";
    static char script[sizeof WATCHER_SCRIPT];
    std::memcpy(script, WATCHER_SCRIPT, sizeof WATCHER_SCRIPT);
    char* argv[] = {name, option, script, nullptr};
    pid_t watcher = start_child(WATCHER_SHELL, argv, ChildSetting{false, ends[1]});
    ::close(ends[1]);
    if (watcher <= 0) {
        ::close(ends[0]);
        return false;
    }
    // Nobody waits for the watcher: it outlives the host, whose end it waits for.
    watcher_socket = ends[0];
    return true;
}

// The engine's group handed to the watcher, which is started (again) where needed.
static void watch_group(pid_t group) {
    std::lock_guard<std::mutex> hold(watcher_lock);
    if (watcher_socket >= 0 && tell_watcher('+', group)) return;
    if (watcher_socket >= 0) {
        ::close(watcher_socket);
        watcher_socket = -1;
    }
    if (start_watcher()) tell_watcher('+', group);
}

static void forget_group(pid_t group) {
    std::lock_guard<std::mutex> hold(watcher_lock);
    if (watcher_socket >= 0) tell_watcher('-', group);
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
    pid_t pid = start_child(program, argv, ChildSetting{true, -1});
    if (pid <= 0) return 0;
    ProcessHandle handle = record_child(pid);
    if (handle == 0) {
        end_process_group(pid);
        waitpid(pid, nullptr, 0);
        return 0;
    }
    watch_group(pid);
    return handle;
}

// Starts the program as a child of this thread; its pid, or 0 when it could
// not be started (exec failure included).
static pid_t start_child(const char* program, char* const* argv, ChildSetting setting) {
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
    if (pid == 0) become_program(program, argv, envp, report[1], parent, setting);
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
    return pid;
}

bool process_ended(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr || child->pid.load() == 0 || child->ended.load()) return true;
    const pid_t pid = child->pid.load();
    siginfo_t info{};
    int looked = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (looked == 0 && info.si_pid == pid) {
        // What the engine started and left running ends with it, as its job on
        // Windows: the group is ended while the unreaped engine still holds its number.
        kill(-pid, SIGKILL);
        int status = -1;
        if (waitpid(pid, &status, 0) == pid) child->wait_status.store(status);
        child->ended.store(true);
    } else if (looked != 0 && errno == ECHILD) {
        child->ended.store(true);  // reaped by the host
    }
    return child->ended.load();
}

ProcessEnd process_end(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    const int status = child == nullptr || !child->ended.load() ? -1 : child->wait_status.load();
    if (status != -1 && WIFEXITED(status)) return {ProcessEnd::How::exit_code, WEXITSTATUS(status)};
    if (status != -1 && WIFSIGNALED(status)) return {ProcessEnd::How::signal, WTERMSIG(status)};
    return {ProcessEnd::How::unknown, 0};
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
    forget_group(child->pid.load());
    child->pid.store(0);
}

}  // namespace nx::platform
