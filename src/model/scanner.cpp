// The network model scanner. Portable code.
#include "model/scanner.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "util/file_names.h"
#include "util/file_units.h"
#include "util/messages.h"
#include "util/text_utils.h"

namespace nx {

namespace {

// The leading token of a line and the name token of a well line are looked at
// over their first 128 characters.
using LeadingToken = FixedText<128>;

constexpr int32_t IGNORE_CASE = 1;
constexpr int32_t EXTENSION_LENGTH = 4;  // the well model file's extension with its dot

NetworkList<WellEntry> WELL_LIST{};
NetworkList<BranchEntry> BRANCH_LIST{};
NetworkList<NodeEntry> NODE_LIST{};

// The file value of each branch, wanted only for the well-file link of the scan.
Name BRANCH_FILES[LIST_CAPACITY];

// Keywords of the model file are recognised by a token's leading characters, ignoring case.
bool begins_with_keyword(TextView token, TextView keyword) {
    return token.length() >= keyword.length() && NAMES_EQUAL(token.first(keyword.length()), keyword, IGNORE_CASE);
}

bool same_list_name(const Name& a, const Name& b) { return NAMES_EQUAL(a, b, IGNORE_CASE); }

// A name value: the first token of the text after the keyword, without its quotes.
Name name_value(TextView value) {
    Record token;
    GET_TOKEN(value, 1, token);
    STRIP_QUOTES(token);
    return Name(token);
}

// A file value: the text after the keyword without its quotes and without its
// extension; blank when nothing is left before the extension.
Name file_value(TextView value) {
    Record text(value);
    STRIP_QUOTES(text);
    int32_t length = text.trimmed_length();
    if (length <= EXTENSION_LENGTH) return Name();
    return Name(text.view().first(length - EXTENSION_LENGTH));
}

// What a branch line says after its keyword: for each keyword, the rest of the
// first token that begins with it. The search ends at the first blank token.
struct BranchValues {
    bool has_name = false, has_file = false, has_start = false, has_end = false;
    Record name, file, start, end;
};

void take_value(TextView token, TextView keyword, bool& found, Record& value) {
    if (found || !begins_with_keyword(token, keyword)) return;
    found = true;
    value = token.from(keyword.length());
}

void find_branch_values(TextView line, BranchValues& values) {
    Record token;
    // Every token takes at least one of the line's 256 characters; the bound only guards the loop.
    for (int32_t n = 2; n <= RECORD_LENGTH + 1; ++n) {
        GET_TOKEN(line, n, token);
        if (token.is_blank()) return;
        take_value(token, "name=", values.has_name, values.name);
        take_value(token, "file=", values.has_file, values.file);
        take_value(token, "start=", values.has_start, values.start);
        take_value(token, "end=", values.has_end, values.end);
    }
}

// The NODE_LIST position of a node of model m, appended when new. A search that
// reaches entry 512 reports the limit; a full list then gives entry 512 whatever its name.
int32_t node_position(const Name& name, int32_t model) {
    int32_t j = 1;
    while (j <= NODE_LIST.count &&
           (NAMES_DIFFER(NODE_LIST.at(j).name, name, IGNORE_CASE) || NODE_LIST.at(j).model != model) &&
           j < LIST_CAPACITY)
        ++j;
    if (j == LIST_CAPACITY) SHOW_MESSAGE("ERROR. Maximum number of internal nodes reached. Contact Ferrowick", 9, 1, 1);
    if (j > NODE_LIST.count) {
        NODE_LIST.count = j;
        NODE_LIST.at(j).name = name;
    }
    NODE_LIST.at(j).model = model;
    return j;
}

void read_well_line(TextView line, bool is_source, int32_t model) {
    LeadingToken token;
    GET_TOKEN(line, 2, token);
    Name name = name_value(token.view().from(5));  // "name=" is passed over unexamined
    for (int32_t k = 1; k <= WELL_LIST.count; ++k)
        if (WELL_LIST.at(k).model == model && same_list_name(WELL_LIST.at(k).name, name)) return;
    WellEntry& well = WELL_LIST.at(++WELL_LIST.count);
    well.name = name;
    well.kind = is_source ? WELL_KIND_SOURCE : WELL_KIND_SINK;
    well.model = model;
    well.file.clear();
}

void read_branch_line(TextView line, int32_t model) {
    BranchValues values;
    find_branch_values(line, values);
    Name name = values.has_name ? name_value(values.name) : Name();
    for (int32_t b = 1; b <= BRANCH_LIST.count; ++b)
        if (BRANCH_LIST.at(b).model == model && same_list_name(BRANCH_LIST.at(b).name, name)) return;

    int32_t b = BRANCH_LIST.count + 1;
    if (b > LIST_CAPACITY) {
        SHOW_MESSAGE("ERROR. Maximum number of branches reached. Contact Ferrowick", 9, 1, 1);
        b = LIST_CAPACITY;  // the newest branch takes the last entry
    }
    BRANCH_LIST.count = b;
    BranchEntry& branch = BRANCH_LIST.at(b);
    branch.name = name;
    branch.model = model;
    BRANCH_FILES[b - 1] = values.has_file ? file_value(values.file) : Name();
    branch.start = values.has_start ? node_position(name_value(values.start), model) : 0;
    branch.end = values.has_end ? node_position(name_value(values.end), model) : 0;
}

void read_statement(TextView line, int32_t model) {
    LeadingToken keyword;
    GET_TOKEN(line, 1, keyword);
    bool is_source = begins_with_keyword(keyword, "source");
    if (is_source || begins_with_keyword(keyword, "sink"))
        read_well_line(line, is_source, model);
    else if (begins_with_keyword(keyword, "branch"))
        read_branch_line(line, model);
}

void warn_well_limit() {
    char line[64];
    int n = std::snprintf(line, sizeof line, "WARNING : Maximum number of wells reached : %5d", int(WELL_LIST.count));
    SHOW_MESSAGE(TextView(line, n > 0 ? n : 0), 9, 1, 1);
    TIME_STAMP(9);
}

// Reads the statements of one model text file of n lines. Once the well list is
// full the file is read no further and the limit is reported; a read error ends
// the file without that report.
void read_model_file(TextView file_name, int32_t line_count, int32_t model) {
    int32_t status = 0;
    TextFile file(file_name, platform::OpenMode::read_existing, status);
    if (!file.is_open()) return;
    Record line;
    for (int32_t k = 1; k <= line_count; ++k) {
        if (WELL_LIST.count >= LIST_CAPACITY) break;
        if (file.read_line(line) != ReadResult::line) return;
        read_statement(line, model);
    }
    if (WELL_LIST.count >= LIST_CAPACITY) warn_well_limit();
}

bool node_is_named(int32_t node, const Name& name) {
    return NODE_LIST.holds(node) && same_list_name(NODE_LIST.at(node).name, name);
}

// Every well of model m takes the file value of the last branch of m that
// starts or ends at a node of the well's name.
void link_wells_to_files(int32_t model) {
    for (int32_t k = 1; k <= WELL_LIST.count; ++k) {
        WellEntry& well = WELL_LIST.at(k);
        if (well.model != model) continue;
        well.file.clear();
        for (int32_t b = 1; b <= BRANCH_LIST.count; ++b) {
            const BranchEntry& branch = BRANCH_LIST.at(b);
            if (branch.model != model) continue;
            if (node_is_named(branch.start, well.name) || node_is_named(branch.end, well.name))
                well.file = BRANCH_FILES[b - 1];
        }
    }
}

void scan_model(int32_t model) {
    TextView path = config::model_path(model).trimmed();
    if (path.length() < 4) return;
    Record file_name;
    replace_last_three(path, "TNT", file_name);
    int32_t line_count = 0;
    COUNT_LINES(file_name, line_count);
    if (line_count <= 0) return;
    read_model_file(file_name, line_count, model);
    link_wells_to_files(model);
}

// Names are ordered as bytes over all 16 characters, so upper case comes before lower case.
bool name_after(const Name& a, const Name& b) { return std::memcmp(a.data(), b.data(), NAME_LENGTH) > 0; }

// Passes of neighbour exchanges over the whole list until one makes none, so
// entries of equal names keep their order. exchanged(j) hears of each exchange
// of entries j and j + 1.
template <typename Entry, typename Exchanged>
void sort_by_name(NetworkList<Entry>& list, Exchanged exchanged) {
    for (bool again = true; again;) {
        again = false;
        for (int32_t j = 1; j < list.count; ++j) {
            if (!name_after(list.at(j).name, list.at(j + 1).name)) continue;
            std::swap(list.at(j), list.at(j + 1));
            exchanged(j);
            again = true;
        }
    }
}

// Sorts the nodes and makes every branch start and end follow its node to its new position.
void sort_nodes() {
    int32_t origin[LIST_CAPACITY + 1];  // origin[j]: where the node now at j stood before the sort
    for (int32_t j = 1; j <= LIST_CAPACITY; ++j) origin[j] = j;
    sort_by_name(NODE_LIST, [&origin](int32_t j) { std::swap(origin[j], origin[j + 1]); });

    int32_t moved_to[LIST_CAPACITY + 1] = {};
    for (int32_t j = 1; j <= NODE_LIST.count; ++j) moved_to[origin[j]] = j;
    for (int32_t b = 1; b <= BRANCH_LIST.count; ++b) {
        BranchEntry& branch = BRANCH_LIST.at(b);
        if (NODE_LIST.holds(branch.start)) branch.start = moved_to[branch.start];
        if (NODE_LIST.holds(branch.end)) branch.end = moved_to[branch.end];
    }
}

template <typename Entry>
int32_t append(NetworkList<Entry>& list, const Entry& entry) {
    if (list.count >= LIST_CAPACITY) return 0;
    list.at(++list.count) = entry;
    return list.count;
}

void announce(TextView text) {
    SHOW_MESSAGE(text, 11, 1, 0);
    SHOW_MESSAGE(text, 10, 1, 0);
    SHOW_MESSAGE(Record(), 11, 1, 0);
}

}  // namespace

void COLLECT_WELL_NAMES() {
    announce("COLLECT WELL NAME PROCEDURE STARTED...");
    clear_network_lists();
    for (int32_t model = 1; model <= NETWORK_COUNT; ++model) scan_model(model);

    auto no_follower = [](int32_t) {};
    sort_by_name(WELL_LIST, no_follower);
    sort_nodes();
    sort_by_name(BRANCH_LIST, no_follower);

    if (WELL_LIST.count == 0)
        SHOW_MESSAGE("WARNING : NO TALVORN-Net wells could be found in the supplied model files. "
                     "Are the names entered in the 'Select NET models' dialog correct?",
                     9, 1, 0);
    announce("WELL NAME COLLECTION PROCEDURE COMPLETED.");
}

const NetworkList<WellEntry>& well_list() { return WELL_LIST; }
const NetworkList<BranchEntry>& branch_list() { return BRANCH_LIST; }
const NetworkList<NodeEntry>& node_list() { return NODE_LIST; }

int32_t connected_branch(int32_t well) {
    if (!WELL_LIST.holds(well)) return 0;
    TextView file = WELL_LIST.at(well).file.trimmed();
    int32_t found = 0;
    for (int32_t j = 1; j <= BRANCH_LIST.count; ++j)
        if (NAMES_EQUAL(BRANCH_LIST.at(j).name.trimmed(), file, IGNORE_CASE)) found = j;
    return found;
}

void clear_network_lists() {
    for (WellEntry& well : WELL_LIST.entries) well = WellEntry{};
    for (BranchEntry& branch : BRANCH_LIST.entries) branch = BranchEntry{};
    for (NodeEntry& node : NODE_LIST.entries) node = NodeEntry{};
    for (Name& file : BRANCH_FILES) file.clear();
    WELL_LIST.count = 0;
    BRANCH_LIST.count = 0;
    NODE_LIST.count = 0;
}

int32_t add_well(const WellEntry& entry) { return append(WELL_LIST, entry); }
int32_t add_branch(const BranchEntry& entry) { return append(BRANCH_LIST, entry); }
int32_t add_node(const NodeEntry& entry) { return append(NODE_LIST, entry); }

}  // namespace nx
