// nxcouple ensemble: the options, the checks of every case before any runs,
// the plan the cases' runs read, running the cases side by side, and one
// case's run.
#include "ensemble.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "coupling.h"
#include "csv_reader.h"
#include "ensemble_outputs.h"
#include "model_text_file.h"
#include "runner.h"
#include "schedule.h"
#include "system.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// The longest model path the library takes (its refusal names the figure).
constexpr size_t LONGEST_MODEL_PATH = 228;
// Counted in bytes: a name of 64 passes case_name_fault, one of 65 is refused.
constexpr size_t LONGEST_CASE_NAME = 64;
constexpr char CASE_COLUMN[] = "case";
// copy_model_folder passes over this file, wherever in the folder it lies.
constexpr char LOCK_FILE_NAME[] = "NXLINK.LCK";
// Set by check_wells while its Coupling exists, so that the library's messages go to a file of the
// check folder.
constexpr char LOG_VARIABLE[] = "NXLINK_LOG";

#if defined(_WIN32)
// Joined to the folder of the running program: each local or Slurm task starts this same program
// again with --run-index.
constexpr char PROGRAM_NAME[] = "nxcouple.exe";
#else
constexpr char PROGRAM_NAME[] = "nxcouple";
#endif

// The defaults double as "not given": jobs 0 becomes the machine's cores locally or 64 on Slurm,
// and run_index -1 means that this call is no single case's run. The option checks refuse a
// negative index, so -1 cannot come from the command line.
struct Options {
    std::string out;
    std::string model;
    std::string engine;
    std::string cases;
    std::string schedule;
    std::string parameters;
    int jobs = 0;
    bool resume = false;
    int resident = 0;
    double timeout = 0.0;
    bool fixed_polls = false;
    std::string plot;
    bool slurm = false;
    bool submit = false;
    std::string memory = "1G";
    std::string time = "1:00:00";
    int max_array_size = 0;
    std::vector<std::string> sbatch_options;
    int run_index = -1;
    bool collect = false;
};

// Only A to Z change, whatever the locale; other bytes stay as they are.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Binary, so that hashes and schedules see the bytes as they lie on disk. A file that cannot be
// opened gives an empty text and no error, so callers that must tell the two apart test the file
// first.
std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

bool write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // Closing flushes what is still buffered, so a full disk may show only here; the state is
    // therefore tested after the close, not after the write.
    file.close();
    return !file.fail();
}

// FNV-1a, 64 bits: a fingerprint of the inputs, not a defence against forgery.
struct InputsHash {
    // The usual FNV-1a start value. The arithmetic is on unsigned 64 bits and wraps, which the
    // algorithm relies on.
    uint64_t value = 14695981039346656037ull;
    void add(const std::string& bytes) {
        for (unsigned char c : bytes) value = (value ^ c) * 1099511628211ull;
        // The length ends each piece, so that pieces cannot run into each other.
        std::string length = std::to_string(bytes.size()) + ";";
        // The pieces "ab" and "c" are hashed as "ab2;c1;", but "a" and "bc" as "a1;bc2;", so
        // moving a byte from one piece to the next changes the input.
        for (unsigned char c : length) value = (value ^ c) * 1099511628211ull;
    }
    std::string text() const {
        // Sixteen digits and the terminating zero. Leading zeros are kept, so equal texts mean
        // equal values, and a text never holds a comma, on which the plan's case lines rely.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(value));
        return hex;
    }
};

// The regular files under a folder, by their paths relative to it, sorted.
std::vector<fs::path> files_under(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code failed;
    for (fs::recursive_directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
        if (entry->is_regular_file()) files.push_back(fs::relative(entry->path(), folder));
    // A directory is listed in no set order. Without the sort the same model could hash
    // differently from one planning to the next, and --resume would run finished cases again.
    std::sort(files.begin(), files.end());
    return files;
}

// A fresh copy of a model folder, file by file; the lock of a coupling that
// runs in the source is no file of the model.
void copy_model_folder(const fs::path& source, const fs::path& target) {
    std::error_code failed;
    // Emptied first, so that a file since deleted from the source does not live on in the copy.
    // Errors here and from making folders are not tested by themselves: a folder that is missing
    // afterwards makes the copy of a file into it fail, and that is reported.
    fs::remove_all(target, failed);
    fs::create_directories(target, failed);
    for (const fs::path& file : files_under(source)) {
        if (file.filename() == LOCK_FILE_NAME) continue;
        // The list holds files only, so each file's subfolder is made as it comes up; an empty
        // folder of the source does not appear in the copy.
        fs::create_directories((target / file).parent_path(), failed);
        fs::copy_file(source / file, target / file, fs::copy_options::overwrite_existing, failed);
        if (failed)
            throw BadInput("the model folder cannot be copied to " + target.string() + ": " + (source / file).string() +
                           ": " + failed.message());
    }
}

// Windows keeps these names whatever their case or ending, so only the part before the first dot
// counts: "CON.v2" is compared as "con" and refused. "com1" to "com9" and "lpt1" to "lpt9" are
// refused too, while "com0" and "com10" pass.
bool is_device_name(const std::string& name) {
    std::string stem = lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul"})
        if (stem == device) return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// "" when the name can name a case's folder on every system, else why not.
std::string case_name_fault(const std::string& name) {
    // This test comes first because the later ones look at name[0].
    if (name.empty()) return "it is empty";
    if (name.size() > LONGEST_CASE_NAME)
        return "it is longer than " + std::to_string(LONGEST_CASE_NAME) + " characters";
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return "it holds a character other than letters, digits, \".\", \"_\" and \"-\"";
    // This also refuses "." and "..", which pass the character test above but name the cases
    // folder itself and its parent.
    if (name[0] == '.' || name[0] == '-') return "it begins with \".\" or \"-\"";
    if (is_device_name(name)) return "it is a name Windows keeps for a device";
    return "";
}

std::string utc_now() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
#if defined(_WIN32)
    // The two functions take the same arguments in opposite order.
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    // The text takes 20 characters, such as 2000-01-31T08:05:00Z, and the terminating zero.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Makes a path absolute, with links, "." and ".." resolved as far as the path exists, so that it
// also serves for an output folder not made yet. Errors are not reported here; the callers find
// out when they test or open the path. lies_in needs both its paths in this form.
fs::path absolute_path(const std::string& given) {
    std::error_code failed;
    fs::path path = fs::absolute(fs::path(given), failed);
    path = fs::weakly_canonical(path, failed);
    path.make_preferred();
    return path;
}

// True when inner is folder itself or lies below it.
bool lies_in(const fs::path& inner, const fs::path& folder) {
    // Compared name by name, not as text: /work/model2 does not lie in /work/model, though its
    // text begins the same way.
    auto i = inner.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++i)
        if (f->empty())
            continue;
        else if (i == inner.end() || *i != *f)
            return false;
    return true;
}

// ---- The cases, as given ----

struct GivenCase {
    // As the user gave it; it may still be unfit for a folder until case_name_fault has passed it.
    std::string name;
    std::string schedule_text;  // as the case's schedule.csv holds it
    std::string source;         // where it came from, for messages
    // True for --cases, where messages name the user's own file; false for a case split out of the
    // one schedule.
    bool from_own_file = false;
    // In the order of the names join_parameters returns, one value for each; empty when no table
    // was given.
    std::vector<std::string> parameters;
};

// Writes a record back as a line without one of its cells, quoting only cells that hold a comma or
// a quote. Without its first cell, the record a, "x,y", 5" becomes "x,y","5""", which CsvReader
// splits into the same texts again.
std::string joined_cells(const std::vector<CsvCell>& cells, size_t skipped) {
    std::string line;
    // A flag, because an empty line does not show that no cell was written: the cells "" and "b"
    // must give ",b".
    bool first = true;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i == skipped) continue;
        const std::string& text = cells[i].text;
        line += first ? "" : ",";
        first = false;
        if (text.find_first_of(",\"") == std::string::npos) {
            line += text;
            continue;
        }
        line += '"';
        for (char c : text) line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line;
}

// The one schedule with a case column, split into a schedule per case. Each
// keeps the lines of the file where they stand (the others left as comments),
// so that a message about a case's schedule names the line of the file given.
std::vector<GivenCase> split_schedule(const fs::path& path, std::vector<std::string>& problems) {
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        problems.push_back(path.string() + ": the schedule cannot be read");
        return {};
    }
    std::vector<std::string> lines;
    // All lines are held, since each case's text gets as many lines as the file. A carriage return
    // stays on the line here and is dropped by the reader below.
    for (std::string line; std::getline(input, line);) lines.push_back(line);
    std::string header;
    size_t case_column = std::string::npos;
    std::map<std::string, std::vector<std::pair<size_t, std::string>>> rows;  // by case: line index, text
    std::vector<std::string> order;
    std::set<std::string> seen_lower;
    for (size_t n = 0; n < lines.size(); ++n) {
        // Each line gets a reader of its own, so that one bad line does not end the reading and
        // the later ones are checked too. The newline put before later lines makes them the
        // reader's second line, because it drops a byte-order mark on its first, and only the
        // file's first line may have one.
        std::istringstream one(n == 0 ? lines[n] : "\n" + lines[n]);
        CsvReader reader(one);
        CsvRecord record;
        CsvFault fault;
        if (!reader.next(record, fault)) {
            // Blank lines and comments also make next() return false, but leave the fault's line
            // at 0. The reader's own count is of no use here, so the message takes its line from
            // n.
            if (fault.line != 0)
                problems.push_back(schedule_message(path.string(), int(n + 1), fault.column, "", fault.what));
            continue;
        }
        if (case_column == std::string::npos) {
            for (size_t c = 0; c < record.cells.size(); ++c)
                if (lower(record.cells[c].text) == CASE_COLUMN) case_column = c;
            if (case_column == std::string::npos) {
                problems.push_back(schedule_message(path.string(), int(n + 1), 0, "",
                                                    "no case column in the header, which a schedule of many cases "
                                                    "has (or give --cases FOLDER, a schedule file per case)"));
                // Without a case column no row can be given to a case, so reading on would only
                // repeat the complaint for each row.
                return {};
            }
            header = joined_cells(record.cells, case_column);
            // The header is kept under the empty name. No case can collide with it, since rows
            // with an empty case name are refused below.
            rows[""].push_back({n, header});
            continue;
        }
        // A row that ends before the case column counts as one with no case named.
        std::string name = case_column < record.cells.size() ? record.cells[case_column].text : "";
        if (name.empty()) {
            problems.push_back(
                schedule_message(path.string(), int(n + 1), int(case_column + 1), CASE_COLUMN, "no case named"));
            continue;
        }
        // The first row of a case. The map sorts its names, so the order of first appearance,
        // which becomes the order of the plan, is kept apart.
        if (!rows.count(name)) {
            order.push_back(name);
            // "North" and "north" are two cases here, each with its rows, and the second one adds
            // a problem, so the planning fails in the end on every system alike.
            if (!seen_lower.insert(lower(name)).second)
                problems.push_back(schedule_message(path.string(), int(n + 1), int(case_column + 1), CASE_COLUMN,
                                                    "case \"" + name +
                                                        "\" differs from another only in case, which names one "
                                                        "folder on Windows"));
        }
        rows[name].push_back({n, joined_cells(record.cells, case_column)});
    }
    std::vector<GivenCase> cases;
    for (const std::string& name : order) {
        std::vector<std::string> text(lines.size(), "#");
        for (const auto& [n, line] : rows[""]) text[n] = line;
        for (const auto& [n, line] : rows[name]) text[n] = line;
        GivenCase given;
        given.name = name;
        given.source = path.string() + " (case " + name + ")";
        for (const std::string& line : text) given.schedule_text += line + "\n";
        cases.push_back(std::move(given));
    }
    if (cases.empty() && case_column != std::string::npos)
        problems.push_back(path.string() + ": the schedule has a header but no rows");
    return cases;
}

// One case for each .csv file directly in the folder, whatever the case of the ending; subfolders
// are not searched. Only the last ending is cut, so "run.1.csv" is the case "run.1".
std::vector<GivenCase> cases_of_folder(const fs::path& folder, std::vector<std::string>& problems) {
    std::vector<GivenCase> cases;
    std::error_code failed;
    if (!fs::is_directory(folder, failed)) {
        problems.push_back("--cases: not a folder: " + folder.string());
        return cases;
    }
    std::vector<fs::path> files;
    for (fs::directory_iterator entry(folder, failed), end; !failed && entry != end; entry.increment(failed))
        if (entry->is_regular_file() && lower(entry->path().extension().string()) == ".csv")
            files.push_back(entry->path());
    // Gives the cases a fixed order, which the plan, the --run-index numbers and the tables take
    // over.
    std::sort(files.begin(), files.end());
    std::set<std::string> seen_lower;
    for (const fs::path& file : files) {
        GivenCase given;
        given.name = file.stem().string();
        given.source = file.string();
        given.from_own_file = true;
        given.schedule_text = read_bytes(file);
        // Catches "A.csv" beside "a.csv", and also "a.csv" beside "a.CSV", whose case names are
        // even equal.
        if (!seen_lower.insert(lower(given.name)).second)
            problems.push_back(file.string() + ": case \"" + given.name +
                               "\" differs from another only in case, which names one folder on Windows");
        cases.push_back(std::move(given));
    }
    if (cases.empty()) problems.push_back("--cases: no schedule (*.csv) in " + folder.string());
    return cases;
}

// The parameter table: a case column and a column for each parameter; every
// case has one row, and every row names a case.
std::vector<std::string> join_parameters(const fs::path& path, std::vector<GivenCase>& cases,
                                         std::vector<std::string>& problems) {
    // The names of the parameters are returned; the values go straight into the cases. The
    // problems found are added to the list and do not stop the planning.
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        problems.push_back(path.string() + ": the parameter table cannot be read");
        return {};
    }
    CsvReader reader(input);
    CsvRecord record;
    CsvFault fault;
    if (!reader.next(record, fault)) {
        problems.push_back(path.string() +
                           ": the parameter table is empty; its first line names a case column and "
                           "the parameters");
        return {};
    }
    size_t case_column = std::string::npos;
    std::vector<std::string> names;
    for (size_t c = 0; c < record.cells.size(); ++c) {
        // Only the first column named "case" is the key; a second one is taken as a parameter.
        if (lower(record.cells[c].text) == CASE_COLUMN && case_column == std::string::npos)
            case_column = c;
        else
            names.push_back(record.cells[c].text);
    }
    if (case_column == std::string::npos) {
        problems.push_back(schedule_message(path.string(), record.line, 0, "", "no case column in the header"));
        return {};
    }
    // The map points into the vector, so no case may be added or moved while it is in use.
    std::map<std::string, GivenCase*> by_name;
    for (GivenCase& given : cases) by_name[given.name] = &given;
    // The line of each case's accepted row. It lets a second row be refused with the place of the
    // first, and shows at the end which cases had none.
    std::map<std::string, int> row_of;
    // The loop also ends at a line that cannot be split; the lines after it are not read, so their
    // cases are reported below as having no row.
    while (reader.next(record, fault)) {
        std::string name = case_column < record.cells.size() ? record.cells[case_column].text : "";
        auto found = by_name.find(name);
        if (found == by_name.end()) {
            problems.push_back(schedule_message(path.string(), record.line, int(case_column + 1), CASE_COLUMN,
                                                "\"" + name + "\" is no case of the ensemble"));
            continue;
        }
        if (row_of.count(name)) {
            problems.push_back(schedule_message(path.string(), record.line, int(case_column + 1), CASE_COLUMN,
                                                "case \"" + name + "\" has a row already (line " +
                                                    std::to_string(row_of[name]) + ")"));
            continue;
        }
        row_of[name] = record.line;
        std::vector<std::string> values;
        for (size_t c = 0; c < record.cells.size(); ++c)
            if (c != case_column) values.push_back(record.cells[c].text);
        // Keeps values and names in step: with three parameters, a row of two values gets an empty
        // third, and a fourth value is dropped.
        values.resize(names.size());
        found->second->parameters = values;
    }
    // The reader clears the fault with each good record, so a line other than 0 means that the
    // loop ended on a bad line and not at the end of the file.
    if (fault.line != 0) problems.push_back(schedule_message(path.string(), fault.line, fault.column, "", fault.what));
    for (const GivenCase& given : cases)
        if (!row_of.count(given.name)) problems.push_back(path.string() + ": case \"" + given.name + "\" has no row");
    return names;
}

// ---- The plan ----

fs::path plan_path(const fs::path& out) { return out / "ensemble.plan"; }

// Writes one key=value per line, the form read_plan takes apart; a key added here needs its branch
// there. Parameters and cases repeat their key, and their order counts: a case's place in the list
// is its --run-index.
void write_plan(const fs::path& out, const EnsemblePlan& plan) {
    std::ostringstream text;
    text << "# nxcouple ensemble: the settings every case runs with, and the cases in order\n"
         << "model_folder=" << plan.model_folder << "\n"
         << "model_file=" << plan.model_file << "\n"
         << "engine=" << plan.engine << "\n"
         << "resident=" << plan.resident << "\n"
         << "timeout=" << plan.timeout << "\n"
         << "fixed_polls=" << (plan.fixed_polls ? 1 : 0) << "\n"
         << "plot=" << plan.plot << "\n";
    for (const std::string& name : plan.parameter_names) text << "parameter=" << name << "\n";
    // The hash stands first because it holds no comma: the first comma of the value ends it,
    // whatever the name is.
    for (const PlannedCase& planned : plan.cases) text << "case=" << planned.inputs_hash << "," << planned.name << "\n";
    // Written beside the plan and then renamed over it, so that a task reading the plan finds a
    // whole one and never a half-written file. Being in the same folder keeps the rename within
    // one file system.
    fs::path working = plan_path(out).string() + ".tmp";
    std::error_code failed;
    if (!write_bytes(working, text.str())) throw BadInput("cannot write " + working.string());
    fs::rename(working, plan_path(out), failed);
    if (failed) throw BadInput("cannot write " + plan_path(out).string() + ": " + failed.message());
}

}  // namespace

// Rebuilds the plan from write_plan's lines. Keys it does not know are passed over, and a setting
// whose line is missing keeps its default.
EnsemblePlan read_plan(const std::string& out) {
    fs::path path = plan_path(fs::path(out));
    std::ifstream file(path, std::ios::binary);
    if (!file) throw BadInput(path.string() + " cannot be read: give the output folder of an ensemble planned before");
    EnsemblePlan plan;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // Only the first "=" splits, so a path or a name may hold others.
        size_t equals = line.find('=');
        if (equals == std::string::npos) throw BadInput(path.string() + ": a line without \"=\": " + line);
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "model_folder")
            plan.model_folder = value;
        else if (key == "model_file")
            plan.model_file = value;
        else if (key == "engine")
            plan.engine = value;
        else if (key == "resident")
            plan.resident = std::atoi(value.c_str());
        else if (key == "timeout")
            plan.timeout = std::atof(value.c_str());
        else if (key == "fixed_polls")
            plan.fixed_polls = value == "1";
        else if (key == "plot")
            plan.plot = value;
        else if (key == "parameter")
            plan.parameter_names.push_back(value);
        else if (key == "case") {
            size_t comma = value.find(',');
            if (comma == std::string::npos) throw BadInput(path.string() + ": a case without its hash: " + line);
            // The name comes first in the struct, though the hash comes first on the line.
            plan.cases.push_back({value.substr(comma + 1), value.substr(0, comma)});
        }
    }
    return plan;
}

namespace {

// ---- One case's run, the same for every way of running it ----

int steps_of(const fs::path& schedule) {
    // A schedule that cannot be read counts as 0 steps here. That does not make the case done:
    // run_case asks for the runner's exit code as well.
    try {
        return static_cast<int>(read_schedule(schedule.string()).steps.size());
    } catch (const BadInput&) {
        return 0;
    }
}

// The steps the case's results.csv holds, and those whose calculation was done.
void count_steps(const fs::path& results, CaseStatus& status) {
    // Works on the file a run left, whole or broken off. When there is none, or it is empty, the
    // status keeps the counts it came with.
    std::ifstream input(results, std::ios::binary);
    CsvReader reader(input);
    CsvRecord record;
    CsvFault fault;
    // The first record is the header and is only read past.
    if (!reader.next(record, fault)) return;
    std::map<std::string, bool> done_by_key;
    std::vector<std::string> keys;
    while (reader.next(record, fault)) {
        // A row without a fifth cell has no calculation status to read, so it does not make its
        // step count.
        if (record.cells.size() < 5) continue;
        const std::string& key = record.cells[0].text;
        // A step may fill several rows with the same key; it is counted once, by the status of its
        // last row, and listed in the order of first appearance.
        if (!done_by_key.count(key)) keys.push_back(key);
        done_by_key[key] = record.cells[4].text == "0";
    }
    status.steps_done = 0;
    status.not_done_steps.clear();
    for (const std::string& key : keys) {
        if (done_by_key[key]) {
            ++status.steps_done;
            continue;
        }
        status.not_done_steps += (status.not_done_steps.empty() ? "" : ";") + key;
    }
    // Steps that left no row have no key to list, so they are told by the last one that did. With
    // 5 steps planned, rows for 1, 2 and 3, and step 2 not done, steps_done is 2 and the text is
    // "2;after 3".
    if (status.steps_planned > static_cast<int>(keys.size()))
        status.not_done_steps += std::string(status.not_done_steps.empty() ? "" : ";") + "after " +
                                 (keys.empty() ? std::string("none") : keys.back());
}

// Runs one planned case from start to end and records it in status.txt, which --resume and
// --collect go by. The index must be below the number of cases; the caller checks that.
int run_case(const EnsemblePlan& plan, const std::string& out, size_t index, std::ostream& out_stream) {
    const PlannedCase& planned = plan.cases[index];
    fs::path case_dir = fs::path(out) / "cases" / planned.name;
    fs::path status_file = case_dir / "status.txt";
    CaseStatus status;
    // Written before any work: a case that is killed leaves "running" behind, which plan_ensemble
    // does not take for done.
    status.state = "running";
    status.host = system::host_name();
    status.started = utc_now();
    // The hash from the plan, not one taken anew: a later --resume compares it with the inputs it
    // then finds.
    status.inputs_hash = planned.inputs_hash;
    fs::path schedule = case_dir / "schedule.csv";
    status.steps_planned = steps_of(schedule);
    status.steps_not_done = status.steps_planned;
    if (!write_case_status(status_file.string(), planned.name, status))
        throw BadInput("cannot write " + status_file.string());

    auto started = std::chrono::steady_clock::now();
    std::error_code ignored;
    // Without this, a run that breaks off early would leave the last run's results.csv, and
    // count_steps would count its steps as this run's.
    for (const char* output : {"results.csv", "summary.txt", "results.svg", "nxlink.log"})
        fs::remove(case_dir / output, ignored);
    fs::path model_copy = case_dir / "model";
    // Stands when the copying or the run throws, so that the case ends as failed.
    int exit_code = EXIT_RUN_FAILED;
    {
        // The block closes the log before the status is written.
        std::ofstream log(case_dir / "runner.log", std::ios::binary | std::ios::trunc);
        try {
            // Each case works in its own copy, so cases running side by side do not share a model
            // folder or its lock.
            copy_model_folder(plan.model_folder, model_copy);
            std::vector<std::string> arguments = {"nxcouple",
                                                  "--model",
                                                  (model_copy / plan.model_file).string(),
                                                  "--engine",
                                                  plan.engine,
                                                  "--schedule",
                                                  schedule.string(),
                                                  "--out",
                                                  case_dir.string(),
                                                  "--resident",
                                                  std::to_string(plan.resident),
                                                  "--timeout",
                                                  std::to_string(plan.timeout)};
            if (plan.fixed_polls) arguments.push_back("--fixed-polls");
            if (!plan.plot.empty()) arguments.insert(arguments.end(), {"--plot", plan.plot});
            std::vector<const char*> argv;
            // The pointers reach into the strings of arguments, so they are taken only after the
            // last argument has been added; a later insertion could move the strings and leave
            // them dangling.
            for (const std::string& argument : arguments) argv.push_back(argument.c_str());
            // The case is run as if by the plain nxcouple command, but within this process. A
            // process can hold only one Coupling, so a process must not run two cases.
            exit_code = run(static_cast<int>(argv.size()), argv.data(), log, log, false);
        } catch (const std::exception& failure) {
            log << "nxcouple ensemble: the case broke off: " << failure.what() << "\n";
        }
    }
    status.exit_code = exit_code;
    // Includes the copying of the model folder, as the clock was started before it.
    status.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Counted from the file and not taken from the exit code, so that steps finished before a
    // break-off still show.
    count_steps(case_dir / "results.csv", status);
    status.steps_not_done = status.steps_planned - status.steps_done;
    // Both signs must agree for "done". An exit code for all done with 9 of 10 steps counted is
    // "failed", since only the runner's own code for some steps not done gives "not-done".
    status.state = exit_code == EXIT_ALL_DONE && status.steps_not_done == 0 ? "done"
                   : exit_code == EXIT_SOME_NOT_DONE                        ? "not-done"
                                                                            : "failed";
    if (!write_case_status(status_file.string(), planned.name, status))
        throw BadInput("cannot write " + status_file.string());
    out_stream << "case " << planned.name << ": " << status.state << ", " << status.steps_done << " of "
               << status.steps_planned << " steps done\n";
    // A failed case gives the same exit code as one with steps not done; the difference is only in
    // status.txt.
    return status.state == "done" ? EXIT_ALL_DONE : EXIT_SOME_NOT_DONE;
}

// ---- Planning: every case checked, the plan written ----

struct Planned {
    // Holds every case, also those --resume leaves out, so that an index means the same case in
    // the plan file, in to_run and in the tables.
    EnsemblePlan plan;
    std::vector<size_t> to_run;  // indices
};

// Reports each well the schedules name that the model lacks. The Coupling is made but never
// started, so no engine runs for this.
void check_wells(const EnsemblePlan& plan, const fs::path& out, const std::vector<GivenCase>& cases,
                 std::vector<std::string>& problems) {
    fs::path check = out / "check";
    // The library reads a copy of its own, so that what it leaves beside the model gets neither
    // into the folder the cases copy nor into the hash.
    copy_model_folder(plan.model_folder, check / "model");
    // Has to be set before the Coupling is made, since its constructor already calls the library.
    system::set_environment_variable(LOG_VARIABLE, (check / "nxlink.log").string());
    {
        // The block ends the coupling, and with it the library's work in the check folder, before
        // that folder is removed.
        CouplingSetup setup{plan.engine, (check / "model").string(), plan.model_file, 0, true, 0.0};
        Coupling coupling(setup);
        std::vector<std::string> wells = coupling.well_names();
        std::string well_list;
        for (const std::string& well : wells) well_list += (well_list.empty() ? "" : ", ") + well;
        for (const GivenCase& given : cases) {
            fs::path schedule_file = out / "cases" / given.name / "schedule.csv";
            Schedule schedule;
            try {
                schedule = read_schedule(schedule_file.string());
            } catch (const BadInput&) {
                continue;  // named already
            }
            // A well that is unknown on a hundred rows of a case is told once, at its first row;
            // the next case tells it again.
            std::set<std::string> told;
            for (const ScheduleStep& step : schedule.steps)
                for (const WellSetting& setting : step.settings) {
                    // The order of the two tests matters: only a well that is unknown is put among
                    // those told.
                    if (coupling.well_id(setting.well) != 0 || !told.insert(lower(setting.well)).second) continue;
                    // A split case names its written schedule.csv, whose line numbers are those of
                    // the schedule given.
                    std::string where = given.from_own_file ? given.source : schedule_file.string();
                    problems.push_back(schedule_message(where, setting.line, setting.well_column, WELL_COLUMN,
                                                        "unknown well \"" + setting.well +
                                                            "\"; the model's wells are " +
                                                            (wells.empty() ? std::string("none") : well_list)));
                }
        }
    }
    system::set_environment_variable(LOG_VARIABLE, "");
    std::error_code ignored;
    // Removing it may fail without harm: the next check empties its model folder before copying.
    fs::remove_all(check, ignored);
}

// Gathers the problems of all the cases and throws them as one BadInput, so that the user can mend
// them in one go. Only without problems are the inputs hashed, the cases to run chosen and the
// plan written. The output folder must exist and be in the form absolute_path gives.
Planned plan_ensemble(const Options& options, const fs::path& out) {
    std::vector<std::string> problems;
    Planned planned;
    EnsemblePlan& plan = planned.plan;

    fs::path model = absolute_path(options.model), engine = absolute_path(options.engine);
    std::error_code failed;
    if (options.model.empty())
        problems.push_back("no model: give --model FILE");
    else if (!fs::is_regular_file(model, failed))
        problems.push_back("model not found, or not a file: " + options.model);
    if (options.engine.empty())
        problems.push_back("no engine: give --engine PROGRAM");
    else if (!fs::is_regular_file(engine, failed))
        problems.push_back("engine program not found, or not a file: " + options.engine);
    fs::path model_folder = model.parent_path();
    // Copying a folder into itself would have each copy take in the earlier ones, so this is
    // refused before anything is copied.
    if (!options.model.empty() && lies_in(out, model_folder))
        problems.push_back("the output folder " + out.string() + " lies in the model folder " + model_folder.string() +
                           ", which every case copies: choose one outside it");
    // The wells are checked against a model that can be read.
    bool model_readable = !options.model.empty() && fs::is_regular_file(model, failed) && !lies_in(out, model_folder);
    if (model_readable) {
        // The library's model has a text file beside it: the model's name with its ending
        // replaced. Without that file the wells cannot be read, so the check of them is skipped
        // and the missing file is the problem told.
        std::string text = model.string();
        fs::path text_file(text.substr(0, nx::model_text_file_stem_length(text.data(), text.size())) +
                           nx::MODEL_TEXT_FILE_ENDING);
        model_readable = fs::is_regular_file(text_file, failed);
        if (!model_readable) problems.push_back("model text file not found: " + text_file.string());
    }

    std::vector<GivenCase> cases;
    // The two are equal when both are empty or both given, and either is a mistake.
    if (options.cases.empty() == options.schedule.empty())
        problems.push_back(
            "give the cases: --cases FOLDER (a schedule file per case) or --schedule FILE.csv (one "
            "schedule with a case column), not both");
    else if (!options.cases.empty())
        cases = cases_of_folder(absolute_path(options.cases), problems);
    else
        cases = split_schedule(absolute_path(options.schedule), problems);
    // A case with a bad name stays in the list, so that its row in the parameter table is not
    // reported as naming no case.
    for (const GivenCase& given : cases) {
        std::string fault = case_name_fault(given.name);
        if (!fault.empty())
            problems.push_back(given.source + ": case name \"" + given.name + "\" cannot name a folder: " + fault);
    }
    if (!options.parameters.empty())
        plan.parameter_names = join_parameters(absolute_path(options.parameters), cases, problems);

    // Each case's schedule beside its outputs, read as the case's run reads it.
    for (const GivenCase& given : cases) {
        // A name that cannot name a folder must not become part of a path; its problem is in the
        // list already.
        if (!case_name_fault(given.name).empty()) continue;
        fs::path case_dir = out / "cases" / given.name;
        fs::create_directories(case_dir, failed);
        fs::path schedule_file = case_dir / "schedule.csv";
        if (!write_bytes(schedule_file, given.schedule_text)) {
            problems.push_back("cannot write " + schedule_file.string());
            continue;
        }
        try {
            // Only the checks matter here, the schedule read is dropped. A case with its own file
            // is read from there, so that messages name the file the user can edit.
            read_schedule(given.from_own_file ? given.source : schedule_file.string());
        } catch (const BadInput& bad) {
            problems.push_back(bad.what());
        }
        // The length of the very path run_case will pass as --model: 228 characters are taken, 229
        // are a problem here and not a failure in the middle of the ensemble.
        size_t model_path = (case_dir / "model" / model.filename()).string().size();
        if (model_path > LONGEST_MODEL_PATH)
            problems.push_back("case " + given.name + ": its model path " +
                               (case_dir / "model" / model.filename()).string() + " has " + std::to_string(model_path) +
                               " characters, more than the " + std::to_string(LONGEST_MODEL_PATH) +
                               " the library takes: choose a shorter output folder or case name");
    }

    // The cases copy from this snapshot and not from the user's folder, so that a model edited
    // while the ensemble runs does not reach the cases still to come, and the hash fits what they
    // ran with.
    plan.model_folder = (out / "model").string();
    plan.model_file = model.filename().string();
    plan.engine = engine.string();
    plan.resident = options.resident;
    plan.timeout = options.timeout;
    plan.fixed_polls = options.fixed_polls;
    plan.plot = options.plot;
    // Done even when other problems are known already, so that unknown wells appear in the same
    // list.
    if (model_readable) {
        copy_model_folder(model_folder, plan.model_folder);
        check_wells(plan, out, cases, problems);
    }
    // Leaves before write_plan, so a failed planning writes no ensemble.plan. The schedules and
    // the model snapshot have been replaced by then.
    if (!problems.empty()) {
        std::string text =
            std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") + "; no case was run:";
        for (const std::string& problem : problems) text += "\n  " + problem;
        throw BadInput(text);
    }

    // The inputs of every case: the model as taken, the engine, the settings, then its own.
    InputsHash common;
    for (const fs::path& file : files_under(plan.model_folder)) {
        // The name is hashed as well as the bytes, so renaming a file counts as a change. The
        // generic form has forward slashes on every system.
        common.add(file.generic_string());
        common.add(read_bytes(fs::path(plan.model_folder) / file));
    }
    common.add(plan.engine);
    // The program's bytes, so that an engine replaced under the same path makes every case run
    // again.
    common.add(read_bytes(plan.engine));
    common.add(std::to_string(plan.resident) + "," + std::to_string(plan.timeout) + "," +
               std::to_string(plan.fixed_polls) + "," + plan.plot);
    for (const std::string& name : plan.parameter_names) common.add(name);
    for (size_t index = 0; index < cases.size(); ++index) {
        const GivenCase& given = cases[index];
        // Goes on from a copy of the common state, so the model and the engine are read once and
        // not for every case.
        InputsHash hash = common;
        hash.add(given.schedule_text);
        for (const std::string& value : given.parameters) hash.add(value);
        plan.cases.push_back({given.name, hash.text()});
        CaseStatus status;
        // Done only if the last run ended so and had these inputs. After one case's schedule is
        // edited, its hash differs and it alone runs again, while a change to the model or a
        // setting reruns them all.
        bool done = read_case_status((out / "cases" / given.name / "status.txt").string(), status) &&
                    status.state == "done" && status.inputs_hash == hash.text();
        if (!options.resume || !done) planned.to_run.push_back(index);
    }
    write_plan(out, plan);
    // The rows follow the order of plan.cases, as both are made from the same list.
    write_parameter_table(out.string(), plan, [&] {
        std::vector<std::vector<std::string>> rows;
        for (const GivenCase& given : cases) rows.push_back(given.parameters);
        return rows;
    }());
    return planned;
}

// ---- Running the cases side by side ----

int run_locally(const Planned& planned, const fs::path& out, int jobs, std::ostream& out_stream) {
    std::string program = (fs::path(system::program_directory()) / PROGRAM_NAME).string();
    // Shared by the workers: each takes the next place in to_run in one atomic step, so no case is
    // run twice. With three cases and two workers, places 0, 1 and 2 are handed out, and the
    // workers stop on drawing 3 and 4.
    std::atomic<size_t> next{0};
    std::mutex report;
    size_t finished = 0;
    auto worker = [&] {
        for (size_t k = next++; k < planned.to_run.size(); k = next++) {
            size_t index = planned.to_run[k];
            const std::string& name = planned.plan.cases[index].name;
            fs::path task_log = out / "cases" / name / "task.log";
            // A process for each case, because there can be only one Coupling in a process. The
            // child finds its case by the index in the plan, which must therefore be written
            // before this.
            int code = system::run_program(program, {"ensemble", "--run-index", std::to_string(index), out.string()},
                                           task_log.string());
            // Guards both the count and the stream, so that lines do not mix and the numbers rise
            // one by one. It is taken after the run, so it does not hold up other cases.
            std::lock_guard<std::mutex> hold(report);
            ++finished;
            out_stream << "[" << finished << "/" << planned.to_run.size() << "] " << name << ": "
                       << (code == 0    ? "done"
                           : code == -1 ? "did not run"
                                        : "not done")
                       << "\n"
                       << std::flush;
        }
    };
    std::vector<std::thread> workers;
    // With more jobs than cases the surplus workers find nothing to take and end at once.
    for (int j = 0; j < jobs; ++j) workers.emplace_back(worker);
    // The workers use this function's locals by reference, so all must have ended before it
    // returns.
    for (std::thread& thread : workers) thread.join();
    // Says nothing of the cases: how they went is in their status files, which collect reads next.
    return 0;
}

// The library gives 0 when it cannot tell the number of cores, and 0 workers would run nothing.
int default_jobs() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

}  // namespace

// Does one of three things: runs a single planned case (--run-index), gathers the results
// (--collect), or plans the ensemble and then runs it here or writes the Slurm job. Only the last
// plans anew; the other two go by what lies in the output folder.
int ensemble(int argc, const char* const* argv, std::ostream& out, std::ostream& error) {
    CLI::App app{
        "Runs many couplings of one model, a case for each schedule, side by side on this machine "
        "(--jobs) or as a Slurm array job (--slurm), and gathers their results in OUT: "
        "ensemble_results.csv, ensemble_status.csv and report.html. Every case gets a folder "
        "OUT/cases/CASE with its own copy of the model folder, the runner's outputs and status.txt.",
        "nxcouple ensemble"};
    Options options;
    app.add_option("OUT", options.out, "The ensemble's output folder")->required();
    app.add_option("--model", options.model, "The network model file; its folder is copied for every case");
    app.add_option("--engine", options.engine, "The engine program");
    app.add_option("--cases", options.cases,
                   "A folder of schedule files (*.csv), one per case; the case is the file's name without .csv");
    app.add_option("--schedule", options.schedule,
                   "One schedule with a case column naming the case of each row (the other columns as "
                   "nxcouple --schedule takes them)");
    app.add_option("--parameters", options.parameters,
                   "A table of the cases' parameters: a case column and a column for each parameter, a row per "
                   "case; joined into the results");
    app.add_option("--jobs", options.jobs,
                   "At most N cases at once (default: the machine's cores locally, 64 on Slurm); lower it for "
                   "engine licences and heavy networks")
        ->check(CLI::PositiveNumber);
    app.add_flag("--resume", options.resume,
                 "Run only the cases not done, or whose inputs (model, engine, settings, schedule, parameters) "
                 "changed since they were");
    app.add_option("--resident", options.resident, "As nxcouple --resident, for every case")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--timeout", options.timeout, "As nxcouple --timeout, for every case")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--fixed-polls", options.fixed_polls, "As nxcouple --fixed-polls, for every case");
    app.add_option("--plot", options.plot, "As nxcouple --plot: the quantities plotted across the cases");
    app.add_flag("--slurm", options.slurm,
                 "Write OUT/ensemble.sbatch, a Slurm array job of one task per case, instead of running the cases "
                 "here; then gather with --collect OUT");
    // Refused by the parser when --slurm is not given.
    app.add_flag("--submit", options.submit, "With --slurm: submit the job with sbatch")->needs("--slurm");
    app.add_option("--mem", options.memory, "With --slurm: the memory of one task (sbatch --mem)")
        ->capture_default_str();
    app.add_option("--time", options.time, "With --slurm: the time limit of one task (sbatch --time)")
        ->capture_default_str();
    app.add_option("--max-array-size", options.max_array_size,
                   "With --slurm: the site's MaxArraySize (default: what scontrol says, else 1001); larger ensembles "
                   "are split into several arrays")
        ->check(CLI::PositiveNumber);
    app.add_option("--sbatch-option", options.sbatch_options,
                   "With --slurm: a further line for the job script, such as --partition=long or --account=geo "
                   "(repeatable)");
    app.add_option("--run-index", options.run_index,
                   "Run case I (from 0) of the ensemble planned in OUT: what each task does, locally or on Slurm")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--collect", options.collect,
                 "Gather the cases' status files and results into the tables and report.html, list the cases not "
                 "done and how to rerun them");
    app.footer("Exit status: 0 every case done, 1 some case not done, 2 bad input (no case run).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        // Prints either the help or the error. Help gives status 0; the parser's various error
        // codes all become the one for bad input that the footer promises.
        int status = app.exit(failure, out, error);
        return status == 0 ? EXIT_ALL_DONE : EXIT_BAD_INPUT;
    }
    try {
        fs::path out_dir = absolute_path(options.out);
        // Comes before any planning: tasks run side by side, and one that planned again would
        // rewrite the plan and the model snapshot under the others.
        if (options.run_index >= 0) {
            EnsemblePlan plan = read_plan(out_dir.string());
            // With 5 cases the indices 0 to 4 are taken and 5 is refused; run_case itself does not
            // check.
            if (static_cast<size_t>(options.run_index) >= plan.cases.size())
                throw BadInput("--run-index " + std::to_string(options.run_index) + ": the ensemble has " +
                               std::to_string(plan.cases.size()) + " cases, 0 to " +
                               std::to_string(plan.cases.size() - 1));
            return run_case(plan, out_dir.string(), static_cast<size_t>(options.run_index), out);
        }
        if (options.collect) return collect(out_dir.string(), out);

        std::error_code failed;
        fs::create_directories(out_dir, failed);
        if (failed || !fs::is_directory(out_dir)) throw BadInput("the output folder cannot be made: " + options.out);
        // Checked ahead of the planning, so that a wrong option is told before the model is copied
        // and all the schedules are read.
        if (options.slurm) check_slurm_options(out_dir.string(), options.memory, options.time, options.sbatch_options);
        Planned planned = plan_ensemble(options, out_dir);
        out << planned.plan.cases.size() << " cases checked; " << planned.to_run.size() << " to run"
            << (options.resume ? " (the others are done, with the same inputs)" : "") << "\n";
        if (options.slurm) {
            // The default of 64 tasks at once applies here, because the cores of the machine that
            // writes the job say nothing about the cluster.
            SlurmJob job{options.jobs > 0 ? options.jobs : 64, options.memory, options.time, options.max_array_size,
                         options.sbatch_options};
            return write_slurm_job(out_dir.string(), (fs::path(system::program_directory()) / PROGRAM_NAME).string(),
                                   planned.plan, planned.to_run, job, options.submit, out);
        }
        // When --resume finds every case done nothing is started, but the tables and the report
        // are still made again.
        if (!planned.to_run.empty())
            run_locally(planned, out_dir, options.jobs > 0 ? options.jobs : default_jobs(), out);
        // The exit status comes from gathering the status files, those of cases done earlier
        // included.
        return collect(out_dir.string(), out);
    } catch (const BadInput& bad) {
        error << "nxcouple ensemble: " << bad.what() << "\n";
        return EXIT_BAD_INPUT;
    } catch (const std::exception& failure) {
        // Whatever else is thrown, such as an error of the file system, ends with the same status
        // as bad input; a case's own failure does not get here, as run_case catches it and records
        // it.
        error << "nxcouple ensemble: " << failure.what() << "\n";
        return EXIT_BAD_INPUT;
    }
}

}  // namespace nxcouple
