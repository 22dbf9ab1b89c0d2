// Recording a coupling into a folder, written as the calls happen: one line
// per export call, appended in one write, and the files of each calculation
// copied through a fixed buffer. Nothing is allocated. Portable code.
#include "record/recorder.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/configuration.h"
#include "config/model_files.h"
#include "platform/platform.h"
#include "util/messages.h"

#ifndef NXLINK_VERSION
#define NXLINK_VERSION "unknown"
#endif

namespace nx::record {

namespace detail {
std::atomic<int32_t> state{off};
}  // namespace detail

namespace {

constexpr char RECORD_VARIABLE[] = "NXLINK_RECORD";
constexpr char CALLS_FILE[] = "calls.jsonl";
constexpr char MODEL_FOLDER[] = "model";
constexpr int32_t PATH_CAPACITY = 1024;
constexpr int32_t NUMBERED_FOLDERS = 999;

#if defined(_WIN32)
constexpr char PLATFORM_NAME[] = "win32";
#else
constexpr char PLATFORM_NAME[] = "posix";
#endif

const char* const EXPORT_NAMES[] = {"NXFIRSTINI", "NXSETPROPS", "NXSETENGINEPATH", "NXSETNETMODEL", "NXINI",
                                    "NXCALC",     "NXEND",      "NXNETID",         "NXTAPID",       "NXTAPNAME",
                                    "NXSET",      "NXGET",      "NXCOMP"};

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

// The folder in use and its calls file; written under the lock.
std::mutex lock;
char recording_folder[PATH_CAPACITY] = {};
platform::FileHandle calls_file = platform::NO_FILE;
std::atomic<int32_t> last_call{0};
std::atomic<int32_t> last_calculation{0};
// The calculation whose files the worker records now; 0 for none.
std::atomic<int32_t> current_calculation{0};

// ---- One line of JSON in a fixed buffer ----

class Line {
public:
    void clear() {
        length_ = 0;
        overflow_ = false;
    }
    bool good() const { return !overflow_; }
    const char* data() const { return buffer_; }
    int32_t length() const { return length_; }

    void raw(const char* text, int32_t count) {
        if (overflow_ || count > CAPACITY - length_) {
            overflow_ = true;
            return;
        }
        std::memcpy(buffer_ + length_, text, count);
        length_ += count;
    }
    void raw(const char* text) { raw(text, int32_t(std::strlen(text))); }
    void key(const char* name) {
        if (length_ > 0 && buffer_[length_ - 1] != '{' && buffer_[length_ - 1] != '[') raw(",");
        raw("\"");
        raw(name);
        raw("\":");
    }
    void comma_in_array() {
        if (length_ > 0 && buffer_[length_ - 1] != '[') raw(",");
    }
    // Bytes as a JSON string: quote and backslash escaped, every byte outside
    // printable ASCII as \u00XX standing for that byte.
    void string(const char* text, int32_t count) {
        raw("\"");
        for (int32_t i = 0; i < count; ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"' || c == '\\') {
                char escaped[2] = {'\\', char(c)};
                raw(escaped, 2);
            } else if (c < 0x20 || c > 0x7e) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
                raw(escaped, 6);
            } else {
                raw(reinterpret_cast<const char*>(&c), 1);
            }
        }
        raw("\"");
    }
    void string(const char* text) { string(text, int32_t(std::strlen(text))); }
    void string_or_null(const char* text) {
        if (text == nullptr)
            raw("null");
        else
            string(text);
    }
    void integer(int64_t value) {
        char text[24];
        int n = std::snprintf(text, sizeof text, "%" PRId64, value);
        raw(text, n);
    }
    void boolean(bool value) { raw(value ? "true" : "false"); }
    // The shortest decimal that reads back to the same bits; a value that is
    // not finite as a string of its hexadecimal bits.
    void number(double value) {
        char text[40];
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (value - value != 0.0) {
            int n = std::snprintf(text, sizeof text, "\"0x%016" PRIX64 "\"", bits);
            raw(text, n);
            return;
        }
        std::to_chars_result done = std::to_chars(text, text + sizeof text, value);
        raw(text, int32_t(done.ptr - text));
    }
    void number(float value) {
        char text[40];
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (value - value != 0.0f) {
            int n = std::snprintf(text, sizeof text, "\"0x%08" PRIX32 "\"", bits);
            raw(text, n);
            return;
        }
        std::to_chars_result done = std::to_chars(text, text + sizeof text, value);
        raw(text, int32_t(done.ptr - text));
    }
    void end_line() { raw("\n"); }

private:
    static constexpr int32_t CAPACITY = 192 * 1024;
    char buffer_[CAPACITY];
    int32_t length_ = 0;
    bool overflow_ = false;
};

Line line;  // used under the lock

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

// The recording asked for at load starts at the first call.
bool started() {
    if (detail::state.load(std::memory_order_acquire) == detail::on) return true;
    std::lock_guard<std::mutex> hold(lock);
    if (detail::state.load() == detail::asked) return start_locked(asked_folder);
    return detail::state.load() == detail::on;
}

// ---- Files of a calculation ----

// The calculation's folder and its part ("given" or "answer"), made when first needed.
bool calculation_part(int32_t calculation, const char* part, char (&out)[PATH_CAPACITY]) {
    char name[32];
    std::snprintf(name, sizeof name, "calc-%06d", int(calculation));
    char calculation_folder[PATH_CAPACITY];
    if (!join(calculation_folder, recording_folder, name) || !join(out, calculation_folder, part)) return false;
    platform::make_private_folder(calculation_folder);
    platform::make_private_folder(out);
    return platform::is_directory(out);
}

// Copies the file into the part of the current calculation, as name (its own base name when null).
void copy_into(const char* part, const char* file, const char* name = nullptr) {
    int32_t calculation = current_calculation.load();
    if (calculation <= 0 || detail::state.load() != detail::on) return;
    char folder_path[PATH_CAPACITY], target[PATH_CAPACITY];
    if (!calculation_part(calculation, part, folder_path) ||
        !join(target, folder_path, name != nullptr ? name : base_name(file)))
        return;
    platform::copy_to_private_file(file, target);
}

void copy_given(const char* path, void*) { copy_into("given", path); }

}  // namespace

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

// ---- Calls ----

Call::Call(Export which) : which_(which) {}

Call::Argument* Call::add(const char* name, Kind kind, const void* address, int32_t length) {
    if (count_ >= ARGUMENT_LIMIT) return nullptr;
    Argument& argument = arguments_[count_++];
    argument = Argument{name, kind, address, length, 0, 0};
    return &argument;
}

Call& Call::integer(const char* name, const int32_t* value) {
    add(name, Kind::integer, value, 1);
    return *this;
}
Call& Call::real(const char* name, const float* value) {
    add(name, Kind::real, value, 1);
    return *this;
}
Call& Call::number(const char* name, const double* value) {
    add(name, Kind::number, value, 1);
    return *this;
}
Call& Call::numbers(const char* name, const double* values, int32_t count) {
    add(name, Kind::numbers, values, count);
    return *this;
}
Call& Call::text(const char* name, const char* chars, int32_t length) {
    add(name, Kind::text, chars, length);
    return *this;
}
Call& Call::text_in_out(const char* name, const char* chars, int32_t length) {
    add(name, Kind::text_in_out, chars, length);
    return *this;
}

namespace {

int32_t recorded_length(int32_t length, bool& cut) {
    int32_t kept = length > 0 ? length : 0;
    cut = kept > TEXT_LIMIT;
    return cut ? TEXT_LIMIT : kept;
}

}  // namespace

void Call::begin() {
    if (!started()) return;
    sequence_ = last_call.fetch_add(1) + 1;
    for (int32_t i = 0; i < count_; ++i) {
        Argument& a = arguments_[i];
        if (a.address == nullptr) continue;
        switch (a.kind) {
            case Kind::integer: std::memcpy(&a.bits_in, a.address, sizeof(int32_t)); break;
            case Kind::real: std::memcpy(&a.bits_in, a.address, sizeof(float)); break;
            case Kind::number: std::memcpy(&a.bits_in, a.address, sizeof(double)); break;
            case Kind::numbers: {
                int32_t n = a.length < NUMBER_POOL - numbers_used_ ? a.length : NUMBER_POOL - numbers_used_;
                a.pool_at = numbers_used_;
                a.length = n;
                std::memcpy(numbers_in_ + numbers_used_, a.address, sizeof(double) * n);
                numbers_used_ += n;
                break;
            }
            case Kind::text: break;  // read only: read at the end
            case Kind::text_in_out: {
                bool cut;
                int32_t n = recorded_length(a.length, cut);
                if (n > TEXT_POOL - texts_used_) n = TEXT_POOL - texts_used_;
                a.pool_at = texts_used_;
                std::memcpy(texts_in_ + texts_used_, a.address, n);
                texts_used_ += n;
                break;
            }
        }
    }
    if (which_ == Export::NXINI || which_ == Export::NXCALC) {
        calculation_ = last_calculation.fetch_add(1) + 1;
        current_calculation.store(calculation_ <= CALCULATION_LIMIT ? calculation_ : 0);
    }
    started_us_ = platform::steady_microseconds();
}

namespace {

void int_of(const void* address) {
    int32_t value;
    std::memcpy(&value, address, sizeof value);
    line.integer(value);
}
void float_of(const void* address) {
    float value;
    std::memcpy(&value, address, sizeof value);
    line.number(value);
}
void double_of(const void* address) {
    double value;
    std::memcpy(&value, address, sizeof value);
    line.number(value);
}
void doubles_of(const double* values, int32_t count) {
    line.raw("[");
    for (int32_t i = 0; i < count; ++i) {
        line.comma_in_array();
        line.number(values[i]);
    }
    line.raw("]");
}

// The model the NXINI named: its path, its text file and folder (long and
// short forms), so that a replay can put the folder elsewhere; the model text
// file copied once, into the recording's model folder.
void record_model_named() {
    const ModelFiles& files = model_files(COUPLED_NETWORK);
    char model[PATH_CAPACITY], text_file[PATH_CAPACITY], directory[PATH_CAPACITY], short_form[PATH_CAPACITY];
    bool has_model = c_path(files.path, model);
    bool has_text_file = c_path(files.text_file, text_file);
    // The folder without its last separator.
    TextView folder_text = files.folder.trimmed();
    bool has_directory = folder_text.length() > 1 && c_path(folder_text.drop_last(1), directory);
    line.key("model");
    line.raw("{");
    line.key("path");
    line.string_or_null(has_model ? model : nullptr);
    line.key("text_file");
    line.string_or_null(has_text_file ? text_file : nullptr);
    line.key("directory");
    line.string_or_null(has_directory ? directory : nullptr);
    line.key("directory_short");
    line.string_or_null(has_directory && platform::short_path(directory, short_form, sizeof short_form) ? short_form
                                                                                                        : nullptr);
    line.raw("}");
    char model_folder[PATH_CAPACITY], copy[PATH_CAPACITY];
    if (!has_text_file || !join(model_folder, recording_folder, MODEL_FOLDER)) return;
    platform::make_private_folder(model_folder);
    if (join(copy, model_folder, base_name(text_file)) && !platform::file_exists(copy))
        platform::copy_to_private_file(text_file, copy);
}

}  // namespace

// NOLINTNEXTLINE(readability-function-size): one record line, field by field; to be split by argument kind.
void Call::finish() {
    if (sequence_ == 0) return;
    int64_t took_us = platform::steady_microseconds() - started_us_;
    if (calculation_ > 0) current_calculation.store(0);
    std::lock_guard<std::mutex> hold(lock);
    if (detail::state.load() != detail::on) return;
    line.clear();
    line.raw("{");
    line.key("call");
    line.integer(sequence_);
    line.key("export");
    line.string(EXPORT_NAMES[static_cast<int32_t>(which_)]);
    line.key("thread");
    line.integer(int64_t(platform::current_thread_id()));
    line.key("us");
    line.integer(took_us);
    if (calculation_ > 0) {
        line.key("calculation");
        line.integer(calculation_);
    }
    line.key("args");
    line.raw("{");
    for (int32_t i = 0; i < count_; ++i) {
        const Argument& a = arguments_[i];
        line.key(a.name);
        if (a.address == nullptr) {
            line.raw("null");
            continue;
        }
        bool cut = false;
        int32_t kept = recorded_length(a.length, cut);
        switch (a.kind) {
            case Kind::integer:
            case Kind::real:
            case Kind::number:
                line.raw("{");
                line.key("in");
                if (a.kind == Kind::integer) int_of(&a.bits_in);
                if (a.kind == Kind::real) float_of(&a.bits_in);
                if (a.kind == Kind::number) double_of(&a.bits_in);
                line.key("out");
                if (a.kind == Kind::integer) int_of(a.address);
                if (a.kind == Kind::real) float_of(a.address);
                if (a.kind == Kind::number) double_of(a.address);
                line.raw("}");
                break;
            case Kind::numbers:
                line.raw("{");
                line.key("in");
                doubles_of(numbers_in_ + a.pool_at, a.length);
                line.key("out");
                doubles_of(static_cast<const double*>(a.address), a.length);
                line.raw("}");
                break;
            case Kind::text:
            case Kind::text_in_out:
                line.raw("{");
                line.key("len");
                line.integer(a.length);
                if (cut) {
                    line.key("cut");
                    line.boolean(true);
                }
                if (a.kind == Kind::text) {
                    line.key("text");
                    line.string(static_cast<const char*>(a.address), kept);
                } else {
                    int32_t kept_in = kept < TEXT_POOL - a.pool_at ? kept : TEXT_POOL - a.pool_at;
                    line.key("in");
                    line.string(texts_in_ + a.pool_at, kept_in);
                    line.key("out");
                    line.string(static_cast<const char*>(a.address), kept);
                }
                line.raw("}");
                break;
        }
    }
    line.raw("}");
    if (which_ == Export::NXINI) record_model_named();
    if (which_ == Export::NXSETENGINEPATH) {
        char engine[PATH_CAPACITY];
        line.key("engine_found");
        line.boolean(c_path(config::engine_path(), engine) && platform::file_exists(engine));
    }
    line.raw("}");
    line.end_line();
    write_line_locked();
}

// ---- Files of a calculation ----

void engine_given(int32_t network, TextView command_file_content) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    const ModelFiles& files = model_files(network);
    char path[PATH_CAPACITY];
    if (c_path(files.engine_text_file, path)) copy_into("given", path);
    if (!files.resident_text_file.same_as(files.engine_text_file) && c_path(files.resident_text_file, path))
        copy_into("given", path);
    if (c_path(files.keyword_files, path)) platform::for_each_matching(path, copy_given, nullptr);
    char content[PATH_CAPACITY], command[PATH_CAPACITY];
    if (c_path(command_file_content, content) && c_path(files.command, command))
        copy_into("given", content, base_name(command));
}

void engine_answered(TextView file) {
    if (detail::state.load(std::memory_order_relaxed) != detail::on || current_calculation.load() <= 0) return;
    char path[PATH_CAPACITY];
    if (!c_path(file, path) || !platform::file_exists(path)) return;
    copy_into("answer", path);
    // With the solution file, the engine's log beside it: its name with "LOG"
    // for the last three characters.
    size_t length = std::strlen(path);
    if (length > 3 && std::strcmp(path + length - 3, "PNS") == 0) {
        std::memcpy(path + length - 3, "LOG", 3);
        if (platform::file_exists(path)) copy_into("answer", path);
    }
}

}  // namespace nx::record
