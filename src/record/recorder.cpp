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
#define NXLINK_VERSION "unknown"
#endif

namespace nx::record {

namespace detail {
std::atomic<int32_t> state{off};

std::mutex lock;
char recording_folder[PATH_CAPACITY] = {};
platform::FileHandle calls_file = platform::NO_FILE;
std::atomic<int32_t> last_call{0};
std::atomic<int32_t> last_calculation{0};
std::atomic<int32_t> current_calculation{0};

Line line;

// Writes the line whole in one write, or nothing.
void write_line_locked() {
    if (!line.good()) {
        SHOW_MESSAGE(MessageId::CALL_TOO_LARGE_TO_RECORD);
        return;
    }
    platform::append_private(calls_file, line.data(), line.length());
}

// ---- Paths ----

bool join(char (&out)[PATH_CAPACITY], const char* a, const char* b) {
    int n = std::snprintf(out, sizeof out, "%s%c%s", a, platform::DIRECTORY_SEPARATOR, b);
    return n > 0 && n < int(sizeof out);
}

const char* base_name(const char* path) {
    const char* name = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    return name;
}

bool c_path(TextView text, char (&out)[PATH_CAPACITY]) { return to_c_string(text, out, sizeof out) && out[0] != '\0'; }

}  // namespace detail

using namespace detail;

namespace {

constexpr char RECORD_VARIABLE[] = "NXLINK_RECORD";
constexpr char CALLS_FILE[] = "calls.jsonl";
constexpr int32_t NUMBERED_FOLDERS = 999;

#if defined(_WIN32)
constexpr char PLATFORM_NAME[] = "win32";
#else
constexpr char PLATFORM_NAME[] = "posix";
#endif

// The folder NXLINK_RECORD named at load; empty when it named none.
char asked_folder[PATH_CAPACITY] = {};
bool read_asked_folder() {
    return platform::environment_variable(RECORD_VARIABLE, asked_folder, sizeof asked_folder) &&
           asked_folder[0] != '\0';
}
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

void environment_value(const char* name) {
    char value[PATH_CAPACITY];
    line.key(name);
    line.string_or_null(platform::environment_variable(name, value, sizeof value) ? value : nullptr);
}

void write_header_locked() {
    line.clear();
    line.raw("{");
    line.key("format");
    line.string("nxlink-recording");
    line.key("version");
    line.integer(FORMAT_VERSION);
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
    write_line_locked();
}

// The first free name of folder, folder-2, folder-3, ...: made for the user alone.
bool make_numbered_folder(const char* folder) {
    if (platform::make_private_folder(folder)) {
        std::snprintf(recording_folder, sizeof recording_folder, "%s", folder);
        return true;
    }
    if (!platform::file_exists(folder)) return false;
    for (int32_t n = 2; n <= NUMBERED_FOLDERS; ++n) {
        char numbered[PATH_CAPACITY];
        int length = std::snprintf(numbered, sizeof numbered, "%s-%d", folder, int(n));
        if (length <= 0 || length >= int(sizeof numbered)) return false;
        if (platform::make_private_folder(numbered)) {
            std::snprintf(recording_folder, sizeof recording_folder, "%s", numbered);
            return true;
        }
        if (!platform::file_exists(numbered)) return false;
    }
    return false;
}

bool start_locked(const char* folder) {
    if (detail::state.load() == detail::on) return true;
    recording_folder[0] = '\0';
    char calls[PATH_CAPACITY];
    if (!make_numbered_folder(folder) || !join(calls, recording_folder, CALLS_FILE) ||
        (calls_file = platform::open_private_append(calls)) == platform::NO_FILE) {
        detail::state.store(detail::off);
        SHOW_MESSAGE(MessageId::RECORDING_NOT_STARTED, {folder});
        return false;
    }
    last_call.store(0);
    last_calculation.store(0);
    current_calculation.store(0);
    write_header_locked();
    detail::state.store(detail::on);
    SHOW_MESSAGE(MessageId::RECORDING_STARTED, {recording_folder});
    return true;
}

}  // namespace

namespace detail {

// The recording asked for at load starts at the first call.
bool started() {
    if (detail::state.load(std::memory_order_acquire) == detail::on) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (detail::state.load() == detail::asked) return start_locked(asked_folder);
    return detail::state.load() == detail::on;
}

}  // namespace detail

bool start(const char* folder) {
    std::lock_guard<std::mutex> hold(lock);
    return start_locked(folder);
}

void stop() {
    std::lock_guard<std::mutex> hold(lock);
    platform::close_private(calls_file);
    calls_file = platform::NO_FILE;
    recording_folder[0] = '\0';
    current_calculation.store(0);
    detail::state.store(detail::off);
}

const char* folder() { return recording_folder; }

}  // namespace nx::record
