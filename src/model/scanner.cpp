// The network model scanner. Portable code.
#include "model/scanner.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform.h"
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

// The three lists, and the file value of each branch, wanted only for the
// well-file link of the scan.
struct NetworkLists {
    NetworkList<WellEntry> wells;
    NetworkList<BranchEntry> branches;
    NetworkList<NodeEntry> nodes;
    Name branch_files[LIST_CAPACITY];
};
// The lists the coupling works with, and a second set that a scan made only to
// be compared with them fills. Scans run on the host's thread alone.
NetworkLists LISTS{};
NetworkLists COMPARED{};
NetworkLists* scanned = &LISTS;

// Per well position, the connected branch and the branch serving the well;
// 0 when none. Kept with the lists so that the per-call look-ups compare no names.
int16_t WELL_BRANCH[LIST_CAPACITY + 1];
int16_t SERVING_BRANCH[LIST_CAPACITY + 1];

// Look-ups by name during a scan. Every entry a scan adds sits in one of the
// buckets by the hash of its name (case ignored as NAMES_EQUAL ignores it,
// model not counted); a look-up confirms each entry of its bucket with
// NAMES_EQUAL. The branch and node lists keep their last entry out, since a
// full list gives it to every newcomer.
class PositionsByName {
public:
    void clear() {
        for (int16_t& entry : head_) entry = 0;
    }
    static uint32_t hash_of(const Name& name) { return platform::hash_ignoring_case(name.data(), NAME_LENGTH); }
    void add(int32_t position, uint32_t hash) {
        hash_[position] = hash;
        next_[position] = head_[hash & (BUCKET_COUNT - 1)];
        head_[hash & (BUCKET_COUNT - 1)] = int16_t(position);
    }
    // The entries of the name's bucket whose hash equals, newest first; 0 ends.
    int32_t first(uint32_t hash) const { return skip(head_[hash & (BUCKET_COUNT - 1)], hash); }
    int32_t after(int32_t position) const { return skip(next_[position], hash_[position]); }

private:
    static constexpr int32_t BUCKET_COUNT = 2 * LIST_CAPACITY;  // a power of two
    int32_t skip(int32_t position, uint32_t hash) const {
        while (position != 0 && hash_[position] != hash) position = next_[position];
        return position;
    }
    int16_t head_[BUCKET_COUNT];
    int16_t next_[LIST_CAPACITY + 1];
    uint32_t hash_[LIST_CAPACITY + 1];
};

PositionsByName WELL_INDEX, BRANCH_INDEX, NODE_INDEX;

// The lists the coupling works with, indexed by the hash of each entry's
// trimmed name, so that look-ups by name after the scan go to a few candidates.
// Rebuilt whenever the lists change.
PositionsByName WELLS_BY_NAME, BRANCHES_BY_NAME, NODES_BY_NAME;

uint32_t trimmed_hash(TextView name) {
    const TextView trimmed = name.trimmed();
    return platform::hash_ignoring_case(trimmed.data(), trimmed.length());
}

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

// The position of an indexed entry of the model with the name; 0 when none.
template <typename Entry>
int32_t indexed_entry(const NetworkList<Entry>& list, const PositionsByName& index, const Name& name, uint32_t hash,
                      int32_t model) {
    for (int32_t j = index.first(hash); j != 0; j = index.after(j))
        if (list.at(j).model == model && same_list_name(list.at(j).name, name)) return j;
    return 0;
}

// The scanned->nodes position of a node of model m, appended when new. A search that
// reaches entry 512 reports the limit; a full list then gives entry 512 whatever its name.
int32_t node_position(const Name& name, int32_t model) {
    // Entries 1..511 hold no two nodes of one name and model, so the first match is the only one.
    const uint32_t hash = PositionsByName::hash_of(name);
    int32_t j = indexed_entry(scanned->nodes, NODE_INDEX, name, hash, model);
    if (j == 0) j = scanned->nodes.count < LIST_CAPACITY ? scanned->nodes.count + 1 : LIST_CAPACITY;
    if (j == LIST_CAPACITY) SHOW_MESSAGE(MessageId::NODE_LIMIT);
    if (j > scanned->nodes.count) {
        scanned->nodes.count = j;
        scanned->nodes.at(j).name = name;
        if (j < LIST_CAPACITY) NODE_INDEX.add(j, hash);
    }
    scanned->nodes.at(j).model = model;
    return j;
}

void read_well_line(TextView line, bool is_source, int32_t model) {
    LeadingToken token;
    GET_TOKEN(line, 2, token);
    Name name = name_value(token.view().from(5));  // "name=" is passed over unexamined
    // A scan stops at 512 wells, so every well is in the index.
    const uint32_t hash = PositionsByName::hash_of(name);
    if (indexed_entry(scanned->wells, WELL_INDEX, name, hash, model) != 0) return;
    WellEntry& well = scanned->wells.at(++scanned->wells.count);
    well.name = name;
    well.kind = is_source ? WELL_KIND_SOURCE : WELL_KIND_SINK;
    well.model = model;
    well.file.clear();
    WELL_INDEX.add(scanned->wells.count, hash);
}

void read_branch_line(TextView line, int32_t model) {
    BranchValues values;
    find_branch_values(line, values);
    Name name = values.has_name ? name_value(values.name) : Name();
    // Entry 512 changes hands once the list is full: it is looked at apart.
    const uint32_t hash = PositionsByName::hash_of(name);
    if (indexed_entry(scanned->branches, BRANCH_INDEX, name, hash, model) != 0) return;
    if (scanned->branches.count == LIST_CAPACITY && scanned->branches.at(LIST_CAPACITY).model == model &&
        same_list_name(scanned->branches.at(LIST_CAPACITY).name, name))
        return;

    int32_t b = scanned->branches.count + 1;
    if (b > LIST_CAPACITY) {
        SHOW_MESSAGE(MessageId::BRANCH_LIMIT);
        b = LIST_CAPACITY;  // the newest branch takes the last entry
    }
    if (b < LIST_CAPACITY) BRANCH_INDEX.add(b, hash);
    scanned->branches.count = b;
    BranchEntry& branch = scanned->branches.at(b);
    branch.name = name;
    branch.model = model;
    scanned->branch_files[b - 1] = values.has_file ? file_value(values.file) : Name();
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
    SHOW_MESSAGE(MessageId::WELL_LIMIT, {scanned->wells.count});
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
        if (scanned->wells.count >= LIST_CAPACITY) break;
        int32_t kept = 0;
        if (file.read_line(line, &kept) != ReadResult::line) return;
        // The tokens of a line lie within its text: the padding of the record is not walked again.
        read_statement(TextView(line.data(), kept).trimmed(), model);
    }
    if (scanned->wells.count >= LIST_CAPACITY) warn_well_limit();
}

// Every well of model m takes the file value of the last branch of m that
// starts or ends at a node of the well's name (whatever the node's model).
void link_wells_to_files(int32_t model) {
    int16_t last_branch_at[LIST_CAPACITY + 1] = {};  // by node position; 0 when no branch of m
    for (int32_t b = 1; b <= scanned->branches.count; ++b) {
        const BranchEntry& branch = scanned->branches.at(b);
        if (branch.model != model) continue;
        if (scanned->nodes.holds(branch.start)) last_branch_at[branch.start] = int16_t(b);
        if (scanned->nodes.holds(branch.end)) last_branch_at[branch.end] = int16_t(b);
    }
    for (int32_t k = 1; k <= scanned->wells.count; ++k) {
        WellEntry& well = scanned->wells.at(k);
        if (well.model != model) continue;
        well.file.clear();
        int32_t last = 0;
        for (int32_t j = NODE_INDEX.first(PositionsByName::hash_of(well.name)); j != 0; j = NODE_INDEX.after(j))
            if (last_branch_at[j] > last && same_list_name(scanned->nodes.at(j).name, well.name))
                last = last_branch_at[j];
        if (scanned->nodes.count == LIST_CAPACITY && last_branch_at[LIST_CAPACITY] > last &&
            same_list_name(scanned->nodes.at(LIST_CAPACITY).name, well.name))
            last = last_branch_at[LIST_CAPACITY];
        if (last != 0) well.file = scanned->branch_files[last - 1];
    }
}

void scan_model(int32_t model) {
    TextView path = config::model_path(model).trimmed();
    if (path.length() < 4) return;
    const Record& file_name = model_files(model).engine_text_file;
    int32_t line_count = 0;
    COUNT_LINES(file_name, line_count);
    if (line_count <= 0) return;
    read_model_file(file_name, line_count, model);
    link_wells_to_files(model);
}

// Names are ordered as bytes over all 16 characters, so upper case comes before lower case.
bool name_after(const Name& a, const Name& b) { return std::memcmp(a.data(), b.data(), NAME_LENGTH) > 0; }

// Sorts the list by name, entries of equal names keeping their order (a merge
// sort of positions through fixed tables). origin[j] receives where the entry
// now at j stood before.
template <typename Entry>
void sort_by_name(NetworkList<Entry>& list, int16_t (&origin)[LIST_CAPACITY + 1]) {
    const int32_t count = list.count;
    int16_t scratch[LIST_CAPACITY + 1];
    for (int32_t j = 1; j <= count; ++j) origin[j] = int16_t(j);
    int16_t* from = origin;
    int16_t* to = scratch;
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t low = 1; low <= count; low += 2 * width) {
            const int32_t middle = low + width < count + 1 ? low + width : count + 1;
            const int32_t high = low + 2 * width < count + 1 ? low + 2 * width : count + 1;
            int32_t left = low, right = middle, out = low;
            while (left < middle && right < high) {
                const bool right_first = name_after(list.at(from[left]).name, list.at(from[right]).name);
                to[out++] = right_first ? from[right++] : from[left++];
            }
            while (left < middle) to[out++] = from[left++];
            while (right < high) to[out++] = from[right++];
        }
        std::swap(from, to);
    }
    if (from != origin)
        for (int32_t j = 1; j <= count; ++j) origin[j] = from[j];
    static Entry sorted[LIST_CAPACITY];
    for (int32_t j = 1; j <= count; ++j) sorted[j - 1] = list.at(origin[j]);
    for (int32_t j = 1; j <= count; ++j) list.at(j) = sorted[j - 1];
}

template <typename Entry>
void sort_by_name(NetworkList<Entry>& list) {
    int16_t origin[LIST_CAPACITY + 1];
    sort_by_name(list, origin);
}

// Sorts the nodes and makes every branch start and end follow its node to its new position.
void sort_nodes() {
    int16_t origin[LIST_CAPACITY + 1];  // origin[j]: where the node now at j stood before the sort
    sort_by_name(scanned->nodes, origin);

    int32_t moved_to[LIST_CAPACITY + 1] = {};
    // NOLINTNEXTLINE(clang-analyzer-core.uninitialized.ArraySubscript): the sort set origin[1..count].
    for (int32_t j = 1; j <= scanned->nodes.count; ++j) moved_to[origin[j]] = j;
    for (int32_t b = 1; b <= scanned->branches.count; ++b) {
        BranchEntry& branch = scanned->branches.at(b);
        if (scanned->nodes.holds(branch.start)) branch.start = moved_to[branch.start];
        if (scanned->nodes.holds(branch.end)) branch.end = moved_to[branch.end];
    }
}

template <typename Entry>
int32_t append(NetworkList<Entry>& list, const Entry& entry) {
    if (list.count >= LIST_CAPACITY) return 0;
    list.at(++list.count) = entry;
    return list.count;
}

void announce(MessageId progress_line, MessageId notice) {
    SHOW_MESSAGE(progress_line);
    SHOW_MESSAGE(notice);
    SHOW_MESSAGE(MessageId::BLANK_PROGRESS_LINE);
}

void clear_lists(NetworkLists& lists) {
    for (WellEntry& well : lists.wells.entries) well = WellEntry{};
    for (BranchEntry& branch : lists.branches.entries) branch = BranchEntry{};
    for (NodeEntry& node : lists.nodes.entries) node = NodeEntry{};
    for (Name& file : lists.branch_files) file.clear();
    lists.wells.count = 0;
    lists.branches.count = 0;
    lists.nodes.count = 0;
}

// Every model scanned into the lists given, sorted as the coupling keeps them.
void scan_models_into(NetworkLists& lists) {
    scanned = &lists;
    clear_lists(lists);
    WELL_INDEX.clear();
    BRANCH_INDEX.clear();
    NODE_INDEX.clear();
    for (int32_t model = 1; model <= NETWORK_COUNT; ++model) scan_model(model);

    sort_by_name(lists.wells);
    sort_nodes();
    sort_by_name(lists.branches);
    scanned = &LISTS;
}

bool same_names(const Name& a, const Name& b) { return std::memcmp(a.data(), b.data(), NAME_LENGTH) == 0; }

// The same names at the same positions, of the same kinds and models: every
// tap id names what it named before.
bool same_taps(const NetworkLists& a, const NetworkLists& b) {
    if (a.wells.count != b.wells.count || a.branches.count != b.branches.count || a.nodes.count != b.nodes.count)
        return false;
    for (int32_t k = 1; k <= a.wells.count; ++k) {
        const WellEntry &x = a.wells.at(k), &y = b.wells.at(k);
        if (!same_names(x.name, y.name) || x.kind != y.kind || x.model != y.model) return false;
    }
    for (int32_t k = 1; k <= a.branches.count; ++k)
        if (!same_names(a.branches.at(k).name, b.branches.at(k).name) ||
            a.branches.at(k).model != b.branches.at(k).model)
            return false;
    for (int32_t k = 1; k <= a.nodes.count; ++k)
        if (!same_names(a.nodes.at(k).name, b.nodes.at(k).name) || a.nodes.at(k).model != b.nodes.at(k).model)
            return false;
    return true;
}

}  // namespace

void COLLECT_WELL_NAMES() {
    announce(MessageId::WELL_COLLECTION_STARTED, MessageId::WELL_COLLECTION_STARTED_NOTICE);
    scan_models_into(LISTS);
    link_wells_to_branches();

    if (LISTS.wells.count == 0) SHOW_MESSAGE(MessageId::NO_WELLS_FOUND);
    announce(MessageId::WELL_COLLECTION_COMPLETED, MessageId::WELL_COLLECTION_COMPLETED_NOTICE);
}

bool models_declare_listed_taps() {
    scan_models_into(COMPARED);
    return same_taps(COMPARED, LISTS);
}

const NetworkList<WellEntry>& well_list() { return LISTS.wells; }
const NetworkList<BranchEntry>& branch_list() { return LISTS.branches; }
const NetworkList<NodeEntry>& node_list() { return LISTS.nodes; }

namespace {

int32_t magnitude(int32_t value) { return value < 0 ? -value : value; }

// Per well, the last branch whose name equals the well's file field, trailing
// blanks ignored on both sides.
void link_connected_branches() {
    // Newest first, so the first match is the last branch.
    static PositionsByName branches_by_name;
    branches_by_name.clear();
    for (int32_t j = 1; j <= LISTS.branches.count; ++j) {
        const TextView name = LISTS.branches.at(j).name.trimmed();
        branches_by_name.add(j, platform::hash_ignoring_case(name.data(), name.length()));
    }
    for (int16_t& branch : WELL_BRANCH) branch = 0;
    for (int32_t k = 1; k <= LISTS.wells.count; ++k) {
        const TextView file = LISTS.wells.at(k).file.trimmed();
        const uint32_t hash = platform::hash_ignoring_case(file.data(), file.length());
        for (int32_t j = branches_by_name.first(hash); j != 0; j = branches_by_name.after(j)) {
            if (NAMES_EQUAL(LISTS.branches.at(j).name.trimmed(), file, IGNORE_CASE)) {
                WELL_BRANCH[k] = int16_t(j);
                break;
            }
        }
    }
}

// Per well, the last branch of the well's model (its magnitude) that starts or
// ends at a node named like the well, whatever the node's model.
void link_serving_branches() {
    static PositionsByName wells_by_name;
    wells_by_name.clear();
    for (int32_t k = 1; k <= LISTS.wells.count; ++k)
        wells_by_name.add(k, PositionsByName::hash_of(LISTS.wells.at(k).name));
    for (int16_t& branch : SERVING_BRANCH) branch = 0;
    // Branches in order: a later one takes the well over.
    auto serve_wells_at = [](int32_t node, int32_t b) {
        if (!LISTS.nodes.holds(node)) return;
        const Name& name = LISTS.nodes.at(node).name;
        for (int32_t k = wells_by_name.first(PositionsByName::hash_of(name)); k != 0; k = wells_by_name.after(k)) {
            const WellEntry& well = LISTS.wells.at(k);
            if (LISTS.branches.at(b).model == magnitude(well.model) && same_list_name(name, well.name))
                SERVING_BRANCH[k] = int16_t(b);
        }
    };
    for (int32_t b = 1; b <= LISTS.branches.count; ++b) {
        serve_wells_at(LISTS.branches.at(b).start, b);
        serve_wells_at(LISTS.branches.at(b).end, b);
    }
}

template <typename Entry>
void index_names(const NetworkList<Entry>& list, PositionsByName& index) {
    index.clear();
    for (int32_t k = 1; k <= list.count; ++k) index.add(k, trimmed_hash(list.at(k).name));
}

// The index holds the positions newest (highest) first: the first match is the
// last entry, and the last match the first entry.
template <typename Entry>
int32_t first_named(const NetworkList<Entry>& list, const PositionsByName& index, TextView name, int32_t network) {
    const TextView wanted = name.trimmed();
    int32_t found = 0;
    for (int32_t k = index.first(trimmed_hash(wanted)); k != 0; k = index.after(k)) {
        const Entry& entry = list.at(k);
        if ((entry.model == network || entry.model == -network) &&
            NAMES_EQUAL(entry.name.trimmed(), wanted, IGNORE_CASE))
            found = k;
    }
    return found;
}

template <typename Entry>
int32_t last_named(const NetworkList<Entry>& list, const PositionsByName& index, TextView name) {
    const TextView wanted = name.trimmed();
    for (int32_t k = index.first(trimmed_hash(wanted)); k != 0; k = index.after(k))
        if (NAMES_EQUAL(list.at(k).name.trimmed(), wanted, IGNORE_CASE)) return k;
    return 0;
}

}  // namespace

void link_wells_to_branches() {
    index_names(LISTS.wells, WELLS_BY_NAME);
    index_names(LISTS.branches, BRANCHES_BY_NAME);
    index_names(LISTS.nodes, NODES_BY_NAME);
    link_connected_branches();
    link_serving_branches();
}

int32_t first_listed(ListKind list, TextView name, int32_t network) {
    switch (list) {
        case ListKind::wells: return first_named(LISTS.wells, WELLS_BY_NAME, name, network);
        case ListKind::branches: return first_named(LISTS.branches, BRANCHES_BY_NAME, name, network);
        case ListKind::nodes: break;
    }
    return first_named(LISTS.nodes, NODES_BY_NAME, name, network);
}

int32_t last_listed(ListKind list, TextView name) {
    switch (list) {
        case ListKind::wells: return last_named(LISTS.wells, WELLS_BY_NAME, name);
        case ListKind::branches: return last_named(LISTS.branches, BRANCHES_BY_NAME, name);
        case ListKind::nodes: break;
    }
    return last_named(LISTS.nodes, NODES_BY_NAME, name);
}

int32_t connected_branch(int32_t well) { return LISTS.wells.holds(well) ? WELL_BRANCH[well] : 0; }
int32_t branch_serving_well(int32_t well) { return LISTS.wells.holds(well) ? SERVING_BRANCH[well] : 0; }

void clear_network_lists() {
    clear_lists(LISTS);
    WELLS_BY_NAME.clear();
    BRANCHES_BY_NAME.clear();
    NODES_BY_NAME.clear();
    for (int16_t& branch : WELL_BRANCH) branch = 0;
    for (int16_t& branch : SERVING_BRANCH) branch = 0;
}

int32_t add_well(const WellEntry& entry) {
    const int32_t position = append(LISTS.wells, entry);
    link_wells_to_branches();
    return position;
}
int32_t add_branch(const BranchEntry& entry) {
    const int32_t position = append(LISTS.branches, entry);
    link_wells_to_branches();
    return position;
}
int32_t add_node(const NodeEntry& entry) {
    const int32_t position = append(LISTS.nodes, entry);
    link_wells_to_branches();
    return position;
}

}  // namespace nx
