// The per-branch keyword queue and the branch keyword files. Portable code:
// files are reached through the file units and the platform layer.
#include "cycle/branch_keywords.h"

#include "config/configuration.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "util/file_units.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

namespace {

// One queued keyword line.
struct NxtEntry {
    Record text;     // the keyword line, blank-padded
    int32_t branch;  // branch_list() index; negative for a well that no branch serves (never written)
};

// The queue of keyword lines for the next write; it never holds more than 256 entries.
struct NxtBuffer {
    int32_t count;
    NxtEntry entries[NXT_BUFFER_CAPACITY];
};
NxtBuffer NXT_BUFFER;

int32_t magnitude(int32_t value) { return value < 0 ? -value : value; }

// A branch index as it is, or for minus a well's index the branch serving the
// well; the negative index when none does.
int32_t resolve_branch(int32_t index) {
    if (index >= 0 || index < -LIST_CAPACITY || !well_list().holds(-index)) return index;
    const int32_t branch = branch_serving_well(-index);
    return branch != 0 ? branch : index;
}

bool has_queued_lines(int32_t branch) {
    for (int32_t k = 0; k < NXT_BUFFER.count; ++k)
        if (NXT_BUFFER.entries[k].branch == branch) return true;
    return false;
}

// Set when a keyword file of this calculation could not be written whole;
// cleared with the keyword files.
bool keyword_lines_refused = false;

// The branches whose keyword file this calculation has begun: the first block
// makes the file anew, so that nothing found at its name (a leftover, a file
// planted there, a link) reaches the engine; a later block of the same
// calculation (a full queue) is appended.
bool file_begun[LIST_CAPACITY] = {};

void forget_files_begun() {
    for (bool& begun : file_begun) begun = false;
}

void refuse_keyword_file(TextView path) {
    keyword_lines_refused = true;
    SHOW_MESSAGE(MessageId::KEYWORD_FILE_NOT_WRITTEN, {path.trimmed()});
}

// One block (the two header lines, then the branch's queued lines) appended to
// the branch's file. False only when no file unit was free.
bool write_branch_file(int32_t b, int32_t& status) {
    const BranchEntry& branch = branch_list().at(b);
    int32_t network = magnitude(branch.model);
    if (!is_network(network)) return true;
    Record path;
    if (!branch_keyword_file(network, branch.name, path)) return true;
    const bool begun = file_begun[b - 1];
    TextFile file(path, begun ? platform::OpenMode::append : platform::OpenMode::replace, status);
    if (!file.has_unit()) {
        refuse_keyword_file(path);
        return false;
    }
    file_begun[b - 1] = true;
    bool whole = file.is_open() && file.write_line("UNITS INPUT=ENG") && file.write_line("OVERRIDE NET");
    for (int32_t k = 0; whole && k < NXT_BUFFER.count; ++k) {
        const NxtEntry& entry = NXT_BUFFER.entries[k];
        if (entry.branch == b && !file.write_line(entry.text.trimmed())) whole = false;
    }
    if (!file.close() || !whole) refuse_keyword_file(path);
    return true;
}

void write_branch_files(int32_t& status) {
    for (int32_t b = 1; b <= branch_list().count; ++b) {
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

void delete_keyword_files(int32_t network) {
    const FilePattern& pattern = model_files(network).keyword_files;
    if (!pattern.is_blank()) {
        char pattern_chars[FilePattern::capacity + 1];
        if (to_c_string(pattern, pattern_chars, sizeof pattern_chars)) platform::delete_matching(pattern_chars);
    }
}

}  // namespace

void queue_branch_line(int32_t index, TextView line) {
    int32_t status = 0;
    queue_line(index, line.first(RECORD_LENGTH), status);
}

void write_branch_files() {
    int32_t status = 0;
    write_branch_files(status);
}

void clear_branch_files(int32_t network) {
    delete_keyword_files(network);
    NXT_BUFFER.count = 0;
    keyword_lines_refused = false;
    forget_files_begun();
}

void remove_keyword_files(int32_t network) {
    if (!is_network(network)) return;
    delete_keyword_files(network);
    forget_files_begun();
}

bool branch_lines_refused() { return keyword_lines_refused; }

int32_t queued_branch_line_count() { return NXT_BUFFER.count; }
TextView queued_branch_line(int32_t k) { return NXT_BUFFER.entries[k].text; }
int32_t queued_branch_line_branch(int32_t k) { return NXT_BUFFER.entries[k].branch; }

void drop_branch_lines() { NXT_BUFFER.count = 0; }

void reset_branch_keywords() {
    NXT_BUFFER.count = 0;
    keyword_lines_refused = false;
    forget_files_begun();
}

}  // namespace nx
