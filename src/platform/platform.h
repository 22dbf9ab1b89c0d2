// The library's one door to the operating system. The sources of posix/
// (files, names, private files, processes, time) and platform_win32.cpp
// implement it; the build picks one. No other source file includes
// <windows.h> or POSIX system headers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

namespace nx::platform {

// The directory separator where a path is searched or joined: "\" on Windows, "/" on POSIX.
extern const char DIRECTORY_SEPARATOR;

// ---- Threads and time ----

using ThreadBody = void (*)(int32_t argument);
// Starts a thread that runs body(argument) until the process ends. Returns a
// non-zero handle, or 0 when the thread could not be started.
intptr_t start_thread(ThreadBody body, int32_t argument);

struct LocalTime {
    int32_t year, month, day, hour, minute, second;
};

// A signal one thread raises to wake the threads waiting for it. A waiter takes
// the count first, then tests what it waits for, and only then waits for the
// count to move: a raise in between is never missed. Nothing is allocated.
class Signal {
public:
    uint32_t count() const { return count_.load(std::memory_order_acquire); }
    // Wakes every waiter; call it after changing what they wait for.
    void raise();
    // Returns once the count has moved past seen; no time limit.
    void wait_past(uint32_t seen) const;
    // The same for at most the milliseconds of real time; true when it moved.
    bool wait_past(uint32_t seen, int32_t milliseconds) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable moved_;
    std::atomic<uint32_t> count_{0};
};

// A signal made in place when the library is loaded and never destroyed: the
// library's threads never end and may still wait on it while the process exits.
class LastingSignal {
public:
    LastingSignal() { new (storage_) Signal(); }
    Signal& operator*() { return *std::launder(reinterpret_cast<Signal*>(storage_)); }
    Signal* operator->() { return &**this; }

private:
    alignas(Signal) unsigned char storage_[sizeof(Signal)];
};

// Sleeping and the clocks go through a table that tests may replace, so that
// the library's timed waits can run in virtual time.
struct TimeOperations {
    void (*sleep)(int32_t milliseconds);
    // Current UTC time as whole seconds since 1970-01-01 00:00:00.
    int64_t (*utc_seconds)();
    LocalTime (*local_time)();
    // Milliseconds of a clock that never goes back, from some fixed start.
    int64_t (*steady_milliseconds)();
    // Sleeps as sleep does, but ends as soon as the signal's count moves past
    // seen; true when it did.
    bool (*sleep_unless_signalled)(const Signal& signal, uint32_t seen, int32_t milliseconds);
};

// The operations in force. The library's threads read the table at any time,
// so set_time_operations keeps the table given rather than a copy: it must stay
// in place for as long as a thread may still call through it (a static table).
const TimeOperations& time_operations();
const TimeOperations& native_time_operations();
// The platforms' own sleep_unless_signalled: the signal's wait in real time.
bool wait_past_in_real_time(const Signal& signal, uint32_t seen, int32_t milliseconds);
void set_time_operations(const TimeOperations& operations);
void reset_time_operations();

// Through the operations in force.
void sleep_milliseconds(int32_t milliseconds);
LocalTime local_time();
int64_t utc_seconds();
int64_t steady_milliseconds();
bool sleep_unless_signalled(const Signal& signal, uint32_t seen, int32_t milliseconds);

// ---- Directories, names and paths (paths are C strings here) ----

// Writes the current drive and directory ("C:\work" or "/work") into buffer
// (at most capacity - 1 characters and a terminator); returns its length.
int32_t current_directory(char* buffer, int32_t capacity);
// The path made absolute against the current directory, as a C string in
// buffer; false when that does not fit or cannot be had.
bool absolute_path(const char* path, char* buffer, int32_t capacity);
// True when anything stands at the path, or it cannot be looked at; through
// the file operations in force.
bool file_exists(const char* path);
// True when the path names an existing folder; through the file operations in force.
bool is_directory(const char* path);
// When the path names a symbolic link, writes the full path of the file it
// finally leads to as a C string and returns true; false when it is no link,
// or the file it leads to cannot be named in the buffer.
bool link_target(const char* path, char* buffer, int32_t capacity);
// True when the character ends the folder part of a path: "/" on POSIX; "\",
// "/" and the ":" after a drive letter on Windows.
bool separates_path(char c);
// The short form of an existing file's path, written as a C string; false when
// the file does not exist or no short form can be had. On POSIX the short form
// is the path itself.
bool short_path(const char* path, char* buffer, int32_t capacity);
// True when the two texts are equal ignoring case: the user's default locale on
// Windows, ASCII case folding on POSIX. Blanks count as characters.
bool equal_ignoring_case(const char* a, int32_t a_length, const char* b, int32_t b_length);
// A hash of the text that keeps equal_ignoring_case: texts it finds equal hash
// alike (texts that hash alike may still differ), so that look-ups by name can
// go to a few candidates and confirm each with equal_ignoring_case.
uint32_t hash_ignoring_case(const char* text, int32_t length);

// True when the file name (a last path component) matches the wildcard pattern
// as Windows matches long names: ignoring case, "*" any run, "?" one character.
bool matches_wildcard(const char* pattern, const char* name);
// True when a file name is one that Windows takes for a device in any folder:
// CON, PRN, AUX, NUL, COM1-COM9 or LPT1-LPT9 (the superscript digits 1, 2 and 3
// of the Windows code page count as digits), in any case, with or without an
// extension, blanks before the extension ignored. Portable: the same answer on
// every platform.
bool is_windows_device_name(const char* name, int32_t length);
// True when the file name would name a device here rather than a file: the
// names above on Windows, none on POSIX.
bool names_device(const char* name, int32_t length);

// ---- Files: every operation goes through a table that tests may replace ----

// Only regular files are opened: a folder, a FIFO or a device of the name fails
// the open in every mode, checked on what was opened (without waiting on a
// FIFO), so that nothing of it is read, written or waited for. A file opened to
// be written is never reached through a link: a link at its name fails the
// open, and a file replaced is made anew after what stood at its name is
// removed, so that nothing outside the folder is written.

enum class OpenMode {
    read_existing,     // read; fail when missing
    read_or_create,    // read; a missing file is created empty
    update_existing,   // read and write from the start, keeping the content; fail when missing
    update_or_create,  // read and write from the start, keeping the content; created when missing
    append,            // write at the end; created when missing
    replace,           // write; what stood at the name removed, then created anew, empty
};

using FileHandle = intptr_t;  // 0 stands for no file
constexpr FileHandle NO_FILE = 0;

// What stands at a path. A link counts as what it leads to. unknown: the path
// cannot be looked at (no permission, an I/O error), which says nothing of
// whether anything is there.
enum class FileKind { missing, regular, directory, other, unknown };

// Called once for each entry of a listed folder with the entry's name (a last
// path component) and kind; context is the caller's own.
using FolderEntryVisitor = void (*)(void* context, const char* name, FileKind kind);

struct FileOperations {
    FileHandle (*open)(const char* path, OpenMode mode);
    // Bytes read (0 at end of file), or -1 on an error.
    int32_t (*read)(FileHandle file, char* buffer, int32_t capacity);
    // True when every byte was written.
    bool (*write)(FileHandle file, const char* bytes, int32_t count);
    // Cuts the file at the current write position (after an update).
    bool (*truncate_here)(FileHandle file);
    // Returns once everything written to the file is on the disk.
    bool (*flush)(FileHandle file);
    bool (*close)(FileHandle file);
    // Renames; with replace false an existing target is never replaced. With
    // replace true an existing target gives way in one step (at every moment
    // the target's name holds the old file or the new one). Whether the rename
    // has reached the disk is flush_folder's.
    bool (*rename)(const char* from, const char* to, bool replace);
    bool (*remove)(const char* path);
    // What stands at the path.
    FileKind (*kind)(const char* path);
    // Calls each_entry for every entry of the folder but "." and "..", without
    // taking memory for the listing; an entry may be removed from within
    // each_entry. The folder's path may end with a separator; an empty one is
    // the current folder. False when the folder cannot be listed.
    bool (*list)(const char* folder, FolderEntryVisitor each_entry, void* context);
    // Returns once the entries of the folder holding the path (a rename to
    // the path, a removal) are on the disk; false when they may not be. Where
    // the system writes renames through (Windows), there is nothing to do.
    bool (*flush_folder)(const char* path);
};

// The operations in force. Tests install their own table with set_file_operations
// and put the real one back with reset_file_operations.
const FileOperations& file_operations();
const FileOperations& native_file_operations();
void set_file_operations(const FileOperations& operations);
void reset_file_operations();

// Holds the folder (an absolute path; any other lets go of the one held) open
// until the next call, so that the file operations reach a file directly in it
// by its name in the folder rather than by its whole path. Call it again
// whenever the folder may have been replaced, so that the folder held is the
// one its path names. Nothing is allocated; on Windows it does nothing.
void hold_folder(const char* folder);

// Deletes every regular file of one directory whose name matches the wildcard
// pattern of the last path component ("dir/*.U2P") by matches_wildcard, so
// that a file matched on Windows only through its short (8.3) name is kept.
// A link there goes with the file it leads to (the link alone is removed), and
// a dangling link is removed too; a folder, a FIFO or a device is left.
// Lists and removes through the file operations in force. Returns the number
// of files deleted.
int32_t delete_matching(const char* pattern);

// Deletes the regular files of one folder whose names match one of the
// wildcard patterns (last path components, as delete_matching matches them),
// every file of a pattern before any of the next pattern's, from one listing
// of the folder: the names found for later patterns wait in a fixed table
// (a folder listed again only for names it had no room for). Links go as
// delete_matching takes them. Lists and removes through the file operations
// in force. Returns the number deleted.
int32_t delete_matching_in_order(const char* folder, const char* const* name_patterns, int32_t pattern_count);

// Calls found(path, context) for every regular file of one folder whose name
// matches the wildcard pattern of the last path component by matches_wildcard,
// the path being the pattern's folder part and the name; lists through the file
// operations in force. Returns how many were found.
using FoundFile = void (*)(const char* path, void* context);
int32_t for_each_matching(const char* pattern, FoundFile found, void* context);

// The line end of text files the library writes.
extern const char LINE_END[];

// ---- Environment and the message log ----

// The value of the environment variable as a C string in buffer; false when it
// is not set or does not fit.
bool environment_variable(const char* name, char* buffer, int32_t capacity);
// Appends the bytes to the file in one write, creating the file when it is
// missing; false when that cannot be done. Bypasses the replaceable file table:
// the message log is no file of the coupling's.
bool append_to_file(const char* path, const char* bytes, int32_t count);
// Writes the bytes to the process's standard error stream, if it has one.
void write_standard_error(const char* bytes, int32_t count);

// ---- The library's own files beside the coupling's: recordings ----

// These are made and opened beside the replaceable file table, as the message
// log is, for the user alone; their bytes are written through the file
// operations in force, so that a test can fill the disk under them.

// Creates the folder for the user alone (0700; on Windows an access list that
// gives the owner alone access); false when anything stands at the name
// already or it cannot be made.
bool make_private_folder(const char* path);
// True when anything stands at the name, a link that leads nowhere included.
bool name_taken(const char* path);
// Opens the file for writing at its end, creating it for the user alone;
// NO_FILE when that cannot be done.
FileHandle open_private_append(const char* path);
// Writes the bytes at the end of the file in one system call where the system
// allows, so that a process killed at any moment leaves no line it had written
// half; true when every byte was written.
bool append_private(FileHandle file, const char* bytes, int32_t count);
void close_private(FileHandle file);
// Copies a regular file byte for byte through a fixed buffer into a file made
// for the user alone, replacing one of that name; false when the source is
// missing or no plain file, or a step fails.
bool copy_to_private_file(const char* from, const char* to);
// A number that tells the calling thread from the process's other threads.
uint64_t current_thread_id();
// Microseconds of a clock that never goes back, for reports of how long
// something took (outside the time table: no wait depends on it).
int64_t steady_microseconds();

// ---- The lock that keeps one coupling to a model folder ----

using LockHandle = intptr_t;  // 0 stands for no lock
constexpr LockHandle NO_LOCK = 0;
enum class LockOutcome {
    held,        // the lock is this process's until release_lock, or its end
    taken,       // another process holds it
    unavailable  // the file cannot be made or locked here (rights, a link at its name, no locks on the disk)
};
// Takes the lock of the file at path, making the file when it is missing, and
// never waits. On POSIX an advisory lock (flock) on the file opened without
// following a link; on Windows the file opened without sharing. Either is let go
// by the system when the process ends, however it ends, so a killed host leaves
// it free at once. Two takings in one process exclude each other as two
// processes do. Bypasses the replaceable file table: the lock is no file of
// the coupling's.
LockOutcome take_lock(const char* path, LockHandle& lock);
// Lets go of the lock taken on path and removes the file. (A process killed
// holding it leaves the file, unlocked, on POSIX.)
void release_lock(const char* path, LockHandle lock);

// ---- Processes ----

using ProcessHandle = intptr_t;  // 0 stands for no process
// Starts program with the argument text as a detached process of idle priority
// that inherits no handles, with the host's environment and current directory.
// On Windows the command line is program + " " + arguments (the program quoted
// when it holds a blank) and a window, if the program opens one, is shown
// minimised and not activated. On POSIX the program is executed directly (no
// shell) with argv[0] the program and the rest split from the argument text by
// the Windows rules, in a session of its own at nice 19, standard streams on
// /dev/null. It is started without copying this process (vfork) and is tied to
// it: it ends when this process ends, with every process it started (on
// POSIX a kill signal on the end of the starting thread, which for the
// library's launcher threads is the end of the process, and a watcher process,
// started once, that ends the process group of every program still running
// once this process has ended in any way; on Windows a job object closed with
// the process).
// Returns 0 when the program could not be started (exec failure included).
ProcessHandle start_process(const char* program, const char* arguments);
// True once the process has ended; on POSIX the ended process is reaped here,
// and what it started that still runs in its process group is ended first (as
// its job ends on Windows).
bool process_ended(ProcessHandle process);
// Blocks until the process has ended, without reaping it or giving its handle
// back, so that terminate_process stays safe meanwhile; process_ended then
// answers true. False when this process cannot be waited for so (on POSIX a
// host that lets the system reap its children); the caller then polls.
bool wait_for_process_end(ProcessHandle process);
// How an ended process ended: its exit code, or on POSIX the signal that
// ended it; unknown when that cannot be told (a host that reaps its children
// itself). Asked once process_ended has answered true, before release_process.
struct ProcessEnd {
    enum class How : uint8_t { unknown, exit_code, signal };
    How how;
    int64_t value;  // the exit code (on Windows as the unsigned number it is) or the signal's number
};
ProcessEnd process_end(ProcessHandle process);
// Ends the process at once, and with it every process it started (exit code 0
// of its job on Windows, SIGKILL to its process group on POSIX).
void terminate_process(ProcessHandle process);
// Gives the handle back once the process has ended. On Windows the processes
// it started that still run end then, with its job.
void release_process(ProcessHandle process);

// Splits a command line into arguments by the Windows rules: blanks and tabs
// separate, double quotes group and are removed, 2n backslashes before a quote
// give n backslashes and a quote that groups, 2n+1 give n backslashes and a
// literal quote. Writes each argument terminated into buffer and its start into
// argv (ending with a null entry); returns the argument count, or -1 when the
// buffer or argv are too small.
int32_t split_command_line(const char* command_line, char* buffer, int32_t buffer_capacity, char** argv,
                           int32_t argv_capacity);

}  // namespace nx::platform
