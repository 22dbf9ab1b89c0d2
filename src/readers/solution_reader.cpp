// The engine's network solution file. Portable code.
#include "readers/solution_reader.h"

#include <cmath>
#include <cstring>

#include "model/plot_requests.h"
#include "platform/platform.h"
#include "readers/buffered_lines.h"
#include "readers/line_tokens.h"
#include "readers/number_text.h"
#include "util/file_units.h"
#include "util/messages.h"
#include "util/text_utils.h"
#include "util/units.h"

namespace nx {

namespace {

// One entry per branch_list() and node_list() position; zero at load, kept from
// one read to the next except where READPNS clears them.
BranchSolution BRANCH_SOLUTION[LIST_CAPACITY] = {};
NodeSolution NODE_SOLUTION[LIST_CAPACITY] = {};
uint32_t GENERATION = 1;
BranchSolution& branch_entry(int32_t branch) { return BRANCH_SOLUTION[branch - 1]; }
NodeSolution& node_entry(int32_t node) { return NODE_SOLUTION[node - 1]; }

constexpr int32_t OPEN_ATTEMPTS = 11;
constexpr int32_t OPEN_RETRY_MILLISECONDS = 1000;

using Token = Name;  // tokens after the second hold 16 characters

bool in_network(int32_t model, int32_t network) { return model == network || model == -network; }

// Look-ups by name among one list's entries of the network, for one read.
class NetworkNameLookup {
public:
    explicit NetworkNameLookup(ListKind list) : list_(list) {}

    // Position of the first listed entry of the network whose name equals
    // name, ignoring case and trailing blanks; 0 if none.
    int32_t find(const Token& name, int32_t network) {
        // The engine writes a branch's records one after the other, so a look-up
        // mostly asks again for the name it asked for last: that answer is kept,
        // which spares hashing the name once more.
        if (remembered_ && network == last_network_ &&
            std::memcmp(last_name_.data(), name.data(), Token::capacity) == 0)
            return last_found_;
        last_found_ = first_listed(list_, name, network);
        last_name_ = name;
        last_network_ = network;
        remembered_ = true;
        return last_found_;
    }

private:
    ListKind list_;
    bool remembered_ = false;
    Token last_name_;
    int32_t last_network_ = 0;
    int32_t last_found_ = 0;
};

// What one read of the file carries from line to line.
struct SolutionRead {
    TextView path;
    int32_t network;
    RetryStop give_up;
    NetworkNameLookup wells{ListKind::wells};
    NetworkNameLookup branches{ListKind::branches};
    NetworkNameLookup nodes{ListKind::nodes};
    // A free-form number whose token is blank keeps the number read before.
    float plot_value = 0.0f;
    float mass_rate = 0.0f;
    float temperature = 0.0f;
    float handle_check = 0.0f;
    bool model_failed = false;  // an "MI" record said so
};

enum class Line { read, bad_number };

Token token(const LineTokens& tokens, int32_t n) {
    Token value;
    tokens.get(n, value);
    return value;
}

// The token as its field holds it, without the copy where it can be had.
TextView token_text(const LineTokens& tokens, int32_t n, Token& scratch) { return tokens.text(n, scratch); }

// A number whose blank token reads as 0.
bool read_fixed(const LineTokens& tokens, int32_t n, float& value) {
    Token scratch;
    switch (read_real(token_text(tokens, n, scratch), value)) {
        case NumberText::number: return true;
        case NumberText::blank: value = 0.0f; return true;
        default: return false;
    }
}

// A free-form number: a blank token leaves held as it was.
bool read_free_form(const LineTokens& tokens, int32_t n, float& held) {
    Token scratch;
    return read_real(token_text(tokens, n, scratch), held) != NumberText::not_number;
}

void report_missing(MessageId id, TextView name) {
    SHOW_MESSAGE(id, {name.trimmed()});
    TIME_STAMP(9);
}

int32_t known_well(const Token& name, SolutionRead& read) {
    int32_t well = read.wells.find(name, read.network);
    if (well == 0) report_missing(MessageId::WELL_NOT_IN_LIST, name);
    return well;
}

int32_t known_branch(const Token& name, SolutionRead& read) {
    int32_t branch = read.branches.find(name, read.network);
    if (branch == 0) report_missing(MessageId::BRANCH_NOT_IN_LIST, name);
    return branch;
}

void report_rate_type() { SHOW_MESSAGE(MessageId::MASS_RATES_NOT_READ); }

bool is_rate_type(char type) { return type == 'G' || type == 'L' || type == 'O' || type == 'W'; }

struct Rates {
    float oil, water, gas;
};

// Oil, water and gas from q, r and the water percentage w, by the rate type.
Rates rates_of(char type, float q, float r, float w) {
    switch (type) {
        case 'G': return {(1.0f - w / 100.0f) * q * r, (w / 100.0f) * q * r, q * units::MILLION};
        case 'L': return {(1.0f - w / 100.0f) * q, (w / 100.0f) * q, q * r};
        case 'O': return {q, q * w / (100.0f - w), q * r * 100.0f / (100.0f - w)};
        default: return {q * (100.0f - w) / w, q, q * r * 100.0f / w};  // 'W'
    }
}

void store_branch_rates(const Token& name, int32_t side, char type, const Rates& rates, SolutionRead& read) {
    int32_t branch = known_branch(name, read);
    if (branch == 0) return;
    if (!is_rate_type(type)) {
        report_rate_type();
        return;
    }
    BranchEndSolution& end = branch_entry(branch).end(side);
    end.oil_rate = rates.oil;
    end.water_rate = rates.water;
    end.gas_rate = rates.gas;
}

// "MI": a model that failed leaves restart files that must not be used again.
Line read_model_state(const LineTokens& tokens, SolutionRead& read) {
    if (!token(tokens, 6).same_as("F")) return Line::read;
    read.model_failed = true;
    FilePattern pattern;
    restart_files(read.path, pattern);
    char pattern_text[RECORD_LENGTH + 16];
    if (to_c_string(pattern, pattern_text, sizeof pattern_text)) platform::delete_matching(pattern_text);
    SHOW_MESSAGE(MessageId::RESTART_FILES_DELETED, {pattern.trimmed()});
    return Line::read;
}

// "BI": rates of a well's node, a node, or one side of a branch.
Line read_rates(const LineTokens& tokens, SolutionRead& read) {
    Token name = token(tokens, 3), kind = token(tokens, 4);
    char type = token(tokens, 6)[0];
    float p = 0.0f, q = 0.0f, r = 0.0f, w = 0.0f;
    if (!read_fixed(tokens, 5, p) || !read_fixed(tokens, 7, q) || !read_fixed(tokens, 8, r) ||
        !read_fixed(tokens, 9, w))
        return Line::bad_number;
    const Rates rates = is_rate_type(type) ? rates_of(type, q, r, w) : Rates{};

    const bool well_kind = kind.view().starts_with("SOURCE") || kind.view().starts_with("SINK");
    if (well_kind && known_well(name, read) != 0) {
        if (std::fabs(p - MISSING_PRESSURE) < 1.0f) p = 0.0f;
        if (!is_rate_type(type)) report_rate_type();
    }
    if (well_kind || kind.view().starts_with("NODE")) {
        int32_t node = read.nodes.find(name, read.network);
        if (node != 0) {
            NodeSolution& solution = node_entry(node);
            solution.pressure = p;
            if (is_rate_type(type)) {
                solution.oil_rate = rates.oil;
                solution.water_rate = rates.water;
                solution.gas_rate = rates.gas;
            } else {
                report_rate_type();
            }
        }
    }
    if (kind.view().starts_with("BRIN")) store_branch_rates(name, BRANCH_INLET, type, rates, read);
    if (kind.view().starts_with("BROUT")) store_branch_rates(name, BRANCH_OUTLET, type, rates, read);
    return Line::read;
}

// "BHANDLE": where the composition manager keeps the branch's fluid.
Line read_handle(const LineTokens& tokens, SolutionRead& read) {
    int32_t branch = known_branch(token(tokens, 3), read);
    if (branch == 0) return Line::read;
    int32_t handle = 0;  // a blank handle is no handle
    if (read_integer(token(tokens, 4), handle) == NumberText::not_number) return Line::bad_number;
    if (!read_free_form(tokens, 5, read.handle_check)) return Line::bad_number;
    branch_entry(branch).composition_handle = handle;
    return Line::read;
}

// "BCOMPPOW", "BMAXPRES", "BCHOKEDP": the value of the branch's plot cases of one kind.
Line read_plot_value(const LineTokens& tokens, SolutionRead& read, int32_t kind) {
    int32_t branch = known_branch(token(tokens, 3), read);
    if (branch == 0) return Line::read;
    if (!read_free_form(tokens, 4, read.plot_value)) return Line::bad_number;
    store_plot_value(kind, branch, read.plot_value);
    return Line::read;
}

Line read_compressor_power(const LineTokens& tokens, SolutionRead& read) {
    return read_plot_value(tokens, read, PLOT_KIND_COMPRESSOR_POWER);
}
Line read_maximum_pressure(const LineTokens& tokens, SolutionRead& read) {
    return read_plot_value(tokens, read, PLOT_KIND_MAXIMUM_PRESSURE);
}
Line read_choke_pressure_drop(const LineTokens& tokens, SolutionRead& read) {
    return read_plot_value(tokens, read, PLOT_KIND_CHOKE_PRESSURE_DROP);
}

// "BMAS+TMP": mass rate and temperature of one side of a branch.
Line read_mass_and_temperature(const LineTokens& tokens, SolutionRead& read) {
    int32_t branch = known_branch(token(tokens, 3), read);
    if (branch == 0) return Line::read;
    int32_t side = token(tokens, 4).view().starts_with("BRIN") ? BRANCH_INLET : BRANCH_OUTLET;
    if (!read_free_form(tokens, 5, read.mass_rate) || !read_free_form(tokens, 6, read.temperature))
        return Line::bad_number;
    BranchEndSolution& end = branch_entry(branch).end(side);
    end.mass_rate = read.mass_rate;
    end.temperature = read.temperature;
    return Line::read;
}

// "BLAYERR", "BLAYERF": only the well's name is checked.
Line read_layer(const LineTokens& tokens, SolutionRead& read) {
    known_well(token(tokens, 3), read);
    return Line::read;
}

// "FI1": the fluid properties of one side of a branch.
Line read_fluid_properties(const LineTokens& tokens, SolutionRead& read) {
    float d[6];  // tokens 6 to 11, all read before the branch is looked up
    for (int32_t i = 0; i < 6; ++i)
        if (!read_fixed(tokens, 6 + i, d[i])) return Line::bad_number;
    Token side_text = token(tokens, 4);
    int32_t side = side_text.view().starts_with("BRIN")    ? BRANCH_INLET
                   : side_text.view().starts_with("BROUT") ? BRANCH_OUTLET
                                                           : 0;
    if (side == 0) return Line::read;
    int32_t branch = known_branch(token(tokens, 3), read);
    if (branch == 0) return Line::read;
    BranchEndSolution& end = branch_entry(branch).end(side);
    const float d6 = d[0], d7 = d[1], d8 = d[2];
    constexpr float density = units::POUND_PER_CUBIC_FOOT_IN_KG_PER_M3;
    end.property(1) = d6 * density;
    end.property(2) = d8 * density;
    end.property(3) = d7 * density;
    end.property(4) = d[3];
    end.property(5) = d[4];
    end.property(6) = d[5];
    end.property(7) = ((d6 / units::AIR_DENSITY_POUNDS_PER_CUBIC_FOOT) * units::PROPERTY_7_GRAVITY_FACTOR +
                       units::PROPERTY_7_OFFSET) *
                      d6 * units::PROPERTY_7_SCALE;
    return Line::read;
}

using RecordReader = Line (*)(const LineTokens& tokens, SolutionRead& read);

struct RecordKind {
    TextView prefix;  // compared with the start of the second token
    RecordReader read;
};

// Tried in this order; the first whose prefix matches takes the line.
const RecordKind RECORD_KINDS[] = {
    {"MI", read_model_state},
    {"BI", read_rates},
    {"BHANDLE", read_handle},
    {"BCOMPPOW", read_compressor_power},
    {"BMAS+TMP", read_mass_and_temperature},
    {"BMAXPRES", read_maximum_pressure},
    {"BCHOKEDP", read_choke_pressure_drop},
    {"BLAYERR", read_layer},
    {"BLAYERF", read_layer},
    {"FI1", read_fluid_properties},
};

Line read_solution_line(TextView line, SolutionRead& read) {
    LineTokens tokens(line);
    FixedText<30> first_scratch;
    if (!tokens.text(1, first_scratch).starts_with("PNSA")) return Line::read;
    FixedText<15> record_scratch;
    const TextView record = tokens.text(2, record_scratch);
    for (const RecordKind& kind : RECORD_KINDS)
        if (record.starts_with(kind.prefix)) return kind.read(tokens, read);
    return Line::read;
}

// 0 at the end of the file, 1 on a line or number that cannot be read.
int32_t read_lines(TextFile& file, SolutionRead& read) {
    // The file in a few large pieces; one read at a time, on the worker's thread.
    static char pieces[READ_PIECE_BYTES];
    BufferedLines lines(file, pieces, READ_PIECE_BYTES, Record::capacity);
    TextView line;
    for (;;) {
        ReadResult got = lines.next(line);
        if (got == ReadResult::end) return 0;
        if (got == ReadResult::error) return 1;
        if (read_solution_line(line, read) == Line::bad_number) return 1;
    }
}

// The engine may still hold the file: the open is tried again a second later,
// unless the engine never started.
int32_t open_and_read(SolutionRead& read) {
    for (int32_t attempt = 1;; ++attempt) {
        {
            int32_t status = 0;
            TextFile file(read.path, platform::OpenMode::read_existing, status);
            if (!file.has_unit()) return 1;
            if (file.is_open()) return read_lines(file, read);
        }
        if (attempt == OPEN_ATTEMPTS || (read.give_up != nullptr && read.give_up())) return 1;
        platform::sleep_milliseconds(OPEN_RETRY_MILLISECONDS);
    }
}

bool file_present(TextView path) {
    char name[1024];
    return to_c_string(path, name, sizeof name) && name[0] != '\0' && platform::file_exists(name);
}

void clear_handles(int32_t network) {
    for (int32_t k = 1; k <= branch_list().count && k <= LIST_CAPACITY; ++k)
        if (in_network(branch_list().at(k).model, network)) branch_entry(k).composition_handle = 0;
}

// Without a solution the network carries nothing.
void clear_rates_and_pressures(int32_t network) {
    for (int32_t k = 1; k <= branch_list().count && k <= LIST_CAPACITY; ++k) {
        if (!in_network(branch_list().at(k).model, network)) continue;
        for (BranchEndSolution& end : branch_entry(k).ends) end.oil_rate = end.water_rate = end.gas_rate = 0.0f;
    }
    for (int32_t k = 1; k <= node_list().count && k <= LIST_CAPACITY; ++k)
        if (in_network(node_list().at(k).model, network)) node_entry(k) = NodeSolution{};
}

}  // namespace

const BranchSolution& branch_solution(int32_t branch) { return BRANCH_SOLUTION[branch - 1]; }
const NodeSolution& node_solution(int32_t node) { return NODE_SOLUTION[node - 1]; }

void set_branch_solution(int32_t branch, const BranchSolution& entry) {
    BRANCH_SOLUTION[branch - 1] = entry;
    ++GENERATION;
}
void set_node_solution(int32_t node, const NodeSolution& entry) {
    NODE_SOLUTION[node - 1] = entry;
    ++GENERATION;
}

void reset_solution_tables() {
    for (BranchSolution& entry : BRANCH_SOLUTION) entry = BranchSolution{};
    for (NodeSolution& entry : NODE_SOLUTION) entry = NodeSolution{};
    ++GENERATION;
}

uint32_t solution_generation() { return GENERATION; }

void READPNS(TextView path, const int32_t& network, int32_t& error, RetryStop give_up) {
    SolutionRead read;
    read.path = path;
    read.network = network;
    read.give_up = give_up;
    ++GENERATION;
    error = 0;
    const bool present = file_present(path);
    clear_handles(read.network);
    if (!present) {
        clear_rates_and_pressures(read.network);
        error = 1;
        return;
    }
    error = open_and_read(read);
    // The engine's answer to a model it could not solve is no solution.
    if (read.model_failed) error = 1;
}

}  // namespace nx
