// The coupling runner: a whole run on the bundled example, a run whose
// calculations are not done, and bad input refused before anything runs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "outputs.h"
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
            if (open.empty() || open.back() != tag.substr(1)) return why = "</" + tag.substr(1) + "> out of order", false;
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
    EXPECT_TRUE(well_formed_xml(read_file(out_file("results.svg")), why)) << why;
    std::string summary = read_file(out_file("summary.txt"));
    EXPECT_NE(summary.find("Calculations: 8 steps, 8 done, 0 not done"), std::string::npos) << summary;
    EXPECT_NE(read_file(out_file("nxlink.log")).find("Launching : "), std::string::npos);
    EXPECT_NE(out_.str().find("8 calculations done"), std::string::npos) << out_.str();
    // The engine ran in the copy.
    EXPECT_TRUE(exists(out_file("example/FIELD.PNS")));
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
    for (size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(cells_of(rows[r])[4], "1") << rows[r];
    std::string summary = read_file(out_file("summary.txt"));
    EXPECT_NE(summary.find("Calculations: 2 steps, 0 done, 2 not done"), std::string::npos) << summary;
    EXPECT_NE(summary.find("step 1: NXCALC status 1 (not done)"), std::string::npos) << summary;
    EXPECT_NE(summary.find("step 2: NXCALC status 1 (not done)"), std::string::npos) << summary;
    EXPECT_NE(out_.str().find("0 calculations done, 2 not done"), std::string::npos) << out_.str();
}

TEST_F(Runner, BadScheduleIsNamedByLineAndColumnAndNothingRuns) {
    struct Case {
        const char* schedule;
        const char* message;
    } cases[] = {
        {"step,gas_rate_sm3_per_s\n1,2.0\n", ":1: column 3: no well column"},
        {"well,gas_rate_sm3_per_s\nW1,2.0\n", ":1: column 3: no step or time_s column"},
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
        // Known only once the library has read the model: still before any step.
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
    }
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

}  // namespace
}  // namespace nxcouple
