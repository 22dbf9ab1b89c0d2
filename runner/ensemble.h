// nxcouple ensemble: many couplings of one model, a case for each schedule,
// run side by side on this machine or as a Slurm array job, and their results
// gathered in one place.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace nxcouple {

// The whole subcommand: its options, then planning and running the cases, one
// case's run (--run-index) or the gathering of all (--collect). Exit status:
// 0 every case done, 1 some case not done, 2 bad input (nothing run).
int ensemble(int argc, const char* const* argv, std::ostream& out, std::ostream& error);

// ---- What the planning run leaves for each case's run and for the gathering ----

// OUT/ensemble.plan: the settings every case runs with and the cases in order.
struct PlannedCase {
    std::string name;
    std::string inputs_hash;  // of the model, the engine, the settings, the schedule and the parameters
};
struct EnsemblePlan {
    std::string model_folder;  // OUT/model: the model folder as the ensemble took it
    std::string model_file;    // its file name
    std::string engine;
    int resident = 0;
    double timeout = 0.0;
    bool fixed_polls = false;
    std::string plot;
    std::vector<std::string> parameter_names;  // the parameter table's columns after case
    std::vector<PlannedCase> cases;
};

// OUT/cases/CASE/status.txt, one "key=value" a line. Written under a working
// name and renamed into place: "running" before a case starts, its outcome
// once it has ended; so a case killed at any moment says "running", never "done".
struct CaseStatus {
    std::string state;  // "done", "not-done" (some step not done), "failed" (the run broke off), "running"
    int exit_code = -1;
    int steps_planned = 0;
    int steps_done = 0;
    int steps_not_done = 0;      // not done, or never reached
    std::string not_done_steps;  // their keys, ";" between
    double seconds = 0.0;
    std::string host;
    std::string started;  // UTC, ISO 8601
    std::string inputs_hash;
};

// The plan in OUT; BadInput when there is none.
EnsemblePlan read_plan(const std::string& out);

bool read_case_status(const std::string& path, CaseStatus& status);
bool write_case_status(const std::string& path, const std::string& case_name, const CaseStatus& status);

// "3,7-9,12": the indices, sorted, runs of three or more as ranges.
std::string array_ranges(const std::vector<size_t>& indices);

}  // namespace nxcouple
