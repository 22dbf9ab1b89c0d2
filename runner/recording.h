// A recorded coupling read back: the header and every call of calls.jsonl,
// checked against the format versions this runner knows. The format is
// described in docs/recording.md.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exports.def"
#include "recording_format.h"
#include "schedule.h"

namespace nxcouple {

// The exported functions, in the order of the library's export list.
#define NXCOUPLE_EXPORT_ENUMERATOR(NAME) NAME,
enum class Export { NXLINK_EXPORTS(NXCOUPLE_EXPORT_ENUMERATOR) };
#undef NXCOUPLE_EXPORT_ENUMERATOR
const char* export_name(Export which);

enum class ArgumentKind { integer, real, number, numbers, text, text_in_out };

// One argument as recorded: the values going in and coming out, by kind.
struct RecordedArgument {
    std::string name;
    ArgumentKind kind = ArgumentKind::integer;
    bool null = false;  // the host passed no address
    int32_t integer_in = 0, integer_out = 0;
    float real_in = 0.0f, real_out = 0.0f;
    double number_in = 0.0, number_out = 0.0;
    std::vector<double> numbers_in, numbers_out;
    int32_t length = 0;             // of a text, as the host passed it
    bool cut = false;               // a text kept to its first characters
    std::string text_in, text_out;  // a read-only text is in text_in and text_out alike
};

// What an NXINI recorded of the model it named; empty where there was none.
struct RecordedModel {
    std::string path, text_file, directory, directory_short;
};

struct RecordedCall {
    int line = 0;  // in calls.jsonl
    int32_t number = 0;
    Export which = Export::NXFIRSTINI;
    int64_t thread = 0;
    int64_t microseconds = 0;
    int32_t calculation = 0;  // NXINI and NXCALC
    std::vector<RecordedArgument> arguments;
    RecordedModel model;       // NXINI
    bool engine_found = true;  // NXSETENGINEPATH

    const RecordedArgument& argument(const std::string& name) const;
};

struct Recording {
    std::string folder;
    std::string library_version;
    std::string platform;
    std::vector<RecordedCall> calls;
    // The last line had no line end (a host killed while writing it): it is
    // left out, and the replay stops at the last complete call.
    bool cut_short = false;
    int cut_line = 0;

    // The last complete call's number; 0 when there is none.
    int32_t last_call() const { return calls.empty() ? 0 : calls.back().number; }
};

// Reads and checks FOLDER/calls.jsonl. Throws BadInput naming the file and the
// line: a file that cannot be read, a header that is missing or of another
// format or version, a line that is not JSON of the recorded form, a call out
// of order, an unknown export, an argument missing or of the wrong kind.
Recording read_recording(const std::string& folder);
// The same for the text of a calls file (path names it in the messages).
Recording read_recording_text(const std::string& text, const std::string& path);

}  // namespace nxcouple
