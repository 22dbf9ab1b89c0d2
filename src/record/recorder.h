// Recording a coupling: every export call with its values, and for every
// calculation the files the engine was given and the files it answered with,
// into a folder that a replay can run again without the host. The format is
// described in docs/recording.md. Portable code.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/exports.def"
#include "record/recording_format.h"
#include "util/text.h"

namespace nx::record {

namespace detail {
// Off, asked for at load but not yet started, or recording.
enum State : int32_t { off = 0, asked = 1, on = 2 };
extern std::atomic<int32_t> state;
}  // namespace detail

// True while a recording is being made or was asked for at load and is still
// to start: the exports' one test on their way.
inline bool active() { return detail::state.load(std::memory_order_relaxed) != detail::off; }

// NXLINK_RECORD=FOLDER at load asks for a recording; it starts at the first
// export call. These start and stop one directly (tests, and that first call).
// start makes the folder for the user alone, or, when anything stands at that
// name, the first free FOLDER-2, FOLDER-3, ...; false when none can be made.
bool start(const char* folder);
void stop();
// The folder being recorded into; "" when none.
const char* folder();

// The exported functions, in the order of the library's export list; the
// description of the exports is a table of macros that includes nothing.
#define NXLINK_EXPORT_ENUMERATOR(NAME) NAME,
enum class Export : int32_t { NXLINK_EXPORTS(NXLINK_EXPORT_ENUMERATOR) };
#undef NXLINK_EXPORT_ENUMERATOR

// One export call being recorded: its arguments are described in order,
// their values taken on the way in (begin) and on the way out (finish), and
// the call written as one line. Lives on the host's stack: nothing is
// allocated.
class Call {
public:
    explicit Call(Export which);
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // Arguments in the export's order; a null address is recorded as null.
    Call& integer(const char* name, const int32_t* value);
    Call& real(const char* name, const float* value);
    Call& number(const char* name, const double* value);
    Call& numbers(const char* name, const double* values, int32_t count);
    Call& text(const char* name, const char* chars, int32_t length);         // read only
    Call& text_in_out(const char* name, const char* chars, int32_t length);  // the library may write it

    // Takes the values going in; the call posts a calculation when it is one
    // of NXINI or NXCALC, and its files are recorded under that number.
    void begin();
    // Takes the values coming out and writes the line.
    void finish();

private:
    enum class Kind : int32_t { integer, real, number, numbers, text, text_in_out };
    struct Argument {
        const char* name;
        Kind kind;
        const void* address;
        int32_t length;    // of a text, or the count of numbers
        uint64_t bits_in;  // an integer, float or double as it went in
        int32_t pool_at;   // where a text's or the numbers' values going in are kept
    };
    static constexpr int32_t ARGUMENT_LIMIT = 26;
    static constexpr int32_t NUMBER_POOL = 100;
    static constexpr int32_t TEXT_POOL = 2 * recording::TEXT_LIMIT;

    Argument* add(const char* name, Kind kind, const void* address, int32_t length);
    // The parts of the call's line, in its order.
    void write_head(int64_t took_us) const;
    void write_argument(const Argument& a) const;
    static void write_single(const Argument& a);
    void write_text(const Argument& a) const;
    bool write_what_the_call_found() const;

    Export which_;
    int32_t sequence_ = 0;
    int32_t calculation_ = 0;
    int64_t started_us_ = 0;
    int32_t count_ = 0;
    Argument arguments_[ARGUMENT_LIMIT];
    double numbers_in_[NUMBER_POOL];
    int32_t numbers_used_ = 0;
    char texts_in_[TEXT_POOL];
    int32_t texts_used_ = 0;
};

// Runs the export's work; while a recording is made, around it the call is
// described, taken going in and coming out, and written.
template <typename Work, typename Describe>
inline void recorded(Export which, Work work, Describe describe) {
    if (!active()) {
        work();
        return;
    }
    Call call(which);
    describe(call);
    call.begin();
    work();
    call.finish();
}

// ---- Files of a calculation, taken on the calculation worker ----

// The network's engine is about to take this calculation's files: the model
// text file, the branch keyword files of the model folder and, for a resident
// engine, the command file, whose content is in the file named (blank for a
// batch run).
void engine_given(int32_t network, TextView command_file_content);
// The library is about to read a file the engine answered with: the solution
// file (and with it the engine's log beside it) or a profile file.
void engine_answered(TextView file);

}  // namespace nx::record
