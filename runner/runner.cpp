// The runner's course: options, the checks of its input, the coupling step by
// step, and the outputs.
#include "runner.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "coupling.h"
#include "ensemble.h"
#include "library_log.h"
#include "model_sinks.h"
#include "model_text_file.h"
#include "outputs.h"
#include "progress.h"
#include "replay.h"
#include "schedule.h"
#include "system.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// The library keeps a path in 256 characters and refuses a longer one.
constexpr size_t LIBRARY_PATH_LIMIT = 256;
// The environment variable that says where the library logs. run_checked sets it twice: to the
// check's log before the Coupling is made, then to the run's log before it starts.
constexpr char LOG_VARIABLE[] = "NXLINK_LOG";

#if defined(_WIN32)
// File names bundled_engine looks for, tried in this order.
constexpr const char* ENGINE_NAMES[] = {"OXR.EXE"};
#else
constexpr const char* ENGINE_NAMES[] = {"oxr"};
#endif

// What the command line gave. add_run_options binds CLI11 to these fields by reference, so the
// object must outlive the parsing. A field keeps its default when its option is absent, and an
// empty text means "not given", which checked_input and run_checked test for.
struct Options {
    std::string model;
    std::string engine;
    std::string schedule;
    std::string out = "nxcouple-out";
    int resident = 0;
    // The opposite of what the coupling and the run record hold: both get !fixed_polls as their
    // fast waits.
    bool fixed_polls = false;
    double timeout = 0.0;
    std::string plot;
    bool example = false;
    bool quiet = false;
};

// Where the bundled example and the stand-in engine are: beside the program in
// a build folder (bin/), or in the installed tree (bin/, libexec/nxlink/, share/nxlink/).
fs::path bundled_example() {
    // Resolves the ".." without demanding that the folder exists, and the error code keeps a
    // failure from throwing; copy_example checks for the folder itself.
    std::error_code ignored;
    return fs::weakly_canonical(fs::path(system::program_directory()) / ".." / "share" / "nxlink" / "example", ignored);
}

// Looks beside the program first, then in the installed tree, and gives the first regular file
// found. Finding none is no error here: checked_input turns it into a request for --engine.
std::optional<fs::path> bundled_engine() {
    fs::path here(system::program_directory());
    for (const char* name : ENGINE_NAMES)
        for (const fs::path& candidate : {here / name, here / ".." / "libexec" / "nxlink" / name}) {
            std::error_code ignored;
            if (fs::is_regular_file(candidate, ignored)) return fs::weakly_canonical(candidate, ignored);
        }
    return std::nullopt;
}

// An existing regular file, made absolute; BadInput otherwise.
fs::path existing_file(const std::string& given, const std::string& what) {
    std::error_code failed;
    // Made absolute first, so that the length tested below is that of the path handed on, not of a
    // short relative one.
    fs::path path = fs::absolute(fs::path(given), failed);
    if (failed || !fs::exists(path, failed)) throw BadInput(what + " not found: " + given);
    // A folder passes the test above, so it gets a message of its own.
    if (!fs::is_regular_file(path, failed)) throw BadInput(what + " is not a file: " + given);
    path.make_preferred();
    // 256 characters still pass; 257 are refused.
    if (path.string().size() > LIBRARY_PATH_LIMIT)
        throw BadInput(what + " path longer than " + std::to_string(LIBRARY_PATH_LIMIT) +
                       " characters, which the library cannot take: " + path.string());
    return path;
}

// The model text file the library and the engine read, by the library's rule.
fs::path model_text_file(const fs::path& model) {
    // The stem's length comes from the library's own function, so the runner looks for the same
    // file the library does. The result can equal the model path; checked_input then has no second
    // file to check.
    std::string text = model.string();
    return fs::path(text.substr(0, nx::model_text_file_stem_length(text.data(), text.size())) +
                    nx::MODEL_TEXT_FILE_ENDING);
}

// Empty items are dropped: "a,,b," gives a and b. Blanks are not trimmed, so "a, b" gives "a" and
// " b", and the second would not match a column name.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream text(list);
    while (std::getline(text, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

// The separator goes before each name but the first. An empty list gives an empty text, which is
// why name_wells writes "none" itself.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A fresh copy of the bundled example in the output folder.
fs::path copy_example(const fs::path& out) {
    fs::path source = bundled_example();
    std::error_code failed;
    if (!fs::is_directory(source, failed)) throw BadInput("the bundled example is missing: " + source.string());
    fs::path copy = out / "example";
    // Clears the copy of an earlier run, so that its engine and library files do not mix with this
    // run's.
    fs::remove_all(copy, failed);
    fs::create_directories(copy, failed);
    // File by file: copying a whole folder onto an existing one is not done alike everywhere.
    for (fs::recursive_directory_iterator entry(source, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        // The path relative to the source keeps the subfolders. The iterator gives a folder before
        // its contents, so the target folder is made before files are copied into it.
        fs::path target = copy / fs::relative(entry->path(), source);
        if (entry->is_directory())
            fs::create_directories(target, failed);
        else
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, failed);
    }
    if (failed) throw BadInput("the example cannot be copied to " + copy.string() + ": " + failed.message());
    return copy;
}

// The engine's log beside the model: the model path's last three characters
// replaced by "LOG", as the engine names it (FIELD.TNT, FIELD.LOG).
fs::path engine_log_of(const fs::path& model) {
    // Goes by count, not by extension: of "FIELD.TNT" the first 6 characters, "FIELD.", stay and
    // "LOG" follows.
    std::string text = model.string();
    return fs::path(text.substr(0, text.size() - 3) + "LOG");
}

// What the engine's log looked like, to tell whether a step wrote it.
struct FileState {
    bool exists = false;
    uintmax_t size = 0;
    fs::file_time_type written{};

    // A missing file gives the default state, so two looks at a file that was never there compare
    // equal.
    static FileState of(const fs::path& path) {
        FileState state;
        std::error_code failed;
        state.exists = fs::is_regular_file(path, failed);
        if (!state.exists) return state;
        state.size = fs::file_size(path, failed);
        state.written = fs::last_write_time(path, failed);
        return state;
    }
    // Size and time together stand for the content, which is not read: a file counts as written
    // when either has changed.
    bool operator==(const FileState& other) const {
        return exists == other.exists && size == other.size && written == other.written;
    }
};

// The engine's log of a step not done, kept under engine-logs/ in the output
// folder (the next step overwrites the engine's own): its path, or "" when
// the step wrote none.
std::string keep_engine_log(const fs::path& engine_log, const FileState& before, const fs::path& kept_dir,
                            const std::string& key_name, double key) {
    // A log left by an earlier step must not pass for this step's, so an unchanged file counts as
    // none. The state before must have been taken ahead of the step.
    if (!FileState::of(engine_log).exists || FileState::of(engine_log) == before) return "";
    std::error_code failed;
    // Made at the first log kept, so a run without one has no such folder; when it exists already,
    // this is no error.
    fs::create_directories(kept_dir, failed);
    // The step's key in the name keeps the logs of different steps apart.
    fs::path kept = kept_dir / (key_name + "-" + format_value(key) + ".log");
    fs::copy_file(engine_log, kept, fs::copy_options::overwrite_existing, failed);
    // Failing to keep the log ends the whole run: run() reports the exception as a run broken off.
    if (failed) throw OutputFailed("cannot write " + kept.string() + ": " + failed.message());
    return kept.string();
}

// A row for a sink is taken by NXSET with status 0 and sets nothing: said
// before the run, in the summary too.
std::vector<std::string> sink_warnings(const Schedule& schedule, const fs::path& text_file) {
    // The sinks come from the model's text file, so this needs no call of the library.
    std::vector<std::string> sinks = sinks_of_model(text_file.string()), warnings;
    auto lower = [](std::string text) {
        // The cast to unsigned char is needed: std::tolower is undefined for a negative char,
        // which letters beyond ASCII can be.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const std::string& sink : sinks) {
        int rows = 0, first_line = 0;
        for (const ScheduleStep& step : schedule.steps)
            for (const WellSetting& setting : step.settings)
                if (lower(setting.well) == lower(sink)) {
                    // Counts the row and, for the first one only, keeps its line.
                    if (rows++ == 0) first_line = setting.line;
                }
        if (rows > 0)
            warnings.push_back(schedule_message(schedule.path, first_line, 0, "", "") + "well \"" + sink +
                               "\" is a sink, which takes no values: its " + std::to_string(rows) +
                               (rows == 1 ? " row sets" : " rows set") + " nothing");
    }
    return warnings;
}

// The schedule, the model and the engine checked, the wells named by the
// library; BadInput when anything is wrong. Nothing runs yet.
struct CheckedInput {
    // The paths come out of existing_file and model_text_file; the schedule's wells have no tap
    // ids until name_wells sets them.
    fs::path model, engine, text_file;
    Schedule schedule;
};

// Works out the paths, fills the gaps for --example, and checks each file before the next step
// relies on it. An --engine or --schedule given along with --example is used instead of the
// bundled one; the model is then the copied one, as the command line refuses --model with
// --example.
CheckedInput checked_input(const Options& options, const fs::path& out_dir) {
    // Copies, so that the options stay as the user gave them while the example fills in what is
    // missing.
    std::string model_given = options.model, engine_given = options.engine, schedule_given = options.schedule;
    if (options.example) {
        fs::path source = bundled_example();
        if (schedule_given.empty()) schedule_given = (source / "schedule.csv").string();
        if (engine_given.empty()) {
            std::optional<fs::path> engine = bundled_engine();
            if (!engine) throw BadInput("the stand-in engine is not beside nxcouple; give --engine");
            engine_given = engine->string();
        }
    } else {
        if (model_given.empty()) throw BadInput("no model: give --model FILE (or --example)");
        if (engine_given.empty()) throw BadInput("no engine: give --engine PROGRAM");
        if (schedule_given.empty()) throw BadInput("no schedule: give --schedule FILE.csv");
    }
    CheckedInput input;
    // The engine and the schedule are checked before copy_example runs, so a mistake in either
    // does not cost the copy of an earlier run.
    input.engine = existing_file(engine_given, "engine program");
    input.schedule = read_schedule(existing_file(schedule_given, "schedule").string());
    // The example runs in a fresh copy, so that the bundled files stay as they are.
    if (options.example) model_given = (copy_example(out_dir) / "FIELD.TNT").string();
    input.model = existing_file(model_given, "model");
    input.text_file = model_text_file(input.model);
    // Called for its checks alone; the path it returns is not needed.
    if (input.text_file != input.model) existing_file(input.text_file.string(), "model text file");
    return input;
}

// The wells are checked against the model's own names: the library reads
// the model without running the engine.
void name_wells(Coupling& coupling, Schedule& schedule, const CheckLog& check_log) {
    std::string well_column = WELL_COLUMN;
    for (ScheduleStep& step : schedule.steps)
        for (WellSetting& setting : step.settings) {
            // Stored in the schedule itself, which is why it is passed by reference: run_step
            // later gets the steps with their ids. An id of 0 means the model has no such well.
            setting.tap_id = coupling.well_id(setting.well);
            if (setting.tap_id != 0) continue;
            // Asked for only once a name has failed, to list the choices in the message. With no
            // wells at all the message says "none" and adds the check log's errors, which may tell
            // why. The first unknown well ends the check.
            std::vector<std::string> wells = coupling.well_names();
            throw BadInput(schedule_message(schedule.path, setting.line, setting.well_column, well_column,
                                            "unknown well \"" + setting.well + "\"; the model's wells are " +
                                                (wells.empty() ? "none" + check_log.errors() : joined(wells))));
        }
}

// Turns the outcome of a step into the record kept for the summary and the plot. It leaves reason,
// engine_log and runner_seconds at their defaults; run_steps fills them in, as they need the logs
// and the clock.
StepRecord record_of(const ScheduleStep& step, const StepOutcome& outcome) {
    StepRecord record;
    record.key = step.key;
    record.calculation_status = outcome.calculation_status;
    record.set_statuses = outcome.set_statuses;
    // In the order of the settings, to go with the statuses one by one.
    for (const WellSetting& setting : step.settings) record.set_wells.push_back(setting.well);
    record.library_seconds = outcome.library_seconds;
    for (const TapResult& result : outcome.taps) {
        TapValues values;
        std::copy(result.values.begin(), result.values.end(), values.begin());
        // The last slot, after NXGET's values, is the compressor power; it is NaN when there was
        // no power asked for or its status was not 0.
        values[POWER_VALUE] = result.has_power && result.power_status == 0 ? result.power : NAN;
        record.taps.push_back(values);
        // Each comparison adds 0 or 1. A tap not asked is neither asked nor failed, hence the
        // double test on the next line.
        record.get_asked += result.status != NOT_ASKED;
        record.get_not_done += result.status != 0 && result.status != NOT_ASKED;
    }
    return record;
}

// The steady clock is not moved by changes of the system time, so a duration cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The files of a run in its output folder.
struct RunFiles {
    // The last two are easily confused: engine_logs is the folder in the output folder where logs
    // are kept, engine_log the engine's own file beside the model.
    fs::path results, summary, svg, log, engine_logs, engine_log;
};

// Every step of the schedule: its calls, its row of results.csv, and, when not
// done, the reason from the library's log and the engine's log kept.
void run_steps(Coupling& coupling, const Schedule& schedule, const RunFiles& files, Progress& progress,
               RunRecord& run) {
    // Opened before the first step, and each step adds its rows as soon as it is done.
    ResultsTable table(files.results.string(), run.key_name);
    auto started = std::chrono::steady_clock::now();
    // One object serves all steps; record_of copies out what must last before the next run_step
    // gets it.
    StepOutcome outcome;
    for (const ScheduleStep& step : schedule.steps) {
        // Counted from 1: the records already stored plus this one.
        size_t number = run.steps.size() + 1;
        auto step_started = std::chrono::steady_clock::now();
        progress.step_begins(number, seconds_since(started));
        // The library's log is one file for the whole run. Its size now marks where this step's
        // messages begin, so that read_log below does not blame this step for an earlier one's
        // problems.
        uint64_t log_mark = log_size(files.log.string());
        // Has to be taken before run_step, or keep_engine_log could not tell a new log from an old
        // one.
        FileState engine_log_before = FileState::of(files.engine_log);
        coupling.run_step(step, outcome);
        // Before the logs are looked at, since keep_engine_log may throw and the step's row should
        // not depend on it.
        table.write_step(step.key, run.taps, outcome);

        StepRecord record = record_of(step, outcome);
        // The logs are read only for a step whose calculation failed; for a step done, reason and
        // engine_log stay empty.
        if (record.calculation_status != 0) {
            record.reason = problems_of(read_log(files.log.string(), log_mark));
            record.engine_log =
                keep_engine_log(files.engine_log, engine_log_before, files.engine_logs, run.key_name, step.key);
        }
        // Spans the whole pass, writing the table and reading the logs included. What the library
        // did not use is the runner's: a step of 2.5 s with 2.25 s in the library leaves 0.25 s.
        double step_seconds = seconds_since(step_started);
        record.runner_seconds = step_seconds - record.library_seconds;
        progress.step_ends(number, record.calculation_status == 0, step_seconds, seconds_since(started));
        // The record is moved from, so anything that reads it must come before this.
        run.steps.push_back(std::move(record));
    }
    table.close();
    progress.finished(seconds_since(started));
}

// Fills in what is known before the first step. planned_steps is the schedule's count, while
// run.steps grows only as steps are finished, so the two differ during the run.
RunRecord run_record_of(const Options& options, const CheckedInput& input, const Coupling& coupling) {
    RunRecord run;
    run.model = input.model.string();
    run.engine = input.engine.string();
    run.schedule = input.schedule.path;
    run.key_name = input.schedule.key_name();
    run.resident = options.resident;
    run.fast_waits = !options.fixed_polls;
    run.timeout_seconds = options.timeout;
    run.planned_steps = input.schedule.steps.size();
    // Copied after coupling.start() has returned, as run_checked orders it; the values in every
    // StepRecord follow this order.
    run.taps = coupling.taps();
    return run;
}

// Goes from checks to run to outputs, and the order matters: bad input is thrown as BadInput
// before coupling.start(), and the summary and the plot are written only after the last step. The
// coupling is made early because the library has to name the wells, with its messages of that time
// sent to the check's log.
int run_checked(const Options& options, std::ostream& out, std::ostream& error, ProgressKind progress_kind) {
    // ---- Everything is checked before the library is called ----
    std::error_code failed;
    // Absolute, so that the paths made from it, the library's log among them, do not depend on the
    // current folder.
    fs::path out_dir = fs::absolute(fs::path(options.out), failed);
    fs::create_directories(out_dir, failed);
    // An existing folder is fine; a plain file of that name is caught by the second test.
    if (failed || !fs::is_directory(out_dir)) throw BadInput("the output folder cannot be made: " + options.out);

    std::vector<std::string> plot = options.plot.empty() ? default_plot() : split_list(options.plot);
    // A negative position means no such column. Tested now, because the plot itself is drawn only
    // after the last step.
    for (const std::string& name : plot)
        if (plotted_value(name) < 0)
            throw BadInput("--plot: unknown quantity \"" + name + "\"; the quantities are the result columns " +
                           joined(std::vector<std::string>(std::begin(RESULT_COLUMNS), std::end(RESULT_COLUMNS))) +
                           " and " + COMPRESSOR_POWER_COLUMN);
    CheckedInput input = checked_input(options, out_dir);

    // The library's messages of the check go to a log of their own.
    CheckLog check_log(out_dir.string());
    // Set ahead of the Coupling, so that its messages go to the check's log from the start.
    system::set_environment_variable(LOG_VARIABLE, check_log.path());
    // The library takes the model as a folder and a file name, so the path is split here.
    CouplingSetup setup{input.engine.string(),
                        input.model.parent_path().string(),
                        input.model.filename().string(),
                        options.resident,
                        !options.fixed_polls,
                        options.timeout};
    Coupling coupling(setup);
    // Writes the tap ids into input.schedule, which run_steps passes on to the coupling.
    name_wells(coupling, input.schedule, check_log);

    RunFiles files{out_dir / "results.csv", out_dir / "summary.txt", out_dir / "results.svg",
                   out_dir / "nxlink.log",  out_dir / "engine-logs", engine_log_of(input.model)};
    // Every output can be written before the run starts: a folder at an
    // output's name would lose a whole run at its end.
    for (const fs::path& output : {files.summary, files.svg}) check_writable(output.string());
    // Starts the log empty, so that messages of an earlier run into the same folder are gone
    // before log_size takes its first mark.
    write_output_file(files.log.string(), "");
    // Logs kept by an earlier run would look like failures of this one. That there is no such
    // folder is no error.
    fs::remove_all(files.engine_logs, failed);
    std::vector<std::string> warnings = sink_warnings(input.schedule, input.text_file);
    for (const std::string& warning : warnings) error << "nxcouple: warning: " << warning << "\n";
    // Empty texts mean there is nothing to tell. They are kept for the messages here, the run
    // record and the closing lines.
    std::string recording = check_log.recording(), recording_warning = check_log.recording_warning();
    if (!recording.empty()) error << "nxcouple: the library records the coupling into " << recording << "\n";
    if (!recording_warning.empty()) error << "nxcouple: " << recording_warning << "\n";

    // The library's messages go to a log of this run.
    system::set_environment_variable(LOG_VARIABLE, files.log.string());
    Progress progress(error, progress_kind, input.schedule.steps.size());
    progress.starting();
    coupling.start();

    // ---- The run ----
    RunRecord run = run_record_of(options, input, coupling);
    // The start is timed apart from the steps, whose clocks begin in run_steps.
    run.start_seconds = coupling.start_seconds();
    run.recording = recording;
    run.recording_warning = recording_warning;
    run.warnings = warnings;
    run_steps(coupling, input.schedule, files, progress, run);

    // When a step throws, neither the summary nor the plot of this run is written.
    write_summary(files.summary.string(), run);
    write_plot(files.svg.string(), run, plot);
    print_closing_table(out, run);
    out << "  results  " << files.results.string() << "\n"
        << "  summary  " << files.summary.string() << "\n"
        << "  plot     " << files.svg.string() << "\n"
        << "  log      " << files.log.string() << "\n";
    if (!recording.empty()) out << "  recorded " << recording << "\n";
    // Counted against the steps that ran. One calculation not done among many is enough for the
    // other status.
    return run.calculations_done() == static_cast<int>(run.steps.size()) ? EXIT_ALL_DONE : EXIT_SOME_NOT_DONE;
}

// The run's options, on nxcouple itself.
void add_run_options(CLI::App& app, Options& options) {
    // Each option writes straight into its field of options. The value of --out is both the
    // default shown in the help and the one used when the option is absent.
    app.add_option("--model", options.model,
                   "The network model file; its folder is the model folder, where the library and the engine "
                   "write their files");
    app.add_option("--engine", options.engine, "The engine program");
    app.add_option("--schedule", options.schedule,
                   "The schedule: a CSV file whose header names a step (or time_s) column, a well column and any "
                   "of the value columns, in SI units; an empty cell or a 0 is not set (see below)");
    app.add_option("--out", options.out, "The output folder")->capture_default_str();
    // A negative count is refused while parsing, so it ends as bad input before any file is
    // touched.
    app.add_option("--resident", options.resident,
                   "Keep one engine running for N calculations at a time (0: one engine run per calculation)")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--fixed-polls", options.fixed_polls,
                 "Wait with the library's fixed polls, about 2 s a calculation however quick the engine (its "
                 "default wait mode). Without it the runner asks for fast waits, each woken by what it waits "
                 "for, whatever NXLINK_FASTWAIT says; the files and results are the same");
    app.add_option("--timeout", options.timeout,
                   "The seconds the engine has to answer one calculation; one that has not is stopped and the "
                   "step is not done (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_option("--plot", options.plot,
                   "The quantities to plot, comma-separated result columns (default: pressure and rates of the "
                   "wells, compressor power)");
    // CLI11 refuses the two together, since the example brings its own model.
    app.add_flag("--example", options.example,
                 "Run the bundled example: its network (copied into the output folder), the stand-in engine and "
                 "its schedule")
        ->excludes("--model");
    app.add_flag("--quiet", options.quiet,
                 "Show no progress. Without it a terminal shows a line drawn over itself, and a batch job's log "
                 "or a pipe a line per step, at most one every 2 s (the first, the last and a step not done always)");
}

// Printed below the options by --help. It repeats column names, the rule for a 0 and the exit
// statuses in words, so a change to any of these in the code has to be made here too.
constexpr char RUN_FOOTER[] =
    "Schedule columns: step or time_s, well, pressure_Pa, temperature_K, gas_rate_sm3_per_s, "
    "oil_rate_sm3_per_s, water_rate_sm3_per_s, gas_density_kg_per_m3, oil_density_kg_per_m3, "
    "water_density_kg_per_m3, mass_rate_kg_per_s. Every well of the schedule must be a well of the "
    "model; all of this is checked before anything runs. A row for a sink is warned of: the library takes "
    "it and sets nothing.\n\n"
    "A 0 in the schedule is not set, as an empty cell is: the library takes 0 as no value given, so the "
    "model's own value stands and a rate cannot be set to 0. The engine offers no keyword that shuts a well "
    "in; the stand-in engine lets a source deliver only what its pressure can push, so a pressure_Pa below "
    "what the network needs at the well with no flow (below the sink's pressure, say) shuts it in.\n\n"
    "A step whose calculation was not done has its value cells in results.csv left empty (NXGET would give "
    "no value of that step); the console and summary.txt give the reason the library's log gave, "
    "the engine's log of that step is kept in engine-logs/, and the plot marks it.\n\n"
    "Exit status: 0 every calculation done, 1 some calculation not done, 2 bad input (nothing run), "
    "3 the run broke off (an output could not be written).\n\n"
    "Each subcommand has its own --help: nxcouple replay --help, nxcouple ensemble --help.";

// nxcouple's subcommands. Each takes its arguments after its name (argv[0] is
// the name), prints its own --help and gives its exit status. A new one is a
// row here.
struct Subcommand {
    // The name typed on the command line; run_command also passes it on as argv[0].
    const char* name;
    const char* summary;
    int (*main)(int argc, const char* const* argv, std::ostream& out, std::ostream& error);
};

// The order counts: run() adds the CLI11 subcommands in this order, and run_command pairs the two
// lists by index.
const Subcommand SUBCOMMANDS[] = {
    {"replay", "Replays a recorded coupling against the library and compares every value with the recording", replay},
    {"ensemble", "Runs many cases of one model side by side, here or on Slurm, and gathers their results", ensemble},
};

// A subcommand, or a run with the options given.
int run_command(const CLI::App& app, const std::vector<CLI::App*>& subcommands, const Options& options,
                std::ostream& out, std::ostream& error, ProgressKind progress) {
    // The index leads from the parsed CLI11 subcommand to its row of SUBCOMMANDS. At most one is
    // parsed, as run() allows no more.
    for (size_t i = 0; i < subcommands.size(); ++i) {
        if (!subcommands[i]->parsed()) continue;
        // An option of the run before the subcommand's name, as in "nxcouple --quiet replay",
        // would have no effect there, so it is refused instead of passed over.
        for (const CLI::Option* option : app.get_options())
            if (option->count() > 0)
                throw BadInput(option->get_name() + " is an option of a run, not of " + SUBCOMMANDS[i].name +
                               "; see nxcouple " + SUBCOMMANDS[i].name + " --help");
        // What CLI11 left unparsed after the name; the subcommand reads it with its own parser.
        std::vector<std::string> arguments = subcommands[i]->remaining();
        arguments.insert(arguments.begin(), SUBCOMMANDS[i].name);
        // The pointers lead into arguments, so that vector must not change from here on and has to
        // live until main returns.
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return SUBCOMMANDS[i].main(static_cast<int>(argv.size()), argv.data(), out, error);
    }
    // Reached only when no subcommand was parsed.
    return run_checked(options, out, error, progress);
}

}  // namespace

// Parses the command line, sends it to a run or a subcommand, and turns every outcome into an exit
// status. Parsing has its own try block, since CLI11 reports --help and --version as exceptions
// too.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& error, bool terminal) {
    CLI::App app{
        "Runs one coupling of a network model over a schedule of well values and writes what happened:\n"
        "results.csv, summary.txt, results.svg and the library's log nxlink.log in the output folder.\n"
        "Its subcommands do other work on couplings.",
        "nxcouple"};
    Options options;
    app.set_version_flag("--version", NXLINK_VERSION);
    add_run_options(app, options);
    app.footer(RUN_FOOTER);
    // None for a run, or one subcommand; more are refused.
    app.require_subcommand(0, 1);
    std::vector<CLI::App*> subcommands;
    for (const Subcommand& subcommand : SUBCOMMANDS) {
        CLI::App* command = app.add_subcommand(subcommand.name, subcommand.summary);
        // Everything after the name is the subcommand's, --help too.
        command->prefix_command();
        // Called without a name, this removes the help option, so that "nxcouple replay --help"
        // reaches replay.
        command->set_help_flag();
        // Pushed in the order of SUBCOMMANDS, which run_command's index depends on.
        subcommands.push_back(command);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        // Prints the help, the version or the error, and gives 0 for the first two.
        int status = app.exit(failure, out, error);
        // CLI11 has many error codes of its own; they all become the one status for bad input.
        return status == 0 ? EXIT_ALL_DONE : EXIT_BAD_INPUT;
    }
    // --quiet wins over the terminal; without it, output that is not a terminal gets whole lines,
    // since a line drawn over itself would be unreadable in a file.
    ProgressKind progress = options.quiet ? ProgressKind::quiet
                            : terminal    ? ProgressKind::terminal
                                          : ProgressKind::lines;
    // Handlers are tried in order, so the one for std::exception must stay last. A broken-off run
    // and any other failure share a status and differ only in the message.
    try {
        return run_command(app, subcommands, options, out, error, progress);
    } catch (const BadInput& bad) {
        error << "nxcouple: " << bad.what() << "\n";
        return EXIT_BAD_INPUT;
    } catch (const OutputFailed& failure) {
        error << "nxcouple: the run broke off: " << failure.what() << "\n";
        return EXIT_RUN_FAILED;
    } catch (const std::exception& failure) {
        error << "nxcouple: the run failed: " << failure.what() << "\n";
        return EXIT_RUN_FAILED;
    }
}

}  // namespace nxcouple
