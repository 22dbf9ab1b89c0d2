// Fuzzes the profile reader with the profile file of one branch. Beyond the
// sanitizers: the branch's values equal those of a plain reading of the layout
// (every line read into a 256-character record, every token taken with
// GET_TOKEN as a 20-character text), also when the file is read in small pieces.
// The reader takes records in the engine's own layout whole and field by field,
// and any other record token by token: the plain reading knows no such layout,
// so the two agreeing checks both ways of reading, and the seeds in that layout
// (with records that depart from it) lead the fuzzer to both.
#include <algorithm>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "readers/number_text.h"
#include "readers/profile_reader.h"
#include "support/fuzz_support.h"
#include "util/file_units.h"
#include "util/text_utils.h"
#include "util/units.h"

namespace nx::fuzz {
namespace {

const char BRANCH[] = "B-W1";
constexpr int32_t VALUES_PER_LINE = 7;
constexpr int32_t SLOT_COUNT = 9;
using Token = FixedText<20>;

enum class Units { none, english, metric };

// The reader's own conversion, with the factors of util/units.h: the plain
// reading checks the layout, not the factors.
ProfileEnd converted(const float (&v)[SLOT_COUNT], Units system) {
    ProfileEnd end{};
    const float liquid = units::PROFILE_CUBIC_METRES_PER_BARREL / units::SECONDS_PER_DAY;
    const bool english = system == Units::english;
    constexpr float density = units::POUND_PER_CUBIC_FOOT_IN_KG_PER_M3;
    end.gas_rate = english ? v[0] * units::MILLION_PER_DAY_IN_PER_SECOND * units::CUBIC_METRES_PER_CUBIC_FOOT
                           : v[0] * units::MILLION / units::SECONDS_PER_DAY;
    end.liquid_rate_a = v[1] * liquid;
    end.density_a = english ? v[2] * density : v[2];
    end.density_b = english ? v[3] * density : v[3];
    end.density_c = english ? v[4] * density : v[4];
    end.liquid_rate_b = v[5] * liquid;
    end.density_d = english ? v[6] * density : v[6];
    end.density_e = english ? v[7] * density : v[7];
    end.density_f = english ? v[8] * density : v[8];
    return end;
}

// The layout read step by step, the slow way.
class PlainReading {
public:
    explicit PlainReading(TextFile& file) : file_(file) {}

    void read_into(BranchProfile& profile) {
        Token first, second;
        if (!next() || !next() || !next()) return;
        int32_t columns = 0;
        GET_TOKEN(line_, 1, first);
        if (read_integer(first, columns) != NumberText::number || columns <= 0 || !next()) return;
        for (;;) {
            if (!next()) return;
            GET_TOKEN(line_, 1, first);
            GET_TOKEN(line_, 2, second);
            if (second.same_as("SI")) units_ = Units::metric;
            if (second.same_as("ENG")) units_ = Units::english;
            if (first[0] != '*') break;
        }
        if (units_ == Units::none) return;
        for (int32_t i = 0; i < columns; ++i)
            if (!next()) return;

        const int32_t lines = (columns + VALUES_PER_LINE - 1) / VALUES_PER_LINE;
        bool any_data = false;
        for (int32_t record = 1; record <= PROFILE_RECORD_LIMIT; ++record) {
            filled_ = 0;
            bool complete = true;
            for (int32_t k = 1; k <= lines && complete; ++k) {
                if (!next() || line_.is_blank()) {
                    complete = false;
                    break;
                }
                any_data = true;
                if (!collect_line(k, columns)) return;
            }
            if (!complete) break;
            if (record == 1) profile.end(BRANCH_INLET) = converted(slots_, units_);
        }
        if (any_data) profile.end(BRANCH_OUTLET) = converted(slots_, units_);
    }

private:
    bool next() { return file_.read_line(line_) == ReadResult::line; }

    // Tokens 4 and 5 of the third line, then each token of the last seven columns.
    bool collect_line(int32_t k, int32_t columns) {
        const int64_t first_column = int64_t(k - 1) * VALUES_PER_LINE + 1;
        const int64_t last_column = std::min<int64_t>(first_column + VALUES_PER_LINE - 1, columns);
        if (k == 3)
            for (int64_t column = first_column + 3; column <= first_column + 4 && column <= last_column; ++column)
                if (!collect(int32_t(column - first_column + 1))) return false;
        for (int64_t column = std::max<int64_t>(first_column, int64_t(columns) - 6); column <= last_column; ++column)
            if (!collect(int32_t(column - first_column + 1))) return false;
        return true;
    }

    bool collect(int32_t n) {
        Token token;
        GET_TOKEN(line_, n, token);
        float value = 0.0f;
        if (read_real(token, value) != NumberText::number) return false;
        if (filled_ < SLOT_COUNT) slots_[filled_++] = value;
        return true;
    }

    TextFile& file_;
    Record line_;
    Units units_ = Units::none;
    float slots_[SLOT_COUNT] = {};
    int32_t filled_ = 0;
};

void set_up_branch(const Sandbox& sandbox) {
    config::reset();
    std::string path = sandbox.file("FIELD.NET");
    config::set_model_path(1, view_of(path));
    clear_network_lists();
    add_branch({Name(BRANCH), 1, 0, 0});
    reset_plot_cases();
    number_plot_cases();
}

BranchProfile library_reading(const Sandbox& sandbox, const std::string& file, int32_t read_limit) {
    reset_profile_table();
    sandbox.empty();
    sandbox.write(std::string(BRANCH) + ".PLC", file);
    set_read_limit(read_limit);
    const int32_t network = 1;
    READ_PROFILES(network);
    set_read_limit(0);
    return branch_profile(1);
}

BranchProfile plain_reading(const Sandbox& sandbox) {
    BranchProfile profile{};
    int32_t status = 0;
    const std::string path = sandbox.file(std::string(BRANCH) + ".PLC");
    TextFile file(view_of(path), platform::OpenMode::read_existing, status);
    if (file.is_open()) PlainReading(file).read_into(profile);
    return profile;
}

bool same(const BranchProfile& a, const BranchProfile& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx;
    using namespace nx::fuzz;
    const Sandbox& sandbox = Sandbox::get();
    set_up_branch(sandbox);
    const std::string file(reinterpret_cast<const char*>(data), size);
    const BranchProfile whole = library_reading(sandbox, file, 0);
    const BranchProfile expected = plain_reading(sandbox);
    FUZZ_CHECK(same(whole, expected), "the reader's values differ from the plain reading's");
    const int32_t limit = int32_t(1 + size * 7 % 509);
    FUZZ_CHECK(same(library_reading(sandbox, file, limit), whole), "read in pieces of %d bytes, the values differ",
               int(limit));
    sandbox.check_after_input();
    return 0;
}
