// Win32 rendering of the platform layer: the only source of the Windows build
// that includes <windows.h>.
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <windows.h>

namespace nx::platform {

const char DIRECTORY_SEPARATOR = '\\';
const char LINE_END[] = "\r\n";

intptr_t start_thread(ThreadBody body, int32_t argument) {
    try {
        std::thread thread(body, argument);
        thread.detach();
        static intptr_t next_handle = 0;
        return ++next_handle;
    } catch (...) {
        return 0;
    }
}

static void win32_sleep(int32_t milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

static LocalTime win32_local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

static int64_t win32_utc_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

static int64_t win32_steady_milliseconds() { return static_cast<int64_t>(GetTickCount64()); }

static const TimeOperations NATIVE_TIME_OPERATIONS = {win32_sleep, win32_utc_seconds, win32_local_time,
                                                      win32_steady_milliseconds, wait_past_in_real_time};

const TimeOperations& native_time_operations() { return NATIVE_TIME_OPERATIONS; }

int32_t current_directory(char* buffer, int32_t capacity) {
    if (capacity <= 0) return 0;
    DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(capacity), buffer);
    if (n == 0 || n >= static_cast<DWORD>(capacity)) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<int32_t>(n);
}

bool absolute_path(const char* path, char* buffer, int32_t capacity) {
    if (capacity <= 0) return false;
    DWORD n = GetFullPathNameA(path, static_cast<DWORD>(capacity), buffer, nullptr);
    return n != 0 && n < static_cast<DWORD>(capacity);
}

bool separates_path(char c) { return c == '\\' || c == '/' || c == ':'; }

bool short_path(const char* path, char* buffer, int32_t capacity) {
    DWORD n = GetShortPathNameA(path, buffer, static_cast<DWORD>(capacity));
    return n != 0 && n < static_cast<DWORD>(capacity);
}

bool link_target(const char* path, char* buffer, int32_t capacity) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char final_path[MAX_PATH * 2];
    DWORD n = GetFinalPathNameByHandleA(file, final_path, sizeof final_path, FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (n == 0 || n >= sizeof final_path) return false;
    // The name comes in its "\\?\" form; the plain form is what the files beside it are named by.
    const char* plain = std::strncmp(final_path, "\\\\?\\", 4) == 0 ? final_path + 4 : final_path;
    size_t length = std::strlen(plain);
    if (length + 1 > static_cast<size_t>(capacity)) return false;
    std::memcpy(buffer, plain, length + 1);
    return true;
}

// The user's default locale is read once, when the library is loaded.
static const LCID USER_LOCALE = GetUserDefaultLCID();

bool equal_ignoring_case(const char* a, int32_t a_length, const char* b, int32_t b_length) {
    if (a_length < 0) a_length = 0;
    if (b_length < 0) b_length = 0;
    if (a_length == 0 || b_length == 0) return a_length == b_length;
    return CompareStringA(USER_LOCALE, NORM_IGNORECASE, a, a_length, b, b_length) == CSTR_EQUAL;
}

bool names_device(const char* name, int32_t length) { return is_windows_device_name(name, length); }

// FNV-1a over the locale's sort key ignoring case: texts that CompareStringA
// finds equal with the same flags have the same sort key.
uint32_t hash_ignoring_case(const char* text, int32_t length) {
    uint32_t hash = 2166136261u;
    if (length <= 0) return hash;
    BYTE key[1024];
    int n = LCMapStringA(USER_LOCALE, LCMAP_SORTKEY | NORM_IGNORECASE, text, length, reinterpret_cast<LPSTR>(key),
                         static_cast<int>(sizeof key));
    // Equal texts have equal keys, so a key too long for the buffer fails for all of them alike.
    for (int i = 0; i < n; ++i) hash = (hash ^ key[i]) * 16777619u;
    return hash;
}

// ---- Files ----

static const char* last_component(const char* path) {
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (separates_path(*c)) last = c + 1;
    return last;
}

// True when the path names a device, a folder or anything else that is no
// plain file, by its name or by what stands there; looked at before opening,
// since opening a device can act or wait.
static bool names_no_plain_file(const char* path) {
    if (std::strncmp(path, "\\\\.\\", 4) == 0) return true;  // the device namespace
    const char* name = last_component(path);
    if (names_device(name, static_cast<int32_t>(std::strlen(name)))) return true;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// True when the handle is of a file on a disk, neither a folder nor a link
// (a reparse point): the handle's own attributes, not the name's.
static bool is_plain_file(HANDLE file) {
    if (GetFileType(file) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file, &information)) return false;
    return (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

static FileHandle win32_open(const char* path, OpenMode mode) {
    if (names_no_plain_file(path)) return NO_FILE;
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // A file opened to be written is opened as the link itself when it is one
    // (and then refused), never as the file a link leads to. The model text
    // file is read through a link when it is one: that is the user's own choice.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    switch (mode) {
        case OpenMode::read_existing: flags = FILE_ATTRIBUTE_NORMAL; break;
        case OpenMode::read_or_create: disposition = OPEN_ALWAYS; break;
        case OpenMode::update_existing: access = GENERIC_READ | GENERIC_WRITE; break;
        case OpenMode::update_or_create:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::append:
            access = GENERIC_WRITE;
            disposition = OPEN_ALWAYS;
            break;
        case OpenMode::replace:
            // Made anew: what stood at the name (a link above all) goes first.
            if (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND) return NO_FILE;
            access = GENERIC_WRITE;
            disposition = CREATE_NEW;
            break;
    }
    HANDLE file = CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NO_FILE;
    // Whatever was put at the name meanwhile: only a plain file on a disk is kept.
    if (!is_plain_file(file)) {
        CloseHandle(file);
        return NO_FILE;
    }
    if (mode == OpenMode::append) SetFilePointer(file, 0, nullptr, FILE_END);
    return reinterpret_cast<FileHandle>(file);
}

// A file or lock handle carries the HANDLE's bits: the one place they turn back.
// NOLINTNEXTLINE(performance-no-int-to-ptr)
static HANDLE handle_of(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

static int32_t win32_read(FileHandle file, char* buffer, int32_t capacity) {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
    return static_cast<int32_t>(got);
}

static bool win32_write(FileHandle file, const char* bytes, int32_t count) {
    while (count > 0) {
        DWORD put = 0;
        if (!WriteFile(handle_of(file), bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return false;
        bytes += put;
        count -= static_cast<int32_t>(put);
    }
    return true;
}

static bool win32_truncate_here(FileHandle file) { return SetEndOfFile(handle_of(file)) != 0; }

static bool win32_flush(FileHandle file) { return FlushFileBuffers(handle_of(file)) != 0; }

static bool win32_close(FileHandle file) { return CloseHandle(handle_of(file)) != 0; }

static bool win32_rename(const char* from, const char* to, bool replace) {
    // Written through: the rename is on the disk when the call returns.
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    return MoveFileExA(from, to, flags) != 0;
}

static bool win32_remove(const char* path) { return DeleteFileA(path) != 0; }

static FileKind kind_of(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
    return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::other : FileKind::regular;
}

static FileKind win32_kind(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) return kind_of(attributes);
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_FILENAME_EXCED_RANGE: return FileKind::missing;
        default: return FileKind::unknown;
    }
}

static bool win32_list(const char* folder, FolderEntryVisitor each_entry, void* context) {
    char search[MAX_PATH * 2];
    size_t length = std::strlen(folder);
    if (length + 3 > sizeof search) return false;
    std::memcpy(search, folder, length);
    if (length > 0 && !separates_path(folder[length - 1])) search[length++] = '\\';
    search[length] = '*';
    search[length + 1] = '\0';
    WIN32_FIND_DATAA found;
    HANDLE listing = FindFirstFileA(search, &found);
    if (listing == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const char* name = found.cFileName;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        each_entry(context, name, kind_of(found.dwFileAttributes));
    } while (FindNextFileA(listing, &found));
    FindClose(listing);
    return true;
}

// Renames are written through (above): nothing is held back.
static bool win32_flush_folder(const char*) { return true; }

static const FileOperations NATIVE_OPERATIONS = {
    win32_open,   win32_read,   win32_write, win32_truncate_here, win32_flush,        win32_close,
    win32_rename, win32_remove, win32_kind,  win32_list,          win32_flush_folder,
};

// Paths are opened whole: the system keeps no folder open on the library's behalf.
void hold_folder(const char*) {}

const FileOperations& native_file_operations() { return NATIVE_OPERATIONS; }

// ---- Environment and the message log ----

bool environment_variable(const char* name, char* buffer, int32_t capacity) {
    if (capacity <= 0) return false;
    DWORD n = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(capacity));
    return n != 0 && n < static_cast<DWORD>(capacity);
}

static bool write_all(HANDLE file, const char* bytes, int32_t count) {
    while (count > 0) {
        DWORD put = 0;
        if (!WriteFile(file, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return false;
        bytes += put;
        count -= static_cast<int32_t>(put);
    }
    return true;
}

bool append_to_file(const char* path, const char* bytes, int32_t count) {
    // Append access alone makes every write land at the end, whoever else writes.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool written = write_all(file, bytes, count);
    return CloseHandle(file) != 0 && written;
}

void write_standard_error(const char* bytes, int32_t count) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
    write_all(error, bytes, count);
}

// ---- The library's own files beside the coupling's: recordings ----

// A security descriptor whose access list, protected from the folder above,
// gives the process's user alone full access, inherited by everything made
// inside. Built in the caller's fixed buffers; false when the system will not.
struct OwnerOnly {
    alignas(8) BYTE user[256];
    alignas(8) BYTE list[512];
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
};

static bool owner_only(OwnerOnly& security) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD needed = 0;
    bool have_user = GetTokenInformation(token, TokenUser, security.user, sizeof security.user, &needed) != 0;
    CloseHandle(token);
    if (!have_user) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(security.user)->User.Sid;
    PACL list = reinterpret_cast<PACL>(security.list);
    if (!InitializeAcl(list, sizeof security.list, ACL_REVISION) ||
        !AddAccessAllowedAceEx(list, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, GENERIC_ALL, sid) ||
        !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&security.descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    security.attributes.nLength = sizeof security.attributes;
    security.attributes.lpSecurityDescriptor = &security.descriptor;
    security.attributes.bInheritHandle = FALSE;
    return true;
}

bool make_private_folder(const char* path) {
    OwnerOnly security;
    return owner_only(security) && CreateDirectoryA(path, &security.attributes) != 0;
}

FileHandle open_private_append(const char* path) {
    // Append access alone makes every write land at the end. The folder's
    // access list, inherited, keeps the file to its owner.
    HANDLE file =
        CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return NO_FILE;
    return reinterpret_cast<FileHandle>(file);
}

bool name_taken(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool append_private(FileHandle file, const char* bytes, int32_t count) {
    return file != NO_FILE && file_operations().write(file, bytes, count);
}

void close_private(FileHandle file) {
    if (file != NO_FILE) CloseHandle(handle_of(file));
}

LockOutcome take_lock(const char* path, LockHandle& lock) {
    constexpr int ATTEMPTS = 5;
    constexpr DWORD PAUSE_MILLISECONDS = 10;
    lock = NO_LOCK;
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        // No sharing at all: while the handle is open no other open of the file
        // succeeds. The system deletes the file when the handle is closed, by
        // release_lock or by the end of the process.
        HANDLE file =
            CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            if (GetFileType(file) == FILE_TYPE_DISK) {
                lock = reinterpret_cast<LockHandle>(file);
                return LockOutcome::held;
            }
            CloseHandle(file);
            return LockOutcome::unavailable;
        }
        DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION) return LockOutcome::taken;
        // A file whose holder has just let go is refused until it is deleted.
        if (error != ERROR_ACCESS_DENIED) return LockOutcome::unavailable;
        Sleep(PAUSE_MILLISECONDS);
    }
    return LockOutcome::unavailable;
}

void release_lock(const char*, LockHandle lock) {
    if (lock != NO_LOCK) CloseHandle(handle_of(lock));
}

bool copy_to_private_file(const char* from, const char* to) {
    if (names_no_plain_file(from)) return false;
    HANDLE source = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return false;
    HANDLE target =
        CreateFileA(to, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool copied = target != INVALID_HANDLE_VALUE;
    char buffer[16384];
    while (copied) {
        DWORD got = 0;
        if (!ReadFile(source, buffer, sizeof buffer, &got, nullptr)) {
            copied = false;
            break;
        }
        if (got == 0) break;
        copied = file_operations().write(reinterpret_cast<FileHandle>(target), buffer, static_cast<int32_t>(got));
    }
    CloseHandle(source);
    if (target != INVALID_HANDLE_VALUE && !CloseHandle(target)) copied = false;
    return copied;
}

uint64_t current_thread_id() { return static_cast<uint64_t>(GetCurrentThreadId()); }

int64_t steady_microseconds() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    int64_t ticks = static_cast<int64_t>(now.QuadPart);
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// ---- Processes ----

// Started processes live in a fixed table; a handle is a 1-based position in
// it. Each process runs in a job of its own, which ends it and whatever it
// started when the job's last handle closes: at release, or when this process
// ends however it ends.
struct ChildProcess {
    std::atomic<HANDLE> process{nullptr};  // nullptr: entry free
    std::atomic<HANDLE> job{nullptr};      // nullptr when the process could not be put in one
};
constexpr int32_t MAX_CHILDREN = 32;
static ChildProcess children[MAX_CHILDREN];

static ChildProcess* child_of(ProcessHandle process) {
    if (process < 1 || process > MAX_CHILDREN) return nullptr;
    ChildProcess* child = &children[process - 1];
    return child->process.load() != nullptr ? child : nullptr;
}

static ProcessHandle record_child(HANDLE process, HANDLE job) {
    for (int32_t i = 0; i < MAX_CHILDREN; ++i) {
        HANDLE expected = nullptr;
        if (children[i].process.compare_exchange_strong(expected, process)) {
            children[i].job.store(job);
            return i + 1;
        }
    }
    return 0;
}

// A job that kills its processes when its last handle closes; nullptr when none can be had.
static HANDLE make_kill_on_close_job() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    std::memset(&limits, 0, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

ProcessHandle start_process(const char* program, const char* arguments) {
    static thread_local char command_line[2100];
    // A program path with blanks (no short form to be had) is quoted, or the
    // started program would read the pieces of its own path as arguments.
    bool has_blank = std::strpbrk(program, " \t") != nullptr;
    std::snprintf(command_line, sizeof command_line, has_blank ? "\"%s\" %s" : "%s %s", program, arguments);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWMINNOACTIVE;
    PROCESS_INFORMATION started;
    std::memset(&started, 0, sizeof started);
    // Created suspended and put in its job before it runs, so that nothing it
    // starts escapes the job.
    if (!CreateProcessA(program, command_line, nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &started))
        return 0;
    HANDLE job = make_kill_on_close_job();
    if (job != nullptr && !AssignProcessToJobObject(job, started.hProcess)) {
        // Where jobs cannot be nested the engine still runs, as it always did.
        CloseHandle(job);
        job = nullptr;
    }
    ProcessHandle handle = record_child(started.hProcess, job);
    if (handle == 0) {
        TerminateProcess(started.hProcess, 0);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        if (job != nullptr) CloseHandle(job);
        return 0;
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return handle;
}

bool process_ended(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr) return true;
    return WaitForSingleObject(child->process.load(), 0) != WAIT_TIMEOUT;
}

ProcessEnd process_end(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    DWORD code = 0;
    if (child == nullptr || !GetExitCodeProcess(child->process.load(), &code) || code == STILL_ACTIVE)
        return {ProcessEnd::How::unknown, 0};
    return {ProcessEnd::How::exit_code, int64_t{code}};
}

bool wait_for_process_end(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child != nullptr) WaitForSingleObject(child->process.load(), INFINITE);
    return true;
}

void terminate_process(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr) return;
    HANDLE job = child->job.load();
    if (job == nullptr || !TerminateJobObject(job, 0)) TerminateProcess(child->process.load(), 0);
}

void release_process(ProcessHandle process) {
    ChildProcess* child = child_of(process);
    if (child == nullptr) return;
    HANDLE job = child->job.exchange(nullptr);
    if (job != nullptr) CloseHandle(job);
    CloseHandle(child->process.exchange(nullptr));
}

}  // namespace nx::platform
