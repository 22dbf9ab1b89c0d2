// The engine's per-branch profile files. Portable code.
#include "readers/profile_reader.h"

#include <cstring>

#include "model/plot_requests.h"
#include "readers/buffered_lines.h"
#include "readers/fixed_fields.h"
#include "readers/line_tokens.h"
#include "readers/number_text.h"
#include "util/file_units.h"
#include "util/units.h"

namespace nx {

namespace {

BranchProfile BRANCH_PROFILE[LIST_CAPACITY] = {};

constexpr int32_t SLOT_COUNT = 9;
constexpr int32_t VALUES_PER_LINE = 7;
constexpr int32_t COLLECTED_TAIL = 7;  // the last seven columns of a record
using ProfileToken = FixedText<20>;

enum class Units { none, english, metric };
enum class CaseEnd { done, no_unit };

// A value as collected: scanned by the general scanner, or an engine field
// whose form was checked and that is read only if its record is kept.
struct CollectedValue {
    ScannedReal scanned;
    bool is_field;
    char field[ENGINE_FIELD_WIDTH];

    float to_float() const {
        if (!is_field) return scanned.to_float();
        float value = 0.0f;
        read_real(TextView(field, ENGINE_FIELD_WIDTH), value);  // a number: its form was checked
        return value;
    }
};

// The nine values of the record being read, in the order they are collected;
// only those of the records kept are converted.
struct Slots {
    CollectedValue values[SLOT_COUNT] = {};
    int32_t filled = 0;
};

ProfileEnd converted(const Slots& slots, Units system) {
    float v[SLOT_COUNT];
    for (int32_t i = 0; i < SLOT_COUNT; ++i) v[i] = slots.values[i].to_float();
    const float liquid = units::PROFILE_CUBIC_METRES_PER_BARREL / units::SECONDS_PER_DAY;
    ProfileEnd end{};
    if (system == Units::english) {
        constexpr float density = units::POUND_PER_CUBIC_FOOT_IN_KG_PER_M3;
        end.gas_rate = v[0] * units::MILLION_PER_DAY_IN_PER_SECOND * units::CUBIC_METRES_PER_CUBIC_FOOT;
        end.density_a = v[2] * density;
        end.density_b = v[3] * density;
        end.density_c = v[4] * density;
        end.density_d = v[6] * density;
        end.density_e = v[7] * density;
        end.density_f = v[8] * density;
    } else {
        end.gas_rate = v[0] * units::MILLION / units::SECONDS_PER_DAY;
        end.density_a = v[2];
        end.density_b = v[3];
        end.density_c = v[4];
        end.density_d = v[6];
        end.density_e = v[7];
        end.density_f = v[8];
    }
    end.liquid_rate_a = v[1] * liquid;
    end.liquid_rate_b = v[5] * liquid;
    return end;
}

// One profile file being read.
class ProfileFile {
public:
    explicit ProfileFile(TextFile& file) : lines_(file, PIECES, READ_PIECE_BYTES, Record::capacity) {}

    // Reads the file into the branch's entry, as far as it follows the layout.
    void read_into(BranchProfile& profile) {
        int32_t columns = 0;
        if (!read_column_count(columns) || !read_header() || !skip_lines(columns)) return;
        read_records(columns, profile);
    }

private:
    // Lines 1 to 4; the third holds the number of columns.
    bool read_column_count(int32_t& columns) {
        if (!next_line() || !next_line() || !next_line()) return false;
        ProfileToken first;
        LineTokens(kept()).get(1, first);
        if (read_integer(first, columns) != NumberText::number || columns <= 0) return false;
        return next_line();
    }

    // Comment lines up to and including the first whose first token does not
    // begin with "*"; any of them may name the unit system.
    bool read_header() {
        for (;;) {
            if (!next_line()) return false;
            LineTokens tokens(kept());
            ProfileToken first, second;
            tokens.get(1, first);
            tokens.get(2, second);
            if (second.same_as("SI")) units_ = Units::metric;
            if (second.same_as("ENG")) units_ = Units::english;
            if (first[0] != '*') return units_ != Units::none;
        }
    }

    // The column titles.
    bool skip_lines(int32_t count) {
        for (int32_t i = 0; i < count; ++i)
            if (!next_line()) return false;
        return true;
    }

    // Records of ceil(columns / 7) lines: the first gives the inlet values, the
    // last read gives the outlet values. A bad number ends the file at once.
    void read_records(int32_t columns, BranchProfile& profile) {
        const int32_t lines_per_record = columns / VALUES_PER_LINE + (columns % VALUES_PER_LINE != 0);
        plan_collection(columns, lines_per_record);
        pattern_.forget();
        bool any_data = false;
        for (int32_t record = 1; record <= PROFILE_RECORD_LIMIT; ++record) {
            slots_.filled = 0;
            if (take_whole_record()) continue;  // never the first: its pattern is learnt from it
            const RecordEnd end = read_record_by_lines(lines_per_record, any_data);
            if (end == RecordEnd::bad_number) return;
            if (end == RecordEnd::incomplete) break;
            if (record == 1) profile.end(BRANCH_INLET) = converted(slots_, units_);
        }
        if (any_data) profile.end(BRANCH_OUTLET) = converted(slots_, units_);
    }

    enum class RecordEnd { complete, incomplete, bad_number };

    // A record in the pattern of the record read before it: its values are
    // taken from their fields, without looking at it line by line.
    bool take_whole_record() {
        if (!pattern_.known()) return false;
        const char* bytes = lines_.peek(pattern_.size());
        if (bytes == nullptr || !pattern_.fits(bytes)) return false;
        for (int32_t i = 0; i < pattern_.field_count(); ++i) keep_field(bytes + pattern_.field(i));
        lines_.skip(pattern_.size());
        return true;
    }

    // The end of the file, a read error or a blank line ends the data. A record
    // whose lines all lie in the buffer together gives the pattern of the next.
    RecordEnd read_record_by_lines(int32_t lines_per_record, bool& any_data) {
        const uint32_t moves = lines_.moves();
        pattern_.begin();
        for (int32_t k = 1; k <= lines_per_record; ++k) {
            const int32_t line_start = lines_.offset();
            if (!next_line() || kept().is_blank()) return RecordEnd::incomplete;
            any_data = true;
            if (!collect(k)) return RecordEnd::bad_number;
            const TextView line = kept();
            const int32_t raw = lines_.offset() - line_start;
            const CollectedLine* entry = planned_line(k);
            if (entry == nullptr)
                pattern_.add_line(line.data(), line.length(), raw, nullptr, nullptr, 0);
            else if (entry->layout.count() > 0)
                pattern_.add_line(line.data(), line.length(), raw, &entry->layout, entry->tokens, entry->count);
            else
                pattern_.abandon();
        }
        if (lines_.moves() == moves) pattern_.finish();
        return RecordEnd::complete;
    }

    // Which tokens of which lines of a record fill the slots: the third line and
    // the one or two lines holding the last seven columns, worked out once a file.
    struct CollectedLine {
        int32_t line;
        int32_t count;
        int32_t tokens[SLOT_COUNT];
        bool ascending;
        FixedLayout layout;  // learnt from the line's first reading
    };

    void plan_collection(int32_t columns, int32_t lines_per_record) {
        planned_ = 0;
        const int32_t tail_line = (columns - COLLECTED_TAIL) / VALUES_PER_LINE + 1;  // holds column C-6
        for (int32_t k : {3, tail_line, tail_line + 1}) {
            if (k < 1 || k > lines_per_record || planned_line(k) != nullptr) continue;
            CollectedLine& entry = plan_[planned_];
            entry.line = k;
            entry.count = wanted_tokens(k, columns, entry.tokens);
            entry.ascending = ascending(entry.tokens, entry.count);
            entry.layout.forget();
            if (entry.count > 0) ++planned_;
        }
    }

    CollectedLine* planned_line(int32_t k) {
        for (int32_t i = 0; i < planned_; ++i)
            if (plan_[i].line == k) return &plan_[i];
        return nullptr;
    }

    // The values of line k of a record that the nine slots take: tokens 4 and 5
    // of the third line, and every one of the last seven columns. A line in
    // the layout of the same line of the record before is taken field by field;
    // any other is scanned, and its layout learnt for the next record.
    bool collect(int32_t k) {
        CollectedLine* entry = planned_line(k);
        if (entry == nullptr) return true;
        const TextView line = kept();
        if (entry->layout.fits(line)) {
            for (int32_t i = 0; i < entry->count; ++i)
                keep_field(line.data() + entry->layout.field_start(entry->tokens[i]));
            return true;
        }
        if (!scan_wanted(*entry, line)) return false;
        entry->layout.learn(line);
        return true;
    }

    bool scan_wanted(const CollectedLine& entry, TextView line) {
        const int32_t* wanted = entry.tokens;
        const int32_t count = entry.count;
        if (entry.ascending) {
            const int32_t filled = slots_.filled;
            Pass pass = collect_in_one_pass(line, wanted, count);
            if (pass != Pass::quoted) return pass == Pass::read;
            slots_.filled = filled;
        }
        LineTokens tokens(line);
        ProfileToken scratch;
        for (int32_t i = 0; i < count; ++i) {
            CollectedValue value{};
            value.scanned.converted = true;
            if (read_real(tokens.text(wanted[i], scratch), value.scanned.value) != NumberText::number) return false;
            keep(value);
        }
        return true;
    }

    // The tokens of line k that fill slots, in the order they fill them.
    static int32_t wanted_tokens(int32_t k, int32_t columns, int32_t* wanted) {
        const int64_t first_column = int64_t(k - 1) * VALUES_PER_LINE + 1;
        const int64_t last_column =
            first_column + VALUES_PER_LINE - 1 < columns ? first_column + VALUES_PER_LINE - 1 : columns;
        const int64_t tail_start = int64_t(columns) - COLLECTED_TAIL + 1;
        int32_t count = 0;
        if (k == 3) {
            for (int64_t column = first_column + 3; column <= first_column + 4 && column <= last_column; ++column)
                wanted[count++] = int32_t(column - first_column + 1);
        }
        for (int64_t column = tail_start > first_column ? tail_start : first_column; column <= last_column; ++column)
            wanted[count++] = int32_t(column - first_column + 1);
        return count;
    }

    static bool ascending(const int32_t* wanted, int32_t count) {
        for (int32_t i = 1; i < count; ++i)
            if (wanted[i] <= wanted[i - 1]) return false;
        return true;
    }

    enum class Pass { read, bad_number, quoted };

    static bool is_separator(char c) { return c == ' ' || c == '\t'; }

    // A line without quotes splits at blanks and tabs; its wanted tokens are
    // read as numbers while the line is walked once. A line holding a quote is
    // left to the tokenizer. Looking for quotes in the whole line at once,
    // rather than in every character walked, is what keeps this walk quick.
    Pass collect_in_one_pass(TextView line, const int32_t* wanted, int32_t count) {
        if (holds_quote(line)) return Pass::quoted;
        const char* at = line.data();
        const char* const last = at + line.length();
        int32_t filled = slots_.filled, token = 0;
        for (int32_t w = 0; w < count; ++w) {
            for (;;) {  // on to the start of the wanted token
                while (at != last && is_separator(*at)) ++at;
                if (at == last) return Pass::bad_number;  // a missing value is no number
                if (++token == wanted[w]) break;
                while (at != last && !is_separator(*at)) ++at;
            }
            const char* const start = at;
            // Read straight into its slot: copying what was just stored piecewise is slow.
            CollectedValue spare;
            CollectedValue& slot = filled < SLOT_COUNT ? slots_.values[filled] : spare;
            slot.is_field = false;
            ScannedReal& value = slot.scanned;
            NumberText result = NumberText::not_number;
            at = scan_real(start, last, value, result);
            const bool whole_token = at == last || is_separator(*at);
            if (result != NumberText::number || !whole_token || at - start > ProfileToken::capacity) {
                // Not plainly a number: the token as its field holds it decides.
                while (at != last && !is_separator(*at)) ++at;
                TextView field = TextView(start, int32_t(at - start)).first(ProfileToken::capacity);
                value.converted = true;
                if (read_real(field, value.value) != NumberText::number) return Pass::bad_number;
            }
            if (filled < SLOT_COUNT) ++filled;
        }
        slots_.filled = filled;
        return Pass::read;
    }

    void keep(const CollectedValue& value) {
        if (slots_.filled < SLOT_COUNT) slots_.values[slots_.filled++] = value;
    }
    void keep_field(const char* field) {
        if (slots_.filled == SLOT_COUNT) return;
        CollectedValue& value = slots_.values[slots_.filled++];
        value.is_field = true;
        std::memcpy(value.field, field, ENGINE_FIELD_WIDTH);
    }

    bool next_line() { return lines_.next(line_view_) == ReadResult::line; }
    // The characters of the line, without the blanks that would pad its field.
    TextView kept() const { return line_view_; }

    // The file in a few large pieces; one file is read at a time, on the worker's thread.
    static char PIECES[READ_PIECE_BYTES];
    BufferedLines lines_;
    TextView line_view_;
    Units units_ = Units::none;
    Slots slots_;  // cleared for every file, so no file sees another's values
    CollectedLine plan_[3];
    int32_t planned_ = 0;
    RecordPattern pattern_;
};

char ProfileFile::PIECES[READ_PIECE_BYTES];

// The branch's profile file in the model folder; a missing one is left missing
// (the branch keeps its values). A name that would be cut to the field, or
// would leave the folder, has no file.
CaseEnd read_branch_profile(int32_t network, int32_t branch, ProfileFileSeen before_reading) {
    Record file_name;
    if (!branch_profile_file(network, branch_list().at(branch).name, file_name)) return CaseEnd::done;
    int32_t status = 0;
    if (before_reading != nullptr) before_reading(file_name);
    TextFile file(file_name, platform::OpenMode::read_existing, status);
    if (!file.has_unit()) return CaseEnd::no_unit;
    if (!file.is_open()) return CaseEnd::done;
    ProfileFile(file).read_into(BRANCH_PROFILE[branch - 1]);
    return CaseEnd::done;
}

}  // namespace

const BranchProfile& branch_profile(int32_t branch) { return BRANCH_PROFILE[branch - 1]; }

void set_branch_profile(int32_t branch, const BranchProfile& entry) { BRANCH_PROFILE[branch - 1] = entry; }

void reset_profile_table() {
    for (BranchProfile& entry : BRANCH_PROFILE) entry = BranchProfile{};
}

void READ_PROFILES(const int32_t& network, ProfileFileSeen before_reading) {
    const int32_t n = network;
    if (!is_network(n)) return;
    for (int32_t i = 1; i <= PLOT_CASE_COUNT; ++i) {
        int32_t branch = plot_case(i).branch;
        if (!branch_list().holds(branch) || branch_list().at(branch).model != n) continue;
        // Without a free unit the rest of the files are left alone.
        if (read_branch_profile(n, branch, before_reading) == CaseEnd::no_unit) return;
    }
}

}  // namespace nx
