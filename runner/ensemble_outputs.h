// What an ensemble writes beside its cases: the parameter table as taken, the
// Slurm job script, and the gathering of every case's status and results into
// ensemble_status.csv, ensemble_results.csv, the plots and report.html.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "ensemble.h"

namespace nxcouple {

// OUT/ensemble_parameters.csv: the case column, then the parameters, a row per case in the plan's order.
void write_parameter_table(const std::string& out, const EnsemblePlan& plan,
                           const std::vector<std::vector<std::string>>& rows);

struct SlurmJob {
    int limit;                         // tasks at once: the %LIMIT of --array
    std::string memory;                // --mem
    std::string time;                  // --time
    int max_array_size;                // the site's MaxArraySize; 0: ask scontrol, else 1001
    std::vector<std::string> options;  // further #SBATCH lines
};

// BadInput when a text would change what the job script's lines say: the
// output folder's path, --mem, --time and the further options go into its
// directives, which carry no quoting.
void check_slurm_options(const std::string& out, const std::string& memory, const std::string& time,
                         const std::vector<std::string>& options);

// Writes OUT/ensemble.sbatch for the cases to run (indices into the plan),
// makes its log folder, prints the sbatch commands and, with submit, runs
// them. Exit status as the ensemble's: 0, or 2 when sbatch refused.
int write_slurm_job(const std::string& out, const std::string& program, const EnsemblePlan& plan,
                    const std::vector<size_t>& to_run, const SlurmJob& job, bool submit, std::ostream& stream);

// Reads every case's status file (never the scheduler's word) and results,
// writes the tables, the plots and report.html, and prints the cases not done
// with the commands that rerun them. 0 when every case is done, else 1.
int collect(const std::string& out, std::ostream& stream);

}  // namespace nxcouple
