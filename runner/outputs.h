// The files a run writes into its output folder: results.csv, summary.txt,
// results.svg, and the closing table on the terminal.
#pragma once

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "run_record.h"

namespace nxcouple {

// A number as the outputs write it; "" for NaN.
std::string format_value(double value);

// results.csv: one row per step and tap, written as the steps come so that a
// run stopped half way leaves the steps it did.
class ResultsTable {
public:
    ResultsTable(const std::string& path, const std::string& key_name);
    bool good() const { return static_cast<bool>(file_); }
    void write_step(double key, const std::vector<Tap>& taps, const StepOutcome& outcome);
    // Every column name, in order.
    static std::vector<std::string> column_names(const std::string& key_name);

private:
    std::ofstream file_;
};

void write_summary(const std::string& path, const RunRecord& run);

// The quantities that can be plotted: the result columns and the compressor power.
// -1 when the name is none of them.
int plotted_value(const std::string& column_name);
std::vector<std::string> default_plot();
void write_plot(const std::string& path, const RunRecord& run, const std::vector<std::string>& quantities);

// A few lines for the terminal: the outcome, the wells and compressors at the last step, the times.
void print_closing_table(std::ostream& out, const RunRecord& run);

}  // namespace nxcouple
