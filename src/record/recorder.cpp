// Recording a coupling into a folder, written as the calls happen: the
// recording's start and stop, its folder and the header line of its calls
// file. The calls are in call_record.cpp, the files of each calculation in
// calculation_files.cpp. Nothing is allocated. Portable code.
#include "record/recorder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/configuration.h"
#include "platform/platform.h"
#include "record/recording_state.h"
#include "util/messages.h"

#ifndef NXLINK_VERSION
// Used when the build defines no version; it goes into the "library" field of the header.
#define NXLINK_VERSION "unknown"
#endif

namespace nx::record {

namespace detail {
// Initialized with a constant, so it is set before ASKED_AT_LOAD runs and may change it to asked.
std::atomic<int32_t> state{off};

// Guards the changes to the folder, the calls file, last_written_call and the shared line.
// Functions ending in _locked expect the caller to hold it; taking it again on the same thread
// would not work.
std::mutex lock;
char recording_folder[PATH_CAPACITY] = {};
platform::FileHandle calls_file = platform::NO_FILE;
// These counters are atomic because begin advances them without holding the lock.
std::atomic<int32_t> last_call{0};
std::atomic<int32_t> last_calculation{0};
std::atomic<int32_t> current_calculation{0};
int32_t last_written_call = 0;

// One buffer serves every thread, so a line must be built and written under a single hold of the
// lock.
Line line;

bool write_line_locked(int32_t call) {
    if (!line.good()) {
        // A line that overflowed the buffer is left out whole, since part of it would not be valid
        // JSON. Returning true keeps the recording going, and last_written_call does not move.
        SHOW_MESSAGE(MessageId::CALL_TOO_LARGE_TO_RECORD);
        return true;
    }
    if (!platform::append_private(calls_file, line.data(), line.length())) {
        stop_after_failed_write_locked();
        return false;
    }
    last_written_call = call;
    return true;
}

void stop_after_failed_write_locked() {
    // Only the first failure closes the files and shows the message; later ones find the state
    // already off and do nothing.
    if (state.load() != on) return;
    state.store(off);
    current_calculation.store(0);
    platform::close_private(calls_file);
    calls_file = platform::NO_FILE;
    close_contents_locked(false);
    // recording_folder is not cleared on this path, because the message still names it.
    SHOW_MESSAGE(MessageId::RECORDING_STOPPED, {recording_folder, last_written_call});
}

// For callers that do not hold the lock, such as finish after write_contents fails.
void stop_after_failed_write() {
    std::lock_guard<std::mutex> hold(lock);
    stop_after_failed_write_locked();
}

// ---- Paths ----

bool join(char (&out)[PATH_CAPACITY], const char* a, const char* b) {
    int n = std::snprintf(out, sizeof out, "%s%c%s", a, platform::DIRECTORY_SEPARATOR, b);
    // snprintf returns the length the whole path needs, so a result of at least the buffer's size
    // means it was truncated and must not be used.
    return n > 0 && n < int(sizeof out);
}

// Both separators count on every platform: "a/b\c.txt" gives "c.txt". A path ending in a separator
// gives an empty name. The result points into path.
const char* base_name(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

bool c_path(TextView text, char (&out)[PATH_CAPACITY]) { return to_c_string(text, out, sizeof out) && out[0] != '\0'; }

// A failed copy counts as a failure only when the source is a regular file. If it is missing or is
// a folder, there was nothing to copy and the recording continues.
bool copied(const char* from, const char* to) {
    return platform::copy_to_private_file(from, to) ||
           platform::file_operations().kind(from) != platform::FileKind::regular;
}

}  // namespace detail

using namespace detail;

namespace {

constexpr char RECORD_VARIABLE[] = "NXLINK_RECORD";
// The highest number tried: with the plain name first and then -2 to -999, there are 999
// candidates.
constexpr int32_t NUMBERED_FOLDERS = 999;

#if defined(_WIN32)
constexpr char PLATFORM_NAME[] = "win32";
#else
constexpr char PLATFORM_NAME[] = "posix";
#endif

// The folder NXLINK_RECORD named at load, made absolute then, so that a host
// that changes its folder keeps recording into the same one; empty when it
// named none.
char asked_folder[PATH_CAPACITY] = {};
bool read_asked_folder() {
    char named[PATH_CAPACITY];
    if (!platform::environment_variable(RECORD_VARIABLE, named, sizeof named) || named[0] == '\0') return false;
    // If the path cannot be made absolute, the name is kept as given, and start_locked tries to
    // resolve it again.
    if (!platform::absolute_path(named, asked_folder, sizeof asked_folder))
        std::snprintf(asked_folder, sizeof asked_folder, "%s", named);
    return true;
}
// The initializer runs when the library loads. It only notes the request; the folder and files are
// made later, by started at the first call.
[[maybe_unused]] const bool ASKED_AT_LOAD = [] {
    bool asked = read_asked_folder();
    if (asked) detail::state.store(detail::asked);
    return asked;
}();

// ---- The header ----

void text_value(TextView text) {
    TextView trimmed = text.trimmed();
    line.string(trimmed.data(), trimmed.length());
}

// A variable that cannot be read is written as null, so the key is present either way.
void environment_value(const char* name) {
    char value[PATH_CAPACITY];
    line.key(name);
    line.string_or_null(platform::environment_variable(name, value, sizeof value) ? value : nullptr);
}

void write_header_locked() {
    line.clear();
    line.raw("{");
    line.key("format");
    line.string(recording::FORMAT_NAME);
    line.key("version");
    line.integer(recording::FORMAT_VERSION);
    line.key("library");
    line.string(NXLINK_VERSION);
    line.key("platform");
    line.string(PLATFORM_NAME);
    line.key("started_utc");
    line.integer(platform::utc_seconds());
    line.key("properties");
    line.raw("{");
    line.key("engine_path");
    text_value(config::engine_path());
    line.key("model_path");
    text_value(config::model_path(COUPLED_NETWORK));
    line.key("memory_resident");
    line.integer(config::memory_resident());
    line.key("fast_waits");
    line.boolean(config::fast_waits());
    line.key("time_limit_ms");
    line.integer(config::time_limit_milliseconds());
    line.raw("}");
    line.key("environment");
    line.raw("{");
    environment_value(RECORD_VARIABLE);
    environment_value("NXLINK_FASTWAIT");
    environment_value("NXLINK_LOG");
    line.raw("}}");
    line.end_line();
    // The header counts as call 0, below the first real call, so a failure before any call is
    // written reports 0.
    write_line_locked(0);
}

// The first free name of folder, folder-2, folder-3, ...: made for the user
// alone. A name is taken by anything at it, a link that leads nowhere too.
bool make_numbered_folder(const char* folder) {
    if (platform::make_private_folder(folder)) {
        std::snprintf(recording_folder, sizeof recording_folder, "%s", folder);
        return true;
    }
    // A failure is worth another name only when this one is taken. Any other cause, such as a
    // parent folder that cannot be written, would fail for the numbered names too.
    if (!platform::name_taken(folder)) return false;
    for (int32_t n = 2; n <= NUMBERED_FOLDERS; ++n) {
        char numbered[PATH_CAPACITY];
        int length = std::snprintf(numbered, sizeof numbered, "%s-%d", folder, int(n));
        // A truncated name could lose its number and stand for a different folder, so the search
        // ends here.
        if (length <= 0 || length >= int(sizeof numbered)) return false;
        if (platform::make_private_folder(numbered)) {
            std::snprintf(recording_folder, sizeof recording_folder, "%s", numbered);
            return true;
        }
        if (!platform::name_taken(numbered)) return false;
    }
    return false;
}

bool start_locked(const char* folder) {
    // Starting while a recording is on succeeds and keeps the current folder; the one passed in is
    // ignored.
    if (detail::state.load() == detail::on) return true;
    recording_folder[0] = '\0';
    char calls[PATH_CAPACITY], absolute[PATH_CAPACITY];
    // The order matters: make_numbered_folder sets recording_folder, which join needs, and the
    // file is opened at the joined path. The first step to fail skips the rest.
    if (!platform::absolute_path(folder, absolute, sizeof absolute) || !make_numbered_folder(absolute) ||
        !join(calls, recording_folder, recording::CALLS_FILE) ||
        (calls_file = platform::open_private_append(calls)) == platform::NO_FILE || !open_contents_locked()) {
        platform::close_private(calls_file);
        calls_file = platform::NO_FILE;
        close_contents_locked(false);
        // This also ends a request made at load: started then finds off rather than asked, so
        // later calls do not try again.
        detail::state.store(detail::off);
        SHOW_MESSAGE(MessageId::RECORDING_NOT_STARTED, {folder});
        return false;
    }
    // Numbering restarts at 1 in each recording. The reset comes before the state turns on,
    // because from then on other threads may take numbers.
    last_call.store(0);
    last_calculation.store(0);
    current_calculation.store(0);
    last_written_call = 0;
    // Must precede the header: stop_after_failed_write_locked does nothing unless the state is on,
    // so a failed header write would otherwise go unnoticed by the check below.
    detail::state.store(detail::on);
    write_header_locked();
    if (detail::state.load() != detail::on) return false;
    SHOW_MESSAGE(MessageId::RECORDING_STARTED, {recording_folder});
    return true;
}

}  // namespace

namespace detail {

// The recording asked for at load starts at the first call.
bool started() {
    // The usual path takes no lock. Acquire makes what start_locked set before storing on visible
    // to a thread that reads on here.
    if (detail::state.load(std::memory_order_acquire) == detail::on) return true;
    std::lock_guard<std::mutex> hold(lock);
    // Tested again under the lock, so when two threads make the first call together, one starts
    // the recording and the other waits and then finds it on.
    if (detail::state.load() == detail::asked) return start_locked(asked_folder);
    return detail::state.load() == detail::on;
}

}  // namespace detail

bool start(const char* folder) {
    std::lock_guard<std::mutex> hold(lock);
    return start_locked(folder);
}

// A call still running when this happens finds the state off in finish and writes no line. The
// state becomes off, not asked, so a recording requested at load does not start again.
void stop() {
    write_contents();  // what the recording's thread still holds, before the recording closes
    std::lock_guard<std::mutex> hold(lock);
    platform::close_private(calls_file);
    calls_file = platform::NO_FILE;
    close_contents_locked(true);
    recording_folder[0] = '\0';
    current_calculation.store(0);
    detail::state.store(detail::off);
}

// Points at the shared buffer itself, whose text changes with the next start or stop; a caller
// that needs it longer must copy it.
const char* folder() { return recording_folder; }

}  // namespace nx::record
