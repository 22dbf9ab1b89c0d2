// Fuzzes the runner's schedule reader with whole files. Beyond the sanitizers:
// a schedule is refused with a message naming the file, or it is one the run
// can take: steps in strictly rising order, each row with a well, no well
// twice in a step, every value given finite, the rows' lines rising.
#include <cmath>
#include <sstream>
#include <string>

#include "schedule.h"
#include "support/fuzz_support.h"

namespace nxcouple {
namespace {

constexpr char PATH[] = "fuzz.csv";

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void check(const Schedule& schedule) {
    FUZZ_CHECK(!schedule.steps.empty(), "a schedule without steps was taken");
    int last_line = 0;
    for (size_t s = 0; s < schedule.steps.size(); ++s) {
        const ScheduleStep& step = schedule.steps[s];
        FUZZ_CHECK(std::isfinite(step.key) && step.key >= 0, "step %zu has key %g", s, step.key);
        if (!schedule.by_time) FUZZ_CHECK(step.key == std::floor(step.key), "step %zu: key %g", s, step.key);
        FUZZ_CHECK(s == 0 || step.key > schedule.steps[s - 1].key, "step %zu does not follow the one before", s);
        FUZZ_CHECK(!step.settings.empty(), "step %zu has no rows", s);
        for (size_t r = 0; r < step.settings.size(); ++r) {
            const WellSetting& setting = step.settings[r];
            FUZZ_CHECK(!setting.well.empty(), "a row of step %zu names no well", s);
            FUZZ_CHECK(setting.line > last_line, "line %d does not follow line %d", setting.line, last_line);
            last_line = setting.line;
            for (double value : setting.values)
                FUZZ_CHECK(std::isnan(value) || std::isfinite(value), "line %d: a value %g", setting.line, value);
            for (size_t e = 0; e < r; ++e)
                FUZZ_CHECK(lower(step.settings[e].well) != lower(setting.well), "line %d: well twice", setting.line);
        }
    }
}

}  // namespace
}  // namespace nxcouple

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nxcouple;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    try {
        check(read_schedule(input, PATH));
    } catch (const BadInput& bad) {
        FUZZ_CHECK(std::string(bad.what()).rfind(PATH, 0) == 0, "a message that names no file: %s", bad.what());
    }
    return 0;
}
