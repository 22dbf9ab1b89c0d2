// The engine protocol the stand-in engines share: reading a command file,
// taking it from the coupling, and the loop that serves one after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine_protocol.h"
#include "standin_files.h"
#include "standin_text.h"
#include "support/test_support.h"

namespace nx {
namespace {

// These tests cover the command protocol from text to exit code: lines become a Commands value, a
// command file is waited for and taken, and a loop hands each file to an engine. The first test
// needs no files; the rest work in a temporary directory, where a second thread plays the coupling
// while the test thread waits. Each such thread is joined before the results are checked, so its
// last write is done by then.
TEST(EngineProtocol, ReadsTheCommandsOfACommandFile) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        std::string next_file;
        // One entry per RUNNET, so a RUNNET without a name gives {""}, not an empty list.
        std::vector<std::string> models;
        bool finish;
        // Fragments of the expected log notes, one per note and in the same order.
        std::vector<std::string> ignored;
    };
    // An unquoted name may hold blanks and dashes: "/my dir/b -1.TNT -b" keeps " -1.TNT" and loses
    // only the option " -b".
    const std::vector<Case> cases = {
        {"the coupling's file",
         {" COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE", " DIRECTCALLSACTIVEBRANCHONLY",
          " WAITFORNEWCOMMANDFILE /m/FIELD.CMD", " DELETECOMMANDFILEONEXITYES",
          " RUNNET /m/FIELD.TNT -r-1.0 -v0 -b -d567  ", " FINISHANDEXIT"},
         "/m/FIELD.CMD",
         {"/m/FIELD.TNT"},
         true,
         {}},
        {"quoted names, a model with blanks and a dash",
         {"waitfornewcommandfile \"/my dir/F.CMD\"", "RUNNET '/my dir/a -1.TNT' -b", "RUNNET /my dir/b -1.TNT -b"},
         "/my dir/F.CMD",
         {"/my dir/a -1.TNT", "/my dir/b -1.TNT"},
         false,
         {}},
        {"RUNNET naming no model", {" RUNNET  -r-1.0 -v0 -b -d567  "}, "", {""}, false, {}},
        {"an unknown command", {" COMMAND FILE", "", " SOLVEFASTER now"}, "", {}, false, {"SOLVEFASTER now"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> noted;
        standin::ProtocolSettings settings;
        settings.log = [&noted](const std::string& text) { noted.push_back(text); };
        standin::Commands commands = standin::read_commands(c.lines, settings);
        EXPECT_EQ(commands.next_file, c.next_file);
        EXPECT_EQ(commands.models, c.models);
        EXPECT_EQ(commands.finish, c.finish);
        // Must stop the test on a mismatch, as the loop below indexes both lists with one counter.
        ASSERT_EQ(noted.size(), c.ignored.size());
        for (size_t i = 0; i < noted.size(); ++i) EXPECT_NE(noted[i].find(c.ignored[i]), std::string::npos);
        // This shortcut works because no case mixes known and unknown commands; a RUNNET without a
        // model still counts as a command.
        EXPECT_EQ(commands.names_a_command(), c.ignored.empty());
    }
}

class EngineProtocolFiles : public ::testing::Test {
protected:
    std::string command_file() const { return dir.file("FIELD.CMD"); }
    std::string stop_file() const { return dir.file("SUICIDE.now"); }
    // Watches the directory that stop_file() lies in, so a stop file written there ends the wait.
    standin::StopWatch watching_dir() const {
        standin::StopWatch stop;
        stop.watch(standin::directory_of(command_file()));
        return stop;
    }
    // Writes the file after the engine has begun to wait, from a thread of its own.
    std::thread later(const std::string& path, const std::string& bytes) const {
        // The strings are captured by value because callers pass temporaries that are gone before
        // the thread writes. The caller must join the returned thread.
        return std::thread([path, bytes] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            test::write_file(path, bytes);
        });
    }

    standin::ProtocolSettings settings;
    test::TempDir dir;
};

TEST_F(EngineProtocolFiles, TakesACommandFileOnceItNamesACommandAndDeletesIt) {
    // Seen before its bytes: left where it is until the whole file is there.
    test::write_file(command_file(), " COMMAND FILE FOR A MEMORY RESIDENT TALVORN-NET ENGINE\n");
    std::thread coupling = later(command_file(), " WAITFORNEWCOMMANDFILE X.CMD\r\n FINISHANDEXIT\r\n");
    std::vector<std::string> lines;
    bool taken = standin::take_command_file(command_file(), lines, watching_dir(), settings);
    coupling.join();
    EXPECT_TRUE(taken);
    // The carriage returns are stripped but the leading blanks stay. The heading is absent because
    // the second write replaced the first.
    EXPECT_EQ(lines, (std::vector<std::string>{" WAITFORNEWCOMMANDFILE X.CMD", " FINISHANDEXIT"}));
    EXPECT_FALSE(test::exists(command_file()));
}

TEST_F(EngineProtocolFiles, TheStopFileEndsTheWaitAndLeavesTheCommandFile) {
    // A blank line names no command, so this file alone cannot end the wait.
    test::write_file(command_file(), "\n");
    std::thread coupling = later(stop_file(), " Stops the net engine immediately\n");
    std::vector<std::string> lines;
    bool taken = standin::take_command_file(command_file(), lines, watching_dir(), settings);
    coupling.join();
    EXPECT_FALSE(taken);
    EXPECT_TRUE(test::exists(command_file()));
    EXPECT_TRUE(test::exists(stop_file()));
}

// Notes what it is handed; ends when told to, or with finished_code.
class NotingEngine : public standin::ResidentEngine {
public:
    std::optional<int> carry_out(const std::string& command_file, const standin::Commands& commands,
                                 const std::vector<std::string>& lines) override {
        taken.push_back(command_file + " " + std::to_string(lines.size()) + " lines, " +
                        std::to_string(commands.models.size()) + " RUNNET");
        // The push comes first, so the size is at least 1 here and the default end_at of 0 never
        // matches.
        if (taken.size() == end_at) return 1;
        return std::nullopt;
    }
    // Differs from the 1 that carry_out can return, so the exit code shows which of the two ended
    // the loop.
    int finished() override { return 7; }

    std::vector<std::string> taken;
    size_t end_at = 0;
};

TEST_F(EngineProtocolFiles, ServesCommandFilesUntilOneEndsTheEngine) {
    std::string second = dir.file("NEXT.CMD");
    test::publish_command_file(command_file(), {" WAITFORNEWCOMMANDFILE " + second, " RUNNET A.TNT -b"});
    test::publish_command_file(second, {" RUNNET B.TNT -b"});
    // A file that names no next one is followed by one of the same name: the
    // coupling publishes it once the last is taken.
    std::thread coupling([&] {
        // Publishing before the file is gone would overwrite B.TNT's commands before the engine
        // had them.
        test::wait_until([&] { return !test::exists(second); });
        test::publish_command_file(second, {" RUNNET C.TNT -b", " FINISHANDEXIT"});
    });
    NotingEngine engine;
    standin::StopWatch stop;
    int code = standin::run_resident(command_file(), engine, stop, settings);
    coupling.join();
    EXPECT_EQ(code, 7);
    // The file with FINISHANDEXIT is still handed to carry_out, and only then does finished()
    // supply the code.
    EXPECT_EQ(engine.taken, (std::vector<std::string>{command_file() + " 2 lines, 1 RUNNET",
                                                      second + " 1 lines, 1 RUNNET", second + " 2 lines, 1 RUNNET"}));
    EXPECT_FALSE(test::exists(second));
}

TEST_F(EngineProtocolFiles, AnEngineEndsAtOnceWithTheCodeItGives) {
    test::publish_command_file(command_file(), {" RUNNET A.TNT -b", " FINISHANDEXIT"});
    NotingEngine engine;
    // The first carry_out returns 1, which wins over the file's own FINISHANDEXIT and the 7 of
    // finished().
    engine.end_at = 1;
    standin::StopWatch stop;
    EXPECT_EQ(standin::run_resident(command_file(), engine, stop, settings), 1);
    EXPECT_EQ(engine.taken.size(), 1u);
}

}  // namespace
}  // namespace nx
