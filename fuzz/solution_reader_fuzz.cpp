// Fuzzes the solution reader with solution files, read against the lists of the
// stand-in engine's example network. Beyond the sanitizers: the error result is
// 0 or 1, and the tables come out the same when the file is read in small
// pieces and when its lines end in CR LF.
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "config/configuration.h"
#include "model/plot_requests.h"
#include "model/scanner.h"
#include "readers/solution_reader.h"
#include "support/fuzz_support.h"

namespace nx::fuzz {
namespace {

// Compared member by member, so padding between members plays no part; going by bits, a NaN equals
// the same NaN, where == would report a difference.
bool same(const BranchEndSolution& a, const BranchEndSolution& b) {
    return same_bits(a.oil_rate, b.oil_rate) && same_bits(a.water_rate, b.water_rate) &&
           same_bits(a.gas_rate, b.gas_rate) && same_bits(a.mass_rate, b.mass_rate) &&
           same_bits(a.temperature, b.temperature) && same_bits(a.properties, b.properties);
}
bool same(const BranchSolution& a, const BranchSolution& b) {
    return same(a.end(BRANCH_INLET), b.end(BRANCH_INLET)) && same(a.end(BRANCH_OUTLET), b.end(BRANCH_OUTLET)) &&
           a.composition_handle == b.composition_handle;
}
bool same(const NodeSolution& a, const NodeSolution& b) {
    return same_bits(a.pressure, b.pressure) && same_bits(a.oil_rate, b.oil_rate) &&
           same_bits(a.water_rate, b.water_rate) && same_bits(a.gas_rate, b.gas_rate);
}

// Every table the reader writes; the values compared bit for bit.
struct Tables {
    BranchSolution branches[LIST_CAPACITY];
    NodeSolution nodes[LIST_CAPACITY];
    float plot_values[PLOT_CASE_COUNT];
    int32_t error;

    // The error result counts too: two readings that fill the tables alike but end with different
    // errors are not equal.
    bool operator==(const Tables& other) const {
        for (int32_t k = 0; k < LIST_CAPACITY; ++k)
            if (!same(branches[k], other.branches[k]) || !same(nodes[k], other.nodes[k])) return false;
        return same_bits(plot_values, other.plot_values) && error == other.error;
    }
};

// The lists of the example network, scanned once.
void scan_example(const Sandbox& sandbox) {
    // Opened as binary so that the model's line ends reach the sandbox unchanged. A file that
    // cannot be opened yields an empty string, which the next check catches.
    std::ifstream in(NXLINK_EXAMPLE_MODEL, std::ios::binary);
    std::string model((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (model.empty()) fail("cannot read the example model %s", NXLINK_EXAMPLE_MODEL);
    sandbox.write("FIELD.TNT", model);
    std::string path = sandbox.file("FIELD.NET");
    // The path set here ends in .NET, while the model text was written beside it under the same
    // stem as FIELD.TNT.
    config::set_model_path(1, view_of(path));
    COLLECT_WELL_NAMES();
    if (well_list().count == 0 || branch_list().count == 0) fail("the example model gave no lists");
}

// The tables are reset before each reading, so the result depends on the file and the read limit
// alone. The lists from scan_example are left as they are; emptying the folder removes only the
// model's text.
void read_solution(const Sandbox& sandbox, const std::string& file, int32_t read_limit, Tables& tables) {
    std::memset(&tables, 0, sizeof tables);
    reset_solution_tables();
    reset_plot_cases();
    number_plot_cases();
    sandbox.empty();
    sandbox.write("FIELD.PNS", file);
    sandbox.write("OLD.RST", "a restart file\n");
    set_read_limit(read_limit);
    const std::string path = sandbox.file("FIELD.PNS");
    const int32_t network = 1;
    READPNS(view_of(path), network, tables.error);
    // Lifted again so that the limit holds for this one reading.
    set_read_limit(0);
    FUZZ_CHECK(tables.error == 0 || tables.error == 1, "error %d", int(tables.error));
    // The accessors count from 1, the arrays from 0. The full capacity is copied, so entries past
    // the lists' counts are compared too.
    for (int32_t k = 1; k <= LIST_CAPACITY; ++k) {
        tables.branches[k - 1] = branch_solution(k);
        tables.nodes[k - 1] = node_solution(k);
    }
    for (int32_t i = 1; i <= PLOT_CASE_COUNT; ++i) tables.plot_values[i - 1] = plot_case(i).value;
}

std::string with_cr_lf(const std::string& file) {
    std::string out;
    for (size_t i = 0; i < file.size(); ++i) {
        // An LF that already follows a CR stays as it is: "a\nb\r\n" becomes "a\r\nb\r\n".
        if (file[i] == '\n' && (i == 0 || file[i - 1] != '\r')) out += '\r';
        out += file[i];
    }
    return out;
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx::fuzz;
    const Sandbox& sandbox = Sandbox::get();
    // The lists outlive one input, so the scan runs for the first only, and before any solution is
    // read against them.
    static bool scanned = false;
    if (!scanned) scan_example(sandbox);
    scanned = true;

    // Static because the tables are large for a stack; read_solution clears them before each use.
    static Tables whole, pieces, cr_lf;
    const std::string file(reinterpret_cast<const char*>(data), size);
    read_solution(sandbox, file, 0, whole);
    // The piece size follows from the input's size and lies between 1 and 509: 100 bytes give 700
    // % 509 + 1 = 192.
    read_solution(sandbox, file, int32_t(1 + size * 7 % 509), pieces);
    FUZZ_CHECK(pieces == whole, "read in pieces of %d bytes, the tables differ", int(1 + size * 7 % 509));
    read_solution(sandbox, with_cr_lf(file), 0, cr_lf);
    FUZZ_CHECK(cr_lf == whole, "with CR LF line ends, the tables differ");
    sandbox.check_after_input();
    return 0;
}
