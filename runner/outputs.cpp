// results.csv, summary.txt and the closing table.
#include "outputs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace nxcouple {

namespace {

// A text cell, quoted when it holds a comma, a quote or a blank at either end.
std::string csv_text(const std::string& text) {
    // A quote anywhere forces quoting, since the doubling below can be read back only inside a
    // quoted cell. Blanks at the ends are quoted because some readers trim bare cells.
    bool quote = text.find_first_of(",\"") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside is doubled: the name A"1 becomes "A""1".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// Pads to two digits so that the fraction columns sort by name: 3 gives 03, 12 gives 12.
std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The quantities whose change the summary ranks.
constexpr int CHANGE_VALUES[] = {RESULT_PRESSURE,   RESULT_TEMPERATURE, RESULT_GAS_RATE, RESULT_OIL_RATE,
                                 RESULT_WATER_RATE, RESULT_MASS_RATE,   POWER_VALUE};

// The power has a column name of its own; any other value is used directly as an index into
// RESULT_COLUMNS and must lie within it.
const char* value_name(int value) { return value == POWER_VALUE ? COMPRESSOR_POWER_COLUMN : RESULT_COLUMNS[value]; }

// One tap's strongest change. The tap is an index into run.taps, the value one of CHANGE_VALUES,
// and relative a fraction: 0.25 is shown as 25.0 %. It can pass 1 when the sign turns, up to 2.
struct Change {
    size_t tap;
    int value;
    double first, last, relative;
};

// For every tap, its largest relative change from the first to the last step
// that gave the value; the largest first.
std::vector<Change> largest_changes(const RunRecord& run) {
    std::vector<Change> changes;
    for (size_t t = 0; t < run.taps.size(); ++t) {
        // A value of -1 means that no quantity of this tap has qualified yet.
        Change best{t, -1, 0.0, 0.0, 0.0};
        for (int value : CHANGE_VALUES) {
            // NaN stands for "not seen yet", so steps without the value are passed over at both
            // ends of the run. The loop indexes taps[t] in every step, so a step not done must
            // still hold an entry for each tap.
            double first = NAN, last = NAN;
            for (const StepRecord& step : run.steps) {
                double v = step.taps[t][value];
                if (std::isnan(v)) continue;
                if (std::isnan(first)) first = v;
                last = v;
            }
            // Dividing by the larger magnitude keeps a start from zero finite: 200 to 150 gives 50
            // / 200 = 0.25, and 0 to 5 gives 5 / 5 = 1. Two zeros leave nothing to divide by and
            // are skipped.
            double scale = std::max(std::fabs(first), std::fabs(last));
            if (std::isnan(first) || scale == 0.0) continue;
            double relative = std::fabs(last - first) / scale;
            // The strict comparison keeps the quantity that stands earlier in CHANGE_VALUES when
            // two changes are equal.
            if (best.value < 0 || relative > best.relative) best = {t, value, first, last, relative};
        }
        // A tap whose values all stayed the same has a change of 0 and is left out, so the list
        // may be shorter than the taps, or empty.
        if (best.value >= 0 && best.relative > 0.0) changes.push_back(best);
    }
    // Stable, so that taps with equal changes keep the order of run.taps and the summary comes out
    // the same each time.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.relative > b.relative; });
    return changes;
}

// Stays all zero for a run without steps.
struct Spread {
    double mean = 0.0, least = 0.0, most = 0.0;
};

// The caller's get picks the number out of a step, so library and runner times share this code.
// Steps not done count like the others.
template <typename Get>
Spread spread_of(const std::vector<StepRecord>& steps, Get get) {
    Spread s;
    if (steps.empty()) return s;
    // Starting from the first step's value matters: from 0, the least of 3, 5 and 4 would stay 0
    // instead of 3.
    s.least = s.most = get(steps.front());
    for (const StepRecord& step : steps) {
        double v = get(step);
        s.mean += v;
        s.least = std::min(s.least, v);
        s.most = std::max(s.most, v);
    }
    s.mean /= static_cast<double>(steps.size());
    return s;
}

std::string tap_label(const Tap& tap) {
    return tap.name + " (" + tap_type_name(tap.type) + " " + std::to_string(tap.id) + ")";
}

// "2, 5", or "8 steps from 1 to 8" for a longer list.
std::string steps_text(const std::vector<double>& keys) {
    std::ostringstream text;
    // Up to three keys are listed. With more, only the count and the two ends are given, so the
    // keys 2, 3, 7 and 9 become "4 steps from 2 to 9", although steps between may not belong to
    // the list.
    if (keys.size() > 3) {
        text << keys.size() << " steps from " << format_value(keys.front()) << " to " << format_value(keys.back());
        return text.str();
    }
    for (size_t i = 0; i < keys.size(); ++i) text << (i ? ", " : "") << format_value(keys[i]);
    return text.str();
}

// Why each step was not done, as the library's log gave it; the first few, the
// summary has them all.
void print_reasons(std::ostream& out, const RunRecord& run) {
    constexpr size_t SHOWN = 10;
    size_t shown = 0, not_done = 0;
    for (const StepRecord& step : run.steps) {
        if (step.calculation_status == 0) continue;
        // Counting goes on past the limit while printing stops, which gives the remainder below:
        // with 13 steps not done, 10 are shown and "3 more" is reported.
        if (++not_done > SHOWN) continue;
        ++shown;
        out << "    " << run.key_name << " " << format_value(step.key) << ": "
            << (step.reason.empty() ? "the library's log names no reason" : step.reason) << "\n";
        if (!step.engine_log.empty()) out << "      the engine's log: " << step.engine_log << "\n";
    }
    if (not_done > shown) out << "    ... and " << not_done - shown << " more: summary.txt lists every one\n";
}

}  // namespace

std::string format_value(double value) {
    // NaN means a value that was not given; an empty text makes it an empty cell in results.csv.
    if (std::isnan(value)) return "";
    char text[64];
    // A float holds about 7 significant digits; the eighth and ninth of its
    // shortest text are the noise of the unit conversions it went through.
    if (static_cast<double>(static_cast<float>(value)) == value) {
        // The float nearest to 0.1 is 0.10000000149011612 as a double; seven digits bring it back
        // to 0.1.
        std::snprintf(text, sizeof text, "%.7g", value);
        return text;
    }
    // The shortest text of a double has at most 24 characters, so the buffer suffices. It is not
    // closed by a zero byte, hence the length taken from written.ptr.
    std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

TimeUnit time_unit_of(const RunRecord& run) {
    // The start time takes part because the summary prints it in the same unit. A single time of 1
    // s or more puts all of them in seconds, so that they can be compared at a glance.
    double longest = run.start_seconds;
    for (const StepRecord& step : run.steps) longest = std::max({longest, step.library_seconds, step.runner_seconds});
    return longest < 1.0 ? TimeUnit{1000.0, "ms"} : TimeUnit{1.0, "s"};
}

std::string time_text(double seconds, const TimeUnit& unit) {
    char text[48];
    // The factor also chooses the digits: three after the point for milliseconds, down to a
    // microsecond, and four for seconds, down to a tenth of a millisecond.
    std::snprintf(text, sizeof text, unit.per_second > 1.0 ? "%.3f %s" : "%.4f %s", seconds * unit.per_second,
                  unit.name);
    return text;
}

const char* wait_mode_name(const RunRecord& run) { return run.fast_waits ? "fast waits" : "fixed polls"; }

std::vector<std::string> ResultsTable::column_names(const std::string& key_name) {
    // The order here must be the order in which write_step puts its cells; a column added in one
    // place needs its cell in the other.
    std::vector<std::string> names = {key_name, "tap_id", "tap_type", "tap_name", "calculation_status", "get_status"};
    for (const char* name : RESULT_COLUMNS) names.push_back(name);
    names.push_back(COMPRESSOR_POWER_COLUMN);
    names.push_back("compressor_status");
    // All mass fractions come before all mole fractions, numbered from 01, just as write_step
    // loops over the two lists.
    for (const char* kind : {"mass_fraction_", "mole_fraction_"})
        for (int i = 1; i <= COMPONENT_COUNT; ++i) names.push_back(kind + two_digits(i));
    return names;
}

// Opening replaces an earlier results.csv, and the header is flushed at once, so a run stopped
// before its first step still leaves a table with named columns.
ResultsTable::ResultsTable(const std::string& path, const std::string& key_name) : file_(path) {
    std::vector<std::string> names = column_names(key_name);
    std::string header;
    for (size_t i = 0; i < names.size(); ++i) header += (i ? "," : "") + names[i];
    file_.write(header + "\n");
}

// Taps and outcome.taps are matched by position, so the outcome must hold a result for each tap,
// in the same order.
void ResultsTable::write_step(double key, const std::vector<Tap>& taps, const StepOutcome& outcome) {
    std::ostringstream rows;
    for (size_t t = 0; t < taps.size(); ++t) {
        const Tap& tap = taps[t];
        const TapResult& result = outcome.taps[t];
        // A status not asked for is left empty, which keeps it apart from 0, the status of a value
        // that was given.
        auto status_cell = [](int32_t status) { return status == NOT_ASKED ? std::string() : std::to_string(status); };
        rows << format_value(key) << "," << tap.id << "," << tap_type_name(tap.type) << "," << csv_text(tap.name) << ","
             << outcome.calculation_status << "," << status_cell(result.status);
        for (double v : result.values) rows << "," << format_value(v);
        // Both branches write two cells, the power and its status, or the fractions after them
        // would slip into the wrong columns. A power with a status other than 0 is left empty
        // while its status is shown.
        if (result.has_power)
            rows << "," << (result.power_status == 0 ? format_value(result.power) : "") << ","
                 << status_cell(result.power_status);
        else
            rows << ",,";
        for (double v : result.mass_fractions) rows << "," << format_value(v);
        for (double v : result.mole_fractions) rows << "," << format_value(v);
        rows << "\n";
    }
    // The step's rows go out in one checked write, so the table grows by whole steps as long as
    // the writes succeed.
    file_.write(rows.str());
}

namespace {

// What was not done comes first: those steps have no values.
void write_not_done(std::ostream& file, const RunRecord& run) {
    int done = run.calculations_done();
    int steps = static_cast<int>(run.steps.size());
    // Also true for a run without steps, which is reported as 0 steps done.
    if (done == steps) {
        file << "Every calculation was done: " << steps << (steps == 1 ? " step.\n\n" : " steps.\n\n");
        return;
    }
    file << "NOT DONE: " << steps - done << " of " << steps << " calculations. Their steps have no values (empty "
         << "cells in results.csv)" << (run.replayed ? "; nxlink.log says why:\n" : ":\n");
    for (const StepRecord& step : run.steps) {
        if (step.calculation_status == 0) continue;
        file << "  " << run.key_name << " " << format_value(step.key) << ": NXCALC status " << step.calculation_status
             << (step.calculation_status == 2 ? " (busy)" : " (not done)");
        // A replay prints the status alone here, since the heading above already points to
        // nxlink.log for the reasons.
        if (!run.replayed) {
            file << ": " << (step.reason.empty() ? "the library's log names no reason" : step.reason);
            file << (step.engine_log.empty() ? "; the engine wrote no log" : "; the engine's log: " + step.engine_log);
        }
        file << "\n";
    }
    file << "\n";
}

void write_settings(std::ostream& file, const RunRecord& run) {
    file << "model         " << run.model << "\n";
    file << "engine        " << run.engine << "\n";
    // Both lines show planned_steps, while the counts in the other sections come from run.steps,
    // the steps on record.
    if (run.replayed)
        file << "recording     " << run.schedule << " (" << run.planned_steps << " steps)\n";
    else
        file << "schedule      " << run.schedule << " (" << run.planned_steps << " steps)\n";
    // A resident count of 0 or less means an engine run for each calculation; likewise a time
    // limit of 0 or less below means none.
    file << "engine mode   "
         << (run.resident > 0 ? "memory-resident, " + std::to_string(run.resident) + " calculations per engine"
                              : std::string("one engine run per calculation"))
         << "\n";
    file << "wait mode     "
         << (run.fast_waits ? "fast waits, each woken by what it waits for"
                            : "fixed polls (--fixed-polls), about 2 s a calculation")
         << "\n";
    file << "time limit    "
         << (run.timeout_seconds > 0 ? format_value(run.timeout_seconds) + " s for the engine to answer a calculation"
                                     : std::string("none"))
         << "\n";
    // These two lines are tested separately: a run that neither recorded nor has a warning about
    // it gets no line at all.
    if (!run.recording.empty()) file << "recorded into " << run.recording << "\n";
    if (!run.recording_warning.empty()) file << "recording     none: " << run.recording_warning << "\n";
    file << "\n";
    if (!run.warnings.empty()) {
        file << "Warnings:\n";
        for (const std::string& warning : run.warnings) file << "  " << warning << "\n";
        file << "\n";
    }
}

// NXSET and NXGET answers other than done, by well and by step.
void write_statuses(std::ostream& file, const RunRecord& run) {
    int done = run.calculations_done();
    int steps = static_cast<int>(run.steps.size());
    file << "Calculations: " << steps << " steps, " << done << " done, " << steps - done << " not done\n";
    // A list rather than a map, so that the wells stand in the order in which they were first
    // refused and not by name.
    std::vector<std::pair<std::string, std::vector<double>>> set_not_done;
    for (const StepRecord& step : run.steps)
        for (size_t i = 0; i < step.set_statuses.size(); ++i) {
            // The statuses and set_wells are parallel lists: entry i of one belongs to entry i of
            // the other.
            if (step.set_statuses[i] == 0) continue;
            auto found = std::find_if(set_not_done.begin(), set_not_done.end(),
                                      [&](const auto& entry) { return entry.first == step.set_wells[i]; });
            if (found == set_not_done.end()) found = set_not_done.insert(set_not_done.end(), {step.set_wells[i], {}});
            // Keys arrive in step order, which steps_text relies on for its "from" and "to". A
            // well refused at steps 2 and 5 ends up as "2, 5".
            found->second.push_back(step.key);
        }
    if (!set_not_done.empty()) {
        file << "Boundary conditions not taken (NXSET status other than 0):\n";
        for (const auto& entry : set_not_done)
            file << "  " << entry.first << ": " << run.key_name << " " << steps_text(entry.second) << "\n";
    }
    int get_not_done = 0, get_asked = 0;
    for (const StepRecord& step : run.steps) {
        get_not_done += step.get_not_done;
        get_asked += step.get_asked;
    }
    // Kept apart so that a run which asked for no results does not read as "0 of 0 given".
    // Otherwise 40 asked with 3 not done gives "37 of 40".
    if (get_asked == 0) {
        file << "Results: none asked";
    } else {
        file << "Results: " << get_asked - get_not_done << " of " << get_asked << " tap results given";
        if (get_not_done > 0) file << " (" << get_not_done << " with NXGET status other than 0: their cells are empty)";
    }
    // NXGET would give an earlier calculation's values.
    if (done < steps) file << "; NXGET is not asked after a calculation not done";
    file << "\n\n";
}

void write_times(std::ostream& file, const RunRecord& run) {
    if (run.replayed) {
        file << "Time per step: not measured (a replay repeats the calls, it does not time them)\n\n";
        return;
    }
    // One unit for the whole block, the same one that write_steps and the closing table work out
    // from this run.
    TimeUnit unit = time_unit_of(run);
    Spread library = spread_of(run.steps, [](const StepRecord& s) { return s.library_seconds; });
    Spread runner = spread_of(run.steps, [](const StepRecord& s) { return s.runner_seconds; });
    file << "Time per step (mean, least, most):\n";
    file << "  in the library  " << time_text(library.mean, unit) << ", " << time_text(library.least, unit) << ", "
         << time_text(library.most, unit) << "\n";
    file << "  in the runner   " << time_text(runner.mean, unit) << ", " << time_text(runner.least, unit) << ", "
         << time_text(runner.most, unit) << "\n";
    // The start has its own line because it is not part of the means above, which cover the steps
    // alone.
    file << "  start (NXINI and its first calculation) " << time_text(run.start_seconds, unit) << "\n\n";
}

void write_steps(std::ostream& file, const RunRecord& run) {
    TimeUnit unit = time_unit_of(run);
    file << "Steps:\n";
    // std::left stays set on the stream while each width holds for one cell only. The rows below,
    // and write_changes after them, rely on this left alignment without setting it again.
    file << "  " << std::left << std::setw(10) << run.key_name << std::setw(16) << "NXCALC" << std::setw(14)
         << "NXSET done";
    // The heading "library" is padded to 14 characters by hand to match the width of the time
    // cells below. A replay has no times and so drops both columns.
    file << (run.replayed ? "\n" : "library       runner\n");
    for (const StepRecord& step : run.steps) {
        // Counts the boundary conditions the library took; a step that set none shows "0 of 0".
        int set_done = static_cast<int>(std::count(step.set_statuses.begin(), step.set_statuses.end(), 0));
        std::string calculation =
            std::to_string(step.calculation_status) + (step.calculation_status ? " NOT DONE" : "");
        std::string sets = std::to_string(set_done) + " of " + std::to_string(step.set_statuses.size());
        file << "  " << std::setw(10) << format_value(step.key) << std::setw(16) << calculation;
        if (run.replayed)
            file << sets << "\n";
        else
            file << std::setw(14) << sets << std::setw(14) << time_text(step.library_seconds, unit)
                 << time_text(step.runner_seconds, unit) << "\n";
    }
    file << "\n";
}

void write_changes(std::ostream& file, const RunRecord& run) {
    std::vector<Change> changes = largest_changes(run);
    file << "Largest changes from the first to the last step:\n";
    if (changes.empty()) file << "  none: no tap gave two different values\n";
    // The list is sorted, so stopping at five keeps the strongest changes, at most one per tap.
    for (size_t i = 0; i < changes.size() && i < 5; ++i) {
        const Change& c = changes[i];
        // The cells are left-aligned by the setting write_steps made on this stream. A label
        // longer than its width is not cut but pushes the rest of its line to the right. The fixed
        // format is undone at the end of the line because it would otherwise stay on the stream.
        file << "  " << std::setw(28) << tap_label(run.taps[c.tap]) << std::setw(28) << value_name(c.value)
             << format_value(c.first) << " -> " << format_value(c.last) << " (" << std::fixed << std::setprecision(1)
             << 100.0 * c.relative << " %)" << std::defaultfloat << std::setprecision(6) << "\n";
    }
}

}  // namespace

// Builds the whole text in memory, with the steps not done first. The sections share one stream,
// so its formatting carries from one to the next: write_changes must follow write_steps to be
// aligned.
std::string summary_text(const RunRecord& run) {
    std::ostringstream file;
    file << (run.replayed ? "nxcouple replay: the replayed coupling\n\n" : "nxcouple: one coupling run\n\n");
    write_not_done(file, run);
    write_settings(file, run);
    write_statuses(file, run);
    write_times(file, run);
    write_steps(file, run);
    write_changes(file, run);
    return file.str();
}

// The text is complete before the file is opened, so an exception while building it leaves an
// earlier summary untouched.
void write_summary(const std::string& path, const RunRecord& run) { write_output_file(path, summary_text(run)); }

void print_closing_table(std::ostream& out, const RunRecord& run) {
    int done = run.calculations_done();
    int steps = static_cast<int>(run.steps.size());
    out << "nxcouple: " << steps << " steps, " << done << " calculations done, " << steps - done << " not done\n";
    std::vector<double> not_done = run.steps_not_done();
    if (!not_done.empty()) {
        out << "  NOT DONE: " << run.key_name << " " << steps_text(not_done) << "; their values are left empty\n";
        print_reasons(out, run);
    }

    // The wells at the last step that has values.
    auto last = std::find_if(run.steps.rbegin(), run.steps.rend(),
                             [](const StepRecord& step) { return step.calculation_status == 0; });
    // The search ran from the back, so reaching rend() means that no step has values. A run
    // without any steps prints nothing here, as the counts above already say it.
    if (last == run.steps.rend()) {
        if (!run.steps.empty()) out << "  no calculation was done: no values to show\n";
    } else {
        struct Shown {
            int value;
            const char* label;
        };
        constexpr Shown SHOWN[] = {{RESULT_PRESSURE, "pressure Pa"},   {RESULT_TEMPERATURE, "temperature K"},
                                   {RESULT_GAS_RATE, "gas sm3/s"},     {RESULT_OIL_RATE, "oil sm3/s"},
                                   {RESULT_WATER_RATE, "water sm3/s"}, {RESULT_MASS_RATE, "mass kg/s"}};
        // The well's name and the six quantities make seven columns; a quantity added to SHOWN
        // widens the table by itself.
        constexpr size_t COLUMNS = 1 + sizeof SHOWN / sizeof SHOWN[0];
        // The table's cells first, so that each column is as wide as its widest cell.
        std::vector<std::array<std::string, COLUMNS>> rows(1);
        rows[0][0] = "well";
        for (size_t c = 1; c < COLUMNS; ++c) rows[0][c] = SHOWN[c - 1].label;
        for (size_t t = 0; t < run.taps.size(); ++t) {
            // Taps of other kinds have no row here; the compressors among them are listed below
            // the table.
            if (run.taps[t].type != WELL) continue;
            std::array<std::string, COLUMNS> row;
            row[0] = run.taps[t].name;
            for (size_t c = 1; c < COLUMNS; ++c) {
                double v = last->taps[t][SHOWN[c - 1].value];
                // A dash keeps a missing value visible in the table, where an empty cell could be
                // overlooked.
                row[c] = std::isnan(v) ? "-" : format_value(v);
            }
            rows.push_back(row);
        }
        std::array<size_t, COLUMNS> width{};
        // The heading row takes part too, so a column is at least as wide as its label.
        for (const auto& row : rows)
            for (size_t c = 0; c < COLUMNS; ++c) width[c] = std::max(width[c], row[c].size());
        // The remark appears when steps after this one were not done, so that the values are not
        // taken for the end of the run.
        out << "  wells at " << run.key_name << " " << format_value(last->key)
            << (last == run.steps.rbegin() ? "" : " (the last step done)") << ":\n";
        for (const auto& row : rows) {
            // Names to the left, numbers to the right, two blanks between columns.
            out << "  " << std::left << std::setw(static_cast<int>(width[0])) << row[0] << std::right;
            for (size_t c = 1; c < COLUMNS; ++c) out << "  " << std::setw(static_cast<int>(width[c])) << row[c];
            out << "\n";
        }
        std::vector<std::pair<std::string, std::string>> compressors;
        size_t name_width = 0;
        for (size_t t = 0; t < run.taps.size(); ++t) {
            double power = last->taps[t][POWER_VALUE];
            // Compressors are found by their power, not by the tap's type: a tap without a power
            // or with a power of 0 is left out.
            if (std::isnan(power) || power == 0.0) continue;
            compressors.push_back({run.taps[t].name, format_value(power)});
            name_width = std::max(name_width, run.taps[t].name.size());
        }
        for (const auto& [name, power] : compressors)
            out << "  compressor " << std::left << std::setw(static_cast<int>(name_width)) << name << "  " << power
                << " W\n";
    }
    TimeUnit unit = time_unit_of(run);
    Spread library = spread_of(run.steps, [](const StepRecord& s) { return s.library_seconds; });
    Spread runner = spread_of(run.steps, [](const StepRecord& s) { return s.runner_seconds; });
    // Alignment goes back to the right because the compressor lines may have left it on the left,
    // and the stream belongs to the caller.
    out << std::right << "  time per step: " << time_text(library.mean, unit) << " in the library, "
        << time_text(runner.mean, unit) << " in the runner (" << wait_mode_name(run) << ")\n";
}

}  // namespace nxcouple
