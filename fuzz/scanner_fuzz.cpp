// Fuzzes the network model scanner with model text files: up to five, one per
// network, split at the byte 0x1E. The lists must stay within their tables,
// sorted, and pointing at entries that exist.
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "model/scanner.h"
#include "support/fuzz_support.h"

namespace nx::fuzz {
namespace {

template <typename Entry>
void check_sorted(const NetworkList<Entry>& list, const char* what) {
    FUZZ_CHECK(list.count >= 0 && list.count <= LIST_CAPACITY, "%s count %d", what, int(list.count));
    for (int32_t j = 1; j < list.count; ++j)
        FUZZ_CHECK(std::memcmp(list.at(j).name.data(), list.at(j + 1).name.data(), NAME_LENGTH) <= 0,
                   "%s %d and %d out of order", what, int(j), int(j + 1));
    for (int32_t j = 1; j <= list.count; ++j)
        FUZZ_CHECK(list.at(j).model >= 1 && list.at(j).model <= NETWORK_COUNT, "%s %d of model %d", what, int(j),
                   int(list.at(j).model));
}

void check_lists() {
    check_sorted(well_list(), "well");
    check_sorted(branch_list(), "branch");
    check_sorted(node_list(), "node");
    for (int32_t k = 1; k <= well_list().count; ++k) {
        int32_t kind = well_list().at(k).kind;
        FUZZ_CHECK(kind == WELL_KIND_SOURCE || kind == WELL_KIND_SINK, "well %d of kind %d", int(k), int(kind));
    }
    // Each look-up passes over every branch: the first and the last well stand for all.
    for (int32_t k : {int32_t(1), well_list().count}) {
        int32_t branch = connected_branch(k);
        FUZZ_CHECK(branch >= 0 && branch <= branch_list().count, "well %d connected to branch %d", int(k), int(branch));
    }
    for (int32_t b = 1; b <= branch_list().count; ++b) {
        const BranchEntry& branch = branch_list().at(b);
        for (int32_t node : {branch.start, branch.end}) {
            FUZZ_CHECK(node >= 0 && node <= node_list().count, "branch %d names node %d", int(b), int(node));
            // A full node list gives its last entry to every newcomer, of whatever model.
            if (node_list().count < LIST_CAPACITY)
                FUZZ_CHECK(node == 0 || node_list().at(node).model == branch.model, "branch %d of model %d at node %d",
                           int(b), int(branch.model), int(node));
        }
    }
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace nx;
    using namespace nx::fuzz;
    const Sandbox& sandbox = Sandbox::get();
    sandbox.empty();
    config::reset();
    std::vector<std::string> models = split_input(data, size, '\x1e', NETWORK_COUNT);
    for (size_t m = 0; m < models.size(); ++m) {
        std::string stem = "NET" + std::to_string(m + 1);
        sandbox.write(stem + ".TNT", models[m]);
        std::string path = sandbox.file(stem + ".NET");
        config::set_model_path(int32_t(m + 1), view_of(path));
    }
    COLLECT_WELL_NAMES();
    check_lists();
    sandbox.check_after_input();
    return 0;
}
