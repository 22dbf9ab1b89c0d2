// The ensemble's files beside its cases: status files, the parameter table,
// the Slurm job script, and the gathering into tables, plots and report.html.
#include "ensemble_outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "csv_reader.h"
#include "outputs.h"
#include "run_record.h"
#include "runner.h"
#include "schedule.h"
#include "system.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// Beyond this many cases a plot shows the band of their minimum, median and
// maximum rather than a line per case.
constexpr size_t MOST_CASE_LINES = 10;
constexpr int DEFAULT_MAX_ARRAY_SIZE = 1001;  // Slurm's own default
// The job script reads this variable and adds it to its task number to get the case's index. It is
// left unset for the array that starts at index 0.
constexpr char OFFSET_VARIABLE[] = "NXCOUPLE_OFFSET";
// write_slurm_job writes this line into the job script and recorded_max_array_size looks for the
// same text when results are gathered. To sbatch it is only a comment. Changing the text makes
// scripts already on disk fall back to the default size.
constexpr char MAX_ARRAY_SIZE_LINE[] = "# max_array_size=";

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that care
// about the difference must check it themselves.
std::string read_bytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Written under a working name and renamed into place: a reader finds the old
// file or the new one, whole.
bool write_in_place(const fs::path& path, const std::string& bytes) {
    // The working file sits in the same folder as the target, so the rename stays within one file
    // system and replaces the old file in one step.
    fs::path working = path.string() + ".tmp";
    {
        std::ofstream file(working, std::ios::binary | std::ios::trunc);
        file << bytes;
        // The file is closed before the check because buffered bytes may only reach the disk here.
        // A full disk would otherwise go unseen and a cut-off file would be renamed into place.
        file.close();
        if (file.fail()) return false;
    }
    // With an error code the rename reports failure by returning false instead of throwing. The
    // working file then stays behind and the target is as it was.
    std::error_code failed;
    fs::rename(working, path, failed);
    return !failed;
}

// Quotes a cell only when it holds a comma, a quote or a line feed, and doubles the quotes inside.
// So a,b becomes "a,b", while plain text is returned unchanged.
std::string csv_cell(const std::string& text) {
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string html(const std::string& text) { return markup_text(text); }

// A path in single quotes for the shell: nothing in it is taken as a word of the script.
std::string shell_quoted(const std::string& text) {
    // A single quote cannot be escaped inside single quotes, so the quoting is closed, an escaped
    // quote is added and the quoting is opened again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Two decimals, in status files as well as in tables, so a time read back from a status file has
// lost anything finer: 12.346 comes back as 12.35.
std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    return text;
}

}  // namespace

// ---- Status files ----

bool write_case_status(const std::string& path, const std::string& case_name, const CaseStatus& status) {
    // Values are written as they stand, so none may hold a line break. An "=" within a value does
    // no harm, since read_case_status splits each line at its first one.
    std::ostringstream text;
    text << "case=" << case_name << "\n"
         << "state=" << status.state << "\n"
         << "exit_code=" << status.exit_code << "\n"
         << "steps_planned=" << status.steps_planned << "\n"
         << "steps_done=" << status.steps_done << "\n"
         << "steps_not_done=" << status.steps_not_done << "\n"
         << "not_done_steps=" << status.not_done_steps << "\n"
         << "seconds=" << seconds_text(status.seconds) << "\n"
         << "host=" << status.host << "\n"
         << "started=" << status.started << "\n"
         << "inputs_hash=" << status.inputs_hash << "\n";
    return write_in_place(path, text.str());
}

// False means that the file could not be opened, which leaves the caller's status untouched, or
// that it names no state, in which case status has been reset and may hold whatever other fields
// were found.
bool read_case_status(const std::string& path, CaseStatus& status) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // Clearing first means that a key absent from the file has its default, such as exit code -1,
    // and not a value left from an earlier read.
    status = CaseStatus{};
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        // Lines without "=" and keys not listed below are passed over, the case's own name among
        // them, so a file with additional keys can still be read.
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "state")
            status.state = value;
        else if (key == "exit_code")
            status.exit_code = std::atoi(value.c_str());
        else if (key == "steps_planned")
            status.steps_planned = std::atoi(value.c_str());
        else if (key == "steps_done")
            status.steps_done = std::atoi(value.c_str());
        else if (key == "steps_not_done")
            status.steps_not_done = std::atoi(value.c_str());
        else if (key == "not_done_steps")
            status.not_done_steps = value;
        else if (key == "seconds")
            status.seconds = std::atof(value.c_str());
        else if (key == "host")
            status.host = value;
        else if (key == "started")
            status.started = value;
        else if (key == "inputs_hash")
            status.inputs_hash = value;
    }
    return !status.state.empty();
}

// Sorts a copy and drops duplicates, then takes one run of consecutive numbers at a time. For
// {5,1,2,5} the sorted list is 1,2,5: the run 1,2 is too short for a range and 5 stands alone,
// which gives "1,2,5". No indices give an empty string.
std::string array_ranges(const std::vector<size_t>& indices) {
    std::vector<size_t> sorted = indices;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::string text;
    for (size_t i = 0; i < sorted.size();) {
        // j moves to the last member of the run that starts at i, so j - i is one less than the
        // run's length: 2 for 7,8,9, written "7-9", and 1 for a pair, written with a comma.
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
        text += (text.empty() ? "" : ",") + std::to_string(sorted[i]);
        if (j - i >= 2)
            text += "-" + std::to_string(sorted[j]);
        else if (j > i)
            text += "," + std::to_string(sorted[j]);
        i = j + 1;
    }
    return text;
}

void write_parameter_table(const std::string& out, const EnsemblePlan& plan,
                           const std::vector<std::vector<std::string>>& rows) {
    std::string text = "case";
    for (const std::string& name : plan.parameter_names) text += "," + csv_cell(name);
    text += "\n";
    for (size_t c = 0; c < plan.cases.size(); ++c) {
        text += plan.cases[c].name;
        // A case with no row, or with a row that is too short, gets empty cells, so each line has
        // as many columns as the header.
        for (size_t p = 0; p < plan.parameter_names.size(); ++p)
            text += "," + csv_cell(c < rows.size() && p < rows[c].size() ? rows[c][p] : "");
        text += "\n";
    }
    if (!write_in_place(fs::path(out) / "ensemble_parameters.csv", text))
        throw BadInput("cannot write " + (fs::path(out) / "ensemble_parameters.csv").string());
}

namespace {

// The parameter values of each case, by name, as the planning run wrote them.
std::map<std::string, std::vector<std::string>> read_parameter_table(const fs::path& out, size_t count) {
    std::map<std::string, std::vector<std::string>> values;
    std::ifstream input(out / "ensemble_parameters.csv", std::ios::binary);
    CsvReader reader(input);
    CsvRecord record;
    CsvFault fault;
    // The first record is the header. It is read and dropped, because the column names come from
    // the plan.
    if (!reader.next(record, fault)) return values;
    while (reader.next(record, fault)) {
        if (record.cells.empty()) continue;
        std::vector<std::string> row;
        for (size_t c = 1; c < record.cells.size(); ++c) row.push_back(record.cells[c].text);
        // Pads or cuts the row to the plan's number of parameters, so the tables' columns stay in
        // line even if the file was edited.
        row.resize(count);
        values[record.cells[0].text] = row;
    }
    return values;
}

// ---- Slurm ----

// The array jobs that run these indices: the site takes indices below its
// MaxArraySize, so index I runs as task I - offset of the job whose offset
// (a multiple of the size) is the largest not above I.
struct ArrayChunk {
    size_t offset;
    std::vector<size_t> tasks;
};

// Splits case indices into arrays that the site accepts. With a size of 1001, index 2500 gives
// 2500 / 1001 = 2, so the offset is 2002 and the task 498. Tasks run from 0 to size - 1. The size
// must be at least 1, as it is the divisor, and its callers see to that.
std::vector<ArrayChunk> array_chunks(const std::vector<size_t>& indices, int max_array_size) {
    // The map keeps the chunks in rising order of offset and holds only those with a case to run,
    // so an index range that is wholly done makes no array.
    std::map<size_t, ArrayChunk> chunks;
    size_t size = static_cast<size_t>(max_array_size);
    for (size_t index : indices) {
        size_t offset = index / size * size;
        chunks[offset].offset = offset;
        chunks[offset].tasks.push_back(index - offset);
    }
    std::vector<ArrayChunk> list;
    list.reserve(chunks.size());
    for (auto& entry : chunks) list.push_back(entry.second);
    return list;
}

// Options on sbatch's command line override the script's own directives, so one script serves
// every chunk. Tasks 3, 4 and 5 at offset 1001 with limit 64 give --array=3-5%64 and
// --export=ALL,NXCOUPLE_OFFSET=1001. The limit is on tasks running at once and holds for each
// array separately.
std::vector<std::string> sbatch_arguments(const ArrayChunk& chunk, int limit, const fs::path& script) {
    std::vector<std::string> arguments = {"--array=" + array_ranges(chunk.tasks) + "%" + std::to_string(limit)};
    // ALL keeps the rest of the submitter's environment, which naming the variable alone would
    // drop. Offset 0 needs no export, because the script takes 0 when the variable is unset.
    if (chunk.offset > 0)
        arguments.push_back("--export=ALL," + std::string(OFFSET_VARIABLE) + "=" + std::to_string(chunk.offset));
    // The script's path comes last, since sbatch hands whatever follows it to the script as
    // arguments.
    arguments.push_back(script.string());
    return arguments;
}

// Joins the arguments with blanks and adds no quotes, so the text can be pasted into a shell only
// if the script's path is plain, which is what check_slurm_options asks of the output folder.
std::string command_text(const std::vector<std::string>& arguments) {
    std::string text = "sbatch";
    for (const std::string& argument : arguments) text += " " + argument;
    return text;
}

// The site's MaxArraySize as scontrol tells it, or Slurm's default.
int site_max_array_size(const fs::path& out) {
    // The answer goes through a file in slurm-logs, so that folder has to exist before this is
    // called. The file is removed again at the end.
    fs::path answer = out / "slurm-logs" / "scontrol.txt";
    int size = DEFAULT_MAX_ARRAY_SIZE;
    // If scontrol fails, or its answer has no positive MaxArraySize, the default stands. A line
    // such as "MaxArraySize = 4001" gives 4001.
    if (system::run_program("scontrol", {"show", "config"}, answer.string()) == 0) {
        std::ifstream file(answer, std::ios::binary);
        for (std::string line; std::getline(file, line);) {
            if (line.compare(0, 12, "MaxArraySize") != 0) continue;
            size_t equals = line.find('=');
            if (equals != std::string::npos && std::atoi(line.c_str() + equals + 1) > 0)
                size = std::atoi(line.c_str() + equals + 1);
        }
    }
    std::error_code ignored;
    fs::remove(answer, ignored);
    return size;
}

// Reads the size back from the job script, so a rerun is split as the first submission was and the
// gathering does not have to ask Slurm.
int recorded_max_array_size(const fs::path& out) {
    std::ifstream script(out / "ensemble.sbatch", std::ios::binary);
    // The array's size counts its closing null character, so one is taken off to get the text's
    // length. The result is kept at 1 or more because array_chunks divides by it.
    for (std::string line; std::getline(script, line);)
        if (line.compare(0, sizeof MAX_ARRAY_SIZE_LINE - 1, MAX_ARRAY_SIZE_LINE) == 0)
            return std::max(1, std::atoi(line.c_str() + sizeof MAX_ARRAY_SIZE_LINE - 1));
    return DEFAULT_MAX_ARRAY_SIZE;
}

// Takes the number after "%" in the first array directive: "#SBATCH --array=0-9%8" gives 8.
// write_slurm_job writes its own array directive ahead of the user's options, so its own is the
// one found.
int recorded_limit(const fs::path& out) {
    std::ifstream script(out / "ensemble.sbatch", std::ios::binary);
    for (std::string line; std::getline(script, line);) {
        size_t percent = line.find('%');
        if (line.compare(0, 16, "#SBATCH --array=") == 0 && percent != std::string::npos)
            return std::max(1, std::atoi(line.c_str() + percent + 1));
    }
    return 64;
}

}  // namespace

// write_slurm_job puts these values into the script as they stand, so this check has to come
// before it. An option may hold blanks and quotes, but it must begin with "-" and stay on one
// line, as a line break would end the directive and turn the rest into a line of the script. An
// empty option is refused too.
void check_slurm_options(const std::string& out, const std::string& memory, const std::string& time,
                         const std::vector<std::string>& options) {
    auto plain = [](const std::string& text) { return text.find_first_of(" \t\r\n\"'%\\$`") == std::string::npos; };
    if (!plain(out))
        throw BadInput("--slurm: the output folder's path " + out +
                       " holds a blank, a quote, \"%\", \"$\" or a backslash, which a job script's directives cannot "
                       "carry; choose a plain one");
    if (!plain(memory) || memory.empty()) throw BadInput("--mem: not a plain value: \"" + memory + "\"");
    if (!plain(time) || time.empty()) throw BadInput("--time: not a plain value: \"" + time + "\"");
    for (const std::string& option : options)
        if (option.find_first_of("\r\n") != std::string::npos || option.compare(0, 1, "-") != 0)
            throw BadInput("--sbatch-option: one option of sbatch on one line, such as --partition=long: \"" + option +
                           "\"");
}

// Writes one script for all arrays, then submits each array or, without submit, only prints the
// commands for doing so. The return value is an exit status for the whole subcommand.
int write_slurm_job(const std::string& out, const std::string& program, const EnsemblePlan& plan,
                    const std::vector<size_t>& to_run, const SlurmJob& job, bool submit, std::ostream& stream) {
    fs::path out_dir(out), script = out_dir / "ensemble.sbatch", logs = out_dir / "slurm-logs";
    std::error_code failed;
    // A task whose log folder is missing never runs, and leaves no word of it.
    fs::create_directories(logs, failed);
    if (failed) throw BadInput("cannot make " + logs.string() + ": " + failed.message());
    // This return also keeps the code below valid: with no indices there would be no chunks, and
    // the script's array directive uses the first one.
    if (to_run.empty()) {
        stream << "every case is done with the same inputs: nothing to submit\n";
        return EXIT_ALL_DONE;
    }
    // A size given in the job's settings wins and saves the call to scontrol. Zero or less means
    // that the site is asked.
    int max_array_size = job.max_array_size > 0 ? job.max_array_size : site_max_array_size(out_dir);
    std::vector<ArrayChunk> chunks = array_chunks(to_run, max_array_size);

    std::ostringstream text;
    // The array directive describes the first chunk only. Each sbatch command carries its own
    // --array, which overrides it.
    text << "#!/bin/bash\n"
         << "# nxcouple ensemble of " << plan.cases.size() << " cases in " << out << ": one task per case,\n"
         << "# each running its case as a local run does. Written by nxcouple ensemble --slurm.\n"
         << "#SBATCH --job-name=nxcouple-ensemble\n"
         << "#SBATCH --array=" << array_ranges(chunks.front().tasks) << "%" << job.limit << "\n"
         << "#SBATCH --ntasks=1\n"
         << "#SBATCH --cpus-per-task=1\n"
         << "#SBATCH --mem=" << job.memory << "\n"
         << "#SBATCH --time=" << job.time << "\n"
         << "#SBATCH --output=" << (logs / "%A_%a.out").string() << "\n";
    // The user's options come after the built-in directives but before the first command, since
    // sbatch stops reading directives there.
    for (const std::string& option : job.options) text << "#SBATCH " << option << "\n";
    // The script turns the task number back into a case index: with offset 2002, task 498 runs
    // case 2500. exec puts the program in the shell's place, so the program's exit status becomes
    // the task's.
    text << MAX_ARRAY_SIZE_LINE << max_array_size << "\n"
         << "# Ensembles larger than that run as several arrays, each given its first case's index in "
         << OFFSET_VARIABLE << ".\n"
         << "offset=${" << OFFSET_VARIABLE << ":-0}\n"
         << "exec " << shell_quoted(program) << " ensemble --run-index \"$((offset + SLURM_ARRAY_TASK_ID))\" "
         << shell_quoted(out) << "\n";
    if (!write_in_place(script, text.str())) throw BadInput("cannot write " + script.string());
    stream << "job script  " << script.string() << "\n"
           << "logs        " << logs.string() << "\n";

    int status = EXIT_ALL_DONE;
    for (size_t k = 0; k < chunks.size(); ++k) {
        std::vector<std::string> arguments = sbatch_arguments(chunks[k], job.limit, script);
        stream << (submit ? "submitting  " : "submit with ") << command_text(arguments) << "\n";
        if (!submit) continue;
        // With --parsable sbatch answers with the job's number and no sentence around it. It goes
        // in front because the script's path must stay last, and it is added after the command was
        // printed, so the printed text does not show it.
        arguments.insert(arguments.begin(), "--parsable");
        fs::path answer = logs / ("submit-" + std::to_string(k) + ".txt");
        int code = system::run_program("sbatch", arguments, answer.string());
        std::string said = read_bytes(answer);
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        // The first refusal ends the submitting. Arrays submitted before it stay submitted, and
        // the later ones are not tried.
        if (code != 0) {
            stream << "sbatch refused the job (exit " << code << "): " << said << "\n";
            status = EXIT_BAD_INPUT;
            break;
        }
        stream << "submitted as job " << said << "\n";
    }
    stream << "then gather with: nxcouple ensemble --collect " << out << "\n";
    return status;
}

// ---- The gathering ----

namespace {

// What the gathering knows of one case. The outcomes are kept in the plan's order, so a position
// in their list is also the index that --run-index takes.
struct CaseOutcome {
    std::string name;
    std::vector<std::string> parameters;
    CaseStatus status;
    bool has_status = false;
    bool done() const { return has_status && status.state == "done"; }
    std::string state() const {
        if (!has_status) return "not-run";
        // A status file that says "running" cannot tell a case still at work from one that was
        // killed, so the name shown covers both.
        return status.state == "running" ? "running-or-killed" : status.state;
    }
};

// The values of one tap of one case, by step key.
struct TapSeries {
    // Each entry holds the row's result values and the power in one array, at the same positions
    // as the plotted values. Keeping the keys sorted lets across_cases merge cases whose steps
    // differ.
    std::map<double, std::array<double, RESULT_VALUE_COUNT + 1>> by_key;
};
// A tap by its type and name: a well and the node it stands at share a name.
using TapKey = std::pair<int, std::string>;
struct CaseResults {
    std::string key_name = STEP_COLUMN;
    std::map<TapKey, TapSeries> taps;
    std::set<double> not_done;  // keys of steps not done
};

// Gives NaN unless the whole cell is a number: "12.5" gives 12.5, while "" and "12.5x" give NaN.
// NaN stands for "no value" through all the plotting code, so a blank is never drawn as zero.
double cell_value(const std::string& text) {
    if (text.empty()) return std::numeric_limits<double>::quiet_NaN();
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() ? value : std::numeric_limits<double>::quiet_NaN();
}

int tap_type_of(const std::string& name) {
    for (int type : {BRANCH_INLET, BRANCH_OUTLET, WELL, NODE})
        if (name == tap_type_name(type)) return type;
    // Names outside the four types share type 0. write_plots picks only wells and branch inlets,
    // so such taps are kept but not drawn.
    return 0;
}

// A case's results.csv, appended to the ensemble's table and read for the plots.
void gather_results(const CaseOutcome& outcome, const fs::path& results, std::string& header, std::ostream& table,
                    CaseResults& read) {
    std::ifstream input(results, std::ios::binary);
    if (!input) return;
    std::string first;
    if (!std::getline(input, first)) return;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    // The first case with a results file supplies the header for the whole table. Later headers
    // are read and dropped, so every case's file must have the same columns.
    if (header.empty()) header = first;
    read.key_name = first.substr(0, first.find(','));
    std::string prefix = csv_cell(outcome.name);
    for (const std::string& value : outcome.parameters) prefix += "," + csv_cell(value);
    // Result values start at column 6 and the power follows the last of them. Before them, the
    // code uses column 0 for the step key, 2 for the tap's type, 3 for its name and 4 for the
    // step's status.
    const int power_column = 6 + RESULT_VALUE_COUNT;
    for (std::string line; std::getline(input, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The line is copied before it is parsed, so a row too short for the plots still appears
        // in the table. Copying the text also keeps the numbers exactly as the case wrote them.
        table << prefix << "," << line << "\n";
        std::istringstream one(line);
        CsvReader reader(one);
        CsvRecord record;
        CsvFault fault;
        if (!reader.next(record, fault) || record.cells.size() <= static_cast<size_t>(power_column)) continue;
        double key = cell_value(record.cells[0].text);
        TapSeries& tap = read.taps[{tap_type_of(record.cells[2].text), record.cells[3].text}];
        auto& values = tap.by_key[key];
        for (int v = 0; v < RESULT_VALUE_COUNT; ++v) values[v] = cell_value(record.cells[6 + v].text);
        values[POWER_VALUE] = cell_value(record.cells[power_column].text);
        // Any status but "0" marks the step as not done for the whole case, whichever tap the row
        // belongs to.
        if (record.cells[4].text != "0") read.not_done.insert(key);
    }
}

// The list must not be empty. It is a copy, so sorting leaves the caller's order alone. An even
// count gives the mean of the middle two: 1, 2, 4, 10 gives 3.
double median_of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// One tap across the cases, as the runner's plot draws a run: a line per case
// (a "tap" of the run each), or the band of minimum, median and maximum. A
// step not done in any case is marked.
RunRecord across_cases(const std::string& tap_name, int type, const std::vector<std::string>& case_names,
                       const std::vector<CaseResults>& results) {
    RunRecord run;
    // Keys are joined over all cases, so a step that only one case reached still gets a place on
    // the axis. The other cases have NaN there.
    std::set<double> keys, not_done;
    for (const CaseResults& result : results) {
        auto found = result.taps.find({type, tap_name});
        if (found != result.taps.end())
            for (const auto& entry : found->second.by_key) keys.insert(entry.first);
        for (double key : result.not_done) not_done.insert(key);
        run.key_name = result.key_name;
    }
    bool band = case_names.size() > MOST_CASE_LINES;
    // These labels must stay in the order in which the band's values are stored below: maximum,
    // median, minimum. Without a band, the case names must be in the same order as the results.
    std::vector<std::string> labels = band ? std::vector<std::string>{"maximum", "median", "minimum"} : case_names;
    for (size_t s = 0; s < labels.size(); ++s) run.taps.push_back({static_cast<int32_t>(s + 1), type, labels[s]});
    run.model = tap_name + " across " + std::to_string(case_names.size()) + " cases" +
                (band ? ": maximum, median and minimum" : "");
    for (double key : keys) {
        StepRecord step;
        step.key = key;
        step.calculation_status = not_done.count(key) ? 1 : 0;
        TapValues none;
        // A case lacking this tap or this step keeps its place as a row of NaN. Leaving it out
        // would shift the later cases onto the wrong labels.
        none.fill(std::numeric_limits<double>::quiet_NaN());
        std::vector<TapValues> per_case;
        for (const CaseResults& result : results) {
            TapValues values = none;
            auto tap = result.taps.find({type, tap_name});
            if (tap != result.taps.end()) {
                auto at = tap->second.by_key.find(key);
                if (at != tap->second.by_key.end()) std::copy(at->second.begin(), at->second.end(), values.begin());
            }
            per_case.push_back(values);
        }
        if (!band) {
            step.taps = per_case;
        } else {
            step.taps.assign(3, none);
            // The band is worked out for each quantity from the cases that have a value. If 11
            // cases give nine numbers and two NaN, the median is the fifth of the nine. With none
            // at all, the three entries stay NaN.
            for (size_t v = 0; v < none.size(); ++v) {
                std::vector<double> present;
                for (const TapValues& values : per_case)
                    if (!std::isnan(values[v])) present.push_back(values[v]);
                if (present.empty()) continue;
                step.taps[0][v] = *std::max_element(present.begin(), present.end());
                step.taps[1][v] = median_of(present);
                step.taps[2][v] = *std::min_element(present.begin(), present.end());
            }
        }
        run.steps.push_back(std::move(step));
    }
    return run;
}

std::string file_name_of(const std::string& tap_name) {
    std::string name;
    // Each byte other than a letter, a digit, "-" or "_" becomes "_", so "A/B 1" gives "A_B_1" and
    // a slash cannot lead into another folder. The cast is needed because isalnum is undefined for
    // negative characters.
    for (char c : tap_name) name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
    return name;
}

// The plots, one SVG per well and per compressor, in OUT/plots; their paths.
std::vector<fs::path> write_plots(const fs::path& out, const EnsemblePlan& plan,
                                  const std::vector<std::string>& case_names, const std::vector<CaseResults>& results) {
    // The default quantities apply only when the plan names none. Names in the plan's list that
    // plotted_value does not know are dropped.
    std::vector<std::string> quantities = default_plot();
    if (!plan.plot.empty()) {
        quantities.clear();
        std::istringstream list(plan.plot);
        for (std::string name; std::getline(list, name, ',');)
            if (plotted_value(name) >= 0) quantities.push_back(name);
    }
    // Power is drawn on the compressors' plots and everything else on the wells' plots, so one
    // list of quantities serves both kinds.
    std::vector<std::string> well_quantities, power_quantities;
    for (const std::string& quantity : quantities)
        (plotted_value(quantity) == POWER_VALUE ? power_quantities : well_quantities).push_back(quantity);

    std::set<TapKey> taps;  // wells, and branch inlets with a compressor's power
    for (const CaseResults& result : results)
        for (const auto& [key, tap] : result.taps) {
            const auto& [type, name] = key;
            // A well without values (a sink the solution gives none for) has nothing to draw.
            if (type == WELL)
                for (const auto& entry : tap.by_key)
                    for (const std::string& quantity : well_quantities)
                        if (!std::isnan(entry.second[plotted_value(quantity)])) taps.insert(key);
            if (type != BRANCH_INLET || power_quantities.empty()) continue;
            // An inlet counts as a compressor once any step of any case has a power that is
            // neither NaN nor zero. An inlet whose power is zero throughout gets no plot.
            for (const auto& entry : tap.by_key)
                if (!std::isnan(entry.second[POWER_VALUE]) && entry.second[POWER_VALUE] != 0.0) taps.insert(key);
        }
    std::error_code ignored;
    // Emptying the folder first keeps plots of an earlier gathering from lying beside the new ones
    // when a tap no longer has values.
    fs::remove_all(out / "plots", ignored);
    fs::create_directories(out / "plots", ignored);
    std::vector<fs::path> written;
    // Only wells and branch inlets were put in the set, so whatever is not a well here is a
    // compressor. The set's order, by type and then name, is also the order of the plots in the
    // report.
    for (const auto& [type, name] : taps) {
        fs::path svg = out / "plots" / ((type == WELL ? "well-" : "compressor-") + file_name_of(name) + ".svg");
        write_plot(svg.string(), across_cases(name, type, case_names, results),
                   type == WELL ? well_quantities : power_quantities,
                   name + " across " + std::to_string(case_names.size()) + " cases");
        written.push_back(svg);
    }
    return written;
}

// Builds one page that needs no other file: the styles are inline and each plot's SVG is copied
// in. It therefore has to run after write_plots. Names and values from the inputs pass through
// html so that they show as text.
void write_report(const fs::path& out, const EnsemblePlan& plan, const std::vector<CaseOutcome>& outcomes,
                  const std::vector<fs::path>& plots, const std::string& rerun) {
    size_t done = 0;
    double seconds = 0.0;
    for (const CaseOutcome& outcome : outcomes) {
        done += outcome.done();
        // A case without a status file adds nothing, as its seconds are still the default 0.
        seconds += outcome.status.seconds;
    }
    std::ostringstream page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<title>nxcouple ensemble: " << html(plan.model_file) << "</title>\n"
         << "<style>body{font-family:sans-serif;margin:2em;max-width:1100px}"
            "table{border-collapse:collapse;margin:1em 0}td,th{border:1px solid #bbb;padding:3px 8px;text-align:left}"
            "th{background:#eee}tr.bad td{background:#fde2e2}tr.good td.state{color:#1a7f37}"
            "svg{max-width:100%;height:auto;display:block;margin:1em 0}</style>\n</head>\n<body>\n"
         << "<h1>nxcouple ensemble</h1>\n"
         << "<p id=\"summary\">" << outcomes.size() << " cases: " << done << " done, " << outcomes.size() - done
         << " not done. Model " << html(plan.model_file) << ", engine " << html(plan.engine) << ". Case time "
         << seconds_text(seconds) << " s in all.</p>\n";
    if (!rerun.empty()) page << "<p>To rerun the cases not done: <code>" << html(rerun) << "</code></p>\n";
    page << "<h2>Cases</h2>\n<table id=\"status\">\n<tr><th>case</th>";
    for (const std::string& name : plan.parameter_names) page << "<th>" << html(name) << "</th>";
    page << "<th>state</th><th>exit code</th><th>steps done</th><th>steps not done</th><th>time, s</th>"
            "<th>host</th></tr>\n";
    for (const CaseOutcome& outcome : outcomes) {
        page << "<tr class=\"" << (outcome.done() ? "good" : "bad") << "\"><td>" << html(outcome.name) << "</td>";
        for (const std::string& value : outcome.parameters) page << "<td>" << html(value) << "</td>";
        page << "<td class=\"state\">" << html(outcome.state()) << "</td><td>"
             << (outcome.has_status && outcome.status.exit_code >= 0 ? std::to_string(outcome.status.exit_code) : "")
             << "</td><td>" << outcome.status.steps_done << " of " << outcome.status.steps_planned << "</td><td>"
             << html(outcome.status.not_done_steps) << "</td><td>" << seconds_text(outcome.status.seconds)
             << "</td><td>" << html(outcome.status.host) << "</td></tr>\n";
    }
    page << "</table>\n<h2>Results across the cases</h2>\n";
    if (plots.empty()) page << "<p>No case has results to plot.</p>\n";
    for (const fs::path& plot : plots) {
        std::string svg = read_bytes(plot);
        // Copying starts at the svg element because an XML declaration before it has no place
        // inside an HTML page. A plot file that could not be read gives no such element and is
        // passed over.
        size_t start = svg.find("<svg");
        if (start != std::string::npos) page << svg.substr(start);
    }
    page << "</body>\n</html>\n";
    if (!write_in_place(out / "report.html", page.str()))
        throw BadInput("cannot write " + (out / "report.html").string());
}

// One row per case: its state and what its status file says; the indices of the cases not done.
std::vector<size_t> write_status_table(const fs::path& out_dir, const std::string& prefix,
                                       const std::vector<CaseOutcome>& outcomes) {
    std::ostringstream status_table;
    status_table << prefix
                 << ",state,exit_code,steps_planned,steps_done,steps_not_done,not_done_steps,seconds,host,started,"
                    "inputs_hash\n";
    std::vector<size_t> not_done;
    for (size_t index = 0; index < outcomes.size(); ++index) {
        const CaseOutcome& outcome = outcomes[index];
        const CaseStatus& status = outcome.status;
        status_table << csv_cell(outcome.name);
        for (const std::string& value : outcome.parameters) status_table << "," << csv_cell(value);
        status_table << "," << outcome.state() << ","
                     << (outcome.has_status && status.exit_code >= 0 ? std::to_string(status.exit_code) : "") << ","
                     << status.steps_planned << "," << status.steps_done << "," << status.steps_not_done << ","
                     << csv_cell(status.not_done_steps) << "," << seconds_text(status.seconds) << ","
                     << csv_cell(status.host) << "," << status.started << "," << status.inputs_hash << "\n";
        // The index is the case's position in the plan, which rerun_command can pass straight to
        // array_chunks.
        if (!outcome.done()) not_done.push_back(index);
    }
    if (!write_in_place(out_dir / "ensemble_status.csv", status_table.str()))
        throw BadInput("cannot write " + (out_dir / "ensemble_status.csv").string());
    return not_done;
}

// How to rerun the cases not done: the sbatch commands of a Slurm ensemble, else --resume.
std::string rerun_command(const fs::path& out_dir, const std::vector<size_t>& not_done) {
    if (not_done.empty()) return "";
    std::error_code ignored;
    if (!fs::exists(out_dir / "ensemble.sbatch", ignored)) return "the same nxcouple ensemble command with --resume";
    std::string rerun;
    int limit = recorded_limit(out_dir);
    for (const ArrayChunk& chunk : array_chunks(not_done, recorded_max_array_size(out_dir)))
        rerun +=
            (rerun.empty() ? "" : "; ") + command_text(sbatch_arguments(chunk, limit, out_dir / "ensemble.sbatch"));
    return rerun;
}

void print_collected(std::ostream& stream, const fs::path& out_dir, const std::vector<CaseOutcome>& outcomes,
                     const std::vector<size_t>& not_done, const std::string& rerun) {
    stream << outcomes.size() << " cases: " << outcomes.size() - not_done.size() << " done, " << not_done.size()
           << " not done\n";
    for (size_t index : not_done) {
        const CaseOutcome& outcome = outcomes[index];
        stream << "  not done: " << outcome.name << " (" << outcome.state();
        // Exit code and step counts are shown only once a case has ended. Before that the status
        // file does not yet hold its outcome.
        if (outcome.has_status && outcome.status.state != "running")
            stream << ", exit " << outcome.status.exit_code << ", " << outcome.status.steps_done << " of "
                   << outcome.status.steps_planned << " steps done; see "
                   << (out_dir / "cases" / outcome.name / "runner.log").string();
        stream << ")\n";
    }
    if (!not_done.empty()) stream << "rerun them: " << rerun << "\n";
    stream << "  results  " << (out_dir / "ensemble_results.csv").string() << "\n"
           << "  status   " << (out_dir / "ensemble_status.csv").string() << "\n"
           << "  report   " << (out_dir / "report.html").string() << "\n";
}

}  // namespace

// Works only from the files in the output folder, so it can be run again at any time, even while
// cases are still running, and it writes its tables and report anew. Without a plan, read_plan
// throws before anything is written.
int collect(const std::string& out, std::ostream& stream) {
    fs::path out_dir(out);
    EnsemblePlan plan = read_plan(out);
    auto parameters = read_parameter_table(out_dir, plan.parameter_names.size());

    std::vector<CaseOutcome> outcomes;
    std::vector<CaseResults> results;
    std::vector<std::string> case_names;
    std::string results_header;
    std::ostringstream results_rows;
    for (const PlannedCase& planned : plan.cases) {
        CaseOutcome outcome;
        outcome.name = planned.name;
        // Looking up a case missing from the table adds an empty row for it, and the resize below
        // turns that into blank cells.
        outcome.parameters = parameters[planned.name];
        outcome.parameters.resize(plan.parameter_names.size());
        fs::path case_dir = out_dir / "cases" / planned.name;
        outcome.has_status = read_case_status((case_dir / "status.txt").string(), outcome.status);
        CaseResults read;
        // A case marked as running is left out, since its results file may be half written. A
        // failed or partly done case is included with the steps it has.
        if (outcome.has_status && outcome.status.state != "running")
            gather_results(outcome, case_dir / "results.csv", results_header, results_rows, read);
        results.push_back(std::move(read));
        case_names.push_back(planned.name);
        outcomes.push_back(std::move(outcome));
    }

    std::string prefix = "case";
    for (const std::string& name : plan.parameter_names) prefix += "," + csv_cell(name);
    // If no case has results, the table still gets a header that ends with the step column.
    std::string results_text =
        prefix + "," + (results_header.empty() ? std::string(STEP_COLUMN) : results_header) + "\n" + results_rows.str();
    if (!write_in_place(out_dir / "ensemble_results.csv", results_text))
        throw BadInput("cannot write " + (out_dir / "ensemble_results.csv").string());

    // The order matters from here on: the status table yields the cases not done, these give the
    // rerun command, and the report needs both that command and the finished plots.
    const std::vector<size_t> not_done = write_status_table(out_dir, prefix, outcomes);
    const std::string rerun = rerun_command(out_dir, not_done);
    std::vector<fs::path> plots = write_plots(out_dir, plan, case_names, results);
    write_report(out_dir, plan, outcomes, plots, rerun);
    print_collected(stream, out_dir, outcomes, not_done, rerun);
    return not_done.empty() ? EXIT_ALL_DONE : EXIT_SOME_NOT_DONE;
}

}  // namespace nxcouple
