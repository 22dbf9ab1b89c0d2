// The line of one export call in a recording: its arguments taken going in
// and coming out, written in one write when the call returns. Nothing is
// allocated. Portable code.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "config/configuration.h"
#include "config/model_files.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "record/recording_state.h"

namespace nx::record {

using namespace detail;

namespace {

// Expands each entry of NXLINK_EXPORTS to its quoted name. The Export enum is made from the same
// list, so the name at an enumerator's value is that export's name, and write_head can index the
// table with which_.
#define NXLINK_EXPORT_NAME(NAME) #NAME,
const char* const EXPORT_NAMES[] = {NXLINK_EXPORTS(NXLINK_EXPORT_NAME)};
#undef NXLINK_EXPORT_NAME

}  // namespace

// arguments_, numbers_in_ and texts_in_ stay uninitialized here. Only the entries below count_,
// numbers_used_ and texts_used_ hold values, and the writing methods must not read past them.
Call::Call(Export which) : which_(which) {}

// Arguments keep the order in which they are added, which is their order in the line. Past
// ARGUMENT_LIMIT the argument is dropped and nullptr returned; the describing methods ignore that
// result, so a 27th argument is missing from the line without a failure.
Call::Argument* Call::add(const char* name, Kind kind, const void* address, int32_t length) {
    if (count_ >= ARGUMENT_LIMIT) return nullptr;
    Argument& argument = arguments_[count_++];
    argument = Argument{name, kind, address, length, 0, 0};
    return &argument;
}

// Only the address is kept. The value is read in begin and again in finish, so the variable must
// outlive both.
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
// The count is the caller's, but begin may lower it to what the shared pool still holds.
Call& Call::numbers(const char* name, const double* values, int32_t count) {
    add(name, Kind::numbers, values, count);
    return *this;
}
Call& Call::text(const char* name, const char* chars, int32_t length) {
    add(name, Kind::text, chars, length);
    return *this;
}
// Unlike text, this keeps a copy of the characters going in, because the same memory is read again
// in finish.
Call& Call::text_in_out(const char* name, const char* chars, int32_t length) {
    add(name, Kind::text_in_out, chars, length);
    return *this;
}

namespace {

// A negative length counts as 0. cut is set only when the length exceeds TEXT_LIMIT; a text of
// exactly TEXT_LIMIT bytes is kept whole and not marked.
int32_t recorded_length(int32_t length, bool& cut) {
    int32_t kept = length > 0 ? length : 0;
    cut = kept > recording::TEXT_LIMIT;
    return cut ? recording::TEXT_LIMIT : kept;
}

}  // namespace

// Runs after the arguments are described and before the export's work. When no recording is on,
// sequence_ stays 0, which is how finish knows to write nothing.
void Call::begin() {
    if (!started()) return;
    // fetch_add returns the old value, so the first call is number 1 and 0 stays free to mean "not
    // recorded". The atomic gives calls on several threads distinct numbers without the lock.
    sequence_ = last_call.fetch_add(1) + 1;
    for (int32_t i = 0; i < count_; ++i) {
        Argument& a = arguments_[i];
        if (a.address == nullptr) continue;
        switch (a.kind) {
            // The value fills the first bytes of bits_in and is read back from the same bytes by
            // write_single, so the byte order of the machine does not matter.
            case Kind::integer: std::memcpy(&a.bits_in, a.address, sizeof(int32_t)); break;
            case Kind::real: std::memcpy(&a.bits_in, a.address, sizeof(float)); break;
            case Kind::number: std::memcpy(&a.bits_in, a.address, sizeof(double)); break;
            case Kind::numbers: {
                // All arrays of a call share NUMBER_POOL places. With two arrays of 60, the first
                // takes 60 and the second is shortened to 40.
                int32_t n = a.length < NUMBER_POOL - numbers_used_ ? a.length : NUMBER_POOL - numbers_used_;
                a.pool_at = numbers_used_;
                // The shortened count is stored back because write_argument uses it for both
                // directions, so "in" and "out" have equally many numbers.
                a.length = n;
                std::memcpy(numbers_in_ + numbers_used_, a.address, sizeof(double) * n);
                numbers_used_ += n;
                break;
            }
            case Kind::text: break;  // read only: read at the end
            case Kind::text_in_out: {
                bool cut;
                int32_t n = recorded_length(a.length, cut);
                // The pool holds two texts of TEXT_LIMIT bytes. After two such texts a third gets
                // n = 0, and its "in" is written as an empty string.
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
        // Past CALCULATION_LIMIT the shared number is 0, the value it also has between
        // calculations. calculation_ keeps the real number, so the line still names it.
        current_calculation.store(calculation_ <= recording::CALCULATION_LIMIT ? calculation_ : 0);
    }
    // Read last here and first in finish, so that copying the arguments is not counted in the
    // call's time.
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
// The opening bracket must be in the line before the first comma_in_array, which leaves out the
// comma when it sees that bracket. A count of 0 gives [].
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
// file copied once, into the recording's model folder. False when that copy
// failed: a replay would have no model to start from.
bool record_model_named() {
    const ModelFiles& files = model_files(COUPLED_NETWORK);
    char model[PATH_CAPACITY], text_file[PATH_CAPACITY], directory[PATH_CAPACITY], short_form[PATH_CAPACITY];
    bool has_model = c_path(files.path, model);
    bool has_text_file = c_path(files.text_file, text_file);
    // The folder without its last separator.
    TextView folder_text = files.folder.trimmed();
    // "/models/" becomes "/models". A folder of a single character, such as "/", would leave
    // nothing, so it is recorded as null.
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
    // Having no text file to copy, or a path too long to build, is not a failure: the line is
    // still written, with null for a text file that has no usable path.
    if (!has_text_file || !join(model_folder, recording_folder, recording::MODEL_FOLDER)) return true;
    platform::make_private_folder(model_folder);
    // A copy already there under the same base name is left as it is, so a repeated NXINI copies
    // nothing.
    if (!join(copy, model_folder, base_name(text_file)) || platform::file_exists(copy)) return true;
    return copied(text_file, copy);
}

}  // namespace

void Call::finish() {
    if (sequence_ == 0) return;
    int64_t took_us = platform::steady_microseconds() - started_us_;
    if (calculation_ > 0) {
        current_calculation.store(0);
        // The calculation's files reach the disk before the line that names it.
        if (!write_contents()) stop_after_failed_write();
    }
    std::lock_guard<std::mutex> hold(lock);
    // The recording may have ended since begin, through stop, another thread's failed write or the
    // one just above. The shared line and file are then left alone.
    if (detail::state.load() != detail::on) return;
    line.clear();
    line.raw("{");
    write_head(took_us);
    line.key("args");
    line.raw("{");
    for (int32_t i = 0; i < count_; ++i) write_argument(arguments_[i]);
    line.raw("}");
    if (!write_what_the_call_found()) {
        // The lock is already held, hence the locked form. The half-built line is never written;
        // the next user clears it.
        stop_after_failed_write_locked();
        return;
    }
    line.raw("}");
    line.end_line();
    // Lines are appended as calls return, so with overlapping calls their numbers need not rise
    // through the file.
    write_line_locked(sequence_);
}

// The call's number, export, thread, time and calculation.
void Call::write_head(int64_t took_us) const {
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
}

void Call::write_argument(const Argument& a) const {
    line.key(a.name);
    // begin skipped this argument too. The value is a plain null instead of an object with "in"
    // and "out".
    if (a.address == nullptr) {
        line.raw("null");
        return;
    }
    switch (a.kind) {
        case Kind::integer:
        case Kind::real:
        case Kind::number: write_single(a); break;
        case Kind::numbers:
            line.raw("{");
            line.key("in");
            doubles_of(numbers_in_ + a.pool_at, a.length);
            line.key("out");
            doubles_of(static_cast<const double*>(a.address), a.length);
            line.raw("}");
            break;
        case Kind::text:
        case Kind::text_in_out: write_text(a); break;
    }
}

// An integer, float or double passed by reference: its value in and out.
void Call::write_single(const Argument& a) {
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
}

void Call::write_text(const Argument& a) const {
    bool cut = false;
    int32_t kept = recorded_length(a.length, cut);
    line.raw("{");
    line.key("len");
    // The caller's own length, even when negative or above the limit, so a reader can tell how
    // much was cut.
    line.integer(a.length);
    if (cut) {
        line.key("cut");
        line.boolean(true);
    }
    if (a.kind == Kind::text) {
        line.key("text");
        line.string(static_cast<const char*>(a.address), kept);
    } else {
        // Repeats the limit begin applied, since the copied count is not stored. If the two
        // calculations differed, this would read bytes belonging to another text or never filled.
        int32_t kept_in = kept < TEXT_POOL - a.pool_at ? kept : TEXT_POOL - a.pool_at;
        line.key("in");
        line.string(texts_in_ + a.pool_at, kept_in);
        line.key("out");
        line.string(static_cast<const char*>(a.address), kept);
    }
    line.raw("}");
}

// What NXINI and NXSETENGINEPATH found, for a replay to find the same; false
// when the model could not be kept.
bool Call::write_what_the_call_found() const {
    if (which_ == Export::NXINI && !record_model_named()) return false;
    if (which_ == Export::NXSETENGINEPATH) {
        char engine[PATH_CAPACITY];
        line.key("engine_found");
        // Read after the export's work has run. A blank path, or one too long for the buffer, is
        // recorded as not found.
        line.boolean(c_path(config::engine_path(), engine) && platform::file_exists(engine));
    }
    return true;
}
}  // namespace nx::record
