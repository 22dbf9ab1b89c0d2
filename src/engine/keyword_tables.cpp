// The per-branch keyword queue and the branch keyword files. Portable code:
// files are reached through the file units and the platform layer.
#include "engine/keyword_tables.h"

#include "interface/state.h"
#include "model/model_operations.h"
#include "platform/platform.h"
#include "util/file_names.h"
#include "util/file_units.h"
#include "util/text_utils.h"

namespace nx {

NxtBuffer NXT_BUFFER;

namespace {

constexpr int32_t OPERATION_LENGTH = 30;
constexpr TextView BRANCH_FILE_EXTENSION = ".U2P";

bool is_network(int32_t network) { return network >= 1 && network <= NETWORK_COUNT; }
int32_t magnitude(int32_t value) { return value < 0 ? -value : value; }

bool node_is_named(int32_t node, const Name& name) {
    return NODE_LIST.holds(node) && NAMES_EQUAL(NODE_LIST.at(node).name, name, 1);
}

// A branch index as it is, or for minus a well's index the last branch of the
// well's model that starts or ends at a node named like the well; the negative
// index when no branch qualifies.
int32_t resolve_branch(int32_t index) {
    if (index >= 0 || index < -LIST_CAPACITY || !WELL_LIST.holds(-index)) return index;
    const WellEntry& well = WELL_LIST.at(-index);
    int32_t branch = index;
    for (int32_t b = 1; b <= BRANCH_LIST.count; ++b) {
        const BranchEntry& candidate = BRANCH_LIST.at(b);
        if (candidate.model != magnitude(well.model)) continue;
        if (node_is_named(candidate.start, well.name) || node_is_named(candidate.end, well.name)) branch = b;
    }
    return branch;
}

bool has_queued_lines(int32_t branch) {
    for (int32_t k = 0; k < NXT_BUFFER.count; ++k)
        if (NXT_BUFFER.entries[k].branch == branch) return true;
    return false;
}

// One block (the two header lines, then the branch's queued lines) appended to
// the branch's file. False only when no file unit was free.
bool write_branch_file(int32_t b, int32_t& status) {
    const BranchEntry& branch = BRANCH_LIST.at(b);
    int32_t network = magnitude(branch.model);
    if (!is_network(network)) return true;
    TextView directory = tnt_model(network).dir.trimmed();
    // A name cut to the field would be another file.
    if (directory.length() + branch.name.trimmed_length() + BRANCH_FILE_EXTENSION.length() > RECORD_LENGTH)
        return true;
    Record path;
    if (!branch_file_name(directory, branch.name, BRANCH_FILE_EXTENSION, path)) return true;
    TextFile file(path, platform::OpenMode::append, status);
    if (!file.has_unit()) return false;
    if (!file.is_open() || !file.write_line("UNITS INPUT=ENG") || !file.write_line("OVERRIDE NET")) return true;
    for (int32_t k = 0; k < NXT_BUFFER.count; ++k) {
        const NxtEntry& entry = NXT_BUFFER.entries[k];
        if (entry.branch == b && !file.write_line(entry.text.trimmed())) break;
    }
    return true;
}

void write_branch_files(int32_t& status) {
    for (int32_t b = 1; b <= BRANCH_LIST.count; ++b) {
        // Without a free unit the rest of the file work is abandoned.
        if (has_queued_lines(b) && !write_branch_file(b, status)) break;
    }
    NXT_BUFFER.count = 0;
}

void queue_line(int32_t index, TextView line, int32_t& status) {
    NxtEntry& entry = NXT_BUFFER.entries[NXT_BUFFER.count++];
    entry.text = line.trimmed();
    entry.branch = resolve_branch(index);
    if (NXT_BUFFER.count >= NXT_BUFFER_CAPACITY) write_branch_files(status);
}

void delete_branch_files(int32_t network) {
    if (is_network(network) && !tnt_model(network).dir.is_blank()) {
        FixedText<RECORD_LENGTH + 8> pattern;
        pattern.assign_joined({tnt_model(network).dir.trimmed(), "*", BRANCH_FILE_EXTENSION});
        char pattern_chars[RECORD_LENGTH + 9];
        if (to_c_string(pattern, pattern_chars, sizeof pattern_chars)) platform::delete_matching(pattern_chars);
    }
    NXT_BUFFER.count = 0;
}

}  // namespace

void NXT_OPERATION(TextView operation, const int32_t& index, TextView line, int32_t& status) {
    TextView keyword = operation.first(OPERATION_LENGTH);
    line = line.first(RECORD_LENGTH);
    if (keyword.starts_with("NXTADD")) {
        queue_line(index, line, status);
    } else if (keyword.starts_with("NXTCLEAR")) {
        delete_branch_files(index);
    } else if (keyword.starts_with("NXTUPDATE")) {
        write_branch_files(status);
    }
}

}  // namespace nx
