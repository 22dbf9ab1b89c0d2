// Fuzzes the reader of a recording's calls file, which a replay takes from
// outside. Beyond the sanitizers: the reader either reads the text or refuses
// it with a message naming the file and the line; what it reads holds calls
// numbered from 1 in order, each with the arguments of its export, and texts
// no longer than the recording holds of them; the text cut anywhere reads up to
// its last complete line.
#include <cstring>
#include <string>

#include "recording.h"
#include "support/fuzz_support.h"

namespace nx::fuzz {
namespace {

constexpr char PATH[] = "rec/calls.jsonl";

bool read(const std::string& text, nxcouple::Recording& recording) {
    try {
        recording = nxcouple::read_recording_text(text, PATH);
        return true;
    } catch (const nxcouple::BadInput& bad) {
        FUZZ_CHECK(std::strncmp(bad.what(), "rec/calls.jsonl:", std::strlen("rec/calls.jsonl:")) == 0,
                   "a refusal that names no line: %s", bad.what());
        return false;
    }
}

void check_read(const nxcouple::Recording& recording) {
    int32_t number = 0;
    for (const nxcouple::RecordedCall& call : recording.calls) {
        FUZZ_CHECK(call.number == ++number, "call %d read as call %d", int(number), int(call.number));
        for (const nxcouple::RecordedArgument& a : call.arguments) {
            if (a.null) continue;
            if (a.kind != nxcouple::ArgumentKind::text && a.kind != nxcouple::ArgumentKind::text_in_out) continue;
            size_t room = a.cut ? size_t(recording::TEXT_LIMIT) : size_t(a.length > 0 ? a.length : 0);
            FUZZ_CHECK(a.text_in.size() == room && a.text_out.size() == room, "text %s of call %d: %zu characters",
                       a.name.c_str(), int(call.number), a.text_in.size());
        }
        if (call.which == nxcouple::Export::NXSET || call.which == nxcouple::Export::NXGET) {
            for (const nxcouple::RecordedArgument& a : call.arguments)
                if (a.kind == nxcouple::ArgumentKind::numbers && !a.null)
                    FUZZ_CHECK(a.numbers_in.size() == 50 && a.numbers_out.size() == 50, "fractions of call %d",
                               int(call.number));
        }
    }
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx::fuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);
    nxcouple::Recording whole;
    if (!read(text, whole)) return 0;
    check_read(whole);
    // Cut short inside its last line: the calls before that line, and no more.
    if (whole.calls.empty() || whole.cut_short) return 0;
    nxcouple::Recording cut;
    FUZZ_CHECK(read(text.substr(0, text.size() - 1), cut), "the text without its last line end is refused");
    FUZZ_CHECK(cut.cut_short && cut.calls.size() + 1 == whole.calls.size(),
               "cut inside its last line: %zu calls of %zu", cut.calls.size(), whole.calls.size());
    return 0;
}
