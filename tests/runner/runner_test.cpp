// The coupling runner: a whole run on the bundled example, a run whose
// calculations are not done, and bad input refused before anything runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "outputs.h"
#include "platform/platform.h"
#include "runner.h"
#include "schedule.h"
#include "support/environment.h"
#include "support/test_support.h"

namespace nxcouple {
namespace {

using nx::test::exists;
using nx::test::read_file;
using nx::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    std::istringstream stream(line);
    for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
    if (!line.empty() && line.back() == ',') cells.push_back("");
    return cells;
}

// Tags open and close in order, attributes are quoted, one root element.
bool well_formed_xml(const std::string& text, std::string& why) {
    std::vector<std::string> open;
    int roots = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
        size_t end = text.find('>', at);
        if (end == std::string::npos) return why = "a tag not closed", false;
        std::string tag = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag[0] == '?' || tag[0] == '!') continue;
        size_t quotes = 0;
        for (char c : tag) quotes += c == '"';
        if (quotes % 2 != 0) return why = "an attribute quote not closed: <" + tag + ">", false;
        if (tag[0] == '/') {
            if (open.empty() || open.back() != tag.substr(1))
                return why = "</" + tag.substr(1) + "> out of order", false;
            open.pop_back();
            continue;
        }
        std::string name = tag.substr(0, tag.find_first_of(" \t\n/"));
        if (open.empty()) ++roots;
        if (tag.back() != '/') open.push_back(name);
    }
    if (!open.empty()) return why = "<" + open.back() + "> never closed", false;
    if (roots != 1) return why = "not one root element", false;
    return true;
}

// The texts of the SVG's tick labels.
std::vector<std::string> tick_labels(const std::string& svg) {
    std::vector<std::string> labels;
    for (const char* kind : {"class=\"ylabel\">", "class=\"xlabel\">"})
        for (size_t at = svg.find(kind); at != std::string::npos; at = svg.find(kind, at + 1)) {
            size_t start = at + std::string(kind).size();
            labels.push_back(svg.substr(start, svg.find('<', start) - start));
        }
    return labels;
}

// The cells of a console line: texts at least two blanks apart.
std::vector<std::string> console_cells(const std::string& line) {
    std::vector<std::string> cells;
    size_t at = line.find_first_not_of(' ');
    while (at != std::string::npos) {
        size_t end = line.find("  ", at);
        cells.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? end : line.find_first_not_of(' ', end);
    }
    return cells;
}

// The significant digits of a number's text ("0.0078" has 2, "1.300000191" 10).
int significant_digits(const std::string& number) {
    std::string mantissa = number.substr(0, number.find_first_of("eE"));
    std::string digits;
    for (char c : mantissa)
        if (c >= '0' && c <= '9') digits += c;
    size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 1;
    size_t last = mantissa.find('.') == std::string::npos ? digits.size() - 1 : digits.find_last_not_of('0');
    return static_cast<int>(last - first + 1);
}

class Runner : public ::testing::Test {
protected:
    // The runner points NXLINK_LOG at its output folder; the setting ends with the test.
    nx::test::EnvironmentSetting log_{"NXLINK_LOG", ""};
    nx::test::TempDir dir_;
    std::ostringstream out_, error_;

    int run_with(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "nxcouple");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return run(static_cast<int>(argv.size()), argv.data(), out_, error_, false);
    }
    std::string out_file(const std::string& name) const { return dir_.file("out") + "/" + name; }
    // The path as the runner writes it, with the platform's separators.
    std::string native_out_file(const std::string& name) const {
        std::string path = dir_.file("out") + nx::platform::DIRECTORY_SEPARATOR + name;
        std::replace(path.begin(), path.end(), '/', nx::platform::DIRECTORY_SEPARATOR);
        return path;
    }
};

TEST_F(Runner, RunsTheBundledExampleInACopyAndWritesItsOutputs) {
    ASSERT_EQ(run_with({"--example", "--out", dir_.file("out")}), EXIT_ALL_DONE) << error_.str();

    // One row per step and tap: 8 steps; 6 branches (an inlet and an outlet
    // each), 5 wells and 7 nodes.
    std::vector<std::string> rows = lines_of(read_file(out_file("results.csv")));
    ASSERT_FALSE(rows.empty());
    std::vector<std::string> header = cells_of(rows[0]);
    EXPECT_EQ(header, ResultsTable::column_names("step"));
    EXPECT_EQ(rows.size(), 1u + 8u * 24u);
    int calculation_column = 4;
    ASSERT_EQ(header[calculation_column], "calculation_status");
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells = cells_of(rows[r]);
        ASSERT_EQ(cells.size(), header.size()) << rows[r];
        EXPECT_EQ(cells[calculation_column], "0") << rows[r];
    }
    // The export line's compressor answers at every step.
    int power_column = int(std::find(header.begin(), header.end(), "compressor_power_W") - header.begin());
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells = cells_of(rows[r]);
        if (cells[2] == "inlet" && cells[3] == "EXPORT") {
            EXPECT_GT(std::stod(cells[power_column]), 0.0);
        }
    }

    std::string why;
    std::string svg = read_file(out_file("results.svg"));
    EXPECT_TRUE(well_formed_xml(svg, why)) << why;
    // The unit is the axis's, scaled once for it: the ticks are plain numbers.
    for (const std::string& label : tick_labels(svg)) {
        ASSERT_FALSE(label.empty());
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(label.back()))) << label;
    }
    EXPECT_NE(svg.find("class=\"yaxis\">pressure, MPa</text>"), std::string::npos);
    EXPECT_EQ(svg.find("not done"), std::string::npos);
    std::string summary = read_file(out_file("summary.txt"));
    EXPECT_EQ(summary.find("Every calculation was done: 8 steps."), summary.find('\n') + 2) << summary;
    EXPECT_NE(summary.find("Calculations: 8 steps, 8 done, 0 not done"), std::string::npos) << summary;
    EXPECT_NE(summary.find("wait mode     fast waits"), std::string::npos) << summary;
    EXPECT_NE(summary.find("time limit    none"), std::string::npos) << summary;
    // Every time of the run in one unit: milliseconds, the steps being quick.
    for (const char* seconds : {" s,", " s\n"}) {
        size_t at = summary.find(seconds);
        EXPECT_FALSE(at != std::string::npos && at > 0 && std::isdigit(static_cast<unsigned char>(summary[at - 1])))
            << summary;
    }
    EXPECT_NE(read_file(out_file("nxlink.log")).find("Launching : "), std::string::npos);
    const std::string console = out_.str();
    EXPECT_NE(console.find("8 calculations done"), std::string::npos) << console;
    EXPECT_NE(console.find(" ms in the library, "), std::string::npos) << console;
    EXPECT_NE(console.find("(fast waits)"), std::string::npos) << console;
    // The wells' table: a header and five wells, seven cells each, at least
    // two blanks apart, and no float noise ("1.300000191"): at most the 7
    // digits a float holds.
    std::vector<std::string> table;
    bool in_table = false;
    for (const std::string& line : lines_of(console)) {
        if (line.rfind("  compressor ", 0) == 0) break;
        if (in_table) table.push_back(line);
        in_table = in_table || line.rfind("  wells at step 8:", 0) == 0;
    }
    ASSERT_EQ(table.size(), 6u) << console;
    for (size_t row = 0; row < table.size(); ++row) {
        std::vector<std::string> cells = console_cells(table[row]);
        ASSERT_EQ(cells.size(), 7u) << table[row];
        for (size_t c = 1; row > 0 && c < cells.size(); ++c) {
            if (cells[c] != "-") {
                EXPECT_LE(significant_digits(cells[c]), 7) << cells[c];
            }
        }
    }
    // The engine ran in the copy.
    EXPECT_TRUE(exists(out_file("example/FIELD.PNS")));
}

TEST_F(Runner, AStepNotDoneHasNoValuesAndIsMarkedEverywhere) {
    // A pressure that is not positive makes the engine's solve fail: steps 2 and 4 are not done.
    write_file(dir_.file("schedule.csv"),
               "step,well,pressure_Pa,gas_rate_sm3_per_s\n1,W1,,1.5\n2,W1,-5,1.4\n3,W1,,1.3\n4,W1,-5,1.2\n");
    EXPECT_EQ(run_with({"--example", "--schedule", dir_.file("schedule.csv"), "--out", dir_.file("out")}),
              EXIT_SOME_NOT_DONE)
        << error_.str();

    std::vector<std::string> rows = lines_of(read_file(out_file("results.csv")));
    ASSERT_EQ(rows.size(), 1u + 4u * 24u);
    std::vector<std::string> header = cells_of(rows[0]);
    size_t first_value = std::find(header.begin(), header.end(), "pressure_Pa") - header.begin();
    size_t get_status = std::find(header.begin(), header.end(), "get_status") - header.begin();
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells = cells_of(rows[r]);
        ASSERT_EQ(cells.size(), header.size()) << rows[r];
        bool not_done = cells[0] == "2" || cells[0] == "4";
        EXPECT_EQ(cells[4], not_done ? "1" : "0") << rows[r];
        if (not_done) {
            // Nothing of the last calculation passes for this step's values.
            for (size_t c = get_status; c < cells.size(); ++c) EXPECT_EQ(cells[c], "") << header[c] << ": " << rows[r];
        } else if (cells[2] == "well" && cells[3] == "W1") {
            EXPECT_NE(cells[first_value], "") << rows[r];
        }
    }

    // The summary names the steps not done before anything else.
    std::string summary = read_file(out_file("summary.txt"));
    size_t not_done = summary.find("NOT DONE: 2 of 4 calculations.");
    EXPECT_EQ(not_done, summary.find('\n') + 2) << summary;
    EXPECT_LT(summary.find("step 2: NXCALC status 1 (not done)"), summary.find("model ")) << summary;
    EXPECT_LT(summary.find("step 4: NXCALC status 1 (not done)"), summary.find("model ")) << summary;

    // The console: the steps, and the wells of the last step that has values.
    EXPECT_NE(out_.str().find("NOT DONE: step 2, 4; their values are left empty"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("wells at step 3 (the last step done):"), std::string::npos) << out_.str();

    // The plot: a mark and a dashed line at each step not done in each panel,
    // a legend entry, and W1's line broken around step 2 (two pieces: step
    // 1, and step 3 alone).
    std::string svg = read_file(out_file("results.svg"));
    std::string why;
    EXPECT_TRUE(well_formed_xml(svg, why)) << why;
    size_t first_panel_end = svg.find("class=\"title\">gas_rate_sm3_per_s");
    std::string first_panel = svg.substr(0, first_panel_end);
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(first_panel, "class=\"notdone-line\""), 2u);
    EXPECT_EQ(count(first_panel, "class=\"notdone\""), 3u);  // two steps and the legend
    EXPECT_EQ(count(first_panel, ">not done: no values</text>"), 1u);
    EXPECT_EQ(count(first_panel, "<polyline class=\"line\" stroke=\"#1f77b4\""), 2u) << first_panel;
}

TEST_F(Runner, ReportsCalculationsNotDoneAndRunsOn) {
    // A file that is there but no program: every calculation is not done.
    write_file(dir_.file("not-an-engine.exe"), "no program\n");
    write_file(dir_.file("schedule.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n2,W1,1.4\n");
    EXPECT_EQ(run_with({"--example", "--engine", dir_.file("not-an-engine.exe"), "--schedule",
                        dir_.file("schedule.csv"), "--out", dir_.file("out")}),
              EXIT_SOME_NOT_DONE)
        << error_.str();
    std::vector<std::string> rows = lines_of(read_file(out_file("results.csv")));
    ASSERT_EQ(rows.size(), 1u + 2u * 24u);
    for (size_t r = 1; r < rows.size(); ++r) {
        std::vector<std::string> cells = cells_of(rows[r]);
        EXPECT_EQ(cells[4], "1") << rows[r];
        EXPECT_EQ(cells[6], "") << rows[r];
    }
    std::string summary = read_file(out_file("summary.txt"));
    EXPECT_NE(summary.find("Calculations: 2 steps, 0 done, 2 not done"), std::string::npos) << summary;
    EXPECT_NE(summary.find("step 1: NXCALC status 1 (not done)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("step 2: NXCALC status 1 (not done)"), std::string::npos) << summary;
    // No engine ran: no log of it, and no NXGET asked that could have given anything.
    EXPECT_NE(summary.find("; the engine wrote no log\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Results: none asked; NXGET is not asked after a calculation not done"), std::string::npos)
        << summary;
    EXPECT_FALSE(exists(out_file("engine-logs")));
    EXPECT_NE(out_.str().find("0 calculations done, 2 not done"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("no calculation was done: no values to show"), std::string::npos) << out_.str();
}

TEST_F(Runner, BadScheduleIsNamedByLineAndColumnAndNothingRuns) {
    struct Case {
        const char* schedule;
        const char* message;
    } cases[] = {
        // A column that is missing has no position: the header's columns are named instead.
        {"step,gas_rate_sm3_per_s\n1,2.0\n", ":1: no well column in the header, whose columns are step, gas_rate"},
        {"well,gas_rate_sm3_per_s\nW1,2.0\n", ":1: no step or time_s column in the header, whose columns are well,"},
        {"step,well,presure_Pa\n1,W1,2.0\n", ":1: column 3 (presure_Pa): an unknown column"},
        {"step,well,,gas_rate_sm3_per_s\n", ":1: column 3: a blank column header"},
        {"step,well,well\n", ":1: column 3 (well): named twice"},
        {"step,time_s,well\n", ":1: column 2 (time_s): a schedule has either"},
        {"step,well,gas_rate_sm3_per_s\n1,W1,abc\n", ":2: column 3 (gas_rate_sm3_per_s): \"abc\" is not a finite"},
        {"step,well,gas_rate_sm3_per_s\n1,W1,2.0x\n", ":2: column 3 (gas_rate_sm3_per_s): \"2.0x\" is not"},
        {"step,well,temperature_K\n1,W1,inf\n", ":2: column 3 (temperature_K): \"inf\" is not a finite"},
        {"step,well,temperature_K\n1,W1,nan\n", ":2: column 3 (temperature_K): \"nan\" is not a finite"},
        {"step,well,pressure_Pa\n1,W1,1e999\n", ":2: column 3 (pressure_Pa): \"1e999\" is not a finite"},
        {"step,well\n1.5,W1\n", ":2: column 1 (step): \"1.5\" is not a step number"},
        {"time_s,well\n-1,W1\n", ":2: column 1 (time_s): \"-1\" is a negative time"},
        {"step,well\n,W1\n", ":2: column 1 (step): no value"},
        {"step,well\n1,\n", ":2: column 2 (well): no well named"},
        {"step,well\n2,W1\n1,W2\n", ":3: column 1 (step): 1 comes after 2 (line 2)"},
        {"step,well\n1,W1\n1,w1\n", ":3: column 2 (well): well \"w1\" is set twice in one step (line 2 too)"},
        {"step,well\n1,W1,3\n", ":2: column 3: more cells than the header names (2)"},
        {"step,well\n1,\"W1\n", ":2: column 2: a quote that is not closed"},
        {"step,well\n1,\"W1\"x\n", ":2: column 2: text after the closing quote"},
        {"step,well\n", ": the schedule has a header but no rows"},
        {"# only a comment\n\n", ": the schedule is empty"},
        // Known once the library has read the model, which it does without running the engine.
        {"step,well\n1,W1\n2,W9\n", ":3: column 2 (well): unknown well \"W9\"; the model's wells are SEP, W1, W2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.schedule);
        std::string schedule = dir_.file("schedule.csv");
        write_file(schedule, c.schedule);
        error_.str("");
        EXPECT_EQ(run_with({"--example", "--schedule", schedule, "--out", dir_.file("out")}), EXIT_BAD_INPUT);
        EXPECT_NE(error_.str().find(schedule + std::string(c.message)), std::string::npos) << error_.str();
        EXPECT_FALSE(exists(out_file("results.csv")));
        // Nothing ran: no log, no engine's files beside the model.
        EXPECT_FALSE(exists(out_file("nxlink.log")));
        EXPECT_FALSE(exists(out_file("example/FIELD.PNS")));
        EXPECT_FALSE(exists(out_file("example/FIELD.LOG")));
    }
}

TEST_F(Runner, FixedPollsAndTheTimeLimitReachTheLibraryAndTheSummary) {
    write_file(dir_.file("schedule.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n");
    ASSERT_EQ(run_with({"--example", "--schedule", dir_.file("schedule.csv"), "--fixed-polls", "--timeout", "30",
                        "--out", dir_.file("out")}),
              EXIT_ALL_DONE)
        << error_.str();
    std::string summary = read_file(out_file("summary.txt"));
    EXPECT_NE(summary.find("wait mode     fixed polls (--fixed-polls)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("time limit    30 s for the engine to answer a calculation"), std::string::npos) << summary;
    EXPECT_NE(out_.str().find("(fixed polls)"), std::string::npos) << out_.str();
    // The fixed polls sleep whole seconds in the host's call: the times are in seconds.
    EXPECT_NE(out_.str().find(" s in the library, "), std::string::npos) << out_.str();
}

TEST(FormatValue, WritesTheDigitsItsPrecisionHolds) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {static_cast<double>(1.3f), "1.3"},  // a float: the 7 digits it holds, not 1.300000191
        {static_cast<double>(339.65f), "339.65"},
        {static_cast<double>(0.60000014f), "0.6000001"},
        {static_cast<double>(9626105.0f), "9626105"},
        {1.0 / 3.0, "0.3333333333333333"},  // a double keeps its digits
        {0.1, "0.1"},
        {0.0, "0"},
        {-2.5e-5, "-2.5e-05"},
        {std::numeric_limits<double>::quiet_NaN(), ""},  // no value: an empty cell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(format_value(c.value), c.text);
    }
}

TEST_F(Runner, AModelWithoutWellsIsRefusedWithWhatTheLibrarySaid) {
    write_file(dir_.file("FIELD.TNT"), "branch name=B start=A end=C\n");
    write_file(dir_.file("schedule.csv"), "step,well\n1,W1\n");
    EXPECT_EQ(run_with({"--model", dir_.file("FIELD.TNT"), "--engine", dir_.file("schedule.csv"), "--schedule",
                        dir_.file("schedule.csv"), "--out", dir_.file("out")}),
              EXIT_BAD_INPUT);
    EXPECT_NE(error_.str().find("unknown well \"W1\"; the model's wells are none; the library said:\n  WARNING : NO "),
              std::string::npos)
        << error_.str();
    // Not the engine the check runs without.
    EXPECT_EQ(error_.str().find("Application not found"), std::string::npos) << error_.str();
    EXPECT_FALSE(exists(out_file("nxlink.log")));
}

TEST_F(Runner, BadOptionsAreRefusedBeforeAnythingRuns) {
    std::string schedule = dir_.file("schedule.csv");
    write_file(schedule, "step,well\n1,W1\n");
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--example", "--engine", dir_.file("no-engine")}, "engine program not found: "},
        {{"--model", dir_.file("NO.TNT"), "--engine", schedule, "--schedule", schedule}, "model not found: "},
        {{"--engine", schedule, "--schedule", schedule}, "no model: give --model"},
        {{"--example", "--schedule", dir_.file("none.csv")}, "schedule not found: "},
        {{"--example", "--plot", "pressure"}, "--plot: unknown quantity \"pressure\""},
        {{"--example", "--resident", "-1"}, "--resident"},
        {{"--example", "--timeout", "-1"}, "--timeout"},
        {{"--example", "--timeout", "soon"}, "--timeout"},
        {{"--example", "--no-such-option"}, "--no-such-option"},
        {{"--example", "--model", schedule}, "--model excludes --example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--out", dir_.file("out")});
        error_.str("");
        EXPECT_EQ(run_with(arguments), EXIT_BAD_INPUT);
        EXPECT_NE(error_.str().find(c.message), std::string::npos) << error_.str();
        EXPECT_FALSE(exists(out_file("example")));
    }
}

TEST(Schedule, ReadsQuotedNamesCommentsAndEmptyCellsAsNotGiven) {
    nx::test::TempDir dir;
    std::string path = dir.file("schedule.csv");
    // A spreadsheet's file: a byte-order mark, CRLF line ends, a quoted name.
    write_file(path,
               "\xEF\xBB\xBF# values in SI units\r\n"
               "Time_s , well, Gas_Rate_sm3_per_s,pressure_Pa\r\n"
               "\r\n"
               "0, \"Well 3\" ,1.5,\r\n"
               "0,W1,,2e6\r\n"
               "3600,\"W \"\"one\"\", two\",0.5\r\n");
    Schedule schedule = read_schedule(path);
    EXPECT_TRUE(schedule.by_time);
    ASSERT_EQ(schedule.steps.size(), 2u);
    ASSERT_EQ(schedule.steps[0].settings.size(), 2u);
    const WellSetting& well_3 = schedule.steps[0].settings[0];
    EXPECT_EQ(well_3.well, "Well 3");
    EXPECT_EQ(well_3.line, 4);
    EXPECT_EQ(well_3.values[GAS_RATE], 1.5);
    EXPECT_TRUE(std::isnan(well_3.values[PRESSURE]));
    EXPECT_TRUE(std::isnan(well_3.values[TEMPERATURE]));
    EXPECT_EQ(schedule.steps[0].settings[1].values[PRESSURE], 2e6);
    EXPECT_EQ(schedule.steps[1].key, 3600.0);
    EXPECT_EQ(schedule.steps[1].settings[0].well, "W \"one\", two");
}

TEST_F(Runner, AStepNotDoneKeepsTheEngineLogOfThatStepAndSaysWhy) {
    // The stand-in engine refuses a pressure that is not positive and exits
    // with an error: step 2 alone is not done. SEP is the example's sink.
    write_file(dir_.file("schedule.csv"),
               "step,well,pressure_Pa,gas_rate_sm3_per_s\n"
               "1,W1,,1.5\n2,W1,-5,1.4\n2,SEP,4e6,\n3,W1,,1.3\n");
    ASSERT_EQ(run_with({"--example", "--schedule", dir_.file("schedule.csv"), "--out", dir_.file("out")}),
              EXIT_SOME_NOT_DONE)
        << error_.str();

    // The engine's own log of step 2, which step 3 overwrote beside the model.
    std::string kept = native_out_file("engine-logs/step-2.log");
    ASSERT_TRUE(exists(kept));
    EXPECT_NE(read_file(kept).find("out of range: -5"), std::string::npos) << read_file(kept);
    EXPECT_EQ(read_file(out_file("example/FIELD.LOG")).find("out of range"), std::string::npos);
    EXPECT_FALSE(exists(out_file("engine-logs/step-1.log")));
    EXPECT_FALSE(exists(out_file("engine-logs/step-3.log")));

    // The reason is what the library's log gave for the step: its problems
    // (code 9), without their time stamps.
    std::string summary = read_file(out_file("summary.txt"));
    const std::string prefix = "  step 2: NXCALC status 1 (not done): ";
    size_t at = summary.find(prefix);
    ASSERT_NE(at, std::string::npos) << summary;
    std::string line = summary.substr(at, summary.find('\n', at) - at);
    std::string reason = line.substr(prefix.size(), line.find("; the engine's log: ") - prefix.size());
    EXPECT_TRUE(reason.rfind("ERROR : ", 0) == 0 || reason.rfind("WARNING : ", 0) == 0) << line;
    EXPECT_EQ(reason.find("Current time is"), std::string::npos) << line;
    EXPECT_NE(read_file(out_file("nxlink.log")).find(reason.substr(0, reason.find(';'))), std::string::npos);
    EXPECT_NE(line.find("; the engine's log: " + kept), std::string::npos) << line;
    EXPECT_NE(out_.str().find("    step 2: " + reason + "\n      the engine's log: " + kept + "\n"), std::string::npos)
        << out_.str();

    // The sink's row is taken and sets nothing: said before the run and in the summary.
    std::string warning = dir_.file("schedule.csv") + ":4: well \"SEP\" is a sink, which takes no values: its 1 row";
    EXPECT_NE(error_.str().find("nxcouple: warning: " + warning), std::string::npos) << error_.str();
    EXPECT_NE(summary.find("Warnings:\n  " + warning), std::string::npos) << summary;
    // A summary that agrees with itself: the tap results of the two steps done
    // (the sink has no connected branch, so no results of its own).
    EXPECT_NE(summary.find("Results: 46 of 48 tap results given (2 with NXGET status other than 0"), std::string::npos)
        << summary;
}

TEST_F(Runner, AnOutputThatCannotBeWrittenBreaksTheRunOffWithItsNameAndReason) {
    write_file(dir_.file("schedule.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n");
    for (const char* output : {"results.csv", "summary.txt", "results.svg", "nxlink.log"}) {
        SCOPED_TRACE(output);
        std::filesystem::remove_all(dir_.file("out"));
        std::filesystem::create_directories(out_file(output));
        out_.str("");
        error_.str("");
        EXPECT_EQ(run_with({"--example", "--schedule", dir_.file("schedule.csv"), "--out", dir_.file("out")}),
                  EXIT_RUN_FAILED);
        std::string path = native_out_file(output);
        size_t named = error_.str().find("nxcouple: the run broke off: cannot write " + path + ": ");
        ASSERT_NE(named, std::string::npos) << error_.str();
        EXPECT_GT(error_.str().find('\n', named), named + 60) << "no reason: " << error_.str();
        // Nothing claims an output that is not there.
        EXPECT_EQ(out_.str().find(path), std::string::npos) << out_.str();
    }
}

TEST_F(Runner, LeavesNoCheckLogAnywhereButWhileItChecks) {
    // A temporary folder of the test's own, where nothing may be left.
    std::filesystem::create_directories(dir_.file("tmp"));
    nx::test::EnvironmentSetting tmpdir("TMPDIR", dir_.file("tmp")), tmp("TMP", dir_.file("tmp")),
        temp("TEMP", dir_.file("tmp"));
    std::error_code ignored;
    auto check_logs = [&] {
        std::vector<std::string> found;
        for (const std::string& folder : {dir_.file("tmp"), dir_.file("out")})
            for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
                if (entry.path().filename().string().find("nxcouple") != std::string::npos)
                    found.push_back(entry.path().string());
        return found;
    };
    write_file(dir_.file("good.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n");
    write_file(dir_.file("bad.csv"), "step,well,gas_rate_sm3_per_s\n1,W9,1.5\n");
    // A log a killed run left in the output folder is not taken for this run's.
    std::filesystem::create_directories(dir_.file("out"));
    write_file(out_file("nxcouple-check.log"), "2026-01-01 00:00:00 [9 1 1] ERROR : a killed run's line\n");
    EXPECT_EQ(run_with({"--example", "--schedule", dir_.file("bad.csv"), "--out", dir_.file("out")}), EXIT_BAD_INPUT);
    EXPECT_EQ(error_.str().find("a killed run's line"), std::string::npos) << error_.str();
    // The library logged the check into the output folder: a run killed
    // meanwhile leaves its check log there, and nowhere else.
    char check_log[1024];
    ASSERT_TRUE(nx::platform::environment_variable("NXLINK_LOG", check_log, sizeof check_log));
    EXPECT_EQ(std::string(check_log), native_out_file("nxcouple-check.log"));
    EXPECT_EQ(run_with({"--example", "--schedule", dir_.file("good.csv"), "--out", dir_.file("out")}), EXIT_ALL_DONE)
        << error_.str();
    EXPECT_EQ(check_logs(), std::vector<std::string>());
}

TEST_F(Runner, ShowsProgressAsPlainLinesOffATerminalAndOverItselfOnOne) {
    write_file(dir_.file("schedule.csv"), "step,well,pressure_Pa\n1,W1,\n2,W1,-5\n3,W1,\n");
    struct Case {
        bool terminal;
        bool quiet;
        std::vector<std::string> shown, not_shown;
    } cases[] = {
        // A batch job's log: the first and last steps and each step not done, whatever the time.
        {false,
         false,
         {"starting: the library reads the model and runs a first calculation\n", "\nstep 1 of 3: done in ",
          " ms; elapsed 0:0", ", left about 0:0", "\nstep 2 of 3: NOT DONE in ", "\nstep 3 of 3: done in ",
          "\n3 steps in 0:0"},
         {"\r"}},
        {true,
         false,
         {"\rstep 1 of 3  elapsed 0:00", "\rstep 3 of 3  elapsed 0:0", "  left about ", "3 steps in "},
         {"step 1 of 3: done", "NOT DONE in"}},
        {false, true, {}, {"step", "starting"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal ? "terminal" : "no terminal") + (c.quiet ? ", quiet" : ""));
        error_.str("");
        std::vector<std::string> arguments = {"nxcouple", "--example",     "--schedule", dir_.file("schedule.csv"),
                                              "--out",    dir_.file("out")};
        if (c.quiet) arguments.push_back("--quiet");
        std::vector<const char*> argv;
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        EXPECT_EQ(run(static_cast<int>(argv.size()), argv.data(), out_, error_, c.terminal), EXIT_SOME_NOT_DONE);
        std::string shown = "\n" + error_.str();
        for (const std::string& text : c.shown) EXPECT_NE(shown.find(text), std::string::npos) << text << shown;
        for (const std::string& text : c.not_shown) EXPECT_EQ(shown.find(text), std::string::npos) << text << shown;
    }
}

TEST_F(Runner, EverySubcommandIsInTheHelpAndHasItsOwn) {
    EXPECT_EQ(run_with({"--help"}), EXIT_ALL_DONE);
    EXPECT_NE(out_.str().find("Subcommands:\n  replay "), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("--quiet"), std::string::npos) << out_.str();
    out_.str("");
    EXPECT_EQ(run_with({"replay", "--help"}), EXIT_ALL_DONE);
    EXPECT_NE(out_.str().find("nxcouple replay"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("--rtol"), std::string::npos) << out_.str();
    EXPECT_EQ(out_.str().find("--schedule"), std::string::npos) << out_.str();
    // A subcommand takes its own options, not a run's.
    EXPECT_EQ(run_with({"--resident", "2", "replay", dir_.file("rec")}), EXIT_BAD_INPUT);
    EXPECT_NE(error_.str().find("--resident is an option of a run, not of replay"), std::string::npos) << error_.str();
    error_.str("");
    EXPECT_EQ(run_with({"replay", dir_.file("no-such-recording")}), 2);
    EXPECT_NE(error_.str().find("nxcouple replay: "), std::string::npos) << error_.str();
}

// The recording is asked for when the library is loaded: nxcouple runs as a
// program of its own, with NXLINK_RECORD set.
TEST_F(Runner, NamesTheFolderTheLibraryRecordsIntoOrWhyItRecordsNone) {
#if defined(_WIN32)
    std::string program = nx::test::bin_dir() + "\\nxcouple.exe";
#else
    std::string program = nx::test::bin_dir() + "/nxcouple";
#endif
    write_file(dir_.file("schedule.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n");
    std::filesystem::create_directories(dir_.file("rec"));
    struct Case {
        std::string record, console, summary;
    } cases[] = {
        // A name that is taken: the next numbered folder, named.
        {dir_.file("rec"), "the library records the coupling into " + dir_.file("rec") + "-2",
         "recorded into " + dir_.file("rec") + "-2\n"},
        {dir_.file("none") + nx::platform::DIRECTORY_SEPARATOR + "rec",
         "nxcouple: WARNING : No recording: its folder cannot be made: ", "recording     none: WARNING : No recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        nx::test::EnvironmentSetting record("NXLINK_RECORD", c.record);
        std::filesystem::remove_all(dir_.file("out"));
        std::string command = "\"\"" + program + "\" --example --schedule \"" + dir_.file("schedule.csv") +
                              "\" --out \"" + dir_.file("out") + "\" > \"" + dir_.file("console.txt") + "\" 2>&1\"";
#if !defined(_WIN32)
        command = command.substr(1, command.size() - 2);  // cmd takes the whole command in quotes, sh not
#endif
        std::system(command.c_str());
        std::string console = read_file(dir_.file("console.txt"));
        EXPECT_NE(console.find(c.console), std::string::npos) << console;
        std::string summary = read_file(out_file("summary.txt"));
        EXPECT_NE(summary.find(c.summary), std::string::npos) << summary;
    }
}

TEST(Plot, LabelsEachAxisWithItsScaledUnit) {
    struct Case {
        const char* quantity;
        double value;  // the largest plotted
        const char* label;
    } cases[] = {
        {"pressure_Pa", 8.2e6, "pressure, MPa"},
        {"pressure_Pa", 950.0, "pressure, Pa"},
        {"compressor_power_W", 1.4e6, "compressor power, MW"},
        {"compressor_power_W", 52000.0, "compressor power, kW"},
        {"temperature_K", 340.0, "temperature, K"},
        // No prefix on a rate: a factor instead.
        {"gas_rate_sm3_per_s", 1.5, "gas rate, sm3/s"},
        {"gas_rate_sm3_per_s", 45000.0, "gas rate, 1000 sm3/s"},
        {"mass_rate_kg_per_s", 12.0, "mass rate, kg/s"},
        {"co2_by_mass", 0.02, "co2 by mass, fraction"},
        {"property_7", 3.0, "property 7"},
    };
    nx::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " " + c.label);
        RunRecord run;
        run.key_name = "time_s";
        bool power = plotted_value(c.quantity) == POWER_VALUE;
        run.taps = {{power ? 1001 : 3001, power ? BRANCH_INLET : WELL, "T"}};
        for (double key : {0.0, 43200.0, 86400.0}) {
            StepRecord step;
            step.key = key;
            step.calculation_status = 0;
            TapValues values;
            values.fill(NAN);
            values[plotted_value(c.quantity)] = c.value * (0.5 + key / 172800.0);
            step.taps.push_back(values);
            run.steps.push_back(step);
        }
        write_plot(dir.file("plot.svg"), run, {c.quantity});
        std::string svg = read_file(dir.file("plot.svg"));
        EXPECT_NE(svg.find(std::string("class=\"yaxis\">") + c.label + "</text>"), std::string::npos) << svg;
        // A day of seconds reads as hours.
        EXPECT_NE(svg.find("class=\"axis\">time, h</text>"), std::string::npos);
        for (const std::string& label : tick_labels(svg))
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(label.back()))) << label;
    }
}

}  // namespace
}  // namespace nxcouple
