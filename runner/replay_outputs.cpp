// What a replay writes with --out: the replayed and the recorded results as a
// run's results are written, and the two side by side.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "outputs.h"
#include "replay.h"

namespace fs = std::filesystem;

namespace nxcouple {

namespace {

// NaN marks a value that is not there. It compares unequal to everything, itself included, so
// tests for it go through std::isnan and never through ==.
constexpr double NOT_WRITTEN = NAN;
constexpr int32_t TYPE_FACTOR = 1000;  // a tap id is 1000 x its type + its index

// Only blanks at the end go; leading ones stay, and a text of blanks alone becomes empty.
std::string trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The taps the calls asked for, in id order (inlets, outlets, wells, nodes, as
// a run lists them), named as NXTAPNAME named them.
std::vector<Tap> taps_of(const Recording& recording) {
    // Keyed by tap id: when an id is named more than once, the last name stands.
    std::map<int32_t, std::string> names;
    // Serves as a sorted set: an id asked for at every step appears once, and walking the map
    // gives the id order promised above. The bool itself is not read.
    std::map<int32_t, bool> asked;
    for (const RecordedCall& call : recording.calls) {
        if (call.which == Export::NXTAPNAME) {
            // The answer "Not found" is no name, so such an id stays out of the map and can still
            // get a name by the fallback below.
            std::string name = trimmed(call.argument("name").text_out);
            if (name != "Not found") names[call.argument("tap_id").integer_in] = name;
        }
        if (call.which == Export::NXGET) asked[call.argument("tap_id").integer_in] = true;
    }
    std::vector<Tap> taps;
    for (const auto& entry : asked) {
        // Integer division drops the index: id 2003 gives type 2.
        int32_t id = entry.first, type = id / TYPE_FACTOR;
        // A tap without a name of its own takes the one of the same index one type lower: 2003
        // falls back on 1003. With neither, the name stays empty. The counts come first because
        // names[...] would insert a missing id.
        std::string name = names.count(id) ? names[id] : names.count(id - TYPE_FACTOR) ? names[id - TYPE_FACTOR] : "";
        taps.push_back({id, type, name});
    }
    return taps;
}

// One step as recorded (recorded true) or as replayed.
struct Steps {
    // Runs parallel to run.steps: index s holds step s + 1 in both, and step_at lengthens the two
    // together.
    std::vector<StepOutcome> outcomes;
    RunRecord run;
};

// A null argument brought no number out, so it reads as NaN instead of whatever number_out holds.
double out_number(const RecordedArgument& a) { return a.null ? NOT_WRITTEN : a.number_out; }

// Builds one side of the comparison by walking the recorded calls. The flag recorded only picks
// whose arguments are read; the step numbers come from the replay and the taps from the caller for
// both sides. That gives both results the same steps and taps in the same order, which
// write_comparison relies on.
Steps steps_of(const Recording& recording, const std::vector<ReplayedCall>& replayed, bool recorded,
               const std::vector<Tap>& taps, const std::string& engine) {
    Steps steps;
    RunRecord& run = steps.run;
    run.engine = engine;
    run.schedule = recording.folder;
    run.replayed = true;
    run.key_name = "step";
    run.taps = taps;
    // From a tap id to its index in taps, which is also its index in the taps of every outcome.
    std::map<int32_t, size_t> tap_at;
    for (size_t t = 0; t < taps.size(); ++t) tap_at[taps[t].id] = t;
    std::map<int32_t, std::string> names;
    for (const Tap& tap : taps) names[tap.id] = tap.name;

    // Gives the outcome of a step, counted from 1, and makes the steps up to it on demand: with 2
    // steps there, asking for 5 also makes 3 and 4, their values NaN. A step below 1 gives null.
    // The pointer holds only until the vector grows again, so it is fetched anew for each call.
    auto step_at = [&](int step) -> StepOutcome* {
        if (step < 1) return nullptr;
        while (steps.outcomes.size() < static_cast<size_t>(step)) {
            StepOutcome outcome;
            outcome.taps.assign(taps.size(), TapResult());
            for (TapResult& result : outcome.taps) {
                result.values.fill(NOT_WRITTEN);
                result.mass_fractions.fill(NOT_WRITTEN);
                result.mole_fractions.fill(NOT_WRITTEN);
            }
            steps.outcomes.push_back(outcome);
            StepRecord record;
            // Read after the push, so the first step gets key 1.
            record.key = static_cast<double>(steps.outcomes.size());
            run.steps.push_back(record);
        }
        return &steps.outcomes[step - 1];
    };

    // The two lists are paired by position; the shorter one ends the walk, so calls that have no
    // replayed counterpart are left out.
    for (size_t c = 0; c < recording.calls.size() && c < replayed.size(); ++c) {
        const RecordedCall& call = recording.calls[c];
        const std::vector<RecordedArgument>& args = recorded ? call.arguments : replayed[c].arguments;
        int step = replayed[c].step;
        if (call.which == Export::NXINI) {
            run.model = call.model.path;
            continue;
        }
        // The keyword is matched by its first 6 characters only, so whatever follows MEMRES does
        // not matter. The setting belongs to the whole run and to no step.
        if (call.which == Export::NXSETPROPS && trimmed(args[0].text_in).compare(0, 6, "MEMRES") == 0) {
            run.resident = static_cast<int>(args[1].real_in);
            continue;
        }
        if (call.which == Export::NXSETPROPS && trimmed(args[0].text_in).compare(0, 7, "TIMEOUT") == 0) {
            // A negative limit becomes 0, which RunRecord reads as no limit.
            run.timeout_seconds = std::max(0.0, static_cast<double>(args[1].real_in));
            continue;
        }
        // Calls outside the steps, numbered below 1, add nothing to the tables.
        StepOutcome* outcome = step_at(step);
        if (outcome == nullptr) continue;
        // The index is valid because step_at has just lengthened run.steps as far as the outcomes.
        StepRecord& record = run.steps[step - 1];
        switch (call.which) {
            case Export::NXSET: {
                int32_t status = args[19].integer_out;
                outcome->set_statuses.push_back(status);
                record.set_statuses.push_back(status);
                // Pushed together with the status, so that the two lists stay parallel. Names are
                // known only for taps some NXGET asked for; a well without one shows as "?".
                record.set_wells.push_back(names.count(args[0].integer_in) ? names[args[0].integer_in] : "?");
                break;
            }
            case Export::NXCALC: outcome->calculation_status = record.calculation_status = args[0].integer_out; break;
            case Export::NXGET: {
                auto found = tap_at.find(args[0].integer_in);
                if (found == tap_at.end()) break;
                TapResult& result = outcome->taps[found->second];
                result.status = args[25].integer_out;
                // Without status 0 the arguments hold no result, so nothing is copied from them.
                if (result.status != 0) break;
                // NXGET's arguments by position: the tap id at 0, the 22 values at 1 to 22, the
                // two fraction arrays at 23 and 24, the status at 25.
                for (int v = 0; v < RESULT_VALUE_COUNT; ++v) result.values[v] = out_number(args[1 + v]);
                // Only a node's temperature and mass rate use -999 for "no value"; it becomes NaN
                // here so that it is neither printed nor compared as a number.
                if (taps[found->second].type == NODE)
                    for (int slot : {RESULT_TEMPERATURE, RESULT_MASS_RATE})
                        if (result.values[slot] == NO_NODE_VALUE) result.values[slot] = NOT_WRITTEN;
                for (int k = 0; k < COMPONENT_COUNT; ++k) {
                    result.mass_fractions[k] = args[23].null ? NOT_WRITTEN : args[23].numbers_out[k];
                    result.mole_fractions[k] = args[24].null ? NOT_WRITTEN : args[24].numbers_out[k];
                }
                break;
            }
            case Export::NXCOMP: {
                // NXCOMP names its branch instead of giving a tap id, so the tap is found by type
                // and name.
                std::string name = trimmed(args[0].text_in);
                for (size_t t = 0; t < taps.size(); ++t)
                    if (taps[t].type == BRANCH_INLET && taps[t].name == name) {
                        outcome->taps[t].has_power = true;
                        outcome->taps[t].power_status = args[2].integer_out;
                        outcome->taps[t].power = out_number(args[1]);
                    }
                break;
            }
            default: break;
        }
    }
    // A replay has no schedule to plan from, so the steps it reached count as the planned ones.
    run.planned_steps = run.steps.size();
    // A second pass, because the calls of a step may come in any order: the power and the values
    // of a tap are complete only after the last call.
    for (size_t s = 0; s < run.steps.size(); ++s) {
        StepRecord& record = run.steps[s];
        for (const TapResult& result : steps.outcomes[s].taps) {
            TapValues values;
            std::copy(result.values.begin(), result.values.end(), values.begin());
            // The power takes the slot after NXGET's values, and only when NXCOMP was asked and
            // gave status 0.
            values[POWER_VALUE] = result.has_power && result.power_status == 0 ? result.power : NAN;
            record.taps.push_back(values);
            // Each comparison adds 0 or 1; a tap not asked counts in neither total.
            record.get_asked += result.status != NOT_ASKED;
            record.get_not_done += result.status != 0 && result.status != NOT_ASKED;
        }
    }
    return steps;
}

void write_results(const fs::path& path, const Steps& steps) {
    ResultsTable table(path.string(), steps.run.key_name);
    for (size_t s = 0; s < steps.outcomes.size(); ++s)
        table.write_step(steps.run.steps[s].key, steps.run.taps, steps.outcomes[s]);
    table.close();
}

// POWER_VALUE is one past the end of RESULT_COLUMNS, so it must be caught before the array is
// read.
std::string column_name(int value) { return value == POWER_VALUE ? COMPRESSOR_POWER_COLUMN : RESULT_COLUMNS[value]; }

// One row per step, tap and quantity: the recorded value, the replayed one and
// their difference relative to the larger.
void write_comparison(const fs::path& path, const Steps& recorded, const Steps& replayed) {
    std::ostringstream file;
    file << "step,tap_id,tap_type,tap_name,quantity,recorded,replayed,relative_difference\n";
    // One tap index serves both sides, since steps_of was given the same taps for each.
    for (size_t s = 0; s < recorded.run.steps.size() && s < replayed.run.steps.size(); ++s)
        for (size_t t = 0; t < recorded.run.taps.size(); ++t) {
            const Tap& tap = recorded.run.taps[t];
            for (int v = 0; v <= POWER_VALUE; ++v) {
                double a = recorded.run.steps[s].taps[t][v];
                double b = replayed.run.steps[s].taps[t][v];
                double scale = std::max(std::fabs(a), std::fabs(b));
                // A value missing on either side leaves the difference NaN, and two zeros give 0
                // instead of 0/0. Otherwise 200 against 190 gives 10/200 = 0.05.
                double relative = std::isnan(a) || std::isnan(b) ? NAN : scale == 0.0 ? 0.0 : std::fabs(a - b) / scale;
                file << s + 1 << "," << tap.id << "," << tap_type_name(tap.type) << "," << tap.name << ","
                     << column_name(v) << "," << format_value(a) << "," << format_value(b) << ","
                     << format_value(relative) << "\n";
            }
        }
    write_output_file(path.string(), file.str());
}

}  // namespace

void write_replay_outputs(const std::string& folder, const Recording& recording,
                          const std::vector<ReplayedCall>& replayed, const std::vector<Difference>& differences,
                          const std::string& engine) {
    fs::path out(folder);
    // Taken once from the recording and given to both sides, so that their rows match.
    std::vector<Tap> taps = taps_of(recording);
    Steps recorded = steps_of(recording, replayed, true, taps, engine);
    Steps again = steps_of(recording, replayed, false, taps, engine);
    write_results(out / "results.csv", again);
    write_results(out / "recorded.csv", recorded);
    write_comparison(out / "comparison.csv", recorded, again);
    write_plot((out / "results.svg").string(), again.run, default_plot());
    write_plot((out / "recorded.svg").string(), recorded.run, default_plot());

    std::ostringstream file;
    // The summary describes the replayed run; the recorded one shows only through the differences
    // listed below it.
    file << summary_text(again.run) << "\nReplay of " << recording.folder << " (" << recording.calls.size() << " calls";
    if (recording.cut_short) file << "; the recording stops at call " << recording.last_call();
    file << "):\n";
    if (differences.empty()) file << "  no difference from the recording\n";
    for (const Difference& difference : differences) file << "  " << describe(difference) << "\n";
    write_output_file((out / "summary.txt").string(), file.str());
}

}  // namespace nxcouple
