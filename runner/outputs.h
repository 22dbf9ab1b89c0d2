// The files a run writes into its output folder: results.csv, summary.txt,
// results.svg, and the closing table on the terminal.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "output_file.h"
#include "run_record.h"

namespace nxcouple {

// A number as the outputs write it, with the digits its precision holds: 7
// significant digits for a value that is a float (the library's values
// mostly are), else the shortest text that reads back as the same double;
// "" for NaN.
std::string format_value(double value);

// The unit of every step time of a run: milliseconds unless a time shown
// reaches a second.
struct TimeUnit {
    double per_second;  // 1000 or 1
    const char* name;   // "ms" or "s"
};
TimeUnit time_unit_of(const RunRecord& run);
// "5.612 ms", "2.0021 s".
std::string time_text(double seconds, const TimeUnit& unit);

// "fast waits" or "fixed polls".
const char* wait_mode_name(const RunRecord& run);

// results.csv: one row per step and tap, written as the steps come so that a
// run stopped half way leaves the steps it did. Every write is checked
// (OutputFailed).
class ResultsTable {
public:
    ResultsTable(const std::string& path, const std::string& key_name);
    void write_step(double key, const std::vector<Tap>& taps, const StepOutcome& outcome);
    void close() { file_.close(); }
    // Every column name, in order.
    static std::vector<std::string> column_names(const std::string& key_name);

private:
    OutputFile file_;
};

// summary.txt's text, and the file written (OutputFailed when it cannot be).
std::string summary_text(const RunRecord& run);
void write_summary(const std::string& path, const RunRecord& run);

// The quantities that can be plotted: the result columns and the compressor power.
// -1 when the name is none of them.
int plotted_value(const std::string& column_name);
std::vector<std::string> default_plot();
// A text as it stands in SVG or HTML: &, <, > and " as their entities.
std::string markup_text(const std::string& text);

// results.svg: the run's taps in a group of panels per kind (wells, branches,
// nodes, compressors), a panel per quantity ("pressure of the wells"). Given a
// subject, every line of the run is that subject's (one tap across the cases
// of an ensemble, a case a line) and the panels are titled after it
// ("pressure of W1 across 12 cases"). OutputFailed when it cannot be written.
void write_plot(const std::string& path, const RunRecord& run, const std::vector<std::string>& quantities,
                const std::string& subject = "");

// A few lines for the terminal: the outcome and the steps not done, the wells
// and compressors at the last step done, the times.
void print_closing_table(std::ostream& out, const RunRecord& run);

}  // namespace nxcouple
