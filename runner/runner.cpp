// The runner's course: options, the checks of its input, the coupling step by
// step, and the outputs.
#include "runner.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "coupling.h"
#include "model_text_file.h"
#include "outputs.h"
#include "schedule.h"
#include "system.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// The library keeps a path in 256 characters and refuses a longer one.
constexpr size_t LIBRARY_PATH_LIMIT = 256;
constexpr char LOG_VARIABLE[] = "NXLINK_LOG";

#if defined(_WIN32)
constexpr const char* ENGINE_NAMES[] = {"OXR.EXE"};
#else
constexpr const char* ENGINE_NAMES[] = {"oxr"};
#endif

struct Options {
    std::string model;
    std::string engine;
    std::string schedule;
    std::string out = "nxcouple-out";
    int resident = 0;
    bool fixed_polls = false;
    double timeout = 0.0;
    std::string plot;
    bool example = false;
};

// Where the bundled example and the stand-in engine are: beside the program in
// a build folder (bin/), or in the installed tree (bin/, libexec/nxlink/, share/nxlink/).
fs::path bundled_example() {
    std::error_code ignored;
    return fs::weakly_canonical(fs::path(system::program_directory()) / ".." / "share" / "nxlink" / "example", ignored);
}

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
    fs::path path = fs::absolute(fs::path(given), failed);
    if (failed || !fs::exists(path, failed)) throw BadInput(what + " not found: " + given);
    if (!fs::is_regular_file(path, failed)) throw BadInput(what + " is not a file: " + given);
    path.make_preferred();
    if (path.string().size() > LIBRARY_PATH_LIMIT)
        throw BadInput(what + " path longer than " + std::to_string(LIBRARY_PATH_LIMIT) +
                       " characters, which the library cannot take: " + path.string());
    return path;
}

// The model text file the library and the engine read, by the library's rule.
fs::path model_text_file(const fs::path& model) {
    std::string text = model.string();
    return fs::path(text.substr(0, nx::model_text_file_stem_length(text.data(), text.size())) +
                    nx::MODEL_TEXT_FILE_ENDING);
}

std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    std::istringstream text(list);
    while (std::getline(text, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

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
    fs::remove_all(copy, failed);
    fs::create_directories(copy, failed);
    // File by file: copying a whole folder onto an existing one is not done alike everywhere.
    for (fs::recursive_directory_iterator entry(source, failed), end; !failed && entry != end;
         entry.increment(failed)) {
        fs::path target = copy / fs::relative(entry->path(), source);
        if (entry->is_directory())
            fs::create_directories(target, failed);
        else
            fs::copy_file(entry->path(), target, fs::copy_options::overwrite_existing, failed);
    }
    if (failed) throw BadInput("the example cannot be copied to " + copy.string() + ": " + failed.message());
    return copy;
}

// A log of the library's messages outside the output folder, removed with it.
struct TemporaryLog {
    fs::path path;
    TemporaryLog() {
        std::error_code ignored;
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        path = fs::temp_directory_path(ignored) / ("nxcouple-check-" + std::to_string(stamp) + ".log");
    }
    ~TemporaryLog() {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    // "; the library said: ..." with its errors and warnings (code 9), or "";
    // not that no engine was found, which the check asks for.
    std::string errors() const {
        std::ifstream file(path, std::ios::binary);
        std::string said;
        for (std::string line; std::getline(file, line);) {
            size_t codes = line.find(" [9 ");
            size_t text = line.find("] ", codes == std::string::npos ? line.size() : codes);
            if (codes == std::string::npos || text == std::string::npos) continue;
            if (line.compare(text + 2, 31, "ERROR : Application not found :") == 0) continue;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            said += "\n  " + line.substr(text + 2);
        }
        return said.empty() ? "" : "; the library said:" + said;
    }
};

std::string clock_text(double seconds) {
    long whole = std::lround(seconds);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

// Blanks over the line the cursor is on (any terminal, no control sequences).
std::ostream& clear_line(std::ostream& error) { return error << "\r" << std::string(72, ' ') << "\r"; }

// "step 3 of 10  elapsed 0:06  left about 0:14" while step 3 runs, over
// itself on a terminal; the time left is judged from the steps done.
void show_progress(std::ostream& error, size_t step, size_t total, double elapsed) {
    size_t done = step - 1;
    error << "\rstep " << step << " of " << total << "  elapsed " << clock_text(elapsed);
    if (done > 0)
        error << "  left about " << clock_text(elapsed / static_cast<double>(done) * static_cast<double>(total - done));
    error << "   " << std::flush;
}

int run_checked(const Options& options, std::ostream& out, std::ostream& error, bool terminal) {
    // ---- Everything is checked before the library is called ----
    std::error_code failed;
    fs::path out_dir = fs::absolute(fs::path(options.out), failed);
    fs::create_directories(out_dir, failed);
    if (failed || !fs::is_directory(out_dir)) throw BadInput("the output folder cannot be made: " + options.out);

    std::vector<std::string> plot = options.plot.empty() ? default_plot() : split_list(options.plot);
    for (const std::string& name : plot)
        if (plotted_value(name) < 0)
            throw BadInput("--plot: unknown quantity \"" + name + "\"; the quantities are the result columns " +
                           joined(std::vector<std::string>(std::begin(RESULT_COLUMNS), std::end(RESULT_COLUMNS))) +
                           " and " + COMPRESSOR_POWER_COLUMN);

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
    fs::path engine = existing_file(engine_given, "engine program");
    Schedule schedule = read_schedule(existing_file(schedule_given, "schedule").string());
    // The example runs in a fresh copy, so that the bundled files stay as they are.
    if (options.example) model_given = (copy_example(out_dir) / "FIELD.TNT").string();
    fs::path model = existing_file(model_given, "model");
    fs::path text_file = model_text_file(model);
    if (text_file != model) existing_file(text_file.string(), "model text file");

    // The wells are checked against the model's own names before anything
    // runs: the library reads the model without running the engine, its
    // messages meanwhile kept out of the output folder.
    TemporaryLog check_log;
    system::set_environment_variable(LOG_VARIABLE, check_log.path.string());
    CouplingSetup setup{engine.string(),  model.parent_path().string(), model.filename().string(),
                        options.resident, !options.fixed_polls,         options.timeout};
    Coupling coupling(setup);
    std::string well_column = WELL_COLUMN;
    for (ScheduleStep& step : schedule.steps)
        for (WellSetting& setting : step.settings) {
            setting.tap_id = coupling.well_id(setting.well);
            if (setting.tap_id == 0) {
                std::vector<std::string> wells = coupling.well_names();
                throw BadInput(schedule_message(schedule.path, setting.line, setting.well_column, well_column,
                                                "unknown well \"" + setting.well + "\"; the model's wells are " +
                                                    (wells.empty() ? "none" + check_log.errors() : joined(wells))));
            }
        }

    // The library's messages go to a log of this run.
    fs::path log = out_dir / "nxlink.log";
    std::ofstream(log, std::ios::binary | std::ios::trunc).close();
    system::set_environment_variable(LOG_VARIABLE, log.string());
    if (terminal) error << "starting: the library reads the model and runs a first calculation" << std::flush;
    coupling.start();

    // ---- The run ----
    RunRecord run;
    run.model = model.string();
    run.engine = engine.string();
    run.schedule = schedule.path;
    run.key_name = schedule.key_name();
    run.resident = options.resident;
    run.fast_waits = !options.fixed_polls;
    run.timeout_seconds = options.timeout;
    run.planned_steps = schedule.steps.size();
    run.taps = coupling.taps();
    run.start_seconds = coupling.start_seconds();

    fs::path results = out_dir / "results.csv", summary = out_dir / "summary.txt", svg = out_dir / "results.svg";
    ResultsTable table(results.string(), run.key_name);
    if (!table.good()) throw BadInput("cannot write " + results.string());

    auto started = std::chrono::steady_clock::now();
    auto seconds_since = [](std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
    };
    StepOutcome outcome;
    if (terminal) clear_line(error);
    for (const ScheduleStep& step : schedule.steps) {
        auto step_started = std::chrono::steady_clock::now();
        if (terminal) show_progress(error, run.steps.size() + 1, schedule.steps.size(), seconds_since(started));
        coupling.run_step(step, outcome);
        table.write_step(step.key, run.taps, outcome);

        StepRecord record;
        record.key = step.key;
        record.calculation_status = outcome.calculation_status;
        record.set_statuses = outcome.set_statuses;
        for (const WellSetting& setting : step.settings) record.set_wells.push_back(setting.well);
        record.library_seconds = outcome.library_seconds;
        for (const TapResult& result : outcome.taps) {
            TapValues values;
            std::copy(result.values.begin(), result.values.end(), values.begin());
            values[POWER_VALUE] = result.has_power && result.power_status == 0 ? result.power : NAN;
            record.taps.push_back(values);
            record.get_not_done += result.status != 0 && result.status != NOT_ASKED;
        }
        record.runner_seconds = seconds_since(step_started) - record.library_seconds;
        run.steps.push_back(std::move(record));
    }
    if (terminal)
        clear_line(error) << schedule.steps.size() << " steps in " << clock_text(seconds_since(started)) << "\n";

    write_summary(summary.string(), run);
    write_plot(svg.string(), run, plot);
    print_closing_table(out, run);
    out << "  results  " << results.string() << "\n"
        << "  summary  " << summary.string() << "\n"
        << "  plot     " << svg.string() << "\n"
        << "  log      " << log.string() << "\n";
    return run.calculations_done() == static_cast<int>(run.steps.size()) ? EXIT_ALL_DONE : EXIT_SOME_NOT_DONE;
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& error, bool terminal) {
    CLI::App app{
        "Runs one coupling of a network model over a schedule of well values and writes what happened:\n"
        "results.csv, summary.txt, results.svg and the library's log nxlink.log in the output folder.",
        "nxcouple"};
    Options options;
    app.set_version_flag("--version", NXLINK_VERSION);
    app.add_option("--model", options.model,
                   "The network model file; its folder is the model folder, where the library and the engine "
                   "write their files");
    app.add_option("--engine", options.engine, "The engine program");
    app.add_option("--schedule", options.schedule,
                   "The schedule: a CSV file whose header names a step (or time_s) column, a well column and any "
                   "of the value columns, in SI units; an empty cell or a 0 is not set (see below)");
    app.add_option("--out", options.out, "The output folder")->capture_default_str();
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
    app.add_flag("--example", options.example,
                 "Run the bundled example: its network (copied into the output folder), the stand-in engine and "
                 "its schedule")
        ->excludes("--model");
    app.footer(
        "Schedule columns: step or time_s, well, pressure_Pa, temperature_K, gas_rate_sm3_per_s, "
        "oil_rate_sm3_per_s, water_rate_sm3_per_s, gas_density_kg_per_m3, oil_density_kg_per_m3, "
        "water_density_kg_per_m3, mass_rate_kg_per_s. Every well of the schedule must be a well of the "
        "model; all of this is checked before anything runs.\n\n"
        "A 0 in the schedule is not set, as an empty cell is: the library takes 0 as no value given, so the "
        "model's own value stands and a rate cannot be set to 0. The engine offers no keyword that shuts a well "
        "in; the stand-in engine lets a source deliver only what its pressure can push, so a pressure_Pa below "
        "what the network needs at the well with no flow (below the sink's pressure, say) shuts it in.\n\n"
        "A step whose calculation was not done has its value cells in results.csv left empty (NXGET would give "
        "the last calculation's values); summary.txt lists those steps first and the plot marks them.\n\n"
        "Exit status: 0 every calculation done, 1 some calculation not done, 2 bad input (nothing run), "
        "3 the run broke off (an output could not be written).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        int status = app.exit(failure, out, error);
        return status == 0 ? EXIT_ALL_DONE : EXIT_BAD_INPUT;
    }
    try {
        return run_checked(options, out, error, terminal);
    } catch (const BadInput& bad) {
        error << "nxcouple: " << bad.what() << "\n";
        return EXIT_BAD_INPUT;
    } catch (const std::exception& failure) {
        error << "nxcouple: the run failed: " << failure.what() << "\n";
        return EXIT_RUN_FAILED;
    }
}

}  // namespace nxcouple
