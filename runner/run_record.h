// What a coupling run did, kept for the summary, the plot and the closing table.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coupling.h"

namespace nxcouple {

// The reported values of one tap at one step: NXGET's 22 values and the
// compressor power; NaN where there is none.
constexpr int POWER_VALUE = RESULT_VALUE_COUNT;
using TapValues = std::array<double, RESULT_VALUE_COUNT + 1>;

struct StepRecord {
    double key = 0.0;  // step number or time
    int32_t calculation_status = 1;
    std::vector<int32_t> set_statuses;   // NXSET's, one per setting of the step
    std::vector<std::string> set_wells;  // the well of each setting
    int get_asked = 0;                   // taps whose NXGET was asked
    int get_not_done = 0;                // taps whose NXGET, asked, gave status other than 0
    std::string reason;                  // not done: the problems the library's log gave for the step
    std::string engine_log;              // not done: the copy of the engine's log of the step, or ""
    double library_seconds = 0.0;
    double runner_seconds = 0.0;
    std::vector<TapValues> taps;  // in the order of RunRecord::taps
};

struct RunRecord {
    std::string model;
    std::string engine;
    std::string schedule;
    bool replayed = false;  // a replay's run: schedule names the recording, and nothing was timed
    std::string key_name;   // "step" or "time_s"
    int resident = 0;
    bool fast_waits = true;
    double timeout_seconds = 0.0;  // 0: no limit
    size_t planned_steps = 0;
    std::vector<Tap> taps;
    double start_seconds = 0.0;  // NXINI and the first calculation
    // The folder the library records the coupling into, and its warning when it could not.
    std::string recording;
    std::string recording_warning;
    // What the check of the schedule found worth a word (a row for a sink, say).
    std::vector<std::string> warnings;
    std::vector<StepRecord> steps;

    int calculations_done() const {
        int done = 0;
        for (const StepRecord& step : steps) done += step.calculation_status == 0;
        return done;
    }
    // The keys of the steps whose calculation was not done, in order.
    std::vector<double> steps_not_done() const {
        std::vector<double> keys;
        for (const StepRecord& step : steps)
            if (step.calculation_status != 0) keys.push_back(step.key);
        return keys;
    }
};

}  // namespace nxcouple
