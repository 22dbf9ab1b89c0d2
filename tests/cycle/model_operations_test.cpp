// The model text file service on disk: backup, rewrite and restore through a
// calculation cycle, and what survives injected file faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "cycle/branch_keywords.h"
#include "cycle/calculation_cycle.h"
#include "cycle/model_operations.h"
#include "model/scanner.h"
#include "platform/platform.h"
#include "support/faulty_files.h"
#include "support/test_support.h"
#include "util/file_units.h"

namespace nx {
namespace {

using test::exists;
using test::padded;
using test::read_file;
using test::write_file;

const std::string LE = platform::LINE_END;
const std::string SEP(1, platform::DIRECTORY_SEPARATOR);

TextView view(const std::string& text) { return TextView(text.data(), static_cast<int32_t>(text.size())); }

// A fault over a whole sweep of calls, counted from the first call of any kind.
enum class Sweep {
    once,          // the nth call fails
    from_then_on,  // the nth call and every later one fail
    full_disk,     // from the nth call on the disk takes one byte more
    read_only,     // from the nth call on the folder takes no new file, write, rename or removal
};

// ---- Model file contents ----

// One line of a model file as it is stored, and as the rewrite copies it.
struct ModelLine {
    std::string stored;  // text and line end as on disk
    std::string copied;  // text as the rewrite writes it, before the platform's line end
};

// Long lines, trailing blanks, CR LF and LF ends, a tab, a CR inside a line and
// a last line without its line end: nothing of it may change on a restore.
std::vector<ModelLine> model_lines() {
    return {
        {"branch name=B1 start=W1 end=N1   \r\n", "branch name=B1 start=W1 end=N1"},
        {std::string(300, 'x') + "  \r\n", std::string(300, 'x')},
        {"\tsource name=W1\n", "\tsource name=W1"},
        {"lone\rcr inside  \r\n", "lone\rcr inside"},
        {"   \r\n", ""},
        {std::string(5000, ' ') + "z" + std::string(6000, 'y') + "\n",
         std::string(5000, ' ') + "z" + std::string(6000, 'y')},
        {"last line without its end   ", "last line without its end"},
    };
}

std::string stored_model() {
    std::string bytes;
    for (const ModelLine& line : model_lines()) bytes += line.stored;
    return bytes;
}

std::string copied_model() {
    std::string bytes;
    for (const ModelLine& line : model_lines()) bytes += line.copied + LE;
    return bytes;
}

std::string appended(const std::string& line) { return padded(line, 256) + LE; }

// ---- Fixture ----

class ModelFile : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string model = dir.file("X.TNT");
    std::string backup = dir.file("X.TNB");
    std::string working = dir.file("X.TN1");
    std::string mark = dir.file("X.TNJ");
    int32_t status = 0;

    test::FaultyFiles files;
    // The calls that make or change files: "open X.TNT", "flush X.TN1",
    // "rename X.TN1 X.TNT", "remove X.TNT".
    std::vector<std::string> trace;
    std::vector<std::string> paths;                     // every path named, whole
    std::function<void(const std::string&)> on_remove;  // given the removed file's name first
    std::function<void()> at_call;                      // run at call number at_call_number, before it is made
    int at_call_number = 0;

    void SetUp() override {
        files.before_each([this](const test::FileCallSeen& call) { note(call); });
        clear_network_lists();
        // No engine runs in a cycle.
        CycleSteps steps = native_cycle_steps();
        steps.run_engine = [](bool) {};
        set_cycle_steps(steps);
    }
    void TearDown() override {
        reset_cycle_steps();
        reset_model_operations();
        config::reset_model_paths();
        clear_network_lists();
    }

    void note(const test::FileCallSeen& call) {
        if (at_call && files.calls(test::FileCall::any) == at_call_number) at_call();
        const std::string name = test::base_name(call.path);
        switch (call.call) {
            case test::FileCall::open: trace.push_back("open " + name); break;
            case test::FileCall::flush: trace.push_back("flush " + name); return;
            case test::FileCall::rename:
                trace.push_back("rename " + name + " " + test::base_name(call.to));
                paths.push_back(call.to);
                break;
            case test::FileCall::remove:
                trace.push_back("remove " + name);
                if (on_remove) on_remove(name);
                break;
            case test::FileCall::kind:
            case test::FileCall::list: break;
            default: return;  // a call on a file already open
        }
        paths.push_back(call.path);
    }
    // A fresh host: no fault, nothing counted or traced.
    void reset_calls() {
        files.clear_faults();
        files.reset_counts();
        trace.clear();
        paths.clear();
        on_remove = nullptr;
        at_call = nullptr;
    }

    void add(const std::string& line) { queue_model_line(Record(view(line))); }
    // The model set, and its model text file taken up, as NXINI does.
    void set_up(const std::string& path, int32_t network = 1) {
        config::set_model_path(network, view(path));
        setup_model_file(network);
    }
    // What NXINI does to the model file before its first calculation.
    void initialise(const std::string& content) {
        write_file(model, content);
        set_up(model);
        backup_model_file(1);
        clear_model_lines();
    }
    void no_fault() { files.clear_faults(); }
};

TEST_F(ModelFile, SetupEmptiesTheQueue) {
    for (const std::string& path : {model, std::string()}) {
        SCOPED_TRACE(path);
        for (int line = 0; line < 7; ++line) add("kept until set-up");
        set_up(path);
        EXPECT_EQ(queued_model_line_count(), 0);
    }
}

// Everything one calculation does to the model file and the branch files, seen at
// the moment the engine would run (the stop file's removal) and after the cycle.
// Each file is on the disk before it is renamed into place, and the mark stands
// from before the model file carries the lines until it is put back.
TEST_F(ModelFile, CalculationCycleLeavesTheDescribedFiles) {
    initialise(stored_model());
    // The backup's bytes, then its name, on the disk (a flush after a rename is its folder's).
    EXPECT_EQ(trace, (std::vector<std::string>{"open X.TNT", "open X.TN1", "flush X.TN1", "rename X.TN1 X.TNB",
                                               "flush X.TNB"}));
    EXPECT_EQ(read_file(backup), stored_model());

    add_branch({Name("B1"), 1, 0, 0});
    add_branch({Name("B2"), 1, 0, 0});
    add("A line from the host");
    add("B line from the host");

    std::string model_at_engine, b1_at_engine, b2_at_engine, mark_at_engine;
    bool backup_at_engine = false, working_at_engine = true, refused_at_engine = true;
    on_remove = [&](const std::string& name) {
        if (name != "SUICIDE.now") return;
        model_at_engine = read_file(model);
        b1_at_engine = read_file(dir.file("B1.U2P"));
        b2_at_engine = read_file(dir.file("B2.U2P"));
        backup_at_engine = exists(backup);
        working_at_engine = exists(working);
        mark_at_engine = exists(mark) ? read_file(mark) : "no mark";
        refused_at_engine = model_lines_refused(1);
    };
    trace.clear();
    run_calculation_cycle();

    EXPECT_EQ(model_at_engine, copied_model() + appended("A line from the host") + appended("B line from the host") +
                                   appended("units out all=ENG"));
    std::string plot = "UNITS INPUT=ENG" + LE + "OVERRIDE NET" + LE + "plot case = (+,o3,q3,r3,a4,c4,d4,n4,p4,q4)" + LE;
    EXPECT_EQ(b1_at_engine, plot);
    EXPECT_EQ(b2_at_engine, plot);
    EXPECT_TRUE(backup_at_engine);
    EXPECT_FALSE(working_at_engine);
    EXPECT_EQ(mark_at_engine, model + " carries the coupling's lines until it is put back from its backup" + LE);
    EXPECT_FALSE(refused_at_engine);

    std::vector<std::string> expected = {
        // the rewrite: the working copy, then the mark's lasting rename, then one rename over the
        // model, which the mark covers without a flush of its own
        "open X.TNT",
        "open X.TN1",
        "open X.TJ1",
        "rename X.TJ1 X.TNJ",
        "flush X.TNJ",
        "rename X.TN1 X.TNT",
        "open B1.U2P",
        "open B2.U2P",  // the branch files
        // the restore: the backup's bytes on the disk and renamed over the model, then the mark removed;
        // the backup, read whole, stays the backup
        "remove SUICIDE.now",
        "open X.TNB",
        "open X.TN1",
        "flush X.TN1",
        "rename X.TN1 X.TNT",
        "flush X.TNT",
        "remove X.TNJ",
    };
    ASSERT_EQ(trace.size(), expected.size() + 2);
    std::vector<std::string> clearing(trace.end() - 2, trace.end());
    trace.resize(expected.size());
    EXPECT_EQ(trace, expected);
    std::sort(clearing.begin(), clearing.end());
    EXPECT_EQ(clearing, (std::vector<std::string>{"remove B1.U2P", "remove B2.U2P"}));

    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_EQ(read_file(backup), stored_model());
    EXPECT_FALSE(exists(working));
    EXPECT_FALSE(exists(mark));
    EXPECT_FALSE(exists(dir.file("B1.U2P")));
    EXPECT_EQ(queued_model_line_count(), 0);
    EXPECT_EQ(queued_branch_line_count(), 0);

    trace.clear();
    delete_model_backups();
    EXPECT_EQ(trace, (std::vector<std::string>{"remove X.TNB"}));
    EXPECT_FALSE(exists(backup));
    EXPECT_EQ(read_file(model), stored_model());
}

TEST_F(ModelFile, RestoredByteForByteAfterManyCycles) {
    initialise(stored_model());
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        add("pressure " + std::to_string(cycle));
        run_calculation_cycle();
        EXPECT_EQ(read_file(model), stored_model());
        EXPECT_EQ(read_file(backup), stored_model());
    }
    delete_model_backups();
    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_FALSE(exists(backup));
}

// The model file's spacing and line ends are the point of each case.
TEST_F(ModelFile, RewriteCopiesLinesWholeAndAppendsTheQueuedLines) {
    struct Case {
        const char* why;
        std::string stored, copied;
    } cases[] = {
        {"empty model", "", ""},
        {"LF end", "a\n", "a" + LE},
        {"trailing blanks, CR LF, last line without end", "a   \r\nb", "a" + LE + "b" + LE},
        {"blank lines", "   \n\n", LE + LE},
        {"300 characters, not cut", std::string(300, 'x') + "  \n", std::string(300, 'x') + LE},
        {"a line across several chunks", std::string(10000, 'y') + "\r\n", std::string(10000, 'y') + LE},
        {"leading blanks across a chunk", std::string(5000, ' ') + "z\n", std::string(5000, ' ') + "z" + LE},
        {"a CR followed by blanks is text", "abc \r \n", "abc \r" + LE},
        {"a CR before CR LF is text", "a\r\r\n", "a\r" + LE},
        {"a CR before the end of the file ends the line", "end\r", "end" + LE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        initialise(c.stored);
        add("A");
        add("B");
        rewrite_model_files();
        EXPECT_EQ(read_file(model), c.copied + appended("A") + appended("B"));
        EXPECT_FALSE(exists(working));
        EXPECT_EQ(queued_model_line_count(), 0);
        reinstate_model_file(1);
        EXPECT_EQ(read_file(model), c.stored);
    }
}

TEST_F(ModelFile, QueueRewritesTheModelAtItsLimit) {
    initialise("model\n");
    for (int k = 1; k <= 255; ++k) add("line " + std::to_string(k));
    EXPECT_EQ(read_file(model), "model\n");
    EXPECT_EQ(queued_model_line_count(), 255);

    add("line 256");
    std::string expected = "model" + LE;
    for (int k = 1; k <= 256; ++k) expected += appended("line " + std::to_string(k));
    EXPECT_EQ(read_file(model), expected);
    EXPECT_EQ(queued_model_line_count(), 0);

    add("line 257");
    EXPECT_EQ(queued_model_line_count(), 1);
    EXPECT_EQ(test::trimmed(queued_model_line(0)), "line 257");
}

// Thousands of queued lines in one cycle: every line reaches the model file in
// order, and the restore still gives back the original bytes.
TEST_F(ModelFile, TenThousandQueuedLinesAllReachTheModelFile) {
    initialise(stored_model());
    const int lines = 10000;
    for (int k = 1; k <= lines; ++k) add("line " + std::to_string(k));
    std::string model_at_engine;
    on_remove = [&](const std::string& name) {
        if (name == "SUICIDE.now") model_at_engine = read_file(model);
    };
    run_calculation_cycle();

    ASSERT_EQ(model_at_engine.compare(0, copied_model().size(), copied_model()), 0);
    std::vector<std::string> found;
    size_t at = copied_model().size();
    while (at < model_at_engine.size()) {
        size_t end = model_at_engine.find(LE, at);
        ASSERT_NE(end, std::string::npos);
        std::string line = model_at_engine.substr(at, end - at);
        found.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        at = end + LE.size();
    }
    ASSERT_EQ(found.size(), size_t(lines + 1));
    for (int k = 1; k <= lines; ++k) ASSERT_EQ(found[k - 1], "line " + std::to_string(k));
    EXPECT_EQ(found.back(), "units out all=ENG");
    EXPECT_EQ(read_file(model), stored_model());
}

TEST_F(ModelFile, OnlyTheModelFilesOfNetworksInUseAreOpened) {
    initialise("one\n");
    std::string other = dir.file("Y.TNT");
    write_file(other, "two\n");
    set_up(other, 2);

    trace.clear();
    rewrite_model_files();  // nothing queued
    EXPECT_TRUE(trace.empty());

    add("for network 1");
    rewrite_model_files();
    EXPECT_EQ(trace, (std::vector<std::string>{"open X.TNT", "open X.TN1", "open X.TJ1", "rename X.TJ1 X.TNJ",
                                               "flush X.TNJ", "rename X.TN1 X.TNT"}));
    EXPECT_EQ(read_file(other), "two\n");
}

// With its original gone the model file keeps the lines; it is named, and no
// later calculation edits it again.
TEST_F(ModelFile, ReinstateWithoutBackupKeepsTheEditsAndDeletesTheStopFile) {
    initialise("model\n");
    add("edit");
    rewrite_model_files();
    test::write_file(dir.file("SUICIDE.now"), "");
    std::remove(backup.c_str());

    test::MessageRecorder messages;
    reinstate_model_file(1);
    const std::string edited = "model" + LE + appended("edit");
    EXPECT_EQ(read_file(model), edited);
    EXPECT_FALSE(exists(dir.file("SUICIDE.now")));
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model + " cannot be put back"), 1);

    backup_model_file(1);
    EXPECT_FALSE(exists(backup));  // the edited text is no original
    clear_model_lines();
    add("another edit");
    rewrite_model_files();
    EXPECT_TRUE(model_lines_refused(1));
    EXPECT_EQ(read_file(model), edited);
    delete_model_backups();
    EXPECT_TRUE(exists(mark));
}

// What an earlier process may have left, stopped at any step: set-up puts the
// original back from the backup first, with a message; a backup alone says
// nothing, and the model file is then taken as the host left it.
TEST_F(ModelFile, SetupPutsBackTheOriginalThatAnInterruptedCalculationLeft) {
    const std::string edited = copied_model() + appended("left by a crash");
    const std::string missing = "(missing)";
    struct Case {
        const char* why;
        std::string model;  // or missing
        bool mark, working, put_back;
    } cases[] = {
        {"a mark beside a model file carrying the lines", edited, true, false, true},
        {"a mark beside a model file not yet replaced", stored_model(), true, true, true},
        {"a mark and no model file", missing, true, false, true},
        {"a working copy and a backup without a model file", missing, false, true, true},
        {"a backup alone", "edited by the user\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        test::TempDir folder;
        model = folder.file("X.TNT");
        backup = folder.file("X.TNB");
        mark = folder.file("X.TNJ");
        write_file(backup, stored_model());
        if (c.model != missing) write_file(model, c.model);
        if (c.mark) write_file(mark, "X.TNT carries the coupling's lines\n");
        if (c.working) write_file(folder.file("X.TN1"), edited);
        reset_model_operations();
        test::MessageRecorder messages;

        set_up(model);
        const std::string original = c.put_back ? stored_model() : c.model;
        EXPECT_EQ(read_file(model), original);
        EXPECT_FALSE(exists(mark));
        EXPECT_EQ(messages.count_starting_with("WARNING : Network model file " + model +
                                               " was left by an interrupted calculation; it is put back from " +
                                               backup),
                  c.put_back ? 1 : 0);
        EXPECT_EQ(messages.messages().size(), c.put_back ? 1u : 0u);

        backup_model_file(1);
        clear_model_lines();
        EXPECT_EQ(read_file(backup), original);
        add("next calculation");
        run_calculation_cycle();
        delete_model_backups();
        EXPECT_EQ(read_file(model), original);
        EXPECT_FALSE(exists(backup));
    }
}

// After a crash left the mark, the backup and an edited model file, a start
// that cannot look at one of the files that tell of it neither backs the model
// file up nor edits it: the edited file never replaces the original in the
// backup. Once the files can be looked at again, the original is put back.
TEST_F(ModelFile, CrashLeftoversThatCannotBeLookedAtAreNeverBackedUpOver) {
    const std::string edited = copied_model() + appended("left by a crash");
    for (const char* unseen : {".TNJ", ".TNB"}) {
        SCOPED_TRACE(unseen);
        write_file(model, edited);
        write_file(backup, stored_model());
        write_file(mark, "X.TNT carries the coupling's lines\n");
        reset_model_operations();
        files.fail({test::FileCall::kind, unseen, 1, test::FROM_THEN_ON, platform::FileKind::unknown});
        test::MessageRecorder messages;
        set_up(model);
        backup_model_file(1);
        clear_model_lines();
        add("next calculation");
        rewrite_model_files();
        EXPECT_TRUE(model_lines_refused(1));
        reinstate_model_file(1);
        backup_model_file(1);
        delete_model_backups();
        EXPECT_EQ(read_file(backup), stored_model());
        EXPECT_EQ(read_file(model), edited);
        EXPECT_TRUE(exists(mark));
        EXPECT_GE(messages.count_starting_with("ERROR : Network model file " + model +
                                               " is neither backed up nor edited: " +
                                               dir.file(std::string("X") + unseen) + " cannot be looked at"),
                  1);

        no_fault();
        set_up(model);
        EXPECT_EQ(read_file(model), stored_model());
        EXPECT_FALSE(exists(mark));
        delete_model_backups();
    }
}

#if !defined(_WIN32)
// A model text file that is a link stays one: the file it leads to, in its own
// folder, is backed up, edited and put back, and later changes to that file are
// seen. Nothing is written beside the link.
TEST_F(ModelFile, ModelTextFileThatIsALinkStaysALink) {
    test::TempDir elsewhere;
    const std::string real = elsewhere.file("REAL.TNT");
    write_file(real, stored_model());
    std::filesystem::create_symlink(real, model);
    set_up(model);
    backup_model_file(1);
    clear_model_lines();
    EXPECT_EQ(read_file(elsewhere.file("REAL.TNB")), stored_model());

    std::string model_at_engine;
    on_remove = [&](const std::string& name) {
        if (name == "SUICIDE.now") model_at_engine = read_file(model);
    };
    add("through the link");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, copied_model() + appended("through the link") + appended("units out all=ENG"));
    EXPECT_TRUE(std::filesystem::is_symlink(model));
    EXPECT_EQ(read_file(real), stored_model());

    write_file(real, "changed by the user\n");
    backup_model_file(1);
    add("after the change");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine,
              "changed by the user" + LE + appended("after the change") + appended("units out all=ENG"));
    EXPECT_TRUE(std::filesystem::is_symlink(model));
    delete_model_backups();
    EXPECT_FALSE(exists(elsewhere.file("REAL.TNB")));
    for (const char* beside_link : {"X.TNB", "X.TN1", "X.TNJ", "X.TJ1"}) EXPECT_FALSE(exists(dir.file(beside_link)));
}
#endif

// A mark with no backup beside it: the original is not to be had, so the model
// file is left exactly as it is, never backed up and never edited again.
TEST_F(ModelFile, MarkWithoutBackupLeavesTheModelFileAlone) {
    const std::string edited = copied_model() + appended("left by a crash");
    write_file(model, edited);
    write_file(mark, "X.TNT carries the coupling's lines\n");
    test::MessageRecorder messages;

    set_up(model);
    backup_model_file(1);
    clear_model_lines();
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model +
                                           " may carry the lines of an interrupted calculation"),
              1);
    bool refused_at_engine = false;
    on_remove = [&](const std::string& name) {
        if (name == "SUICIDE.now") refused_at_engine = model_lines_refused(1);
    };
    add("refused");
    run_calculation_cycle();
    delete_model_backups();
    EXPECT_TRUE(refused_at_engine);
    EXPECT_EQ(read_file(model), edited);
    EXPECT_FALSE(exists(backup));
    EXPECT_TRUE(exists(mark));
}

// A model file that is not there is named, never created by the scan, the backup
// or the rewrite, and no calculation is done until it appears.
TEST_F(ModelFile, MissingModelFileIsNeverCreated) {
    test::MessageRecorder messages;
    const std::string named = "ERROR : Network model file " + model + " does not exist";
    config::set_model_path(1, view(dir.file("X.NET")));
    COLLECT_WELL_NAMES();
    setup_model_file(1);
    backup_model_file(1);
    clear_model_lines();
    EXPECT_EQ(messages.count_starting_with(named), 1);

    bool refused_at_engine = false;
    on_remove = [&](const std::string& name) {
        if (name == "SUICIDE.now") refused_at_engine = model_lines_refused(1);
    };
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        refused_at_engine = false;
        add("refused");
        run_calculation_cycle();
        EXPECT_TRUE(refused_at_engine);
        EXPECT_EQ(messages.count_starting_with(named), 1 + cycle);  // one in each calculation
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Once it is there, the next calculation backs it up and edits it.
    write_file(model, stored_model());
    std::string model_at_engine;
    on_remove = [&](const std::string& name) {
        if (name == "SUICIDE.now") model_at_engine = read_file(model);
    };
    add("written");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, copied_model() + appended("written") + appended("units out all=ENG"));
    EXPECT_EQ(read_file(model), stored_model());
}

// After the shutdown no calculation edits the model file or leaves a backup,
// until the next start.
TEST_F(ModelFile, CalculationAfterShutdownLeavesTheModelFileAsItIs) {
    initialise(stored_model());
    add("before the shutdown");
    run_calculation_cycle();
    delete_model_backups();

    test::MessageRecorder messages;
    std::string model_at_engine;
    bool refused_at_engine = false;
    on_remove = [&](const std::string& name) {
        if (name != "SUICIDE.now") return;
        model_at_engine = read_file(model);
        refused_at_engine = model_lines_refused(1);
    };
    for (int cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        add("after the shutdown");
        run_calculation_cycle();
        EXPECT_EQ(model_at_engine, stored_model());
        EXPECT_TRUE(refused_at_engine);
        EXPECT_EQ(read_file(model), stored_model());
        EXPECT_FALSE(exists(backup));
        EXPECT_FALSE(exists(mark));
        EXPECT_FALSE(exists(working));
    }
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model + " has no complete backup"), 2);

    set_up(model);
    backup_model_file(1);
    clear_model_lines();
    add("after a new start");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, copied_model() + appended("after a new start") + appended("units out all=ENG"));
    EXPECT_FALSE(refused_at_engine);
}

// A model set after the start names other files than the ones set up: neither
// model is edited, the lines are refused with a message, and a set-up takes
// the new model up.
TEST_F(ModelFile, ModelSetAfterTheSetupGetsNoFileWorkUntilSetUp) {
    initialise(stored_model());
    const std::string other = dir.file("Y.TNT");
    write_file(other, "other\n");
    config::set_model_path(1, view(other));
    test::MessageRecorder messages;
    trace.clear();
    add("refused");
    rewrite_model_files();
    EXPECT_TRUE(model_lines_refused(1));
    backup_model_file(1);
    reinstate_model_file(1);
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + other + " was set after the start"), 1);
    for (const std::string& call : trace) EXPECT_EQ(call.find(".TN"), std::string::npos) << call;
    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_EQ(read_file(other), "other\n");

    set_up(other);
    EXPECT_FALSE(exists(backup));  // the first model's, removed by the new set-up
    backup_model_file(1);
    clear_model_lines();
    add("written");
    rewrite_model_files();
    EXPECT_EQ(read_file(other), "other" + LE + appended("written"));
    reinstate_model_file(1);
    EXPECT_EQ(read_file(other), "other\n");
    delete_model_backups();
}

// The set-up of another model leaves the one before as it was found: put back
// when it carries lines, its backup and mark removed; a move keeps the queued
// lines for the new model and backs it up at once.
TEST_F(ModelFile, SetUpOfAnotherModelPutsTheOneBeforeBackAndRemovesItsBackups) {
    const struct {
        const char* why;
        bool carrying_lines;  // the queue filled up and was written out before the change
        bool move;            // move_model_file, as a model set after the start is taken up
    } rows[] = {
        {"idle, by a new start", false, false},
        {"carrying lines, by a new start", true, false},
        {"idle, moved to", false, true},
        {"carrying lines, moved to", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        test::TempDir other_dir;
        const std::string other = other_dir.file("Y.TNT");
        write_file(other, "other\n");
        initialise(stored_model());
        if (row.carrying_lines) {
            add("written out early");
            rewrite_model_files();
            ASSERT_TRUE(exists(mark));
        }
        add("kept for the new model");
        test::MessageRecorder messages;
        config::set_model_path(1, view(other));
        if (row.move)
            move_model_file(1);
        else
            set_up(other);
        EXPECT_EQ(read_file(model), stored_model());
        for (const std::string& left : {backup, mark, working}) EXPECT_FALSE(exists(left)) << left;
        EXPECT_TRUE(messages.messages().empty());
        EXPECT_EQ(queued_model_line_count(), row.move ? 1 : 0);
        if (!row.move) backup_model_file(1);
        EXPECT_EQ(read_file(other_dir.file("Y.TNB")), "other\n");
        add("units");
        rewrite_model_files();
        EXPECT_FALSE(model_lines_refused(1));
        EXPECT_EQ(read_file(other),
                  "other" + LE + (row.move ? appended("kept for the new model") : "") + appended("units"));
        reinstate_model_file(1);
        EXPECT_EQ(read_file(other), "other\n");
        delete_model_backups();
        EXPECT_FALSE(exists(other_dir.file("Y.TNB")));
        reset_model_operations();
    }
}

// A model that cannot be put back before another is taken up keeps its backup,
// which holds its original, and the message says so.
TEST_F(ModelFile, ModelThatCannotBePutBackBeforeAnotherKeepsItsBackup) {
    test::TempDir other_dir;
    const std::string other = other_dir.file("Y.TNT");
    write_file(other, "other\n");
    initialise(stored_model());
    add("written out early");
    rewrite_model_files();
    files.fail({test::FileCall::rename, "X.TN1", 1, test::FROM_THEN_ON});
    test::MessageRecorder messages;
    set_up(other);
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model + " could not be put back from " +
                                           backup + " before another model was taken up"),
              1);
    EXPECT_EQ(read_file(backup), stored_model());
    EXPECT_TRUE(exists(mark));
}

// A put-back after a calculation that fails is named, and the next calculation
// is rewritten from the backup: no line of one calculation reaches the next.
TEST_F(ModelFile, FailedPutBackIsNamedAndTheNextCalculationStartsFromTheBackup) {
    const struct {
        const char* why;
        test::FileCall call;
        const char* file;
    } rows[] = {
        {"the backup cannot be opened", test::FileCall::open, "X.TNB"},
        {"the copy of the backup cannot be written", test::FileCall::write, "X.TN1"},
        {"the copy of the backup does not reach the disk", test::FileCall::flush, "X.TN1"},
        {"the copy of the backup cannot be renamed into place", test::FileCall::rename, "X.TN1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        initialise(stored_model());
        std::string model_at_engine;
        bool fail_put_back = true;
        // The stop file is removed just before the put-back: the fault starts there.
        on_remove = [&](const std::string& name) {
            if (name != "SUICIDE.now") return;
            model_at_engine = read_file(model);
            if (fail_put_back) files.fail({row.call, row.file, 1});
        };
        add("first calculation");
        test::MessageRecorder messages;
        run_calculation_cycle();
        EXPECT_EQ(model_at_engine, copied_model() + appended("first calculation") + appended("units out all=ENG"));
        EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model + " could not be put back from " +
                                               backup +
                                               "; it keeps the coupling's lines and the next calculation "
                                               "starts from the backup"),
                  1);
        EXPECT_EQ(read_file(backup), stored_model());

        fail_put_back = false;
        add("second calculation");
        run_calculation_cycle();
        EXPECT_EQ(model_at_engine, copied_model() + appended("second calculation") + appended("units out all=ENG"));
        EXPECT_FALSE(exists(mark));
        delete_model_backups();
        reset_model_operations();
    }
}

TEST_F(ModelFile, BlankModelNameDoesNoFileWork) {
    set_up("");
    add("edit");
    backup_model_file(1);
    rewrite_model_files();
    reinstate_model_file(1);
    delete_model_backups();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(queued_model_line_count(), 0);
}

const char* sweep_name(Sweep sweep) {
    switch (sweep) {
        case Sweep::once: return "fails once at call ";
        case Sweep::from_then_on: return "fails from call ";
        case Sweep::full_disk: return "disk full from call ";
        case Sweep::read_only: return "folder read-only from call ";
    }
    return "";
}

// Every file call of a start, a calculation and a shutdown failing in turn: once,
// from then on, as a full disk (a write cut short, then none) and as a folder
// made read-only.
// Each call returns. The model file is never cut short or missing: it holds its
// original bytes, or stands beside a mark and a backup that holds them. A
// calculation whose lines did not reach the model file is not done and says so.
// Nothing outside the model folder is named. A fresh start and shutdown then
// leave the original bytes.
TEST_F(ModelFile, FaultInAnyFileCallNeverCostsTheOriginal) {
    add_branch({Name("B1"), 1, 0, 0});
    add_branch({Name("B2"), 1, 0, 0});
    const std::string edited_model = copied_model() + appended("faulty cycle") + appended("units out all=ENG");
    auto start_calculate_and_end = [&] {
        set_up(model);  // NXINI
        backup_model_file(1);
        clear_branch_files(1);
        clear_model_lines();
        add("faulty cycle");  // NXCALC
        run_calculation_cycle();
        delete_model_backups();  // NXEND
    };
    auto use_folder = [&](const test::TempDir& folder) {
        model = folder.file("X.TNT");
        backup = folder.file("X.TNB");
        mark = folder.file("X.TNJ");
        write_file(model, stored_model());
    };
    // Whatever a fault left: the original, or a mark with a backup that holds it.
    auto expect_original_recoverable = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(exists(model));
        std::string now = read_file(model);
        if (!exists(mark)) {
            EXPECT_EQ(now, stored_model());
        } else {
            EXPECT_EQ(read_file(backup), stored_model());
            EXPECT_TRUE(now == stored_model() || now == edited_model);
        }
    };

    auto plant = [&](Sweep sweep, int nth) {
        switch (sweep) {
            case Sweep::once: files.fail({test::FileCall::any, "", nth}); break;
            case Sweep::from_then_on: files.fail({test::FileCall::any, "", nth, test::FROM_THEN_ON}); break;
            case Sweep::full_disk: at_call = [&] { files.fill_disk(1); }; break;
            case Sweep::read_only: at_call = [&] { files.make_read_only(); }; break;
        }
        at_call_number = nth;
    };

    int clean_calls = 0;
    {
        test::TempDir folder;
        use_folder(folder);
        start_calculate_and_end();
        clean_calls = files.calls(test::FileCall::any);
        ASSERT_EQ(read_file(model), stored_model());
    }
    ASSERT_GT(clean_calls, 40);

    for (Sweep sweep : {Sweep::once, Sweep::from_then_on, Sweep::full_disk, Sweep::read_only}) {
        for (int nth = 1; nth <= clean_calls; ++nth) {
            SCOPED_TRACE(sweep_name(sweep) + std::to_string(nth));
            test::TempDir folder;
            use_folder(folder);
            reset_model_operations();
            reset_calls();
            plant(sweep, nth);
            test::MessageRecorder messages;
            std::string model_at_engine = "not seen";
            bool refused_at_engine = false;
            on_remove = [&](const std::string& name) {
                if (name != "SUICIDE.now") return;
                expect_original_recoverable("while the engine would run");
                model_at_engine = read_file(model);
                refused_at_engine = model_lines_refused(1);
            };
            start_calculate_and_end();

            EXPECT_TRUE(model_at_engine == stored_model() || model_at_engine == edited_model);
            EXPECT_EQ(refused_at_engine, model_at_engine != edited_model);
            if (refused_at_engine) {
                EXPECT_GE(messages.count_starting_with("ERROR : Network model file " + model), 1);
            }
            expect_original_recoverable("after the shutdown");
            for (const std::string& path : paths)
                EXPECT_EQ(path.compare(0, folder.path().size() + 1, folder.path() + SEP), 0) << path;

            reset_calls();  // a fresh host
            reset_model_operations();
            set_up(model);
            backup_model_file(1);
            clear_model_lines();
            delete_model_backups();
            EXPECT_EQ(read_file(model), stored_model());
            EXPECT_FALSE(exists(backup));
            EXPECT_FALSE(exists(mark));
            if (::testing::Test::HasFailure()) return;  // one case shown is enough
        }
    }
}

// A backup that failed (here with a stale one of an earlier run beside the
// model) is never put back or edited against: the next rewrite takes it again
// first, and makes no edit when that fails too.
TEST_F(ModelFile, FailedBackupIsTakenAgainBeforeAnyEdit) {
    const std::string stale(20000, '#');
    write_file(backup, stale);
    files.fail({test::FileCall::read, ".TNT", 2});
    initialise(stored_model());
    ASSERT_EQ(read_file(backup), stale);

    std::string model_at_engine, backup_at_engine;
    on_remove = [&](const std::string& name) {
        if (name != "SUICIDE.now") return;
        model_at_engine = read_file(model);
        backup_at_engine = read_file(backup);
    };
    files.fail({test::FileCall::open, ".TN1"});  // taken again, it fails too
    add("cannot be undone");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, stored_model());
    EXPECT_EQ(backup_at_engine, stale);
    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_EQ(read_file(backup), stored_model());  // the cycle's own backup was whole

    write_file(backup, stale);
    files.fail({test::FileCall::read, ".TNT", 2});
    backup_model_file(1);
    no_fault();
    ASSERT_EQ(read_file(backup), stale);
    add("can be undone");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, copied_model() + appended("can be undone") + appended("units out all=ENG"));
    EXPECT_EQ(backup_at_engine, stored_model());
    EXPECT_EQ(read_file(model), stored_model());
}

// A restore that keeps failing leaves the backup in place at shutdown, since it
// then holds the only copy of the original.
TEST_F(ModelFile, ShutdownKeepsTheBackupOfAModelNotRestored) {
    initialise(stored_model());
    files.fail({test::FileCall::open, ".TNB", 1, test::FROM_THEN_ON});
    add("edit");
    run_calculation_cycle();
    delete_model_backups();
    no_fault();
    EXPECT_EQ(read_file(backup), stored_model());
    reinstate_model_file(1);
    EXPECT_EQ(read_file(model), stored_model());
    delete_model_backups();
    EXPECT_FALSE(exists(backup));
}

// Every edit needs a backup to put the model file back from: one that the
// system does not see stops the edit, and the model file keeps its bytes.
TEST_F(ModelFile, BackupThatIsNotSeenStopsTheEdit) {
    initialise(stored_model());
    files.fail({test::FileCall::kind, ".TNB", 1, test::FROM_THEN_ON});
    std::string model_at_engine;
    bool refused_at_engine = false;
    on_remove = [&](const std::string& name) {
        if (name != "SUICIDE.now") return;
        model_at_engine = read_file(model);
        refused_at_engine = model_lines_refused(1);
    };
    test::MessageRecorder messages;
    add("not written");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, stored_model());
    EXPECT_TRUE(refused_at_engine);
    EXPECT_EQ(messages.count_starting_with("ERROR : Network model file " + model + " has no complete backup"), 1);
    EXPECT_FALSE(exists(mark));

    no_fault();
    add("written");
    run_calculation_cycle();
    EXPECT_EQ(model_at_engine, copied_model() + appended("written") + appended("units out all=ENG"));
    EXPECT_EQ(read_file(model), stored_model());
}

// A backup that cannot be opened for the restore is named missing only when the
// system says it is gone; either way the model file keeps the lines until the
// backup can be read again.
TEST_F(ModelFile, RestoreNamesTheBackupMissingOnlyWhenItIsNotSeen) {
    struct Case {
        const char* why;
        bool seen;
    } cases[] = {
        {"the backup is there but cannot be opened", true},
        {"nor is it seen", false},
    };
    const std::string edited = copied_model() + appended("edit");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        initialise(stored_model());
        add("edit");
        rewrite_model_files();
        files.fail({test::FileCall::open, ".TNB", 1, test::FROM_THEN_ON});
        if (!c.seen) files.fail({test::FileCall::kind, ".TNB", 1, test::FROM_THEN_ON});
        test::MessageRecorder messages;
        reinstate_model_file(1);
        const std::string missing =
            "ERROR : Network model file " + model + " cannot be put back: its backup " + backup + " is missing";
        EXPECT_EQ(messages.count_starting_with(missing), c.seen ? 0 : 1);
        EXPECT_EQ(read_file(model), edited);
        EXPECT_TRUE(exists(mark));

        no_fault();
        reinstate_model_file(1);
        EXPECT_EQ(read_file(model), stored_model());
        EXPECT_FALSE(exists(mark));
    }
}

// A mark the system still reports after its removal keeps the backup at the
// shutdown, as a mark that stands does; the next start finds no mark, and its
// shutdown removes the backup.
TEST_F(ModelFile, MarkStillReportedAtShutdownKeepsTheBackup) {
    initialise(stored_model());
    add("edit");
    run_calculation_cycle();
    ASSERT_FALSE(exists(mark));
    files.fail({test::FileCall::kind, ".TNJ", 1, test::FROM_THEN_ON, platform::FileKind::regular});
    delete_model_backups();
    EXPECT_EQ(read_file(backup), stored_model());

    no_fault();
    test::MessageRecorder messages;
    initialise(stored_model());
    delete_model_backups();
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_FALSE(exists(backup));
    EXPECT_EQ(read_file(model), stored_model());
}

TEST_F(ModelFile, NoFreeUnitLeavesEveryFileUntouched) {
    initialise(stored_model());
    add_branch({Name("B1"), 1, 0, 0});
    std::vector<std::unique_ptr<FileUnit>> units;
    int32_t unit_status = 0;
    for (int k = FIRST_UNIT; k <= LAST_UNIT; ++k) units.push_back(std::make_unique<FileUnit>(unit_status));
    ASSERT_TRUE(units.back()->held());

    trace.clear();
    add("edit");
    run_calculation_cycle();
    delete_model_backups();
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_EQ(read_file(backup), stored_model());
    EXPECT_FALSE(exists(working));

    units.clear();
    add("edit");
    run_calculation_cycle();
    EXPECT_EQ(read_file(model), stored_model());
    EXPECT_FALSE(exists(working));
}

}  // namespace
}  // namespace nx
