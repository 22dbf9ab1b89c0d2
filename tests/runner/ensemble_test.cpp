// nxcouple ensemble: a local ensemble with a bad case, its status files and
// tables, a resume that reruns only the mended case, every problem of the
// input named before any case runs, and a case killed while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child/child_program.h"
#include "ensemble.h"
#include "platform/platform.h"
#include "runner.h"
#include "support/environment.h"
#include "support/test_support.h"
#include "system.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace nxcouple {
namespace {

namespace fs = std::filesystem;
using nx::test::exists;
using nx::test::read_file;
using nx::test::write_file;

// Splits at each newline and drops it. A closing newline adds no empty last line, text without one
// still gives its last line, and empty text gives an empty list, so the row counts below are
// counts of the lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Splits each line at its first equals sign, so a value may hold further ones. A line without one
// is passed over, and a name that comes twice keeps its last value. Read with operator[], a field
// that is not in the file comes back as an empty string.
std::map<std::string, std::string> status_of(const std::string& path) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : lines_of(read_file(path))) {
        size_t equals = line.find('=');
        if (equals != std::string::npos) fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// Three steps of W1; a pressure that is not positive makes the engine's solve fail.
const char GOOD_SCHEDULE[] = "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n2,W1,1.4\n3,W1,1.3\n";
// Only step 2 has a pressure. The empty cells in steps 1 and 3 leave those steps with their gas
// rate alone, so exactly one step in the middle fails: 2 of 3 done, and step 2 listed as not done.
const char BAD_SCHEDULE[] = "step,well,pressure_Pa,gas_rate_sm3_per_s\n1,W1,,1.5\n2,W1,-5,1.4\n3,W1,,1.3\n";

// Each test gets its own temporary folder with a model, a folder for the case schedules and, once
// a run has made it, the output folder. The two streams stand in for the console, so that a test
// can look for what the command says to its user.
class Ensemble : public ::testing::Test {
protected:
    nx::test::EnvironmentSetting log_{"NXLINK_LOG", ""};
    nx::test::TempDir dir_;
    std::ostringstream out_, error_;

    // The cases folder starts out empty: each test writes the schedules it needs, and the file
    // name without .csv becomes the name of the case.
    void SetUp() override {
        fs::create_directories(dir_.file("model"));
        fs::copy_file(nx::test::example_network_dir() + "/FIELD.TNT", dir_.file("model") + "/FIELD.TNT");
        fs::create_directories(dir_.file("cases"));
    }
    // Calls the command's entry point inside the test process and returns its exit code. The
    // streams are emptied first, so a search finds only what the latest run said. The arguments
    // come by value: the command word is added to a copy, and a test can pass its own list again
    // for a second run.
    int ensemble_with(std::vector<std::string> arguments) {
        out_.str("");
        error_.str("");
        arguments.insert(arguments.begin(), "ensemble");
        std::vector<const char*> argv;
        // The pointers lead into the strings of the list, so they are collected only after the
        // command word is in. An insertion later on could move the strings and leave the pointers
        // dangling.
        for (const std::string& argument : arguments) argv.push_back(argument.c_str());
        return ensemble(static_cast<int>(argv.size()), argv.data(), out_, error_);
    }
    // The start of every command line built here. Callers append their options and put the output
    // folder last, which the resume below relies on.
    std::vector<std::string> model_and_engine(const std::string& engine = nx::test::standin_engine()) const {
        return {"--model", dir_.file("model") + "/FIELD.TNT", "--engine", engine};
    }
    std::string out() const { return dir_.file("out"); }
    // Holds for runs that write into out(). The Slurm test uses two output folders of its own and
    // builds its paths itself.
    std::string case_file(const std::string& name, const std::string& file) const {
        return out() + "/cases/" + name + "/" + file;
    }
};

TEST_F(Ensemble, LocalRunKeepsABadCaseApartAndResumeRerunsOnlyItOnceMended) {
    write_file(dir_.file("cases") + "/north.csv", GOOD_SCHEDULE);
    write_file(dir_.file("cases") + "/south.csv", BAD_SCHEDULE);
    write_file(dir_.file("cases") + "/west.csv", GOOD_SCHEDULE);
    // The rows stand in another order than the case names, and one value holds a comma within
    // quotes. The tables checked below must follow the order north, south, west, and must quote
    // that value again.
    write_file(dir_.file("parameters.csv"), "case,porosity,region\nwest,0.2,\"W, low\"\nnorth,0.25,N\nsouth,0.3,S\n");
    std::vector<std::string> arguments = model_and_engine();
    arguments.insert(arguments.end(), {"--cases", dir_.file("cases"), "--parameters", dir_.file("parameters.csv"),
                                       "--jobs", "2", out()});
    ASSERT_EQ(ensemble_with(arguments), EXIT_SOME_NOT_DONE) << error_.str() << out_.str();
    EXPECT_NE(out_.str().find("3 cases: 2 done, 1 not done"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("not done: south (not-done, exit 1, 2 of 3 steps done"), std::string::npos) << out_.str();

    const struct {
        const char* name;
        const char* state;
        const char* steps_done;
        const char* not_done_steps;
    } expected[] = {{"north", "done", "3", ""}, {"south", "not-done", "2", "2"}, {"west", "done", "3", ""}};
    // The exit code follows from the state: 0 for a done case, 1 for south. All three cases plan 3
    // steps, since a failed step does not end the schedule: south goes on to step 3 after step 2
    // fails.
    for (const auto& row : expected) {
        SCOPED_TRACE(row.name);
        auto status = status_of(case_file(row.name, "status.txt"));
        EXPECT_EQ(status["state"], row.state);
        EXPECT_EQ(status["exit_code"], std::string(row.state) == "done" ? "0" : "1");
        EXPECT_EQ(status["steps_planned"], "3");
        EXPECT_EQ(status["steps_done"], row.steps_done);
        EXPECT_EQ(status["not_done_steps"], row.not_done_steps);
        EXPECT_FALSE(status["host"].empty());
        EXPECT_EQ(status["inputs_hash"].size(), 16u);
        // The case ran in its own copy of the model, which it left as it found it.
        EXPECT_EQ(read_file(case_file(row.name, "model/FIELD.TNT")), read_file(dir_.file("model") + "/FIELD.TNT"));
        EXPECT_FALSE(exists(case_file(row.name, "model/FIELD.TNB")));
        EXPECT_TRUE(exists(case_file(row.name, "results.csv")));
    }

    // The case and its parameters first, then the runner's own rows, case by case.
    std::vector<std::string> results = lines_of(read_file(out() + "/ensemble_results.csv"));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].rfind("case,porosity,region,step,tap_id,tap_type,tap_name,calculation_status,", 0), 0u);
    std::vector<std::string> runner_rows = lines_of(read_file(case_file("north", "results.csv")));
    // The header stands once, and each case adds its rows without its own header. If the table of
    // north has a header and n rows, the whole has 1 + 3n lines. This also requires south to give
    // as many rows as north, its failed step included.
    ASSERT_EQ(results.size(), 1 + 3 * (runner_rows.size() - 1));
    EXPECT_EQ(results[1], "north,0.25,N," + runner_rows[1]);
    EXPECT_EQ(results.back(), "west,0.2,\"W, low\"," + lines_of(read_file(case_file("west", "results.csv"))).back());
    std::vector<std::string> status_rows = lines_of(read_file(out() + "/ensemble_status.csv"));
    ASSERT_EQ(status_rows.size(), 4u);
    EXPECT_EQ(status_rows[0].rfind("case,porosity,region,state,exit_code,steps_planned,steps_done,", 0), 0u);
    // Row 0 is the header and row 1 is north, so row 2 is south. After its parameters come the
    // state, exit code 1, 3 steps planned and 2 done.
    EXPECT_EQ(status_rows[2].rfind("south,0.3,S,not-done,1,3,2,1,2,", 0), 0u) << status_rows[2];

    // Kept from before the resume and compared whole after it, to show that a case already done is
    // left as it was while south runs again.
    const std::string north_status = read_file(case_file("north", "status.txt"));
    write_file(dir_.file("cases") + "/south.csv", GOOD_SCHEDULE);
    // The output folder is the last argument, so the option goes in just before it. The list keeps
    // the option for the third run below, which is a resume too.
    arguments.insert(arguments.end() - 1, "--resume");
    ASSERT_EQ(ensemble_with(arguments), EXIT_ALL_DONE) << error_.str() << out_.str();
    EXPECT_NE(out_.str().find("3 cases checked; 1 to run"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("3 cases: 3 done, 0 not done"), std::string::npos) << out_.str();
    EXPECT_EQ(read_file(case_file("north", "status.txt")), north_status);
    EXPECT_EQ(status_of(case_file("south", "status.txt"))["state"], "done");

    // A changed input reruns a case that was done.
    write_file(dir_.file("parameters.csv"), "case,porosity,region\nwest,0.21,\"W, low\"\nnorth,0.25,N\nsouth,0.3,S\n");
    ASSERT_EQ(ensemble_with(arguments), EXIT_ALL_DONE) << error_.str() << out_.str();
    EXPECT_NE(out_.str().find("3 cases checked; 1 to run"), std::string::npos) << out_.str();
}

// Every problem of every case at once, and no case run.
TEST_F(Ensemble, EveryProblemIsNamedBeforeAnyCaseRuns) {
    write_file(dir_.file("cases") + "/good.csv", GOOD_SCHEDULE);
    write_file(dir_.file("cases") + "/stranger.csv", "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n2,W9,1.4\n");
    write_file(dir_.file("cases") + "/typo.csv", "step,well,gas_rate_sm3_per_s\n1,W1,1.5x\n");
    write_file(dir_.file("cases") + "/two words.csv", GOOD_SCHEDULE);
    // Wrong in both directions: a row for a case that does not exist, and cases such as stranger
    // that have no row.
    write_file(dir_.file("parameters.csv"), "case,porosity\ngood,0.2\nnowhere,0.3\n");
    std::vector<std::string> arguments = model_and_engine();
    arguments.insert(arguments.end(),
                     {"--cases", dir_.file("cases"), "--parameters", dir_.file("parameters.csv"), out()});
    ASSERT_EQ(ensemble_with(arguments), EXIT_BAD_INPUT) << out_.str();
    const std::string said = error_.str();
    for (const char* expected : {
             "no case was run",
             "stranger.csv:3: column 2 (well): unknown well \"W9\"; the model's wells are ",
             "typo.csv:2: column 3 (gas_rate_sm3_per_s): \"1.5x\" is not a finite number",
             "case name \"two words\" cannot name a folder",
             "parameters.csv:3: column 1 (case): \"nowhere\" is no case of the ensemble",
             "parameters.csv: case \"stranger\" has no row",
         })
        EXPECT_NE(said.find(expected), std::string::npos) << expected << "\nin:\n" << said;
    // A status file would mean that a case had been started. Even the good case must have none,
    // since one bad case holds back the whole ensemble.
    for (const char* name : {"good", "stranger", "typo"}) EXPECT_FALSE(exists(case_file(name, "status.txt"))) << name;

    // A deep output folder takes the model past what the library takes.
    std::vector<std::string> deep = model_and_engine();
    // The folder name alone has 200 characters, which file systems commonly accept. With its slash
    // and /cases/good/model/FIELD.TNT the path comes to 1 + 200 + 27 = 228, so the path of the
    // temporary folder in front always takes it past the limit.
    deep.insert(deep.end(), {"--cases", dir_.file("cases"), dir_.file(std::string(200, 'd'))});
    // With the faulty schedules gone and no parameters file given, the length of the path is the
    // only problem left to report.
    fs::remove(dir_.file("cases") + "/two words.csv");
    fs::remove(dir_.file("cases") + "/stranger.csv");
    fs::remove(dir_.file("cases") + "/typo.csv");
    ASSERT_EQ(ensemble_with(deep), EXIT_BAD_INPUT);
    EXPECT_NE(error_.str().find("case good: its model path "), std::string::npos) << error_.str();
    EXPECT_NE(error_.str().find("more than the 228 the library takes"), std::string::npos) << error_.str();
}

// One schedule with a case column gives a case per name, each schedule keeping
// the lines of the file given.
TEST_F(Ensemble, ScheduleWithACaseColumnGivesACasePerName) {
    write_file(dir_.file("all.csv"),
               "# two cases\ncase,step,well,gas_rate_sm3_per_s\nlow,1,W1,1.0\nhigh,1,W1,2.0\nlow,2,W1,1.1\n"
               "high,2,W1,x\n");
    std::vector<std::string> arguments = model_and_engine();
    arguments.insert(arguments.end(), {"--schedule", dir_.file("all.csv"), "--jobs", "1", out()});
    ASSERT_EQ(ensemble_with(arguments), EXIT_BAD_INPUT);
    // The message names the path with the platform's own separators, so the expected text has to
    // be converted before it is compared.
    const std::string high_schedule = (fs::path(out()) / "cases" / "high" / "schedule.csv").make_preferred().string();
    EXPECT_NE(error_.str().find(high_schedule + ":6: column 3 (gas_rate_sm3_per_s): \"x\" is not a finite number"),
              std::string::npos)
        << error_.str();

    write_file(dir_.file("all.csv"),
               "# two cases\ncase,step,well,gas_rate_sm3_per_s\nlow,1,W1,1.0\nhigh,1,W1,2.0\nlow,2,W1,1.1\n"
               "high,2,W1,2.1\n");
    // The same arguments and output folder as the refused run, without a resume: what that run
    // left behind must not stand in the way of this one.
    ASSERT_EQ(ensemble_with(arguments), EXIT_ALL_DONE) << error_.str() << out_.str();
    EXPECT_EQ(status_of(case_file("low", "status.txt"))["steps_done"], "2");
    EXPECT_EQ(status_of(case_file("high", "status.txt"))["steps_done"], "2");
    std::vector<std::string> results = lines_of(read_file(out() + "/ensemble_results.csv"));
    ASSERT_GT(results.size(), 1u);
    // The case low comes before high, as in the schedule file; sorted by name it would be the
    // other way round.
    EXPECT_EQ(results[1].rfind("low,1,", 0), 0u) << results[1];
}

// An ensemble killed while a case runs, as a scheduler kills a job: the case
// says it was running, never done, and is named for a rerun.
TEST_F(Ensemble, CaseKilledWhileItRunsIsNeverDone) {
    write_file(dir_.file("model") + "/engine-control.txt", "hang\n");
    write_file(dir_.file("cases") + "/only.csv", GOOD_SCHEDULE);
#if defined(_WIN32)
    const std::string program = nx::test::bin_dir() + "\\nxcouple.exe";
#else
    const std::string program = nx::test::bin_dir() + "/nxcouple";
#endif
    // The command line is one string, so each path is quoted to stay a single argument even if the
    // temporary folder's path holds a space.
    std::string command = "ensemble --model \"" + dir_.file("model") + "/FIELD.TNT\" --engine \"" +
                          nx::test::child_program() + "\" --cases \"" + dir_.file("cases") + "\" \"" + out() + "\"";
    nx::platform::ProcessHandle run = nx::platform::start_process(program.c_str(), command.c_str());
    ASSERT_NE(run, 0);
    // The engine's record in the case's own model folder shows that the calculation has begun.
    // Killing the run before that could catch it while it still checks its input, with no running
    // case to find.
    EXPECT_TRUE(nx::test::wait_until([&] { return exists(case_file("only", "model/engine-record.txt")); }));
    EXPECT_EQ(status_of(case_file("only", "status.txt"))["state"], "running");
    nx::platform::terminate_process(run);
    // The collecting below must not start while the process could still write its status file, so
    // its end is waited for. The handle is released last because the wait still asks about it.
    EXPECT_TRUE(nx::test::wait_until([&] { return nx::platform::process_ended(run); }));
    nx::platform::release_process(run);

    // Collecting takes only the output folder and works from the status files. A file that says
    // running cannot tell a live case from a killed one, hence the wording of the report; the file
    // itself is left unchanged, as the last check shows.
    ASSERT_EQ(ensemble_with({"--collect", out()}), EXIT_SOME_NOT_DONE) << error_.str();
    EXPECT_NE(out_.str().find("not done: only (running-or-killed)"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("rerun them: the same nxcouple ensemble command with --resume"), std::string::npos)
        << out_.str();
    EXPECT_EQ(status_of(case_file("only", "status.txt"))["state"], "running");
}

#if !defined(_WIN32)
// Runs a program, its output into a file of the folder; the output.
std::string output_of(const std::string& program, const std::vector<std::string>& arguments,
                      const nx::test::TempDir& folder, int& code) {
    // Calls that share a folder share this file too, so the output is read back at once, before
    // another call can use it.
    std::string file = folder.file("output.txt");
    code = system::run_program(program, arguments, file);
    return read_file(file);
}

// Columns of a CSV line without quoted commas.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells;
    // The added comma keeps an empty last cell: "a,b," becomes "a,b,," and gives three cells,
    // where getline alone would give two. A line without a trailing comma gives just its own
    // cells.
    std::istringstream stream(line + ",");
    for (std::string cell; std::getline(stream, cell, ',');) cells.push_back(cell);
    return cells;
}

// The same ensemble on the real Slurm the test command starts (SLURM_CONF):
// submitted, waited for, collected from the status files; every case as the
// local run left it.
TEST_F(Ensemble, OnSlurmGivesTheResultsOfTheLocalRun) {
    const char* slurm_conf = std::getenv("SLURM_CONF");
    if (slurm_conf == nullptr || *slurm_conf == '\0')
        GTEST_SKIP() << "no Slurm here: tools/slurm.sh start sets SLURM_CONF";
    write_file(dir_.file("cases") + "/north.csv", GOOD_SCHEDULE);
    write_file(dir_.file("cases") + "/south.csv", BAD_SCHEDULE);
    write_file(dir_.file("cases") + "/west.csv", GOOD_SCHEDULE);
    std::vector<std::string> local = model_and_engine(), slurm = model_and_engine();
    local.insert(local.end(), {"--cases", dir_.file("cases"), dir_.file("local")});
    slurm.insert(slurm.end(), {"--cases", dir_.file("cases"), "--slurm", "--submit", "--mem", "256M", "--time", "5",
                               dir_.file("slurm")});
    ASSERT_EQ(ensemble_with(local), EXIT_SOME_NOT_DONE) << error_.str() << out_.str();
    // All done here means that the job was submitted, not that its cases succeeded. The failure of
    // south shows only when the results are collected.
    ASSERT_EQ(ensemble_with(slurm), EXIT_ALL_DONE) << error_.str() << out_.str();
    const std::string script = read_file(dir_.file("slurm") + "/ensemble.sbatch");
    // Three cases take the array indices 0 to 2. The number after the percent sign is Slurm's
    // limit on how many of them run at the same time.
    EXPECT_NE(script.find("#SBATCH --array=0-2%64\n"), std::string::npos) << script;
    EXPECT_NE(script.find("#SBATCH --mem=256M\n"), std::string::npos) << script;
    EXPECT_TRUE(fs::is_directory(dir_.file("slurm") + "/slurm-logs"));
    const std::string submitted = "submitted as job ";
    size_t job_line = out_.str().find(submitted);
    ASSERT_NE(job_line, std::string::npos) << out_.str();
    size_t job_start = job_line + submitted.size();
    // The job number runs from behind the marker text to the end of that line.
    std::string job = out_.str().substr(job_start, out_.str().find('\n', job_start) - job_start);

    // Slurm's own word is not waited for beyond the job leaving the queue: the
    // status files say what became of each case.
    nx::test::TempDir scratch;
    bool left = nx::test::wait_until(
        [&] {
            int code = 0;
            std::string queued = output_of("squeue", {"-h", "-j", job}, scratch, code);
            // With -h squeue prints no header, so blank output means that no part of the job is
            // listed. The exit code is checked as well, or a query that failed without output
            // would pass for a job that has left.
            return code == 0 && queued.find_first_not_of(" \n") == std::string::npos;
        },
        90000);
    ASSERT_TRUE(left) << "job " << job << " still queued";
    ASSERT_EQ(ensemble_with({"--collect", dir_.file("slurm")}), EXIT_SOME_NOT_DONE) << error_.str() << out_.str();
    // Indices count from 0 in the order north, south, west, so only index 1, south, is offered for
    // a rerun.
    EXPECT_NE(out_.str().find("rerun them: sbatch --array=1%64 "), std::string::npos) << out_.str();
    EXPECT_EQ(read_file(dir_.file("slurm") + "/ensemble_results.csv"),
              read_file(dir_.file("local") + "/ensemble_results.csv"));
    std::vector<std::string> local_status = lines_of(read_file(dir_.file("local") + "/ensemble_status.csv"));
    std::vector<std::string> slurm_status = lines_of(read_file(dir_.file("slurm") + "/ensemble_status.csv"));
    ASSERT_EQ(slurm_status.size(), local_status.size());
    for (size_t row = 0; row < local_status.size(); ++row) {
        // case, state, exit code and the steps; not the times.
        std::vector<std::string> a = cells_of(local_status[row]), b = cells_of(slurm_status[row]);
        // Without parameters the row of south starts "south,not-done,1,3,2,1,2", which is seven
        // cells. Everything after them is cut off before the comparison.
        a.resize(7);
        b.resize(7);
        EXPECT_EQ(b, a) << slurm_status[row];
    }
}

// report.html as a person sees it: opened in headless Chromium, its text holds
// the summary, the status table and the plots, and its picture is a page of
// drawings, not a blank one.
TEST_F(Ensemble, ReportOpensInABrowserWithItsTableAndPlots) {
    nx::test::TempDir scratch;
    int code = 0;
    // A trial start: any exit code but 0 counts as no browser here and skips the test.
    output_of("chromium", {"--version"}, scratch, code);
    if (code != 0) GTEST_SKIP() << "no chromium on PATH";
    write_file(dir_.file("cases") + "/north.csv", GOOD_SCHEDULE);
    write_file(dir_.file("cases") + "/south.csv", BAD_SCHEDULE);
    std::vector<std::string> arguments = model_and_engine();
    arguments.insert(arguments.end(), {"--cases", dir_.file("cases"), out()});
    ASSERT_EQ(ensemble_with(arguments), EXIT_SOME_NOT_DONE) << error_.str() << out_.str();

    // Shared by both browser runs below. The profile goes into the scratch folder, away from the
    // user's own, and the window size is what the picture's width and height are checked against.
    std::vector<std::string> browser = {"--headless",
                                        "--disable-gpu",
                                        "--disable-quic",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--user-data-dir=" + scratch.file("profile"),
                                        "--window-size=1200,2400"};
    // Chromium will not start as root without it; users are not root.
    if (geteuid() == 0) browser.push_back("--no-sandbox");
    const std::string page = "file://" + out() + "/report.html";
    std::vector<std::string> dump = browser;
    // Prints the page as the browser holds it after loading, so the checks see the parsed document
    // and not the bytes of the file.
    dump.insert(dump.end(), {"--dump-dom", page});
    std::string dom = output_of("chromium", dump, scratch, code);
    ASSERT_EQ(code, 0) << dom;
    EXPECT_NE(dom.find("2 cases: 1 done, 1 not done."), std::string::npos) << dom.substr(0, 2000);
    EXPECT_NE(dom.find("<table id=\"status\">"), std::string::npos);
    EXPECT_NE(dom.find("<td class=\"state\">not-done</td>"), std::string::npos);
    EXPECT_NE(dom.find("W1 across 2 cases"), std::string::npos);
    EXPECT_GE(std::count(dom.begin(), dom.end(), '\n'), 10);
    size_t plots = 0;
    for (size_t at = dom.find("<svg"); at != std::string::npos; at = dom.find("<svg", at + 1)) ++plots;
    EXPECT_GE(plots, 4u);  // a well each

    std::vector<std::string> shoot = browser;
    shoot.insert(shoot.end(), {"--screenshot=" + scratch.file("report.png"), page});
    output_of("chromium", shoot, scratch, code);
    ASSERT_EQ(code, 0);
    const std::string png = read_file(scratch.file("report.png"));
    // The size fields read below end at byte 23, so a shorter file must stop the test here.
    ASSERT_GT(png.size(), 24u);
    auto big_endian = [&](size_t at) {
        // Each byte goes through uint8_t first, since char may be signed and a byte such as B0
        // would then fill the upper bits with ones. The width 1200 is stored as 00 00 04 B0, that
        // is 4 * 256 + 176.
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(png.compare(1, 3, "PNG"), 0);
    // In a PNG file the width stands at byte 16 and the height at byte 20, behind the 8-byte
    // signature and the length and type of the first chunk.
    EXPECT_EQ(big_endian(16), 1200u);
    EXPECT_EQ(big_endian(20), 2400u);
    // A blank page of that size packs into a few kilobytes; lines, text and tables do not.
    EXPECT_GT(png.size(), 60000u) << png.size();
}
#endif

// The indices may come in any order and are sorted first. Three or more in a row become first-last
// and shorter runs are listed singly: 9, 0, 1, 2, 7 gives "0-2,7,9". No indices give an empty
// text.
TEST(EnsembleArrays, IndicesAreWrittenAsRanges) {
    const struct {
        std::vector<size_t> indices;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{4}, "4"},
        {{3, 4}, "3,4"},  // two are no range
        {{9, 0, 1, 2, 7}, "0-2,7,9"},
        {{5, 5, 6, 7, 12}, "5-7,12"},  // repeated indices once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(array_ranges(c.indices), c.text);
    }
}

}  // namespace
}  // namespace nxcouple
