// nxcouple replay: the bundled example's coupling recorded, batch and
// resident, and replayed; a recording changed in one value, one file given,
// one answer or one status; a calculation not done; its outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child/child_program.h"
#include "engine/engine_run.h"
#include "outputs.h"
#include "platform/platform.h"
#include "record/recorder.h"
#include "recording.h"
#include "replay.h"
#include "runner.h"
#include "support/environment.h"
#include "support/faulty_files.h"
#include "support/recorded_file.h"
#include "support/test_support.h"
#include "support/wait_modes.h"

namespace nxcouple {
namespace {

namespace fs = std::filesystem;
using nx::test::read_file;
using nx::test::write_file;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The settings a runner and a replay make in the process's environment, put
// back at the end of the test.
struct ReplayEnvironment {
    nx::test::EnvironmentSetting log{"NXLINK_LOG", ""};
    nx::test::EnvironmentSetting recording{nx::recording::REPLAY_RECORDING_VARIABLE, ""};
    nx::test::EnvironmentSetting work{nx::recording::REPLAY_WORK_VARIABLE, ""};
    nx::test::EnvironmentSetting recorded{nx::recording::REPLAY_RECORDED_FOLDER_VARIABLE, ""};
    nx::test::EnvironmentSetting recorded_short{nx::recording::REPLAY_RECORDED_SHORT_VARIABLE, ""};
    nx::test::EnvironmentSetting folder{nx::recording::REPLAY_FOLDER_VARIABLE, ""};
    nx::test::EnvironmentSetting folder_short{nx::recording::REPLAY_SHORT_VARIABLE, ""};
};

struct Outcome {
    int status;
    std::string out, error;
};

// The engines' counters live as long as the process, as a host's do from its
// start: each coupling here starts from none, as in a process of its own.
void as_in_a_fresh_process() { nx::reset_engine_run(); }

Outcome replay_with(std::vector<std::string> arguments) {
    as_in_a_fresh_process();
    arguments.insert(arguments.begin(), "replay");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream out, error;
    int status = replay(static_cast<int>(argv.size()), argv.data(), out, error);
    nx::test::restore_wait_mode();
    return {status, out.str(), error.str()};
}

// Runs nxcouple on the bundled example (with the arguments added) while the
// library records into the folder.
void record_example(const std::string& rec, const std::string& out, std::vector<std::string> arguments) {
    nx::test::use_wait_mode(nx::test::WaitMode::fast);
    as_in_a_fresh_process();
    ASSERT_TRUE(nx::record::start(rec.c_str()));
    arguments.insert(arguments.begin(), {"nxcouple", "--example", "--out", out});
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    std::ostringstream run_out, run_error;
    run(static_cast<int>(argv.size()), argv.data(), run_out, run_error, false);
    nx::record::stop();
    nx::test::restore_wait_mode();
}

void copy_folder(const std::string& from, const std::string& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The batch and the resident recording of the example, made once for all the tests.
class Replay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ReplayEnvironment environment;
        recordings_ = new nx::test::TempDir();
        record_example(recordings_->file("batch"), recordings_->file("batch-run"), {});
        record_example(recordings_->file("resident"), recordings_->file("resident-run"), {"--resident", "3"});
    }
    static void TearDownTestSuite() {
        delete recordings_;
        recordings_ = nullptr;
    }
    // A copy of a recording that a test may change.
    std::string copy_of(const std::string& name) {
        std::string copy = dir_.file(name);
        copy_folder(recordings_->file(name), copy);
        return copy;
    }

    static nx::test::TempDir* recordings_;
    ReplayEnvironment environment_;
    nx::test::TempDir dir_;
};
nx::test::TempDir* Replay::recordings_ = nullptr;

TEST_F(Replay, RepeatsTheRecordedExampleWithoutDifference) {
    for (const char* name : {"batch", "resident"}) {
        SCOPED_TRACE(name);
        Recording recording = read_recording(recordings_->file(name));
        // Every calculation's files, given and answered, up to the last step's.
        ASSERT_EQ(recording.calls.back().which, Export::NXEND);
        int32_t last = 0;
        for (const RecordedCall& call : recording.calls) last = std::max(last, call.calculation);
        EXPECT_TRUE(nx::test::recorded_file(recordings_->file(name), last, nx::recording::ANSWER_FOLDER, "FIELD.PNS"));
        EXPECT_TRUE(
            nx::recording::recorded_files(recordings_->file(name), last + 1, nx::recording::GIVEN_FOLDER).empty());

        Outcome served = replay_with({recordings_->file(name)});
        EXPECT_EQ(served.status, REPLAY_SAME) << served.out << served.error;
        EXPECT_NE(served.out.find("no difference"), std::string::npos) << served.out;
        // Against the stand-in engine itself, which answers alike.
        Outcome engine = replay_with({recordings_->file(name), "--engine", nx::test::standin_engine()});
        EXPECT_EQ(engine.status, REPLAY_SAME) << engine.out << engine.error;
    }
}

// A recording of the first format version, the calculations' files in a
// folder each, replays as it did; changed in a file given, the replay names it.
TEST_F(Replay, RepeatsARecordingOfTheFirstVersion) {
    std::string rec = dir_.file("first-version");
    copy_folder(nx::test::tests_dir() + "/runner/recording-v1", rec);
    ASSERT_FALSE(nx::recording::keeps_contents_file(rec));
    Outcome served = replay_with({rec});
    EXPECT_EQ(served.status, REPLAY_SAME) << served.out << served.error;
    EXPECT_NE(served.out.find("no difference"), std::string::npos) << served.out;

    std::string text;
    ASSERT_TRUE(nx::test::recorded_file(rec, 3, nx::recording::GIVEN_FOLDER, "FIELD.TNT", &text));
    size_t at = text.find("source name=W1 GAS");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "! ");
    nx::test::replace_recorded_file(rec, 3, nx::recording::GIVEN_FOLDER, "FIELD.TNT", text);
    Outcome changed = replay_with({rec});
    EXPECT_EQ(changed.status, REPLAY_DIFFERENT) << changed.out << changed.error;
    EXPECT_NE(changed.out.find(" NXCALC file FIELD.TNT line "), std::string::npos) << changed.out;
}

// The lines of calls.jsonl, to change one call's values.
struct Calls {
    explicit Calls(const std::string& folder)
        : path(folder + "/" + nx::recording::CALLS_FILE), lines(lines_of(read_file(path))) {}
    // The n-th call (1-based) of the export.
    RecordedCall nth_call(Export which, int n) const {
        Recording recording = read_recording_text(read_file(path), path);
        for (const RecordedCall& call : recording.calls)
            if (call.which == which && --n == 0) return call;
        return RecordedCall();
    }
    int32_t nth(Export which, int n) const { return nth_call(which, n).number; }
    // The number coming out of the argument, as recorded in the call's line.
    std::string out_number(int32_t call, const std::string& argument) const {
        const std::string& line = lines[call];  // line 0 is the header
        size_t value = line.find("\"out\":", line.find("\"" + argument + "\":")) + 6;
        return line.substr(value, line.find('}', value) - value);
    }
    void set_out_number(int32_t call, const std::string& argument, const std::string& value) {
        std::string& line = lines[call];
        size_t at = line.find("\"out\":", line.find("\"" + argument + "\":")) + 6;
        line.replace(at, line.find('}', at) - at, value);
        save();
    }
    // The n-th (1-based) of the numbers coming out of a list argument.
    void set_out_element(int32_t call, const std::string& argument, int n, const std::string& value) {
        std::string& line = lines[call];
        size_t at = line.find("\"out\":[", line.find("\"" + argument + "\":")) + 7;
        for (int i = 1; i < n; ++i) at = line.find(',', at) + 1;
        line.replace(at, line.find_first_of(",]", at) - at, value);
        save();
    }
    void save() const {
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        write_file(path, text);
    }
    std::string path;
    std::vector<std::string> lines;
};

// The text after the mark in a recorded file of a calculation, changed.
void change_file(const std::string& recording, int32_t calculation, const char* part, const std::string& name,
                 const std::string& mark, const std::string& from, const std::string& to) {
    std::string text;
    ASSERT_TRUE(nx::test::recorded_file(recording, calculation, part, name, &text)) << name;
    size_t at = text.find(from, text.find(mark));
    ASSERT_NE(at, std::string::npos) << name;
    text.replace(at, from.size(), to);
    nx::test::replace_recorded_file(recording, calculation, part, name, text);
}

TEST_F(Replay, NamesExactlyTheValueTheFileOrTheStatusThatWasChanged) {
    Calls calls(recordings_->file("batch"));
    // The third step: its NXCALC, the folder of its calculation's files, and the
    // first NXGET after it.
    RecordedCall third = calls.nth_call(Export::NXCALC, 3);
    int32_t calculation = third.number;
    int32_t get = calculation + 1;
    ASSERT_NE(calls.lines[get].find("\"export\":\"NXGET\""), std::string::npos);
    std::string step = " (step 3): recorded ";
    struct Case {
        const char* what;
        std::string first;  // the first difference, up to what tells it
        bool alone;         // the one difference of the whole replay
        std::function<void(const std::string&)> change;
    };
    std::vector<Case> cases = {
        {"a value coming out", "call " + std::to_string(get) + " NXGET pressure" + step + "1234.5, replayed ", true,
         [&](const std::string& folder) { Calls(folder).set_out_number(get, "pressure", "1234.5"); }},
        {"a fraction coming out", "call " + std::to_string(get) + " NXGET mass_fractions[3]" + step + "0.25, replayed ",
         true, [&](const std::string& folder) { Calls(folder).set_out_element(get, "mass_fractions", 3, "0.25"); }},
        {"a value not a number", "call " + std::to_string(get) + " NXGET temperature" + step + "nan, replayed ", true,
         [&](const std::string& folder) {
             Calls(folder).set_out_number(get, "temperature", "\"0x7FF8000000000000\"");
         }},
        {"a status", "call " + std::to_string(calculation) + " NXCALC status" + step + "1, replayed 0", true,
         [&](const std::string& folder) { Calls(folder).set_out_number(calculation, "status", "1"); }},
        {"a file given", "call " + std::to_string(calculation) + " NXCALC file FIELD.TNT line 21" + step, true,
         [&](const std::string& folder) {
             change_file(folder, third.calculation, nx::recording::GIVEN_FOLDER, "FIELD.TNT", "source name=W1 GAS",
                         "1.8", "1.7");
         }},
        // The engine's answer differs: what the library hands out of it does.
        {"an answer", "call " + std::to_string(get) + " NXGET pressure" + step, false,
         [&](const std::string& folder) {
             change_file(folder, third.calculation, nx::recording::ANSWER_FOLDER, "FIELD.PNS", "PNSA BI M1 NODE ",
                         "NODE ", "NODE 1");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string changed = dir_.file(std::string("changed-") + c.what);
        copy_folder(recordings_->file("batch"), changed);
        c.change(changed);
        Outcome replayed = replay_with({changed});
        EXPECT_EQ(replayed.status, REPLAY_DIFFERENT) << replayed.out << replayed.error;
        EXPECT_NE(replayed.out.find("first difference: " + c.first), std::string::npos) << replayed.out;
        if (c.alone) {
            EXPECT_NE(replayed.out.find("1 difference in 1 call:"), std::string::npos) << replayed.out;
        }
    }
}

TEST_F(Replay, ComparesNumbersWithinTheRelativeToleranceAsked) {
    std::string rec = copy_of("batch");
    Calls calls(rec);
    int32_t get = calls.nth(Export::NXCALC, 2) + 1;
    char nudged[40];
    std::snprintf(nudged, sizeof nudged, "%.17g", std::stod(calls.out_number(get, "pressure")) * (1.0 + 1e-9));
    calls.set_out_number(get, "pressure", nudged);

    EXPECT_EQ(replay_with({rec}).status, REPLAY_DIFFERENT);
    Outcome within = replay_with({rec, "--rtol", "1e-6"});
    EXPECT_EQ(within.status, REPLAY_SAME) << within.out;
}

TEST_F(Replay, ACalculationNotDoneReplaysAsNotDone) {
    // An engine that ends without an answer: every calculation is not done.
    write_file(dir_.file("schedule.csv"), "step,well,gas_rate_sm3_per_s\n1,W1,1.5\n");
    std::string rec = dir_.file("rec");
    record_example(rec, dir_.file("run"),
                   {"--engine", nx::test::child_program(), "--schedule", dir_.file("schedule.csv")});
    Recording recording = read_recording(rec);
    int not_done = 0;
    for (const RecordedCall& call : recording.calls)
        if (call.which == Export::NXCALC || call.which == Export::NXINI)
            not_done += call.which == Export::NXCALC && call.argument("status").integer_out == 1;
    ASSERT_EQ(not_done, 1);

    Outcome replayed = replay_with({rec});
    EXPECT_EQ(replayed.status, REPLAY_SAME) << replayed.out << replayed.error;
}

TEST_F(Replay, WritesTheReplayedResultsBesideTheRecordedOnes) {
    std::string rec = copy_of("resident");
    std::string out = dir_.file("out");
    Outcome replayed = replay_with({rec, "--out", out});
    ASSERT_EQ(replayed.status, REPLAY_SAME) << replayed.out << replayed.error;

    // As a run writes them: a row per step and tap, 8 steps of 24 taps.
    std::vector<std::string> results = lines_of(read_file(out + "/results.csv"));
    ASSERT_EQ(results.size(), 1u + 8u * 24u);
    std::string header;
    for (const std::string& name : ResultsTable::column_names("step")) header += (header.empty() ? "" : ",") + name;
    EXPECT_EQ(results[0], header);
    EXPECT_TRUE(read_file(out + "/recorded.csv") == read_file(out + "/results.csv"));
    // The run's own results, as nxcouple wrote them while it was recorded.
    EXPECT_TRUE(read_file(out + "/results.csv") == read_file(recordings_->file("resident-run") + "/results.csv"));
    std::vector<std::string> comparison = lines_of(read_file(out + "/comparison.csv"));
    EXPECT_EQ(comparison[0], "step,tap_id,tap_type,tap_name,quantity,recorded,replayed,relative_difference");
    EXPECT_EQ(comparison.size(), 1u + 8u * 24u * 23u);
    // The replay's summary of itself: a recording replayed, not a schedule run and timed.
    std::string summary = read_file(out + "/summary.txt");
    EXPECT_NE(summary.find("no difference from the recording"), std::string::npos);
    EXPECT_NE(summary.find("\nrecording     " + rec + " (8 steps)\n"), std::string::npos) << summary;
    EXPECT_EQ(summary.find("schedule"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Time per step: not measured"), std::string::npos) << summary;
    EXPECT_EQ(summary.find(" ms"), std::string::npos) << summary;
    EXPECT_NE(summary.find("Results: 184 of 192 tap results given (8 with NXGET status other"), std::string::npos)
        << summary;
    EXPECT_TRUE(fs::exists(out + "/results.svg"));
    EXPECT_TRUE(fs::exists(out + "/recorded.svg"));
}

// The disk fills while a coupling is recorded: at a line of the calls file, in
// the middle of one, or while a calculation's files are copied. The failed
// write is named in the log once, the recording ends at the last call written
// whole, and it replays up to there.
TEST_F(Replay, OfAFullDiskGoesUpToItsLastCompleteCall) {
    struct Case {
        int private_writes;  // the recording's own writes that fit
        int64_t bytes_left;  // then the bytes that fit in all
    };
    for (const Case& c : std::vector<Case>{{1, 0}, {5, 40}, {60, 0}, {150, 25}}) {
        SCOPED_TRACE(std::to_string(c.private_writes) + " writes, then " + std::to_string(c.bytes_left) + " bytes");
        std::string rec = dir_.file("full-" + std::to_string(c.private_writes));
        nx::test::MessageRecorder messages;
        {
            nx::test::FaultyFiles files;
            int seen = 0, since_full = -1;
            // The recording's files are written by handle alone: their calls name
            // no path. Only they meet the full disk: the recording's own thread
            // writes beside the library's, and a library write failed there would
            // be a difference that no replay on a disk with room repeats. The
            // disk has room again a few writes later.
            files.before_each([&](const nx::test::FileCallSeen& call) {
                if (call.call != nx::test::FileCall::write) return;
                if (since_full >= 0 && ++since_full == 10) files.clear_faults();
                if (call.path[0] == '\0' && ++seen == c.private_writes + 1) {
                    files.fill_disk(c.bytes_left, true);
                    since_full = 0;
                }
            });
            record_example(rec, dir_.file("full-run-" + std::to_string(c.private_writes)), {});
        }
        EXPECT_EQ(messages.count_starting_with("WARNING : Recording stopped: a write into " + rec + " failed"), 1);
        Recording recording = read_recording(rec);
        ASSERT_FALSE(recording.calls.empty() && c.private_writes > 1);
        Outcome replayed = replay_with({rec});
        EXPECT_EQ(replayed.status, REPLAY_SAME) << replayed.out << replayed.error;
        EXPECT_NE(replayed.out.find("recording stops at call " + std::to_string(recording.last_call())),
                  std::string::npos)
            << replayed.out;
        EXPECT_NE(messages.count_starting_with("WARNING : Recording stopped: a write into " + rec +
                                               " failed; it ends "
                                               "at call " +
                                               std::to_string(recording.last_call()) + ","),
                  0);
    }
}

#if !defined(_WIN32)
// A host killed with SIGKILL at a few points of its run: the recording replays
// up to its last complete call. (POSIX: no such kill on Windows.)
TEST_F(Replay, OfAHostKilledGoesUpToItsLastCompleteCall) {
    for (int lines : {2, 40, 150}) {
        SCOPED_TRACE(lines);
        std::string rec = dir_.file("killed-" + std::to_string(lines));
        std::string calls = rec + "/" + nx::recording::CALLS_FILE;
        {
            nx::test::EnvironmentSetting record("NXLINK_RECORD", rec);
            std::string arguments = "--example --out " + dir_.file("run-" + std::to_string(lines));
            nx::platform::ProcessHandle host =
                nx::platform::start_process((nx::test::bin_dir() + "/nxcouple").c_str(), arguments.c_str());
            ASSERT_NE(host, 0);
            bool reached = nx::test::wait_until(
                [&] { return fs::exists(calls) && lines_of(read_file(calls)).size() >= size_t(lines); }, 60000);
            nx::platform::terminate_process(host);
            EXPECT_TRUE(nx::test::wait_until([&] { return nx::platform::process_ended(host); }));
            nx::platform::release_process(host);
            ASSERT_TRUE(reached);
        }
        Recording recording = read_recording(rec);
        EXPECT_GE(recording.calls.size() + 1, size_t(lines));
        Outcome replayed = replay_with({rec});
        EXPECT_EQ(replayed.status, REPLAY_SAME) << replayed.out << replayed.error;
        EXPECT_NE(replayed.out.find("recording stops at call " + std::to_string(recording.last_call())),
                  std::string::npos)
            << replayed.out;
    }
}
#endif

}  // namespace
}  // namespace nxcouple
